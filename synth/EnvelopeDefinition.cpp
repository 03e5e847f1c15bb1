/*
 * Works out one envelope sample directly from the formulas: the state on entry may advance by one
 * phase, then the level follows from the state and sample count that result.
 */
#include "synth/EnvelopeDefinition.h"

#include "synth/Envelope.h"
#include "synth/FloatingPoint.h"

// Samples is reset here but never advanced, so the caller has to count.
void UpdateEnvelopeAsDefined(EnvelopeValue& envelope, const EnvParams& p, std::uint32_t rate) {
  if (envelope.State == Idle) return;
  const long double r = static_cast<long double>(rate);
  const long double a = static_cast<long double>(AttackTimes[p.AttackIndex]);
  const long double d = static_cast<long double>(DecayReleaseTimes[p.DecayIndex]);
  const long double rr = static_cast<long double>(DecayReleaseTimes[p.ReleaseIndex]);
  const std::int32_t s = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.SustainLevel) * 30000u / 15u);

  // 1. The transition test of the state on entry: at most one transition.
  long double n = static_cast<long double>(envelope.Samples);
  if (envelope.State == Attack) {
    // At 44100 Hz an attack of 2 ms gives 88.2, so n = 89 is the first to pass.
    if (n / ((a / 1000.0L) * r) >= 1.0L) {
      envelope.State = Decay;
      envelope.Samples = 0;
    }
  } else if (envelope.State == Decay) {
    // Divisor 16000 makes this test fall faster than the level's 10000: with s = 10000 it passes
    // near a level of 13333, which then drops to s.
    if (RoundToNearest((1.0L / (n / (d * (r / 16000.0L)) + 1.0L)) * 30000.0L) <= s) {
      envelope.State = Sustain;
      envelope.Samples = 0;
    }
  }

  // 2. The level of the state now in force.
  n = static_cast<long double>(envelope.Samples);
  std::int64_t level = 0;
  switch (envelope.State) {
    case Attack:
      level = RoundToNearest((n / ((a / 1000.0L) * r)) * 30000.0L);
      break;
    case Decay:
      level = RoundToNearest((1.0L / (n / (d * (r / 10000.0L)) + 1.0L)) * 30000.0L);
      break;
    case Sustain:
      level = s;
      break;
    case Release:
      // Starts from s at n = 0; even at level 0 the state stays Release.
      level = RoundToNearest((1.0L / (n / (rr * (r / 10000.0L)) + 1.0L)) * static_cast<long double>(s));
      break;
    default:  // no other state occurs
      return;
  }
  envelope.Level = static_cast<std::int16_t>(level);
}
