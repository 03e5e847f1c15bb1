// The envelope generator, figure by figure.
#include <gtest/gtest.h>

#include <cmath>

#include "synth/Envelope.h"
#include "synth/EnvelopeDefinition.h"
#include "synth/PlayerState.h"
#include "synth/Sequencer.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int V = 1;  // the voice under test; the others stay zero

void Prepare(std::uint32_t rate, int attack, int decay, int sustain, int release) {
  ClearPlayerState();
  SampleRate = rate;
  EnvParam[V] = {static_cast<std::uint8_t>(attack), static_cast<std::uint8_t>(decay),
                 static_cast<std::uint8_t>(sustain), static_cast<std::uint8_t>(release)};
}

// One call of UpdateEnvelope with the given state and EnvSamples; returns the level.
int LevelAt(std::uint8_t state, std::int64_t n) {
  EnvState[V] = state;
  EnvSamples[V] = n;
  UpdateEnvelope(V);
  return EnvLevel[V];
}

struct Point {
  std::int64_t N;
  int Level;
  std::uint8_t StateAfter;
  std::int64_t SamplesAfter;
};

struct Figure {
  const char* Name;
  std::uint32_t Rate;
  int A, D, S, R;
  std::uint8_t State;
  std::vector<Point> Points;
};

const Figure Figures[] = {
    {"attack 0 at 44100",
     44100, 0, 0, 10, 6, Attack,
     {{0, 0, Attack, 0}, {1, 340, Attack, 1}, {2, 680, Attack, 2}, {3, 1020, Attack, 3},
      {88, 29932, Attack, 88}, {89, 30000, Decay, 0}}},
    {"attack 4 at 48000: (38 / 1000) * 48000 is above 1824",
     48000, 4, 0, 10, 6, Attack,
     {{1823, 29984, Attack, 1823}, {1824, 30000, Attack, 1824}, {1825, 30000, Decay, 0}}},
    {"attack 12 at 48000: levels on a half",
     48000, 12, 0, 10, 6, Attack,
     {{4, 2, Attack, 4}, {12, 7, Attack, 12}, {20, 12, Attack, 20}, {28, 18, Attack, 28},
      {47999, 29999, Attack, 47999}, {48000, 30000, Decay, 0}}},
    {"decay 0 with sustain 8",
     44100, 0, 0, 8, 6, Decay,
     {{0, 30000, Decay, 0}, {1, 28908, Decay, 1}, {2, 27892, Decay, 2}, {14, 19619, Decay, 14},
      {15, 16000, Sustain, 0}}},
    {"sustain 15: the decay lasts one sample",
     44100, 0, 0, 15, 6, Decay,
     {{0, 30000, Sustain, 0}, {1, 30000, Sustain, 0}}},
    {"sustain 0: the decay ends when the test value rounds to 0",
     44100, 0, 0, 0, 6, Decay,
     {{992233, 1, Decay, 992233}, {992234, 0, Sustain, 0}}},
    {"release 6 from sustain 10",
     44100, 0, 0, 10, 6, Release,
     {{0, 20000, Release, 0}, {1, 19978, Release, 1}, {2, 19956, Release, 2}, {3, 19934, Release, 3},
      {900, 9998, Release, 900}, {35984700, 1, Release, 35984700}, {35984701, 0, Release, 35984701},
      {100000000, 0, Release, 100000000}}},
    // Levels that fall on a half in exact arithmetic, where the grouping D * (r / 10000)
    // decides (D * r / 10000 rounds the other way). No conformance vector meets these.
    {"decay 4 at 8000: 30000 / 96 = 312.5",
     8000, 0, 4, 0, 6, Decay,
     {{8664, 313, Decay, 8664}}},
    {"decay 9 at 48000: 2812.5",
     48000, 0, 9, 0, 6, Decay,
     {{34800, 2813, Decay, 34800}}},
    {"release 5 from sustain 7 at 8000: 3062.5",
     8000, 0, 0, 7, 5, Release,
     {{480, 3063, Release, 480}}},
    {"release 7 from sustain 6 at 11025: 9187.5",
     11025, 0, 0, 6, 7, Release,
     {{81, 9187, Release, 81}}},
    {"sustain holds S and keeps counting",
     44100, 0, 0, 7, 6, Sustain,
     {{0, 14000, Sustain, 0}, {123456, 14000, Sustain, 123456}}},
};

