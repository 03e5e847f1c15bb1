/*
 * Measures a traced song as a listener would meet it and writes the findings as text. While the
 * song is traced, TickMeter sums the mix's energy tick by tick, and TeeSink lets a second sink
 * listen to the same trace. HearTrace then runs a chain of passes over the finished trace, all
 * filling one Hearing, some of them reading what an earlier pass left there. HearingText only
 * reads that result: it prints a short summary first and the lists behind it after.
 */
#include "tools/compose/Hearing.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "song/SongImage.h"
#include "tools/compose/Midi.h"
#include "tools/songlib/SongFormat.h"

namespace compose {

using songlib::ChordSymbol;
using songlib::RowStart;
using songlib::RowStarts;
using songlib::SongAnnotations;
using songlib::SpelledNoteName;

namespace {

constexpr int KickKey = 36, SnareKey = 38, HatKey = 42;
const char* const Roles[VoiceCount] = {"bass", "lead", "voice 2"};

// Classes count from C as 0: note 39, the C3 of KickStrike, gives 108 % 12 = 0, and note 0 gives
// 9, an A.
int PitchClassOf(int note) { return (note + 69) % 12; }

// snprintf cuts the text to fit the buffer, so an overlong number is shortened and never written
// past the end.
std::string Fixed(double value, int decimals = 1) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Silence is a marker value compared exactly, so it must reach this function unchanged by
// arithmetic.
std::string Db(double value) { return value == Silence ? "silent" : Fixed(value) + " dBFS"; }

// Bars are stored from 0 and shown from 1, while the row is shown as stored: row 4, bar 0 reads
// "4.1".
std::string PlaceOf(const Place& at) { return std::to_string(at.Row) + "." + std::to_string(at.Bar + 1); }

// Joins the numbers as prose: {0} gives "voice 0", {0, 1} "voices 0 and 1", {0, 1, 2} "voices 0, 1
// and 2". Callers pass a list that isn't empty.
std::string VoicesText(const std::vector<int>& voices) {
  std::string text = voices.size() == 1 ? "voice " : "voices ";
  for (std::size_t k = 0; k < voices.size(); ++k) {
    text += (k == 0 ? "" : k + 1 == voices.size() ? " and " : ", ") + std::to_string(voices[k]);
  }
  return text;
}

// The index is checked before it is used, so a note whose instrument isn't in the trace's table
// counts as no drum.
bool IsDrumNote(const Trace& trace, const TracedNote& note) {
  return note.Instrument < trace.Instruments.size() && trace.Instruments[note.Instrument].Drum();
}

// The voices of a row start that tick more than a quarter of a tick before the latest one: they
// count down their first event that much early, and play the whole row ahead of it. The rule's
// drift of a sample a row change stays far below that.
std::vector<int> VoicesAhead(const RowStart& r, std::uint32_t tickLength) {
  // The voices come out in rising order, and an empty result means the row is in step. With ticks
  // of 441 samples the limit is 110: first ticks of 0, 440 and 441 put only voice 0 ahead, as
  // voice 1 is a single sample early.
  std::vector<int> ahead;
  const std::int64_t latest = *std::max_element(r.FirstTick.begin(), r.FirstTick.end());
  for (int v = 0; v < VoiceCount; ++v) {
    // TickEarly marks a voice as ahead whatever its distance from the latest one. Without the
    // flag, a voice exactly at the limit still counts as in step.
    if (r.TickEarly[v] || latest - r.FirstTick[v] > tickLength / 4) ahead.push_back(v);
  }
  return ahead;
}

// Rounds to the nearest unit of the row, so that a note started a tick early still counts for the
// unit it belongs to. At 6 ticks a unit, tick 5 gives (5 + 3) / 6 = 1 and tick 2 gives 0.
int OnsetUnitOf(const Trace& trace, const TracedNote& note) {
  const TracedRow& row = trace.Rows[note.Playing];
  const int s = trace.TicksPerUnit();
  const int unit = (note.Tick - row.FirstTick + s / 2) / s;
  // Rounding up close to the row's end would name a unit past the last one, so the result is held
  // inside the row.
  return std::min(unit, std::max(0, trace.UnitsPerRow(row) - 1));
}

// The bars of the grid: the index of each bar's first unit.
std::vector<std::size_t> BarStarts(const UnitGrid& grid) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < grid.Places.size(); ++i) {
    const Place& at = grid.Places[i];
    // The playing is compared as well as the bar: two rows of one bar each both have bar 0, and
    // would otherwise run together.
    if (i == 0 || at.Playing != grid.Places[i - 1].Playing || at.Bar != grid.Places[i - 1].Bar) starts.push_back(i);
  }
  return starts;
}

