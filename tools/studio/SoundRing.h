// The way from the synthesizer to the sound output: a ring of blocks of voice outputs, written
// ahead by the synthesizer's thread and read by the sound output's callback, with no lock on
// either side. A block holds each voice's output for up to BlockFrames samples, all of one
// order row, and where they stand in the song. The callback mixes the voices it is told to
// hear (the mix rule with voices left out), so that a mute or a pause is heard after the
// output's own latency, not after what the ring holds. A new stretch of music (another row,
// another song) is handed over as a restart: the callback drops what it had not yet played and
// goes on with the new stretch at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "song/Voices.h"

namespace studio {

constexpr int BlockFrames = 256;

// Where a block stands: in which accepted song (its version), in which row, and from which
// sample counted from the song's first sample; and, for the screen, every voice's order byte
// and next pattern byte when the block begins.
struct BlockInfo {
  std::uint32_t Version = 0;
  int Row = 0;
  std::int64_t Sample = 0;
  std::uint16_t OrderPos[VoiceCount] = {};
  std::uint16_t PatternPos[VoiceCount] = {};
};

struct SoundBlock {
  BlockInfo Info;
  int Frames = 0;
  std::int16_t Out[VoiceCount][BlockFrames];
};

// What the callback last played, for the screen.
struct HeardPlace {
  bool Known = false;  // nothing has been played yet
  BlockInfo Info;      // Info.Sample is the sample being played
};

// Peak levels since they were last taken, 0 to 32767: each voice's share of the mix (as the
// voice sounds, muted or not) and the mix as heard.
struct PeakLevels {
  int Voice[VoiceCount] = {};
  int Mix = 0;
};

class SoundRing {
 public:
  explicit SoundRing(int blocks);
  SoundRing(const SoundRing&) = delete;
  SoundRing& operator=(const SoundRing&) = delete;

  // The synthesizer's side.
  int Ahead() const;   // blocks written and not yet played, counted from the latest restart
  bool HasRoom() const;
  SoundBlock& Next();  // the block to write next; only while HasRoom()
  void Publish(bool restart);

  // The callback's side: frames samples of the mix of the heard voices; silence while paused
  // (nothing is used up) and where the ring has run dry. lane: another ring, the audition's,
  // whose laneVoice output is mixed in place of the song's voice while it has blocks (whatever
  // the mutes and the pause).
  void Pull(std::int16_t* out, int frames, VoiceSet heard, bool paused, SoundRing* lane = nullptr, int laneVoice = -1);
  // The lane's side of that: frames samples of one voice, 0 where the ring has run dry; the
  // samples that it had.
  int TakeVoice(std::int16_t* out, int frames, int voice);

  // Anyone's.
  HeardPlace Heard() const;
  PeakLevels TakePeaks();
  std::int64_t Played() const { return played_.load(std::memory_order_relaxed); }  // frames played
  std::int64_t DryFrames() const { return dry_.load(std::memory_order_relaxed); }  // silence for lack of blocks

 private:
  void SkipToRestart();
  void PullMix(std::int16_t* out, int frames, VoiceSet heard, bool paused, const std::int16_t* lane, int laneVoice);
  void Tell(const BlockInfo& info, int offset);

  std::vector<SoundBlock> blocks_;
  const std::int64_t capacity_;
  std::atomic<std::int64_t> written_{0};    // blocks published
  std::atomic<std::int64_t> read_{0};       // blocks played to their end (or skipped)
  std::atomic<std::int64_t> restartAt_{0};  // first block of the latest stretch
  int offset_ = 0;                          // the callback's frame within block read_

  std::atomic<bool> known_{false};
  std::atomic<std::uint32_t> heardVersion_{0};
  std::atomic<int> heardRow_{0};
  std::atomic<std::int64_t> heardSample_{0};
  std::atomic<std::uint64_t> heardOrder_{0};    // three 16-bit order offsets
  std::atomic<std::uint64_t> heardPattern_{0};  // three 16-bit pattern offsets
  std::atomic<int> peakVoice_[VoiceCount] = {};
  std::atomic<int> peakMix_{0};
  std::atomic<std::int64_t> played_{0};
  std::atomic<std::int64_t> dry_{0};
};

}  // namespace studio
