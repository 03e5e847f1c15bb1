// The render loop and mixer, and StartVoices.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "synth/PlayerInit.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "synth/Sequencer.h"
#include "tests/support/TestSupport.h"

namespace {

// Instrument 0: attack 0, decay 0, sustain 15, release 6; program 0 plays four steps of hold 0
// (offsets +1, +2, +3, then +4 staying), so every StepProgram call shows in NoteOffset.
TestSong Song(std::vector<OrderRow> order, std::vector<std::vector<std::uint8_t>> patterns, std::uint8_t speed = 1) {
  TestSong song;
  song.Speed = speed;
  song.OrderLength = static_cast<std::uint8_t>(3 * order.size());
  song.Order = std::move(order);
  song.Patterns = std::move(patterns);
  song.Instruments = {MakeInstrument(0, 0, 0, 15, 6)};
  song.Programs = {{MakeStep(1, 4, 0, 2048), MakeStep(2, 4, 0, 2048), MakeStep(3, 4, 0, 2048),
                    MakeStep(4, 4, 0, 2048, 14)}};
  return song;
}

// A song whose voices stay Idle, resting for a long time.
const std::vector<std::uint8_t> Resting = {0, 255, 0, 255, 0, 255, 98};

// Renders one sample at a time and records, per voice, the samples at which it ticked: a tick
// resets TickSamples, so it is the one case in which TickSamples does not grow by 1 or stay.
std::array<std::vector<int>, 3> TickSamplesOver(int samples) {
  std::array<std::vector<int>, 3> ticks;
  std::int16_t out;
  for (int i = 0; i < samples; ++i) {
    std::uint16_t before[3] = {TickSamples[0], TickSamples[1], TickSamples[2]};
    RenderSamples(&out, 1);
    for (int v = 0; v < 3; ++v)
      if (TickSamples[v] < before[v]) ticks[v].push_back(i);
  }
  return ticks;
}

TEST(Render, MixTruncatesTowardZero) {
  struct Row { std::int32_t A, B, C; std::int16_t Mixed; };
  const Row rows[] = {{1, 1, 0, 0},          {-1, -1, 0, 0},          {30000, 30000, 30000, 30000},
                      {30000, 30000, -30000, 10000}, {-30000, -30000, -29999, -29999}, {2, 2, 1, 1},
                      {-2, -2, -1, -1},      {-30000, -30000, -30000, -30000},  {5, 0, 0, 1}, {-5, 0, 0, -1}};
  const auto image = Song({{0, 0, 0}}, {Resting}).Build();
  for (const Row& r : rows) {
    StartSong(image, 44100);
    VoiceOut[0] = r.A;
    VoiceOut[1] = r.B;
    VoiceOut[2] = r.C;
    std::int16_t out = 12345;
    RenderSamples(&out, 1);
    EXPECT_EQ(out, r.Mixed) << r.A << " " << r.B << " " << r.C;
  }
}

TEST(Render, CountZeroWritesNothingButShowsTheClock) {
  const auto image = Song({{0, 0, 0}}, {Resting}).Build();
  StartSong(image, 44100);
  PatternEnd = 1;
  const int calls = ShowClockCalls;
  std::int16_t guard = 777;
  const PlayerSnapshot before = CaptureState();
  RenderSamples(&guard, 0);
  EXPECT_EQ(guard, 777);
  EXPECT_EQ(ShowClockCalls, calls + 1);
  EXPECT_EQ(PatternEnd, 0);
  PatternEnd = 1;
  EXPECT_EQ(FirstDifference(before, CaptureState()), "");
}

TEST(Render, ClockSeesSamplesPlayedBeforeTheCall) {
  const auto image = Song({{0, 0, 0}}, {Resting}).Build();
  StartSong(image, 44100);
  std::vector<std::int16_t> out(500);
  const int calls = ShowClockCalls;
  RenderSamples(out.data(), 300);
  EXPECT_EQ(ShowClockSamplesPlayed, 0);
  EXPECT_EQ(SamplesPlayed, 300);
  RenderSamples(out.data(), 200);
  EXPECT_EQ(ShowClockSamplesPlayed, 300);
  EXPECT_EQ(SamplesPlayed, 500);
  EXPECT_EQ(ShowClockCalls, calls + 2);
}

TEST(Render, TicksFromStartUp) {
  struct Row { std::uint32_t Rate; std::vector<int> Ticks; };
  const Row rows[] = {{44100, {551, 1102, 1653}}, {48000, {600, 1200, 1800}}, {8000, {100, 200, 300}},
                      {11025, {137, 274, 411}}};
  const auto image = Song({{0, 0, 0}}, {Resting}).Build();
  for (const Row& r : rows) {
    StartSong(image, r.Rate);
    const auto ticks = TickSamplesOver(r.Ticks.back() + 1);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(ticks[v], r.Ticks) << r.Rate << " Hz, voice " << v;
  }
}

TEST(Render, IdleVoicesTickAndReadEventsButStandStill) {
  const auto image = Song({{0, 0, 0}}, {{0, 1, 102, 1, 0, 1, 0, 200, 98}}).Build();
  StartSong(image, 8000);  // ticks every 100 samples
  std::vector<std::int16_t> out = Render(350, 350);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(EnvState[v], Idle);
    EXPECT_EQ(PatternPos[v], LayoutOf(Song({{0, 0, 0}}, {{}})).Patterns + 8);  // three events read at ticks
    EXPECT_EQ(OscPhase[v], 0);
    EXPECT_EQ(EnvSamples[v], 0);
    EXPECT_EQ(VoiceOut[v], 0);
    EXPECT_EQ(PlayNote[v], 0);
    EXPECT_EQ(Step[v].Waveform, 0);
  }
  for (std::int16_t s : out) EXPECT_EQ(s, 0);
}

