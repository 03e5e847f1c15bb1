// A fake synthesizer for the player's tests, in place of the core at link time: player
// initialisation and RenderSamples write their calls into the fake platform's log.
// RenderSamples fills its samples with FakeSample, then shows the clock and counts the
// samples, as the real one does.
#pragma once

#include <cstdint>

constexpr std::int16_t FakeSample = 0x1111;
