#include "synth/Envelope.h"

#include <cmath>

#include "synth/PlayerState.h"

const std::int32_t AttackTimes[16] = {2, 8, 16, 24, 38, 56, 68, 80, 100, 240, 500, 800, 1000, 3000, 5000, 8000};
const std::int32_t DecayReleaseTimes[16] = {6,   24,  48,   72,   114,  168,  204,   240,
                                            300, 750, 1500, 2400, 3000, 9000, 15000, 24000};

namespace {

// The denominators of the Part's formulas for every nibble, at the rate they were made for.
// They depend only on SampleRate and the table entry, so they are made once per rate; each is
// kept in extended precision, the very value that the formula would compute in place:
//   AttackDen[i]    = (A / 1000) * r
//   DecayTestDen[i] = D * (r / 16000)
//   CurveDen[i]     = D * (r / 10000)   (decay level and release level)
struct Denominators {
  std::uint32_t Rate = 0;
  bool Valid = false;
  long double AttackDen[16];
  long double DecayTestDen[16];
  long double CurveDen[16];
};

Denominators Den;

void MakeDenominators() {
  const long double r = static_cast<long double>(SampleRate);
  const long double r16000 = r / 16000.0L;
  const long double r10000 = r / 10000.0L;
  for (int i = 0; i < 16; ++i) {
    Den.AttackDen[i] = (static_cast<long double>(AttackTimes[i]) / 1000.0L) * r;
    Den.DecayTestDen[i] = static_cast<long double>(DecayReleaseTimes[i]) * r16000;
    Den.CurveDen[i] = static_cast<long double>(DecayReleaseTimes[i]) * r10000;
  }
  Den.Rate = SampleRate;
  Den.Valid = true;
}

// Rnd((1 / (n / den + 1)) * top): the hyperbolic curves of decay and release.
inline std::int64_t Curve(long double n, long double den, long double top) {
  return std::llrint((1.0L / (n / den + 1.0L)) * top);
}

}  // namespace

void UpdateEnvelope(int voice) {
  std::uint8_t state = EnvState[voice];
  if (state == Idle) return;
  if (!Den.Valid || Den.Rate != SampleRate) MakeDenominators();

  const EnvParams& p = EnvParam[voice];
  const std::uint32_t sustain = static_cast<std::uint32_t>(p.SustainLevel) * 30000u / 15u;

  // 1. Transition test, by the state on entry.
  if (state == Attack) {
    const long double q = static_cast<long double>(EnvSamples[voice]) / Den.AttackDen[p.AttackIndex];
    if (q >= 1.0L) {
      state = Decay;
      EnvState[voice] = Decay;
      EnvSamples[voice] = 0;
    } else {
      EnvLevel[voice] = static_cast<std::int16_t>(std::llrint(q * 30000.0L));
      return;
    }
  } else if (state == Decay) {
    const std::int64_t v =
        Curve(static_cast<long double>(EnvSamples[voice]), Den.DecayTestDen[p.DecayIndex], 30000.0L);
    if (v <= static_cast<std::int64_t>(sustain)) {
      state = Sustain;
      EnvState[voice] = Sustain;
      EnvSamples[voice] = 0;
    }
  }

  // 2. Level, by the state now in force.
  const long double n = static_cast<long double>(EnvSamples[voice]);
  std::int64_t level;
  switch (state) {
    case Decay:
      level = Curve(n, Den.CurveDen[p.DecayIndex], 30000.0L);
      break;
    case Sustain:
      level = sustain;
      break;
    case Release:
      level = Curve(n, Den.CurveDen[p.ReleaseIndex],
                    static_cast<long double>(static_cast<std::int32_t>(sustain)));
      break;
    default:  // Attack was handled above; no other state occurs
      return;
  }
  EnvLevel[voice] = static_cast<std::int16_t>(level);
}
