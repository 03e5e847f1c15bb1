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

using songc::RunSongc;
using songc::RunTuneImage;
using songc::SongcBadInput;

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
  // The image of --check and --disassemble may be the operand: an option word after them is
  // an option, never the file.
  const std::string small = (dir / "small.bin").string();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--check", "-q", small}, {"-q", "--check", small}, {"--check=" + small, "-q"}, {"--check", small, "-q"}}) {
    r = Songc(args);
    EXPECT_EQ(r.Code, 0) << args[0] << " " << args[1] << ": " << r.Err;
    EXPECT_EQ(r.Out, "") << args[0] << " " << args[1];
  }
  r = Songc({"--disassemble", "-o", (dir / "back2.song").string(), small});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(MustAssemble(ReadText(dir / "back2.song")), image);
  EXPECT_EQ(Songc({"--check", "-q"}).Err, "vellomar-songc: no input given\n");
  EXPECT_EQ(Songc({"--check", small, "other.bin"}).Err,
            "vellomar-songc: --check takes the place of the source: give one input\n");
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
      {{bad, "-o", out}, "bad.song:15: unknown instrument 'nobody': define it (instrument nobody ...) or name one that is\n"},
      {{good, "--expect-size", "many"}, "vellomar-songc: --expect-size takes a byte count from 0 to 65536, not 'many'\n"},
      {{"--check", broken}, "broken.bin: program 0 of instrument 0 has no entry: its program table entry at offset 31 lies outside the image\n"},
      {{"--check", huge}, "huge.bin: over 65536 bytes, larger than any song image\n"},
      {{"--check", good, "--expect-size", std::to_string(TuneImageSize)},
       "good.bin: the image is 37 bytes, not the " + std::to_string(TuneImageSize) +
           " that --expect-size asks for. The build fixes the tune's size (VELLOMAR_TUNE_SIZE in song/Tune.cmake)"},
      {{"--check", good, "-o", out}, "vellomar-songc: --check writes no image: no -o or --cpp\n"},
      {{"--disassemble", shuffled}, "shuffled.bin: the song format cannot express this image's layout: its end address"},
      {{"--disassemble", broken}, "broken.bin: program 0 of instrument 0 has no entry"},
      {{"--disassemble", good, "--report"}, "vellomar-songc: --disassemble takes only -o, --names and --long\n"},
      {{"--check", good, "--check", good}, "vellomar-songc: --check is given twice\n"},
      {{"--check", good, "--disassemble", good}, "vellomar-songc: give one of --disassemble, --check and --from-midi\n"},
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
      {{bad, "-o", (dir / "tune.bin").string()}, "bad.song:15: unknown instrument 'nobody'"},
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

