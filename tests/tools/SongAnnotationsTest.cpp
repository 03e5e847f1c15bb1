// Sections, chord symbols, bar and beat in the song source: read by the assembler, kept out of
// the image, and carried back by the disassembler when it is given a source to take them from.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/SongTestUtil.h"
#include "tools/songlib/SongDisassemble.h"
#include "tools/songlib/SongAnnotations.h"

using songlib::AssembleSong;
using songlib::BarChords;
using songlib::ChordLine;
using songlib::ChordsOfRow;
using songlib::ChordSymbol;
using songlib::DisassembleSong;
using songlib::FlatSpellingsOf;
using songlib::NoteSpellingCount;
using songlib::ParseChordSymbol;
using songlib::SectionOf;
using songlib::SongAnnotations;
using songlib::SpelledNoteName;

namespace {

// Two patterns of 32 units (two bars) and an order list of three rows.
std::string AnnotatedSong() {
  return "load 0x1500\nspeed 12\norderlength 9\nbar 16\nbeat 4\n\n"
         "program beep\n  0 pulse hold 0 width 2048 stay\nend\n"
         "instrument plain  program beep  attack 0 decay 0 sustain 10 release 6\n"
         "pattern verse\n  chords | Em C | B7 |\n  E2 16\n  C2 16\nend\n"
         "pattern other\n  E4 32\nend\n"
         "order\n"
         "  section intro\n"
         "  other  other  other\n"
         "  section verse two\n"
         "  verse  other  other\n"
         "  other  verse  other   chords D/F# | Asus4 NC\n"
         "end\n";
}

// The same song with every annotation taken out.
std::string Stripped(const std::string& source) {
  // Chords are cut up to the end of their line but the newline stays, so an order row keeps its
  // three patterns and a pattern's chord line becomes blank. The second pass removes section, bar
  // and beat lines together with the newline before them.
  std::string s = std::regex_replace(source, std::regex(" *chords [^\n]*"), "");
  s = std::regex_replace(s, std::regex("(^|\n) *(section|bar|beat)[^\n]*"), "");
  return s;
}

// A failed assembly is reported with its error and the notes are still returned, since a fatal
// assertion cannot be used in a function that returns a value.
SongAnnotations NotesOf(const std::string& source) {
  Bytes image;
  std::string error;
  SongAnnotations notes;
  EXPECT_TRUE(AssembleSong(source, "test.song", image, error, &notes)) << error;
  return notes;
}

std::vector<std::string> Texts(const BarChords& bar) {
  std::vector<std::string> texts;
  for (const ChordSymbol& c : bar) texts.push_back(c.Text);
  return texts;
}

TEST(SongAnnotations, ChordSymbolsSpellTheirPitchClasses) {
  // Pitch classes count semitones from C = 0 to B = 11. The order within Tones does not matter,
  // because the list is folded into a bit mask before it is compared.
  struct Case { const char* Word; std::vector<int> Tones; int Root; int Bass; };
  // A bass after the slash joins the tones: Am/G adds 7 to A minor's 9, 0 and 4, whereas the F# of
  // D/F# is already in the chord. Without a slash the bass equals the root.
  const Case cases[] = {{"Em", {4, 7, 11}, 4, 4},         {"C", {0, 4, 7}, 0, 0},
                        {"B7", {11, 3, 6, 9}, 11, 11},    {"D/F#", {2, 6, 9}, 2, 6},
                        {"Asus4", {9, 2, 4}, 9, 9},       {"Bdim", {11, 2, 5}, 11, 11},
                        {"Cmaj7", {0, 4, 7, 11}, 0, 0},   {"F#m7b5", {6, 9, 0, 4}, 6, 6},
                        {"Bb", {10, 2, 5}, 10, 10},       {"Am/G", {9, 0, 4, 7}, 9, 7},
                        {"E5", {4, 11}, 4, 4},            {"Gadd9", {7, 9, 11, 2}, 7, 7},
                        {"Caug", {0, 4, 8}, 0, 0},        {"Dm9", {2, 4, 5, 9, 0}, 2, 2}};
  for (const Case& c : cases) {
    const std::optional<ChordSymbol> chord = ParseChordSymbol(c.Word);
    ASSERT_TRUE(chord) << c.Word;
    std::uint16_t tones = 0;
    // Each pitch class sets its own bit, so Em gives 16 + 128 + 2048 = 2192. The shift yields an
    // int, hence the cast back to 16 bits.
    for (int t : c.Tones) tones = static_cast<std::uint16_t>(tones | 1 << t);
    EXPECT_EQ(chord->Tones, tones) << c.Word;
    EXPECT_EQ(chord->Root, c.Root) << c.Word;
    EXPECT_EQ(chord->Bass, c.Bass) << c.Word;
    EXPECT_TRUE(chord->IsChord()) << c.Word;
  }
  // NC is a valid symbol that holds no chord, which differs from a word that fails to parse and
  // gives no value at all.
  ASSERT_TRUE(ParseChordSymbol("NC"));
  EXPECT_FALSE(ParseChordSymbol("NC")->IsChord());
  // Letter case matters, a slash needs a valid note after it, and the whole word must be used up:
  // the bar sign and a trailing comma are refused too.
  for (const char* bad : {"", "H", "e", "Emm", "E/H", "E/", "Cmaj", "C#b", "Em7/", "|", "Em,"}) {
    EXPECT_FALSE(ParseChordSymbol(bad)) << bad;
  }
}

TEST(SongAnnotations, AnnotationsStayOutOfTheImage) {
  const std::string source = AnnotatedSong();
  // Without these two checks, a Stripped that removed nothing would compare the song with itself
  // and the test would pass without proving anything.
  ASSERT_EQ(Stripped(source).find("chords"), std::string::npos);
  ASSERT_EQ(Stripped(source).find("section"), std::string::npos);
  EXPECT_EQ(MustAssemble(source), MustAssemble(Stripped(source)));
  // The full tune is compared only where its source is present; otherwise this part is skipped
  // without a failure.
  if (std::filesystem::exists(TuneSource())) {
    const std::string tune = ReadText(TuneSource());
    EXPECT_EQ(MustAssemble(tune, "vellomar.song"), MustAssemble(Stripped(tune), "vellomar.song"));
  }
}

TEST(SongAnnotations, TheAssemblerReadsSectionsChordsBarAndBeat) {
  const SongAnnotations notes = NotesOf(AnnotatedSong());
  EXPECT_TRUE(notes.FromSource);
  EXPECT_EQ(notes.BarUnits, 16);
  EXPECT_EQ(notes.BeatUnits, 4);
  EXPECT_EQ(notes.PatternNames, (std::vector<std::string>{"verse", "other"}));
  EXPECT_EQ(notes.InstrumentNames, (std::vector<std::string>{"plain"}));
  EXPECT_EQ(notes.ProgramNames, (std::vector<std::string>{"beep"}));
  // Sections has one entry per order row: a row without its own section line inherits the one
  // before it. SectionBegins tells the two apart, so row 2 is in "verse two" but does not begin
  // it.
  EXPECT_EQ(notes.Sections, (std::vector<std::string>{"intro", "verse two", "verse two"}));
  EXPECT_EQ(notes.SectionBegins, (std::vector<bool>{true, true, false}));
  // The outer bar signs of "| Em C | B7 |" add no empty bars. The size is asserted before the
  // entries are indexed.
  ASSERT_EQ(notes.PatternChords[0].size(), 2u);
  EXPECT_EQ(Texts(notes.PatternChords[0][0]), (std::vector<std::string>{"Em", "C"}));
  EXPECT_EQ(Texts(notes.PatternChords[0][1]), (std::vector<std::string>{"B7"}));
  EXPECT_TRUE(notes.PatternChords[1].empty());
  EXPECT_TRUE(notes.RowChords[1].empty());
  ASSERT_EQ(notes.RowChords[2].size(), 2u);
  EXPECT_EQ(ChordLine(notes.RowChords[2]), "D/F# | Asus4 NC");

  // A row's chords are its own, else those of its first pattern that has chords, else none.
  const int row0[3] = {1, 1, 1}, row1[3] = {0, 1, 1}, row2[3] = {1, 0, 1}, other[3] = {1, 1, 0};
  // The arrays hold the pattern numbers of the three voices, with 0 for verse and 1 for other. Row
  // 0 plays only other, which has no chords, so the answer is null.
  EXPECT_EQ(ChordsOfRow(notes, 0, row0), nullptr);
  // The result is compared by address: it points into the notes, so they must outlive it.
  EXPECT_EQ(ChordsOfRow(notes, 1, row1), &notes.PatternChords[0]);
  // Voice 1 plays verse here, yet the row's own chords win over those of the pattern.
  EXPECT_EQ(ChordsOfRow(notes, 2, row2), &notes.RowChords[2]);
  // The search passes over the first two voices, which have no chords, and finds verse in the
  // third.
  EXPECT_EQ(ChordsOfRow(notes, 0, other), &notes.PatternChords[0]);
  EXPECT_EQ(SectionOf(notes, 2), "verse two");
  // A row past the end of the order list has an empty section name.
  EXPECT_EQ(SectionOf(notes, 7), "");

  // Without bar and beat lines: bars of 16 units, beats of 4.
  const SongAnnotations plain = NotesOf(SmallSong());
  EXPECT_EQ(plain.BarUnits, 16);
  EXPECT_EQ(plain.BeatUnits, 4);
  // The small song has one order row and no section line, so its single entry is an empty name.
  EXPECT_EQ(plain.Sections, (std::vector<std::string>{""}));
}

TEST(SongAnnotations, RefusesAnnotationsThatDoNotFit) {
  struct Case { std::string From, To, Message; };
  const Case cases[] = {
      {"chords | Em C | B7 |", "chords Em | Em | B7", ":12: pattern verse lasts 32 units, 2 bars of 16, but its chords name 3 bars"},
      {"chords | Em C | B7 |", "chords Em | | B7", ":12: an empty bar between two |"},
      {"chords | Em C | B7 |", "chords Em H", ":12: 'H' is no chord symbol"},
      {"chords | Em C | B7 |", "chords", ":12: chords needs chord symbols"},
      {"chords | Em C | B7 |", "chords Em\n  chords C", ":13: pattern verse gives its chords twice (first at line 12)"},
      {"chords D/F# | Asus4 NC", "chords D | D | D", ":24: row 2 lasts 32 units, 2 bars of 16, but its chords name 3 bars"},
      {"chords D/F# | Asus4 NC", "Em", ":24: an order row names three patterns"},
      {"  section verse two\n", "  section verse two\n  section again\n", ":22: section verse two names no row"},
      {"  other  verse  other   chords D/F# | Asus4 NC\n", "  other verse other\n  section coda\n", ":25: section coda names no row"},
      {"  section intro\n", "  section\n", ":20: a section needs a name: section NAME"},
      {"bar 16", "bar 0", ":4: bar 0 is out of range (1 to 255)"},
      {"beat 4", "beat 17", ":5: beat 17 is longer than the bar of 16 units"},
      {"beat 4", "beat 4\nbeat 2", ":6: beat is given twice"},
      {"pattern other", "pattern section", ":16: 'section' is a word of the format"},
  };
  for (const Case& c : cases) {
    std::string source = AnnotatedSong();
    const std::size_t at = source.find(c.From);
    ASSERT_NE(at, std::string::npos) << c.From;
    source.replace(at, c.From.size(), c.To);
    Bytes image;
    std::string error;
    EXPECT_FALSE(AssembleSong(source, "test.song", image, error)) << c.To;
    EXPECT_NE(error.find("test.song" + c.Message), std::string::npos) << error;
  }
}

// A General MIDI program per instrument and the spelling of the notes: the composer's, kept out of
// the image like the rest.
TEST(SongAnnotations, MidiProgramsAndTheSourcesSpelling) {
  std::string source = AnnotatedSong();
  const std::string plain = "instrument plain  program beep  attack 0 decay 0 sustain 10 release 6\n";
  source.replace(source.find(plain), plain.size(),
                 "instrument plain  program beep  midi 33 attack 0 decay 0 sustain 10 release 6\n"
                 "instrument other  program beep  attack 0 decay 0 sustain 10 release 6\n");
  source.replace(source.find("  E4 32\n"), 8, "  Bb3 8\n  Eb4 8\n  A#4 8\n  Bb4 8\n");
  const SongAnnotations notes = NotesOf(source);
  EXPECT_EQ(notes.InstrumentMidiPrograms, (std::vector<int>{33, -1}));
  EXPECT_EQ(MustAssemble(source), MustAssemble(std::regex_replace(source, std::regex(" midi 33"), "")));
  // The disassembler gives it back from the source.
  const Bytes image = MustAssemble(source);
  std::string back, problem;
  ASSERT_TRUE(DisassembleSong(image.data(), image.size(), "test.bin", back, problem, &notes)) << problem;
  EXPECT_NE(back.find(" release 6 midi 33\n"), std::string::npos) << back;
  // Bb written twice and A# once: Bb. Eb as written; the black keys it never writes take its
  // flats too (Ab, not G#); the white keys stay as they are.
  EXPECT_EQ(SpelledNoteName(notes, 49), "Bb3");
  EXPECT_EQ(SpelledNoteName(notes, 54), "Eb4");
  EXPECT_EQ(SpelledNoteName(notes, 59), "Ab4");
  EXPECT_EQ(SpelledNoteName(notes, 51), "C4");
  EXPECT_EQ(SpelledNoteName(notes, 1), "Bb-1");
  // A source that writes sharps, or no accidental at all, and an image without a source: sharps.
  EXPECT_EQ(SpelledNoteName(NotesOf(SmallSong()), 49), "A#3");
  EXPECT_EQ(SpelledNoteName(SongAnnotations{}, 59), "G#4");
  NoteSpellingCount tie;
  tie.Sharps[10] = tie.Flats[10] = 1;
  EXPECT_EQ(FlatSpellingsOf(tie), 0);

  for (const auto& [with, message] : std::vector<std::pair<std::string, std::string>>{
           {" midi 128", ":10: midi program 128 is out of range (0 to 127)"},
           {" midi 1 midi 2", ":10: the instrument gives its midi twice"},
           {" midi", ":10: 'midi' needs a value"}}) {
    std::string bad = AnnotatedSong();
    bad.insert(bad.find(" release 6\n") + 10, with);
    Bytes image;
    std::string error;
    EXPECT_FALSE(AssembleSong(bad, "test.song", image, error)) << with;
    EXPECT_NE(error.find("test.song" + message), std::string::npos) << error;
  }
}

// Disassembled with the source's notes, an image comes back with the source's names, bar,
// beat, sections and chords, and still assembles to the same bytes.
TEST(SongAnnotations, TheDisassemblerTakesNamesFromASource) {
  const std::string source = AnnotatedSong();
  const Bytes image = MustAssemble(source);
  const SongAnnotations notes = NotesOf(source);
  std::string text, problem;
  ASSERT_TRUE(DisassembleSong(image.data(), image.size(), "test.bin", text, problem, &notes)) << problem;
  EXPECT_EQ(MustAssemble(text), image) << text;
  // The text is assembled again to collect its notes, so names and sections are compared as the
  // assembler reads them and not by their layout.
  const SongAnnotations again = NotesOf(text);
  EXPECT_EQ(again.PatternNames, notes.PatternNames);
  EXPECT_EQ(again.InstrumentNames, notes.InstrumentNames);
  EXPECT_EQ(again.ProgramNames, notes.ProgramNames);
  EXPECT_EQ(again.Sections, notes.Sections);
  EXPECT_EQ(again.SectionBegins, notes.SectionBegins);
  EXPECT_EQ(ChordLine(again.PatternChords[0]), "Em C | B7");
  EXPECT_EQ(ChordLine(again.RowChords[2]), "D/F# | Asus4 NC");
  EXPECT_NE(text.find("pattern verse"), std::string::npos) << text;

  // Names from a source of fewer things: the rest after their numbers, kept apart from the
  // source's own; chords that do not fit the image's music are left out with a comment.
  std::string longer = SmallSong();
  // The search includes the newline so that it skips the orderlength line. The two added patterns
  // become numbers 1 and 2, after the song's own pattern 0.
  longer.replace(longer.find("order\n"), 6, "pattern p2\n  rest 1\nend\npattern p3\n  rest 1\nend\norder\n");
  const Bytes bigger = MustAssemble(longer);
  SongAnnotations few = NotesOf(source);
  // Pattern 0 takes the very name that pattern 2 would get from its number, so pattern 2 has to
  // become pattern_2_.
  few.PatternNames = {"pattern_2"};
  // Pattern 2 lasts a single unit, too short for two bars of chords, so its chords come back only
  // as a comment.
  few.PatternChords = {{}, {}, NotesOf(source).PatternChords[0]};
  ASSERT_TRUE(DisassembleSong(bigger.data(), bigger.size(), "big.bin", text, problem, &few)) << problem;
  EXPECT_EQ(MustAssemble(text), bigger) << text;
  // The space after the name keeps this search from matching pattern_2_ as well.
  EXPECT_NE(text.find("pattern pattern_2 "), std::string::npos) << text;
  EXPECT_NE(text.find("pattern pattern_2_ "), std::string::npos) << text;
  EXPECT_NE(text.find("# chords left out, longer than the music: Em C | B7"), std::string::npos) << text;
}

// A source's chords and sections and its relative notes marked wrap come back together: the
// disassembler marks the notes that leave 1 to 97 from the image itself, the rest from the source.
TEST(SongAnnotations, WrapAndChordsComeBackTogether) {
  const std::string source = "load 0x1500\nspeed 12\norderlength 3\nbar 8\n"
                             "program beep\n  0 pulse hold 0 width 2048 stay\nend\n"
                             "instrument plain  program beep  attack 0 decay 0 sustain 10 release 6\n"
                             "pattern low\n  chords Em | NC\n  A#-1 8\n  -2 8 wrap\nend\n"
                             "order\n  section deep\n  low  low  low\nend\n";
  const Bytes image = MustAssemble(source);
  const SongAnnotations notes = NotesOf(source);
  std::string text, problem;
  ASSERT_TRUE(DisassembleSong(image.data(), image.size(), "low.bin", text, problem, &notes)) << problem;
  for (const char* part : {"bar 8\n", "  chords Em | NC\n", "-2 wrap\n", "  section deep\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  EXPECT_EQ(MustAssemble(text), image) << text;
}

}  // namespace
