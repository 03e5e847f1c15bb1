// Playing a song image off line, with the player's own state and RenderSamples: shared by the
// host tools (renderer, song report), the benchmarks and the fuzz targets.
#pragma once

#include <cstdint>

namespace playback {

// Starts the player on an image at a sample rate, as the program does at start-up: the state
// returns to its program-start zeros, the period table is built for the rate, the song header
// is resolved and the three voices are started. The image must stay alive while it plays.
void StartOfflinePlayer(const std::uint8_t* image, std::uint32_t rate);

// True after a sample in which the order list moved on to its next row (or back to row 0).
bool RowChangedInLastSample();

// Renders from the current state until the order list has come back to row 0 the given number
// of times, and returns the number of samples that took (the rendered samples are discarded).
// Gives up and returns -1 past maxSamples.
std::int64_t RenderUntilLoops(int loops, std::int64_t maxSamples);

// The length of the first `loops` loops of an image at a rate, in samples, or -1 when it
// exceeds maxSamples. Leaves the player started afresh on the image, at its first sample.
std::int64_t MeasureLoops(const std::uint8_t* image, std::uint32_t rate, int loops, std::int64_t maxSamples);

}  // namespace playback
