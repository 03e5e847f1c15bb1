// The studio's sound output: a PortAudio stream on the default output device at the device's
// own rate, whose callback takes the mix from the sound ring. It is opened on a thread of its
// own, so that a sound server that is slow to answer holds up neither the screen nor the keys;
// a stream that ends (its server or device gone) is reported and opened again every few
// seconds, and one that merely stops calling back (a paused server) is left to go on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "song/Voices.h"
#include "tools/studio/SoundRing.h"

// The rate of the default output as its sound server runs it (the default sink's rate), or 0
// when no server answers within the timeout.
std::uint32_t SoundServerRate(int timeoutMilliseconds);

class SoundOutput {
 public:
  // rate 0: the device's own.
  explicit SoundOutput(std::uint32_t rate) : wantedRate_(rate) {}
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  void Start();
  // Ends the stream and its thread. False when the thread did not come back within the time
  // (it waits on a sound server that does not answer): the caller then ends the process
  // without waiting for it.
  bool Stop(int milliseconds);
  std::uint32_t Rate() const { return rate_.load(std::memory_order_acquire); }  // 0 until known
  SoundRing* Ring() const { return ring_.load(std::memory_order_acquire); }     // from when the rate is known
  std::string State() const;  // "playing", "opening the sound output", or why there is no sound
  bool Playing() const { return playing_.load(std::memory_order_acquire); }
  double Latency() const { return latency_.load(std::memory_order_relaxed); }   // seconds, as PortAudio gives it

  // The stream's callback and its end, on the audio library's thread.
  void Feed(std::int16_t* out, int frames);
  void Ended();

  std::atomic<VoiceSet> Heard{AllVoices};
  std::atomic<bool> Paused{false};

  static constexpr const char* Opening = "opening the sound output";

  // About 50 ms of latency: what the stream is asked for, and what the synthesizer keeps ahead
  // of it in the ring (a mute or a pause is heard after the first only; see SoundRing.h).
  static constexpr double WantedLatency = 0.05;
  static int AheadBlocks(std::uint32_t rate);

 private:
  void Run();
  bool OpenStream(std::string& problem);
  void CloseStream();
  void SetState(const std::string& state);

  const std::uint32_t wantedRate_;
  std::atomic<std::uint32_t> rate_{0};
  std::unique_ptr<SoundRing> ownedRing_;
  std::atomic<SoundRing*> ring_{nullptr};
  void* stream_ = nullptr;
  bool initialised_ = false;
  std::atomic<bool> playing_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};  // the thread has come back
  std::atomic<double> latency_{0};
  mutable std::mutex stateMutex_;
  std::string state_ = Opening;
  std::thread thread_;
};
