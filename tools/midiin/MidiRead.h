// The reader of standard MIDI files (type 0 and 1) for the MIDI import: the notes of every track
// and channel with their times in MIDI ticks, the tempo and time-signature changes, the track
// names and the program changes. Any bytes at all may come in: whatever is not a well-formed
// file is refused with the reason and where it lies, and no read leaves the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace midiin {

constexpr int MidiPercussionChannel = 9;  // channel 10, counted from 1

struct MidiFileNote {
  int Track = 0;             // the track chunk it is in, from 0
  int Channel = 0;           // 0 to 15 (channel 1 to 16)
  int Key = 0;               // 0 to 127
  int Velocity = 0;          // 1 to 127
  std::int64_t On = 0, Off = 0;  // MIDI ticks from the file's start; Off >= On
};

struct MidiTempoChange {
  std::int64_t Tick = 0;
  int MicrosecondsPerQuarter = 500000;
};

struct MidiTimeSignature {
  std::int64_t Tick = 0;
  int Numerator = 4, DenominatorPower = 2;  // 4/4 is 4 over 2^2
};

struct MidiProgramChange {
  std::int64_t Tick = 0;
  int Track = 0, Channel = 0, Program = 0;
};

struct MidiFileData {
  int Format = 1;
  int TicksPerQuarter = 96;
  int Tracks = 0;                             // track chunks read
  std::vector<std::string> TrackNames;        // by track, "" for none
  std::vector<MidiFileNote> Notes;            // in the order they begin, track by track
  std::vector<MidiTempoChange> Tempos;        // in time order, as the file gives them
  std::vector<MidiTimeSignature> Signatures;  // in time order
  std::vector<MidiProgramChange> Programs;    // in time order within each track
  std::int64_t EndTick = 0;                   // the latest end of track
  int UnendedNotes = 0;                       // notes still on at the end of their track (ended there)
  int KeySharps = 0;                          // the first key signature: sharps (> 0) or flats (< 0)
};

// The largest file the tools read: far more than any song sketch.
constexpr std::size_t MaxMidiFileSize = 16 * 1024 * 1024;

// Reads a standard MIDI file. False, with problem set ("the header chunk is 4 bytes, not 6";
// "track 2, byte 1234: a data byte with no status before it"), for anything else: another
// format (2, or time in SMPTE frames), a truncated chunk, a malformed event.
bool ReadMidiFile(const std::uint8_t* bytes, std::size_t size, MidiFileData& file, std::string& problem);

}  // namespace midiin
