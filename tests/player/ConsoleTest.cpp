// The console text: the info block, line by line with each line shown at once, and the clock
// in the top-left corner.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/SoundOutput.h"
#include "player/Console.h"
#include "player/ConsoleStream.h"
#include "song/Tune.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "tests/audio/FakePlatform.h"

namespace {

using Log = std::vector<std::string>;

class Console : public testing::Test {
 protected:
  void SetUp() override { ResetFake(); }
  void TearDown() override { ReleaseFake(); }
};

TEST_F(Console, InfoBlockIsSevenLinesEachShownAtOnce) {
  DeviceCaps.dwMaxSecondarySampleRate = 48000;
  ShowInfoBlock();
  EXPECT_EQ(Fake.Log, (Log{"cout " + LineEnd, "cout " + LineEnd, "cout Tarnquist/Oxbel - Vellomar" + LineEnd,
                           "cout " + LineEnd, std::string("cout Playtime:  ") + TunePlaytime + LineEnd,
                           "cout Data size: " + std::to_string(TuneImageSize) + " bytes" + LineEnd,
                           "cout Output:    48000 Hz" + LineEnd}));
}

TEST_F(Console, InfoBlockWritesTheRateWithoutSeparators) {
  DeviceCaps.dwMaxSecondarySampleRate = 100000;
  ShowInfoBlock();
  EXPECT_EQ(Fake.Log.back(), "cout Output:    100000 Hz" + LineEnd);
}

TEST_F(Console, ClockShowsTheRenderedTimeAtTheTopLeftCorner) {
  struct Case {
    std::uint32_t Rate;
    std::int64_t Samples;
    const char* Clock;
  };
  const Case cases[] = {
      {44100, 0, "00:00"},
      {44100, 60 * 44100 - 1, "00:59"},
      {44100, 60 * 44100, "01:00"},
      {48000, 3599 * 48000, "59:59"},
      {48000, 3600 * 48000, "60:00"},  // no hours
      {48000, 5999 * 48000, "99:59"},
      {48000, 6000 * 48000, "100:00"},
      {200000, 6330LL * 200000, "105:30"},
      {3000000000u, 61LL * 3000000000LL, "01:01"},  // the rate is widened without sign
      // The highest count, at the lowest rate and at the highest: the tens of minutes grow to
      // 17 and 7 digits.
      {1, INT64_MAX, "153722867280912930:07"},
      {4294967295u, INT64_MAX, "35791394:08"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Clock);
    Fake.Log.clear();
    SampleRate = c.Rate;
    SamplesPlayed = c.Samples;
    ShowClock();
    EXPECT_EQ(Fake.Log, (Log{"SetConsoleCursorPosition stdout 0 0", std::string("cout ") + c.Clock}));
  }
}

// The stream holds text until a line end or a flush, and a text longer than its buffer still
// arrives whole and in order.
TEST_F(Console, TextWaitsForALineEndOrAFlush) {
  PutText("00:");
  PutNumber(18446744073709551615ull);
  EXPECT_TRUE(Fake.Log.empty());
  FlushText();
  EXPECT_EQ(Fake.Log, (Log{"cout 00:18446744073709551615"}));

  Fake.Log.clear();
  Fake.Output.clear();
  std::string longText;
  for (int i = 0; i < 30; ++i) longText += "Tarnquist ";
  PutText(longText.c_str());
  PutLineEnd();
  EXPECT_EQ(Fake.Output, longText + LineEnd);
  EXPECT_EQ(Fake.Log.back().substr(Fake.Log.back().size() - LineEnd.size()), LineEnd);
}

}  // namespace
