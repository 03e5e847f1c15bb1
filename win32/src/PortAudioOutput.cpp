// The output back end over PortAudio: the default output device, and one callback stream per
// buffer, fed from the buffer on PortAudio's audio thread.
//
// On a desktop PortAudio's default device is ALSA's, which goes to the sound server (PulseAudio,
// or PipeWire's PulseAudio service) through ALSA's pulse plugin; the server resamples to its
// sink, so every rate up to the highest tried below is taken.

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "OutputBackEnd.h"

namespace win32 {
namespace {

// The rates tried for the capabilities, highest first: the highest one the device takes for
// 16-bit mono is its dwMaxSecondarySampleRate. A device that resamples takes the first; a sound
// card without resampling takes one of the rates cards are built for.
constexpr double TriedRates[] = {200000, 192000, 176400, 96000, 88200, 64000, 48000,
                                 44100,  32000,  24000,  22050, 16000, 11025, 8000};

// The stream's latency: enough that a busy machine does not underrun the sound server.
constexpr double LeastLatency = 0.1;

// A sound server that hangs (stopped, or a socket that accepts and never answers) makes every
// call that reaches it wait for ever, from PortAudio's first look at the devices on. Such calls
// run on a thread of their own and are waited for this long, far longer than a server that
// answers ever takes; past it the server counts as missing.
constexpr auto AnswerLimit = std::chrono::seconds(4);

// Set when a call did not return in time: the library is left to the thread that waits in it,
// and nothing else of it is called again.
std::atomic<bool> LibraryHung{false};

// Runs call on a thread of its own; true when it returned within AnswerLimit. The call must
// hold everything it touches itself (by value or shared), since it may outlive its caller.
template <typename Call>
bool ReturnsInTime(Call call) {
  if (LibraryHung.load()) return false;
  struct Waiting {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Returned = false;
  };
  auto waiting = std::make_shared<Waiting>();
  try {
    std::thread([waiting, call]() mutable {
      call();
      const std::lock_guard<std::mutex> lock(waiting->Mutex);
      waiting->Returned = true;
      waiting->Done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to be had: as good as no answer
  }
  std::unique_lock<std::mutex> lock(waiting->Mutex);
  if (waiting->Done.wait_for(lock, AnswerLimit, [&] { return waiting->Returned; })) return true;
  LibraryHung.store(true);
  return false;
}

// ALSA's own diagnostics (its plugins' complaints while the devices are probed) are not the
// user's business.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The audio libraries write their diagnostics (ALSA's plugins while the devices are probed,
// JACK's client, PortAudio's own checks when a stream fails) to the C stream stderr. From the
// moment the device is opened that stream is pointed at /dev/null, which glibc allows; the
// descriptor 2 itself stays as it was, for the message box and the sanitizers.
void QuietAudioLibraries() {
  static bool quiet = false;
  if (quiet) return;
  quiet = true;
  snd_lib_error_set_handler(&QuietAlsa);
  if (FILE* null = std::fopen("/dev/null", "w")) {
    std::fflush(stderr);
    stderr = null;
  }
}

HRESULT ResultOf(PaError error) {
  switch (error) {
    case paNoError: return DS_OK;
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paInvalidChannelCount: return DSERR_BADFORMAT;
    case paInsufficientMemory: return DSERR_OUTOFMEMORY;
    case paDeviceUnavailable: return DSERR_ALLOCATED;
    case paNoDevice:
    case paInvalidDevice:
    case paNotInitialized: return DSERR_NODRIVER;
    default: return DSERR_GENERIC;
  }
}

PaStreamParameters MonoOutput(PaDeviceIndex device) {
  PaStreamParameters parameters{};
  parameters.device = device;
  parameters.channelCount = 1;
  parameters.sampleFormat = paInt16;
  parameters.suggestedLatency = std::max(LeastLatency, Pa_GetDeviceInfo(device)->defaultHighOutputLatency);
  return parameters;
}

constexpr std::size_t FrameBytes = 2;  // one 16-bit mono sample

class PortAudioStream final : public OutputStream {
 public:
  explicit PortAudioStream(StreamSource& source) : source_(source) {}
  ~PortAudioStream() override {
    if (stream_ != nullptr && !LibraryHung.load()) Pa_CloseStream(stream_);
  }

  HRESULT Open(PaDeviceIndex device, double rate) {
    struct Opening {
      PaStreamParameters Output;
      double Rate;
      PortAudioStream* Self;
      PaStream* Stream = nullptr;
      PaError Error = paNoError;
    };
    auto opening = std::make_shared<Opening>(Opening{MonoOutput(device), rate, this});
    // Left behind unanswered, the call may still open a stream later; nothing ever starts it.
    if (!ReturnsInTime([opening] {
          opening->Error = Pa_OpenStream(&opening->Stream, nullptr, &opening->Output, opening->Rate,
                                         paFramesPerBufferUnspecified, paClipOff | paDitherOff,
                                         &PortAudioStream::Feed, opening->Self);
        })) {
      return DSERR_NODRIVER;
    }
    if (opening->Error != paNoError) return ResultOf(opening->Error);
    stream_ = opening->Stream;
    Pa_SetStreamFinishedCallback(stream_, &PortAudioStream::Finished);
    if (const PaStreamInfo* info = Pa_GetStreamInfo(stream_)) {
      latencyFrames_ = static_cast<DWORD>(std::lround(std::max(0.0, info->outputLatency) * rate));
    }
    return DS_OK;
  }

  HRESULT Start() override {
    PaStream* const stream = stream_;
    auto error = std::make_shared<PaError>(paNoError);
    if (!ReturnsInTime([stream, error] { *error = Pa_StartStream(stream); })) {
      finished_.store(true);
      return DSERR_NODRIVER;
    }
    if (*error != paNoError) {
      finished_.store(true);
      return ResultOf(*error);
    }
    started_ = true;
    return DS_OK;
  }

  // PortAudio ends a stream whose device or server has gone (it calls Finished) and then no
  // longer counts it active. While the server merely pauses, or wakes its sink, PortAudio
  // waits for it and the stream stays active.
  bool IsGone() override { return finished_.load() || (started_ && Pa_IsStreamActive(stream_) != 1); }

  DWORD LatencyFrames() const override { return latencyFrames_; }

 private:
  // The audio thread: as many bytes from the buffer as the device wants.
  static int Feed(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags, void* self) {
    static_cast<PortAudioStream*>(self)->source_.Read(static_cast<std::uint8_t*>(output),
                                                      static_cast<std::size_t>(frames) * FrameBytes);
    return paContinue;
  }

  static void Finished(void* self) { static_cast<PortAudioStream*>(self)->finished_.store(true); }

  StreamSource& source_;
  PaStream* stream_ = nullptr;
  bool started_ = false;
  DWORD latencyFrames_ = 0;
  std::atomic<bool> finished_{false};  // set on the audio thread when the stream has ended
};

class PortAudioDevice final : public OutputDevice {
 public:
  PortAudioDevice(PaDeviceIndex device, DWORD minRate, DWORD maxRate)
      : device_(device), minRate_(minRate), maxRate_(maxRate) {}
  ~PortAudioDevice() override {
    if (!LibraryHung.load()) Pa_Terminate();
  }

  DWORD MaxRate() const override { return maxRate_; }
  DWORD MinRate() const override { return minRate_; }

  HRESULT OpenStream(DWORD rate, StreamSource& source, std::unique_ptr<OutputStream>& stream) override {
    auto opened = std::make_unique<PortAudioStream>(source);
    const HRESULT result = opened->Open(device_, rate);
    if (result != DS_OK) return result;
    stream = std::move(opened);
    return DS_OK;
  }

 private:
  const PaDeviceIndex device_;
  const DWORD minRate_;
  const DWORD maxRate_;
};

// What the first look at the devices finds.
struct Found {
  PaError Initialised = paNotInitialized;
  PaDeviceIndex Device = paNoDevice;
  DWORD MinRate = 0;
  DWORD MaxRate = 0;
};

void FindDefaultOutput(Found& found) {
  found.Initialised = Pa_Initialize();
  if (found.Initialised != paNoError) return;
  found.Device = Pa_GetDefaultOutputDevice();
  if (found.Device == paNoDevice) return;
  const PaStreamParameters output = MonoOutput(found.Device);
  for (double rate : TriedRates) {
    if (Pa_IsFormatSupported(nullptr, &output, rate) == paFormatIsSupported) {
      found.MaxRate = static_cast<DWORD>(rate);
      break;
    }
  }
  for (auto rate = std::rbegin(TriedRates); rate != std::rend(TriedRates); ++rate) {
    if (*rate > found.MaxRate) break;
    if (Pa_IsFormatSupported(nullptr, &output, *rate) == paFormatIsSupported) {
      found.MinRate = static_cast<DWORD>(*rate);
      break;
    }
  }
}

}  // namespace

HRESULT OpenDefaultOutput(std::shared_ptr<OutputDevice>& device) {
  QuietAudioLibraries();
  auto found = std::make_shared<Found>();
  if (!ReturnsInTime([found] { FindDefaultOutput(*found); })) return DSERR_NODRIVER;
  if (found->Initialised != paNoError) return DSERR_NODRIVER;
  // A device that plays no 16-bit mono at any rate is no use to a DirectSound program.
  if (found->Device == paNoDevice || found->MaxRate == 0) {
    ReturnsInTime([] { Pa_Terminate(); });
    return DSERR_NODRIVER;
  }
  device = std::make_shared<PortAudioDevice>(found->Device, found->MinRate, found->MaxRate);
  return DS_OK;
}

}  // namespace win32

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer (VELLOMAR_TSAN): the audio libraries are not built with it, so it
// cannot see the atomics with which PulseAudio's client hands its objects between its threads
// and reports them as races; and the audio thread of a stream that ended is never joined,
// because nothing is released. Both are the libraries' own; the synchronisation of the
// buffer with the audio thread stays checked, since no PulseAudio code is on either side of it.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulse\n"
         "thread:libportaudio\n";
}
#endif
