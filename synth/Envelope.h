// The envelope generator: each voice's level, a closed-form function of its state,
// EnvSamples, its EnvParams and SampleRate, recomputed every sample. This is the one owner of
// the envelope's state machine: EnvState, EnvSamples and EnvLevel change only through the
// operations below, which the sequencer, the voice start and the render loop call.
//
//   (voice start) -> Idle                     ResetEnvelope
//   any state     -> Attack, EnvSamples 0     StartNoteEnvelope (a note)
//   Attack        -> Decay, EnvSamples 0      UpdateEnvelope, once q >= 1
//   Decay         -> Sustain, EnvSamples 0    UpdateEnvelope, once v <= S
//   Sustain       -> Release, EnvSamples 0    KeyOffEnvelope (a key off); ignored in any other state
#pragma once

#include <cstdint>

// Durations in milliseconds, indexed by the envelope nibbles.
extern const std::int32_t AttackTimes[16];
extern const std::int32_t DecayReleaseTimes[16];

// Voice start: the voice is Idle with level 0 until its first note.
void ResetEnvelope(int voice);

// A note (absolute or relative) restarts the attack from EnvSamples 0, whatever the state and
// level; Idle included.
void StartNoteEnvelope(int voice);

// A key off releases a sustained note from EnvSamples 0; during the attack and the decay, and
// in Release or Idle, it changes nothing.
void KeyOffEnvelope(int voice);

// The render loop's count of one sample, before UpdateEnvelope: EnvSamples grows by 1 while the
// voice is not Idle.
void CountEnvelopeSample(int voice);

// Moves the envelope of voice 0..2 by one sample: the transition test of the state on entry
// (Attack to Decay, Decay to Sustain), then the level of the state in force. Idle: nothing.
void UpdateEnvelope(int voice);
