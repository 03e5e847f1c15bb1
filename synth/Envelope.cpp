#include "synth/Envelope.h"

#include "synth/EnvelopeFormula.h"
#include "synth/PlayerState.h"

const std::int32_t AttackTimes[16] = {2, 8, 16, 24, 38, 56, 68, 80, 100, 240, 500, 800, 1000, 3000, 5000, 8000};
const std::int32_t DecayReleaseTimes[16] = {6,   24,  48,   72,   114,  168,  204,   240,
                                            300, 750, 1500, 2400, 3000, 9000, 15000, 24000};

// The definition, sample by sample: every formula evaluated in place from EnvSamples, as the
// envelope defines it. RunEnvelope (synth/EnvelopeRun.cpp) gives the same levels and
// transitions over many samples at once; the render loop by spans uses that.
using namespace envelope_formula;

void ResetEnvelope(int voice) {
  EnvState[voice] = Idle;
  EnvLevel[voice] = 0;
}

void StartNoteEnvelope(int voice) {
  EnvState[voice] = Attack;
  EnvSamples[voice] = 0;
}

void KeyOffEnvelope(int voice) {
  if (EnvState[voice] != Sustain) return;
  EnvState[voice] = Release;
  EnvSamples[voice] = 0;
}

void CountEnvelopeSample(int voice) {
  if (EnvState[voice] != Idle) EnvSamples[voice] += 1;
}

void UpdateEnvelope(int voice) {
  std::uint8_t state = EnvState[voice];
  if (state == Idle) return;
  const EnvParams& p = EnvParam[voice];
  const std::uint32_t s = SustainOf(p);
  const std::int64_t n = EnvSamples[voice];

  // 1. Transition test, by the state on entry; at most one transition.
  if (state == Attack && AttackQ(n, AttackDen(p.AttackIndex, SampleRate)) >= 1.0L) {
    state = Decay;
  } else if (state == Decay && CurveLevel(n, DecayTestDen(p.DecayIndex, SampleRate), 30000.0L) <= s) {
    state = Sustain;
  }
  if (state != EnvState[voice]) {
    EnvState[voice] = state;
    EnvSamples[voice] = 0;
  }

  // 2. Level, by the state now in force; any other state keeps its level.
  const std::int64_t m = EnvSamples[voice];
  std::int64_t level;
  switch (state) {
    case Attack: level = AttackLevel(m, AttackDen(p.AttackIndex, SampleRate)); break;
    case Decay: level = CurveLevel(m, CurveDen(p.DecayIndex, SampleRate), 30000.0L); break;
    case Sustain: level = s; break;
    case Release: level = CurveLevel(m, CurveDen(p.ReleaseIndex, SampleRate), static_cast<long double>(static_cast<std::int32_t>(s))); break;
    default: return;
  }
  EnvLevel[voice] = static_cast<std::int16_t>(level);
}
