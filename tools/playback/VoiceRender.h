// Rendering with the voices told apart, and from any order row: the render loop's own rules,
// with each voice's output kept besides the mix, so that everything here is sample for sample
// what the player plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "song/Voices.h"

namespace playback {

// The mix rule with voices left out: the outputs of the heard voices summed as signed 32-bit
// values, every other voice counting as 0, and the sum divided by 3 (always 3), truncating
// toward zero. With every voice heard it is the player's own mix.
std::int16_t MixHeard(const std::int32_t out[VoiceCount], VoiceSet heard);

// RenderSamples with the voices kept apart: the player's own render by spans, whose mix step
// also writes each voice's output of every sample (VoiceOut, the value that went into the
// sample's mix) to voices[v]. The player state advances, and the clock is shown, exactly as by
// RenderSamples(mix, count): a test holds the two equal, sample for sample and in the state
// they leave.
void RenderCapturing(std::int16_t* mix, std::int32_t* const voices[VoiceCount], std::int32_t count);

// Renders count samples from the current player state (as RenderCapturing), writing the mix of
// the heard voices to mix and, for each voice v whose stems[v] is not null, that voice's share
// (the mix that hears only v) to stems[v]. The player state advances exactly as
// RenderSamples(dest, count) advances it.
void RenderVoices(std::int16_t* mix, VoiceSet heard, std::int16_t* const stems[VoiceCount], std::int32_t count);

// The file of voice v's stem, named after the mix's: "tune.wav" gives "tune.voice0.wav",
// "out/tune" gives "out/tune.voice0".
std::string StemPath(const std::string& mixPath, int voice);

// What a render covers. The start is the first sample of FromRow, reached by playing the tune
// from its first sample; the end is one of: Samples samples after the start, the end of the
// first playing of ToRow from the start on (past the loop point if ToRow comes before
// FromRow), or the end of the Loops-th loop counted from the tune's first sample (one loop when
// nothing else is given).
struct RenderRequest {
  int FromRow = 0;
  int ToRow = -1;             // -1: not given
  std::int64_t Samples = -1;  // -1: not given
  int Loops = -1;             // -1: not given
};

// A stretch of the tune, in samples counted from the first sample after the voices start; End
// is exclusive.
struct RenderSpan {
  std::int64_t Start = 0;
  std::int64_t End = 0;
};

// Finds the span a request names in an image that the checker accepts, at the rate, from the
// pattern bytes alone (SongTiming): nothing is rendered. False, with problem set, when the
// request names a row that the song does not play, gives more than one end, names an end that
// never comes, or reaches past maxSamples.
bool FindRenderSpan(const std::uint8_t* image, std::size_t size, std::uint32_t rate, const RenderRequest& request,
                    std::int64_t maxSamples, RenderSpan& span, std::string& problem);

// Starts the player on the image at the rate and plays, unheard, the samples before start: the
// next sample rendered is the one with index start.
void StartAtSample(const std::uint8_t* image, std::uint32_t rate, std::int64_t start);

}  // namespace playback
