// The pattern sequencer.
#include <gtest/gtest.h>

#include "song/SongImage.h"
#include "synth/PlayerInit.h"
#include "synth/PlayerState.h"
#include "synth/Sequencer.h"
#include "synth/StepProgram.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks how the sequencer turns pattern bytes and order rows into voice state. The player state
// is global and indexed by voice, so a test builds a small song image, points the player at it,
// plants values in that state, makes the call and compares what changed and what stayed. The
// lowest layer loads an instrument; above it a pattern event is read, which may load one on the
// way; on top, an order advance moves the voices to the next row, reads their first events and
// runs one program tick. The image has to stay alive as long as the player reads from it.
constexpr int V = 0;

// Three instruments on three programs, with distinct envelope nibbles.
TestSong BaseSong() {
  TestSong song;
  song.Speed = 3;
  // Instruments 1 and 2 name programs 2 and 1, crosswise, so a mix-up of instrument number and
  // program number shows in ProgramIndex.
  song.Instruments = {MakeInstrument(0, 1, 2, 3, 4), MakeInstrument(2, 5, 6, 7, 8), MakeInstrument(1, 9, 10, 11, 12)};
  // Control 14 makes a step stay on itself, so ProgramPos remains at the program's start even
  // after the step is decoded.
  song.Programs = {{MakeStep(0, 4, 0, 2048, 14)}, {MakeStep(1, 4, 1, 1024, 14)}, {MakeStep(2, 4, 2, 512, 14)}};
  return song;
}

// Voice V is put at the start of pattern 0 of the image, with the header resolved.
struct Bench {
  TestSong Song;
  std::vector<std::uint8_t> Image;
  TestSongLayout Layout;

  explicit Bench(std::vector<std::uint8_t> pattern, std::uint8_t speed = 3) : Song(BaseSong()) {
    Song.Speed = speed;
    Song.Patterns = {std::move(pattern), {0, 1, 98}, {0, 1, 98}};
    Image = Song.Build();
    Layout = LayoutOf(Song);
    ClearPlayerState();
    // SongData points into this Bench's own Image, so the Bench must outlive the calls under test.
    // It has to be set before ResolveSongHeader, which works on the image.
    SongData = Image.data();
    ResolveSongHeader();
    PatternPos[V] = Layout.PatternStart[0];
  }
  std::uint16_t At(int offset) const { return static_cast<std::uint16_t>(Layout.PatternStart[0] + offset); }
  std::uint16_t Program(int p) const { return Layout.ProgramStart[p]; }
};

TEST(LoadInstrument, LoadsProgramEnvelopeAndFirstStep) {
  Bench b({98});
  Instrument[V] = 1;
  LoadInstrument(V);
  EXPECT_EQ(ProgramIndex[V], 2);
  EXPECT_EQ(EnvParam[V].AttackIndex, 5);
  EXPECT_EQ(EnvParam[V].DecayIndex, 6);
  EXPECT_EQ(EnvParam[V].SustainLevel, 7);
  EXPECT_EQ(EnvParam[V].ReleaseIndex, 8);
  EXPECT_EQ(ProgramPos[V], b.Program(2));
}

TEST(ReadPatternEvent, AbsoluteNoteStartsTheNote) {
  Bench b({67, 16, 98});
  // The values planted from here on differ from what a note start writes, so a field that is reset
  // and a field that is left alone can be told apart.
  EnvState[V] = Release;
  EnvSamples[V] = 999;
  Step[V].Hold = 7;
  Step[V].PulseWidth = 77;
  OscPhase[V] = 1234;
  PulseLow[V] = 1;
  EnvLevel[V] = 555;
  ReadPatternEvent(V);
  EXPECT_EQ(Note[V], 67);
  // The wait is the duration byte times the song speed: 16 * 3 = 48.
  EXPECT_EQ(RowWait[V], 48);
  EXPECT_EQ(PatternPos[V], b.At(2));
  EXPECT_EQ(EnvState[V], Attack);
  EXPECT_EQ(EnvSamples[V], 0);
  // With Hold at 0 the next program tick decodes the new program's first step at once.
  EXPECT_EQ(Step[V].Hold, 0);
  EXPECT_EQ(ProgramIndex[V], 0);
  EXPECT_EQ(EnvParam[V].AttackIndex, 1);
  EXPECT_EQ(ProgramPos[V], b.Program(0));
  // Not touched by a note start:
  EXPECT_EQ(Step[V].PulseWidth, 77);
  EXPECT_EQ(OscPhase[V], 1234);
  EXPECT_EQ(PulseLow[V], 1);
  EXPECT_EQ(EnvLevel[V], 555);
}

