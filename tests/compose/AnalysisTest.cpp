// The harmony and rhythm analysis on small songs built to show each flag: every planted clash is
// flagged, on beats 1 and 3, and nothing else is.
#include <gtest/gtest.h>

#include "tests/compose/ComposeTestUtil.h"
#include "tools/compose/Analysis.h"

using compose::Analysis;
using compose::AnalysisText;
using compose::AnalyzeTrace;
using compose::BeatLine;
using compose::Flag;
using compose::Motif;
using compose::PlaceText;
using compose::SectionSummary;
using compose::Trace;

namespace {

// "0.1.1 m2 E4/F4 (bass, lead)" for every flag of the analysis.
std::vector<std::string> FlagsOf(const std::string& source) {
  // The helpers check with EXPECT, so a song that fails to assemble or trace is reported with its
  // error and the test still runs on with what it has.
  const TestSongImage song = AssembleTestSong(source);
  const Trace trace = TraceOf(song);
  const Analysis a = AnalyzeTrace(trace, song.Image.data(), song.Notes);
  std::vector<std::string> flags;
  // The flags keep the analysis's own order and the callers compare the whole list, so a
  // reordered, doubled or extra flag fails the test just as a missing one does.
  for (const BeatLine& line : a.Beats) {
    for (const Flag& f : line.Flags) flags.push_back(PlaceText(line.At, a.BeatUnits) + " " + f.Text());
  }
  return flags;
}

Analysis AnalysisOf(const std::string& source) {
  const TestSongImage song = AssembleTestSong(source);
  // The song and the temporary trace are gone once this returns, so the analysis must not point
  // into either of them.
  return AnalyzeTrace(TraceOf(song), song.Image.data(), song.Notes);
}

using Flags = std::vector<std::string>;

TEST(Analysis, FlagsEachPlantedClashOnBeatsOneAndThree) {
  struct Case { const char* What; TestRow Row; Flags Expected; };
  // These rows give no chords, so only clashes between voices can be flagged. A beat is four
  // units, which puts beats 1 and 3 at units 0 and 8. In the arpeggio case C4 steps up three
  // semitones to D#4, one semitone from the lead's D4. In the strike case F#3 sounds for three of
  // the first unit's twelve ticks, a tritone below C4, before the bass settles on C3.
  const Case cases[] = {
      {"a minor second, held through the bar",
       {{"  inst tone\n  E4 16\n", "  inst tone\n  F4 16\n", RestBar()}},
       {"0.1.1 m2 E4/F4 (bass, lead)", "0.1.3 m2 E4/F4 (bass, lead)"}},
      {"a minor ninth counts as a minor second",
       {{"  inst tone\n  E3 16\n", "  inst tone\n  F4 16\n", RestBar()}},
       {"0.1.1 m9 E3/F4 (bass, lead)", "0.1.3 m9 E3/F4 (bass, lead)"}},
      {"a major seventh",
       {{"  inst tone\n  C3 16\n", RestBar(), "  inst tone\n  B3 16\n"}},
       {"0.1.1 M7 C3/B3 (bass, voice 2)", "0.1.3 M7 C3/B3 (bass, voice 2)"}},
      {"a tritone on beat 3 only",
       {{RestBar(), "  inst tone\n  F4 16\n", "  rest 8\n  inst tone\n  B4 8\n"}},
       {"0.1.3 TT F4/B4 (lead, voice 2)"}},
      {"a clash on beats 2 and 4 only",
       {{"  inst tone\n  E4 4\n  rest 12\n", "  rest 4\n  inst tone\n  F4 1\n  off 7\n  inst tone\n  F4 1\n  off 3\n", RestBar()}},
       {}},
      {"an arpeggio's minor third against the lead",
       {{RestBar(), "  inst tone\n  D4 16\n", "  inst arp\n  C4 16\n"}},
       {"0.1.1 m2 D4/D#4 (lead, voice 2)", "0.1.3 m2 D4/D#4 (lead, voice 2)"}},
      {"a drum at a clashing pitch",
       {{RestBar(), "  inst tone\n  E4 16\n", "  inst drum\n  F4 8\n  +0 8\n"}},
       {}},
      {"a strike through a tritone, settling on an octave",
       {{"  inst zap\n  C3 16\n", "  inst tone\n  C4 16\n", RestBar()}},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FlagsOf(RowsSong({c.Row})), c.Expected) << c.What;
}

TEST(Analysis, FlagsBassAndLeadNotesOutsideTheChord) {
  struct Case { const char* What; TestRow Row; Flags Expected; };
  // Two chords split the bar, so "C Am" reaches Am at unit 8, where G4 is outside A, C and E while
  // C3 belongs to both chords. Voice 2 is not judged against the chord: its A#4 is outside C, yet
  // only its tritone with the lead is expected. Within a beat, clashes come before notes outside
  // the chord.
  const Case cases[] = {
      {"a bass note outside C, a lead and a voice 2 inside or ignored",
       {{"  inst tone\n  D3 16\n", "  inst tone\n  E4 16\n", "  inst tone\n  A#4 16\n"}, "C"},
       {"0.1.1 TT E4/A#4 (lead, voice 2)", "0.1.1 bass D3 outside C", "0.1.3 TT E4/A#4 (lead, voice 2)",
        "0.1.3 bass D3 outside C"}},
      {"the lead leaves the chord when the chord changes at half bar",
       {{"  inst tone\n  C3 16\n", "  inst tone\n  G4 16\n", RestBar()}, "C Am"},
       {"0.1.3 lead G4 outside Am"}},
      {"a slash bass belongs to the chord",
       {{"  inst tone\n  F#2 16\n", "  inst tone\n  A4 16\n", RestBar()}, "D/F#"},
       {}},
      {"no chord, no judgement",
       {{"  inst tone\n  D3 16\n", "  inst tone\n  G4 16\n", RestBar()}, "NC"},
       {}},
      {"a consonant C major, nothing to flag",
       {{"  inst tone\n  C3 16\n", "  inst tone\n  E4 16\n", "  inst tone\n  G4 16\n"}, "C"},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FlagsOf(RowsSong({c.Row})), c.Expected) << c.What;
}

// Chords come from the pattern when the row gives none.
TEST(Analysis, ChordsOfAPatternServeItsRow) {
  std::string source = RowsSong({{{"  inst tone\n  D3 16\n", "  inst tone\n  E4 16\n", RestBar()}}});
  // 13 is the length of "pattern r0v1" with its line break, so the line is put back with the
  // chords under it. They stand in the lead's pattern yet judge the bass too: D3 is outside E, G
  // and B.
  source.replace(source.find("pattern r0v1\n"), 13, "pattern r0v1\n  chords Em\n");
  EXPECT_EQ(FlagsOf(source), (Flags{"0.1.1 bass D3 outside Em", "0.1.3 bass D3 outside Em"}));
}

TEST(Analysis, SumsUpEachSection) {
  // Row 0 (intro): the lead's motif C4 E4 G4 on units 0, 2, 4 (the 2 off the beat), clashing with
  // the bass's F#3 against the C4; row 1 (verse): the same motif a tone higher, then one whose
  // last interval differs.
  const Analysis a = AnalysisOf(RowsSong({
      {{"  inst tone\n  F#3 2\n  off 14\n", "  inst tone\n  C4 2\n  E4 2\n  G4 12\n", RestBar()}, "", "intro"},
      {{RestBar(), "  inst tone\n  D4 2\n  F#4 2\n  A4 12\n", RestBar()}, "", "verse"},
      {{RestBar(), "  inst tone\n  D4 2\n  F#4 2\n  B4 12\n", RestBar()}},
  }));
  // Three rows make two sections, because row 2 names none and stays in the verse. The assertion
  // stops the test before a missing section is indexed.
  ASSERT_EQ(a.Sections.size(), 2u);
  const SectionSummary& intro = a.Sections[0];
  EXPECT_EQ(intro.Name, "intro");
  EXPECT_EQ(intro.FirstRow, 0);
  EXPECT_EQ(intro.LastRow, 0);
  EXPECT_EQ(intro.Units, 16);
  // F#3 sounds under C4, six semitones apart, on units 0 and 1; it is switched off at unit 2, as
  // E4 starts.
  EXPECT_EQ(intro.ClashUnits, 2);
  EXPECT_EQ(intro.LeadOnsets, 3);
  EXPECT_EQ(intro.LeadOffBeat, 1);
  EXPECT_EQ(intro.LowestLead, 51);   // C4
  EXPECT_EQ(intro.HighestLead, 58);  // G4
  // The peak is where the highest note starts: G4 on unit 4, the first unit of beat 2.
  EXPECT_EQ(PlaceText(intro.Peak, 4), "0.1.2");
  const SectionSummary& verse = a.Sections[1];
  EXPECT_EQ(verse.Name, "verse");
  EXPECT_EQ(verse.FirstRow, 1);
  EXPECT_EQ(verse.LastRow, 2);
  EXPECT_EQ(verse.ClashUnits, 0);
  EXPECT_EQ(verse.HighestLead, 62);  // B4
  // Row 2 has the same onsets, but D4 F#4 B4 steps by 4 and 5 semitones instead of 4 and 3, so it
  // is not a place of this motif.
  ASSERT_EQ(a.Motifs.size(), 1u);
  const Motif& m = a.Motifs[0];
  EXPECT_EQ(m.Name, "A");
  EXPECT_EQ(m.Intervals, (std::vector<int>{4, 3}));
  EXPECT_EQ(m.Onsets, (std::vector<int>{0, 2, 4}));
  ASSERT_EQ(m.Places.size(), 2u);
  EXPECT_EQ(m.Places[0].Row, 0);
  EXPECT_EQ(m.Places[1].Row, 1);
  // Each place keeps its own starting pitch, here C4 and D4, since the intervals alone do not tell
  // the transpositions apart.
  EXPECT_EQ(m.FirstNotes, (std::vector<std::uint8_t>{51, 53}));
  EXPECT_EQ(intro.Motifs, (std::vector<std::string>{"A"}));
  EXPECT_EQ(verse.Motifs, (std::vector<std::string>{"A"}));
}

TEST(Analysis, TheTextListsSectionsMotifsAndBeats) {
  const TestSongImage song = AssembleTestSong(RowsSong({
      {{"  inst tone\n  E4 16\n", "  inst tone\n  F4 16\n", "  inst drum\n  E2 16\n"}, "Em", "intro"},
  }));
  const Trace trace = TraceOf(song);
  const std::string text = AnalysisText(AnalyzeTrace(trace, song.Image.data(), song.Notes), trace, song.Notes);
  // Each part is searched for separately, so their order in the text is not checked. A star marks
  // a note that starts on the beat; the E4 held into beat 2 has none. F4 earns two flags, joined
  // by a semicolon, and the lead's single note gives no motif.
  for (const char* part : {"Sections:\n  intro, row 0 (1 bar)\n    clashing sixteenths 100% (16 of 16)",
                           "Motifs (", "  none\n", "  row 0  intro\n",
                           "  0.1.1    Em     *E4 tone              *F4 tone              *drum",
                           "! m2 E4/F4 (bass, lead); lead F4 outside Em\n", "  0.1.2    Em      E4 tone"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

}  // namespace
