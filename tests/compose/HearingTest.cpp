// What a listener hears, on small songs that plant each fault: a row that voices start a tick
// apart, a chord that blips for a tick, clashes between the beats, bars and rhythms that repeat,
// the drums bar by bar, and the level's rise or fall inside a section.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/compose/ComposeTestUtil.h"
#include "tools/compose/Hearing.h"

using compose::Analysis;
using compose::AnalyzeTrace;
using compose::BeatLine;
using compose::Flag;
using compose::Hearing;
using compose::HearingText;
using compose::HearTrace;
using compose::PlaceText;
using compose::TickMeter;
using compose::Trace;
using compose::TraceOptions;
using compose::TraceSong;

namespace {

// The test instruments, and some more: a kick, a hat, a bass note struck by a kick's fall, a
// pluck heard for a millisecond, and a steady tone at a third of the full level.
std::string WithDrums(std::string source) {
  const std::string more =
      "program fall\n  0 pulse hold 0 width 2048\n  -24 pulse hold 1 width 2048\n  -36 pulse hold 1 width 2048 stay\nend\n"
      "program hiss\n  +36 pulse hold 0 width 256\n  +43 pulse hold 0 width 160\n  loop\nend\n"
      "program thump\n  +19 pulse hold 0 width 2048\n  +10 pulse hold 0 width 2048\n  0 pulse hold 0 width 2048 stay\nend\n"
      "instrument kick   program fall   attack 0 decay 5 sustain 0 release 2\n"
      "instrument hat    program hiss   attack 0 decay 2 sustain 0 release 1\n"
      "instrument kbass  program thump  attack 0 decay 0 sustain 15 release 0\n"
      "instrument pluck  program steady attack 0 decay 0 sustain 0 release 0\n"
      "instrument soft   program steady attack 0 decay 0 sustain 5 release 0\n";
  const std::size_t at = source.find("instrument pad");
  const std::size_t end = source.find('\n', at) + 1;
  return source.insert(end, more);
}

struct Heard {
  TestSongImage Song;
  Trace Traced;
  Analysis A;
  Hearing H;
  std::string Text;
};

Heard HearOf(const std::string& source, bool levels = false) {
  Heard h;
  h.Song = AssembleTestSong(source);
  TickMeter meter(48000 / 80);
  TraceOptions options;
  if (levels) options.Sink = &meter;
  std::string problem;
  EXPECT_TRUE(TraceSong(h.Song.Image.data(), h.Song.Image.size(), options, h.Traced, problem)) << problem;
  h.A = AnalyzeTrace(h.Traced, h.Song.Image.data(), h.Song.Notes);
  h.H = HearTrace(h.Traced, h.A, h.Song.Image.data(), h.Song.Image.size(), h.Song.Notes, meter.Blocks());
  h.Text = HearingText(h.H, h.A, h.Traced, h.Song.Notes);
  return h;
}

void ExpectText(const std::string& text, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST(Hearing, ARowThatAVoiceOtherThanTheLastEndsPutsTheLaterVoicesATickAhead) {
  // Row 0 is ended by voice 0 (its pattern is the shortest), in the tick in which voices 1 and
  // 2 are due: they count down row 1 a tick early, and their G4 and E4 on unit 8 sound for a
  // tick against the B of the bass's B2.
  const char* row1[3] = {"  inst tone\n  B2 8\n  E2 8\n", "  inst tone\n  F#4 8\n  G4 8\n", "  inst tone\n  D#4 8\n  E4 8\n"};
  const Heard early = HearOf(RowsSong({
      {{"  inst tone\n  C3 15\n", "  inst tone\n  E4 16\n", "  inst tone\n  G4 16\n"}, "C"},
      {{row1[0], row1[1], row1[2]}, "B Em"},
  }));
  ASSERT_EQ(early.H.Starts.size(), 2u);
  EXPECT_EQ(early.H.Starts[1].EndedBy, 0);
  EXPECT_EQ(early.H.Starts[1].TickEarly, (std::array<bool, 3>{false, true, true}));
  ASSERT_EQ(early.H.Blips.size(), 2u);
  EXPECT_TRUE(early.H.Blips[0].Ahead);
  // Voices 1 and 2 end row 1 together, a tick ahead of voice 0: voice 1 ends it, and voice 2
  // runs a tick ahead into the loop's top.
  ASSERT_EQ(early.H.Seam.size(), 1u);
  EXPECT_EQ(early.H.Seam[0].EndedBy, 1);
  EXPECT_EQ(early.H.Seam[0].TickEarly, (std::array<bool, 3>{false, false, true}));
  ExpectText(early.Text, {"timing: 1 of 2 rows out of step (a voice a tick ahead): see Timing; the loop's top out of step",
                          "warning: row 1 out of step: voice 0 ends row 0, and voices 1 and 2 run a tick (12.5 ms) ahead",
                          "mend: let voice 2 end row 0",
                          "1.1.2 lead G4 outside B for 1 tick, a tick ahead of the other voices",
                          "1.1.2 voice 2 E4 outside B for 1 tick, a tick ahead of the other voices"});

  // The mend: voice 2 ends both rows, and every voice starts each row together, voices 0 and 1
  // a sample ahead of voice 2 after the first change.
  const Heard mended = HearOf(RowsSong({
      {{"  inst tone\n  C3 16\n", "  inst tone\n  E4 16\n", "  inst tone\n  G4 15\n"}, "C"},
      {{"  inst tone\n  B2 8\n  E2 9\n", "  inst tone\n  F#4 8\n  G4 9\n", row1[2]}, "B Em"},
  }));
  EXPECT_EQ(mended.H.Starts[1].EndedBy, 2);
  EXPECT_EQ(mended.H.Starts[1].Spread(), 1);
  EXPECT_TRUE(mended.H.Blips.empty());
  ASSERT_EQ(mended.H.Seam.size(), 1u);
  EXPECT_EQ(mended.H.Seam[0].EndedBy, 2);
  ExpectText(mended.Text, {"timing: every row in step, the voices' ticks at most 1 samples (0.02 ms) apart, and the loop's top",
                           "0 foreign blips", "  row 0 again, the loop's top: after voice 2 ended the row before,"});

  // A row of rests that voices run ahead in plays nothing out of step; it only ends a tick sooner.
  const Heard rests = HearOf(RowsSong({
      {{"  inst tone\n  C3 15\n", "  inst tone\n  E4 16\n", "  inst tone\n  G4 16\n"}, "C"},
      {{RestBar(), RestBar(), RestBar()}},
  }));
  EXPECT_EQ(rests.H.Starts[1].TickEarly, (std::array<bool, 3>{false, true, true}));
  ExpectText(rests.Text, {"timing: every row in step, the voices' ticks at most 0 samples (0.00 ms) apart (a voice ahead in row 1, "
                          "which starts no note)"});
}

TEST(Hearing, FindsBlipsAndClashesBetweenTheBeats) {
  // A pluck heard for a millisecond on a foreign pitch is a blip; one inside the chord is not;
  // a tritone on beat 2 is a clash that the flags of beats 1 and 3 do not show.
  const Heard h = HearOf(WithDrums(RowsSong({
      {{"  inst tone\n  C3 16\n", "  inst pluck\n  C#5 2\n  E5 2\n  rest 12\n", "  rest 4\n  inst tone\n  F#4 4\n  off 8\n"}, "C"},
  })));
  ASSERT_EQ(h.H.Blips.size(), 1u);
  EXPECT_EQ(PlaceText(h.H.Blips[0].At, 4), "0.1.1");
  EXPECT_EQ(h.H.Blips[0].Pitch, 64);  // C#5
  EXPECT_FALSE(h.H.Blips[0].Ahead);
  ExpectText(h.Text, {"0.1.1 lead C#5 outside C for 1 tick\n", "Clashes (every unit in which two voices clash):\n  0.1.5 TT C3/F#4 (bass, voice 2)"});
  for (const BeatLine& line : h.A.Beats) {
    for (const Flag& f : line.Flags) EXPECT_EQ(PlaceText(line.At, 4) + " " + f.Text(), "0.1.1 lead C#5 outside C");
  }
}

TEST(Hearing, CountsTheBarsAndRhythmsThatRepeat) {
  // Four rows of one bar: the lead's cell 0 4 8 returns in rows 0, 1 and 3 (row 1 on other
  // notes); rows 0 and 3 name the same patterns; the bass plays two distinct bars, voice 2 one.
  const char* bassA = "  inst tone\n  C3 16\n";
  const char* bassB = "  inst tone\n  G2 16\n";
  const char* cell = "  inst tone\n  E4 4\n  G4 4\n  C5 8\n";
  std::string source = RowsSong({
      {{bassA, cell, RestBar()}},
      {{bassB, "  inst tone\n  D4 4\n  G4 4\n  B4 8\n", RestBar()}},
      {{bassA, "  inst tone\n  E4 2\n  G4 6\n  C5 8\n", RestBar()}},
      {{bassA, cell, RestBar()}},
  });
  // Row 3 names row 0's patterns.
  source.replace(source.find("  r3v0 r3v1 r3v2"), 16, "  r0v0 r0v1 r0v2");
  const Heard h = HearOf(source);
  EXPECT_EQ(h.H.DistinctBars[0], 2);
  EXPECT_EQ(h.H.DistinctBars[1], 3);
  EXPECT_EQ(h.H.DistinctBars[2], 1);
  EXPECT_EQ(h.H.DistinctAccompaniment, 2);
  ASSERT_EQ(h.H.RhythmCells.size(), 1u);
  EXPECT_EQ(h.H.RhythmCells[0].Text, "0 4 8");
  EXPECT_EQ(h.H.RhythmCells[0].Places.size(), 3u);
  ASSERT_EQ(h.H.Openings.size(), 1u);
  EXPECT_EQ(h.H.Openings[0].Text, "E4 G4 C5 (units 0 4 8)");
  EXPECT_EQ(h.H.SameRows, (std::vector<std::vector<int>>{{0, 3}}));
  ExpectText(h.Text, {"melody: the commonest lead rhythm cell in 3 bars (0 4 8), the commonest row opening 2 times",
                      "accompaniment: 2 of 4 bars distinct in bass and voice 2 (bass 2, lead 3, voice 2 1); rows 0 and 3 name the same patterns",
                      "    0 4 8: 3 bars, 0.1 1.1 3.1\n"});
}

TEST(Hearing, TellsTheDrumsBarByBar) {
  // Bar 1: kicks on 1 and 3, the snare on 2 and 4, hats on every off-beat eighth. Bar 2: the
  // bass strikes a kick's fall into its low note on 1, a hat on the beat, no backbeat.
  const std::string bar1 =
      "  inst kick\n  E4 2\n  inst hat\n  +0 2\n  inst drum\n  +0 2\n  inst hat\n  +0 2\n"
      "  inst kick\n  +0 2\n  inst hat\n  +0 2\n  inst drum\n  +0 2\n  inst hat\n  +0 2\n";
  const Heard h = HearOf(WithDrums(RowsSong({
      {{RestBar(), RestBar(), bar1}, "", "verse"},
      {{"  inst kbass\n  E2 16\n", RestBar(), "  inst hat\n  E4 16\n"}, "", "bridge"},
  })));
  ASSERT_EQ(h.H.Bars.size(), 2u);
  EXPECT_EQ(h.H.Bars[0].Kicks, 2);
  EXPECT_EQ(h.H.Bars[0].Snares, 2);
  EXPECT_EQ(h.H.Bars[0].Hats, 4);
  EXPECT_EQ(h.H.Bars[0].HatsOffBeat, 4);
  EXPECT_TRUE(h.H.Bars[0].Backbeat);
  EXPECT_EQ(h.H.Bars[1].Kicks, 1);
  EXPECT_EQ(h.H.Bars[1].Hats, 1);
  EXPECT_EQ(h.H.Bars[1].HatsOffBeat, 0);
  EXPECT_FALSE(h.H.Bars[1].Backbeat);
  ASSERT_EQ(h.H.Sections.size(), 2u);
  EXPECT_EQ(h.H.Sections[0].BackbeatBars, 1);
  EXPECT_EQ(h.H.Sections[1].KickBars, 1);
  ExpectText(h.Text, {"drums: a kick in 2 of 2 bars; no backbeat in bridge\n", "  0.1: 2 2 4 0 B", "  1.1: 1 0 1 0  "});
}

TEST(Hearing, MeasuresEachBarsLevelAndTheMoveInsideASection) {
  // A full-level square for a bar, then one at a third of the level: a fall of 9.5 dB. A voice
  // sounds in the mix at a third of its output.
  const Heard h = HearOf(WithDrums(RowsSong({
      {{"  inst tone\n  C3 16\n", RestBar(), RestBar()}, "", "verse"},
      {{"  inst soft\n  C3 16\n", RestBar(), RestBar()}},
  })), true);
  ASSERT_EQ(h.H.Bars.size(), 2u);
  const double full = 20 * std::log10(10000.0 / 32768), third = 20 * std::log10(10000.0 / 3 / 32768);
  EXPECT_NEAR(h.H.Bars[0].Level, full, 0.1);
  EXPECT_NEAR(h.H.Bars[1].Level, third, 0.1);
  ASSERT_EQ(h.H.Sections.size(), 1u);
  EXPECT_NEAR(h.H.Sections[0].First - h.H.Sections[0].Last, full - third, 0.2);
  ExpectText(h.Text, {"dynamics: 1 of 1 sections move by 2 dB or more inside them", "(falls 9."});
}

TEST(Hearing, GivesTheLongestStretchWithoutAnOnset) {
  // Notes on units 0 and 4, then nothing for the rest of the four bars: 9 s at 150 ms a unit.
  const Heard h = HearOf(RowsSong({
      {{"  inst tone\n  C3 4\n  E3 60\n", "  rest 64\n", "  rest 64\n"}},
  }));
  EXPECT_NEAR(h.H.LongestGap, 60 * 0.15, 0.02);
  EXPECT_NEAR(h.H.GapStart, 0.6, 0.02);

  // A row of rests after it: the stretch runs on through it, but without it lasts the bar's
  // last three beats.
  const Heard rests = HearOf(RowsSong({
      {{"  inst tone\n  C3 4\n  E3 12\n", "  rest 16\n", "  rest 16\n"}},
      {{RestBar(), RestBar(), RestBar()}},
  }));
  EXPECT_NEAR(rests.H.LongestGap, 28 * 0.15, 0.02);
  EXPECT_NEAR(rests.H.LongestGapOutsideRests, 12 * 0.15, 0.02);
  ExpectText(rests.Text, {"form: the longest stretch without a new onset 4.2 s, from 0.6 s (1.8 s, from 0.6 s, outside the rows that start no note)"});
}

}  // namespace