// What a voice plays in a bar, unit by unit, as a key for telling bars apart.
std::string BarKey(const Trace& trace, const UnitGrid& grid, int voice, std::size_t first, std::size_t end) {
  // A note begun and held for two units, then a rest, reads "*24i1,24i1,-,". Struck again on the
  // second unit it reads "*24i1,*24i1,-,", so bars with the same pitches but other onsets stay
  // apart.
  std::string key;
  for (std::size_t i = first; i < end; ++i) {
    const VoiceUnit& u = grid.Voice[voice][i];
    if (u.Note < 0) {
      key += "-,";
      continue;
    }
    const TracedNote& note = trace.Notes[u.Note];
    key += (u.Onset ? "*" : "") + std::to_string(note.BaseNote()) + "i" + std::to_string(note.Instrument) + ",";
  }
  return key;
}

// Splits the row starts into those of the song itself and those after its end. Blips relies on
// Starts, so this must run before it.
void Timing(const Trace& trace, const std::uint8_t* image, std::size_t size, Hearing& h) {
  const auto rows = static_cast<std::int64_t>(trace.Rows.size());
  // One row start more than the song has rows is asked for, and a tick of time past its end, so
  // that the return to the loop's top can be seen too.
  h.Starts = RowStarts(image, size, trace.Rate, rows + 1, trace.Samples + trace.TickLength);
  if (h.Starts.size() > trace.Rows.size()) {
    // The extra starts are copied out before Starts is cut down. When none came back, Seam stays
    // empty, and the report says nothing of the loop's top.
    h.Seam.assign(h.Starts.begin() + rows, h.Starts.end());
    h.Starts.resize(trace.Rows.size());
  }
}

// The blips: notes too short for a unit's harmony that sound a pitch outside the chord, and the
// first tick of each note of a voice that plays its row a tick ahead, outside the chord that
// the other voices still sound.
void Blips(const Trace& trace, const std::uint8_t* image, const SongAnnotations& notes, Hearing& h) {
  const auto chords = ChordsByPlaying(trace, image, notes);
  // A quarter of a unit in whole ticks, rounded up and at least 1: at 6 ticks a unit it is 9 / 4 =
  // 2, so only notes heard for less than two ticks pass the test below.
  const int quarter = std::max(1, (trace.TicksPerUnit() + 3) / 4);
  // Notes heard for less than a quarter of a unit, outside the chord of the unit they start in.
  for (const TracedNote& note : trace.Notes) {
    if (IsDrumNote(trace, note)) continue;
    // A note stops being heard when it ends or falls silent, whichever is first. One that is never
    // heard gives 0 or less and is no blip.
    const std::int64_t heard = std::min(note.End, note.Silent) - note.Start;
    if (heard <= 0 || heard >= static_cast<std::int64_t>(quarter) * trace.TickLength) continue;
    const int unit = OnsetUnitOf(trace, note);
    const ChordSymbol* chord = ChordAt(chords[note.Playing], unit / notes.BarUnits, unit % notes.BarUnits, notes.BarUnits);
    // Where no chord is known there is nothing to be outside of, so the note is passed over.
    if (!chord || !chord->IsChord() || chord->Holds(PitchClassOf(note.BaseNote()))) continue;
    // A tick begun counts whole: 500 samples at 441 a tick is 940 / 441 = 2 ticks.
    const int ticks = static_cast<int>((heard + trace.TickLength - 1) / trace.TickLength);
    h.Blips.push_back(Blip{Place{note.Playing, trace.Rows[note.Playing].Row, unit / notes.BarUnits, unit % notes.BarUnits},
                           note.Voice, note.BaseNote(), chord->Text, ticks, false});
  }
  // A voice that plays its row a tick ahead starts each note after the row's first a tick before
  // the others move: against the chord they still sound, the unit before.
  for (const TracedNote& note : trace.Notes) {
    // Starts may hold fewer rows than the trace, so the playing is checked before it is used as an
    // index.
    if (static_cast<std::size_t>(note.Playing) >= h.Starts.size() || IsDrumNote(trace, note)) continue;
    const std::vector<int> ahead = VoicesAhead(h.Starts[static_cast<std::size_t>(note.Playing)], trace.TickLength);
    if (std::find(ahead.begin(), ahead.end(), note.Voice) == ahead.end()) continue;
    const int unit = OnsetUnitOf(trace, note);
    // The row's first unit has no unit before it in the same row to compare with.
    if (unit == 0) continue;
    const int before = unit - 1;
    const ChordSymbol* chord = ChordAt(chords[note.Playing], before / notes.BarUnits, before % notes.BarUnits, notes.BarUnits);
    if (!chord || !chord->IsChord() || chord->Holds(PitchClassOf(note.BaseNote()))) continue;
    // The blip is placed in the unit before the note's own, where the clash is heard, and lasts
    // the one tick until the others move. This loop doesn't look at the first one's finds, so a
    // short note of a voice ahead can be listed by both.
    h.Blips.push_back(Blip{Place{note.Playing, trace.Rows[note.Playing].Row, before / notes.BarUnits, before % notes.BarUnits},
                           note.Voice, note.BaseNote(), chord->Text, 1, true});
  }
  // The playing comes first, so the blips follow the song's course and a row played again doesn't
  // mix with its first playing.
  std::sort(h.Blips.begin(), h.Blips.end(), [](const Blip& a, const Blip& b) {
    return std::make_tuple(a.At.Playing, a.At.Bar, a.At.Unit, a.Voice) < std::make_tuple(b.At.Playing, b.At.Bar, b.At.Unit, b.Voice);
  });
}

