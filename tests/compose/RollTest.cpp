// The piano roll: a PNG of the loop, and its refusals.
#include <cairo.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>

#include "tests/compose/ComposeTestUtil.h"
#include "tools/compose/Composer.h"
#include "tools/compose/Levels.h"
#include "tools/compose/Report.h"
#include "tools/compose/Roll.h"

using compose::ComposerRequest;
using compose::ComposerResults;
using compose::DrawRoll;
using compose::LevelMeter;
using compose::ReportRows;
using compose::RollLayout;
using compose::RunComposerTools;
using compose::Trace;
using compose::TraceOptions;
using compose::TraceSong;

using songlib::SongAnnotations;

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

// The roll of a song's loop, and where it put things.
std::string RollOf(const TestSongImage& song, RollLayout* layout = nullptr) {
  LevelMeter meter(48000, 16 * 12 * 600, false);
  Trace trace;
  TraceOptions options;
  options.Sink = &meter;
  std::string problem, png;
  EXPECT_TRUE(TraceSong(song.Image.data(), song.Image.size(), options, trace, problem)) << problem;
  EXPECT_TRUE(DrawRoll(trace, meter.Finish(), song.Image.data(), song.Notes, "test", png, problem, layout)) << problem;
  return png;
}

TEST(Roll, DrawsAPngOfTheLoopInStripsOfSixteenBars) {
  // Forty bars: three strips.
  std::vector<TestRow> rows;
  for (int r = 0; r < 10; ++r) {
    rows.push_back({{"  inst tone\n  E2 32\n  G2 32\n", "  inst arp\n  E4 64\n", "  inst drum\n  E2 32\n  E2 32\n"}, "Em | Em | G | G",
                    r == 0 ? "intro" : ""});
  }
  const std::string png = RollOf(AssembleTestSong(RowsSong(rows)));
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  const std::uint32_t width = BigEndian32(png, 16), height = BigEndian32(png, 20);
  EXPECT_EQ(width, 64u + 256 * 6 + 16);
  EXPECT_GT(height, 3u * 200);
  EXPECT_LT(height, 4u * 400);
}

// The picture's pixels, to look at what is drawn where.
class Pixels {
 public:
  explicit Pixels(const std::string& png) {
    std::size_t at = 0;
    const std::pair<const std::string*, std::size_t*> source{&png, &at};
    surface_ = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
          auto* s = static_cast<std::pair<const std::string*, std::size_t*>*>(closure);
          if (*s->second + length > s->first->size()) return CAIRO_STATUS_READ_ERROR;
          std::copy_n(s->first->data() + *s->second, length, data);
          *s->second += length;
          return CAIRO_STATUS_SUCCESS;
        },
        const_cast<std::pair<const std::string*, std::size_t*>*>(&source));
    cairo_surface_flush(surface_);
  }
  ~Pixels() { cairo_surface_destroy(surface_); }
  // The colour at a pixel, 0xRRGGBB.
  std::uint32_t At(double x, double y) const {
    const unsigned char* row = cairo_image_surface_get_data(surface_) + static_cast<int>(y) * cairo_image_surface_get_stride(surface_);
    std::uint32_t pixel;
    std::memcpy(&pixel, row + 4 * static_cast<int>(x), 4);
    return pixel & 0xFFFFFF;
  }
  // Pixels of a voice's colour (its strongest channel well above the others) in a rectangle.
  int Count(int voice, double x0, double y0, double x1, double y1) const {
    int n = 0;
    for (double y = y0; y < y1; ++y) {
      for (double x = x0; x < x1; ++x) {
        const std::uint32_t p = At(x, y);
        const int r = p >> 16, g = p >> 8 & 0xFF, b = p & 0xFF;
        const bool match = voice == 0 ? b > r + 60 && b > g + 30 : voice == 1 ? r > g + 60 && r > b + 60 : g > r + 50 && g > b + 50;
        n += match;
      }
    }
    return n;
  }
  std::set<int> Rows(int voice, double x0, double x1, double y0, double y1) const {
    std::set<int> rows;
    for (double y = y0; y < y1; ++y) {
      if (Count(voice, x0, y, x1, y + 1) > 0) rows.insert(static_cast<int>(y));
    }
    return rows;
  }

 private:
  cairo_surface_t* surface_;
};

// A four-bar loop: a bass that sweeps down an octave into each note, a lead whose pulse width
// moves, and a kick, a snare and a hat.
const char* const LoopSource = R"(load 5376
speed 12
orderlength 3
program steady
  0 pulse hold 0 width 2048 stay