// Row ends at 44100 Hz, with the rows (first, (2, 2, 2)) of the patterns 0: note 60 for 1 unit,
// 1: 50 for 10 units and 2: 70 for 5 units, at Speed 1. All three voices tick first at sample
// 551; the voices whose pattern is 0 would meet their end byte there. The state is checked after
// a number of samples rendered one at a time from the start.
struct RowEndCheck {
  int After;  // samples rendered
  std::optional<int> OrderStep0;
  std::optional<std::array<int, 3>> TickSamplesNow, RowWaitNow, NoteNow, NoteOffsetNow;
};
struct RowEndCase {
  const char* Name;
  OrderRow FirstRow;
  int Samples;                           // rendered from the start, one at a time
  std::array<std::vector<int>, 3> Ticks;  // the samples at which each voice ticked
  std::vector<RowEndCheck> Checks;
};

const RowEndCase RowEnds[] = {
    // Voices 1 and 2 are not served in sample 551 and take their tick in sample 552, against
    // the new row, right after the order advance's StepProgram: their second program step one
    // sample after the first. From then on all three tick together again, a sample late.
    {"met by voice 0",
     {0, 1, 1},
     1753,
     {{{551, 1103, 1654}, {552, 1103, 1654}, {552, 1103, 1654}}},
     {{552, 3, {{0, 551, 551}}, {{5, 5, 5}}, {{70, 70, 70}}, {{1, 1, 1}}},  // the new note's first step
      {553, {}, {}, {{5, 4, 4}}, {}, {{1, 2, 2}}}}},
    // Voice 0 ticks normally at 551; voice 1's count ends that sample at 0, not 1; voice 2 takes
    // its tick in sample 552. Afterwards voice 0 ticks one sample before voices 1 and 2.
    {"met by voice 1",
     {1, 0, 1},
     1753,
     {{{551, 1102, 1653}, {551, 1103, 1654}, {552, 1103, 1654}}},
     {{553, {}, {{2, 1, 1}}, {{5, 5, 4}}, {}, {}}}},  // voice 0's tick at 551 came before the advance
    // Voices 0 and 1 have had their whole sample; only voice 2 falls behind.
    {"met by voice 2",
     {1, 1, 0},
     1200,
     {{{551, 1102}, {551, 1102}, {551, 1103}}},
     {}},
    // When voices 0 and 1 would both meet their end byte in a sample, voice 0 does; voice 1
    // ticks one sample later against the new row.
    {"met by the lowest voice",
     {0, 0, 1},
     553,
     {{{551}, {552}, {552}}},
     {{553, 3, {}, {{5, 4, 4}}, {}, {}}}},
};

