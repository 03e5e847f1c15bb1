#include "synth/Envelope.h"

#include <cmath>

#include "synth/PlayerState.h"

const std::int32_t AttackTimes[16] = {2, 8, 16, 24, 38, 56, 68, 80, 100, 240, 500, 800, 1000, 3000, 5000, 8000};
const std::int32_t DecayReleaseTimes[16] = {6,   24,  48,   72,   114,  168,  204,   240,
                                            300, 750, 1500, 2400, 3000, 9000, 15000, 24000};

// Every level and test value is computed as the envelope defines it (docs/SOUND.md, and its
// plain per-sample form in synth/EnvelopeDefinition.h, against which the tests hold this one),
// in extended precision with its grouping, except for one exact shortcut in the two
// transition tests.
//
// The test values are f(n) for n = EnvSamples: q = n / den, and v = Rnd((1 / (n / den + 1)) *
// 30000). Each step (the exact conversion of n, a correctly rounded division, addition,
// multiplication, the rounding to an integer) is monotone, so q never decreases and v never
// increases as n grows. Hence "q >= 1" and "v <= S" each hold from one sample index on, for
// ever. That index is found once per SampleRate and parameters, by evaluating the very same
// formula (a search that relies on nothing but that monotony), and each test becomes n >= index:
// the same answer for every n, without the per-sample divisions of the decay test.
//
// The levels take a second exact shortcut. A level is the extended-precision value w of its
// formula rounded to an integer, and only where w lies relative to the nearest half matters.
// The same quotient computed in double precision, with one division or none, differs from w
// by less than 3e-11 (a handful of roundings of relative size 2^-53 on values up to 30000);
// so whenever the double lies farther than NearHalf from a half, it rounds to the same
// integer as w. Only on the rare samples that come closer is the formula evaluated as it
// stands, in extended precision.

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

// The caches (EnvTables, EnvRun) are described with the player state. For the rate they were
// made for, the tables hold the denominators of the formulas, each the very extended-precision
// value that the formula computes in place, and the transition indices, found when first needed.
// Each voice remembers the level it computed last and the stretch of sample counts over which
// that level provably stays the same, so that slow stretches (release tails above all) cost no
// division. The stretch belongs to one curve (state, index, top) and one rate; it is a pure
// function of those and of n, so a note start, a key off or a test that writes EnvSamples
// directly cannot make it stale: a lookup outside the stretch or for another curve recomputes.

// The key of a curve in EnvLevelRun: never 0, which stands for none.
inline std::uint32_t CurveKey(std::uint8_t state, int index, std::int32_t top) {
  return 1u << 31 | static_cast<std::uint32_t>(state) << 24 | static_cast<std::uint32_t>(index) << 16 |
         static_cast<std::uint32_t>(top);
}

void MakeTables() {
  EnvRateTables& t = EnvTables;
  const long double r = static_cast<long double>(SampleRate);
  const long double r16000 = r / 16000.0L;
  const long double r10000 = r / 10000.0L;
  for (int i = 0; i < 16; ++i) {
    t.AttackDen[i] = (static_cast<long double>(AttackTimes[i]) / 1000.0L) * r;
    t.DecayTestDen[i] = static_cast<long double>(DecayReleaseTimes[i]) * r16000;
    t.CurveDen[i] = static_cast<long double>(DecayReleaseTimes[i]) * r10000;
    t.AttackScale[i] = 30000.0 / static_cast<double>(t.AttackDen[i]);
    t.CurveDenFast[i] = static_cast<double>(t.CurveDen[i]);
    t.AttackEnd[i] = -1;
    for (std::int64_t& end : t.DecayEnd[i]) end = -1;
  }
  t.Rate = SampleRate;
  t.Valid = true;
  for (EnvLevelRun& run : EnvRun) run = EnvLevelRun{};
}

// The envelope formulas, with their grouping.
inline long double AttackQ(std::int64_t n, long double den) { return static_cast<long double>(n) / den; }
inline std::int64_t Curve(std::int64_t n, long double den, long double top) {
  return Rnd((1.0L / (static_cast<long double>(n) / den + 1.0L)) * top);
}

// The distance from a half below which a level's double-precision estimate is not trusted:
// far above the estimate's error (under 3e-11), far below what makes the fallback frequent.
constexpr double NearHalf = 1.0 / (1 << 26);

// The integer that an estimate w (0 <= w <= 30000) rounds to, or -1 when w lies too close to
// a half for the estimate to decide.
inline std::int64_t RoundedEstimate(double w) {
  const double shifted = w + 0.5;
  const auto whole = static_cast<std::int64_t>(shifted);  // floor: shifted is positive
  const double fraction = shifted - static_cast<double>(whole);
  return (fraction < NearHalf || fraction > 1.0 - NearHalf) ? -1 : whole;
}


