// The player state's snapshot: it holds every value of the state, and a state put back plays on
// as the one saved.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "song/SongImage.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "tests/support/TestSupport.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names of the globals a source declares or defines at file level, as the given pattern
// finds them (its first group is the name).
std::set<std::string> Globals(const std::string& path, const std::regex& pattern) {
  const std::string text = ReadText(path);
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

std::set<std::string> SnapshotNames() {
  std::set<std::string> names;
#define VELLOMAR_NAME(name) names.insert(#name);
  VELLOMAR_PLAYER_VALUES(VELLOMAR_NAME)
  VELLOMAR_PLAYER_CACHES(VELLOMAR_NAME)
#undef VELLOMAR_NAME
  return names;
}

// A global added to the player state and not to the snapshot's lists would be lost by every
// save and restore: the header's declarations and the definitions must be the lists' names.
TEST(PlayerSnapshot, HoldsEveryValueThePlayerStateDeclares) {
  const std::string dir = std::string(VELLOMAR_SOURCE_DIR) + "/synth/";
  const std::set<std::string> declared =
      Globals(dir + "PlayerState.h", std::regex(R"(\nextern [^;(]*?\b(\w+)(\[[^\]]*\])*;)"));
  const std::set<std::string> defined =
      Globals(dir + "PlayerState.cpp", std::regex(R"(\n(?!static|namespace|template|return)[A-Za-z_][\w:<>]* (\w+)(\[[^\]]*\])*;)"));
  ASSERT_GT(declared.size(), 20u) << "the declarations were not found";
  EXPECT_EQ(declared, SnapshotNames());
  EXPECT_EQ(defined, SnapshotNames());
}

// A song whose voices play notes through a program and an envelope that move every sample.
std::vector<std::uint8_t> Moving(std::uint8_t speed) {
  TestSong song;
  song.Speed = speed;
  song.OrderLength = 6;
  song.Order = {{0, 1, 0}, {1, 0, 1}};
  song.Patterns = {{100, 0, 40, 3, 102, 2, 52, 1, 98}, {100, 1, 64, 2, 45, 1, 57, 3, 98}};
  song.Instruments = {MakeInstrument(0, 2, 5, 9, 4), MakeInstrument(1, 0, 3, 6, 7)};
  song.Programs = {{MakeStep(0, 4, 1, 1024), MakeStep(12, 4, 0, 3000), LoopMarker()},
                   {MakeStep(-5, 4, 2, 2048, 14)}};
  return song.Build();
}

// Saved partway, overwritten by another image at another rate, and put back: the same values,
// the same image, and the same samples on, in any split of the calls.
TEST(PlayerSnapshot, AStatePutBackPlaysOnAsItWould) {
  const std::vector<std::uint8_t> image = Moving(2), other = Moving(5);
  StartSong(image, 44100);
  Render(30011, 4096);
  PlayerSnapshot saved;
  SavePlayerState(saved);
  const PlayerSnapshot values = CaptureState();
  const std::vector<std::int16_t> first = Render(50000, 4096);

  StartSong(other, 48000);
  Render(77777, 1000);
  PlayerSnapshot elsewhere;
  SavePlayerState(elsewhere);
  EXPECT_FALSE(SamePlayerState(saved, elsewhere));
  RestorePlayerState(saved);
  EXPECT_EQ(FirstDifference(values, CaptureState()), "");
  EXPECT_TRUE(SamePlayerState(saved, CaptureState()));
  EXPECT_EQ(SongData, image.data());
  EXPECT_EQ(Render(50000, 333), first);
}

}  // namespace