// Each figure, from the player's envelope and from the envelope's definition.
TEST(Envelope, Figures) {
  for (const Figure& f : Figures) {
    SCOPED_TRACE(f.Name);
    for (const Point& p : f.Points) {
      Prepare(f.Rate, f.A, f.D, f.S, f.R);
      EXPECT_EQ(LevelAt(f.State, p.N), p.Level) << "n = " << p.N;
      EXPECT_EQ(EnvState[V], p.StateAfter) << "n = " << p.N;
      EXPECT_EQ(EnvSamples[V], p.SamplesAfter) << "n = " << p.N;
      EnvelopeValue defined{f.State, p.N, 0};
      UpdateEnvelopeAsDefined(defined, EnvParam[V], f.Rate);
      EXPECT_EQ(defined.Level, p.Level) << "as defined, n = " << p.N;
      EXPECT_EQ(defined.State, p.StateAfter) << "as defined, n = " << p.N;
      EXPECT_EQ(defined.Samples, p.SamplesAfter) << "as defined, n = " << p.N;
    }
  }
}

// Figures run sample by sample from EnvSamples 0, as the render loop runs them: the count
// before each call, and the state, count and level after the call of the given sample.
struct RunPoint {
  int Sample;  // 1 for the first
  int Level;
  std::uint8_t StateAfter;
  std::int64_t SamplesAfter;
};
struct EnvelopeRun {
  const char* Name;
  std::uint32_t Rate;
  int A, D, S, R;
  std::uint8_t State;
  std::vector<RunPoint> Points;
};

const EnvelopeRun Runs[] = {
    // A double-precision or regrouped attack, (A * r) / 1000, would end the attack at n = 1824:
    // samples 1..1824 are attack, sample 1825 is the first decay sample.
    {"attack 4 at 48000 ends one sample late",
     48000, 4, 0, 10, 6, Attack,
     {{1824, 30000, Attack, 1824}, {1825, 30000, Decay, 0}}},
    {"decay 0 with sustain 8 runs into sustain",
     44100, 0, 0, 8, 6, Decay,
     {{1, 28908, Decay, 1}, {14, 19619, Decay, 14}, {15, 16000, Sustain, 0}, {16, 16000, Sustain, 1}}},
};

TEST(Envelope, RunsSampleBySample) {
  for (const EnvelopeRun& run : Runs) {
    SCOPED_TRACE(run.Name);
    Prepare(run.Rate, run.A, run.D, run.S, run.R);
    EnvState[V] = run.State;
    EnvSamples[V] = 0;
    std::size_t next = 0;
    for (int sample = 1; next < run.Points.size(); ++sample) {
      CountEnvelopeSample(V);
      UpdateEnvelope(V);
      const RunPoint& p = run.Points[next];
      if (sample < p.Sample) {
        // Between the points the state stays what it was.
        ASSERT_EQ(EnvState[V], next == 0 ? run.State : run.Points[next - 1].StateAfter) << "sample " << sample;
        continue;
      }
      EXPECT_EQ(EnvLevel[V], p.Level) << "sample " << sample;
      EXPECT_EQ(EnvState[V], p.StateAfter) << "sample " << sample;
      EXPECT_EQ(EnvSamples[V], p.SamplesAfter) << "sample " << sample;
      ++next;
    }
  }
}

TEST(Envelope, IdleKeepsItsLevel) {
  Prepare(44100, 0, 0, 10, 6);
  EnvLevel[V] = 1234;
  EXPECT_EQ(LevelAt(Idle, 50), 1234);
  EXPECT_EQ(EnvSamples[V], 50);
  EXPECT_EQ(EnvState[V], Idle);
}

TEST(Envelope, TablesAsSpecified) {
  const std::int32_t attack[16] = {2, 8, 16, 24, 38, 56, 68, 80, 100, 240, 500, 800, 1000, 3000, 5000, 8000};
  const std::int32_t decay[16] = {6, 24, 48, 72, 114, 168, 204, 240, 300, 750, 1500, 2400, 3000, 9000, 15000, 24000};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(AttackTimes[i], attack[i]) << i;
    EXPECT_EQ(DecayReleaseTimes[i], decay[i]) << i;
  }
}

TEST(Envelope, DenominatorsFollowTheRate) {
  // The kept denominators must be remade when the rate changes.
  Prepare(44100, 0, 0, 10, 6);
  EXPECT_EQ(LevelAt(Attack, 1), 340);   // 30000 / 88.2
  SampleRate = 8000;
  EXPECT_EQ(LevelAt(Attack, 1), 1875);  // 30000 / 16
  SampleRate = 44100;
  EXPECT_EQ(LevelAt(Attack, 1), 340);
}

