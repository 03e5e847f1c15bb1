// The piano roll: a PNG of the loop, and its refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/compose/ComposeTestUtil.h"
#include "tools/compose/Composer.h"
#include "tools/compose/Levels.h"
#include "tools/compose/Report.h"
#include "tools/compose/Roll.h"

// cairo picks the labels' font through fontconfig, which keeps what it loads until the process
// ends; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

namespace fs = std::filesystem;

// Reads four bytes, most significant first, as PNG stores its numbers; the caller makes sure that
// at + 3 lies within the string. Going through unsigned char keeps bytes from 0x80 up from being
// sign-extended. The bytes 00 00 06 50 give 1616.
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) << 24 | static_cast<unsigned char>(bytes[at + 1]) << 16 |
                                    static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]));
}

TEST(Roll, DrawsAPngOfTheLoopInStripsOfSixteenBars) {
  // Forty bars: three strips.
  std::vector<TestRow> rows;
  // Each row lasts 64 sixteenths, four bars, so ten rows make forty bars, drawn as strips of 16,
  // 16 and 8. Only the first row opens a section.
  for (int r = 0; r < 10; ++r) {
    rows.push_back({{"  inst tone\n  E2 32\n  G2 32\n", "  inst arp\n  E4 64\n", "  inst drum\n  E2 32\n  E2 32\n"}, "Em | Em | G | G",
                    r == 0 ? "intro" : ""});
  }
  const TestSongImage song = AssembleTestSong(RowsSong(rows));
  // The window is one bar: 16 units of 12 ticks at 600 samples a tick, 115200 samples or 2.4
  // seconds at 48000 Hz.
  LevelMeter meter(48000, 16 * 12 * 600, false);
  Trace trace;
  TraceOptions options;
  // The trace feeds the meter through this pointer while it runs, so the meter must outlive
  // TraceSong and may be finished only afterwards.
  options.Sink = &meter;
  std::string problem, png;
  ASSERT_TRUE(TraceSong(song.Image.data(), song.Image.size(), options, trace, problem)) << problem;
  ASSERT_TRUE(DrawRoll(trace, meter.Finish(), song.Image.data(), song.Notes, "test", png, problem)) << problem;
  // The signature (8 bytes) and a whole IHDR chunk (4 length, 4 type, 13 data, 4 checksum) take 33
  // bytes, so the reads at fixed offsets below stay in range.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  const std::uint32_t width = BigEndian32(png, 16), height = BigEndian32(png, 20);
  // A strip is 16 bars of 16 sixteenths, 256 columns of 6 pixels, with 80 pixels beside them: 1616
  // in all.
  EXPECT_EQ(width, 64u + 256 * 6 + 16);
  // The height is only bounded, between 600 and 1600 pixels, so small changes of layout do not
  // break the test.
  EXPECT_GT(height, 3u * 200);
  EXPECT_LT(height, 4u * 400);
}

// Any song the tools accept: the report, the analysis and the roll of every conformance image.
TEST(Roll, EveryConformanceImageIsReportedAnalysedAndDrawn) {
  const fs::path vectors = fs::path(VELLOMAR_SOURCE_DIR) / "tests" / "data" / "vectors";
  const fs::path folder = fs::temp_directory_path() / ("vellomar-rolls-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(vectors)) {
    if (entry.path().extension() != ".bin") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string report, problem;
    // A bare image comes without a source's names, hence the empty annotations.
    ASSERT_TRUE(ReportRows(image.data(), image.size(), SongAnnotations{}, report, problem)) << entry.path() << ": " << problem;
    EXPECT_NE(report.find("Loop point: "), std::string::npos) << entry.path();
    ComposerRequest request{true, true, false, entry.path().stem().string()};
    ComposerResults made;
    ASSERT_TRUE(RunComposerTools(image.data(), image.size(), SongAnnotations{}, request, made, problem))
        << entry.path() << ": " << problem;
    EXPECT_NE(made.Analysis.find("Beat by beat"), std::string::npos) << entry.path();
    // A floor on the size tells a drawn picture from little more than a header.
    EXPECT_GT(made.RollPng.size(), 1000u) << entry.path();
    EXPECT_EQ(made.RollPng.substr(0, 8), "\x89PNG\r\n\x1A\n") << entry.path();
  }
  fs::remove_all(folder);
}

}  // namespace
