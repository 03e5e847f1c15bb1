// The tick, the song's unit of time: every voice steps its pattern and its instrument program
// once a tick, and a tick lasts SampleRate div TickDivisor samples. The synthesizer plays by it
// (synth/Render.h) and the song tools time a song by it without the synthesizer.
#pragma once

#include <cstdint>

// Tick length in samples: SampleRate div 80.
constexpr std::uint32_t TickDivisor = 80;