// Counts how much of the song is new material. Each bar becomes a text key per voice, and the maps
// gather equal keys. As a map walks its keys in text order, separate lists keep the order of first
// appearance for the report.
void Repetition(const Trace& trace, const UnitGrid& grid, const std::uint8_t* image, Hearing& h) {
  const std::vector<std::size_t> starts = BarStarts(grid);
  std::map<std::string, int> distinct[VoiceCount];
  std::map<std::string, int> accompaniment;
  std::map<std::string, Recurrence> cells, openings;
  std::vector<std::string> cellOrder, openingOrder;
  for (std::size_t b = 0; b < starts.size(); ++b) {
    const std::size_t first = starts[b];
    const std::size_t end = b + 1 < starts.size() ? starts[b + 1] : grid.Places.size();
    std::string keys[VoiceCount];
    for (int v = 0; v < VoiceCount; ++v) {
      keys[v] = BarKey(trace, grid, v, first, end);
      ++distinct[v][keys[v]];
    }
    // The bar line can't occur in a BarKey, so two different pairs of bars can't join into the
    // same text.
    ++accompaniment[keys[BassVoice] + "|" + keys[2]];
    // The lead's rhythm: the units of its onsets; its opening: the notes too.
    std::string rhythm, notesText;
    int onsets = 0;
    for (std::size_t i = first; i < end; ++i) {
      const VoiceUnit& u = grid.Voice[LeadVoice][i];
      if (!u.Onset || u.Note < 0 || u.Drum) continue;
      ++onsets;
      // Units count from the bar's own start, so the same rhythm gives the same text in any bar:
      // onsets on units 0, 3 and 6 read "0 3 6".
      rhythm += (rhythm.empty() ? "" : " ") + std::to_string(i - first);
      notesText += (notesText.empty() ? "" : " ") + songfmt::NoteName(trace.Notes[u.Note].BaseNote());
    }
    const Place& at = grid.Places[first];
    if (onsets >= 3 && end - first == static_cast<std::size_t>(grid.Places.size() > 0 ? end - first : 0)) {
      // try_emplace leaves an existing entry alone, so a cell is created once and later bars only
      // add their place. Bars with fewer than three lead onsets never get here.
      auto [it, added] = cells.try_emplace(rhythm, Recurrence{rhythm, {}});
      if (added) cellOrder.push_back(rhythm);
      it->second.Places.push_back(at);
    }
    // Only the first bar of a row playing counts as an opening. Its key holds both rhythm and
    // notes, so the same notes in another rhythm are another opening.
    if (at.Bar == 0 && onsets > 0) {
      const std::string key = rhythm + " / " + notesText;
      auto [it, added] = openings.try_emplace(key, Recurrence{notesText + " (units " + rhythm + ")", {}});
      if (added) openingOrder.push_back(key);
      it->second.Places.push_back(at);
    }
  }
  for (int v = 0; v < VoiceCount; ++v) h.DistinctBars[v] = static_cast<int>(distinct[v].size());
  h.DistinctAccompaniment = static_cast<int>(accompaniment.size());
  for (const std::string& k : cellOrder) {
    // A cell found in one bar only doesn't return, and is left out.
    if (cells[k].Places.size() > 1) h.RhythmCells.push_back(cells[k]);
  }
  // The commonest comes first, which the summary relies on when it takes the front entry. The
  // stable sort keeps equal counts in order of first appearance.
  std::stable_sort(h.RhythmCells.begin(), h.RhythmCells.end(),
                   [](const Recurrence& a, const Recurrence& b) { return a.Places.size() > b.Places.size(); });
  for (const std::string& k : openingOrder) {
    if (openings[k].Places.size() > 1) h.Openings.push_back(openings[k]);
  }
  std::stable_sort(h.Openings.begin(), h.Openings.end(),
                   [](const Recurrence& a, const Recurrence& b) { return a.Places.size() > b.Places.size(); });
  // Rows that name the same three patterns.
  std::map<std::vector<int>, std::vector<int>> rows;
  std::vector<std::vector<int>> order;
  for (const TracedRow& row : trace.Rows) {
    // The order list holds three bytes for each row, one pattern number per voice.
    const std::vector<int> patterns = {image[OrderListOffset + 3 * row.Row], image[OrderListOffset + 3 * row.Row + 1],
                                       image[OrderListOffset + 3 * row.Row + 2]};
    auto& list = rows[patterns];
    if (list.empty()) order.push_back(patterns);
    // A row played more than once is listed once, so a list longer than 1 means different rows
    // with the same patterns.
    if (std::find(list.begin(), list.end(), row.Row) == list.end()) list.push_back(row.Row);
  }
  for (const auto& patterns : order) {
    if (rows[patterns].size() > 1) h.SameRows.push_back(rows[patterns]);
  }
}

