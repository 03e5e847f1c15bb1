// The studio's keys and the position it shows.
#include <gtest/gtest.h>

#include <vector>

#include "tools/studio/Keys.h"
#include "tools/studio/Position.h"

using studio::Action;
using studio::AfterMute;
using studio::AfterSolo;
using studio::CtrlC;
using studio::Escape;
using studio::KeyAction;
using studio::KeyCodes;
using studio::KeyReader;
using studio::MinutesSeconds;
using studio::NextRow;
using studio::PositionOf;
using studio::PreviousRow;
using studio::RowKeys;
using studio::SongPosition;

namespace {

// Made-up codes for the three special keys, above the range of character codes so that they cannot
// be mistaken for a typed character.
constexpr KeyCodes Codes{1001, 1002, 1003};

// One numbering: the keys 0, 1, 2 are voices 0, 1, 2, as on the screen and in --mute; solo and
// the grid take a plain prefix key that every terminal sends as it is.
TEST(StudioKeys, EachKeyAsksForItsAction) {
  struct Case {
    std::vector<int> Keys;
    Action What;
    int Voice;
  };
  const Case cases[] = {
      {{' '}, Action::PauseResume, -1},  {{1001}, Action::PreviousRow, -1}, {{1002}, Action::NextRow, -1},
      {{1003}, Action::FirstRow, -1},    {{'0'}, Action::Mute, 0},          {{'1'}, Action::Mute, 1},
      {{'2'}, Action::Mute, 2},          {{'s', '0'}, Action::Solo, 0},     {{'s', '2'}, Action::Solo, 2},
      {{'S', '1'}, Action::Solo, 1},     {{'g', '1'}, Action::Grid, 1},     {{'G', '2'}, Action::Grid, 2},
      {{'l'}, Action::LoopRow, -1},      {{'b'}, Action::PreviousVersion, -1}, {{'?'}, Action::Help, -1},
      {{'q'}, Action::Quit, -1},         {{CtrlC}, Action::Quit, -1},       {{'s', 'q'}, Action::Quit, -1},
      {{'g', 'l'}, Action::LoopRow, -1}, {{'s', Escape}, Action::None, -1}, {{'s', 's'}, Action::None, -1},
      {{'s', 'g'}, Action::None, -1},    {{'s', '3'}, Action::None, -1},    {{'3'}, Action::None, -1},
      {{'!'}, Action::None, -1},         {{'x'}, Action::None, -1},
  };
  for (const Case& c : cases) {
    KeyReader reader(Codes);
    KeyAction action;
    for (int key : c.Keys) action = reader.Read(key);
    EXPECT_EQ(static_cast<int>(action.What), static_cast<int>(c.What)) << "keys " << c.Keys.front() << " ...";
    if (c.Voice >= 0) {
      EXPECT_EQ(action.Voice, c.Voice) << "keys " << c.Keys.front() << " ...";
    }
    EXPECT_EQ(reader.Waiting(), KeyReader::Prefix::None);
  }
  KeyReader reader(Codes);
  reader.Read('s');
  EXPECT_EQ(reader.Waiting(), KeyReader::Prefix::Solo);
  reader.Read('g');
  reader.Read('g');
  EXPECT_EQ(reader.Waiting(), KeyReader::Prefix::Grid);
}

TEST(StudioKeys, MuteTogglesAVoiceAndSoloHearsItAloneOrAllAgain) {
  // Bit n stands for voice n: muting voice 1 turns 7 into 5, and muting it again gives 7 back.
  EXPECT_EQ(AfterMute(AllVoices, 1), 5);
  EXPECT_EQ(AfterMute(5, 1), AllVoices);
  EXPECT_EQ(AfterMute(1, 0), 0);
  EXPECT_EQ(AfterSolo(AllVoices, 2), 4);
  EXPECT_EQ(AfterSolo(4, 2), AllVoices);
  // Voice 2 is heard alone here, so a solo of voice 0 replaces it. All voices come back when the
  // voice asked for is already the single one heard.
  EXPECT_EQ(AfterSolo(4, 0), 1);
  EXPECT_EQ(AfterSolo(5, 0), 1);
}

TEST(StudioPosition, BarBeatAndTimeFollowTheUnitsOfTheSong) {
  // 48000 Hz: a tick is 600 samples, a unit of Speed 12 is 7200 samples (150 ms); a bar is 16
  // units, 115200 samples.
  struct Case {
    std::int64_t Sample, Loop;
    std::uint8_t Speed;
    int Bar, Beat;
    std::int64_t InLoop;
  };
  // A beat is 4 units, 28800 samples at Speed 12. Bars and beats count from 1, so 13 bars and 3
  // beats gone read as bar 14, beat 4. A loop start of -1 leaves the sample as it is, while sample
  // 1000 with a loop start of 900 gives 100. Speed 0 counts like Speed 1.
  const Case cases[] = {
      {0, -1, 12, 1, 1, 0},          {7199, -1, 12, 1, 1, 7199},    {28800, -1, 12, 1, 2, 28800},
      {115199, -1, 12, 1, 4, 115199}, {115200, -1, 12, 2, 1, 115200}, {115200 * 13 + 3 * 28800, -1, 12, 14, 4, 115200 * 13 + 3 * 28800},
      {1000, 900, 12, 1, 1, 100},    {600 * 4, -1, 1, 1, 2, 2400},    {600 * 4, -1, 0, 1, 2, 2400},
  };
  for (const Case& c : cases) {
    const SongPosition p = PositionOf(3, c.Sample, 48000, c.Speed, c.Loop);
    EXPECT_EQ(p.Row, 3);
    EXPECT_EQ(p.Bar, c.Bar) << c.Sample;
    EXPECT_EQ(p.Beat, c.Beat) << c.Sample;
    EXPECT_EQ(p.SampleInLoop, c.InLoop) << c.Sample;
  }
  EXPECT_EQ(MinutesSeconds(0, 48000), "0:00");
  // One sample short of 215 seconds still shows 214, which is 3:34.
  EXPECT_EQ(MinutesSeconds(48000 * 215 - 1, 48000), "3:34");
  EXPECT_EQ(MinutesSeconds(48000 * 215, 48000), "3:35");
  EXPECT_EQ(MinutesSeconds(48000 * 3600 + 48000 * 9, 48000), "60:09");
}

TEST(StudioPosition, RowsGoRoundAtBothEnds) {
  EXPECT_EQ(NextRow(4, 32), 5);
  EXPECT_EQ(NextRow(31, 32), 0);
  EXPECT_EQ(PreviousRow(0, 32), 31);
  EXPECT_EQ(PreviousRow(5, 32), 4);
  EXPECT_EQ(NextRow(0, 1), 0);
  EXPECT_EQ(PreviousRow(0, 1), 0);
}

// Against a clock of the test's own: keys faster than the sound move on from the row asked for.
TEST(StudioPosition, RowKeysMoveOnFromTheRowAskedForUntilItIsHeard) {
  RowKeys keys;
  EXPECT_EQ(keys.From(4, 1000), 4);
  keys.Asked(5, 1000);
  EXPECT_EQ(keys.From(4, 1010), 5);  // not heard yet: a second key goes on from 5
  keys.Asked(6, 1020);
  EXPECT_EQ(keys.From(4, 1030), 6);
  keys.Heard(4);
  EXPECT_EQ(keys.From(4, 1040), 6);
  // Hearing the row last asked for ends the request; hearing row 4 above did not.
  keys.Heard(6);
  EXPECT_EQ(keys.From(6, 1100), 6);
  EXPECT_EQ(keys.From(7, 1200), 7);  // heard, and played on into the next row
  keys.Asked(3, 2000);
  // The hold runs from the time of asking and is over at exactly HoldMilliseconds, not one later.
  EXPECT_EQ(keys.From(9, 2000 + RowKeys::HoldMilliseconds - 1), 3);
  EXPECT_EQ(keys.From(9, 2000 + RowKeys::HoldMilliseconds), 9);  // a row never heard is let go
}

}  // namespace
