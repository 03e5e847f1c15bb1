// The loop's length from the pattern bytes alone: it must be the very number of samples that
// the player takes, rendered one sample at a time, for the tune, the conformance vectors and
// many small songs built to hit the sequencer's corners (row ends met by each voice, several
// voices on one sample, waits of 65536 ticks, patterns that are only their end byte, bytes that
// are no event).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "tests/tools/SongTestUtil.h"
#include "tools/playback/OfflinePlayer.h"
#include "tools/songlib/SongTiming.h"

using playback::MeasureLoops;
using playback::RowChangedInLastSample;
using playback::StartOfflinePlayer;

using songlib::LoopEnd;
using songlib::LoopLength;
using songlib::LoopSamples;
using songlib::RowStart;
using songlib::RowStarts;

namespace {

// What the player takes, counted by rendering; -1 past the limit.
std::int64_t Rendered(const Bytes& image, std::uint32_t rate, int loops, std::int64_t limit) {
  return MeasureLoops(image.data(), rate, loops, limit);
}

std::int64_t Computed(const Bytes& image, std::uint32_t rate, int loops, std::int64_t limit) {
  const LoopLength length = LoopSamples(image.data(), image.size(), rate, loops, limit);
  return length.End == LoopEnd::Within ? length.Samples : -1;
}

// A song image laid out header, order, pattern table, patterns, one instrument, its program
// table entry and one stay step, from the given order rows and pattern bodies (each without
// its end byte).
Bytes Image(std::uint8_t orderLength, std::uint8_t speed, const std::vector<std::array<std::uint8_t, 3>>& rows,
            const std::vector<Bytes>& patterns, std::uint16_t load = 0x1500) {
  const auto base = static_cast<std::uint16_t>(load - 2);
  Bytes image(12, 0);
  for (const auto& row : rows) image.insert(image.end(), row.begin(), row.end());
  const std::size_t table = image.size();
  image.resize(table + 2 * patterns.size());
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    const auto address = static_cast<std::uint16_t>(image.size() + base);
    image[table + 2 * p] = static_cast<std::uint8_t>(address & 0xFF);
    image[table + 2 * p + 1] = static_cast<std::uint8_t>(address >> 8);
    image.insert(image.end(), patterns[p].begin(), patterns[p].end());
    image.push_back(98);
  }
  const std::size_t instruments = image.size();
  image.insert(image.end(), {0, 0x00, 0xA6});
  const std::size_t programs = image.size();
  const auto step = static_cast<std::uint16_t>(programs + 2 + base);
  image.insert(image.end(), {static_cast<std::uint8_t>(step & 0xFF), static_cast<std::uint8_t>(step >> 8)});
  image.insert(image.end(), {0x80, 0x40, 0x80, 0xE0});
  auto word = [&](std::size_t at, std::size_t offset) {
    const auto address = static_cast<std::uint16_t>(offset + base);
    image[at] = static_cast<std::uint8_t>(address & 0xFF);
    image[at + 1] = static_cast<std::uint8_t>(address >> 8);
  };
  image[0] = static_cast<std::uint8_t>(load & 0xFF);
  image[1] = static_cast<std::uint8_t>(load >> 8);
  word(2, table);
  word(4, instruments);
  word(6, programs);
  word(8, image.size());
  image[10] = orderLength;
  image[11] = speed;
  return image;
}

TEST(SongTiming, TheTuneAtEveryRateAsRendered) {
  ASSERT_TRUE(std::filesystem::exists(BuiltTune())) << "build the tune first";
  const Bytes tune = ReadBytes(BuiltTune());
  for (std::uint32_t rate : {8000u, 11025u, 44100u, 48000u}) {
    for (int loops : {1, 2}) {
      const std::int64_t limit = std::int64_t{500} * loops * rate;
      EXPECT_EQ(Computed(tune, rate, loops, limit), Rendered(tune, rate, loops, limit)) << rate << " Hz, " << loops;
    }
  }
  // The limit counts the samples of the last row change itself.
  const std::int64_t loop = Computed(tune, 8000, 1, std::int64_t{1} << 40);
  EXPECT_EQ(Computed(tune, 8000, 1, loop), loop);
  EXPECT_EQ(LoopSamples(tune.data(), tune.size(), 8000, 1, loop - 1).End, LoopEnd::OverLimit);
}

