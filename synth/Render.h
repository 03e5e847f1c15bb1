// The render loop and mixer: the synthesizer's only entry point during playback.
#pragma once

#include <cstdint>

// Tick length in samples: SampleRate div 80.
constexpr std::uint32_t TickDivisor = 80;

// Writes count (0 or more) signed 16-bit samples at dest, advancing the player state one
// sample at a time; then calls ShowClock (player/Console.h) and adds count to SamplesPlayed.
void RenderSamples(std::int16_t* dest, std::int32_t count);