// The sequencer's side of the envelope: key offs and note starts.
struct KeyOffCase {
  std::uint8_t State;
  std::uint8_t StateAfter;
  std::int64_t SamplesAfter;
};

TEST(Envelope, KeyOffReleasesOnlyASustainedNote) {
  TestSong song;
  song.Order = {{0, 0, 0}};
  song.Patterns = {{KeyOffEvent, 4, EndOfPattern}};
  song.Instruments = {MakeInstrument(0, 0, 0, 10, 6)};
  song.Programs = {{MakeStep(0, 4, 0, 2048, 14)}};
  const auto image = song.Build();
  const KeyOffCase cases[] = {{Attack, Attack, 77}, {Decay, Decay, 77}, {Sustain, Release, 0},
                              {Release, Release, 77}, {Idle, Idle, 77}};
  for (const KeyOffCase& c : cases) {
    StartSong(image, 44100);
    EnvState[0] = c.State;
    EnvSamples[0] = 77;
    PatternPos[0] = LayoutOf(song).PatternStart[0];
    ReadPatternEvent(0);
    EXPECT_EQ(EnvState[0], c.StateAfter) << int(c.State);
    EXPECT_EQ(EnvSamples[0], c.SamplesAfter) << int(c.State);
    EXPECT_EQ(RowWait[0], 4);
  }
}

// A key off during the attack is ignored: the note goes on through its decay and sustains.
TEST(Envelope, KeyOffDuringAttackOrDecayEndsInSustain) {
  for (int offAt : {10, 100}) {  // attack 0 at 44100 lasts 88 samples; decay 0 to sustain 8 about 15 more
    TestSong song;
    song.Order = {{0, 0, 0}};
    song.Patterns = {{60, 1, KeyOffEvent, 1, EndOfPattern}};
    song.Instruments = {MakeInstrument(0, 0, 0, 8, 6)};
    song.Programs = {{MakeStep(0, 4, 0, 2048, 14)}};
    const auto image = song.Build();
    StartSong(image, 44100);
    for (int i = 1; i <= 1000; ++i) {
      ++EnvSamples[0];
      UpdateEnvelope(0);
      if (i == offAt) {
        const std::uint8_t before = EnvState[0];
        ASSERT_TRUE(before == Attack || before == Decay);
        ReadPatternEvent(0);  // the key off
        EXPECT_EQ(EnvState[0], before) << "key off at " << offAt;
        EXPECT_EQ(RowWait[0], 1);
      }
    }
    EXPECT_EQ(EnvState[0], Sustain) << "key off at " << offAt;
    EXPECT_EQ(EnvLevel[0], 16000);
  }
}

// A new note during the release starts a fresh attack, whatever the release level was.
TEST(Envelope, NewNoteDuringReleaseStartsAFreshAttack) {
  TestSong song;
  song.Order = {{0, 0, 0}};
  song.Patterns = {{60, 1, 62, 1, EndOfPattern}};
  song.Instruments = {MakeInstrument(0, 0, 0, 10, 6)};
  song.Programs = {{MakeStep(0, 4, 0, 2048, 14)}};
  const auto image = song.Build();
  StartSong(image, 44100);
  EnvState[0] = Release;
  EnvSamples[0] = 500;
  UpdateEnvelope(0);
  ASSERT_GT(EnvLevel[0], 340);
  ReadPatternEvent(0);  // note 62
  EXPECT_EQ(Note[0], 62);
  EXPECT_EQ(EnvState[0], Attack);
  EXPECT_EQ(EnvSamples[0], 0);
  ++EnvSamples[0];
  UpdateEnvelope(0);
  EXPECT_EQ(EnvLevel[0], 340);
}

}  // namespace

namespace {

// The envelope's definition (synth/EnvelopeDefinition.h), in its plain per-sample form: every
// formula evaluated in place. The implementation keeps denominators, transition indices and
// level stretches; it must agree with the definition everywhere.

const std::uint32_t ModelRates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000, 200000, 12345, 80};

// Runs the implementation and the model side by side from `state`, sample by sample.
void RunBoth(std::uint32_t rate, EnvParams p, std::uint8_t state, int samples) {
  ClearPlayerState();
  SampleRate = rate;
  EnvParam[1] = p;
  EnvState[1] = state;
  EnvelopeValue ref{state, 0, 0};
  for (int i = 0; i < samples; ++i) {
    ++EnvSamples[1];
    ++ref.Samples;
    UpdateEnvelope(1);
    UpdateEnvelopeAsDefined(ref, p, rate);
    ASSERT_EQ(EnvLevel[1], ref.Level) << rate << " Hz, A" << int(p.AttackIndex) << " D" << int(p.DecayIndex) << " S"
                                      << int(p.SustainLevel) << " R" << int(p.ReleaseIndex) << ", sample " << i;
    ASSERT_EQ(EnvState[1], ref.State) << "sample " << i;
    ASSERT_EQ(EnvSamples[1], ref.Samples) << "sample " << i;
  }
}

