// Instrument step programs, tick by tick against small images.
#include <gtest/gtest.h>

#include "song/SongImage.h"
#include "synth/PlayerInit.h"
#include "synth/PlayerState.h"
#include "synth/StepProgram.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int V = 1;

// An image with the given programs (instrument k uses program k); voice V is put at the start
// of program `program` as a note start would leave it.
struct Bench {
  TestSong Song;
  std::vector<std::uint8_t> Image;
  TestSongLayout Layout;

  explicit Bench(std::vector<std::vector<StepBytes>> programs, std::uint16_t load = 5376) {
    Song.LoadAddress = load;
    Song.Patterns = {{0, 1, 98}};
    for (std::size_t k = 0; k < programs.size(); ++k) Song.Instruments.push_back(MakeInstrument(int(k), 0, 0, 10, 6));
    Song.Programs = std::move(programs);
    Image = Song.Build();
    Layout = LayoutOf(Song);
    ClearPlayerState();
    SongData = Image.data();
    ResolveSongHeader();
  }

  void Start(int program, std::uint8_t note = 60) {
    EnvState[V] = Attack;
    Note[V] = note;
    ProgramIndex[V] = static_cast<std::uint8_t>(program);
    ProgramPos[V] = Layout.ProgramStart[program];
    Step[V].Hold = 0;
  }

  std::uint16_t StepAt(int program, int step) const {
    return static_cast<std::uint16_t>(Layout.ProgramStart[program] + 4 * step);
  }
};

// What a tick leaves: the NoteOffset and PulseWidth in force, Hold and ProgramPos.
struct After {
  int Offset;
  int Width;
  int Hold;
  int StepIndex;  // ProgramPos as a step index of the program
};

void ExpectTicks(const Bench& b, int program, const std::vector<After>& ticks) {
  for (std::size_t t = 0; t < ticks.size(); ++t) {
    StepProgram(V);
    const After& e = ticks[t];
    EXPECT_EQ(Step[V].NoteOffset, e.Offset) << "tick " << t + 1;
    EXPECT_EQ(Step[V].PulseWidth, e.Width) << "tick " << t + 1;
    EXPECT_EQ(Step[V].Hold, e.Hold) << "tick " << t + 1;
    EXPECT_EQ(ProgramPos[V], b.StepAt(program, e.StepIndex)) << "tick " << t + 1;
  }
}

TEST(Clamp, Table) {
  struct Row { std::int32_t X, Lo, Hi, Result; };
  const Row rows[] = {{0, 1, 97, 1}, {1, 1, 97, 1}, {50, 1, 97, 50}, {97, 1, 97, 97}, {98, 1, 97, 97},
                      {-128, 1, 97, 1}, {382, 1, 97, 97}, {-2147483647 - 1, 1, 97, 1}, {2147483647, 1, 97, 97}};
  for (const Row& r : rows) EXPECT_EQ(Clamp(r.X, r.Lo, r.Hi), r.Result) << r.X;
}

TEST(StepProgram, IdleVoiceChangesNothing) {
  Bench b({{MakeStep(5, 4, 0, 100, 14)}});
  b.Start(0);
  EnvState[V] = Idle;
  Step[V].Hold = 3;
  const PlayerSnapshot before = CaptureState();
  StepProgram(V);
  EXPECT_EQ(FirstDifference(before, CaptureState()), "");
  Step[V].Hold = 0;
  const PlayerSnapshot due = CaptureState();
  StepProgram(V);
  EXPECT_EQ(FirstDifference(due, CaptureState()), "");
}

TEST(StepProgram, Hold0TakesANewStepEveryTick) {
  Bench b({{MakeStep(1, 4, 0, 10), MakeStep(2, 4, 0, 20), MakeStep(3, 4, 0, 30, 14)}});
  b.Start(0);
  ExpectTicks(b, 0, {{1, 10, 0, 1}, {2, 20, 0, 2}, {3, 30, 0, 2}, {3, 30, 0, 2}});
}

TEST(StepProgram, Hold15LastsSixteenTicks) {
  Bench b({{MakeStep(1, 4, 15, 10), MakeStep(2, 4, 0, 20, 14)}});
  b.Start(0);
  std::vector<After> ticks{{1, 10, 15, 1}};
  for (int h = 14; h >= 0; --h) ticks.push_back({1, 10, h, 1});
  ticks.push_back({2, 20, 0, 1});  // tick 17
  ExpectTicks(b, 0, ticks);
}

TEST(StepProgram, ThreeStepLoop) {
  // A with hold 1, B with hold 0, marker: A, (hold), B, A, (hold), B, ...
  Bench b({{MakeStep(1, 4, 1, 10), MakeStep(2, 4, 0, 20), LoopMarker()}});
  b.Start(0);
  ExpectTicks(b, 0, {{1, 10, 1, 1}, {1, 10, 0, 1}, {2, 20, 0, 0}, {1, 10, 1, 1}, {1, 10, 0, 1}, {2, 20, 0, 0},
                     {1, 10, 1, 1}});
}

