// The MIDI import: a standard MIDI file (type 0 or 1, read by MidiRead) becomes a song source in
// the long form of song/FORMAT.md, so that a sketch from a sequencer becomes a tune. Three
// sources of notes (tracks, channels, or a channel of a track) become the voices 0 to 2; the
// notes are quantised to duration units; the percussion channel's notes become hits on a kick,
// snare, hat and tom instrument; whatever does not fit the player (two notes at once in a voice,
// notes out of its range, tempo changes, notes longer than a duration byte) is resolved by a
// rule and reported with its bar and beat. docs/MIDI.md gives the rules.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/midiin/MidiRead.h"

namespace midiin {

// Where a voice's notes come from: a track, a channel, or a channel of a track.
struct MidiVoiceSource {
  bool None = false;     // the voice stays silent
  int Track = -1;        // from 0; -1: every track
  int Channel = -1;      // 0 to 15; -1: every channel
};

// The instruments that the percussion channel's keys are played on.
enum class DrumChoice { Kick, Snare, Hat, Tom, None };

struct MidiImportOptions {
  std::vector<MidiVoiceSource> Voices;   // voices 0, 1, 2 (fewer: the rest silent); empty: the busiest three
  int Grid = 0;                          // units a quarter note; 0: chosen from the file
  std::map<int, DrumChoice> Drums;       // percussion keys played on another instrument than by default
  std::string Name = "song.mid";         // the file's name in messages
};

struct MidiImportResult {
  std::string Source;                    // the song source
  std::vector<std::string> Warnings;     // "song.mid: bar 3 beat 2: warning: ...", in time order by kind
  std::string Summary;                   // one line: what became of the file
};

// "t1,c10,-": a voice source a voice, for voices 0, 1 and 2: tN track N (from 0), cN channel N (1
// to 16), tNcM channel M of track N, - none. False, with problem set, for anything else.
bool ParseMidiVoices(const std::string& text, std::vector<MidiVoiceSource>& voices, std::string& problem);

// "56=snare,49=hat": percussion keys (0 to 127) and the instrument each is played on (kick,
// snare, hat, tom or none, which leaves it out). False, with problem set, for anything else.
bool ParseMidiDrums(const std::string& text, std::map<int, DrumChoice>& drums, std::string& problem);

// The song of a read file. False, with problem set, when the options name what the file does not
// hold or the song would not fit in a song image.
bool ImportMidi(const MidiFileData& file, const MidiImportOptions& options, MidiImportResult& result, std::string& problem);

// The General MIDI percussion keys that are a kick, a snare, a hat and a tom by default; every
// other key is played on the hat.
DrumChoice DefaultDrum(int key);

}  // namespace midiin