constexpr std::int64_t Forever = std::int64_t{1} << 62;
// The margin, in level units, by which the curve must clear the next half for a sample count
// to count as inside a stretch: far above the error of the extended-precision chain (under
// 1e-14 on levels up to 30000).
constexpr double RunMargin = 1e-9;

// The last sample count before limit, a bound known to within far less than 0.01 of a
// sample (its error grows with its size: about 3e-4 at 1e12). A farther bound is cut to
// FarLimit, where the level is simply looked up again.
constexpr double FarLimit = 1e12;
inline std::int64_t LastBefore(double limit) {
  if (!(limit < FarLimit)) limit = FarLimit;
  return static_cast<std::int64_t>(limit - 0.01) - (limit - 0.01 < 0 ? 1 : 0);
}

// Rnd((n / den) * 30000), the attack level. It rises with n; level L holds while the
// quotient stays below L + 1/2, that is while n < (L + 1/2) * den / 30000.
inline std::int64_t AttackLevel(int voice, std::int64_t n, int index) {
  EnvLevelRun& run = EnvRun[voice];
  const std::uint32_t curve = CurveKey(Attack, index, 0);
  if (run.Curve == curve && n >= run.First && n < run.End) return run.Level;
  std::int64_t level = RoundedEstimate(static_cast<double>(n) * EnvTables.AttackScale[index]);
  if (level < 0) level = Rnd(AttackQ(n, EnvTables.AttackDen[index]) * 30000.0L);
  // Where the level moves every sample, finding the stretch's end would cost more than it
  // saves: it is looked for only once the same level has come twice in a row.
  const bool slow = run.Curve == curve && run.Level == level;
  const std::int64_t last =
      slow ? LastBefore((static_cast<double>(level) + 0.5 - RunMargin) / EnvTables.AttackScale[index]) : n;
  run = {curve, n, last + 1, level};
  return level;
}

// Rnd((1 / (n / den + 1)) * top), the decay and release level; in double, top * den / (den + n).
// It falls with n; level L > 0 holds while the curve stays above L - 1/2, that is while
// n < top * den / (L - 1/2) - den, and level 0 holds for ever.
inline std::int64_t CurveLevel(int voice, std::uint8_t state, std::int64_t n, int index, std::int32_t top) {
  EnvLevelRun& run = EnvRun[voice];
  const std::uint32_t curve = CurveKey(state, index, top);
  if (run.Curve == curve && n >= run.First && n < run.End) return run.Level;
  const double den = EnvTables.CurveDenFast[index];
  const double topDen = static_cast<double>(top) * den;
  std::int64_t level = RoundedEstimate(topDen / (den + static_cast<double>(n)));
  if (level < 0) level = Curve(n, EnvTables.CurveDen[index], static_cast<long double>(top));
  const bool slow = run.Curve == curve && run.Level == level;  // as for the attack
  const std::int64_t last = level == 0 ? Forever
                            : slow     ? LastBefore(topDen / (static_cast<double>(level) - 0.5 + RunMargin) - den)
                                       : n;
  run = {curve, n, last + 1, level};
  return level;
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
  if (!EnvTables.Valid || EnvTables.Rate != SampleRate) MakeTables();
  const EnvParams& p = EnvParam[voice];
  const std::uint32_t sustain = static_cast<std::uint32_t>(p.SustainLevel) * 30000u / 15u;
  std::int64_t n = EnvSamples[voice];

  // 1. Transition test, by the state on entry; at most one transition.
  if (state == Attack) {
    std::int64_t& end = EnvTables.AttackEnd[p.AttackIndex];
    if (end < 0) end = FindAttackEnd(EnvTables.AttackDen[p.AttackIndex]);
    if (n >= end) {  // q >= 1
      state = Decay;
      EnvState[voice] = Decay;
      EnvSamples[voice] = 0;
      n = 0;
    }
  } else if (state == Decay) {
    std::int64_t& end = EnvTables.DecayEnd[p.DecayIndex][p.SustainLevel & 15];
    if (end < 0) end = FindDecayEnd(EnvTables.DecayTestDen[p.DecayIndex], sustain);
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
      level = AttackLevel(voice, n, p.AttackIndex);
      break;
    case Decay:
      level = CurveLevel(voice, Decay, n, p.DecayIndex, FullLevel);
      break;
    case Sustain:
      level = sustain;
      break;
    case Release:
      level = CurveLevel(voice, Release, n, p.ReleaseIndex, static_cast<std::int32_t>(sustain));
      break;
    default:  // no other state occurs
      return;
  }
  EnvLevel[voice] = static_cast<std::int16_t>(level);
}

}  // namespace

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
  const std::uint8_t state = EnvState[voice];
  if (state == Idle) return;
  if (state == Sustain) {
    EnvLevel[voice] = static_cast<std::int16_t>(static_cast<std::uint32_t>(EnvParam[voice].SustainLevel) * 30000u / 15u);
    return;
  }
  UpdateMovingEnvelope(voice, state);
}
