// What a listener hears in a traced tune, beyond the harmony of each beat: voices that run a
// tick apart after a row change, chords that blip for a tick, how much of the music repeats,
// what the drums play bar by bar, and how the level moves inside each section; with a summary
// line per dimension that says what to mend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/compose/Analysis.h"
#include "tools/compose/Levels.h"
#include "tools/compose/Trace.h"
#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongTiming.h"

namespace compose {

// The mix's level, tick by tick of the trace's rate, gathered while the trace runs.
class TickMeter : public TraceSink {
 public:
  explicit TickMeter(std::uint32_t tickLength) : tickLength_(tickLength) {}
  void Samples(const std::int16_t* mix, const std::int32_t* const voices[VoiceCount], std::int32_t count) override;
  // Sums of squares of the mix, block by block of a tick's samples from the first sample.
  const std::vector<double>& Blocks() const { return blocks_; }

 private:
  std::uint32_t tickLength_;
  std::int64_t sample_ = 0;
  std::vector<double> blocks_;
};

// Passes the samples on to two sinks.
class TeeSink : public TraceSink {
 public:
  TeeSink(TraceSink* a, TraceSink* b) : a_(a), b_(b) {}
  void BeginRow(int playing) override;
  void Samples(const std::int16_t* mix, const std::int32_t* const voices[VoiceCount], std::int32_t count) override;

 private:
  TraceSink* a_;
  TraceSink* b_;
};

// A note that sounds a pitch foreign to the chord in force for less than a quarter of a unit,
// too short for the beat-by-beat harmony to see: a short note, or the first tick of a note of a
// voice that plays its row a tick ahead, against the chord the others still sound.
struct Blip {
  Place At;
  int Voice = 0;
  std::uint8_t Pitch = 0;
  std::string Chord;
  int Ticks = 0;
  bool Ahead = false;           // the voice plays its row a tick ahead of the others
};

// One bar of the tune: what its drums play and how loud it is.
struct BarHeard {
  Place At;                     // its row playing and bar (unit 0)
  int Kicks = 0, Snares = 0, Hats = 0, Toms = 0;
  int HatsOffBeat = 0;          // hats on no beat
  bool Backbeat = false;        // a snare on beat 2 or 4
  int LongestLeadSpan = 0;      // units of the lead's longest note or rest begun in the bar
  double Level = Silence;       // RMS of the mix, dBFS; Silence when not measured
};

// A bar-long figure that returns: the places where it sounds.
struct Recurrence {
  std::string Text;             // the figure: "0 2 4 7 10 12 14" for a rhythm, notes for an opening
  std::vector<Place> Places;
};

struct SectionHeard {
  std::string Name;
  int FirstPlaying = 0, LastPlaying = 0;
  int Bars = 0;
  int KickBars = 0, BackbeatBars = 0, HatsOffBeat = 0;
  int PairsWithoutHold = 0;     // bar pairs of a row whose lead holds no note or rest of a beat or more
  int Pairs = 0;
  int ColouredChords = 0;       // chord symbols with a seventh or a bass other than the root, bar by bar
  double Lowest = 0, Highest = 0, First = 0, Last = 0;  // bar levels, dBFS (when measured)
  bool Measured = false;
};

struct Hearing {
  std::vector<songlib::RowStart> Starts;  // by row playing
  std::vector<songlib::RowStart> Seam;    // the start of the next loop's row 0, when reached
  std::vector<Blip> Blips;
  std::vector<BarHeard> Bars;
  std::vector<SectionHeard> Sections;
  int DistinctBars[VoiceCount] = {0, 0, 0};
  int DistinctAccompaniment = 0;            // bars of bass and voice 2 together
  std::vector<Recurrence> RhythmCells;      // the lead's, most frequent first; only those that return
  std::vector<Recurrence> Openings;         // the lead's first bar of each row, when it returns
  std::vector<std::vector<int>> SameRows;   // order rows that name the same three patterns
  double LongestGap = 0;                    // seconds without a new onset in any voice
  double GapStart = 0;
  double LongestGapOutsideRests = 0;        // the same, not counting rows that start no note at all
  double GapOutsideRestsStart = 0;
};

// Hears a trace of one loop of the image. blocks: the TickMeter's sums, or empty for no levels.
Hearing HearTrace(const Trace& trace, const Analysis& analysis, const std::uint8_t* image, std::size_t size,
                  const songlib::SongAnnotations& notes, const std::vector<double>& blocks);

// The summary lines, then timing, blips, repetition, drums and levels in detail.
std::string HearingText(const Hearing& hearing, const Analysis& analysis, const Trace& trace,
                        const songlib::SongAnnotations& notes);

// A bass drum by what an instrument's program does to a low note: a strike that falls an octave
// or more into the note it then holds, as well as drums (DrumKey) that thump.
bool KickStrike(const TracedInstrument& instrument, int baseNote);

}  // namespace compose