// Makes one BarHeard for each bar of the grid, then sorts the drum hits into them, and last
// measures the lead's spans. Levels and Sections walk the bars made here.
void Drums(const Trace& trace, const UnitGrid& grid, const Analysis& a, Hearing& h) {
  const std::vector<std::size_t> starts = BarStarts(grid);
  // Notes know their playing and unit but not their bar's index in h.Bars, so this looks it up by
  // playing and bar.
  std::map<std::pair<int, int>, std::size_t> barOf;
  for (std::size_t b = 0; b < starts.size(); ++b) {
    BarHeard bar;
    bar.At = grid.Places[starts[b]];
    barOf[{bar.At.Playing, bar.At.Bar}] = b;
    h.Bars.push_back(bar);
  }
  for (const TracedNote& note : trace.Notes) {
    if (note.Instrument >= trace.Instruments.size()) continue;
    const TracedInstrument& instrument = trace.Instruments[note.Instrument];
    // A note that is silent from its start is dropped, unless its instrument is a drum.
    if (note.Silent <= note.Start && !instrument.Drum()) continue;
    const int unit = OnsetUnitOf(trace, note);
    const auto found = barOf.find({note.Playing, unit / a.BarUnits});
    if (found == barOf.end()) continue;
    BarHeard& bar = h.Bars[found->second];
    const int inBar = unit % a.BarUnits;
    int key = 0;
    if (instrument.Drum()) {
      key = DrumKey(instrument, note.BaseNote());
    } else if (KickStrike(instrument, note.BaseNote())) {
      key = KickKey;
    } else {
      continue;
    }
    if (key == KickKey) {
      ++bar.Kicks;
    } else if (key == SnareKey) {
      ++bar.Snares;
      // With 4 units a beat these are units 4 and 12, the second and fourth beats. One snare on
      // either is enough for the bar.
      if (inBar == a.BeatUnits || inBar == 3 * a.BeatUnits) bar.Backbeat = true;
    } else if (key == HatKey) {
      ++bar.Hats;
      // The comparison adds 1 or 0: with 4 units a beat, a hat on unit 6 adds 1 and one on unit 8
      // adds nothing.
      bar.HatsOffBeat += inBar % a.BeatUnits != 0;
    } else {
      // Every drum key other than kick, snare and hat ends up here.
      ++bar.Toms;
    }
  }
  // The lead's longest note or rest begun in each bar, up to the next onset (or the row's end).
  for (std::size_t b = 0; b < starts.size(); ++b) {
    const std::size_t end = b + 1 < starts.size() ? starts[b + 1] : grid.Places.size();
    int longest = 0;
    for (std::size_t i = starts[b]; i < end; ++i) {
      // The bar's first unit always begins a span, so a note held over from the bar before is
      // measured from the bar line on.
      const bool begins = i == starts[b] || grid.Voice[LeadVoice][i].Onset;
      if (!begins) continue;
      std::size_t j = i + 1;
      while (j < grid.Places.size() && grid.Places[j].Playing == grid.Places[i].Playing && !grid.Voice[LeadVoice][j].Onset) ++j;
      // A span may run past the bar line but not past the row. Only an onset ends it, so a note
      // and the rest after it count together. In a bar of 16 units with onsets on 0 and 12 and the
      // next on 20, the spans are 12 and 8, and 12 is kept.
      longest = std::max(longest, static_cast<int>(j - i));
    }
    h.Bars[b].LongestLeadSpan = longest;
  }
}

void Levels(const Trace& trace, const std::vector<double>& blocks, int barUnits, Hearing& h) {
  if (blocks.empty()) return;
  const std::int64_t barTicks = static_cast<std::int64_t>(barUnits) * trace.TicksPerUnit();
  for (BarHeard& bar : h.Bars) {
    const TracedRow& row = trace.Rows[bar.At.Playing];
    const std::int64_t first = row.Start / trace.TickLength + bar.At.Bar * barTicks;
    // The start is rounded down and the end up, so a tick that the row fills only in part is still
    // included.
    const std::int64_t rowEnd = (row.End + trace.TickLength - 1) / trace.TickLength;
    // A bar cut short by the row's end, or by the end of what was measured, is averaged over the
    // ticks it has.
    const std::int64_t end = std::min({first + barTicks, rowEnd, static_cast<std::int64_t>(blocks.size())});
    SignalLevels level;
    // The blocks hold sums of squares, not levels, so they can simply be added; the level in
    // decibels is taken once from the total.
    for (std::int64_t k = first; k < end; ++k) level.SumOfSquares += blocks[static_cast<std::size_t>(k)];
    level.Samples = std::max<std::int64_t>(0, end - first) * trace.TickLength;
    bar.Level = level.RmsDbfs();
  }
}

