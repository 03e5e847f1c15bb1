/*
 * Carries blocks of voice samples from one writing thread to one reading callback through counters
 * that only grow; a block's slot is its index modulo the capacity. The writer fills Next() and
 * then calls Publish, while the reader moves offset_ through the block at read_ and advances read_
 * when it is used up. A restart is a block index to which the reader jumps. As it plays, the
 * reader leaves its place, peaks and frame counts in atomics for other threads.
 */
#include "tools/studio/SoundRing.h"

#include <algorithm>
#include <cstdlib>

#include "tools/playback/VoiceRender.h"

namespace studio {

using playback::MixHeard;

namespace {

// Voice v takes the 16 bits from bit 16 * v, so 1, 2, 3 become 0x000300020001. One atomic then
// holds the offsets of all voices, which cannot be seen half updated.
std::uint64_t Pack(const std::uint16_t (&values)[VoiceCount]) {
  std::uint64_t packed = 0;
  for (int v = 0; v < VoiceCount; ++v) packed |= static_cast<std::uint64_t>(values[v]) << (16 * v);
  return packed;
}

void Unpack(std::uint64_t packed, std::uint16_t (&values)[VoiceCount]) {
  for (int v = 0; v < VoiceCount; ++v) values[v] = static_cast<std::uint16_t>(packed >> (16 * v));
}

void RaiseTo(std::atomic<int>& peak, int level) {
  int seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends as soon as the stored peak is at least level,
  // and tries again if TakePeaks has just zeroed it.
  while (level > seen && !peak.compare_exchange_weak(seen, level, std::memory_order_relaxed)) {
  }
}

}  // namespace

SoundRing::SoundRing(int blocks) : blocks_(static_cast<std::size_t>(blocks)), capacity_(blocks) {}

int SoundRing::Ahead() const {
  const std::int64_t written = written_.load(std::memory_order_relaxed);
  // Blocks before a restart no longer count: with 10 written, 4 read and a restart at 8, 2 are
  // ahead, not 6.
  const std::int64_t from = std::max(read_.load(std::memory_order_acquire), restartAt_.load(std::memory_order_relaxed));
  return static_cast<int>(std::max<std::int64_t>(0, written - from));
}

bool SoundRing::HasRoom() const {
  // Measured from read_ and not from the restart, because the callback may still be copying from
  // an old block until it has moved read_ on.
  return written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire) < capacity_;
}

SoundBlock& SoundRing::Next() {
  return blocks_[static_cast<std::size_t>(written_.load(std::memory_order_relaxed) % capacity_)];
}

void SoundRing::Publish(bool restart) {
  const std::int64_t index = written_.load(std::memory_order_relaxed);
  written_.store(index + 1, std::memory_order_release);
  // The restart is told after the block is there, so that the callback never skips to a
  // block that is still being written.
  if (restart) restartAt_.store(index, std::memory_order_release);
}

void SoundRing::SkipToRestart() {
  const std::int64_t restart = restartAt_.load(std::memory_order_acquire);
  // Once read_ has reached the restart this does nothing, so it can be called at every block
  // boundary.
  if (restart > read_.load(std::memory_order_relaxed)) {
    read_.store(restart, std::memory_order_release);
    offset_ = 0;
  }
}

void SoundRing::Tell(const BlockInfo& info, int offset) {
  heardVersion_.store(info.Version, std::memory_order_relaxed);
  heardRow_.store(info.Row, std::memory_order_relaxed);
  heardSample_.store(info.Sample + offset, std::memory_order_relaxed);
  heardOrder_.store(Pack(info.OrderPos), std::memory_order_relaxed);
  heardPattern_.store(Pack(info.PatternPos), std::memory_order_relaxed);
  // Stored last with release, so that whoever sees it true in Heard also finds a place already
  // filled in.
  known_.store(true, std::memory_order_release);
}

void SoundRing::Pull(std::int16_t* out, int frames, VoiceSet heard, bool paused, SoundRing* lane, int laneVoice) {
  if (lane == nullptr || laneVoice < 0 || laneVoice >= VoiceCount) {
    PullMix(out, frames, heard, paused, nullptr, -1);
    return;
  }
  for (int done = 0; done < frames;) {
    // The local buffer holds one block, so a request for 600 frames is served as 256, 256 and 88.
    const int n = std::min(frames - done, BlockFrames);
    std::int16_t voice[BlockFrames];
    // A chunk that the lane fills only partly still replaces the song's voice, with zeros at its
    // end; an empty one lets the song's voice through again.
    const bool sounds = lane->TakeVoice(voice, n, laneVoice) > 0;
    PullMix(out + done, n, heard, paused, sounds ? voice : nullptr, laneVoice);
    done += n;
  }
}

