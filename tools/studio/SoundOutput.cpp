#include "tools/studio/SoundOutput.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace studio {

namespace {

// A stream that has ended is opened again after this pause.
constexpr auto RetryPause = std::chrono::seconds(2);

// What the pulse query below gathers from its callbacks.
struct RateQuery {
  pa_context* Context = nullptr;
  std::uint32_t Rate = 0;
  bool Done = false;
};

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto& query = *static_cast<RateQuery*>(data);
  if (eol != 0) {
    query.Done = true;
    return;
  }
  if (info != nullptr) query.Rate = info->sample_spec.rate;
}

void OnServer(pa_context* context, const pa_server_info* info, void* data) {
  auto& query = *static_cast<RateQuery*>(data);
  if (info == nullptr || info->default_sink_name == nullptr) {
    if (info != nullptr) query.Rate = info->sample_spec.rate;
    query.Done = true;
    return;
  }
  query.Rate = info->sample_spec.rate;  // the server's own, should the sink not answer
  pa_operation* op = pa_context_get_sink_info_by_name(context, info->default_sink_name, &OnSink, data);
  if (op == nullptr) query.Done = true;
  else pa_operation_unref(op);
}

void OnContext(pa_context* context, void* data) {
  auto& query = *static_cast<RateQuery*>(data);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      pa_operation* op = pa_context_get_server_info(context, &OnServer, data);
      if (op == nullptr) query.Done = true;
      else pa_operation_unref(op);
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: query.Done = true; break;
    default: break;
  }
}

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::uint32_t SoundServerRate(int timeoutMilliseconds) {
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return 0;
  RateQuery query;
  query.Context = pa_context_new(pa_mainloop_get_api(loop), "vellomar-studio");
  if (query.Context != nullptr) {
    pa_context_set_state_callback(query.Context, &OnContext, &query);
    if (pa_context_connect(query.Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) query.Done = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!query.Done) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        query.Rate = 0;  // an answer that did not come in time is no answer
        break;
      }
      if (pa_mainloop_prepare(loop, static_cast<int>(std::min<long long>(left.count(), 100000))) < 0 ||
          pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
        break;
      }
    }
    pa_context_disconnect(query.Context);
    pa_context_unref(query.Context);
  }
  pa_mainloop_free(loop);
  return query.Done ? query.Rate : 0;
}

int SoundOutput::AheadBlocksAt(std::uint32_t rate) {
  return static_cast<int>(std::ceil(AheadSeconds * rate / BlockFrames));
}

SoundOutput::~SoundOutput() { Stop(-1); }

void SoundOutput::Start() {
  thread_ = std::thread([this] {
    Run();
    CloseStream();
    if (initialised_) Pa_Terminate();
    initialised_ = false;
    done_.store(true, std::memory_order_release);
  });
}

bool SoundOutput::Stop(int milliseconds) {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stop_.store(true);
  }
  wake_.notify_all();
  if (!thread_.joinable()) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (milliseconds >= 0 && !done_.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  thread_.join();
  return true;
}

std::string SoundOutput::State() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return state_;
}

void SoundOutput::SetState(const std::string& state) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  state_ = state;
}

void SoundOutput::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    paused_.store(paused);
  }
  wake_.notify_all();
}

void SoundOutput::SetLaneVoice(int voice) {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    laneVoice_.store(voice);
  }
  wake_.notify_all();
}

void SoundOutput::WaitAWhile(std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> lock(wakeMutex_);
  wake_.wait_for(lock, most, [this] {
    return stop_.load() || ended_.load(std::memory_order_acquire) || WantsHold() != holding_.load();
  });
}

void SoundOutput::Feed(std::int16_t* out, int frames) {
  ring_.load(std::memory_order_relaxed)
      ->Pull(out, frames, heard_.load(std::memory_order_relaxed), paused_.load(std::memory_order_relaxed),
             lane_.load(std::memory_order_relaxed), laneVoice_.load(std::memory_order_relaxed));
}

void SoundOutput::Ended() {
  // Called when the stream stops: on purpose only at the end and for a pause.
  if (stop_.load() || holding_.load()) return;
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    ended_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
}

namespace {

int Callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
             void* self) {
  static_cast<SoundOutput*>(self)->Feed(static_cast<std::int16_t*>(output), static_cast<int>(frames));
  return paContinue;
}

void Finished(void* self) { static_cast<SoundOutput*>(self)->Ended(); }

}  // namespace

