// The envelope's formulas as its runs (synth/EnvelopeRun.cpp) evaluate them, wherever an
// estimate cannot decide: the grouping of the definition (synth/EnvelopeDefinition.cpp), split
// so that the denominators are made once per rate. Every value is computed in extended
// precision; the grouping decides the sample at which some transitions happen and some levels
// that fall on a half.
#pragma once

#include <cmath>
#include <cstdint>

#include "synth/Envelope.h"
#include "synth/FloatingPoint.h"
#include "synth/PlayerState.h"

namespace envelope_formula {

// Rounding to the nearest integer, ties to even (synth/FloatingPoint.h).
inline std::int64_t Rnd(long double x) { return RoundToNearest(x); }

// The denominators: (A / 1000) * r for the attack, D * (r / 16000) for the decay's end test,
// D * (r / 10000) for the decay and release levels.
inline long double AttackDen(int index, std::uint32_t rate) {
  return (static_cast<long double>(AttackTimes[index]) / 1000.0L) * static_cast<long double>(rate);
}
inline long double DecayTestDen(int index, std::uint32_t rate) {
  return static_cast<long double>(DecayReleaseTimes[index]) * (static_cast<long double>(rate) / 16000.0L);
}
inline long double CurveDen(int index, std::uint32_t rate) {
  return static_cast<long double>(DecayReleaseTimes[index]) * (static_cast<long double>(rate) / 10000.0L);
}

// The sustain value S: SustainLevel * 30000 div 15, unsigned 32-bit.
inline std::uint32_t SustainOf(const EnvParams& p) { return static_cast<std::uint32_t>(p.SustainLevel) * 30000u / 15u; }

// q = n / den; the attack ends once q >= 1, and its level is Rnd(q * 30000).
inline long double AttackQ(std::int64_t n, long double den) { return static_cast<long double>(n) / den; }
inline std::int64_t AttackLevel(std::int64_t n, long double den) { return Rnd(AttackQ(n, den) * 30000.0L); }

// Rnd((1 / (n / den + 1)) * top): the decay's end test (den for 16000, top 30000), the decay
// level (den for 10000, top 30000) and the release level (den for 10000, top S).
inline std::int64_t CurveLevel(std::int64_t n, long double den, long double top) {
  return Rnd((1.0L / (static_cast<long double>(n) / den + 1.0L)) * top);
}

}  // namespace envelope_formula
