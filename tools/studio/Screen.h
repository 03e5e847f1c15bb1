// What the studio's screen shows, laid out as lines of text for a terminal of any size: the
// song's name and file, the position, the order list around the current row, each voice's
// pattern with the sounding event marked, a level meter per voice and for the mix, the keys,
// and the last message. The terminal side only paints these lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song/Voices.h"

// One event of a pattern as the screen shows it, and the image offsets it spans (an instrument
// change and the event read with it are one).
struct PatternLine {
  std::uint16_t Start = 0, End = 0;
  std::string Text;  // "E2 8 i3", "rest 16", "off 8"
};

// The events of the pattern that starts at an image offset, with note names for relative notes
// counted from the note the voice has when the pattern starts (startNote; 0 when unknown).
std::vector<PatternLine> PatternLines(const std::vector<std::uint8_t>& image, std::uint16_t start,
                                      std::uint8_t startNote);

// The event that is sounding when the voice's next unread pattern byte is patternPos: the last
// one read. -1 before the first.
int CurrentLine(const std::vector<PatternLine>& lines, std::uint16_t patternPos);

struct OrderLine {
  int Row = 0;
  std::string Section;  // "" where the song names none
  std::string Start;    // "m:ss", or "" while not known
  int Patterns[VoiceCount] = {};
};

struct VoiceView {
  int Pattern = 0;
  std::vector<PatternLine> Lines;
  int Current = -1;
  int Level = 0;      // peak 0..32767 of the voice's share
};

struct ScreenModel {
  std::string Title, File;
  std::uint32_t Rate = 0;
  std::string Sound;         // the sound output's state in a word or two: "playing", "paused", "no sound"
  std::string SoundProblem;  // why there is no sound, "" while there is
  int Row = 0, Rows = 1, Bar = 1, Beat = 1;
  std::string Time, Length;  // "m:ss"; Length "" while not known
  std::vector<OrderLine> Order;  // every row that plays
  VoiceView Voices[VoiceCount];
  int MixLevel = 0;
  VoiceSet Heard = AllVoices;
  int LoopRow = -1;
  bool SoloNext = false;
  std::string Message;
  bool MessageIsProblem = false;
};

struct ScreenLine {
  std::string Text;  // at most the screen's width, in one-byte characters
  struct Span {
    int Column, Width;
  };
  std::vector<Span> Marked;  // drawn highlighted
};

// The lines for a screen of cols x rows (never more, none wider); a small screen drops the
// order list and the patterns first, then the meters and the keys.
std::vector<ScreenLine> LayOutScreen(const ScreenModel& model, int cols, int rows);

// A level meter of width cells for a peak 0..32767, on a decibel scale from -48 dBFS.
std::string Meter(int peak, int width);
