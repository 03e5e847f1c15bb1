#include "synth/Envelope.h"

#include <cmath>

#include "synth/PlayerState.h"

const std::int32_t AttackTimes[16] = {2, 8, 16, 24, 38, 56, 68, 80, 100, 240, 500, 800, 1000, 3000, 5000, 8000};
const std::int32_t DecayReleaseTimes[16] = {6,   24,  48,   72,   114,  168,  204,   240,
                                            300, 750, 1500, 2400, 3000, 9000, 15000, 24000};

// Every level and test value is computed as the envelope defines it, in extended
// precision with its grouping, except for one exact shortcut in the two transition tests.
//
// The test values are f(n) for n = EnvSamples: q = n / den, and v = Rnd((1 / (n / den + 1)) *
// 30000). Each step (the exact conversion of n, a correctly rounded division, addition,
// multiplication, the rounding to an integer) is monotone, so q never decreases and v never
// increases as n grows. Hence "q >= 1" and "v <= S" each hold from one sample index on, for
// ever. That index is found once per SampleRate and parameters, by evaluating the very same
// formula (a search that relies on nothing but that monotony), and each test becomes n >= index:
// the same answer for every n, without the per-sample divisions of the decay test.

namespace {

// Rounding to the nearest integer, ties to even, in the floating-point unit's mode (set to
// nearest for the whole program): what std::llrint does for a long double, without the library
// call. fistp stores the 64-bit integer that the x87 unit rounds st(0) to.
inline std::int64_t Rnd(long double x) {
#if defined(__x86_64__) || defined(__i386__)
  std::int64_t result;
  __asm__("fistpll %0" : "=m"(result) : "t"(x) : "st");
  return result;
#else
  return std::llrint(x);
#endif
}

// For the rate they were made for: the denominators of the formulas, each the very
// extended-precision value that the formula computes in place,
//   AttackDen[i]    = (A / 1000) * r
//   DecayTestDen[i] = D * (r / 16000)
//   CurveDen[i]     = D * (r / 10000)   (decay level and release level)
// and the transition indices, found when first needed (-1 until then).
struct RateTables {
  std::uint32_t Rate = 0;
  bool Valid = false;
  long double AttackDen[16];
  long double DecayTestDen[16];
  long double CurveDen[16];
  std::int64_t AttackEnd[16];     // by AttackIndex: the first n with q >= 1
  std::int64_t DecayEnd[16][16];  // by DecayIndex, SustainLevel: the first n with v <= S
};

RateTables Tables;

void MakeTables() {
  const long double r = static_cast<long double>(SampleRate);
  const long double r16000 = r / 16000.0L;
  const long double r10000 = r / 10000.0L;
  for (int i = 0; i < 16; ++i) {
    Tables.AttackDen[i] = (static_cast<long double>(AttackTimes[i]) / 1000.0L) * r;
    Tables.DecayTestDen[i] = static_cast<long double>(DecayReleaseTimes[i]) * r16000;
    Tables.CurveDen[i] = static_cast<long double>(DecayReleaseTimes[i]) * r10000;
    Tables.AttackEnd[i] = -1;
    for (std::int64_t& end : Tables.DecayEnd[i]) end = -1;
  }
  Tables.Rate = SampleRate;
  Tables.Valid = true;
}

// The envelope formulas, with their grouping.
inline long double AttackQ(std::int64_t n, long double den) { return static_cast<long double>(n) / den; }
inline std::int64_t Curve(std::int64_t n, long double den, long double top) {
  return Rnd((1.0L / (static_cast<long double>(n) / den + 1.0L)) * top);
}

// The first n >= 0 with n / den >= 1 (den > 0): near den, then stepped to the exact boundary.
std::int64_t FindAttackEnd(long double den) {
  std::int64_t c = Rnd(den);
  while (c > 0 && AttackQ(c - 1, den) >= 1.0L) --c;
  while (AttackQ(c, den) < 1.0L) ++c;
  return c;
}

// The first n >= 0 with Curve(n, den, 30000) <= s: doubling, then bisection.
std::int64_t FindDecayEnd(long double den, std::int64_t s) {
  if (Curve(0, den, 30000.0L) <= s) return 0;
  std::int64_t lo = 0, hi = 1;  // Curve(lo) > s; Curve(hi) <= s once the doubling stops
  while (Curve(hi, den, 30000.0L) > s) {
    lo = hi;
    hi *= 2;
  }
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    (Curve(mid, den, 30000.0L) <= s ? hi : lo) = mid;
  }
  return hi;
}

// Attack, Decay and Release: the transition test of the state on entry, then the level of the
// state in force.
__attribute__((noinline)) void UpdateMovingEnvelope(int voice, std::uint8_t state) {
  if (!Tables.Valid || Tables.Rate != SampleRate) MakeTables();
  const EnvParams& p = EnvParam[voice];
  const std::uint32_t sustain = static_cast<std::uint32_t>(p.SustainLevel) * 30000u / 15u;
  std::int64_t n = EnvSamples[voice];

  // 1. Transition test, by the state on entry; at most one transition.
  if (state == Attack) {
    std::int64_t& end = Tables.AttackEnd[p.AttackIndex];
    if (end < 0) end = FindAttackEnd(Tables.AttackDen[p.AttackIndex]);
    if (n >= end) {  // q >= 1
      state = Decay;
      EnvState[voice] = Decay;
      EnvSamples[voice] = 0;
      n = 0;
    }
  } else if (state == Decay) {
    std::int64_t& end = Tables.DecayEnd[p.DecayIndex][p.SustainLevel & 15];
    if (end < 0) end = FindDecayEnd(Tables.DecayTestDen[p.DecayIndex], sustain);
    if (n >= end) {  // v <= S
      state = Sustain;
      EnvState[voice] = Sustain;
      EnvSamples[voice] = 0;
      n = 0;
    }
  }

  // 2. Level, by the state now in force.
  std::int64_t level;
  switch (state) {
    case Attack:
      level = Rnd(AttackQ(n, Tables.AttackDen[p.AttackIndex]) * 30000.0L);
      break;
    case Decay:
      level = Curve(n, Tables.CurveDen[p.DecayIndex], 30000.0L);
      break;
    case Sustain:
      level = sustain;
      break;
    case Release:
      level = Curve(n, Tables.CurveDen[p.ReleaseIndex], static_cast<long double>(static_cast<std::int32_t>(sustain)));
      break;
    default:  // no other state occurs
      return;
  }
  EnvLevel[voice] = static_cast<std::int16_t>(level);
}

}  // namespace

void UpdateEnvelope(int voice) {
  const std::uint8_t state = EnvState[voice];
  if (state == Idle) return;
  if (state == Sustain) {
    EnvLevel[voice] = static_cast<std::int16_t>(static_cast<std::uint32_t>(EnvParam[voice].SustainLevel) * 30000u / 15u);
    return;
  }
  UpdateMovingEnvelope(voice, state);
}
