// The vellomar-songc program itself, started as a shell starts it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/tools/SongTestUtil.h"

namespace {

struct Outcome {
  int Code;
  std::string Output;  // standard output and standard error together
};

Outcome RunProgram(const std::string& args) {
  const std::string command = std::string(VELLOMAR_BUILD_DIR) + "/vellomar-songc " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(SongcProgram, ExitsWith2AndAMessageOnBadInput) {
  const auto dir = ScratchDir();
  WriteBytes(dir / "bad.song", "load 0\nspeed 1\norderlength 3\norder\n  x x x\nend\n");
  const Outcome bad = RunProgram((dir / "bad.song").string() + " -o " + (dir / "bad.bin").string());
  EXPECT_EQ(bad.Code, 2);
  EXPECT_EQ(bad.Output, "vellomar-songc: " + (dir / "bad.song").string() + ":6: the song defines no instrument: "
                        "instrument 0, which every pattern starts with, needs an entry\n");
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

}  // namespace
