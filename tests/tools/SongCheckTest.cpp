// The image checker: it accepts the conformance vectors and the assembler's images, and
// refuses, naming the problem, every image in which the player would read outside the bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "song/SongImage.h"
#include "tests/tools/SongTestUtil.h"
#include "tools/songlib/SongCheck.h"

using songlib::CheckSongImage;

namespace {

TEST(SongCheck, AcceptsEveryConformanceVector) {
  const auto vectors = VectorImages();
  ASSERT_EQ(vectors.size(), 16u) << "tests/data/vectors should hold the sixteen images";
  for (const auto& path : vectors) {
    const Bytes image = ReadBytes(path);
    std::string problem;
    EXPECT_TRUE(CheckSongImage(image.data(), image.size(), problem)) << path.filename() << ": " << problem;
  }
}

void SetWord(Bytes& image, std::size_t at, int offset) {
  const int base = (image[0] | image[1] << 8) - 2;
  image[at] = static_cast<std::uint8_t>((offset + base) & 0xFF);
  image[at + 1] = static_cast<std::uint8_t>(((offset + base) >> 8) & 0xFF);
}

// The small song's image (37 bytes): header 0-11, order row 12-14, pattern table 15-16,
// pattern 17-21 = 64 00 1F 08 62, instruments 22-30, program table 31-32, step 33-36.
TEST(SongCheck, RefusesWhatWouldBeReadOutsideTheImage) {
  struct Case {
    const char* What;
    std::function<void(Bytes&)> Break;
    std::string Problem;
  };
  const std::vector<Case> cases = {
      {"header cut", [](Bytes& b) { b.resize(11); }, "the image is 11 bytes, shorter than its 12-byte header"},
      {"too large", [](Bytes& b) { b.resize(65537); }, "the image is 65537 bytes, over the 65536 that 16-bit offsets reach"},
      {"order row cut", [](Bytes& b) { b.resize(13); },
       "order row 0 (OrderLength 3 plays 1 row) lies outside the image at offset 13"},
      {"order rows past the end", [](Bytes& b) { b[10] = 255; b.resize(30); },
       "order row 6 (OrderLength 255 plays 85 rows) lies outside the image at offset 30"},
      {"pattern without entry", [](Bytes& b) { b[13] = 11; },
       "pattern 11 (order row 0, voice 1) has no entry: its pattern table entry at offset 37 lies outside the image"},
      {"pattern outside", [](Bytes& b) { SetWord(b, 15, 40); }, "pattern 0 at offset 40 has no end byte: it runs off the image at offset 40"},
      {"pattern runs off", [](Bytes& b) { SetWord(b, 15, 35); },  // the step's 80 E0 are two relative notes
       "pattern 0 at offset 35 has no end byte: it runs off the image at offset 37"},
      {"operand cut", [](Bytes& b) { b[36] = 0x05; SetWord(b, 15, 36); }, "pattern 0 at offset 36 has no end byte: it runs off the image at offset 37"},
      {"no event first", [](Bytes& b) { b[17] = 99; }, "pattern 0 at offset 17: byte 99 at offset 17 is no event"},
      {"no event for the end", [](Bytes& b) { b[21] = 103; }, "pattern 0 at offset 17: byte 103 at offset 21 is no event"},
      {"no event 127", [](Bytes& b) { b[17] = 127; }, "pattern 0 at offset 17: byte 127 at offset 17 is no event"},
      // The prefix and its operand are the image's last two bytes: the event that the player
      // reads with them would lie past its end.
      {"instrument change cut at the image end", [](Bytes& b) { b[35] = 100; b[36] = 0; SetWord(b, 15, 35); },
       "pattern 0 at offset 35 has no end byte: it runs off the image at offset 37"},
      {"instrument change before the end", [](Bytes& b) { b[19] = 98; },
       "pattern 0 at offset 17: the instrument change at offset 17 is followed by the end byte, not by a note, rest or key off"},
      {"two instrument changes", [](Bytes& b) { b[19] = 100; },
       "pattern 0 at offset 17: the instrument change at offset 17 is followed by another instrument change, not by a note, rest or key off"},
      {"instrument change before no event", [](Bytes& b) { b[19] = 101; },
       "pattern 0 at offset 17: the instrument change at offset 17 is followed by byte 101, which is no event, not by a note, rest or key off"},
      {"instrument without entry", [](Bytes& b) { b[18] = 9; },
       "instrument 9, named by pattern 0, has no entry: its bytes at offset 49 lie outside the image"},
      {"instrument 0 without entry", [](Bytes& b) { SetWord(b, 4, 35); },
       "instrument 0, which every pattern starts with, has no entry: its bytes at offset 35 lie outside the image"},
      {"program without entry", [](Bytes& b) { b[22] = 7; },
       "program 7 of instrument 0 has no entry: its program table entry at offset 45 lies outside the image"},
      {"program outside", [](Bytes& b) { SetWord(b, 31, 34); },
       "program 0 at offset 34 runs off the image at offset 37 without a stay step or an end marker"},
      {"program runs off", [](Bytes& b) { b[36] = 0x00; },  // goes on to a step whose control byte would be at 40
       "program 0 at offset 33 runs off the image at offset 40 without a stay step or an end marker"},
  };
  const Bytes good = MustAssemble(SmallSong());
  ASSERT_EQ(good.size(), 37u);
  std::string problem;
  ASSERT_TRUE(CheckSongImage(good.data(), good.size(), problem)) << problem;
  for (const Case& c : cases) {
    Bytes image = good;
    c.Break(image);
    problem.clear();
    EXPECT_FALSE(CheckSongImage(image.data(), image.size(), problem)) << c.What;
    EXPECT_EQ(problem, c.Problem) << c.What;
    // The same bytes with an end byte behind them that is not part of the image: a checker that
    // read past the end would find it there (the sanitizers catch such a read in the case above).
    Bytes guarded = image;
    guarded.push_back(EndOfPattern);
    problem.clear();
    EXPECT_FALSE(CheckSongImage(guarded.data(), image.size(), problem)) << c.What;
    EXPECT_EQ(problem, c.Problem) << c.What << ", with an end byte behind the image";
  }
}

// What the player never reads is not judged: rows past OrderLength, instruments no pattern
// selects, a program that only an unused instrument names, a first step's control nibble, and
// the bytes of a marker other than its control nibble.
TEST(SongCheck, IgnoresWhatThePlayerNeverReads) {
  const std::string source =
      "load 0\nspeed 1\norderlength 3\n"
      "program first15\n  0 pulse hold 0 width 0 control 15\n  0 pulse hold 0 width 0\n  marker 0 0 0 0xFF\nend\n"
      "program unused\n  0 pulse hold 0 width 0 stay\nend\n"
      "instrument a program first15 attack 0 decay 0 sustain 0 release 0\n"
      "instrument b program unused attack 0 decay 0 sustain 0 release 0\n"
      "pattern x\n  C4 1\nend\n"
      "order\n  x x x\n  x x x\nend\n";
  Bytes image = MustAssemble(source);
  const std::uint16_t programTable = Offset(image, 6);
  image[programTable + 2] = 0xEE;  // program 1's entry points far outside
  image[12 + 3] = 200;             // row 1 names a pattern that does not exist
  std::string problem;
  EXPECT_TRUE(CheckSongImage(image.data(), image.size(), problem)) << problem;
}

// The player's offsets are 16 bits and wrap: a table near offset 65535 has its later entries
// at the start of the image, and the checker follows them there as the player does.
TEST(SongCheck, FollowsOffsetsThatWrapRound65536) {
  // SongBase 0xE000. The program table is put at offset 65534, so program 1's entry is at
  // offset 0: the LoadAddress 0xE002, which points at offset 2. The "step" there is header
  // bytes 2 to 5; its control nibble is the high nibble of the instrument table's address,
  // 0xE0.., so it stays.
  Bytes image = MustAssemble(SmallSong("  inst plain\n  E2 8\n", "  0 pulse hold 0 width 2048 stay\n",
                                       "load 0xE002\nspeed 12\norderlength 3\n"));
  image[22] = 1;                           // instrument 0 plays program 1
  image[6] = 0xFE;                         // ProgramTableAddress 0xDFFE: offset 65534
  image[7] = 0xDF;
  std::string problem;
  EXPECT_TRUE(CheckSongImage(image.data(), image.size(), problem)) << problem;
  image[5] = 0xD0;                         // the stay nibble becomes 13: the walk goes on and runs off
  EXPECT_FALSE(CheckSongImage(image.data(), image.size(), problem));
}

// In an image of 65536 bytes every 16-bit offset is inside, so nothing runs off; a pattern or
// program that never ends shows as one that runs round the whole image, and the walk stops.
TEST(SongCheck, RefusesEndlessWalksInAFullImage) {
  // Every byte 0x87 (a relative note; a step control nibble of 8). LoadAddress 0x8789 makes
  // SongBase 0x8787, so every table lies at offset 0 and every entry points at offset 0.
  Bytes image(65536, 0x87);
  image[0] = 0x89;
  std::string problem;
  EXPECT_FALSE(CheckSongImage(image.data(), image.size(), problem));
  EXPECT_EQ(problem, "pattern 135 at offset 0 has no end byte: its events run round the whole image");
  image[100] = 98;  // the pattern now ends; instrument 0's program 137 starts at offset 0
  EXPECT_FALSE(CheckSongImage(image.data(), image.size(), problem));
  EXPECT_EQ(problem, "program 137 at offset 0 never stays or loops: its steps run round the whole image");
  image[103] = 0xE0;  // a stay step at offset 100
  EXPECT_TRUE(CheckSongImage(image.data(), image.size(), problem)) << problem;
}

}  // namespace