TEST(SongTiming, TheConformanceVectorsAsRendered) {
  for (const auto& path : VectorImages()) {
    const Bytes image = ReadBytes(path);
    for (std::uint32_t rate : {80u, 8000u, 22050u}) {
      const std::int64_t limit = std::int64_t{600} * rate;
      EXPECT_EQ(Computed(image, rate, 3, limit), Rendered(image, rate, 3, limit)) << path.filename() << " " << rate;
    }
  }
}

TEST(SongTiming, SequencerCornersAsRendered) {
  struct Case {
    const char* What;
    Bytes Image;
  };
  const std::vector<Case> cases = {
      // Voice 1's pattern is the shortest: it ends the row and falls a sample behind voice 0.
      {"row ended by voice 1", Image(6, 1, {{0, 1, 0}, {1, 0, 0}}, {{31, 4, 0, 2}, {31, 3}})},
      {"row ended by voice 2", Image(3, 2, {{0, 0, 1}}, {{31, 5}, {0x91, 0x87}})},
      {"all three end on one sample", Image(3, 3, {{0, 0, 0}}, {{31, 2, 0x88}})},
      {"duration 0 lasts 65536 ticks", Image(3, 1, {{0, 1, 1}}, {{31, 0}, {31, 0, 31, 0}})},
      {"speed 0", Image(6, 0, {{0, 0, 0}, {1, 0, 0}}, {{31, 1}, {0x99}})},
      {"a pattern of only its end byte keeps the last wait", Image(9, 1, {{0, 1, 1}, {1, 1, 2}, {2, 2, 1}}, {{31, 3}, {}, {0, 7}})},
      {"an instrument change before each event", Image(3, 1, {{0, 1, 0}}, {{100, 0, 31, 3, 100, 0, 0x88}, {100, 0, 102, 5}})},
      {"an instrument change before the end byte", Image(3, 1, {{0, 1, 1}}, {{100, 0}, {31, 9}})},
      {"a byte that is no event stalls its voice", Image(3, 1, {{0, 1, 1}}, {{31, 2, 99}, {31, 70}})},
      {"a byte that is no event first", Image(6, 1, {{0, 1, 1}, {2, 1, 1}}, {{31, 2}, {31, 5}, {120}})},
      {"85 rows", Image(255, 1, std::vector<std::array<std::uint8_t, 3>>(85, {0, 1, 0}), {{0x81}, {31, 1, 0x81}})},
      {"a wrapping song base", Image(6, 2, {{0, 1, 0}, {1, 0, 1}}, {{31, 3, 0xA7}, {31, 2, 0, 1}}, 1)},
  };
  for (const Case& c : cases) {
    for (std::uint32_t rate : {80u, 81u, 160u, 399u, 8000u}) {
      for (int loops : {1, 2, 5}) {
        const std::int64_t limit = std::int64_t{1} << 22;
        EXPECT_EQ(Computed(c.Image, rate, loops, limit), Rendered(c.Image, rate, loops, limit))
            << c.What << " at " << rate << " Hz, " << loops << " loops";
      }
    }
  }
}

