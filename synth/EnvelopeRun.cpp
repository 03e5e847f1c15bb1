// The envelope over a run of samples: the same levels and transitions as its definition
// (UpdateEnvelope, synth/EnvelopeDefinition.cpp) sample by sample, found with few divisions.
//
// The transitions. The test values are f(n) for n = EnvSamples: q = n / den, and v = Rnd((1 /
// (n / den + 1)) * 30000). Each step (the exact conversion of n, a correctly rounded division,
// addition, multiplication, the rounding to an integer) is monotone, so q never decreases and
// v never increases as n grows. Hence "q >= 1" and "v <= S" each hold from one sample index
// on, for ever. That index is found once per SampleRate and parameters, by evaluating the very
// same formula (a search that relies on nothing but that monotony), and each test becomes
// n >= index.
//
// The levels. A level is the extended-precision value w of its formula rounded to an integer,
// and only where w lies relative to the nearest half matters. The same quotient computed in
// double precision, with one division or none, differs from w by less than 3e-11 (a handful of
// roundings of relative size 2^-53 on values up to 30000); so whenever the double lies farther
// than NearHalf from a half, it rounds to the same integer as w. Only on the rare samples that
// come closer is the formula evaluated as it stands, in extended precision. The levels are
// monotone in n as well, so a level found at n holds up to the last n at which the curve is
// provably still on the near side of the next half: slow stretches are runs of one level.
// Steep stretches, where the level moves every few samples, are computed sample by sample in a
// tight loop, four samples at a time with SSE2, in single precision wherever that decides.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "synth/Envelope.h"
#include "synth/EnvelopeFormula.h"
#include "synth/PlayerState.h"
#include "synth/SampleRuns.h"

using namespace envelope_formula;

namespace {

void MakeTables() {
  EnvRateTables& t = EnvTables;
  for (int i = 0; i < 16; ++i) {
    t.AttackDen[i] = AttackDen(i, SampleRate);
    t.DecayTestDen[i] = DecayTestDen(i, SampleRate);
    t.CurveDen[i] = CurveDen(i, SampleRate);
    t.AttackScale[i] = 30000.0 / static_cast<double>(t.AttackDen[i]);
    t.CurveDenFast[i] = static_cast<double>(t.CurveDen[i]);
    t.AttackEnd[i] = -1;
    for (std::int64_t& end : t.DecayEnd[i]) end = -1;
  }
  t.Rate = SampleRate;
  t.Valid = true;
}

// The first n >= 0 with n / den >= 1 (den > 0): near den, then stepped to the exact boundary.
std::int64_t FindAttackEnd(long double den) {
  std::int64_t c = Rnd(den);
  while (c > 0 && AttackQ(c - 1, den) >= 1.0L) --c;
  while (AttackQ(c, den) < 1.0L) ++c;
  return c;
}

// The first n >= 0 with CurveLevel(n, den, 30000) <= s: doubling, then bisection.
std::int64_t FindDecayEnd(long double den, std::int64_t s) {
  if (CurveLevel(0, den, 30000.0L) <= s) return 0;
  std::int64_t lo = 0, hi = 1;  // CurveLevel(lo) > s; CurveLevel(hi) <= s once the doubling stops
  while (CurveLevel(hi, den, 30000.0L) > s) {
    lo = hi;
    hi *= 2;
  }
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    (CurveLevel(mid, den, 30000.0L) <= s ? hi : lo) = mid;
  }
  return hi;
}

std::int64_t AttackEnd(int index) {
  std::int64_t& end = EnvTables.AttackEnd[index];
  if (end < 0) end = FindAttackEnd(EnvTables.AttackDen[index]);
  return end;
}

