// The report's rows: start times at both rates, loudness of the mix and of each voice alone,
// quiet stretches and the step across the loop point.
#include <gtest/gtest.h>

#include <cmath>

#include "song/SongImage.h"
#include "tests/compose/ComposeTestUtil.h"
#include "tools/compose/Levels.h"
#include "tools/compose/Report.h"
#include "tools/songlib/SongReport.h"
#include "tools/compose/Trace.h"

using compose::LevelMeter;
using compose::LoopLevels;
using compose::ReportRates;
using compose::ReportRows;
using compose::StretchLevels;
using compose::Trace;
using compose::TraceOptions;
using compose::TraceSong;

using songlib::MinutesSecondsMillis;
using songlib::SongAnnotations;

namespace {

// The times at 44100 Hz come from the pattern bytes, those at 48000 Hz from the render that
// measures the loudness: both are where the player starts the rows.
TEST(Report, RowsStartWhereThePlayerStartsThem) {
  std::string report, problem;
  ASSERT_TRUE(ReportRows(SongImage, SongImageSize, SongAnnotations{}, report, problem)) << problem;
  Trace played[2];
  for (std::size_t k = 0; k < 2; ++k) {
    TraceOptions rowsOnly;
    rowsOnly.Rate = ReportRates[k];
    rowsOnly.Notes = false;
    ASSERT_TRUE(TraceSong(SongImage, SongImageSize, rowsOnly, played[k], problem)) << problem;
  }
  ASSERT_EQ(played[0].Rows.size(), 32u);
  for (int row = 0; row < 32; ++row) {
    std::string line = (row < 10 ? "    " : "   ") + std::to_string(row);
    for (std::size_t k = 0; k < 2; ++k) {
      const std::string time =
          MinutesSecondsMillis(played[k].Rows[static_cast<std::size_t>(row)].Start, ReportRates[k]);
      line += std::string(13 - time.size(), ' ') + time;
    }
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
  EXPECT_EQ(MinutesSecondsMillis(9510822, 44100), "3:35.665");
  EXPECT_EQ(MinutesSecondsMillis(0, 48000), "0:00.000");
  EXPECT_EQ(MinutesSecondsMillis(48000 * 61 + 24, 48000), "1:01.001");
}

// A full-level square on voice 0 alone: the mix and the voice's share are the same samples
// (peak 10000, a third of 30000: -10.3 dBFS); the silent voices measure nothing. Then a key
// off: the second row falls quiet (the release leaves a tail far below hearing), a quiet
// stretch from the first window after the key off to the loop's end (the row ends a tick early,
// as rows after the first may), and the loop starts again out of a quiet bar.
TEST(Report, MeasuresEachVoiceAloneAndTheQuietStretches) {
  const TestSongImage song = AssembleTestSong(RowsSong({
      {{"  inst tone\n  A3 16\n  A3 16\n  A3 16\n  A3 16\n", "  rest 64\n", "  rest 64\n"}, "Am", "intro"},
      {{"  off 64\n", "  rest 64\n", "  rest 64\n"}, "", "coda"},
  }));
  const std::int64_t bar = 16 * 12 * 600;
  LevelMeter meter(48000, bar);
  Trace trace;
  TraceOptions options;
  options.Notes = false;
  options.Sink = &meter;
  std::string problem;
  ASSERT_TRUE(TraceSong(song.Image.data(), song.Image.size(), options, trace, problem)) << problem;
  const LoopLevels levels = meter.Finish();
  ASSERT_EQ(levels.Rows.size(), 2u);
  const StretchLevels& first = levels.Rows[0];
  EXPECT_EQ(first.Mix.Peak, 10000);
  EXPECT_NEAR(first.Mix.PeakDbfs(), -10.3, 0.05);
  EXPECT_NEAR(first.Mix.RmsDbfs(), -10.3, 0.1);
  EXPECT_TRUE(std::isfinite(first.Mix.Lufs));
  EXPECT_EQ(first.Mix.Lufs, first.Voice[0].Lufs);
  EXPECT_EQ(first.Mix.SumOfSquares, first.Voice[0].SumOfSquares);
  EXPECT_EQ(first.Voice[1].Peak, 0);
  EXPECT_FALSE(std::isfinite(first.Voice[1].Lufs));
  EXPECT_FALSE(std::isfinite(first.Voice[2].RmsDbfs()));
  EXPECT_LT(levels.Rows[1].Mix.RmsDbfs(), -40);

  std::string report;
  ASSERT_TRUE(ReportRows(song.Image.data(), song.Image.size(), song.Notes, report, problem)) << problem;
  for (const char* part : {"    0     0:00.000     0:00.000  intro             Am\n", "    1     0:09.596     0:09.600  coda\n",
                           "   -inf   -inf   -inf", "Quiet stretches", "  0:09.650 to 0:19.188 (9.538 s), row 1\n",
                           "a step of +103.1 dB, the tune starting again out of a quiet bar\n"}) {
    EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
  }
}

TEST(Report, TheLoopPointStepIsTheFirstBarAgainstTheLast) {
  // The last bar plays the note at a third of the first bar's level (sustain 5 against 15): 9.5 dB, less the first milliseconds of its decay.
  std::string source = RowsSong({{{"  inst tone\n  A3 16\n", RestBar(), RestBar()}}, {{"  inst soft\n  A3 16\n", RestBar(), RestBar()}}});
  source.replace(source.find("instrument pad"), 0, "instrument soft program steady attack 0 decay 0 sustain 5 release 0\n");
  const TestSongImage song = AssembleTestSong(source);
  std::string report, problem;
  ASSERT_TRUE(ReportRows(song.Image.data(), song.Image.size(), song.Notes, report, problem)) << problem;
  EXPECT_NE(report.find("): a step of +9.4 dB\n"), std::string::npos) << report.substr(report.find("Loop point"));
}

}  // namespace