// The row starts as the player meets them, rendered a sample at a time: after each row change,
// the sample of each voice's first tick (its TickSamples falls back), and which voices run
// early, their first tick more than a quarter of a tick before the latest voice's. A voice whose
// row ends before its first tick keeps -1.
std::vector<RowStart> RenderedRowStarts(const Bytes& image, std::uint32_t rate, int rows) {
  StartOfflinePlayer(image.data(), rate);
  std::vector<RowStart> starts(1);
  const std::int64_t tick = rate / 80;
  for (int v = 0; v < 3; ++v) starts[0].FirstTick[v] = tick;
  std::array<std::uint16_t, 3> before{};
  std::array<bool, 3> seen{true, true, true};
  std::int16_t sample = 0;
  for (std::int64_t n = 0; n < (std::int64_t{1} << 24); ++n) {
    for (int v = 0; v < 3; ++v) before[v] = TickSamples[v];
    RenderSamples(&sample, 1);
    for (int v = 0; v < 3; ++v) {
      if (!seen[v] && TickSamples[v] < before[v]) {
        starts.back().FirstTick[v] = n - starts.back().Sample;
        seen[v] = true;
      }
    }
    if (RowChangedInLastSample()) {
      RowStart& last = starts.back();
      const std::int64_t latest = *std::max_element(last.FirstTick.begin(), last.FirstTick.end());
      for (int v = 0; v < 3; ++v) last.TickEarly[v] = (latest - last.FirstTick[v]) * 4 > tick;
      if (static_cast<int>(starts.size()) == rows) break;
      RowStart s;
      s.FirstTick = {-1, -1, -1};
      s.Sample = n + 1;
      s.Row = OrderStep[0] / 3;
      for (int v = 0; v < 3; ++v) {
        if (TickSamples[v] == 0) s.EndedBy = s.EndedBy < 0 ? v : s.EndedBy;
      }
      for (int v = 0; v < 3; ++v) seen[v] = false;
      starts.push_back(s);
    }
  }
  return starts;
}

TEST(SongTiming, RowStartsAsRendered) {
  struct Case {
    const char* What;
    Bytes Image;
    std::vector<int> OutOfStep;  // by row start, from the start of the song: 1, 0, or -1 for either
  };
  const std::vector<Case> cases = {
      // Voice 0 ends the row on a tick that all three share: voices 1 and 2 run a tick early.
      {"voice 0 ends", Image(6, 2, {{0, 1, 1}, {1, 1, 1}}, {{31, 2}, {31, 3}}), {0, 1, -1, -1}},
      {"voice 1 ends", Image(6, 2, {{1, 0, 1}, {1, 1, 1}}, {{31, 2}, {31, 3}}), {0, 1, -1, -1}},
      // Voice 2 ends every row: the others only fall a sample behind it.
      {"voice 2 ends", Image(6, 2, {{1, 1, 0}, {1, 1, 0}}, {{31, 2}, {31, 3}}), {0, 0, 0, 0}},
      // Even patterns: voice 0 meets its end byte first, and the rest run early.
      {"even patterns", Image(3, 1, {{0, 0, 0}}, {{31, 4, 0x88}}), {0, 1, -1, -1}},
  };
  for (const Case& c : cases) {
    // From 160 Hz on, a tick lasts two samples or more, so that a tick shows in TickSamples.
    for (std::uint32_t rate : {160u, 8000u, 48000u}) {
      const int rows = static_cast<int>(c.OutOfStep.size());
      const std::vector<RowStart> walked = RowStarts(c.Image.data(), c.Image.size(), rate, rows, std::int64_t{1} << 24);
      const std::vector<RowStart> rendered = RenderedRowStarts(c.Image, rate, rows);
      ASSERT_EQ(walked.size(), rendered.size()) << c.What;
      for (std::size_t r = 0; r < walked.size(); ++r) {
        const std::string where = std::string(c.What) + " at " + std::to_string(rate) + " Hz, start " + std::to_string(r);
        EXPECT_EQ(walked[r].Sample, rendered[r].Sample) << where;
        EXPECT_EQ(walked[r].Row, rendered[r].Row) << where;
        EXPECT_EQ(walked[r].EndedBy, rendered[r].EndedBy) << where;
        EXPECT_EQ(walked[r].FirstTick, rendered[r].FirstTick) << where;
        EXPECT_EQ(walked[r].TickEarly, rendered[r].TickEarly) << where;
        // At 160 Hz a sample is half a tick, so that a sample of drift is out of step there.
        if (c.OutOfStep[r] >= 0 && rate >= 8000) {
          EXPECT_EQ(walked[r].OutOfStep(), c.OutOfStep[r] == 1) << where;
        }
      }
    }
  }
}

