// The harmony and rhythm analysis: the tune traced through the player, read beat by beat. Voice
// 0 is taken as the bass and voice 1 as the lead (as in the tune); drum instruments sound no
// pitch and take no part in the harmony.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/compose/Trace.h"
#include "tools/songlib/SongAnnotations.h"

namespace compose {

constexpr int BassVoice = 0;
constexpr int LeadVoice = 1;

// A place in the tune: a row playing, a bar of it and a unit (sixteenth) of that bar, all
// counted from 0 (shown as "row.bar.beat", bars and beats from 1).
struct Place {
  int Playing = 0;
  int Row = 0;
  int Bar = 0;
  int Unit = 0;     // unit within the bar
};

// What one voice sounds in one unit.
struct VoiceUnit {
  std::vector<std::uint8_t> Pitches;  // the notes heard for at least a quarter of the unit, low to high
  int Note = -1;                      // the note heard longest in the unit (index in Trace::Notes), or -1
  bool Drum = false;                  // that note is a drum
  bool Onset = false;                 // a note of the voice starts in the unit
};

// A flag on a beat: an interval between two voices, or a note outside the chord.
struct Flag {
  enum class Kind { MinorSecond, MajorSeventh, Tritone, OutsideChord } What;
  int VoiceA = 0, VoiceB = 0;         // the two voices of an interval; VoiceA alone for a note outside the chord
  std::uint8_t NoteA = 0, NoteB = 0;  // their notes (NoteB: none for a note outside the chord)
  std::string Chord;                  // the chord a note lies outside of

  // "m2 E4/F4 (voices 0 and 1)", "bass C#2 outside Em": the notes spelled as the source spells them.
  std::string Text(const songlib::SongAnnotations& notes = songlib::SongAnnotations{}) const;
};

// The clashes between voices that sound in one unit, on a beat or between beats.
struct UnitFlags {
  Place At;
  std::vector<Flag> Flags;
};

struct BeatLine {
  Place At;
  std::string Chord;                  // the chord symbol in force on the beat, "" for none
  VoiceUnit Voice[VoiceCount];
  std::vector<Flag> Flags;            // on beats 1 and 3 only
};

struct Motif {
  std::string Name;                   // "A", "B", ...
  std::vector<int> Intervals;         // semitones from each onset to the next
  std::vector<int> Onsets;            // the onsets' units within the bar
  std::vector<Place> Places;          // every bar it sounds in
  std::vector<std::uint8_t> FirstNotes;  // the first note at each place
};

struct SectionSummary {
  std::string Name;                   // the source's section name, or "" for rows without one
  int FirstRow = 0, LastRow = 0;      // the order rows it covers
  int FirstPlaying = 0, LastPlaying = 0;
  int Units = 0;
  int ClashUnits = 0;                 // units in which two voices sound a minor second, major seventh or tritone
  int LeadOnsets = 0, LeadOffBeat = 0;
  int LowestLead = 0, HighestLead = 0;   // 0 when the lead is silent
  Place Peak;                         // where the highest lead note first sounds
  std::vector<std::string> Motifs;    // names of the motifs that sound in it
};

struct Analysis {
  int BarUnits = 16, BeatUnits = 4;
  std::vector<BeatLine> Beats;
  std::vector<SectionSummary> Sections;
  std::vector<Motif> Motifs;
  std::vector<UnitFlags> Clashes;     // every unit in which two voices clash
};

// The units of a traced tune, voice by voice: what each voice sounds in every unit of every row
// playing, in order.
struct UnitGrid {
  std::vector<Place> Places;
  std::vector<VoiceUnit> Voice[VoiceCount];
};
UnitGrid GridOfUnits(const Trace& trace, const songlib::SongAnnotations& notes);

// The chords of each row playing, bar by bar (none for a row without chords), and the chord in
// force at a unit of a bar (the bar's chords share it evenly), or none.
std::vector<const std::vector<songlib::BarChords>*> ChordsByPlaying(const Trace& trace, const std::uint8_t* image,
                                                                    const songlib::SongAnnotations& notes);
const songlib::ChordSymbol* ChordAt(const std::vector<songlib::BarChords>* bars, int bar, int unit, int barUnits);

// Analyses a trace of the image (one loop) with the source's notes.
Analysis AnalyzeTrace(const Trace& trace, const std::uint8_t* image, const songlib::SongAnnotations& notes);

// The analysis as text: the summary by section, the motifs, then beat by beat.
std::string AnalysisText(const Analysis& analysis, const Trace& trace, const songlib::SongAnnotations& notes);

// "4.2.3": row 4, bar 2, beat 3 (the beat a unit lies in).
std::string PlaceText(const Place& place, int beatUnits);

}  // namespace compose
