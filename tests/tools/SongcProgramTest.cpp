// The vellomar-songc program itself, started as a shell starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ShellRun.h"
#include "tests/tools/SongTestUtil.h"

namespace {

struct Outcome {
  int Code;
  std::string Output;  // standard output and standard error together
};

// The program started by the shell, with before ahead of it on the command line and after at
// the end (after standard error is joined with standard output).
Outcome RunProgram(const std::string& args, const std::string& before = "", const std::string& after = "") {
  const ShellRun run = RunBuilt("vellomar-songc", args + " 2>&1" + after, before);
  return {run.ExitCode, run.Out};
}

TEST(SongcProgram, ExitsWith2AndAMessageOnBadInput) {
  const auto dir = ScratchDir();
  WriteBytes(dir / "bad.song", "load 0\nspeed 1\norderlength 3\norder\n  x x x\nend\n");
  const Outcome bad = RunProgram((dir / "bad.song").string() + " -o " + (dir / "bad.bin").string());
  EXPECT_EQ(bad.Code, 2);
  EXPECT_EQ(bad.Output, "vellomar-songc: " + (dir / "bad.song").string() + ":6: the song defines no instrument: "
                        "instrument 0, which every pattern starts with, needs an entry (instrument lead program P attack 0 decay 6 "
                        "sustain 8 release 4)\n");
  WriteBytes(dir / "short.bin", "abc");
  const Outcome check = RunProgram("--check " + (dir / "short.bin").string());
  EXPECT_EQ(check.Code, 2);
  EXPECT_NE(check.Output.find("shorter than its 12-byte header"), std::string::npos) << check.Output;
  EXPECT_EQ(RunProgram("").Code, 2);
}

TEST(SongcProgram, AssemblesAndHelps) {
  const auto dir = ScratchDir();
  WriteBytes(dir / "small.song", SmallSong());
  const Outcome r = RunProgram((dir / "small.song").string() + " -o " + (dir / "small.bin").string());
  EXPECT_EQ(r.Code, 0) << r.Output;
  EXPECT_EQ(ReadBytes(dir / "small.bin").size(), 37u);
  const Outcome help = RunProgram("--help");
  EXPECT_EQ(help.Code, 0);
  EXPECT_EQ(help.Output.rfind("usage: vellomar-songc", 0), 0u) << help.Output;
}

// Standard input and output as -, and results that cannot be written to standard output.
TEST(SongcProgram, StandardStreamsAndFullOutputs) {
  const auto dir = ScratchDir();
  const std::string source = (dir / "small.song").string(), image = (dir / "small.bin").string();
  WriteBytes(source, SmallSong());
  const Outcome piped = RunProgram("- -q -o - <" + source + " >" + image);
  EXPECT_EQ(piped.Code, 0) << piped.Output;
  EXPECT_EQ(ReadBytes(image), MustAssemble(SmallSong()));
  const Outcome check = RunProgram("--check - <" + image);
  EXPECT_EQ(check.Output, "standard input: 37 bytes, safe to play\n");
  for (const std::string& args : std::vector<std::string>{"--check " + image, "--report " + source, "--disassemble " + image, "--help",
                                  source + " -o -", "--version"}) {
    const Outcome full = RunProgram(args, "", " >/dev/full");
    EXPECT_EQ(full.Code, 2) << args;
    EXPECT_NE(full.Output.find("vellomar-songc: standard output: cannot be written: No space left on device"),
              std::string::npos) << args << ": " << full.Output;
  }
}

// Started with standard output or input closed, the program opens its files on other
// descriptors than 0 and 1: the report fails as a write to a closed output does, and never goes
// into the image.
TEST(SongcProgram, ClosedStandardStreamsAreNoFiles) {
  const auto dir = ScratchDir();
  const std::string source = (dir / "small.song").string(), image = (dir / "small.bin").string();
  WriteBytes(source, SmallSong());
  const Outcome report = RunProgram(source + " -o " + image + " --report", "", " >&-");
  EXPECT_EQ(report.Code, 2);
  EXPECT_NE(report.Output.find("standard output: cannot be written: Bad file descriptor"), std::string::npos) << report.Output;
  EXPECT_EQ(ReadBytes(image), MustAssemble(SmallSong()));
  const Outcome input = RunProgram("- -o " + image, "", " <&-");
  EXPECT_EQ(input.Code, 2);
  EXPECT_NE(input.Output.find("standard input: cannot read: Bad file descriptor"), std::string::npos) << input.Output;
}

// A write that fails (at a file-size limit, as on a full disk) leaves the files that were
// there as they were, and no new or temporary file.
TEST(SongcProgram, AFailedWriteLeavesTheOldFiles) {
  const auto dir = ScratchDir();
  const std::string image = (dir / "tune.bin").string(), cpp = (dir / "SongImage.cpp").string();
  WriteBytes(image, "old image");
  WriteBytes(cpp, "// old source\n");
  // 2 KiB: less than the tune's image and its C++.
  const Outcome r = RunProgram(TuneSource().string() + " -o " + image + " --cpp " + cpp, "trap \"\" XFSZ; ulimit -f 4; ");
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Output.find(": cannot be written: File too large"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadText(image), "old image");
  EXPECT_EQ(ReadText(cpp), "// old source\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
}

// Two outputs are one file however they are spelled: relative or absolute, through "." or a
// link, the file there or not yet, standard input or output by a name; the run is refused and
// writes neither.
TEST(SongcProgram, TwoOutputsOnOneFileAreRefused) {
  const auto dir = ScratchDir();
  WriteBytes(dir / "t.song", SmallSong());
  std::filesystem::create_symlink("x.bin", dir / "link.bin");  // to a file not there yet
  const std::string cd = "cd '" + dir.string() + "' && ";
  struct Case {
    std::string Args, Message;
  };
  const Case cases[] = {
      {"t.song -o x.bin --cpp ./x.bin", "./x.bin: given for both -o and --cpp"},
      {"t.song -o x.bin --midi \"$PWD/x.bin\"", "/x.bin: given for both -o and --midi"},
      {"t.song -o link.bin --cpp x.bin", "x.bin: given for both -o and --cpp"},
      {"t.song -o sub/../x.bin --roll x.bin", "x.bin: given for both -o and --roll"},
      {"t.song -o x.bin --cpp link.bin", "link.bin: given for both -o and --cpp"},
      // Standard input and output by another name.
      {"- -o /dev/stdin <t.song", "/dev/stdin: is the input; give another output"},
      {"t.song -o - --cpp /dev/stdout", "-o - and --cpp /dev/stdout would both write to standard output"},
  };
  for (const Case& c : cases) {
    const Outcome r = RunProgram(c.Args, cd);
    EXPECT_EQ(r.Code, 2) << c.Args;
    EXPECT_NE(r.Output.find(c.Message), std::string::npos) << c.Args << ": " << r.Output;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bin")) << c.Args;
  }
  EXPECT_EQ(ReadText(dir / "t.song"), SmallSong());
}

}  // namespace