// A voice a sample behind the one that ends the row is not due in the sample of the change,
// and still plays the next row nearly a tick early: its next tick counts down the new row.
TEST(SongTiming, AVoiceJustBehindTheOneThatEndsTheRowRunsEarly) {
  // Row 0 ends by voice 2 (voice 2 falls a sample behind), row 1 by voice 0.
  const Bytes image = Image(6, 2, {{1, 1, 0}, {0, 1, 1}}, {{31, 2}, {31, 3}});
  for (std::uint32_t rate : {8000u, 48000u}) {
    const std::vector<RowStart> walked = RowStarts(image.data(), image.size(), rate, 3, std::int64_t{1} << 24);
    const std::vector<RowStart> rendered = RenderedRowStarts(image, rate, 3);
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_FALSE(walked[1].OutOfStep()) << rate;
    EXPECT_EQ(walked[1].FirstTick[2] - walked[1].FirstTick[0], 1) << rate;
    EXPECT_EQ(walked[2].EndedBy, 0) << rate;
    EXPECT_EQ(walked[2].TickEarly, (std::array<bool, 3>{false, true, true})) << rate;
    EXPECT_EQ(walked[2].FirstTick, rendered[2].FirstTick) << rate;
    EXPECT_EQ(walked[2].TickEarly, rendered[2].TickEarly) << rate;
  }
}

// Random small songs of every event kind, durations and speeds that make ticks collide.
TEST(SongTiming, RandomSongsAsRendered) {
  std::mt19937 random(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int n = 0; n < 300; ++n) {
    std::vector<Bytes> patterns(pick(1, 4));
    for (Bytes& p : patterns) {
      for (int e = pick(0, 5); e > 0; --e) {
        const int duration = pick(0, 12) == 0 ? 0 : pick(1, 4);
        switch (pick(0, 9)) {
          case 0: p.insert(p.end(), {0, static_cast<std::uint8_t>(duration)}); break;
          case 1: p.insert(p.end(), {102, static_cast<std::uint8_t>(duration)}); break;
          case 2: p.insert(p.end(), {100, 0}); break;
          case 3: if (pick(0, 4) == 0) p.push_back(static_cast<std::uint8_t>(pick(99, 127))); break;
          case 4: case 5: p.push_back(static_cast<std::uint8_t>(pick(128, 255))); break;
          default: p.insert(p.end(), {static_cast<std::uint8_t>(pick(1, 97)), static_cast<std::uint8_t>(duration)});
        }
      }
    }
    const auto orderLength = static_cast<std::uint8_t>(pick(0, 12));
    std::vector<std::array<std::uint8_t, 3>> rows(orderLength <= 3 ? 1 : (orderLength + 2) / 3);
    for (auto& row : rows) {
      for (auto& p : row) p = static_cast<std::uint8_t>(pick(0, static_cast<int>(patterns.size()) - 1));
    }
    const Bytes image = Image(orderLength, static_cast<std::uint8_t>(pick(0, 3)), rows, patterns,
                              static_cast<std::uint16_t>(pick(0, 65535)));
    const auto rate = static_cast<std::uint32_t>(pick(80, 480));
    const int loops = pick(1, 3);
    const std::int64_t limit = std::int64_t{1} << 20;
    ASSERT_EQ(Computed(image, rate, loops, limit), Rendered(image, rate, loops, limit))
        << "song " << n << " at " << rate << " Hz, " << loops << " loops";
    if (rate >= 160 && Computed(image, rate, 2, limit) >= 0) {
      const int starts = 2 * static_cast<int>(rows.size());
      const std::vector<RowStart> walked = RowStarts(image.data(), image.size(), rate, starts, limit);
      const std::vector<RowStart> rendered = RenderedRowStarts(image, rate, starts);
      ASSERT_EQ(walked.size(), rendered.size()) << "song " << n;
      for (std::size_t r = 0; r < walked.size(); ++r) {
        for (int v = 0; v < 3; ++v) {
          if (rendered[r].FirstTick[v] >= 0) {
            ASSERT_EQ(walked[r].FirstTick[v], rendered[r].FirstTick[v]) << "song " << n << " at " << rate << " Hz, start " << r;
          }
        }
        const auto& first = rendered[r].FirstTick;
        if (first[0] >= 0 && first[1] >= 0 && first[2] >= 0) {
          ASSERT_EQ(walked[r].TickEarly, rendered[r].TickEarly) << "song " << n << " at " << rate << " Hz, start " << r;
        }
      }
    }
  }
}

}  // namespace