TEST(ReadPatternEvent, RelativeNotes) {
  struct Row { std::uint8_t Before, Byte, After; std::uint16_t Wait; };
  // Bits 4 to 6 hold the units less one and the low nibble holds the interval plus 7. 0xF3 gives 7
  // + 1 = 8 units and 3 - 7 = -4, so 31 becomes 27. The sum is kept in a byte: 3 - 7 wraps to 252
  // and 250 + 8 to 2.
  const Row rows[] = {
      {31, 0xF3, 27, 8 * 3},  // 4 down, 8 units
      {26, 0xFC, 31, 8 * 3},  // 5 up, 8 units
      {40, 0x87, 40, 1 * 3},  // same note, 1 unit
      {40, 0x80, 33, 1 * 3},  // 7 down, 1 unit
      {40, 0xFF, 48, 8 * 3},  // 8 up, 8 units
      {3, 0x80, 252, 1 * 3},  // wraps below 0
      {250, 0x8F, 2, 1 * 3},  // wraps above 255
  };
  for (const Row& r : rows) {
    Bench b({r.Byte, 98});
    Note[V] = r.Before;
    EnvState[V] = Idle;
    Step[V].Hold = 5;
    ReadPatternEvent(V);
    EXPECT_EQ(Note[V], r.After) << std::hex << int(r.Byte);
    EXPECT_EQ(RowWait[V], r.Wait) << std::hex << int(r.Byte);
    EXPECT_EQ(PatternPos[V], b.At(1));
    EXPECT_EQ(EnvState[V], Attack);
    EXPECT_EQ(Step[V].Hold, 0);
  }
}

TEST(ReadPatternEvent, RestOnlyWaits) {
  Bench b({0, 20, 98});
  EnvState[V] = Sustain;
  EnvSamples[V] = 50;
  Note[V] = 44;
  Step[V].Hold = 2;
  // Only a marker value: a rest must not send the program back to its start.
  ProgramPos[V] = 1;
  ReadPatternEvent(V);
  EXPECT_EQ(RowWait[V], 60);
  EXPECT_EQ(PatternPos[V], b.At(2));
  EXPECT_EQ(EnvState[V], Sustain);
  EXPECT_EQ(EnvSamples[V], 50);
  EXPECT_EQ(Note[V], 44);
  EXPECT_EQ(Step[V].Hold, 2);
  EXPECT_EQ(ProgramPos[V], 1);
}

TEST(ReadPatternEvent, DurationIsAByteProductIn16Bits) {
  struct Row { std::uint8_t Kind, Duration, Speed; std::uint16_t Wait; };
  // The largest product, 255 * 255 = 65025, still fits in 16 unsigned bits; 200 * 200 = 40000
  // would turn negative in a signed 16-bit value.
  const Row rows[] = {{0, 0, 12, 0}, {60, 0, 12, 0}, {102, 0, 12, 0}, {0, 255, 255, 65025},
                      {60, 16, 0, 0}, {0, 1, 1, 1}, {60, 200, 200, 40000}};
  for (const Row& r : rows) {
    Bench b({r.Kind, r.Duration, 98}, r.Speed);
    ReadPatternEvent(V);
    EXPECT_EQ(RowWait[V], r.Wait) << int(r.Kind) << " " << int(r.Duration) << " x " << int(r.Speed);
  }
}

TEST(ReadPatternEvent, BytesThatAreNoEventChangeNothing) {
  std::vector<std::uint8_t> kinds{98, 99, 101};
  // 100 and 102 are left out of the list; 100 sets the instrument.
  for (int k = 103; k <= 127; ++k) kinds.push_back(static_cast<std::uint8_t>(k));
  for (std::uint8_t kind : kinds) {
    Bench b({kind, 5, 98});
    RowWait[V] = 7;
    Note[V] = 30;
    EnvState[V] = Decay;
    // Taken after the planted values, so that the comparison covers the call alone.
    const PlayerSnapshot before = CaptureState();
    ReadPatternEvent(V);
    EXPECT_EQ(FirstDifference(before, CaptureState()), "") << "kind " << int(kind);
  }
}