// Sums up the finished bars for each section of the analysis, in the same order. Kicks, snares and
// levels must be in place by now.
void Sections(const Trace& trace, const Analysis& a, bool measured, Hearing& h) {
  for (const SectionSummary& s : a.Sections) {
    SectionHeard sh;
    sh.Name = s.Name;
    sh.FirstPlaying = s.FirstPlaying;
    sh.LastPlaying = s.LastPlaying;
    sh.Measured = measured;
    std::vector<double> levels;
    for (const BarHeard& bar : h.Bars) {
      if (bar.At.Playing < s.FirstPlaying || bar.At.Playing > s.LastPlaying) continue;
      ++sh.Bars;
      sh.KickBars += bar.Kicks > 0;
      sh.BackbeatBars += bar.Backbeat;
      sh.HatsOffBeat += bar.HatsOffBeat;
      // Silent bars are left out, so one bar of rest doesn't become the section's lowest level,
      // and First and Last are the first and last bars that sound.
      if (bar.Level != Silence) levels.push_back(bar.Level);
    }
    if (!levels.empty()) {
      sh.Lowest = *std::min_element(levels.begin(), levels.end());
      sh.Highest = *std::max_element(levels.begin(), levels.end());
      sh.First = levels.front();
      sh.Last = levels.back();
    } else {
      // With no sounding bar there are no levels to show, even if the song was measured.
      sh.Measured = false;
    }
    // Bar pairs of each row (bars 1-2, 3-4, ...) whose lead holds nothing for a beat or more.
    for (std::size_t b = 0; b < h.Bars.size(); ++b) {
      const BarHeard& bar = h.Bars[b];
      if (bar.At.Playing < s.FirstPlaying || bar.At.Playing > s.LastPlaying || bar.At.Bar % 2 != 0) continue;
      int longest = bar.LongestLeadSpan;
      // The second bar is joined only if it belongs to the same playing; the odd last bar of a row
      // counts as a pair by itself.
      if (b + 1 < h.Bars.size() && h.Bars[b + 1].At.Playing == bar.At.Playing) longest = std::max(longest, h.Bars[b + 1].LongestLeadSpan);
      ++sh.Pairs;
      // One span of a beat or more in either bar is enough to count as a hold.
      sh.PairsWithoutHold += longest < a.BeatUnits;
    }
    // Chord colour: sevenths and chords over a bass other than their root, on each bar's beats.
    std::string last;
    for (const BeatLine& line : a.Beats) {
      if (line.At.Playing < s.FirstPlaying || line.At.Playing > s.LastPlaying) continue;
      // A chord that lasts several beats counts once, but it counts again when it returns after
      // another chord.
      if (line.Chord == last) continue;
      last = line.Chord;
      if (line.Chord.find('7') != std::string::npos || line.Chord.find('/') != std::string::npos) ++sh.ColouredChords;
    }
    h.Sections.push_back(sh);
  }
  static_cast<void>(trace);
}

// Finds the longest wait for a new onset, twice: over all the song, and with the rows that start
// no note taken out. The two can be different stretches, so each keeps its own start.
void Gaps(const Trace& trace, Hearing& h) {
  std::vector<std::int64_t> onsets;
  std::vector<bool> rowHasOnset(trace.Rows.size());
  for (const TracedNote& note : trace.Notes) {
    onsets.push_back(note.Start);
    rowHasOnset[static_cast<std::size_t>(note.Playing)] = true;
  }
  std::sort(onsets.begin(), onsets.end());
  // The song's end closes the last stretch, so a long fade after the final note is measured too.
  // The first stretch runs from sample 0.
  onsets.push_back(trace.Samples);
  // The stretches between onsets, and the same with the rows that start no note at all cut out
  // (a row of rests whose bytes the song must spend: what sounds there is judged by whether it moves).
  auto silentSamples = [&](std::int64_t from, std::int64_t to) {
    std::int64_t silent = 0;
    for (std::size_t p = 0; p < trace.Rows.size(); ++p) {
      if (rowHasOnset[p]) continue;
      // The part of the stretch that lies inside this row, or 0 if they don't meet. For a stretch
      // from 1000 to 5000 and a row from 2000 to 4000 it is 2000.
      silent += std::max<std::int64_t>(0, std::min(to, trace.Rows[p].End) - std::max(from, trace.Rows[p].Start));
    }
    return silent;
  };
  std::int64_t previous = 0, longest = 0, at = 0, outside = 0, outsideAt = 0;
  for (std::int64_t s : onsets) {
    // Only a longer stretch replaces the last, so the earliest of equal ones is reported. Notes
    // that start together give a stretch of 0 and change nothing.
    if (s - previous > longest) {
      longest = s - previous;
      at = previous;
    }
    const std::int64_t heard = s - previous - silentSamples(previous, s);
    if (heard > outside) {
      outside = heard;
      outsideAt = previous;
    }
    previous = s;
  }
  h.LongestGap = static_cast<double>(longest) / trace.Rate;
  h.GapStart = static_cast<double>(at) / trace.Rate;
  h.LongestGapOutsideRests = static_cast<double>(outside) / trace.Rate;
  h.GapOutsideRestsStart = static_cast<double>(outsideAt) / trace.Rate;
}

