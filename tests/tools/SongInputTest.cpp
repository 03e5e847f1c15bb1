// A song given to a tool by file: a source or an image, told apart by content.
#include <gtest/gtest.h>

#include "tests/tools/SongTestUtil.h"
#include "tools/songlib/SongInput.h"

namespace {

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(SongInput, SourcesAreTextAndImagesAreNot) {
  const Bytes image = MustAssemble(SmallSong());
  EXPECT_FALSE(IsSongSource(image.data(), image.size()));
  for (const char* text : {"load 5376\n", "# a song\nload 1\n", "\xEF\xBB\xBF# with a byte-order mark\n",
                           "\n\n  \tspeed 12\r\n", "pattern x\n"}) {
    const Bytes bytes = BytesOf(text);
    EXPECT_TRUE(IsSongSource(bytes.data(), bytes.size())) << text;
  }
  for (const std::string& text : {std::string(""), std::string("   \n"), std::string("12 load\n"),
                                 std::string("load 5376\n\x01"), std::string("load\0 5376", 10), std::string("load\x7f")}) {
    const Bytes bytes = BytesOf(text);
    EXPECT_FALSE(IsSongSource(bytes.data(), bytes.size())) << text;
  }
}

TEST(SongInput, ASourceIsAssembledAndAnImageChecked) {
  SongInput song;
  std::string problem;
  ASSERT_TRUE(TakeSong(BytesOf(SmallSong()), "small.song", song, problem)) << problem;
  EXPECT_TRUE(song.FromSource);
  EXPECT_EQ(song.Image, MustAssemble(SmallSong()));
  EXPECT_EQ(song.Notes.PatternNames, (std::vector<std::string>{"tune"}));

  ASSERT_TRUE(TakeSong(MustAssemble(SmallSong()), "small.bin", song, problem)) << problem;
  EXPECT_FALSE(song.FromSource);
  EXPECT_TRUE(song.Notes.PatternNames.empty());

  EXPECT_FALSE(TakeSong(BytesOf(SmallSong("  E9 8\n")), "bad.song", song, problem));
  EXPECT_EQ(problem.rfind("bad.song:14: ", 0), 0u) << problem;
  Bytes broken = MustAssemble(SmallSong());
  broken.resize(20);
  EXPECT_FALSE(TakeSong(broken, "broken.bin", song, problem));
  EXPECT_EQ(problem.rfind("broken.bin: ", 0), 0u) << problem;

  EXPECT_FALSE(ReadSong("/nonexistent/song", song, problem));
  EXPECT_NE(problem.find("/nonexistent/song: cannot open: "), std::string::npos) << problem;
}

}  // namespace