TEST(ReadPatternEvent, SetInstrumentBeforeANote) {
  Bench b({100, 2, 50, 4, 98});
  // One call takes both events: the instrument change uses up two bytes and no time, then note 50
  // is read with a wait of 4 * 3 = 12.
  ReadPatternEvent(V);
  EXPECT_EQ(Instrument[V], 2);
  EXPECT_EQ(ProgramIndex[V], 1);
  EXPECT_EQ(EnvParam[V].AttackIndex, 9);
  EXPECT_EQ(EnvParam[V].ReleaseIndex, 12);
  EXPECT_EQ(ProgramPos[V], b.Program(1));
  EXPECT_EQ(Note[V], 50);
  EXPECT_EQ(RowWait[V], 12);
  EXPECT_EQ(PatternPos[V], b.At(4));
  EXPECT_EQ(EnvState[V], Attack);
}

TEST(ReadPatternEvent, SetInstrumentBeforeARestLeavesHoldAndEnvelope) {
  Bench b({100, 1, 0, 2, 98});
  // The state must not be Idle, since an idle voice would ignore the program ticks at the end of
  // this test.
  EnvState[V] = Decay;
  EnvSamples[V] = 9;
  Step[V].Hold = 3;
  ReadPatternEvent(V);
  EXPECT_EQ(Instrument[V], 1);
  EXPECT_EQ(ProgramPos[V], b.Program(2));
  EXPECT_EQ(Step[V].Hold, 3);
  EXPECT_EQ(EnvState[V], Decay);
  EXPECT_EQ(EnvSamples[V], 9);
  EXPECT_EQ(RowWait[V], 6);
  EXPECT_EQ(PatternPos[V], b.At(4));
  // The hold runs out, then the new program's first step is decoded.
  for (int t = 0; t < 3; ++t) StepProgram(V);
  EXPECT_EQ(Step[V].Hold, 0);
  // Hold went 3, 2, 1, 0 in three ticks; this fourth one finds 0 and decodes.
  StepProgram(V);
  EXPECT_EQ(Step[V].NoteOffset, 2);
  EXPECT_EQ(Step[V].PulseWidth, 512);
}

TEST(ReadPatternEvent, SetInstrumentFollowedByNoEventStopsOnThatByte) {
  // A second 100 is in the list too: one call accepts a single instrument change and leaves the
  // next for a later call.
  for (std::uint8_t next : {std::uint8_t{98}, std::uint8_t{100}, std::uint8_t{99}, std::uint8_t{127}}) {
    Bench b({100, 1, next, 2, 98});
    RowWait[V] = 0;
    EnvState[V] = Sustain;
    ReadPatternEvent(V);
    EXPECT_EQ(Instrument[V], 1) << int(next);
    EXPECT_EQ(ProgramIndex[V], 2) << int(next);
    EXPECT_EQ(PatternPos[V], b.At(2)) << int(next);
    EXPECT_EQ(RowWait[V], 0) << int(next);
    EXPECT_EQ(EnvState[V], Sustain) << int(next);
  }
}

// An image of `rows` order rows, each row naming patterns (r, r, r) of a pattern that rests.
std::vector<std::uint8_t> OrderImage(int rows, std::uint8_t orderLength, TestSong& song) {
  song = BaseSong();
  song.OrderLength = orderLength;
  song.Order.clear();
  song.Patterns.clear();
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t p = static_cast<std::uint8_t>(r);
    song.Order.push_back({p, p, p});
    // Row r rests r + 1 units, so the wait tells which row was read.
    song.Patterns.push_back({0, static_cast<std::uint8_t>(r + 1), 98});
  }
  return song.Build();
}