std::string SectionName(const SectionHeard& s) { return s.Name.empty() ? "rows" : s.Name; }



}  // namespace

// Adds the square of each mixed sample to the block of its tick. sample_ runs on from call to
// call, so the song may arrive in pieces of any size, cut anywhere in a tick.
void TickMeter::Samples(const std::int16_t* mix, const std::int32_t* const voices[VoiceCount], std::int32_t count) {
  static_cast<void>(voices);
  for (std::int32_t i = 0; i < count; ++i, ++sample_) {
    const auto block = static_cast<std::size_t>(sample_ / tickLength_);
    // New blocks start at 0, so the sums can be added to straight away.
    if (block >= blocks_.size()) blocks_.resize(block + 1, 0.0);
    blocks_[block] += static_cast<double>(mix[i]) * mix[i];
  }
}

// Passes each call on to a_ and then b_, so both sinks see the same rows and samples in the same
// order.
void TeeSink::BeginRow(int playing) {
  a_->BeginRow(playing);
  b_->BeginRow(playing);
}

void TeeSink::Samples(const std::int16_t* mix, const std::int32_t* const voices[VoiceCount], std::int32_t count) {
  a_->Samples(mix, voices, count);
  b_->Samples(mix, voices, count);
}

// Tells a kick by its pitch steps: it must not loop, must start far above the note and must never
// drop below it. A first offset of 24 with a lowest of 0 is a kick on note 30, but not on note 40.
bool KickStrike(const TracedInstrument& instrument, int baseNote) {
  constexpr int LowestStrike = 18;   // the fall, in semitones, from the first step into the note
  constexpr int HighestKickNote = 39;  // C3: a strike into a higher note is a tom or a zap
  return !instrument.Loops && instrument.StepCount >= 3 && instrument.FirstOffset >= LowestStrike &&
         instrument.LowestOffset >= 0 && baseNote <= HighestKickNote;
}

Hearing HearTrace(const Trace& trace, const Analysis& analysis, const std::uint8_t* image, std::size_t size,
                  const SongAnnotations& notes, const std::vector<double>& blocks) {
  Hearing h;
  const UnitGrid grid = GridOfUnits(trace, notes);
  // Timing comes before Blips, which reads Starts. Drums makes the bars, Levels then sets their
  // levels, and Sections reads both. Repetition and Gaps lean on no other pass.
  Timing(trace, image, size, h);
  Blips(trace, image, notes, h);
  Repetition(trace, grid, image, h);
  Drums(trace, grid, analysis, h);
  Levels(trace, blocks, notes.BarUnits, h);
  Sections(trace, analysis, !blocks.empty(), h);
  Gaps(trace, h);
  return h;
}