// Warnings go to standard error in the compiler's style with exit code 0; --strict (-Werror)
// makes them errors that write nothing; -q silences them. Without an output, one line says
// what was checked.
TEST(Songc, WarningsSummaryAndStrict) {
  const auto dir = ScratchDir();
  const std::string source = (dir / "slip.song").string(), image = (dir / "slip.bin").string();
  // Voices 0 and 1 a unit longer than voice 2, which ends the row; voice 0 without an inst.
  const std::string text = "speed 12\nprogram p\n  0 pulse hold 0 width 2048 stay\nend\n"
                           "instrument plain program p attack 0 decay 0 sustain 10 release 6\n"
                           "pattern tune\n  E2 9\nend\npattern lead\n  inst plain E4 9\nend\npattern drum\n  inst plain E6 8\nend\n"
                           "order\n  tune lead drum\nend\n";
  WriteBytes(source, text);
  const std::string warning = source + ":7: warning: pattern tune plays E2 before any inst, so on instrument 0 (plain), which "
                              "every pattern starts with: write the instrument before it (inst plain E2 ...), or say that it "
                              "is meant: pattern tune on plain\n";
  Outcome r = Songc({source});
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Err, warning);
  EXPECT_EQ(r.Out, source + ": 43 bytes, 1 row played, loop 8 units, 0:01.200 at 48000 Hz, 1 warning\n");
  r = Songc({source, "-q", "-o", image});
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Err + r.Out, "");
  EXPECT_TRUE(std::filesystem::exists(image));
  std::filesystem::remove(image);
  for (const char* strict : {"-Werror", "--strict"}) {
    r = Songc({source, strict, "-q", "-o", image});
    EXPECT_EQ(r.Code, SongcBadInput) << strict;
    EXPECT_EQ(r.Err, source + ":7: error: pattern tune plays E2" + warning.substr(warning.find(" before any inst")).insert(
                         warning.size() - warning.find(" before any inst") - 1, " [-Werror]"));
    EXPECT_FALSE(std::filesystem::exists(image)) << strict;
  }
  WriteBytes(source, std::string(text).replace(text.find("pattern tune\n"), 13, "pattern tune on plain\n"));
  r = Songc({source, "-Werror"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(Songc({source, "-q"}).Out, "");
}

// The format guide's quick start: its loop and the line that checking it prints, as the guide
// shows them.
TEST(Songc, TheGuidesQuickStartChecksAsShown) {
  const std::string guide = ReadText(std::filesystem::path(VELLOMAR_SOURCE_DIR) / "song" / "FORMAT.md");
  const std::size_t body = guide.find('\n', guide.find("```song loop.song\n")) + 1;
  const auto dir = ScratchDir();
  const std::string loop = (dir / "loop.song").string();
  WriteBytes(loop, guide.substr(body, guide.find("```\n", body) - body));
  const Outcome r = Songc({loop});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  const std::string shown = "# loop.song: ";
  const std::size_t at = guide.find(shown);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(r.Out.substr(loop.size() + 2), guide.substr(at + shown.size(), guide.find('\n', at) - at - shown.size()) + "\n");
}

// A failed write to standard output is a failure.
TEST(Songc, AFullStandardOutputIsAFailure) {
  std::ostringstream out, err;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(RunSongc({"--help"}, out, err), SongcBadInput);
  EXPECT_NE(err.str().find("standard output: cannot be written"), std::string::npos) << err.str();
}

// Names and words that a user gives are shown as text, never as code or as a flood: a source
// name with line ends stays inside the comment of the generated C++; a 16 MiB word is quoted by
// its ends, in a message of one screen line; an output name of up to 255 characters works,
// though its temporary file's name is longer than the name itself.
TEST(Songc, NamesAndWordsStayText) {
  const auto dir = ScratchDir();
  const std::string named = (dir / "t\n#error injected\n.song").string();
  WriteBytes(named, SmallSong());
  const std::string cpp = (dir / "SongImage.cpp").string();
  const Outcome generated = Songc({named, "--cpp", cpp});
  ASSERT_EQ(generated.Code, 0) << generated.Err;
  std::istringstream lines(ReadText(cpp));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("#", 0) == 0) {
      EXPECT_EQ(line, "#include \"song/SongImage.h\"");
    }
  }
  EXPECT_NE(ReadText(cpp).find("// t\\n#error injected\\n.song. Do not edit"), std::string::npos) << ReadText(cpp);

  const std::string word(16 << 20, 'w');
  WriteBytes(dir / "huge.song", "load 0x1500\n" + word + "\n");
  const Outcome huge = Songc({(dir / "huge.song").string()});
  EXPECT_EQ(huge.Code, SongcBadInput);
  // The word is quoted cut to a screen's width, and the message says what may begin a line.
  EXPECT_NE(huge.Err.find("huge.song:2: unknown statement '" + std::string(59, 'w') + "..."), std::string::npos)
      << huge.Err.substr(0, 400);
  EXPECT_LT(huge.Err.size(), 400u + dir.string().size());
  const Outcome option = Songc({"--expect-size", std::string(100000, '9')});
  EXPECT_EQ(option.Code, SongcBadInput);
  EXPECT_LT(option.Err.size(), 200u) << option.Err.substr(0, 400);

  for (std::size_t length : {236, 250, 255}) {
    const std::string image = (dir / (std::string(length - 4, 'n') + ".bin")).string();
    const Outcome r = Songc({named, "-o", image});
    EXPECT_EQ(r.Code, 0) << length << ": " << r.Err;
    EXPECT_EQ(ReadBytes(image), MustAssemble(SmallSong())) << length;
    std::filesystem::remove(image);
  }
  // Nothing left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 3);
}

// A loop longer than the tools follow is refused at once by the report of --check too.
TEST(Songc, ReportRefusesALoopOverAnHour) {
  const auto dir = ScratchDir();
  WriteBytes(dir / "slow.song", SmallSong("  E2 8\n  rest 1\n  rest 1\n  rest 1\n  rest 1\n", "  0 pulse hold 0 width 2048 stay\n",
                                         "load 0x1500\nspeed 0\norderlength 3\n"));
  ASSERT_EQ(Songc({(dir / "slow.song").string(), "-o", (dir / "slow.bin").string()}).Code, 0);
  const Outcome r = Songc({"--check", (dir / "slow.bin").string(), "--report"});
  EXPECT_EQ(r.Code, SongcBadInput);
  EXPECT_NE(r.Err.find("the loop lasts longer than 60 minutes"), std::string::npos) << r.Err;
}

}  // namespace
