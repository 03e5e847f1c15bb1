// The pulse oscillator: a rectangular wave of period PeriodTable[PlayNote], duty
// cycle PulseWidth / 4095 and amplitude EnvLevel.
#pragma once

#include <cstdint>

// The output of voice 0..2 for the current sample, in -30000..30000: 0 while the voice is
// Idle; otherwise one switch test (positive part) or one end-of-cycle test (negative part),
// then +EnvLevel or -EnvLevel. The render loop has already added 256 to OscPhase.
std::int16_t PulseSample(int voice);
