// The pulse oscillator.
#include <gtest/gtest.h>

#include "synth/PlayerInit.h"
#include "synth/PlayerState.h"
#include "synth/PulseOscillator.h"

namespace {

constexpr int V = 2;
constexpr std::int16_t Level = 1000;

void Prepare(std::uint32_t rate, int note, int width) {
  ClearPlayerState();
  SampleRate = rate;
  BuildPeriodTable();
  EnvState[V] = Sustain;
  EnvLevel[V] = Level;
  PlayNote[V] = static_cast<std::uint8_t>(note);
  Step[V].PulseWidth = static_cast<std::uint16_t>(width);
  Step[V].Waveform = PulseFlag;
}

// One sample as the render loop runs it: the phase advance, then the oscillator.
int Next() {
  OscPhase[V] += 256;
  return PulseSample(V);
}

TEST(PulseOscillator, Note60Width2048FirstCycle) {
  Prepare(44100, 60, 2048);  // P = 25658, switch point 12832.13
  std::vector<int> expected;
  for (int s = 1; s <= 50; ++s) expected.push_back(Level);   // phase up to 12800
  for (int s = 51; s <= 100; ++s) expected.push_back(-Level);  // from phase 13056
  expected.push_back(Level);                                   // 101: phase 25856 wraps
  std::vector<int> actual;
  for (int s = 1; s <= 101; ++s) actual.push_back(Next());
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(OscPhase[V], 198);
  EXPECT_EQ(PulseLow[V], 0);
}

// Counts the cycles (wraps) and the samples of each sign over a stretch.
struct Census {
  int Wraps = 0, Positive = 0, Negative = 0;
  std::vector<int> CycleLengths;
};

Census RunSamples(int samples) {
  Census c;
  int since = 0;
  for (int s = 0; s < samples; ++s) {
    const std::uint8_t before = PulseLow[V];
    const int out = Next();
    ++since;
    (out > 0 ? c.Positive : c.Negative)++;
    if (before == 1 && PulseLow[V] == 0) {
      ++c.Wraps;
      c.CycleLengths.push_back(since);
      since = 0;
    }
  }
  return c;
}

TEST(PulseOscillator, Note60CyclesLast100Or101SamplesWithoutDrift) {
  Prepare(44100, 60, 2048);
  const Census c = RunSamples(25658);  // 256 periods of 25658 / 256 samples
  EXPECT_EQ(c.Wraps, 256);
  for (std::size_t i = 1; i < c.CycleLengths.size(); ++i)
    EXPECT_TRUE(c.CycleLengths[i] == 100 || c.CycleLengths[i] == 101) << c.CycleLengths[i];
  EXPECT_EQ(OscPhase[V], 0);
}

TEST(PulseOscillator, Width0HasOnePositiveSamplePerCycle) {
  Prepare(44100, 60, 0);
  EXPECT_EQ(Next(), -Level);  // the very first sample is already negative
  const Census c = RunSamples(25658 - 1);
  EXPECT_EQ(c.Wraps, 256);
  EXPECT_EQ(c.Positive, 256);
}

TEST(PulseOscillator, Width4095HasOneNegativeSamplePerCycle) {
  Prepare(44100, 60, 4095);
  const Census c = RunSamples(25658 + 1);
  EXPECT_EQ(c.Negative, 256);
  EXPECT_EQ(c.Wraps, 256);  // each wrap follows the negative sample
}

TEST(PulseOscillator, ReachingTheSwitchPointOrThePeriodExactlyCounts) {
  Prepare(44100, 60, 256);
  PeriodTable[60] = 4095;  // switch point (4095 * 256) / 4095 = 256 exactly
  EXPECT_EQ(Next(), -Level);  // phase 256 = switch point
  OscPhase[V] = 4095 - 256;
  EXPECT_EQ(Next(), Level);  // phase 4095 = P: wraps to 0
  EXPECT_EQ(OscPhase[V], 0);
  OscPhase[V] = 255 - 256;
  EXPECT_EQ(Next(), Level);  // phase 255 is below the switch point
}

TEST(PulseOscillator, IdleGivesZeroAndChangesNothing) {
  Prepare(44100, 60, 2048);
  EnvState[V] = Idle;
  OscPhase[V] = 30000;
  PulseLow[V] = 1;
  EXPECT_EQ(PulseSample(V), 0);
  EXPECT_EQ(OscPhase[V], 30000);
  EXPECT_EQ(PulseLow[V], 1);
}

TEST(PulseOscillator, OneTestPerCall) {
  // A switch is not followed by the end-of-cycle test in the same call, nor a wrap by the switch.
  Prepare(44100, 60, 2048);
  OscPhase[V] = 3 * 25658 - 256;
  EXPECT_EQ(Next(), -Level);  // switches only
  EXPECT_EQ(OscPhase[V], 3 * 25658);
  EXPECT_EQ(Next(), Level);   // wraps: 3 * 25658 + 256 mod 25658 = 256, positive
  EXPECT_EQ(OscPhase[V], 256);
}

TEST(PulseOscillator, JumpFromNote1ToNote97) {
  Prepare(44100, 1, 2048);  // P = 774979: a long positive part
  for (int s = 0; s < 1000; ++s) ASSERT_EQ(Next(), Level);
  PlayNote[V] = 97;  // P = 3027
  EXPECT_EQ(Next(), -Level);  // phase 256256 is beyond the new switch point
  EXPECT_EQ(Next(), Level);   // phase 256512 wraps
  EXPECT_EQ(OscPhase[V], 256512 % 3027);
  const Census c = RunSamples(3027 * 4);
  EXPECT_EQ(c.Wraps, 1024);  // 4 * 3027 samples are 1024 periods of 3027 / 256 samples
  for (std::size_t i = 1; i < c.CycleLengths.size(); ++i)
    EXPECT_TRUE(c.CycleLengths[i] == 11 || c.CycleLengths[i] == 12) << c.CycleLengths[i];
}

TEST(PulseOscillator, NegativeLevelIsTheNegationOfTheEnvelope) {
  Prepare(44100, 60, 0);
  EnvLevel[V] = FullLevel;
  EXPECT_EQ(Next(), -30000);
  EnvLevel[V] = 0;
  EXPECT_EQ(Next(), 0);
}

// The integer switch test equals the extended-precision one at every width, for
// every period at several rates, for phases around the switch point.
TEST(PulseOscillator, IntegerSwitchTestEqualsExtendedPrecision) {
  for (std::uint32_t rate : {8000u, 44100u, 48000u, 192000u}) {
    Prepare(rate, 60, 0);
    for (int note = 1; note <= NoteCount; ++note) {
      const std::int64_t p = PeriodTable[note];
      for (std::int64_t w = 0; w <= 4095; ++w) {
        const long double t = static_cast<long double>(p * w) / 4095.0L;
        const std::int64_t around = p * w / 4095;
        for (std::int64_t phase = around - 1; phase <= around + 1; ++phase) {
          const bool extended = static_cast<long double>(phase) >= t;
          PlayNote[V] = static_cast<std::uint8_t>(note);
          Step[V].PulseWidth = static_cast<std::uint16_t>(w);
          PulseLow[V] = 0;
          OscPhase[V] = phase;
          PulseSample(V);
          ASSERT_EQ(PulseLow[V] == 1, extended) << "P " << p << " W " << w << " phase " << phase;
        }
      }
    }
  }
}

}  // namespace
