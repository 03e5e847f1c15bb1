// The tracer: rows, notes and the grid as the player plays them.
#include <gtest/gtest.h>

#include "song/SongImage.h"
#include "tests/compose/ComposeTestUtil.h"
#include "tools/compose/Trace.h"
#include "tools/playback/VoiceRender.h"

using compose::Trace;
using compose::TracedNote;
using compose::TraceOptions;
using compose::TraceSink;
using compose::TraceSong;

using playback::FindRenderSpan;
using playback::RenderRequest;
using playback::RenderSpan;

namespace {

// At 48000 Hz a tick is 600 samples and a unit 12 ticks: 7200 samples.
constexpr std::int64_t Unit = 7200;

TEST(Trace, NotesStartAtTheSampleTheSequencerReadsThem) {
  const TestSongImage song = AssembleTestSong(RowsSong({
      {{"  inst tone\n  C3 4\n  off 4\n  D3 8\n", "  inst arp\n  E4 16\n", "  inst drum\n  E2 2\n  E2 14\n"}},
      {{"  inst zap\n  D3 16\n", "  rest 16\n", "  inst tone\n  G4 16\n"}},
  }));
  const Trace trace = TraceOf(song);
  ASSERT_EQ(trace.Rows.size(), 2u);
  EXPECT_EQ(trace.Rows[0].Start, 0);
  // Row 0 ends in the sample in which voice 0 meets its end byte: its 16th unit's last tick.
  EXPECT_EQ(trace.Rows[0].End, 16 * Unit + 1);
  EXPECT_EQ(trace.Rows[1].Start, trace.Rows[0].End);
  EXPECT_EQ(trace.Rows[0].Ticks, 192);
  EXPECT_EQ(trace.Samples, trace.Rows[1].End);

  struct Expected { int Voice; std::int64_t Start; int Note; const char* Instrument; std::int64_t Release; int Playing; };
  // Notes are numbered as the assembler numbers them (C3 is 39); the voices' first notes are read
  // when the voices start, before the first sample (0); a note of a new row is read in the last
  // sample of the old one.
  const Expected expected[] = {
      {0, 0, 39, "tone", -1, 0},           {1, 0, 55, "arp", -1, 0},        {2, 0, 31, "drum", -1, 0},
      {0, 4 * Unit, 0, "", 4 * Unit, 0},   // (the key off: not a note; see Release below)
      {0, 8 * Unit, 41, "tone", -1, 0},    {2, 2 * Unit, 31, "drum", -1, 0},
      {0, 16 * Unit, 41, "zap", -1, 1},    {2, 16 * Unit, 58, "tone", -1, 1},
  };
  std::vector<std::string> got, want;
  for (const TracedNote& n : trace.Notes) {
    got.push_back(std::to_string(n.Voice) + " " + std::to_string(n.Start) + " " + std::to_string(n.Note) + " " +
                  song.Notes.InstrumentNames[n.Instrument] + " row " + std::to_string(n.Playing));
  }
  for (const Expected& e : expected) {
    if (e.Note == 0) continue;
    want.push_back(std::to_string(e.Voice) + " " + std::to_string(e.Start) + " " + std::to_string(e.Note) + " " +
                   e.Instrument + " row " + std::to_string(e.Playing));
  }
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // C3 is released by the key off at unit 4 and ends where D3 begins.
  const TracedNote& c3 = trace.Notes[0];
  ASSERT_EQ(c3.Note, 39);
  EXPECT_EQ(c3.Release, 4 * Unit);
  EXPECT_EQ(c3.End, 8 * Unit);
  EXPECT_TRUE(trace.Instruments[1].Drum());
  EXPECT_FALSE(trace.Instruments[0].Drum());
  EXPECT_TRUE(trace.Instruments[2].Loops);

  // The grid: the arpeggio steps through E4, G4, B4 two ticks each; the zap's strike is not
  // settled, its note is.
  std::vector<int> arp;
  for (int t = 0; t < 6; ++t) arp.push_back(trace.Ticks[1][t].PlayNote);
  EXPECT_EQ(arp, (std::vector<int>{55, 55, 58, 58, 62, 62}));
  EXPECT_TRUE(trace.Ticks[1][0].Settled);
  const int rowTick = trace.Rows[1].FirstTick;
  EXPECT_EQ(trace.Ticks[0][rowTick].PlayNote, 47);
  EXPECT_FALSE(trace.Ticks[0][rowTick].Settled);
  EXPECT_EQ(trace.Ticks[0][rowTick + 3].PlayNote, 41);
  EXPECT_TRUE(trace.Ticks[0][rowTick + 3].Settled);
  EXPECT_TRUE(trace.Ticks[0][rowTick + 3].Heard());
  // A rest does not silence a voice: the arpeggio of row 0 goes on through row 1.
  EXPECT_TRUE(trace.Ticks[1][rowTick + 30].Heard());
  EXPECT_EQ(trace.Ticks[1][rowTick + 30].Note, 1);
}

// The tune's rows begin where the renderer's rows begin, at both of the report's rates, and no
// voice has two notes within a tick of each other.
TEST(Trace, TheTunesRowsAreTheRenderersRows) {
  for (std::uint32_t rate : {44100u, 48000u}) {
    Trace trace;
    TraceOptions options;
    options.Rate = rate;
    options.Notes = rate == 48000;
    std::string problem;
    ASSERT_TRUE(TraceSong(SongImage, SongImageSize, options, trace, problem)) << problem;
    ASSERT_EQ(trace.Rows.size(), 32u);
    for (int row : {1, 9, 31}) {
      RenderSpan span;
      ASSERT_TRUE(FindRenderSpan(SongImage, SongImageSize, rate, RenderRequest{row, -1, 0, -1}, std::int64_t{1} << 32, span, problem));
      EXPECT_EQ(trace.Rows[static_cast<std::size_t>(row)].Start, span.Start) << rate << " Hz, row " << row;
    }
    RenderSpan loop;
    ASSERT_TRUE(FindRenderSpan(SongImage, SongImageSize, rate, RenderRequest{}, std::int64_t{1} << 32, loop, problem));
    EXPECT_EQ(trace.Samples, loop.End) << rate;
    if (!options.Notes) continue;
    std::int64_t last[VoiceCount] = {-1000000, -1000000, -1000000};
    for (const TracedNote& n : trace.Notes) {
      EXPECT_GE(n.Start - last[n.Voice], static_cast<std::int64_t>(trace.TickLength)) << "voice " << n.Voice << " at " << n.Start;
      last[n.Voice] = n.Start;
    }
  }
}

// A loop longer than an hour is refused from its pattern bytes, before a sample is played: at
// speed 0 each of these rests lasts 65536 ticks of 600 samples, and the loop 68 minutes.
TEST(Trace, ALoopOverAnHourIsRefusedBeforeASampleIsPlayed) {
  struct Counter : TraceSink {
    std::int64_t Count = 0;
    void Samples(const std::int16_t*, const std::int32_t* const[VoiceCount], std::int32_t count) override { Count += count; }
  };
  const std::string rests = "  rest 1\n  rest 1\n  rest 1\n  rest 1\n  rest 1\n";
  std::string source = RowsSong({{{rests, rests, rests}}});
  source.replace(source.find("speed 12"), 8, "speed 0");
  const TestSongImage song = AssembleTestSong(source);
  Counter counter;
  TraceOptions options;
  options.Sink = &counter;
  Trace trace;
  std::string problem;
  EXPECT_FALSE(TraceSong(song.Image.data(), song.Image.size(), options, trace, problem));
  EXPECT_EQ(problem, "the loop lasts longer than 60 minutes, which the tools do not follow");
  EXPECT_EQ(counter.Count, 0) << "samples played before the refusal";
}

}  // namespace