end
program sweep
  +12 pulse hold 1 width 2048
  +8 pulse hold 1 width 2048
  +4 pulse hold 1 width 2048
  0 pulse hold 0 width 2048 stay
end
program pwm
  0 pulse hold 3 width 512
  0 pulse hold 3 width 1536
  0 pulse hold 3 width 2560
  0 pulse hold 3 width 3584
  loop
end
program fall
  0 pulse hold 0 width 2048
  -12 pulse hold 0 width 2048
  -24 pulse hold 0 width 2048 stay
end
program noise
  +30 pulse hold 0 width 2048
  +20 pulse hold 0 width 2048
  loop
end
instrument bass program sweep attack 0 decay 0 sustain 12 release 2
instrument lead program pwm attack 0 decay 0 sustain 12 release 2
instrument kick program fall attack 0 decay 5 sustain 0 release 0
instrument snare program noise attack 0 decay 7 sustain 0 release 0
instrument hat program noise attack 0 decay 2 sustain 0 release 0
pattern bass
  E2 32
  A2 32
end
pattern lead
  inst lead
  E4 64
end
pattern drums
  inst kick
  C3 4
  inst snare
  C4 4
  inst hat
  C5 4
  rest 52
end
order
  bass lead drums
end
)";

TEST(Roll, AShortLoopEndsWithItsMusicAndShowsDrumsWidthsAndSweeps) {
  RollLayout layout;
  const std::string png = RollOf(AssembleTestSong(LoopSource), &layout);
  ASSERT_GT(png.size(), 33u);
  // One strip of the loop's four bars, narrower than one of sixteen.
  EXPECT_EQ(layout.StripUnits, 64);
  EXPECT_LT(BigEndian32(png, 16), 64u + 256 * 6 + 16);
  EXPECT_EQ(static_cast<int>(BigEndian32(png, 16)), layout.Width);
  const Pixels pixels(png);
  const double end = layout.Left + 64 * layout.UnitWidth;
  // The level lane ends with the music: grey up to its end, paper after it, where the image is
  // wider (for its title).
  const double levelY = layout.LevelTop + layout.LevelHeight - 3;
  EXPECT_NE(pixels.At(end - 4, levelY), 0xFFFFFFu);
  if (layout.Width > end + 8) {
    EXPECT_EQ(pixels.At(end + 6, levelY), 0xFFFFFFu);
    EXPECT_EQ(pixels.At(end + 6, layout.WidthTop + 2), 0xFFFFFFu);
  }
  // Voice 2's hits: the kick at unit 0 in the kick lane, the snare at unit 4 in the snare lane,
  // the hat at unit 8 in the hat lane, and nothing in the other lanes there; each its own mark.
  int marks[3];
  for (int hit = 0; hit < 3; ++hit) {
    const double x = layout.Left + 4 * hit * layout.UnitWidth;
    for (int lane = 0; lane < 4; ++lane) {
      const int n = pixels.Count(2, x - 2, layout.DrumTop[lane], x + 9, layout.DrumTop[lane] + layout.DrumHeight);
      if (lane == hit) {
        EXPECT_GT(n, 10) << "hit " << hit;
        marks[hit] = n;
      } else {
        EXPECT_EQ(n, 0) << "hit " << hit << " in lane " << lane;
      }
    }
  }
  EXPECT_NE(marks[0], marks[1]);
  EXPECT_NE(marks[1], marks[2]);
  EXPECT_NE(marks[0], marks[2]);
  // The lead's pulse width steps through four widths; the bass's stays a square wave.
  const double x0 = layout.Left + 8, x1 = end - 8;
  EXPECT_EQ(pixels.Rows(1, x0, x1, layout.WidthTop, layout.WidthTop + layout.WidthHeight).size() >= 4, true);
  EXPECT_LE(pixels.Rows(0, x0, x1, layout.WidthTop, layout.WidthTop + layout.WidthHeight).size(), 3u);
  // The bass's sweep from an octave above shows above its note, each time it strikes.
  const double pitchBottom = layout.DrumTop[0] - 6;
  for (int unit : {0, 32}) {
    const double x = layout.Left + unit * layout.UnitWidth;
    const std::set<int> rows = pixels.Rows(0, x, x + 2 * layout.UnitWidth, 0, pitchBottom);
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(*rows.rbegin() - *rows.begin(), 30) << "unit " << unit;  // an octave is 36 pixels
  }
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