TEST(StepProgram, StayStepIsDecodedAgainEveryHoldPlusOneTicks) {
  Bench b({{MakeStep(0, 4, 2, 1280, 14)}});
  b.Start(0, 40);
  std::vector<int> decodedAt;
  for (int tick = 1; tick <= 10; ++tick) {
    Note[V] = static_cast<std::uint8_t>(40 + tick);  // PlayNote follows Note only on a decode
    StepProgram(V);
    if (PlayNote[V] == 40 + tick) decodedAt.push_back(tick);
    EXPECT_EQ(ProgramPos[V], b.StepAt(0, 0));
    EXPECT_EQ(Step[V].PulseWidth, 1280);
  }
  EXPECT_EQ(decodedAt, (std::vector<int>{1, 4, 7, 10}));
}

TEST(StepProgram, FirstStepWithControl15IsDecodedLikeAnyStep) {
  Bench b({{MakeStep(5, 4, 1, 300, 15), MakeStep(7, 4, 0, 400), LoopMarker()}});
  b.Start(0);
  // The first step's values take effect, then the second step; the marker loops back to the
  // first step, which is again decoded.
  ExpectTicks(b, 0, {{5, 300, 1, 1}, {5, 300, 0, 1}, {7, 400, 0, 0}, {5, 300, 1, 1}});
}

TEST(StepProgram, MarkerJumpUsesProgramIndexAndWrappingSongBase) {
  // LoadAddress 1: SongBase 65535; program 1 loops back to its own first step.
  Bench b({{MakeStep(0, 4, 0, 0, 14)}, {MakeStep(9, 4, 0, 90), LoopMarker()}}, 1);
  ASSERT_EQ(SongBase, 65535);
  b.Start(1);
  ExpectTicks(b, 1, {{9, 90, 0, 0}, {9, 90, 0, 0}});
}

TEST(StepProgram, SoundingNoteIsClamped) {
  struct Row { std::uint8_t Note, B0, PlayNote; std::int8_t Offset; };
  const Row rows[] = {
      {60, 188, 97, 60},   // 120 clamped
      {10, 104, 1, -24},   // -14 clamped
      {60, 0, 1, -128},    // b0 0 is -128
      {60, 255, 97, 127},  // b0 255 is +127
      {252, 128, 97, 0},   // Note 252 (wrapped below 0) counts as 252, not -4
      {0, 128, 1, 0},      // Note 0 with offset 0
      {50, 127, 49, -1},
      {97, 128, 97, 0},
      {1, 128, 1, 0},
  };
  for (const Row& r : rows) {
    Bench b({{{r.B0, 0x40, 0x80, 0xE0}}});
    b.Start(0, r.Note);
    StepProgram(V);
    EXPECT_EQ(PlayNote[V], r.PlayNote) << "note " << int(r.Note) << " b0 " << int(r.B0);
    EXPECT_EQ(Step[V].NoteOffset, r.Offset) << "b0 " << int(r.B0);
  }
}

TEST(StepProgram, FieldsDecodeFromTheStepBytes) {
  struct Row { StepBytes Bytes; int Waveform, Hold, Width; };
  const Row rows[] = {
      {{0x80, 0x40, 0x80, 0x00}, 4, 0, 2048},
      {{0x80, 0x4F, 0xFF, 0xEF}, 4, 15, 4095},
      {{0x80, 0x40, 0x50, 0xE0}, 4, 0, 1280},
      {{0x80, 0x00, 0x00, 0xE0}, 0, 0, 0},
      {{0x80, 0xF3, 0x12, 0xE4}, 15, 3, 0x124},
      {{0x80, 0xB7, 0x01, 0xE2}, 11, 7, 0x012},
  };
  for (const Row& r : rows) {
    Bench b({{r.Bytes, MakeStep(0, 0, 0, 0, 14)}});  // a closing stay step keeps the program well formed
    b.Start(0);
    StepProgram(V);
    EXPECT_EQ(Step[V].Waveform, r.Waveform);
    EXPECT_EQ(Step[V].Hold, r.Hold);
    EXPECT_EQ(Step[V].PulseWidth, r.Width);
  }
}

TEST(StepProgram, WaveformSetEqualsTheNibble) {
  for (int nibble = 0; nibble < 16; ++nibble) {
    Bench b({{MakeStep(0, nibble, 0, 2048, 14)}});
    b.Start(0);
    StepProgram(V);
    EXPECT_EQ(Step[V].Waveform, nibble);
    EXPECT_EQ((Step[V].Waveform & PulseFlag) != 0, (nibble & 4) != 0);
  }
}

TEST(StepProgram, ControlValues0To13GoOn) {
  for (int control = 0; control <= 13; ++control) {
    Bench b({{MakeStep(1, 4, 0, 10, control), MakeStep(2, 4, 0, 20, 14)}});
    b.Start(0);
    ExpectTicks(b, 0, {{1, 10, 0, 1}, {2, 20, 0, 1}});
  }
}

}  // namespace
