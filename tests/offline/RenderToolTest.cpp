// The offline renderer as a user runs it: what it writes, and how it refuses bad input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "song/SongImage.h"
#include "song/Tune.h"
#include "synth/Render.h"
#include "tools/offline/OfflinePlayer.h"

namespace {

namespace fs = std::filesystem;

const std::string Renderer = std::string(VELLOMAR_BUILD_DIR) + "/vellomar-render";

struct ToolRun {
  int exitCode;
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error
};

ToolRun RunRenderer(const std::string& arguments) {
  const fs::path errFile = fs::temp_directory_path() / ("render-err-" + std::to_string(::getpid()));
  const std::string command = Renderer + " " + arguments + " 2>" + errFile.string();
  ToolRun run{};
  std::FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  fs::remove(errFile);
  return run;
}

std::vector<std::int16_t> RenderInProcess(const std::uint8_t* image, std::uint32_t rate, std::int32_t samples) {
  std::vector<std::int16_t> out(samples);
  StartOfflinePlayer(image, rate);
  RenderSamples(out.data(), samples);
  return out;
}

std::string AsLittleEndianBytes(const std::vector<std::int16_t>& samples) {
  std::string bytes;
  for (std::int16_t s : samples) {
    bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF));
    bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(s) >> 8));
  }
  return bytes;
}

fs::path TempFile(const std::string& name) { return fs::temp_directory_path() / (std::to_string(::getpid()) + "-" + name); }

TEST(RenderTool, RawOutputIsWhatRenderSamplesWritesWhateverTheChunk) {
  const std::string expected = AsLittleEndianBytes(RenderInProcess(SongImage, 22050, 30000));
  for (const char* chunk : {"1", "777", "4096", "1048576"}) {
    const ToolRun run = RunRenderer(std::string("--rate 22050 --samples 30000 --chunk ") + chunk + " -o -");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out == expected) << "chunk " << chunk;
  }
}

TEST(RenderTool, SecondsRoundToTheNearestSample) {
  EXPECT_EQ(RunRenderer("--rate 8000 --seconds 0.25 -o -").out.size(), 2u * 2000);
  EXPECT_EQ(RunRenderer("--rate 11025 --seconds 0.0001 -o -").out.size(), 2u * 1);  // 1.1025 samples
  EXPECT_EQ(RunRenderer("--rate 8000 --seconds 2 -o -").out.size(), 2u * 16000);
}

TEST(RenderTool, ASongImageFromAFileIsPlayed) {
  const fs::path image = TempFile("tune.bin");
  std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(SongImage), SongImageSize);
  const ToolRun fromFile = RunRenderer("--song " + image.string() + " --rate 8000 --samples 5000 -o -");
  const ToolRun builtIn = RunRenderer("--rate 8000 --samples 5000 -o -");
  fs::remove(image);
  EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_TRUE(fromFile.out == builtIn.out);
}

TEST(RenderTool, WavFileHoldsOneLoopByDefault) {
  const fs::path wav = TempFile("loop.wav");
  const ToolRun run = RunRenderer("--rate 8000 -o " + wav.string());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::int64_t loop = MeasureLoops(SongImage, 8000, 1, (TunePlaytimeSeconds + 2) * 8000);
  ASSERT_GT(loop, 0) << "the tune's loop did not end within a second of its playtime " << TunePlaytime;
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(wav)), 44 + 2 * loop);  // canonical 44-byte header
  fs::remove(wav);
}

// Each refusal: exit code 2, a message naming the problem, nothing on standard output and
// no output file left behind.
TEST(RenderTool, RefusesBadInputWithAMessage) {
  const fs::path broken = TempFile("broken.bin");
  // The tune cut to 11 bytes: shorter than a song header.
  std::ofstream(broken, std::ios::binary).write(reinterpret_cast<const char*>(SongImage), 11);
  const fs::path out = TempFile("never.wav");
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"--rate 0 -o -", "--rate"},
      {"--rate 48k -o -", "--rate"},
      {"--samples -5 -o -", "--samples"},
      {"--seconds abc -o -", "--seconds"},
      {"--loops 0 -o -", "--loops"},
      {"--chunk 0 -o -", "--chunk"},
      {"--samples 5 --loops 1 -o -", "only one"},
      {"--samples 5", "no output"},
      {"--frobnicate 1 -o -", "unknown option"},
      {"--rate", "missing value"},
      {"--song /nonexistent/image.bin -o " + out.string(), "cannot open"},
      {"--song " + broken.string() + " -o " + out.string(), broken.string()},
      {"--samples 5 -o " + TempFile("x.mp9").string(), "unknown output type"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunRenderer(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << " said: " << run.err;
    EXPECT_TRUE(run.out.empty()) << c.arguments;
  }
  EXPECT_FALSE(fs::exists(out));
  fs::remove(broken);
}

}  // namespace