TEST(Render, RowEnds) {
  for (const RowEndCase& c : RowEnds) {
    SCOPED_TRACE(c.Name);
    const auto image = Song({c.FirstRow, {2, 2, 2}}, {{60, 1, 98}, {50, 10, 98}, {70, 5, 98}}).Build();
    StartSong(image, 44100);
    std::array<std::vector<int>, 3> ticks;
    std::int16_t out;
    for (int i = 0; i < c.Samples; ++i) {
      const std::uint16_t before[3] = {TickSamples[0], TickSamples[1], TickSamples[2]};
      RenderSamples(&out, 1);
      for (int v = 0; v < 3; ++v)
        if (TickSamples[v] < before[v]) ticks[v].push_back(i);
      for (const RowEndCheck& check : c.Checks) {
        if (check.After != i + 1) continue;
        SCOPED_TRACE("after " + std::to_string(check.After) + " samples");
        if (check.OrderStep0) {
          EXPECT_EQ(OrderStep[0], *check.OrderStep0);
        }
        for (int v = 0; v < 3; ++v) {
          if (check.TickSamplesNow) {
            EXPECT_EQ(TickSamples[v], (*check.TickSamplesNow)[v]) << "voice " << v;
          }
          if (check.RowWaitNow) {
            EXPECT_EQ(RowWait[v], (*check.RowWaitNow)[v]) << "voice " << v;
          }
          if (check.NoteNow) {
            EXPECT_EQ(Note[v], (*check.NoteNow)[v]) << "voice " << v;
          }
          if (check.NoteOffsetNow) {
            EXPECT_EQ(Step[v].NoteOffset, (*check.NoteOffsetNow)[v]) << "voice " << v;
          }
        }
      }
    }
    for (int v = 0; v < 3; ++v) EXPECT_EQ(ticks[v], c.Ticks[v]) << "voice " << v;
  }
}

// At 80 Hz a tick is one sample long, so 65536 ticks are 65536 samples.
TEST(Render, DurationZeroLasts65536Ticks) {
  for (std::uint8_t speed : {std::uint8_t{1}, std::uint8_t{0}}) {
    const std::uint8_t duration = speed == 0 ? 9 : 0;  // Speed 0 zeroes any duration
    const auto image = Song({{0, 1, 1}, {0, 1, 1}}, {{60, duration, 98}, {0, 0, 0, 0, 98}}, speed).Build();
    StartSong(image, 80);
    ASSERT_EQ(RowWait[0], 0);
    std::vector<std::int16_t> out = Render(2, 2);  // sample 1 is the first tick
    EXPECT_EQ(RowWait[0], 65535);
    out = Render(65536 - 2, 4096);                 // samples 2..65535: ticks 2..65535
    EXPECT_EQ(RowWait[0], 1);
    EXPECT_EQ(OrderStep[0], 0);
    out = Render(1, 1);                            // tick 65536 meets the end byte
    EXPECT_EQ(OrderStep[0], 3) << "speed " << int(speed);
  }
}

TEST(Render, NoEventByteIsReadAgainEvery65536Ticks) {
  const auto image = Song({{0, 1, 1}}, {{60, 2, 99, 98}, {0, 0, 0, 0, 98}}).Build();
  const std::uint16_t at99 = static_cast<std::uint16_t>(LayoutOf(Song({{0, 1, 1}}, {{60, 2, 99, 98}, {}})).PatternStart[0] + 2);
  StartSong(image, 80);
  Render(3, 3);  // ticks 1 and 2: RowWait 1, then 0 at byte 99: nothing happens
  EXPECT_EQ(PatternPos[0], at99);
  EXPECT_EQ(RowWait[0], 0);
  Render(1, 1);  // tick 3
  EXPECT_EQ(RowWait[0], 65535);
  Render(65535, 1000);  // ticks 4..65538: RowWait reaches 0 again and byte 99 is read again
  EXPECT_EQ(PatternPos[0], at99);
  EXPECT_EQ(RowWait[0], 0);
  Render(1, 1);
  EXPECT_EQ(RowWait[0], 65535);
  EXPECT_EQ(OrderStep[0], 0);
  EXPECT_EQ(Note[0], 60);
  EXPECT_EQ(EnvState[0], Sustain);  // the voice goes on sounding
}

TEST(Render, StepWithoutPulseFlagHoldsTheOutput) {
  TestSong song = Song({{0, 1, 1}}, {{60, 50, 98}, Resting});
  song.Programs = {{MakeStep(0, 4, 0, 2048), MakeStep(0, 0, 0, 2048, 14)}};  // the second step mutes
  const auto image = song.Build();
  StartSong(image, 44100);
  std::vector<std::int16_t> out = Render(2000, 2000);
  EXPECT_NE(out[550], 0);
  for (int i = 551; i < 2000; ++i) ASSERT_EQ(out[i], out[550]) << "sample " << i;
  EXPECT_EQ(Step[0].Waveform, 0);
  EXPECT_EQ(VoiceOut[0] / 3, out[550]);
  EXPECT_GT(OscPhase[0], 256 * 1000);  // the phase kept growing
}

