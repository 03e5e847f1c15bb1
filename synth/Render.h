// The render loop and mixer: the synthesizer's only entry point during playback.
#pragma once

#include <cstdint>

#include "song/Tick.h"  // TickDivisor

// Writes count (0 or more) signed 16-bit samples at dest and advances the player state by
// count samples; then calls ShowClock and adds count to SamplesPlayed. It renders by spans
// (synth/SpanRender.cpp): every sample and every value of the player state after the call are
// those of RenderSamplesPlain.
void RenderSamples(std::int16_t* dest, std::int32_t count);

// The same, one sample at a time, the three voices in turn, exactly as the player's rule
// states it: the definition that RenderSamples is tested against.
void RenderSamplesPlain(std::int16_t* dest, std::int32_t count);

// The clock that RenderSamples shows after every call, before it counts the call's samples.
// Each program links exactly one definition, an object library of its role: the console's clock
// (vellomar_console, player/Console.cpp) in the player, none (vellomar_noclock) in the off-line
// tools, and a counter of calls (vellomar_fake_clock) in the core's tests.
void ShowClock();