TEST(AdvanceOrder, RowsPlayedForOrderLength) {
  struct Row { std::uint8_t OrderLength; int RowsPlayed; };
  // OrderLength counts single entries, three to a row. A started row is played whole and at least
  // one row is played: 0 gives 1, 4 gives 2, 7 gives 3.
  const Row rows[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 2}, {7, 3}, {93, 31}, {94, 32}, {95, 32}, {96, 32}};
  for (const Row& r : rows) {
    TestSong song;
    // 33 rows are one more than the longest case plays, so the return to row 0 must come from
    // OrderLength and not from the end of the table.
    const auto image = OrderImage(33, r.OrderLength, song);
    StartSong(image, 44100);
    std::vector<int> visited;
    // Enough advances to wrap twice. StartSong stands on row 0, so with 3 rows the visits are 1,
    // 2, 0, 1, 2, 0, 1.
    for (int i = 0; i < 2 * r.RowsPlayed + 1; ++i) {
      AdvanceOrder();
      for (int v = 0; v < VoiceCount; ++v) {
        // The order table begins at byte 12 and OrderStep moves by whole rows of three: voice 2 on
        // row 1 reads byte 12 + 3 + 2 = 17.
        ASSERT_EQ(OrderPos[v], 12 + OrderStep[v] + v);
        ASSERT_EQ(OrderStep[v], OrderStep[0]);
      }
      visited.push_back(OrderStep[0] / 3);
    }
    std::vector<int> expected;
    for (int i = 1; i <= 2 * r.RowsPlayed + 1; ++i) expected.push_back(i % r.RowsPlayed);
    EXPECT_EQ(visited, expected) << "OrderLength " << int(r.OrderLength);
  }
}

TEST(AdvanceOrder, ReadsFirstEventsRunsStepProgramAndClearsPatternEnd) {
  TestSong song;
  const auto image = OrderImage(3, 9, song);
  StartSong(image, 44100);
  for (int v = 0; v < VoiceCount; ++v) {
    EnvState[v] = Sustain;
    // A Hold above 0 makes the tick count down without decoding, so the made-up ProgramPos of 77
    // is not read as a step.
    Step[v].Hold = 5;
    Instrument[v] = 2;
    ProgramIndex[v] = 1;
    ProgramPos[v] = 77;
  }
  PatternEnd = 1;
  AdvanceOrder();
  const TestSongLayout l = LayoutOf(song);
  for (int v = 0; v < VoiceCount; ++v) {
    EXPECT_EQ(PatternPos[v], l.PatternStart[1] + 2);  // the rest of 2 units was read
    EXPECT_EQ(RowWait[v], 2 * 3);
    EXPECT_EQ(Step[v].Hold, 4);        // one StepProgram tick
    EXPECT_EQ(Instrument[v], 0);       // only the number changes:
    EXPECT_EQ(ProgramIndex[v], 1);
    EXPECT_EQ(ProgramPos[v], 77);
    EXPECT_EQ(EnvState[v], Sustain);
  }
  EXPECT_EQ(PatternEnd, 0);
}

TEST(AdvanceOrder, NoteWithoutSetInstrumentUsesInstrument0) {
  TestSong song = BaseSong();
  song.OrderLength = 6;
  song.Order = {{0, 0, 0}, {1, 1, 1}};
  // 0x87 is a relative note with interval 0 and 1 unit, so it repeats note 40 without naming an
  // instrument.
  song.Patterns = {{100, 2, 40, 1, 98}, {0x87, 98}};
  const auto image = song.Build();
  StartSong(image, 44100);
  // StartSong has already read the first events, so instrument 2 is in force before the advance.
  EXPECT_EQ(Instrument[0], 2);
  EXPECT_EQ(ProgramIndex[0], 1);
  AdvanceOrder();
  const TestSongLayout l = LayoutOf(song);
  for (int v = 0; v < VoiceCount; ++v) {
    // The advance sets the number back to 0 and the note start then loads that instrument, program
    // and envelope included; after a rest the old program would have played on.
    EXPECT_EQ(Instrument[v], 0);
    EXPECT_EQ(ProgramIndex[v], 0);
    EXPECT_EQ(EnvParam[v].AttackIndex, 1);
    EXPECT_EQ(Note[v], 40);  // the relative note counts from the last note of the previous row
    // Program 0's width is in force already, which shows that the program tick runs after the
    // event is read.
    EXPECT_EQ(Step[v].PulseWidth, 2048);
    EXPECT_EQ(ProgramPos[v], l.ProgramStart[0]);
  }
}

}  // namespace
