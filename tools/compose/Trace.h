// The tune traced through the player: the real sequencer, step programs and envelopes, played
// sample by sample, with the order rows as they begin and end, every note as the sequencer
// starts it, and a grid of what each voice sounds at every tick. The composer's tools (the
// report, the analysis, the piano roll and the MIDI export) all read the tune from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song/Voices.h"

namespace compose {

// A voice counts as heard at a tick while its oscillator runs at an envelope level of at least
// a tenth of the full level (-20 dB): quieter tails no longer make a clash or a chord.
constexpr std::int16_t HeardLevel = FullLevel / 10;

// One playing of an order row: samples [Start, End), End being one past the sample in which
// the order list moved on (or the trace's end). Its ticks on the grid are FirstTick to
// FirstTick + Ticks - 1.
struct TracedRow {
  int Row = 0;
  std::int64_t Start = 0;
  std::int64_t End = 0;
  int FirstTick = 0;
  int Ticks = 0;
};

// A note as the sequencer started it. A note that the first note of a new row replaces within a
// tick (an event of the old row, read by a voice whose ticks run ahead of the voice that ended
// the row) is left out: it never reached a second tick.
struct TracedNote {
  int Voice = 0;
  int Playing = 0;            // index of its row playing in Trace::Rows
  std::int64_t Start = 0;     // the sample in which the sequencer read it
  std::int64_t End = 0;       // the sample in which the voice's next note started, or the trace's end
  std::int64_t Release = -1;  // the sample in which a key off sent it into release, or -1
  std::int64_t Silent = 0;    // one past the last sample in which it was heard (see HeardLevel)
  std::uint8_t Note = 0;      // the pattern note, 0..255 as the sequencer keeps it
  std::uint8_t Instrument = 0;
  int Tick = 0;               // the grid tick it starts on

  // The note it sounds around, the pattern note clamped into 1..97 as the step program clamps it.
  std::uint8_t BaseNote() const;
};

// What a voice sounds at one tick of the grid, taken in the middle of the tick.
struct VoiceTick {
  std::uint8_t PlayNote = 0;
  bool Pulse = false;         // the current program step has the pulse flag
  std::uint16_t PulseWidth = 0;  // the current program step's pulse width, 0..4095
  std::int16_t Level = 0;     // envelope level
  std::int32_t Note = -1;     // index in Trace::Notes of the note in force, -1 before the first
  // The program sounds its settled pitch: it loops, or it has reached the step it stays on. The
  // steps a program passes through before it stays are its strike (a falling sweep into the
  // note, the blip of a pluck), which sounds no harmony.
  bool Settled = false;

  bool Heard() const { return Note >= 0 && Pulse && Level >= HeardLevel; }
};

// An instrument as the song image describes it.
struct TracedInstrument {
  std::uint8_t Program = 0;
  std::uint8_t Attack = 0, Decay = 0, Sustain = 0, Release = 0;
  int FirstOffset = 0;        // note offset of its program's first step
  std::uint16_t FirstWidth = 0;
  bool Loops = false;         // the program loops (an arpeggio or vibrato) rather than stays
  int StepCount = 0;          // steps walked before it stays or loops
  int LowestOffset = 0;       // the lowest and highest note offsets of those steps
  int HighestOffset = 0;
  // A drum: its sound dies away by itself (sustain level 0) and its program strikes from
  // another pitch than the note (the first step moves the note) or sweeps an octave or more
  // (a kick that falls from the note, noise that jumps about above it).
  bool Drum() const { return Sustain == 0 && (FirstOffset != 0 || HighestOffset - LowestOffset >= 12); }
};

struct Trace {
  std::uint32_t Rate = 0;
  std::uint32_t TickLength = 0;   // samples per tick, Rate div 80
  std::uint8_t Speed = 0;         // ticks per duration unit
  std::int64_t Samples = 0;       // the trace's length
  std::vector<TracedRow> Rows;    // the row playings, in order
  std::vector<TracedNote> Notes;  // every note, in the order the sequencer started them
  std::vector<VoiceTick> Ticks[VoiceCount];     // the grid, per voice, all rows one after another
  std::vector<TracedInstrument> Instruments;    // every instrument that a note used, by number

  // The unit (of Speed ticks) that a grid tick lies in, from its row's start; a Speed of 0
  // counts every tick as a unit.
  int UnitsPerRow(const TracedRow& row) const;
  int TicksPerUnit() const { return Speed == 0 ? 1 : Speed; }
};

// Receives the rendered samples while the trace goes on.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // Before the first sample of each row playing (its index in Trace::Rows).
  virtual void BeginRow(int playing) { static_cast<void>(playing); }
  // The mix and each voice's output (VoiceOut) for count consecutive samples.
  virtual void Samples(const std::int16_t* mix, const std::int32_t* const voices[VoiceCount], std::int32_t count) = 0;
};

struct TraceOptions {
  std::uint32_t Rate = 48000;
  int Loops = 1;                           // loops of the order list to trace
  std::int64_t MaxSeconds = 3600;          // a loop longer than this is refused
  bool Notes = true;                       // follow the notes and take the grid; otherwise rows only
  TraceSink* Sink = nullptr;
};

// Traces an image that the checker accepts. False, with problem set, when the loop lasts longer
// than the options allow.
bool TraceSong(const std::uint8_t* image, std::size_t size, const TraceOptions& options, Trace& trace,
               std::string& problem);

}  // namespace compose