std::int64_t DecayEnd(int index, int sustainLevel, std::uint32_t s) {
  std::int64_t& end = EnvTables.DecayEnd[index][sustainLevel & 15];
  if (end < 0) end = FindDecayEnd(EnvTables.DecayTestDen[index], s);
  return end;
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
// 1e-14 on levels up to 30000) and of the bound's double-precision arithmetic.
constexpr double RunMargin = 1e-9;

// The last sample count before limit, a bound known to within far less than 0.01 of a
// sample (its error grows with its size: about 3e-4 at 1e12). A farther bound is cut to
// FarLimit, where the level is simply looked up again.
constexpr double FarLimit = 1e12;
inline std::int64_t LastBefore(double limit) {
  if (!(limit < FarLimit)) limit = FarLimit;
  return static_cast<std::int64_t>(limit - 0.01) - (limit - 0.01 < 0 ? 1 : 0);
}

// The slope, in level units per sample, from which a curve's levels are computed sample by
// sample rather than as runs: a run costs two double-precision divisions one after the other,
// a sample in the tight loop a quarter of a single-precision one (1/8 and 1/32 measure no
// better).
constexpr double SteepSlope = 1.0 / 16;

// One curve of the envelope: the attack's ramp Rnd((n / den) * 30000), or the decay's and the
// release's Rnd((1 / (n / den + 1)) * top), in double top * den / (den + n).
struct Curve {
  bool Rising;       // the attack's ramp
  long double Den;   // the formula's denominator
  long double Top;   // 30000, or S for the release
  double Scale;      // the ramp: 30000 / Den in double
  double DenFast;    // the fall: Den in double
  double TopDen;     // the fall: Top * DenFast
  double SteepEnd;   // sample counts below this are steep
};

Curve Ramp(int index) {
  const double scale = EnvTables.AttackScale[index];
  return {true, EnvTables.AttackDen[index], 30000.0L, scale, 0, 0, scale >= SteepSlope ? INFINITY : -INFINITY};
}

// The slope of top * den / (den + n) is top * den / (den + n)^2: at least SteepSlope while
// den + n <= sqrt(top * den / SteepSlope).
Curve Fall(int index, std::int32_t top) {
  const double den = EnvTables.CurveDenFast[index];
  const double topDen = static_cast<double>(top) * den;
  return {false, EnvTables.CurveDen[index], static_cast<long double>(top), 0, den, topDen,
          std::sqrt(topDen / SteepSlope) - den};
}

inline std::int64_t ExactLevel(const Curve& c, std::int64_t n) {
  return c.Rising ? AttackLevel(n, c.Den) : CurveLevel(n, c.Den, c.Top);
}

inline std::int64_t LevelAt(const Curve& c, std::int64_t n) {
  const double x = static_cast<double>(n);
  const std::int64_t level = RoundedEstimate(c.Rising ? x * c.Scale : c.TopDen / (c.DenFast + x));
  return level >= 0 ? level : ExactLevel(c, n);
}

// The last sample count from n on at which the level is still `level`, its level at n. The
// ramp's level L holds while n * 30000 / den < L + 1/2; the fall's level L > 0 while
// top * den / (den + n) > L - 1/2, and level 0 for ever.
inline std::int64_t LastOfLevel(const Curve& c, std::int64_t n, std::int64_t level) {
  const double l = static_cast<double>(level);
  std::int64_t last;
  if (c.Rising) {
    last = LastBefore((l + 0.5 - RunMargin) / c.Scale);
  } else if (level == 0) {
    return Forever;
  } else {
    last = LastBefore(c.TopDen / (l - 0.5 + RunMargin) - c.DenFast);
  }
  return std::max(last, n);
}

// The levels of n = first .. first + count - 1, each computed, into out[0..count) (and up to 3
// values past it), four samples at a time: the estimate in single precision, and for the few
// samples that it cannot decide, the estimate in double precision and then the formula.
//
// The single-precision estimate: the curve's constants rounded to single precision, n exact
// (below 2^24), then one multiplication (the ramp) or one addition and one division (the fall);
// each of these at most four roundings has a relative error of at most 2^-24, so the estimate
// lies within w * 2.4e-7 of the double-precision one, which lies within 3e-11 of the formula's
// value. The estimate's nearest integer L is taken when the estimate lies at most 1/2 - tol
// from it, with tol = w * 2.5e-7 + 1e-6 above those errors: then the formula's value lies
// within 1/2 of L too, and rounds to L.
template <bool Rising>
void SteepLevels(const Curve& c, std::int64_t first, std::int64_t count, std::int16_t* out) {
  if (first + count + 3 >= std::int64_t{1} << 24) {  // n no longer exact in single precision
    for (std::int64_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(LevelAt(c, first + i));
    return;
  }
  const __m128 scale = _mm_set1_ps(static_cast<float>(c.Scale)), den = _mm_set1_ps(static_cast<float>(c.DenFast));
  const __m128 topDen = _mm_set1_ps(static_cast<float>(c.TopDen));
  const __m128 relative = _mm_set1_ps(2.5e-7f), absolute = _mm_set1_ps(1e-6f), half = _mm_set1_ps(0.5f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), four = _mm_set1_ps(4.0f);
  const auto n0 = static_cast<float>(first);  // exact, as are n0 + 1 .. n0 + 3
  __m128 n = _mm_set_ps(n0 + 3, n0 + 2, n0 + 1, n0);
  for (std::int64_t i = 0; i < count; i += 4) {
    const __m128 w = Rising ? _mm_mul_ps(n, scale) : _mm_div_ps(topDen, _mm_add_ps(den, n));
    const __m128i level = _mm_cvtps_epi32(w);
    const __m128 distance = _mm_and_ps(_mm_sub_ps(w, _mm_cvtepi32_ps(level)), magnitude);  // exact
    const __m128 tol = _mm_add_ps(_mm_mul_ps(w, relative), absolute);
    const int unsure = _mm_movemask_ps(_mm_cmpgt_ps(_mm_add_ps(distance, tol), half));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(level, level));
    if (unsure != 0) {
      for (int k = 0; k < 4 && i + k < count; ++k)
        if (unsure >> k & 1) out[i + k] = static_cast<std::int16_t>(LevelAt(c, first + i + k));
    }
    n = _mm_add_ps(n, four);
  }
}

// Where the levels of a run go: runs of one level are kept back until a different one comes,
// so that a call whose levels are all equal writes nothing.
struct LevelSink {
  std::int16_t* Out;         // null: only the state and the last level are wanted
  std::int64_t At = 0;       // levels written to Out so far
  std::int32_t Level = -1;   // the level of the run kept back, -1 for none
  std::int64_t Count = 0;    // its length
  bool Written = false;      // some levels have gone to Out
  std::int32_t Last = 0;     // the latest sample's level

  void Run(std::int64_t level, std::int64_t count) {
    if (level != Level) {
      Flush();
      Level = static_cast<std::int32_t>(level);
    }
    Count += count;
    Last = static_cast<std::int32_t>(level);
  }
  // Room for count levels that the caller writes at once; it sets Last.
  std::int16_t* Direct(std::int64_t count) {
    Flush();
    Written = true;
    std::int16_t* at = Out + At;
    At += count;
    return at;
  }
  void Flush() {
    if (Count == 0) return;
    if (Out) FillSamples(Out + At, Count, static_cast<std::int16_t>(Level));
    At += Count;
    Count = 0;
    Written = true;
  }
  std::int32_t Finish() {
    if (!Written) return Level;
    Flush();
    return -1;
  }
};

// The levels of the curve for n = first .. first + count - 1.
void CurveRun(const Curve& c, std::int64_t first, std::int64_t count, LevelSink& sink) {
  if (!sink.Out) {
    sink.Run(LevelAt(c, first + count - 1), count);
    return;
  }
  const std::int64_t end = first + count;
  for (std::int64_t n = first; n < end;) {
    if (static_cast<double>(n) < c.SteepEnd) {
      const std::int64_t stop = c.SteepEnd >= static_cast<double>(end) ? end : static_cast<std::int64_t>(std::ceil(c.SteepEnd));
      std::int16_t* out = sink.Direct(stop - n);
      if (c.Rising) {
        SteepLevels<true>(c, n, stop - n, out);
      } else {
        SteepLevels<false>(c, n, stop - n, out);
      }
      sink.Last = out[stop - n - 1];
      n = stop;
    } else {
      const std::int64_t level = LevelAt(c, n);
      const std::int64_t stop = std::min(LastOfLevel(c, n, level) + 1, end);
      sink.Run(level, stop - n);
      n = stop;
    }
  }
}

}  // namespace

