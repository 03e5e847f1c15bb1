// vellomar-songc's command line, run in-process: what it writes, its report, and a clear
// message with exit code 2 for every kind of bad input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "song/Tune.h"
#include "tests/tools/SongTestUtil.h"
#include "tools/songc/Songc.h"
#include "tools/songc/TuneImage.h"

namespace {

struct Outcome {
  int Code;
  std::string Out, Err;
};

Outcome Songc(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = RunSongc(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(Songc, AssemblesToAnImageAndCpp) {
  const auto dir = ScratchDir();
  WriteBytes(dir / "small.song", SmallSong());
  const Outcome r = Songc({(dir / "small.song").string(), "-o", (dir / "small.bin").string(), "--cpp",
                         (dir / "SongImage.cpp").string(), "--expect-size", "37"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(ReadBytes(dir / "small.bin"), MustAssemble(SmallSong()));
  const std::string cpp = ReadText(dir / "SongImage.cpp");
  EXPECT_NE(cpp.find("#include \"song/SongImage.h\"\n"), std::string::npos);
  EXPECT_NE(cpp.find("const std::uint8_t SongImage[] = {\n"
                     "    0x00, 0x15, 0x0D, 0x15, 0x14, 0x15, 0x1D, 0x15, 0x23, 0x15, 0x03, 0x0C, 0x00, 0x00, 0x00, 0x0F,  // 0\n"
                     "    0x15, 0x64,"),
            std::string::npos)
      << cpp;
  EXPECT_NE(cpp.find("0x80, 0xE0,  // 32\n};\n\nconst std::uint32_t SongImageSize = 37;\n"), std::string::npos) << cpp;
}

// One row of three 4-unit patterns at Speed 1: the row ends at the fourth tick of voice 0,
// which falls on the sample with index 4 * (rate div 80), so the loop is that plus one sample.
TEST(Songc, ReportGivesRegionsRowsAndRenderedPlaytime) {
  const auto dir = ScratchDir();
  WriteBytes(dir / "row.song", SmallSong("  E2 4\n", "  0 pulse hold 0 width 2048 stay\n", "load 0x1500\nspeed 1\norderlength 3\n"));
  const Outcome r = Songc({(dir / "row.song").string(), "--report"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  for (const char* line : {
           "Image: 35 bytes, SongBase 5374 (LoadAddress 5376), OrderLength 3, Speed 1\n",
           "  header                 0 to    11     12 bytes  \n",
           "  patterns              17 to    19      3 bytes  1 pattern\n",
           "  program steps         31 to    34      4 bytes  1 step\n",
           "Counts: 1 order row played (of 1), 1 pattern, 3 instruments, 1 program, 1 step\n",
           "  row  0:   0   0   0  4 units\n",
           "Loop: 4 units in 1 row\n",
           "  at  44100 Hz: 2205 samples, 0.050 s (00:00)\n",
           "  at  48000 Hz: 2401 samples, 0.050 s (00:00)\n",
       }) {
    EXPECT_NE(r.Out.find(line), std::string::npos) << line << "in:\n" << r.Out;
  }
}

TEST(Songc, DisassemblesAndChecks) {
  const auto dir = ScratchDir();
  const Bytes image = MustAssemble(SmallSong());
  WriteBytes(dir / "small.bin", std::string(image.begin(), image.end()));
  Outcome r = Songc({"--disassemble", (dir / "small.bin").string(), "-o", (dir / "back.song").string()});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(MustAssemble(ReadText(dir / "back.song")), image);
  r = Songc({"--check", (dir / "small.bin").string()});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, (dir / "small.bin").string() + ": 37 bytes, safe to play\n");
  EXPECT_EQ(Songc({"--help"}).Code, 0);
}

TEST(Songc, BadInputGivesAMessageAndExitCode2) {
  const auto dir = ScratchDir();
  const std::string bad = (dir / "bad.song").string();
  WriteBytes(bad, SmallSong("  E2 8\n  inst nobody\n  E2 8\n"));
  const std::string good = (dir / "good.bin").string();
  const Bytes image = MustAssemble(SmallSong());
  WriteBytes(good, std::string(image.begin(), image.end()));
  const std::string broken = (dir / "broken.bin").string();
  WriteBytes(broken, std::string(image.begin(), image.begin() + 30));
  const std::string shuffled = (dir / "shuffled.bin").string();
  WriteBytes(shuffled, std::string(image.begin(), image.end()) + "x");
  const std::string huge = (dir / "huge.bin").string();
  WriteBytes(huge, std::string(70000, '\0'));
  const std::string out = (dir / "out.bin").string();

  struct Case {
    std::vector<std::string> Args;
    std::string Message;  // what stderr must contain
  };
  const std::vector<Case> cases = {
      {{}, "vellomar-songc: no input given\nusage:"},
      {{"--frobnicate"}, "vellomar-songc: unknown option --frobnicate (see --help)\n"},
      {{"-o"}, "vellomar-songc: -o needs a value (FILE)\n"},
      {{"a.song", "b.song"}, "vellomar-songc: one input only: 'a.song' and 'b.song'\n"},
      {{(dir / "missing.song").string()}, "missing.song: cannot open: No such file or directory\n"},
      {{dir.string()}, ": is a folder, not a file\n"},
      {{bad, "-o", out}, "bad.song:15: unknown instrument 'nobody'\n"},
      {{good, "--expect-size", "many"}, "vellomar-songc: --expect-size takes a byte count from 0 to 65536, not 'many'\n"},
      {{"--check", broken}, "broken.bin: program 0 of instrument 0 has no entry: its program table entry at offset 31 lies outside the image\n"},
      {{"--check", huge}, "huge.bin: over 65536 bytes, larger than any song image\n"},
      {{"--check", good, "--expect-size", std::to_string(TuneImageSize)},
       "good.bin: the image is 37 bytes, not the " + std::to_string(TuneImageSize) +
           " that --expect-size asks for. The build fixes the tune's size (VELLOMAR_TUNE_SIZE in song/Tune.cmake)"},
      {{"--check", good, "-o", out}, "vellomar-songc: --check writes no image: no -o or --cpp\n"},
      {{"--disassemble", shuffled}, "shuffled.bin: the song format cannot express this image's layout: its end address"},
      {{"--disassemble", broken}, "broken.bin: program 0 of instrument 0 has no entry"},
      {{"--disassemble", good, "--report"}, "vellomar-songc: --disassemble takes only -o and --names\n"},
      {{"--check", good, "--check", good}, "vellomar-songc: --check is given twice\n"},
      {{"--check", good, "--disassemble", good}, "vellomar-songc: give one of --disassemble and --check\n"},
      {{"--check", bad}, "bad.song: is a song source, not a song image: assemble it first (vellomar-songc " + bad + " -o IMAGE)\n"},
      {{"--disassemble", bad}, "bad.song: is a song source, not a song image"},
      {{good}, "good.bin: is a song image, not a song source: --check, --report or --disassemble take images\n"},
      {{bad, "-o", bad}, "vellomar-songc: " + bad + ": is the input; give another output\n"},
      {{bad, "--cpp", (dir / "." / "bad.song").string()}, "bad.song: is the input; give another output\n"},
      {{"--disassemble", good, "-o", good}, "good.bin: is the input; give another output\n"},
      {{bad, "-o", out, "--cpp", out}, "out.bin: given for both -o and --cpp\n"},
      {{bad, "-o", "-", "--cpp", "-"}, "-o - and --cpp - would both write to standard output\n"},
      {{bad, "-o", out, "--cpp", (dir / "missing" / "x.cpp").string()}, "x.cpp: cannot be created: the folder "},
      {{bad, "-o", dir.string()}, ": is a folder\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = Songc(c.Args);
    EXPECT_EQ(r.Code, SongcBadInput) << c.Message;
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << "expected: " << c.Message << "\ngot: " << r.Err;
    EXPECT_TRUE(r.Out.empty()) << r.Out;
  }
  // A refused song leaves no output behind that a build could take for up to date, and no
  // input is touched.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(ReadText(bad), SmallSong("  E2 8\n  inst nobody\n  E2 8\n"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 5);
}

// Both outputs of one run are written, or neither: an --cpp that cannot be created keeps the
// image from being written too.
TEST(Songc, WritesAllOutputsOrNone) {
  const auto dir = ScratchDir();
  const std::string source = (dir / "small.song").string(), image = (dir / "small.bin").string();
  WriteBytes(source, SmallSong());
  WriteBytes(image, "an older image");
  const Outcome r = Songc({source, "-o", image, "--cpp", (dir / "no" / "x.cpp").string()});
  EXPECT_EQ(r.Code, SongcBadInput);
  EXPECT_EQ(ReadText(image), "an older image");
  const Outcome ok = Songc({source, "--output=" + image, "--cpp=" + (dir / "x.cpp").string(), "--expect-size=37"});
  ASSERT_EQ(ok.Code, 0) << ok.Err;
  EXPECT_EQ(ReadBytes(image), MustAssemble(SmallSong()));
  EXPECT_NE(ReadText(dir / "x.cpp").find("SongImageSize = 37;"), std::string::npos);
  // - is standard output.
  const Outcome out = Songc({source, "-o", "-"});
  EXPECT_EQ(Bytes(out.Out.begin(), out.Out.end()), MustAssemble(SmallSong()));
  EXPECT_EQ(Songc({"--check", image, "-q"}).Out, "");
  EXPECT_EQ(Songc({"--version"}).Out.rfind("vellomar-songc ", 0), 0u);
}

// The tune's build step writes what vellomar-songc -o and --cpp write (but for the tool named in
// the comment), and refuses as it does, leaving the outputs that were there.
TEST(Songc, TheTunesBuildStepWritesWhatSongcWrites) {
  const auto dir = ScratchDir();
  const std::string source = (dir / "small.song").string();
  WriteBytes(source, SmallSong());
  ASSERT_EQ(Songc({source, "-o", (dir / "songc.bin").string(), "--cpp", (dir / "songc.inc").string()}).Code, 0);
  std::ostringstream err;
  ASSERT_EQ(RunTuneImage({source, "-o", (dir / "tune.bin").string(), "--cpp", (dir / "tune.inc").string(),
                          "--expect-size", "37"},
                         err),
            0)
      << err.str();
  EXPECT_EQ(ReadBytes(dir / "tune.bin"), ReadBytes(dir / "songc.bin"));
  std::string songcCpp = ReadText(dir / "songc.inc");
  songcCpp.replace(songcCpp.find("vellomar-songc"), 14, "vellomar-tune-image");
  EXPECT_EQ(ReadText(dir / "tune.inc"), songcCpp);

  const std::string bad = (dir / "bad.song").string();
  WriteBytes(bad, SmallSong("  E2 8\n  inst nobody\n  E2 8\n"));
  const struct {
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {{}, "vellomar-tune-image: give one song source"},
      {{bad, "-o", (dir / "tune.bin").string()}, "bad.song:15: unknown instrument 'nobody'\n"},
      {{source, "-o", (dir / "tune.bin").string(), "--expect-size", "36"}, "the image is 37 bytes, not the 36"},
      {{source, "-o", (dir / "tune.bin").string(), "--cpp", (dir / "no" / "x.inc").string()},
       "x.inc: cannot be created"},
      {{source, "-o", "-"}, "the tune's outputs are files, not standard output"},
      {{source, "--cpp", source}, "small.song: is the input; give another output"},
  };
  for (const auto& c : cases) {
    std::ostringstream message;
    EXPECT_EQ(RunTuneImage(c.Args, message), 2) << c.Message;
    EXPECT_NE(message.str().find(c.Message), std::string::npos)
        << "expected: " << c.Message << "\ngot: " << message.str();
  }
  EXPECT_EQ(ReadBytes(dir / "tune.bin"), ReadBytes(dir / "songc.bin"));
}

// The report gives the loop's length however long it is: at speed 0 every event lasts 65536
// ticks, and this loop lasts about 27 minutes.
TEST(Songc, ReportGivesEveryLoopsLength) {
  const auto dir = ScratchDir();
  WriteBytes(dir / "slow.song", SmallSong("  E2 8\n  rest 1\n", "  0 pulse hold 0 width 2048 stay\n",
                                         "load 0x1500\nspeed 0\norderlength 3\n"));
  const Outcome r = Songc({(dir / "slow.song").string(), "--report"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  // Two events of 65536 ticks of 551 samples, and the sample of the row change.
  EXPECT_NE(r.Out.find("  at  44100 Hz: " + std::to_string(2 * 65536 * 551 + 1) + " samples"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("limit"), std::string::npos) << r.Out;
}

// A failed write to standard output is a failure.
TEST(Songc, AFullStandardOutputIsAFailure) {
  std::ostringstream out, err;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(RunSongc({"--help"}, out, err), SongcBadInput);
  EXPECT_NE(err.str().find("standard output: cannot be written"), std::string::npos) << err.str();
}

}  // namespace
