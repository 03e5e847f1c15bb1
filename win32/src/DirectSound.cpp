// DirectSound over PortAudio.
//
// A secondary buffer is a block of exactly dwBufferBytes bytes in memory, played by a PortAudio
// stream on the default output device: the stream's callback, on the audio library's thread,
// reads the buffer from the play cursor on and advances the cursor, as a sound card reads the
// buffer it plays. Lock hands out regions of the block and Unlock hands them back. Only what
// the program uses is here: 16-bit mono PCM, looping play, the cursor, and the checks that give
// the results a user would get on Windows for the same trouble.

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dsound.h>
#include <memory>
#include <new>

#include "Console.h"

extern "C" const GUID IID_IDirectSoundBuffer8 = {0x6825A449, 0x7524, 0x4D82,
                                                 {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};

namespace {

// The rates tried for GetCaps, highest first: the highest one the device takes for 16-bit mono
// is its dwMaxSecondarySampleRate. A device that resamples takes the first; a sound card
// without resampling takes one of the rates cards are built for.
constexpr double TriedRates[] = {200000, 192000, 176400, 96000, 88200, 64000, 48000,
                                 44100,  32000,  24000,  22050, 16000, 11025, 8000};

// The stream's latency: enough that a busy machine does not underrun the sound server.
constexpr double LeastLatency = 0.1;

// A play cursor that has not moved for this long belongs to a stream whose server hangs.
constexpr auto StallLimit = std::chrono::milliseconds(1000);

// A buffer plays whatever window has the focus, and its cursor is always the accurate one:
// these two flags ask for nothing else.
constexpr DWORD SupportedBufferFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;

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

bool IsZero(const GUID& guid) {
  static const GUID Zero{};
  return guid == Zero;
}

class SoundBuffer final : public IDirectSoundBuffer8 {
 public:
  SoundBuffer(DWORD size, const WAVEFORMATEX& format)
      : size_(size), blockAlign_(format.nBlockAlign), memory_(new (std::nothrow) std::uint8_t[size]()) {}

  bool HasMemory() const { return memory_ != nullptr; }

  // Opens the stream; it starts with Play.
  HRESULT Open(PaDeviceIndex device, double rate) {
    const PaStreamParameters output = MonoOutput(device);
    PaError error = Pa_OpenStream(&stream_, nullptr, &output, rate, paFramesPerBufferUnspecified,
                                  paClipOff | paDitherOff, &SoundBuffer::Feed, this);
    if (error != paNoError) {
      stream_ = nullptr;
      return ResultOf(error);
    }
    Pa_SetStreamFinishedCallback(stream_, &SoundBuffer::Finished);
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (!(riid == IID_IDirectSoundBuffer8)) {
      *ppvObject = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *ppvObject = static_cast<IDirectSoundBuffer8*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      if (stream_ != nullptr) Pa_CloseStream(stream_);
      delete this;
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) override {
    const DWORD cursor = cursor_.load(std::memory_order_acquire);
    // Everything behind the cursor has been handed to the audio library, everything from it on
    // is still to be read: the write cursor is the play cursor.
    if (pdwCurrentPlayCursor != nullptr) *pdwCurrentPlayCursor = cursor;
    if (pdwCurrentWriteCursor != nullptr) *pdwCurrentWriteCursor = cursor;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1,
                                 LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2, DWORD dwFlags) override {
    if (ppvAudioPtr1 == nullptr || pdwAudioBytes1 == nullptr) return DSERR_INVALIDPARAM;
    if ((dwFlags & ~DWORD{DSBLOCK_ENTIREBUFFER}) != 0) return DSERR_INVALIDPARAM;
    if (IsLost()) return DSERR_BUFFERLOST;
    if ((dwFlags & DSBLOCK_ENTIREBUFFER) != 0) {
      dwOffset = 0;
      dwBytes = size_;
    } else if (dwOffset >= size_ || dwBytes > size_) {
      return DSERR_INVALIDPARAM;
    }
    const DWORD first = std::min(dwBytes, size_ - dwOffset);
    const DWORD second = dwBytes - first;
    if (second > 0 && (ppvAudioPtr2 == nullptr || pdwAudioBytes2 == nullptr)) return DSERR_INVALIDPARAM;
    // A lock of 0 bytes is one empty region at the offset.
    *ppvAudioPtr1 = memory_.get() + dwOffset;
    *pdwAudioBytes1 = first;
    if (ppvAudioPtr2 != nullptr) *ppvAudioPtr2 = second > 0 ? memory_.get() : nullptr;
    if (pdwAudioBytes2 != nullptr) *pdwAudioBytes2 = second;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) override {
    if (dwReserved1 != 0 || dwPriority != 0 || dwFlags != DSBPLAY_LOOPING) return DSERR_INVALIDPARAM;
    if (IsLost()) return DSERR_BUFFERLOST;
    if (playing_) return DS_OK;
    playing_ = true;
    lastCursor_ = cursor_.load(std::memory_order_acquire);
    lastMove_ = std::chrono::steady_clock::now();
    if (Pa_StartStream(stream_) != paNoError) {
      lost_.store(true, std::memory_order_release);
      return DSERR_BUFFERLOST;
    }
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2,
                                   DWORD dwAudioBytes2) override {
    if (!IsRegion(pvAudioPtr1, dwAudioBytes1)) return DSERR_INVALIDPARAM;
    if (pvAudioPtr2 == nullptr ? dwAudioBytes2 != 0
                               : pvAudioPtr2 != memory_.get() || !IsRegion(pvAudioPtr2, dwAudioBytes2)) {
      return DSERR_INVALIDPARAM;
    }
    if (IsLost()) return DSERR_BUFFERLOST;
    // The written bytes are the audio thread's from here on: it reads them after its next
    // look at this count.
    handedOver_.fetch_add(1, std::memory_order_release);
    return DS_OK;
  }

 private:
  ~SoundBuffer() = default;

  bool IsRegion(LPVOID start, DWORD bytes) const {
    const std::uint8_t* p = static_cast<const std::uint8_t*>(start);
    return p != nullptr && p >= memory_.get() && p <= memory_.get() + size_ &&
           bytes <= static_cast<DWORD>(memory_.get() + size_ - p);
  }

  // A stream that ended while it should play (its device or sound server went away: the
  // audio library then calls Finished), or whose cursor has stood still for a second (a
  // server that hangs), has lost the buffer.
  bool IsLost() {
    if (lost_.load(std::memory_order_acquire)) return true;
    if (!playing_) return false;
    const DWORD cursor = cursor_.load(std::memory_order_acquire);
    const auto now = std::chrono::steady_clock::now();
    if (cursor != lastCursor_) {
      lastCursor_ = cursor;
      lastMove_ = now;
    } else if (now - lastMove_ > StallLimit) {
      lost_.store(true, std::memory_order_release);
      return true;
    }
    return false;
  }

  // The audio thread: the next frames from the cursor on, wrapping at the buffer end.
  static int Feed(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags, void* self) {
    SoundBuffer& buffer = *static_cast<SoundBuffer*>(self);
    buffer.handedOver_.load(std::memory_order_acquire);
    DWORD cursor = buffer.cursor_.load(std::memory_order_relaxed);
    std::uint8_t* out = static_cast<std::uint8_t*>(output);
    std::size_t left = static_cast<std::size_t>(frames) * buffer.blockAlign_;
    while (left > 0) {
      const std::size_t run = std::min<std::size_t>(left, buffer.size_ - cursor);
      std::memcpy(out, buffer.memory_.get() + cursor, run);
      out += run;
      left -= run;
      cursor = static_cast<DWORD>((cursor + run) % buffer.size_);
    }
    buffer.cursor_.store(cursor, std::memory_order_release);
    return paContinue;
  }

  static void Finished(void* self) { static_cast<SoundBuffer*>(self)->lost_.store(true, std::memory_order_release); }

  std::atomic<ULONG> references_{1};
  const DWORD size_;
  const WORD blockAlign_;
  const std::unique_ptr<std::uint8_t[]> memory_;
  PaStream* stream_ = nullptr;
  std::atomic<DWORD> cursor_{0};             // play cursor, written by the audio thread only
  std::atomic<std::uint32_t> handedOver_{0};  // Unlocks so far
  std::atomic<bool> lost_{false};
  bool playing_ = false;
  DWORD lastCursor_ = 0;  // the cursor at its last seen move, and when that was
  std::chrono::steady_clock::time_point lastMove_;
};

class SoundDevice final : public IDirectSound8 {
 public:
  explicit SoundDevice(PaDeviceIndex device) : device_(device) {
    const PaStreamParameters output = MonoOutput(device);
    for (double rate : TriedRates) {
      if (Pa_IsFormatSupported(nullptr, &output, rate) == paFormatIsSupported) {
        maxRate_ = static_cast<DWORD>(rate);
        break;
      }
    }
    for (auto rate = std::rbegin(TriedRates); rate != std::rend(TriedRates); ++rate) {
      if (*rate > maxRate_) break;
      if (Pa_IsFormatSupported(nullptr, &output, *rate) == paFormatIsSupported) {
        minRate_ = static_cast<DWORD>(*rate);
        break;
      }
    }
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      delete this;
      Pa_Terminate();
    }
    return left;
  }

  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC pcDSBufferDesc, LPDIRECTSOUNDBUFFER* ppDSBuffer,
                                              LPUNKNOWN pUnkOuter) override {
    if (pcDSBufferDesc == nullptr || ppDSBuffer == nullptr) return DSERR_INVALIDPARAM;
    *ppDSBuffer = nullptr;
    if (pUnkOuter != nullptr) return DSERR_NOAGGREGATION;
    if (!cooperative_) return DSERR_PRIOLEVELNEEDED;
    const DSBUFFERDESC& desc = *pcDSBufferDesc;
    if (desc.dwSize != sizeof(DSBUFFERDESC) || (desc.dwFlags & ~SupportedBufferFlags) != 0 || desc.dwReserved != 0 ||
        desc.lpwfxFormat == nullptr || !IsZero(desc.guid3DAlgorithm) || desc.dwBufferBytes < DSBSIZE_MIN ||
        desc.dwBufferBytes > DSBSIZE_MAX) {
      return DSERR_INVALIDPARAM;
    }
    const WAVEFORMATEX& format = *desc.lpwfxFormat;
    if (format.wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
    if (format.nChannels == 0 || format.wBitsPerSample == 0 || format.wBitsPerSample % 8 != 0 ||
        format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8 ||
        format.nAvgBytesPerSec != format.nBlockAlign * format.nSamplesPerSec || format.cbSize != 0) {
      return DSERR_INVALIDPARAM;
    }
    if (format.nChannels != 1 || format.wBitsPerSample != 16 || format.nSamplesPerSec < DSBFREQUENCY_MIN ||
        format.nSamplesPerSec > DSBFREQUENCY_MAX) {
      return DSERR_BADFORMAT;
    }
    SoundBuffer* buffer = new (std::nothrow) SoundBuffer(desc.dwBufferBytes, format);
    if (buffer == nullptr || !buffer->HasMemory()) {
      if (buffer != nullptr) buffer->Release();
      return DSERR_OUTOFMEMORY;
    }
    const HRESULT opened = buffer->Open(device_, format.nSamplesPerSec);
    if (opened < 0) {
      buffer->Release();
      return opened;
    }
    *ppDSBuffer = buffer;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS pDSCaps) override {
    if (pDSCaps == nullptr || pDSCaps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    const DWORD size = pDSCaps->dwSize;
    std::memset(pDSCaps, 0, sizeof(DSCAPS));
    pDSCaps->dwSize = size;
    pDSCaps->dwFlags = DSCAPS_SECONDARYMONO | DSCAPS_SECONDARY16BIT;
    pDSCaps->dwMinSecondarySampleRate = minRate_;
    pDSCaps->dwMaxSecondarySampleRate = maxRate_;
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND hwnd, DWORD dwLevel) override {
    if (!win32::IsConsoleWindow(hwnd) || dwLevel < DSSCL_NORMAL || dwLevel > DSSCL_WRITEPRIMARY) {
      return DSERR_INVALIDPARAM;
    }
    cooperative_ = true;
    return DS_OK;
  }

  bool TakesSomeRate() const { return maxRate_ != 0; }

 private:
  ~SoundDevice() = default;

  std::atomic<ULONG> references_{1};
  const PaDeviceIndex device_;
  DWORD minRate_ = 0;
  DWORD maxRate_ = 0;
  bool cooperative_ = false;
};

}  // namespace

extern "C" HRESULT WINAPI DirectSoundCreate8(LPCGUID pcGuidDevice, LPDIRECTSOUND8* ppDS8, LPUNKNOWN pUnkOuter) {
  if (ppDS8 == nullptr) return DSERR_INVALIDPARAM;
  *ppDS8 = nullptr;
  if (pUnkOuter != nullptr) return DSERR_NOAGGREGATION;
  if (pcGuidDevice != nullptr) return DSERR_INVALIDPARAM;  // only the default playback device
  QuietAudioLibraries();
  if (Pa_Initialize() != paNoError) return DSERR_NODRIVER;
  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  if (device == paNoDevice) {
    Pa_Terminate();
    return DSERR_NODRIVER;
  }
  SoundDevice* sound = new (std::nothrow) SoundDevice(device);
  if (sound == nullptr) {
    Pa_Terminate();
    return DSERR_OUTOFMEMORY;
  }
  // A device that plays no 16-bit mono at any rate is no use to a DirectSound program.
  if (!sound->TakesSomeRate()) {
    sound->Release();
    return DSERR_NODRIVER;
  }
  *ppDS8 = sound;
  return DS_OK;
}

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer (VELLOMAR_TSAN): the audio libraries are not built with it, so it
// cannot see the atomics with which PulseAudio's client hands its objects between its threads
// and reports them as races; and the audio thread of a stream that ended is never joined,
// because nothing is released. Both are the libraries' own; this file's synchronisation with
// the audio thread stays checked, since no PulseAudio code is on either side of it.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulse\n"
         "thread:libportaudio\n";
}
#endif
