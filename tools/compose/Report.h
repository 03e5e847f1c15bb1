// The report's figures that come from playing the song: when each order row begins (at 44100
// and 48000 Hz), its section and chords, and how loud it is (the render at 48000 Hz, the mix and
// each voice alone); the quiet stretches of the loop; the level step across the loop point. The
// loop's length at each rate is SongTiming's (LoopSamples), which the report's head gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/songlib/SongAnnotations.h"

namespace compose {

// The rates the report gives times at, and the rate of its loudness.
constexpr std::uint32_t ReportRates[] = {44100, 48000};
constexpr std::uint32_t LoudnessRate = 48000;

// A stretch below this level (RMS of the mix in 50 ms windows) for longer than a second counts
// as quiet.
constexpr double QuietDbfs = -30.0;

// The report's rows, loudness, quiet stretches and loop point for an image that the checker
// accepts, as text: the rows' start times at 44100 Hz from the pattern bytes (SongTiming), the
// rest from playing it at 48000 Hz. False, with problem set, when its loop lasts longer than
// the tools follow (an hour).
bool ReportRows(const std::uint8_t* image, std::size_t size, const songlib::SongAnnotations& notes, std::string& text,
                std::string& problem);

}  // namespace compose
