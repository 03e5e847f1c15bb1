// The period table, and the song header resolution.
#include <gtest/gtest.h>

#include <cmath>

#include "song/SongImage.h"
#include "synth/PlayerInit.h"
#include "synth/PlayerState.h"

namespace {

struct PeriodRow {
  int Note;
  std::int64_t At44100;
  std::int64_t At48000;
};

// Telling rows of the table.
const PeriodRow Rows[] = {
    {1, 774979, 843515},  {12, 410531, 446836}, {24, 205265, 223418}, {48, 51316, 55855},
    {49, 48436, 52720},   {59, 27184, 29588},   {60, 25658, 27927},   {61, 24218, 26360},
    {72, 12829, 13964},   {84, 6415, 6982},     {96, 3207, 3491},     {97, 3027, 3295},
};

TEST(PeriodTable, TellingRowsAt44100And48000) {
  for (const PeriodRow& row : Rows) {
    ClearPlayerState();
    SampleRate = 44100;
    BuildPeriodTable();
    EXPECT_EQ(PeriodTable[row.Note], row.At44100) << "note " << row.Note << " at 44100 Hz";
    SampleRate = 48000;
    BuildPeriodTable();
    EXPECT_EQ(PeriodTable[row.Note], row.At48000) << "note " << row.Note << " at 48000 Hz";
  }
}

TEST(PeriodTable, OctaveIsNotAnExactDoubling) {
  ClearPlayerState();
  SampleRate = 44100;
  BuildPeriodTable();
  EXPECT_EQ(PeriodTable[12], 410531);
  EXPECT_EQ(2 * PeriodTable[24], 410530);
}

TEST(PeriodTable, EntryZeroUntouchedAndEveryEntryPositive) {
  for (std::uint32_t rate : {8000u, 11025u, 44100u, 48000u, 200000u}) {
    ClearPlayerState();
    SampleRate = rate;
    BuildPeriodTable();
    EXPECT_EQ(PeriodTable[0], 0);
    for (int n = 1; n <= NoteCount; ++n) EXPECT_GE(PeriodTable[n], 1);
    for (int n = 2; n <= NoteCount; ++n) EXPECT_LT(PeriodTable[n], PeriodTable[n - 1]);
  }
}

// At the listed device rates no quotient lies near a half, so double precision gives
// the same table: a check of the extended-precision table that does not reuse its code.
TEST(PeriodTable, MatchesDoublePrecisionAtDeviceRates) {
  for (std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 88200u, 96000u, 100000u,
                             176400u, 192000u, 200000u}) {
    ClearPlayerState();
    SampleRate = rate;
    BuildPeriodTable();
    for (int n = 1; n <= NoteCount; ++n) {
      const double f = std::exp(std::log(2.0) * ((n - 60) / 12.0)) * 440.0;
      EXPECT_EQ(PeriodTable[n], std::llrint(rate * 256.0 / f)) << "note " << n << " at " << rate;
    }
  }
}

TEST(PeriodTable, RateTimes256IsAnUnsigned32BitProduct) {
  // 16777216 * 256 wraps to 0 in 32 bits; 16777217 * 256 wraps to 256.
  ClearPlayerState();
  SampleRate = 16777217;
  BuildPeriodTable();
  EXPECT_EQ(PeriodTable[60], 1);  // round(256 / 440)
}

// The header resolves with 16-bit wrapping subtractions. The first header is the tune's as it
// was first built; a LoadAddress below 2 makes SongBase wrap (0 gives 65534), and the offsets
// come out as for any other base (table addresses 106, 1641 and 1695 are offsets 108, 1643 and
// 1697).
TEST(SongHeader, Resolves) {
  struct Case {
    const char* Name;
    std::uint8_t Header[12];
    std::uint16_t Base, PatternTable, InstrumentTable, ProgramTable;
    std::uint8_t Length, SongSpeed;
    std::uint16_t End;  // EndAddress - SongBase, which the player does not read
  };
  const Case cases[] = {
      {"the tune's first header", {0x00, 0x15, 0x6A, 0x15, 0x69, 0x1B, 0x9F, 0x1B, 0x55, 0x1D, 0x5F, 0x0C},
       5374, 108, 1643, 1697, 95, 12, 2135},
      {"LoadAddress 0", {0, 0, 106, 0, 0x69, 0x06, 0x9F, 0x06, 0, 0, 4, 7}, 65534, 108, 1643, 1697, 4, 7, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearPlayerState();
    SongData = c.Header;
    ResolveSongHeader();
    EXPECT_EQ(SongBase, c.Base);
    EXPECT_EQ(PatternTableOffset, c.PatternTable);
    EXPECT_EQ(InstrumentTableOffset, c.InstrumentTable);
    EXPECT_EQ(ProgramTableOffset, c.ProgramTable);
    EXPECT_EQ(OrderLength, c.Length);
    EXPECT_EQ(Speed, c.SongSpeed);
    EXPECT_EQ(static_cast<std::uint16_t>(ReadWord(8) - SongBase), c.End);
  }
}

}  // namespace