// Splitting a stretch into calls of different sizes changes nothing but the clock calls.
TEST(Render, SplittingIntoCallsGivesIdenticalSamplesAndState) {
  const std::vector<std::uint8_t> image = ReadFileBytes(std::string(VELLOMAR_SOURCE_DIR) + "/tests/data/vectors/img5003.bin");
  const std::size_t total = 44100;
  StartSong(image, 11025);
  std::vector<std::int16_t> whole(total);
  RenderSamples(whole.data(), static_cast<std::int32_t>(total));
  const PlayerSnapshot wholeState = CaptureState();

  const std::vector<std::vector<std::size_t>> splits = {
      {1, 999}, {1}, {2}, {7}, {137}, {138}, {4096}, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5}};
  for (const auto& pattern : splits) {
    StartSong(image, 11025);
    std::vector<std::int16_t> parts(total);
    std::size_t at = 0;
    for (std::size_t k = 0; at < total; ++k) {
      const std::size_t n = std::min(pattern[k % pattern.size()], total - at);
      RenderSamples(parts.data() + at, 0);  // empty calls in between change nothing either
      RenderSamples(parts.data() + at, static_cast<std::int32_t>(n));
      at += n;
    }
    EXPECT_EQ(parts, whole) << "split starting " << pattern[0];
    EXPECT_EQ(FirstDifference(wholeState, CaptureState()), "") << "split starting " << pattern[0];
  }
}

TEST(StartVoices, FirstEventIsANote) {
  const auto image = Song({{0, 0, 0}}, {{100, 0, 61, 4, 98}}, 2).Build();
  const TestSongLayout l = LayoutOf(Song({{0, 0, 0}}, {{100, 0, 61, 4, 98}}, 2));
  StartSong(image, 44100);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(EnvState[v], Attack);
    EXPECT_EQ(EnvSamples[v], 0);
    EXPECT_EQ(EnvLevel[v], 0);
    EXPECT_EQ(OscPhase[v], 0);
    EXPECT_EQ(PulseLow[v], 0);
    EXPECT_EQ(TickSamples[v], 0);
    EXPECT_EQ(VoiceOut[v], 0);
    EXPECT_EQ(OrderStep[v], 0);
    EXPECT_EQ(OrderPos[v], 12 + v);
    EXPECT_EQ(PatternPos[v], l.PatternStart[0] + 4);
    EXPECT_EQ(RowWait[v], 8);
    EXPECT_EQ(Note[v], 61);
    EXPECT_EQ(PlayNote[v], 62);  // the first step's +1
    EXPECT_EQ(Step[v].NoteOffset, 1);
    EXPECT_EQ(Step[v].Waveform, PulseFlag);
    EXPECT_EQ(ProgramPos[v], l.ProgramStart[0] + 4);
    EXPECT_EQ(EnvParam[v].SustainLevel, 15);
  }
  EXPECT_EQ(SamplesPlayed, 0);
  EXPECT_EQ(PatternEnd, 0);
}

TEST(StartVoices, FirstEventIsAKeyOffOrARest) {
  const auto image = Song({{0, 1, 0}}, {{102, 3, 98}, {0, 2, 98}}).Build();
  const TestSongLayout l = LayoutOf(Song({{0, 1, 0}}, {{102, 3, 98}, {0, 2, 98}}));
  StartSong(image, 44100);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(EnvState[v], Idle);
    EXPECT_EQ(Note[v], 0);
    EXPECT_EQ(PlayNote[v], 0);
    EXPECT_EQ(Step[v].Waveform, 0);
    EXPECT_EQ(ProgramPos[v], 0);
    EXPECT_EQ(ProgramIndex[v], 0);
  }
  EXPECT_EQ(RowWait[0], 3);
  EXPECT_EQ(RowWait[1], 2);
  EXPECT_EQ(PatternPos[1], l.PatternStart[1] + 2);
  std::vector<std::int16_t> out = Render(1000, 1000);
  for (std::int16_t s : out) ASSERT_EQ(s, 0);
}

}  // namespace
