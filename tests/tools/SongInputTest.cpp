// A song given to a tool that takes either: a source or an image, told apart by content.
#include <gtest/gtest.h>

#include "tests/tools/SongTestUtil.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/SongInput.h"

namespace {

std::string TextOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The message of a refusal, or "" when the song is taken.
std::string Refusal(const std::string& data, const std::string& name) {
  try {
    cli::TakeSong(data, name);
    return "";
  } catch (const cli::Failure& f) {
    return f.Message;
  }
}

TEST(SongInput, ASourceIsAssembledAndAnImageChecked) {
  const cli::Song source = cli::TakeSong(SmallSong(), "small.song");
  EXPECT_TRUE(source.FromSource);
  EXPECT_EQ(source.Image, MustAssemble(SmallSong()));
  EXPECT_EQ(source.Annotations.PatternNames, (std::vector<std::string>{"tune"}));

  const cli::Song image = cli::TakeSong(TextOf(MustAssemble(SmallSong())), "small.bin");
  EXPECT_FALSE(image.FromSource);
  EXPECT_EQ(image.Image, MustAssemble(SmallSong()));
  EXPECT_TRUE(image.Annotations.PatternNames.empty());
}

TEST(SongInput, RefusalsNameTheFileAndTheReason) {
  Bytes broken = MustAssemble(SmallSong());
  broken.resize(20);
  struct Case {
    std::string Data, Says;
  };
  const Case cases[] = {
      {SmallSong("  E9 8\n"), "bad:14: "},                     // the assembler's message, at its line
      {"\xEF\xBB\xBF" + SmallSong(), "bad:1: the text begins with a byte-order mark"},
      {TextOf(broken), "bad: "},                                // the checker's reason
      {"", "bad: "},
      {"just some words\n", "bad: "},                           // no statement of the format: not a source
      {std::string(70000, '\x01'), "bad: over 65536 bytes, larger than any song image"},
  };
  for (const Case& c : cases) {
    const std::string message = Refusal(c.Data, "bad");
    EXPECT_EQ(message.rfind(c.Says, 0), 0u) << c.Says << " / " << message;
  }
}

}  // namespace