TEST(EnvelopeModel, AttackIntoDecayIntoSustainForEveryAttack) {
  for (std::uint32_t rate : ModelRates)
    for (std::uint8_t a = 0; a < 16; ++a) {
      RunBoth(rate, {a, 0, 8, 0}, Attack, std::min<int>(AttackTimes[a] * (rate / 1000 + 1) + 200, 60000));
      if (HasFatalFailure()) return;
    }
}

TEST(EnvelopeModel, DecayIntoSustainForEveryDecayAndSustain) {
  for (std::uint32_t rate : ModelRates)
    for (std::uint8_t d = 0; d < 16; ++d)
      for (std::uint8_t s = 0; s < 16; ++s) {
        RunBoth(rate, {0, d, s, 0}, Decay, 3000);
        if (HasFatalFailure()) return;
      }
}

TEST(EnvelopeModel, ReleaseForEveryReleaseAndSustain) {
  for (std::uint32_t rate : {8000u, 44100u, 48000u, 200000u})
    for (std::uint8_t r = 0; r < 16; ++r)
      for (std::uint8_t s = 0; s < 16; ++s) {
        RunBoth(rate, {0, 0, s, r}, Release, 2000);
        if (HasFatalFailure()) return;
      }
}

// One call of the implementation and of the model at n; their state and level must agree.
void ExpectOneCall(std::uint32_t rate, EnvParams p, std::uint8_t state, std::int64_t n) {
  ClearPlayerState();
  SampleRate = rate;
  EnvParam[1] = p;
  EnvState[1] = state;
  EnvSamples[1] = n;
  UpdateEnvelope(1);
  EnvelopeValue ref{state, n, 0};
  UpdateEnvelopeAsDefined(ref, p, rate);
  ASSERT_EQ(EnvState[1], ref.State) << rate << " Hz, A" << int(p.AttackIndex) << " D" << int(p.DecayIndex) << " S"
                                    << int(p.SustainLevel) << " state " << int(state) << " n " << n;
  ASSERT_EQ(EnvLevel[1], ref.Level) << rate << " Hz, state " << int(state) << " n " << n;
}

// Around the first sample at which the model leaves the state (found by the model alone,
// sample by sample in steps that narrow down), at every rate and parameter pair.
TEST(EnvelopeModel, TransitionBoundaries) {
  for (std::uint32_t rate : ModelRates)
    for (std::uint8_t i = 0; i < 16; ++i)
      for (std::uint8_t s = 0; s < 16; ++s)
        for (std::uint8_t state : {Attack, Decay}) {
          if (state == Attack && s > 0) continue;  // the attack does not depend on S
          const EnvParams p{i, i, s, 0};
          auto leaves = [&](std::int64_t n) {
            EnvelopeValue ref{state, n, 0};
            UpdateEnvelopeAsDefined(ref, p, rate);
            return ref.State != state;
          };
          std::int64_t n = 0;
          for (std::int64_t step = std::int64_t{1} << 40; step > 0; step /= 2)
            while (!leaves(n + step)) n += step;
          // n is the last sample in the state (if any), n + 1 the first that leaves it.
          for (std::int64_t k = std::max<std::int64_t>(0, n - 3); k <= n + 4; ++k) {
            ExpectOneCall(rate, p, state, k);
            if (HasFatalFailure()) return;
          }
        }
}

// The transition tests at single samples far into a phase, n spread over 0 .. 2e10 on a
// logarithmic scale.
TEST(EnvelopeModel, TransitionTestsAtAnySample) {
  std::uint64_t seed = 12345;
  auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
  for (std::uint32_t rate : ModelRates)
    for (std::uint8_t i = 0; i < 16; ++i)
      for (std::uint8_t s = 0; s < 16; ++s) {
        const EnvParams p{i, i, s, 0};
        for (int k = 0; k < 40; ++k) {
          const double exponent = static_cast<double>(next() >> 11) / 9007199254740992.0 * 23.7;  // up to e^23.7
          const std::int64_t n = static_cast<std::int64_t>(std::exp(exponent)) - 1;
          for (std::uint8_t state : {Attack, Decay}) {
            ExpectOneCall(rate, p, state, n);
            if (HasFatalFailure()) return;
          }
        }
      }
}

}  // namespace