int SoundRing::TakeVoice(std::int16_t* out, int frames, int voice) {
  SkipToRestart();
  int done = 0;
  while (done < frames) {
    const std::int64_t index = read_.load(std::memory_order_relaxed);
    if (index >= written_.load(std::memory_order_acquire)) break;
    const SoundBlock& block = blocks_[static_cast<std::size_t>(index % capacity_)];
    // Limited by both the request and the block: 100 frames wanted at offset 200 of a 256-frame
    // block give 56 now and 44 from the next.
    const int run = std::min(frames - done, block.Frames - offset_);
    std::copy(block.Out[voice] + offset_, block.Out[voice] + offset_ + run, out + done);
    done += run;
    offset_ += run;
    if (offset_ >= block.Frames) {
      offset_ = 0;
      read_.store(index + 1, std::memory_order_release);
      SkipToRestart();
    }
  }
  std::fill(out + done, out + frames, std::int16_t{0});
  return done;
}

void SoundRing::PullMix(std::int16_t* out, int frames, VoiceSet heard, bool paused, const std::int16_t* lane,
                        int laneVoice) {
  // The lane's voice in place of the song's, heard whatever the mutes.
  auto mix = [&](std::int32_t (&voices)[VoiceCount], int i, VoiceSet with) {
    if (lane == nullptr) return MixHeard(voices, with);
    voices[laneVoice] = lane[i];
    return MixHeard(voices, static_cast<VoiceSet>(with | 1 << laneVoice));
  };
  // Returns before read_ and offset_ are touched, so the song resumes at the sample where it
  // stopped, unless a restart came meanwhile.
  if (paused) {
    for (int i = 0; i < frames; ++i) {
      std::int32_t voices[VoiceCount] = {};
      out[i] = lane ? mix(voices, i, 0) : std::int16_t{0};
    }
    return;
  }
  SkipToRestart();
  int done = 0;
  int peaks[VoiceCount] = {};
  int peakMix = 0;
  while (done < frames) {
    const std::int64_t index = read_.load(std::memory_order_relaxed);
    if (index >= written_.load(std::memory_order_acquire)) {
      for (int i = done; i < frames; ++i) {
        std::int32_t voices[VoiceCount] = {};
        out[i] = lane ? mix(voices, i, 0) : std::int16_t{0};
      }
      // Only the missing frames count as dry: 300 wanted with 256 at hand adds 44 here and 256 to
      // played_.
      dry_.fetch_add(frames - done, std::memory_order_relaxed);
      break;
    }
    const SoundBlock& block = blocks_[static_cast<std::size_t>(index % capacity_)];
    const int run = std::min(frames - done, block.Frames - offset_);
    for (int i = 0; i < run; ++i) {
      std::int32_t voices[VoiceCount];
      for (int v = 0; v < VoiceCount; ++v) {
        voices[v] = block.Out[v][offset_ + i];
        // Taken before the mutes apply, at a third of the voice's output, so 30000 counts as
        // 10000.
        peaks[v] = std::max(peaks[v], std::abs(voices[v] / 3));
      }
      out[done + i] = mix(voices, done + i, heard);
      peakMix = std::max(peakMix, std::abs(static_cast<int>(out[done + i])));
    }
    done += run;
    offset_ += run;
    Tell(block.Info, offset_);
    if (offset_ >= block.Frames) {
      offset_ = 0;
      read_.store(index + 1, std::memory_order_release);
      // Checked again here so that a long request does not run on into blocks that a restart has
      // dropped.
      SkipToRestart();
    }
  }
  for (int v = 0; v < VoiceCount; ++v) RaiseTo(peakVoice_[v], peaks[v]);
  RaiseTo(peakMix_, peakMix);
  played_.fetch_add(done, std::memory_order_relaxed);
}

HeardPlace SoundRing::Heard() const {
  HeardPlace place;
  place.Known = known_.load(std::memory_order_acquire);
  place.Info.Version = heardVersion_.load(std::memory_order_relaxed);
  place.Info.Row = heardRow_.load(std::memory_order_relaxed);
  place.Info.Sample = heardSample_.load(std::memory_order_relaxed);
  Unpack(heardOrder_.load(std::memory_order_relaxed), place.Info.OrderPos);
  Unpack(heardPattern_.load(std::memory_order_relaxed), place.Info.PatternPos);
  return place;
}

PeakLevels SoundRing::TakePeaks() {
  PeakLevels levels;
  // Reading and zeroing are one step, so a peak raised at the same moment lands in this taking or
  // the next and is not lost.
  for (int v = 0; v < VoiceCount; ++v) levels.Voice[v] = peakVoice_[v].exchange(0, std::memory_order_relaxed);
  levels.Mix = peakMix_.exchange(0, std::memory_order_relaxed);
  return levels;
}

}  // namespace studio
