// The pulse oscillator: a rectangular wave of period PeriodTable[PlayNote], duty
// cycle PulseWidth / 4095 and amplitude EnvLevel.
#pragma once

#include <cstdint>

// The output of voice 0..2 for the current sample, in -30000..30000: 0 while the voice is
// Idle; otherwise one switch test (positive part) or one end-of-cycle test (negative part),
// then +EnvLevel or -EnvLevel. The render loop has already added 256 to OscPhase.
std::int16_t PulseSample(int voice);

// The oscillator over count (1 or more) samples at once, exactly as count times adding 256 to
// OscPhase and calling PulseSample, for a voice that is not Idle: OscPhase and PulseLow end as
// they would, and out[0..count) gets each sample's output. The envelope levels of the samples
// are `level` when level >= 0, otherwise they are in out[0..count) already. Between its
// switches the wave holds one sign, so it is written as runs: the sample at which the phase
// next reaches the switch point or the period follows from the phase alone. With one level it
// may write up to 31 values past out[count - 1].
void RunPulse(int voice, std::int32_t count, std::int32_t level, std::int16_t* out);
