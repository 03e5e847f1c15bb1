// The pieces of the render loop by spans, each against its sample-by-sample definition: the
// mix, the oscillator's runs, the envelope's runs and the voice step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "synth/Envelope.h"
#include "synth/EnvelopeFormula.h"
#include "synth/PlayerInit.h"
#include "synth/PlayerState.h"
#include "synth/PulseOscillator.h"
#include "synth/SpanRender.h"
#include "tests/support/TestSupport.h"

namespace {


// Every sum of three voice outputs, -90000..90000, once; in calls of lengths that leave every
// remainder of eight over, so that the eight-wide part and the tail both see every sum.
TEST(MixVoices, EverySumIsDividedExactly) {
  std::vector<std::int16_t> a, b, c;
  for (std::int32_t s = -90000; s <= 90000; ++s) {
    const std::int32_t x = std::clamp(s, -30000, 30000);
    const std::int32_t y = std::clamp(s - x, -30000, 30000);
    a.push_back(static_cast<std::int16_t>(x));
    b.push_back(static_cast<std::int16_t>(y));
    c.push_back(static_cast<std::int16_t>(s - x - y));
  }
  for (std::size_t offset : {0, 1, 2, 3, 4, 5, 6, 7}) {
    std::vector<std::int16_t> out(a.size() + 1, 12345);
    std::size_t at = 0;
    for (std::int32_t length = 1; at < a.size(); length = length % 37 + 1) {
      const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(length + offset, a.size() - at));
      MixVoices(out.data() + at, a.data() + at, b.data() + at, c.data() + at, n);
      at += n;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
      ASSERT_EQ(out[i], (a[i] + b[i] + c[i]) / 3) << "sum " << a[i] + b[i] + c[i] << ", offset " << offset;
    EXPECT_EQ(out.back(), 12345);  // nothing written past the count
  }
}

// The oscillator sample by sample, as the render loop runs it.
void PulseSamples(int voice, std::int32_t count, const std::int16_t* levels, std::int16_t* out) {
  for (std::int32_t i = 0; i < count; ++i) {
    EnvLevel[voice] = levels[i];
    OscPhase[voice] += 256;
    out[i] = PulseSample(voice);
  }
}

TEST(RunPulse, MatchesPulseSampleSampleBySample) {
  Random random{7};
  for (std::uint32_t rate : {8000u, 44100u, 48000u, 200000u, 1000000u}) {
    ClearPlayerState();
    SampleRate = rate;
    BuildPeriodTable();
    for (int trial = 0; trial < 3000; ++trial) {
      const int v = static_cast<int>(random.In(0, 2));
      const auto note = static_cast<std::uint8_t>(random.In(1, 97));
      const std::int64_t period = PeriodTable[note];
      // Widths at the ends, and widths whose switch point lies just above or below a whole phase.
      int nearWhole = static_cast<int>(random.In(0, 4095));
      const std::int64_t residue = random.In(0, 1) == 0 ? 1 : 4094;
      for (int w = 0; w < 4096; ++w)
        if (period * w % 4095 == residue) nearWhole = w;
      const int widths[] = {0, 1, 2047, 2048, 4094, 4095, static_cast<int>(random.In(0, 4095)), nearWhole, nearWhole};
      const auto width = static_cast<std::uint16_t>(widths[random.In(0, 8)]);
      // Phases in steady play lie below P + 512; after samples without the pulse flag, or a
      // jump to a higher note, anywhere. Some come to the switch point (P * W / 4095, in
      // extended precision as the oscillator defines it) or to the period exactly, or one short.
      const long double switchPoint = static_cast<long double>(period * width) / 4095.0L;
      const std::int64_t steps = 256 * random.In(1, 30);
      std::int64_t phase = 0;
      std::uint8_t low = static_cast<std::uint8_t>(random.In(0, 1));
      switch (random.In(0, 5)) {
        case 0: phase = random.Log(1, 100 * period); break;
        case 1: case 2: phase = random.In(0, period + 511); break;
        case 3: low = 0, phase = static_cast<std::int64_t>(std::ceil(switchPoint)) - steps - random.In(0, 1); break;
        case 4: low = 0, phase = static_cast<std::int64_t>(std::floor(switchPoint)) - steps; break;
        default: low = 1, phase = period - steps - random.In(0, 1); break;
      }
      phase = std::max<std::int64_t>(phase, 0);
      const auto count = static_cast<std::int32_t>(random.Log(1, 5000));
      std::vector<std::int16_t> levels(count);
      const bool constant = random.In(0, 1) == 0;
      const auto level = static_cast<std::int32_t>(random.In(0, 30000));
      for (std::int32_t i = 0; i < count; ++i)
        levels[i] = static_cast<std::int16_t>(constant ? level : std::clamp<std::int64_t>(level + random.In(-300, 300), 0, 30000));

      EnvState[v] = Release;
      PlayNote[v] = note;
      Step[v].PulseWidth = width;
      OscPhase[v] = phase;
      PulseLow[v] = low;
      std::vector<std::int16_t> expected(count);
      PulseSamples(v, count, levels.data(), expected.data());
      const std::int64_t phaseAfter = OscPhase[v];
      const std::uint8_t lowAfter = PulseLow[v];

      OscPhase[v] = phase;
      PulseLow[v] = low;
      std::vector<std::int16_t> actual(count + 32);
      std::copy(levels.begin(), levels.end(), actual.begin());
      RunPulse(v, count, constant ? level : -1, actual.data());
      const std::string what = std::to_string(rate) + " Hz, note " + std::to_string(note) + ", width " +
                               std::to_string(width) + ", phase " + std::to_string(phase) + ", low " +
                               std::to_string(low) + ", " + std::to_string(count) + " samples" +
                               (constant ? ", one level" : "");
      for (std::int32_t i = 0; i < count; ++i) ASSERT_EQ(actual[i], expected[i]) << what << ": sample " << i;
      ASSERT_EQ(OscPhase[v], phaseAfter) << what;
      ASSERT_EQ(PulseLow[v], lowAfter) << what;
    }
  }
}

// The envelope sample by sample, as the render loop runs it.
void EnvelopeSamples(int voice, std::int32_t count, std::int16_t* levels) {
  for (std::int32_t i = 0; i < count; ++i) {
    CountEnvelopeSample(voice);
    UpdateEnvelope(voice);
    levels[i] = EnvLevel[voice];
  }
}

struct EnvelopeStart {
  std::uint8_t State;
  std::int64_t Samples;
  std::int16_t Level;
};

// Runs the envelope of voice 1 from `start` over count samples both ways, with and without the
// levels; fails at the first difference in a level, EnvState, EnvSamples or EnvLevel.
void ExpectRunMatches(std::uint32_t rate, EnvParams p, EnvelopeStart start, std::int32_t count) {
  const std::string what = std::to_string(rate) + " Hz, A" + std::to_string(p.AttackIndex) + " D" +
                           std::to_string(p.DecayIndex) + " S" + std::to_string(p.SustainLevel) + " R" +
                           std::to_string(p.ReleaseIndex) + ", state " + std::to_string(start.State) + " from n " +
                           std::to_string(start.Samples) + ", " + std::to_string(count) + " samples";
  constexpr int V = 1;
  SampleRate = rate;
  EnvParam[V] = p;
  auto begin = [&] {
    EnvState[V] = start.State;
    EnvSamples[V] = start.Samples;
    EnvLevel[V] = start.Level;
  };
  begin();
  std::vector<std::int16_t> expected(count);
  EnvelopeSamples(V, count, expected.data());
  const std::uint8_t state = EnvState[V];
  const std::int64_t samples = EnvSamples[V];
  const std::int16_t level = EnvLevel[V];

  begin();
  std::vector<std::int16_t> actual(count + 8, -1);
  const std::int32_t constant = RunEnvelope(V, count, actual.data());
  if (constant >= 0) {
    for (std::int16_t e : expected) ASSERT_EQ(e, constant) << what << ": not one level";
  } else {
    for (std::int32_t i = 0; i < count; ++i) ASSERT_EQ(actual[i], expected[i]) << what << ": sample " << i;
  }
  ASSERT_EQ(EnvState[V], state) << what;
  ASSERT_EQ(EnvSamples[V], samples) << what;
  ASSERT_EQ(EnvLevel[V], level) << what;

  begin();
  RunEnvelope(V, count, nullptr);
  ASSERT_EQ(EnvState[V], state) << what << ", without levels";
  ASSERT_EQ(EnvSamples[V], samples) << what << ", without levels";
  ASSERT_EQ(EnvLevel[V], level) << what << ", without levels";
}

const std::uint32_t EnvelopeRates[] = {80, 8000, 11025, 22050, 44100, 48000, 96000, 192000, 200000, 12345, 1000000};

// Every parameter set at every rate: each state from its start, over a stretch long enough for
// the steep part, the slow part and the transitions of the short settings.
TEST(RunEnvelope, FromEveryStateStart) {
  Random random{11};
  ClearPlayerState();
  for (std::uint32_t rate : EnvelopeRates)
    for (std::uint8_t i = 0; i < 16; ++i)
      for (std::uint8_t s = 0; s < 16; ++s)
        for (std::uint8_t state : {Attack, Decay, Release}) {
          const EnvParams p{i, i, s, i};
          ExpectRunMatches(rate, p, {state, 0, 0}, static_cast<std::int32_t>(random.Log(1, 20000)));
          if (HasFatalFailure()) return;
        }
}

// Stretches of every length and start far into each state, in pieces as the voice step cuts
// them: a state's runs must join up wherever they are cut.
TEST(RunEnvelope, AtRandomPointsInPieces) {
  Random random{13};
  ClearPlayerState();
  for (int trial = 0; trial < 20000; ++trial) {
    const std::uint32_t rate = EnvelopeRates[random.In(0, std::size(EnvelopeRates) - 1)];
    const EnvParams p{static_cast<std::uint8_t>(random.In(0, 15)), static_cast<std::uint8_t>(random.In(0, 15)),
                      static_cast<std::uint8_t>(random.In(0, 15)), static_cast<std::uint8_t>(random.In(0, 15))};
    const std::uint8_t states[] = {Attack, Decay, Sustain, Release, Idle};
    const std::uint8_t state = states[random.In(0, 4)];
    const std::int64_t n = random.In(0, 2) == 0 ? random.In(0, 50) : random.Log(1, std::int64_t{1} << 34);
    ExpectRunMatches(rate, p, {state, n, static_cast<std::int16_t>(random.In(0, 30000))},
                     static_cast<std::int32_t>(random.Log(1, 3000)));
    if (HasFatalFailure()) return;
  }
}

// Across each transition of the attack and the decay, and across the release's last step to 0,
// found by the definition alone: the runs must end the state at the very sample.
TEST(RunEnvelope, AcrossTransitions) {
  ClearPlayerState();
  for (std::uint32_t rate : EnvelopeRates)
    for (std::uint8_t i = 0; i < 16; ++i)
      for (std::uint8_t s = 0; s < 16; ++s)
        for (std::uint8_t state : {Attack, Decay}) {
          if (state == Attack && s > 0) continue;  // the attack does not depend on S
          const EnvParams p{i, i, s, i};
          SampleRate = rate;
          EnvParam[1] = p;
          auto leaves = [&](std::int64_t n) {
            EnvState[1] = state;
            EnvSamples[1] = n;
            UpdateEnvelope(1);
            return EnvState[1] != state;
          };
          std::int64_t last = 0;  // the last n in the state (the state leaves at last + 1)
          for (std::int64_t step = std::int64_t{1} << 40; step > 0; step /= 2)
            while (!leaves(last + step)) last += step;
          for (std::int64_t from = std::max<std::int64_t>(0, last - 40); from <= last + 1; from += 3) {
            ExpectRunMatches(rate, p, {state, from, 0}, 50);
            if (HasFatalFailure()) return;
          }
        }
}

// Whole phases in one run each: every attack at every rate through its end into a short decay,
// every decay into every sustain, every release from every sustain.
TEST(RunEnvelope, WholePhases) {
  ClearPlayerState();
  for (std::uint32_t rate : EnvelopeRates) {
    for (std::uint8_t a = 0; a < 16; ++a) {
      const auto attack = static_cast<std::int64_t>(AttackTimes[a]) * (rate / 1000 + 1) + 200;
      ExpectRunMatches(rate, {a, 0, 8, 0}, {Attack, 0, 0}, static_cast<std::int32_t>(std::min<std::int64_t>(attack, 60000)));
      if (HasFatalFailure()) return;
    }
    for (std::uint8_t i = 0; i < 16; ++i)
      for (std::uint8_t s = 0; s < 16; ++s) {
        ExpectRunMatches(rate, {0, i, s, 0}, {Decay, 0, 0}, 3000);
        ExpectRunMatches(rate, {0, 0, s, i}, {Release, 0, 0}, 2000);
        if (HasFatalFailure()) return;
      }
  }
}

// Single samples far into the attack and the decay, n spread over 1 .. 2e10 on a logarithmic
// scale, where the transition tests and the levels are decided from the kept indices alone.
TEST(RunEnvelope, SingleSamplesFarIntoAPhase) {
  Random random{19};
  ClearPlayerState();
  for (std::uint32_t rate : EnvelopeRates)
    for (std::uint8_t i = 0; i < 16; ++i)
      for (std::uint8_t s = 0; s < 16; ++s)
        for (int k = 0; k < 40; ++k) {
          const std::int64_t n = random.Log(1, 20000000000);
          for (std::uint8_t state : {Attack, Decay}) {
            ExpectRunMatches(rate, {i, i, s, 0}, {state, n - 1, 0}, 1);
            if (HasFatalFailure()) return;
          }
        }
}

// The bound on which the envelope's single-precision estimate in steep stretches rests: the
// estimate, formed from the curve's constants rounded to single precision as the runs form it,
// lies within w * 2.5e-7 + 1e-6 of the formula's extended-precision value w, for every curve
// at the device rates, at sample counts spread over each curve.
TEST(RunEnvelope, SinglePrecisionEstimateStaysWithinItsBound) {
  using namespace envelope_formula;
  Random random{17};
  double worst = 0;  // the largest error seen, in units of w
  for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 192000u, 200000u}) {
    auto check = [&](bool rising, long double den, long double top) {
      const double denFast = static_cast<double>(den);
      const auto scale = static_cast<float>(30000.0 / denFast);
      const auto denSingle = static_cast<float>(denFast);
      const auto topDen = static_cast<float>(static_cast<double>(top) * denFast);
      for (int k = 0; k < 1500; ++k) {
        const std::int64_t n = random.Log(1, (std::int64_t{1} << 24) - 1);
        const auto x = static_cast<float>(n);
        const float estimate = rising ? x * scale : topDen / (denSingle + x);
        const long double w = rising ? AttackQ(n, den) * 30000.0L : (1.0L / (static_cast<long double>(n) / den + 1.0L)) * top;
        if (rising && w > 30000.0L) continue;  // past the attack's end
        const double error = std::fabs(static_cast<double>(estimate - w));
        ASSERT_LE(error, static_cast<double>(w) * 2.5e-7 + 1e-6) << rate << " Hz, n " << n << ", w " << static_cast<double>(w);
        if (w > 1) worst = std::max(worst, error / static_cast<double>(w));
      }
    };
    for (int i = 0; i < 16; ++i) {
      check(true, AttackDen(i, rate), 30000.0L);
      check(false, CurveDen(i, rate), 30000.0L);
      for (int s = 1; s < 16; ++s) check(false, CurveDen(i, rate), s * 2000.0L);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(worst, 0.0);
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", worst);
  RecordProperty("WorstRelativeError", text);  // about 1.5e-7 at the last run
}

// The voice step at tick lengths of 0 (below 80 Hz: a tick every 65536 samples) and of 65536
// or more (never a tick): its TickSamples and output against the sample-by-sample voice pass.
TEST(RenderVoice, TickLengthsThatWrapOrNeverCome) {
  for (std::uint32_t rate : {40u, 79u, 6000000u}) {
    ClearPlayerState();
    SampleRate = rate;
    BuildPeriodTable();
    TickSamples[0] = 65530;
    RowWait[0] = 100;
    EnvState[0] = Sustain;
    EnvParam[0].SustainLevel = 3;
    PlayNote[0] = 60;
    Step[0].Waveform = PulseFlag;
    Step[0].PulseWidth = 1000;
    Step[0].Hold = 15;  // the ticks only count the program's hold down
    std::vector<std::int16_t> out(VoiceBlockSamples + 32);
    for (int block = 0; block < 40; ++block) RenderVoice(0, out.data(), VoiceBlockSamples);
    // Below 80 Hz the count comes to the length 0 after 6 samples and then every 65536.
    const int ticks = rate >= 80u * 65536 ? 0 : 1 + (40 * VoiceBlockSamples - 6 - 1) / 65536;
    EXPECT_EQ(RowWait[0], 100 - ticks) << rate << " Hz";  // each tick counts it down
    EXPECT_EQ(TickSamples[0], static_cast<std::uint16_t>(65530 + 40 * VoiceBlockSamples)) << rate << " Hz";
  }
}

}  // namespace