bool SoundOutput::OpenStream(std::string& problem) {
  if (!initialised_) {
    const PaError error = Pa_Initialize();
    if (error != paNoError) {
      problem = Pa_GetErrorText(error);
      return false;
    }
    initialised_ = true;
  }
  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  if (device == paNoDevice) {
    problem = "there is no sound output device";
    return false;
  }
  if (rate_.load() == 0) {
    // The rate is fixed once: the music is measured at it. A server that runs the device
    // says its rate; a sound card alone, its nearest own rate to PortAudio's default.
    std::uint32_t rate = wantedRate_;
    if (rate == 0) rate = SoundServerRate(3000);
    if (rate == 0) rate = static_cast<std::uint32_t>(std::lround(Pa_GetDeviceInfo(device)->defaultSampleRate));
    if (rate == 0) rate = 48000;
    // The ring holds four times what is kept ahead, so that a restart always finds room.
    ownedRing_ = std::make_unique<SoundRing>(4 * AheadBlocksAt(rate) + 8);
    ownedLane_ = std::make_unique<SoundRing>(4 * AheadBlocksAt(rate) + 8);
    lane_.store(ownedLane_.get(), std::memory_order_release);
    ring_.store(ownedRing_.get(), std::memory_order_release);
    rate_.store(rate, std::memory_order_release);
  }
  PaStreamParameters parameters{};
  parameters.device = device;
  parameters.channelCount = 1;
  parameters.sampleFormat = paInt16;
  parameters.suggestedLatency = wantedLatency_;
  PaStream* stream = nullptr;
  PaError error = Pa_OpenStream(&stream, nullptr, &parameters, rate_.load(), paFramesPerBufferUnspecified,
                                paClipOff | paDitherOff, &Callback, this);
  if (error != paNoError) {
    problem = Pa_GetErrorText(error);
    return false;
  }
  stream_ = stream;
  Pa_SetStreamFinishedCallback(stream, &Finished);
  ended_.store(false);
  holding_.store(false);
  error = Pa_StartStream(stream);
  if (error != paNoError) {
    problem = Pa_GetErrorText(error);
    CloseStream();
    return false;
  }
  if (const PaStreamInfo* info = Pa_GetStreamInfo(stream)) latency_.store(info->outputLatency);
  return true;
}

void SoundOutput::CloseStream() {
  if (stream_ == nullptr) return;
  Pa_CloseStream(static_cast<PaStream*>(stream_));
  stream_ = nullptr;
}

void SoundOutput::Run() {
  // ALSA's complaints while PortAudio probes the devices would land on the screen.
  snd_lib_error_set_handler(&QuietAlsa);
  for (bool first = true; !stop_.load(); first = false) {
    if (!first) {
      // Everything is set up afresh, so that a server that has come back is found.
      CloseStream();
      if (initialised_) Pa_Terminate();
      initialised_ = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (stop_.load()) break;
    }
    std::string problem;
    if (!OpenStream(problem)) {
      playing_.store(false);
      SetState(problem + "; trying again every 2 s");
    } else {
      playing_.store(true);
      SetState("playing");
      // Woken by the end of the stream, the pause and the stop; the timeout only bounds a
      // wake-up that was missed.
      while (!stop_.load() && !ended_.load(std::memory_order_acquire)) {
        const bool paused = WantsHold();
        if (paused != holding_.load()) {
          auto* stream = static_cast<PaStream*>(stream_);
          if (paused) {
            // What the stream holds was taken from the ring before the pause: it is played
            // out (silence follows it) before the stream stops, as stopping drops it.
            const auto playedOut = std::chrono::milliseconds(
                static_cast<int>(std::lround(1000 * std::max(latency_.load(), wantedLatency_) * 1.5)) + 20);
            std::unique_lock<std::mutex> lock(wakeMutex_);
            if (wake_.wait_for(lock, playedOut, [this] { return stop_.load() || ended_.load() || !WantsHold(); })) {
              continue;  // resumed meanwhile: the stream plays on
            }
            lock.unlock();
            holding_.store(true);
            Pa_StopStream(stream);
          } else if (Pa_StartStream(stream) == paNoError) {
            holding_.store(false);
          } else {
            ended_.store(true);  // opened afresh below
          }
          continue;
        }
        WaitAWhile(std::chrono::milliseconds(1000));
      }
      if (stop_.load()) break;
      playing_.store(false);
      SetState("the sound output has ended (its server or device went away); trying again every 2 s");
    }
    for (auto waited = std::chrono::milliseconds(0); waited < RetryPause && !stop_.load();
         waited += std::chrono::milliseconds(20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace studio

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer (VELLOMAR_TSAN): the PulseAudio client is not built with it, so the
// atomics with which it hands its objects between its own threads look like races. The
// studio's own hand-over (the sound ring) has no PulseAudio code on either side and stays checked.
extern "C" const char* __tsan_default_suppressions() { return "race:libpulse\n"; }
#endif
