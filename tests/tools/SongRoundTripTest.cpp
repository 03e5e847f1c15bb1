// The disassembler: assembling its source gives the same bytes, for the vectors, the tests'
// own songs and the tune; images whose layout the format cannot express are refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/tools/SongTestUtil.h"
#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongDisassemble.h"

using songlib::DisassembleSong;
using songlib::DisassemblyOptions;

namespace {

// Both forms: the compact one (the default) and one event a line.
void ExpectRoundTrip(const Bytes& image, const std::string& name) {
  for (bool longForm : {false, true}) {
    std::string source, problem;
    DisassemblyOptions options;
    options.Long = longForm;
    ASSERT_TRUE(DisassembleSong(image.data(), image.size(), name, source, problem, options)) << name << ": " << problem;
    Bytes again;
    std::string error;
    songlib::SongAnnotations notes;
    ASSERT_TRUE(songlib::AssembleSong(source, name + ".song", again, error, &notes)) << error;
    EXPECT_EQ(again, image) << name << (longForm ? " (long)" : "") << ":\n" << source;
    // A row that cuts a pattern says so: no warning of events that never play, nor of a cut said in vain.
    for (const songlib::SongWarning& w : notes.Warnings) {
      EXPECT_EQ(w.Text.find("say that the cut is meant"), std::string::npos) << name << ": " << w.Text;
      EXPECT_EQ(w.Text.find("is marked cut"), std::string::npos) << name << ": " << w.Text;
    }
  }
}

TEST(SongRoundTrip, ConformanceVectors) {
  const auto vectors = VectorImages();
  ASSERT_EQ(vectors.size(), 16u);
  for (const auto& path : vectors) ExpectRoundTrip(ReadBytes(path), path.filename().string());
}

// Songs that use every kind of event and step, markers with bytes of their own, first steps
// with control 15, steps past a stay, unused rows, durations 0 and relative moves at both ends.
TEST(SongRoundTrip, TestSongs) {
  const std::vector<std::string> sources = {
      SmallSong(),
      SmallSong(" A#-1 0\n +8 8\n -7 1\n +0 3\n rest 255\n off 0\n inst 2\n note 97 1\n inst second\n -1 2\n",
                " -128 wave 15 hold 15 width 4095 control 15\n +127 mute hold 0 width 0 control 9\n"
                " 0 pulse hold 3 width 1 stay\n 0 wave 3 hold 0 width 0\n marker 1 2 3 0xF4\n"),
      SmallSong(" E2 8\n", " 0 pulse hold 0 width 2048\n loop\n", "load 1\nspeed 0\norderlength 0\n"),
  };
  for (const std::string& source : sources) ExpectRoundTrip(MustAssemble(source), "test");
}

TEST(SongRoundTrip, Tune) {
  const Bytes image = MustAssemble(ReadText(TuneSource()), "vellomar.song");
  ASSERT_FALSE(image.empty());
  ExpectRoundTrip(image, "vellomar.bin");
}

// The player finds every region through the header, so an image may hold its regions in any
// order, share bytes or leave gaps; the format lays them out in one order without gaps and
// cannot say so.
TEST(SongRoundTrip, RefusesLayoutsTheFormatCannotExpress) {
  struct Case {
    const char* What;
    std::function<void(Bytes&)> Change;
    std::string Problem;
  };
  // Two patterns: pattern table 15-18, tune 19-23, other 24-26; instruments 27-35, program
  // table 36-37, step 38-41.
  std::string source = SmallSong();
  source.replace(source.find("order\n"), 6, "pattern other\n  rest 1\nend\norder\n");
  const Bytes good = MustAssemble(source);
  const std::string cannot = "the song format cannot express this image's layout: ";
  const std::string tail = " (the format lays the regions out in a fixed order, without gaps)";
  const std::vector<Case> cases = {
      {"extra byte", [](Bytes& b) { b.push_back(0); },
       "its end address gives offset 42 as its end, but it is 43 bytes long"},
      {"shared pattern", [](Bytes& b) { b[17] = b[15]; b[18] = b[16]; },  // pattern 1's entry = pattern 0's
       "pattern 1 starts at offset 19, not right after the pattern before it at offset 24"},
      {"unplayed pattern not well formed", [](Bytes& b) { b[24] = 99; },
       "pattern 1 at offset 24: byte 99 at offset 24 is no event"},
      {"instrument without program entry", [](Bytes& b) { b[33] = 5; },
       "instrument 2 names program 5, which has no entry in its program table"},
  };
  std::string sourceOut, problem;
  ASSERT_TRUE(DisassembleSong(good.data(), good.size(), "x.bin", sourceOut, problem)) << problem;

  // A row that does not play may name any pattern number; the source can only name patterns.
  std::string twoRows = SmallSong();
  twoRows.replace(twoRows.find("  tune tune tune\n"), 17, "  tune tune tune\n  tune tune tune\n");
  Bytes unplayed = MustAssemble(twoRows);
  unplayed[15] = 9;
  EXPECT_FALSE(DisassembleSong(unplayed.data(), unplayed.size(), "x.bin", sourceOut, problem));
  EXPECT_EQ(problem, cannot + "order row 1 names pattern 9, which has no entry in its pattern table" + tail);

  for (const Case& c : cases) {
    Bytes image = good;
    c.Change(image);
    EXPECT_FALSE(DisassembleSong(image.data(), image.size(), "x.bin", sourceOut, problem)) << c.What;
    EXPECT_EQ(problem, cannot + c.Problem + tail) << c.What;
  }
}

}  // namespace
