// The MIDI export: a standard MIDI file (type 1) of a traced tune, for a sequencer or a notation
// program. Track 0 holds the tempo, the time signature, a marker at every order row (with its
// section) and the chord symbols as text; tracks 1 to 3 hold the voices 0 to 2. A unit is a
// sixteenth note and a MIDI tick a tick of the player, so a quarter note is 4 x Speed ticks, at
// the tempo the player plays at 48000 Hz (80 ticks a second). The file keeps the score's grid:
// each row begins its length in units after the one before, and a note stands on the unit of
// its row nearest to where the player starts it; the one-tick shifts that row changes give some
// voices, and the one-sample drift of their ticks, are left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/compose/Trace.h"
#include "tools/songlib/SongAnnotations.h"

namespace compose {

constexpr int PercussionChannel = 9;  // channel 10, counted from 1

// One note of the file.
struct MidiNote {
  int Voice = 0;
  int Channel = 0;          // the voice's own (0 to 2), or PercussionChannel for a drum
  int Key = 0;              // 0..127; note 60 (A4) is key 69
  std::int64_t On = 0, Off = 0;  // MIDI ticks
  std::uint8_t Instrument = 0;
};

struct MidiSong {
  int TicksPerQuarter = 48;
  std::int64_t MicrosecondsPerQuarter = 600000;
  int Numerator = 4, DenominatorPower = 2;  // the time signature: 4/4 is 4 over 2^2
  std::vector<MidiNote> Notes;               // by voice, in time order
  std::vector<std::pair<std::int64_t, std::string>> Markers;  // row starts: "row 4 verse"
  std::vector<std::pair<std::int64_t, std::string>> Chords;   // chord symbols where they begin
  std::vector<std::string> InstrumentNames;  // by instrument number
  std::vector<int> Programs;                 // General MIDI program (0..127) by instrument number: the
                                             // source's midi N, or judged from the instrument's sound
  std::string Title;
};

// The MIDI key of a drum instrument's hit (General MIDI percussion), and the program of any
// other instrument, judged from what it is and how the tune uses it.
int DrumKey(const TracedInstrument& instrument, int baseNote);
int MelodicProgram(const TracedInstrument& instrument, int typicalNote);

// The song of a trace (at 48000 Hz, whose ticks are exactly 12.5 ms).
MidiSong MidiOfTrace(const Trace& trace, const std::uint8_t* image, const songlib::SongAnnotations& notes,
                     const std::string& title);

// The bytes of the standard MIDI file.
std::string MidiFileBytes(const MidiSong& song);

}  // namespace compose
