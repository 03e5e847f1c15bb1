// The song image's byte values and the note names of the song source, shared by the
// assembler, the disassembler, the checker and the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "song/SongImage.h"

namespace songfmt {

constexpr std::size_t HeaderSize = 12;          // six header fields: five words and two bytes
constexpr std::size_t MaxImageSize = 65536;     // offsets and song addresses are 16 bits wide
constexpr std::size_t InstrumentSize = 3;       // program, attack/decay, sustain/release
constexpr std::size_t StepSize = 4;             // offset, waveform/hold, width, control/width
constexpr int MaxTableEntries = 256;            // pattern, instrument and program numbers are bytes

// The event kind bytes and step control nibbles are the player's own, from song/SongImage.h.
// A relative note byte packs the move (b & 15) - 7 and the length (b >> 4) - 7.
constexpr int RelativeBias = 7;
constexpr int MinRelativeMove = -7;
constexpr int MaxRelativeMove = 8;
constexpr int MinRelativeUnits = 1;
constexpr int MaxRelativeUnits = 8;

constexpr std::uint8_t LoopMarker[StepSize] = {0x80, 0x00, 0x00, 0xF0};  // the usual marker bytes
constexpr int NoteOffsetBias = 128;         // step byte 0 stores the note offset plus 128
constexpr std::uint8_t PulseWaveform = 4;   // the waveform nibble that runs the oscillator
constexpr std::uint8_t MuteWaveform = 0;    // no flags: the voice holds its last output
constexpr int MaxPulseWidth = 4095;

// Note 60 is A4 at 440 Hz; notes 1 (A#-1) to 97 (A#7) have a pitch.
constexpr int A4Note = 60;

enum class EventKind { Rest, Note, End, SetInstrument, KeyOff, Relative, None };

inline EventKind KindOf(std::uint8_t b) {
  if (b == RestEvent) return EventKind::Rest;
  if (b <= LastNote) return EventKind::Note;
  if (b == EndOfPattern) return EventKind::End;
  if (b == SetInstrumentEvent) return EventKind::SetInstrument;
  if (b == KeyOffEvent) return EventKind::KeyOff;
  if (b >= FirstRelativeNote) return EventKind::Relative;
  return EventKind::None;
}

// An event with a duration or an instrument operand takes two bytes; a relative note one.
inline bool HasOperand(EventKind kind) {
  return kind == EventKind::Rest || kind == EventKind::Note || kind == EventKind::KeyOff ||
         kind == EventKind::SetInstrument;
}

inline int RelativeMove(std::uint8_t b) { return (b & 15) - RelativeBias; }
inline int RelativeUnits(std::uint8_t b) { return (b >> 4) - RelativeBias; }
inline std::uint8_t RelativeByte(int move, int units) {
  return static_cast<std::uint8_t>(((units + RelativeBias) << 4) | (move + RelativeBias));
}

// "E2", "C#5", "A#-1" for notes 1..97 (sharps only).
std::string NoteName(int note);

// The note number of a name such as "E2", "Db3" or "A#-1"; nothing if the word is not a
// note name. The number may lie outside 1..97 (the caller says so).
std::optional<int> ParseNoteName(std::string_view word);

// Little-endian word at an offset, both bytes taken modulo 65536 as the player takes them.
// The caller makes sure that both offsets lie inside the image.
inline std::uint16_t Word(const std::uint8_t* bytes, std::uint16_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[static_cast<std::uint16_t>(offset + 1)] << 8);
}

// How a program ends: the rule that the assembler holds every program to, that the checker
// walks an image's programs by and that the layout finds programs by. Walked as StepProgram
// walks it from its first step: a step is decoded; a stay step ends the walk, the program rests
// there; otherwise the program moves on to the next step, and if that step's control nibble is
// the marker's, it goes back to its first step, which ends the walk too. The first step's own
// control nibble is never taken for a marker.
enum class ProgramEnd {
  Stays,      // on a stay step
  Loops,      // back to the first step from a marker
  RunsOff,    // a step to decode or to look at is not there
  RunsRound,  // more than mostSteps steps decoded without staying or looping
};
struct ProgramWalk {
  ProgramEnd End = ProgramEnd::RunsOff;
  int Steps = 0;  // steps decoded, the last one included
};

// controlOf(step, decoded) gives the control nibble of the program's step number step, or -1
// where there is no such step; decoded is true for a step that is decoded (all of it is read),
// false for the step after it, of which only the control nibble is looked at.
template <typename ControlOf>
ProgramWalk WalkProgramSteps(ControlOf controlOf, int mostSteps) {
  ProgramWalk walk;
  for (int step = 0; walk.Steps <= mostSteps; ++step) {
    const int control = controlOf(step, true);
    if (control < 0) return walk;
    ++walk.Steps;
    if (control == StayControl) {
      walk.End = ProgramEnd::Stays;
      return walk;
    }
    const int next = controlOf(step + 1, false);
    if (next < 0) return walk;
    if (next == MarkerControl) {
      walk.End = ProgramEnd::Loops;
      return walk;
    }
  }
  walk.End = ProgramEnd::RunsRound;
  return walk;
}

// Text as a message shows it: control characters as escapes (\0, \t, \x1B), a byte-order mark
// as U+FEFF and other bytes that are not text as \xNN, so that a message never carries them raw;
// a word longer than a screen's width is cut in its middle ("...") to that width.
std::string Visible(std::string_view text);

// True if data reads as a song source: text (no control characters but tabs and line ends)
// with a line that begins with a statement of the format. Used to name a source that was
// given where an image is wanted, and to tell the two apart where a tool takes either.
bool LooksLikeSongSource(std::string_view data);

// True if data cannot be text: it holds a byte 0 or another control character that no source
// has. Used to name an image that was given where a source is wanted.
bool LooksLikeSongImage(std::string_view data);

}  // namespace songfmt
