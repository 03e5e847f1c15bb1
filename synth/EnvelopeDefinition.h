// The envelope as it is defined (docs/SOUND.md), in its plain per-sample form: every formula
// evaluated in place on every call, in extended precision with its grouping, rounded to nearest
// even (RoundToNearest, synth/FloatingPoint.h), with nothing kept from one call to the next.
// The player's UpdateEnvelope (synth/Envelope.h) is this on a voice's state, for the plain render
// loop and the voice start; RunEnvelope (synth/EnvelopeRun.cpp) computes the same over many
// samples at once, and its tests run it against this and demand the same state, count and level
// on every sample.
#pragma once

#include <cstdint>

#include "synth/PlayerState.h"

// One voice's envelope as values: what the player keeps in EnvState, EnvSamples and EnvLevel.
struct EnvelopeValue {
  std::uint8_t State;    // Attack, Decay, Sustain, Release or Idle
  std::int64_t Samples;  // samples since the phase began (EnvSamples)
  std::int16_t Level;    // 0..30000 (EnvLevel)
};

// One sample of the envelope for the parameters p at a rate in Hz: the transition test of the
// state on entry, then the level of the state in force. Idle changes nothing.
void UpdateEnvelopeAsDefined(EnvelopeValue& envelope, const EnvParams& p, std::uint32_t rate);
