// The studio's command line: the tools' conventions, and what it refuses with which message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/studio/StudioOptions.h"

using studio::ParseStudioArgs;
using studio::StudioOptions;
using studio::StudioOptionTable;
using studio::StudioUsage;

namespace {

// Returns the message of the cli::Failure that parsing throws, or an empty string when the
// arguments are accepted, so a case that expects a refusal fails if none comes. An exception of
// another type passes through and fails the test.
std::string Refusal(const std::vector<std::string>& args) {
  try {
    ParseStudioArgs(args);
  } catch (const cli::Failure& failure) {
    return failure.Message;
  }
  return "";
}

TEST(StudioOptions, TakesTheToolsConventions) {
  const StudioOptions a = ParseStudioArgs({"--from-row=4", "--mute", "1", "--rate=44100", "my.song"});
  EXPECT_EQ(a.Song, "my.song");
  EXPECT_EQ(a.FromRow, 4);
  // Voice v is bit 1 << v, so muting voice 1 clears the value 2.
  EXPECT_EQ(a.Heard, AllVoices & ~2);
  EXPECT_EQ(a.Rate, 44100u);
  const StudioOptions r = ParseStudioArgs({"-r", "44100", "--mute", "0-1", "my.song"});
  EXPECT_EQ(r.Rate, 44100u);
  // A range includes both ends: voices 0 and 1 go, and only voice 2 is left, bit value 4.
  EXPECT_EQ(r.Heard, 4);
  // After a bare -- an argument is a song name even if it starts with a dash. Solo of 0 and 2
  // gives 1 + 4 = 5.
  const StudioOptions b = ParseStudioArgs({"--solo=0,2", "--", "-odd.song"});
  EXPECT_EQ(b.Song, "-odd.song");
  EXPECT_EQ(b.Heard, 5);
  EXPECT_EQ(b.Rate, 0u) << "the sound output's own rate";
  // Neither option needs a song beside it, though an empty command line is refused.
  EXPECT_TRUE(ParseStudioArgs({"--version"}).Version);
  EXPECT_TRUE(ParseStudioArgs({"-h"}).Help);
}

TEST(StudioOptions, RefusesWithAMessage) {
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  // Messages are compared whole. A value that is no number is quoted in its message, while a
  // number out of range is not.
  const Case cases[] = {
      {{}, "no song given (see --help)"},
      {{"a.song", "b.song"}, "give one song, not 'a.song' and 'b.song' (see --help)"},
      {{"-"}, "the song must be a file to watch, not standard input"},
      {{"--loud", "a.song"}, "unknown option --loud (see --help)"},
      {{"--from-row=x", "a.song"}, "--from-row takes an order row number from 0 to 255, not 'x'"},
      {{"--from-row=256", "a.song"}, "--from-row takes an order row number from 0 to 255, not 256"},
      {{"--rate=100", "a.song"}, "--rate takes a whole number of Hz from 8000 to 384000, not 100"},
      {{"a.song", "--rate"}, "--rate needs a value (HZ)"},
      {{"--mute=1", "--solo=2", "a.song"}, "give --mute or --solo once"},
      {{"--mute=1", "--mute=2", "a.song"}, "--mute is given twice"},
      {{"--version=1"}, "--version takes no value"},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& a : c.Args) args += a + " ";
    EXPECT_EQ(Refusal(c.Args), c.Message) << args;
  }
  EXPECT_NE(Refusal({"--mute=3", "a.song"}).find("--mute: "), std::string::npos);
}

TEST(StudioOptions, TheUsageListsEveryOption) {
  const std::string usage = StudioUsage();
  // Going through the option table itself makes an option added there without usage text fail
  // here.
  for (const auto& option : StudioOptionTable()) EXPECT_NE(usage.find(option.Long), std::string::npos) << option.Long;
}

}  // namespace
