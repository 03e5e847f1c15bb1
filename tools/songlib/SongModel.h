// A song source as the parser reads it: its programs, instruments, patterns and order rows,
// with the line of everything, before names are resolved and patterns become bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongFormat.h"

namespace songlib {

namespace songsrc {

// A reference to a pattern, instrument or program: by name or by number.
struct Ref {
  int Line = 0;
  std::string Word;
};

struct Step {
  int Line = 0;
  std::array<std::uint8_t, songfmt::StepSize> Bytes{};
};

struct Program {
  std::string Name;
  int Line = 0;
  std::vector<Step> Steps;
};

struct Instrument {
  std::string Name;
  int Line = 0;
  Ref ProgramRef;
  std::uint8_t Envelope[2] = {0, 0};  // attack << 4 | decay, sustain << 4 | release
  std::optional<int> HitNote;         // the note its drum hits play (hit NOTE)
  int MidiProgram = -1;               // its General MIDI program for the MIDI export; -1: none given
};

// An event as the source writes it. Moves of any size are kept as written; the build turns
// them into the bytes the image needs.
enum class Does {
  Note,     // Value: the note number
  Move,     // Value: semitones from the current note
  Rest,
  KeyOff,
  SetInstrument,
  Hit,      // a drum hit: the instrument's change (where needed) and its hit note
  BarLine,  // | : a bar line that the pattern's length so far must fall on; no byte
};

struct Event {
  int Line = 0;
  Does What = Does::Rest;
  int Value = 0;
  int Units = 0;                    // the duration; none for SetInstrument and BarLine
  std::optional<Ref> InstrumentRef; // SetInstrument, Hit: resolved at the end
  int Instrument = -1;              // SetInstrument once resolved
  bool Wrap = false;                // a relative note meant to leave notes 1 to 97
  bool FromHit = false;             // a drum hit's note: +0 where the voice is on it already
  char Accidental = 0;              // a note by name: '#' or 'b' as the source spells it, else 0
};

// Chord symbols given for bars, bar by bar, and the line that gives them.
struct Chords {
  int Line = 0;
  std::vector<BarChords> Bars;
};

// pattern NAME = SOURCE +N inst I: a copy of another pattern, moved by N semitones, and on
// instrument I where one is given.
struct PatternCopy {
  int Line = 0;
  Ref Source;
  int Transpose = 0;
  std::optional<Ref> InstrumentRef;
};

struct Pattern {
  std::string Name;
  int Line = 0;
  std::vector<Event> Events;
  Chords Harmony;
  std::optional<PatternCopy> Copy;
  std::optional<Ref> StartsOn;  // pattern NAME on I: it plays instrument 0 before any inst, as meant
};

struct Row {
  int Line = 0;
  Ref Patterns[3];
  bool Cut[3] = {false, false, false};  // NAME cut: the row plays only the start of that pattern, as meant
  Chords Harmony;
  std::string Section;       // the section it begins or continues, "" before the first
  bool BeginsSection = false;
};

// Names of one kind of thing and their numbers, in the order of definition.
struct Names {
  const char* Kind;
  std::map<std::string, int> Numbers;
  std::map<std::string, int> Lines;

  void Define(int line, const std::string& name, int number);
  int Resolve(const Ref& ref, int count) const;
  std::string Nearest(const std::string& word) const;
};

// A header field: its value, if the source gives it, and its line.
struct Field {
  std::optional<int> Value;
  int Line = 0;
};

struct Song {
  Field Load, Speed, OrderLength, Bar, Beat;
  std::vector<Program> Programs;
  std::vector<Instrument> Instruments;
  std::vector<Pattern> Patterns;
  std::vector<Row> Rows;
  int OrderLine = 0;
  int LastLine = 0;  // the source's last line, where what is missing at its end is reported
  Names ProgramNames{"program", {}, {}};
  Names InstrumentNames{"instrument", {}, {}};
  Names PatternNames{"pattern", {}, {}};
};

// The load address a source that gives none is assembled at: the shipped tune's.
constexpr int DefaultLoad = 0x1500;

// Reads source text into a song; refusals are thrown as SourceError.
Song ParseSong(const std::string& text);

// The events of one pattern line from word `first` on: the compact notation's several events
// a line, default duration (len), repeats ([ ... ]N), bar lines and drum hits. `length` is
// the pattern's default duration, 0 for none; `open` the starts of its open repeats.
struct PatternReader {
  std::vector<Event> Events;
  int Length = 0;
  std::vector<std::pair<int, std::size_t>> Open;  // line and first event of each open [

  void ReadLine(int line, const std::vector<std::string>& words);
  void Finish(const std::string& block);
};

}  // namespace songsrc

}  // namespace songlib
