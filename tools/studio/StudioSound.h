// What the studio's controller sees of its sound output: the rate and the ring once they are
// known, the voices heard and the pause (both taken by the output's callback as it mixes), and
// how the output is doing. The real one is SoundOutput; the tests pull the ring themselves.
#pragma once

#include <cstdint>
#include <string>

#include "tools/playback/VoiceRender.h"
#include "tools/studio/SoundRing.h"

namespace studio {

class StudioSound {
 public:
  virtual ~StudioSound() = default;
  virtual std::uint32_t Rate() const = 0;  // 0 until known
  virtual SoundRing* Ring() const = 0;     // from when the rate is known
  virtual int AheadBlocks() const = 0;     // the blocks that the synthesizer keeps ahead of the output
  virtual bool Playing() const = 0;        // a stream is open
  virtual std::string State() const = 0;   // "playing", "opening the sound output", or why there is no sound
  virtual VoiceSet Heard() const = 0;
  virtual void SetHeard(VoiceSet heard) = 0;
  virtual bool Paused() const = 0;
  virtual void SetPaused(bool paused) = 0;
  // The audition's ring, mixed in place of one voice of the song (-1: none) while it has blocks,
  // paused or not (SoundRing::Pull).
  virtual SoundRing* Lane() const = 0;
  virtual int LaneVoice() const = 0;
  virtual void SetLaneVoice(int voice) = 0;
};

}  // namespace studio
