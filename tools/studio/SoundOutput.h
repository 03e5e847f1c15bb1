// The studio's sound output: a PortAudio stream on the default output device at the device's
// own rate, whose callback takes the mix from the sound ring. It is opened on a thread of its
// own, so that a sound server that is slow to answer holds up neither the screen nor the keys;
// a stream that ends (its server or device gone) is reported and opened again every few
// seconds, and one that merely stops calling back (a paused server) is left to go on. While the
// studio is paused, the stream is stopped, so that neither it nor its server wakes for silence.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "song/Voices.h"
#include "tools/studio/SoundRing.h"
#include "tools/studio/StudioSound.h"

namespace studio {

// The rate of the default output as its sound server runs it (the default sink's rate), or 0
// when no server answers within the timeout.
std::uint32_t SoundServerRate(int timeoutMilliseconds);

class SoundOutput final : public StudioSound {
 public:
  // rate 0: the device's own; latency: what the stream is asked for, in seconds.
  SoundOutput(std::uint32_t rate, double latency) : wantedRate_(rate), wantedLatency_(latency) {}
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  void Start();
  // Ends the stream and its thread. False when the thread did not come back within the time
  // (it waits on a sound server that does not answer): the caller then ends the process
  // without waiting for it.
  bool Stop(int milliseconds);
  std::uint32_t Rate() const override { return rate_.load(std::memory_order_acquire); }
  SoundRing* Ring() const override { return ring_.load(std::memory_order_acquire); }
  int AheadBlocks() const override { return AheadBlocksAt(Rate()); }
  std::string State() const override;
  bool Playing() const override { return playing_.load(std::memory_order_acquire); }
  VoiceSet Heard() const override { return heard_.load(); }
  void SetHeard(VoiceSet heard) override { heard_.store(heard); }
  bool Paused() const override { return paused_.load(); }
  void SetPaused(bool paused) override;
  SoundRing* Lane() const override { return lane_.load(std::memory_order_acquire); }
  int LaneVoice() const override { return laneVoice_.load(); }
  void SetLaneVoice(int voice) override;
  double Latency() const { return latency_.load(std::memory_order_relaxed); }   // seconds, as PortAudio gives it

  // The stream's callback and its end, on the audio library's thread.
  void Feed(std::int16_t* out, int frames);
  void Ended();

  static constexpr const char* Opening = "opening the sound output";

  // What the synthesizer keeps ahead of the stream in the ring: a mute or a pause is heard
  // after the stream's latency only (see SoundRing.h), and a restart drops what is ahead, so
  // this much is kept whatever the stream's latency, against a synthesizer held up by a busy
  // machine.
  static constexpr double AheadSeconds = 0.05;
  static int AheadBlocksAt(std::uint32_t rate);

 private:
  void Run();
  bool OpenStream(std::string& problem);
  void CloseStream();
  void SetState(const std::string& state);

  void WaitAWhile(std::chrono::milliseconds most);

  const std::uint32_t wantedRate_;
  const double wantedLatency_;
  std::atomic<VoiceSet> heard_{AllVoices};
  std::atomic<bool> paused_{false};
  std::atomic<bool> holding_{false};  // the stream is stopped for the pause
  std::atomic<int> laneVoice_{-1};
  bool WantsHold() const { return paused_.load() && laneVoice_.load() < 0; }  // paused, and no audition
  std::atomic<std::uint32_t> rate_{0};
  std::unique_ptr<SoundRing> ownedRing_;
  std::atomic<SoundRing*> ring_{nullptr};
  std::unique_ptr<SoundRing> ownedLane_;
  std::atomic<SoundRing*> lane_{nullptr};
  void* stream_ = nullptr;
  bool initialised_ = false;
  std::atomic<bool> playing_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};  // the thread has come back
  std::atomic<double> latency_{0};
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  mutable std::mutex stateMutex_;
  std::string state_ = Opening;
  std::thread thread_;
};

}  // namespace studio
