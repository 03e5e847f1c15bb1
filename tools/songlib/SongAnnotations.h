// What a song source says about its music beyond the bytes that the player reads: the bar and
// beat lengths, the names of its patterns, instruments and programs, the section names of its
// order rows and the chord symbols of their bars. None of it goes into the image; the
// composer's tools and the disassembler take it from the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace songlib {

// A chord symbol such as Em, C, B7, D/F#, Asus4: its text, root and the pitch classes that
// belong to it (bit p for pitch class p, C = 0), the slash bass included. NC (no chord) has
// no tones.
struct ChordSymbol {
  std::string Text;
  int Root = 0;                // pitch class of the root
  int Bass = 0;                // pitch class of the bass: the root, or the note after the slash
  std::uint16_t Tones = 0;

  bool Holds(int pitchClass) const { return (Tones >> pitchClass & 1) != 0; }
  bool IsChord() const { return Tones != 0; }
};

// The chords of one bar, in order, sharing the bar evenly; none for a bar without a chord.
using BarChords = std::vector<ChordSymbol>;

// A slip that the assembler found in a source that still assembles: where it is, and the whole
// message as printed, saying what to write instead.
struct SongWarning {
  int Line = 0;                // the source line it concerns; 0 for the song as a whole
  int Row = -1;                // the order row it concerns; -1 for none
  std::string Text;            // "FILE:LINE: warning: ..."
};

struct SongAnnotations {
  int BarUnits = 16;           // duration units in a bar: 16 sixteenths, a bar of 4/4
  int BeatUnits = 4;           // duration units in a beat
  std::vector<std::string> PatternNames, InstrumentNames, ProgramNames;  // by number
  std::vector<std::string> Sections;                 // by order row: the section the row begins or continues, or ""
  std::vector<bool> SectionBegins;                   // by order row: a section line comes before it
  std::vector<std::vector<BarChords>> RowChords;     // by order row: the chords given on the row, bar by bar
  std::vector<std::vector<BarChords>> PatternChords; // by pattern: the chords given in the pattern
  bool FromSource = false;     // false: made up for an image (names after the numbers, no sections or chords)
  std::vector<SongWarning> Warnings;                 // the assembler's warnings, in source order
  std::vector<int> InstrumentMidiPrograms;           // by instrument: the General MIDI program (0 to 127) of its
                                                     // `midi N`, or -1 where it gives none
  std::uint16_t FlatSpellings = 0;                   // bit p: pitch class p (C = 0) is spelled with a flat (Bb, not A#)
};

// The notes that the source writes by name, counted by pitch class (C = 0) and accidental.
struct NoteSpellingCount {
  int Sharps[12] = {};
  int Flats[12] = {};
};

// How a source spells its black keys: a pitch class that the source writes with a flat more
// often than with a sharp is spelled with a flat; one that it never writes takes the
// accidental that the source writes more often overall (sharps where it writes neither or
// both equally).
std::uint16_t FlatSpellingsOf(const NoteSpellingCount& count);

// Note n's name as the source spells it: "Bb3" where the source writes flats, "A#3" otherwise.
std::string SpelledNoteName(const SongAnnotations& notes, int n);

// The chord symbol a word spells, or nothing. NC is no chord. Otherwise the root is a letter A
// to G with an optional # or b; then one of the qualities major (nothing), m, 5, 6, m6, 7,
// maj7, m7, mmaj7, dim, dim7, m7b5, aug (or +), sus2, sus4 (or sus), 7sus4, add9, madd9, 9, m9,
// maj9; then optionally a slash and a bass note.
std::optional<ChordSymbol> ParseChordSymbol(std::string_view word);

// The name of pattern, instrument or program n, from the notes, or after its number (pattern_7,
// instrument_3, program_2) where the notes have none: an image without a source.
std::string PatternName(const SongAnnotations& notes, int n);
std::string InstrumentName(const SongAnnotations& notes, int n);
std::string ProgramName(const SongAnnotations& notes, int n);

// The chords of an order row: those given on the row itself, or else those of the first of its
// three patterns (voices 0, 1, 2) that has chords; none if neither. pattern[v] are the row's
// pattern numbers.
const std::vector<BarChords>* ChordsOfRow(const SongAnnotations& notes, int row, const int pattern[3]);

// The section of an order row, "" for none.
std::string SectionOf(const SongAnnotations& notes, int row);

// "Em C | B" for a row's or pattern's chords, "" for none.
std::string ChordLine(const std::vector<BarChords>& bars);

}  // namespace songlib
