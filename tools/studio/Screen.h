// What the studio's screen shows, laid out as lines of text for a terminal of any size: the
// song's name and file, the position, the order list around the current row, each voice's
// pattern (by the score's names) as its events or as a grid of units with the sounding one
// marked, a level meter per voice and for the mix, the keys, and the messages, wrapped to the
// width. The terminal side only paints these lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song/Voices.h"
#include "tools/songlib/SongAnnotations.h"

namespace studio {

// One event of a pattern as the screen shows it, and the image offsets it spans (an instrument
// change and the event read with it are one).
struct PatternLine {
  std::uint16_t Start = 0, End = 0;
  std::string Text;  // "E2 8 bass", "rest 16", "off 8"
  int Units = 0;     // its duration in units (0: a relative note's own count of 1 unit and up)
  bool Sounds = false;  // a note: the voice sounds through its units
};

// The events of the pattern that starts at an image offset, with note names for relative notes
// counted from the note the voice has when the pattern starts (startNote; 0 when unknown), and
// instruments by the names in notes (null: by number, "i3").
std::vector<PatternLine> PatternLines(const std::vector<std::uint8_t>& image, std::uint16_t start,
                                      std::uint8_t startNote, const songlib::SongAnnotations* notes = nullptr);

// The event that is sounding when the voice's next unread pattern byte is patternPos: the last
// one read. -1 before the first.
int CurrentLine(const std::vector<PatternLine>& lines, std::uint16_t patternPos);

struct OrderLine {
  int Row = 0;
  std::string Section;  // "" where the song names none
  std::string Start;    // "m:ss", or "" while not known
  int Patterns[VoiceCount] = {};
  bool Warned = false;  // the assembler has a warning for the row
};

struct VoiceView {
  int Pattern = 0;
  std::string Name;   // the pattern's name in the source ("pattern_5" for an image)
  std::vector<PatternLine> Lines;
  int Current = -1;
  int Level = 0;      // peak 0..32767 of the voice's share
  // The grid: one line a unit of the pattern, ruled at the bars and beats; FirstUnit is the
  // song's unit at which the pattern starts (for the ruling), CurrentUnit the sounding one
  // counted from the pattern's start (-1: not known).
  bool Grid = false;
  std::int64_t FirstUnit = 0;
  int CurrentUnit = -1;
};

struct ScreenModel {
  std::string Title, File;
  std::uint32_t Rate = 0;
  std::uint32_t Version = 0;  // the version playing; 0 while there is none
  std::string Sound;          // the sound output's state in a word or two: "playing", "paused", "no sound"
  std::string SoundProblem;   // why there is no sound, "" while there is
  int Row = 0, Rows = 1, Bar = 1, Beat = 1;
  std::string Time, Length;  // "m:ss"; Length "" while not known
  int BarUnits = 16, BeatUnits = 4;
  std::vector<OrderLine> Order;  // every row that plays
  VoiceView Voices[VoiceCount];
  int MixLevel = 0;
  VoiceSet Heard = AllVoices;
  int LoopRow = -1;
  std::string Waiting;       // what a prefix key waits for ("solo: voice 0, 1 or 2?"), or ""
  std::string Message;
  bool MessageIsProblem = false;
  std::vector<std::string> Warnings;  // the assembler's warnings for the current row and the song
  std::string Audition;      // the audition's keyboard: what it plays, and how; "" while it is off
  bool Help = false;         // the help screen instead
};

struct ScreenLine {
  std::string Text;  // at most the screen's width, in one-byte characters
  struct Span {
    int Column, Width;
  };
  std::vector<Span> Marked;  // drawn highlighted
};

// The lines for a screen of cols x rows (never more, none wider); a small screen drops the
// order list and the patterns first, then the meters and the keys. The messages are wrapped,
// never cut, as long as the screen has rows for them.
std::vector<ScreenLine> LayOutScreen(const ScreenModel& model, int cols, int rows);

// A text broken into lines of at most width characters, at spaces where it can be.
std::vector<std::string> Wrap(const std::string& text, int width);

// A level meter of width cells for a peak 0..32767, on a decibel scale from -48 dBFS.
std::string Meter(int peak, int width);

}  // namespace studio
