// The render loop and mixer: the synthesizer's only entry point during playback.
#pragma once

#include <cstdint>

// Tick length in samples: SampleRate div 80.
constexpr std::uint32_t TickDivisor = 80;

// Writes count (0 or more) signed 16-bit samples at dest, advancing the player state one
// sample at a time; then calls ShowClock and adds count to SamplesPlayed.
void RenderSamples(std::int16_t* dest, std::int32_t count);

// The clock that RenderSamples shows after every call, before it counts the call's samples.
// Each program links exactly one definition, an object library of its role: the console's clock
// (vellomar_console, player/Console.cpp) in the player, none (vellomar_noclock) in the off-line
// tools, and a counter of calls (vellomar_fake_clock) in the core's tests.
void ShowClock();