std::int32_t RunEnvelope(int voice, std::int32_t count, std::int16_t* levels) {
  std::uint8_t state = EnvState[voice];
  if (state == Idle) return EnvLevel[voice];
  if (!EnvTables.Valid || EnvTables.Rate != SampleRate) MakeTables();
  const EnvParams p = EnvParam[voice];
  const std::uint32_t s = SustainOf(p);
  std::int64_t n = EnvSamples[voice];
  LevelSink sink{levels};
  sink.Last = EnvLevel[voice];
  for (std::int64_t left = count; left > 0;) {
    if (state == Attack || state == Decay) {
      // Samples with n + 1 below the state's end index stay in it; the one that reaches it
      // is the first of the next state, with n = 0: the decay's level 30000, or S.
      const bool attack = state == Attack;
      const std::int64_t end = attack ? AttackEnd(p.AttackIndex) : DecayEnd(p.DecayIndex, p.SustainLevel, s);
      if (n + 1 < end) {
        const std::int64_t k = std::min(left, end - 1 - n);
        CurveRun(attack ? Ramp(p.AttackIndex) : Fall(p.DecayIndex, FullLevel), n + 1, k, sink);
        n += k;
        left -= k;
      } else {
        state = attack ? Decay : Sustain;
        n = 0;
        sink.Run(attack ? FullLevel : s, 1);
        left -= 1;
      }
    } else {
      if (state == Release) {
        CurveRun(Fall(p.ReleaseIndex, static_cast<std::int32_t>(s)), n + 1, left, sink);
      } else {  // Sustain; no other state occurs, but one would count on and keep its level
        sink.Run(state == Sustain ? static_cast<std::int64_t>(s) : EnvLevel[voice], left);
      }
      n += left;
      left = 0;
    }
  }
  EnvState[voice] = state;
  EnvSamples[voice] = n;
  EnvLevel[voice] = static_cast<std::int16_t>(sink.Last);
  return sink.Finish();
}