// Writes the whole report. The summary lines are worked out first from the same lists that are
// printed in full below them, so the two parts agree.
std::string HearingText(const Hearing& h, const Analysis& a, const Trace& trace, const SongAnnotations& notes) {
  std::ostringstream out;
  static_cast<void>(notes);
  // Timing.
  // A row whose voices start no note after its first tick plays nothing out of step, whichever
  // voice runs ahead (a row of rests: it only ends a tick sooner).
  std::vector<bool> moves(h.Starts.size());
  for (const TracedNote& note : trace.Notes) {
    // Only a note after the row's first tick shows that a voice runs ahead. A later one from any
    // voice marks the row.
    if (static_cast<std::size_t>(note.Playing) < moves.size() && note.Tick > trace.Rows[note.Playing].FirstTick) {
      moves[static_cast<std::size_t>(note.Playing)] = true;
    }
  }
  std::vector<std::size_t> outOfStep, silentAhead;
  std::int64_t spread = 0;
  for (std::size_t p = 0; p < h.Starts.size(); ++p) {
    if (VoicesAhead(h.Starts[p], trace.TickLength).empty()) {
      // The drift is taken from rows in step only; a voice a whole tick ahead would swamp it.
      spread = std::max(spread, h.Starts[p].Spread());
    } else {
      (moves[p] ? outOfStep : silentAhead).push_back(p);
    }
  }
  int clashUnits = 0;
  for (const SectionSummary& s : a.Sections) clashUnits += s.ClashUnits;
  int units = 0;
  for (const SectionSummary& s : a.Sections) units += s.Units;
  std::size_t rowBlips = 0;
  for (const Blip& b : h.Blips) rowBlips += b.Ahead;

  out << "What a listener hears (at " << trace.Rate << " Hz):\n";
  const bool seamInStep = h.Seam.empty() || VoicesAhead(h.Seam.front(), trace.TickLength).empty();
  const std::string drift = "the voices' ticks at most " + std::to_string(spread) + " samples (" +
                            Fixed(1000.0 * static_cast<double>(spread) / trace.Rate, 2) + " ms) apart";
  std::string silent;
  for (std::size_t p : silentAhead) silent += (silent.empty() ? "" : ", ") + std::to_string(h.Starts[p].Row);
  if (!silent.empty()) {
    silent = " (a voice ahead in " + std::string(silentAhead.size() == 1 ? "row " : "rows ") + silent +
             (silentAhead.size() == 1 ? ", which starts no note)" : ", which start no note)");
  }
  out << "  timing: " << (outOfStep.empty() ? "every row in step, " + drift + silent : std::to_string(outOfStep.size()) + " of " + std::to_string(h.Starts.size()) + " rows out of step (a voice a tick ahead): see Timing")
      << (h.Seam.empty() ? "" : seamInStep ? ", and the loop's top" : "; the loop's top out of step") << '\n';
  // With no units the share is given as 0, which avoids dividing by zero.
  out << "  harmony: clashing sixteenths " << clashUnits << " of " << units << " (" << Fixed(units ? 100.0 * clashUnits / units : 0) << "%), "
      << h.Blips.size() << " foreign blips (" << rowBlips << " from voices a tick ahead)\n";
  // The lists hold only what returns, so an empty one is reported as 1.
  const std::size_t topCell = h.RhythmCells.empty() ? 1 : h.RhythmCells.front().Places.size();
  const std::size_t topOpening = h.Openings.empty() ? 1 : h.Openings.front().Places.size();
  int pairs = 0, pairsWithout = 0;
  for (const SectionHeard& s : h.Sections) {
    pairs += s.Pairs;
    pairsWithout += s.PairsWithoutHold;
  }
  out << "  melody: the commonest lead rhythm cell in " << topCell << " bars"
      << (h.RhythmCells.empty() ? "" : " (" + h.RhythmCells.front().Text + ")") << ", the commonest row opening "
      << topOpening << " times; " << pairsWithout << " of " << pairs << " bar pairs without a held note or rest of a beat\n";
  out << "  accompaniment: " << h.DistinctAccompaniment << " of " << h.Bars.size() << " bars distinct in bass and voice 2 (bass "
      << h.DistinctBars[0] << ", lead " << h.DistinctBars[1] << ", voice 2 " << h.DistinctBars[2] << ")";
  for (const auto& rows : h.SameRows) {
    out << "; rows";
    for (std::size_t k = 0; k < rows.size(); ++k) out << (k ? (k + 1 == rows.size() ? " and " : ", ") : " ") << rows[k];
    out << " name the same patterns";
  }
  out << '\n';
  int kickBars = 0;
  for (const BarHeard& bar : h.Bars) kickBars += bar.Kicks > 0;
  std::vector<std::string> noBackbeat;
  for (const SectionHeard& s : h.Sections) {
    if (s.BackbeatBars == 0) noBackbeat.push_back(SectionName(s));
  }
  out << "  drums: a kick in " << kickBars << " of " << h.Bars.size() << " bars; ";
  if (noBackbeat.empty()) out << "a backbeat in every section";
  if (!noBackbeat.empty()) out << "no backbeat in ";
  for (std::size_t k = 0; k < noBackbeat.size(); ++k) out << (k ? ", " : "") << noBackbeat[k];
  out << '\n';
  if (!h.Sections.empty() && h.Sections.front().Measured) {
    int moving = 0;
    // The levels are compared only for a measured section; bars from -14.0 to -12.0 dBFS are just
    // enough to count.
    for (const SectionHeard& s : h.Sections) moving += s.Measured && s.Highest - s.Lowest >= 2.0;
    out << "  dynamics: " << moving << " of " << h.Sections.size() << " sections move by 2 dB or more inside them\n";
  }
  out << "  form: the longest stretch without a new onset " << Fixed(h.LongestGap) << " s, from " << Fixed(h.GapStart) << " s";
  // Taking rows out can only shorten a stretch, so the second figure is added when it differs.
  if (h.LongestGapOutsideRests < h.LongestGap) {
    out << " (" << Fixed(h.LongestGapOutsideRests) << " s, from " << Fixed(h.GapOutsideRestsStart)
        << " s, outside the rows that start no note)";
  }
  out << '\n';

  out << "\nTiming (each voice's first tick in the row, in samples after its start; ! a voice that plays the row a tick\n"
         "ahead, ticking more than a quarter of a tick before the latest):\n";
  for (std::size_t p = 0; p < h.Starts.size(); ++p) {
    const RowStart& r = h.Starts[p];
    const std::vector<int> ahead = VoicesAhead(r, trace.TickLength);
    // A negative EndedBy means no voice ended a row before this one.
    out << "  row " << r.Row << ": " << (r.EndedBy < 0 ? "the start" : "after voice " + std::to_string(r.EndedBy) + " ended the row before") << ",";
    for (int v = 0; v < VoiceCount; ++v) out << ' ' << r.FirstTick[v] << (std::count(ahead.begin(), ahead.end(), v) ? "!" : "");
    out << '\n';
  }
  for (const RowStart& r : h.Seam) {
    const std::vector<int> ahead = VoicesAhead(r, trace.TickLength);
    out << "  row " << r.Row << " again, the loop's top: after voice " << r.EndedBy << " ended the row before,";
    for (int v = 0; v < VoiceCount; ++v) out << ' ' << r.FirstTick[v] << (std::count(ahead.begin(), ahead.end(), v) ? "!" : "");
    out << '\n';
    if (!ahead.empty()) out << "  warning: the loop's top is out of step: " << VoicesText(ahead) << " after voice " << r.EndedBy << (ahead.size() == 1 ? " runs" : " run") << " a tick ahead\n";
  }
  for (std::size_t p : outOfStep) {
    const RowStart& r = h.Starts[p];
    const std::vector<int> early = VoicesAhead(r, trace.TickLength);
    // The first row has no row before it in the list, so its own number stands in.
    const int before = p > 0 ? h.Starts[p - 1].Row : r.Row;
    out << "  warning: row " << r.Row << " out of step: voice " << r.EndedBy << " ends row " << before << ", and "
        << VoicesText(early) << (early.size() == 1 ? " runs" : " run") << " a tick ("
        << Fixed(1000.0 * trace.TickLength / trace.Rate) << " ms) ahead of the others; mend: let voice 2 end row " << before
        << " (write voices 0 and 1 at least a unit longer there; the row ends with voice 2 and cuts their tails)\n";
  }

  out << "\nBlips (a pitch outside the chord for less than a quarter of a unit):\n";
  if (h.Blips.empty()) out << "  none\n";
  for (const Blip& b : h.Blips) {
    out << "  " << PlaceText(b.At, a.BeatUnits) << " " << Roles[b.Voice] << " " << SpelledNoteName(notes, b.Pitch) << " outside "
        << b.Chord << " for " << b.Ticks << (b.Ticks == 1 ? " tick" : " ticks") << (b.Ahead ? ", a tick ahead of the other voices" : "") << '\n';
  }

  out << "\nClashes (every unit in which two voices clash):\n";
  if (a.Clashes.empty()) out << "  none\n";
  for (const UnitFlags& c : a.Clashes) {
    // The unit is shown from 1 like the bar: row 4, bar 0, unit 0 reads "4.1.1".
    out << "  " << PlaceOf(c.At) << "." << c.At.Unit + 1;
    for (std::size_t k = 0; k < c.Flags.size(); ++k) out << (k ? "; " : " ") << c.Flags[k].Text(notes);
    out << '\n';
  }

  out << "\nRepetition (bars as row.bar):\n  lead rhythm cells that return (units of the onsets):\n";
  if (h.RhythmCells.empty()) out << "    none\n";
  for (const Recurrence& r : h.RhythmCells) {
    out << "    " << r.Text << ": " << r.Places.size() << " bars,";
    for (const Place& p : r.Places) out << ' ' << PlaceOf(p);
    out << '\n';
  }
  out << "  row openings of the lead that return:\n";
  if (h.Openings.empty()) out << "    none\n";
  for (const Recurrence& r : h.Openings) {
    out << "    " << r.Text << ": " << r.Places.size() << " rows,";
    // Openings always lie in a row's first bar, so the row number is enough. A row played twice
    // appears twice.
    for (const Place& p : r.Places) out << ' ' << p.Row;
    out << '\n';
  }

  out << "\nSections (bars, bars with a kick, with a backbeat, hats off the beat, colour chords, levels):\n";
  for (const SectionHeard& s : h.Sections) {
    out << "  " << SectionName(s) << ": " << s.Bars << " bars, kick " << s.KickBars << ", backbeat " << s.BackbeatBars
        << ", hats off the beat " << s.HatsOffBeat << ", sevenths and inversions " << s.ColouredChords << ", "
        << s.PairsWithoutHold << " of " << s.Pairs << " bar pairs without a held note";
    if (s.Measured) {
      // The direction is in the word, so the number is shown without its sign: from -12.0 to -9.5
      // reads "rises 2.5 dB". No change reads as a rise of 0.0.
      out << "; " << Db(s.Lowest) << " to " << Db(s.Highest) << ", first bar " << Db(s.First) << ", last " << Db(s.Last) << " ("
          << (s.Last - s.First >= 0 ? "rises " : "falls ") << Fixed(std::abs(s.Last - s.First)) << " dB)";
    }
    out << '\n';
  }

  out << "\nBars (row.bar: kick, snare, hat, tom hits; B a backbeat; the lead's longest span; level):\n";
  for (const BarHeard& bar : h.Bars) {
    out << "  " << PlaceOf(bar.At) << ": " << bar.Kicks << ' ' << bar.Snares << ' ' << bar.Hats << ' ' << bar.Toms
        << (bar.Backbeat ? " B" : "  ") << "  span " << bar.LongestLeadSpan;
    // A silent bar is named as such only if the first section was measured. Otherwise its level is
    // left out.
    if (bar.Level != Silence || (!h.Sections.empty() && h.Sections.front().Measured)) out << "  " << Db(bar.Level);
    out << '\n';
  }
  return out.str();
}

}  // namespace compose
