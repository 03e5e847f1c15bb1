// The envelope generator: each voice's level, a closed-form function of its state,
// EnvSamples, its EnvParams and SampleRate, recomputed every sample.
#pragma once

#include <cstdint>

// Durations in milliseconds, indexed by the envelope nibbles.
extern const std::int32_t AttackTimes[16];
extern const std::int32_t DecayReleaseTimes[16];

// Moves the envelope of voice 0..2 by one sample: the transition test of the state on entry
// (Attack to Decay, Decay to Sustain), then the level of the state in force. Idle: nothing.
void UpdateEnvelope(int voice);
