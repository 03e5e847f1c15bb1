/*
 * Reads harmony and rhythm out of a trace of the player and writes them up as a report.
 * GridOfUnits first gathers the trace's ticks into units, where Places and each voice's list share
 * one index. FlagUnits compares the voices in each unit of that grid, FindMotifs goes back to the
 * lead's notes, and SumUpSections gathers both results by section, so it comes last. AnalysisText
 * computes no harmony of its own, but it needs the same trace and annotations again, as the beat
 * lines hold indices into the trace's notes.
 */
#include "tools/compose/Analysis.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "song/SongImage.h"
#include "tools/songlib/SongFormat.h"

namespace compose {

using songlib::BarChords;
using songlib::ChordsOfRow;
using songlib::ChordSymbol;
using songlib::InstrumentName;
using songlib::SectionOf;
using songlib::SongAnnotations;
using songlib::SpelledNoteName;

namespace {

// Pitch class of a note (note 60 is A4, pitch class 9 counted from C).
int PitchClass(int note) { return (note + 69) % 12; }

// Indexed by voice number, in the messages of Flag::Text.
const char* const VoiceRoles[VoiceCount] = {"bass", "lead", "voice 2"};

// The unit a note starts in, counted from its row's start: the nearest unit to its tick.
int OnsetUnit(const Trace& trace, const TracedNote& note) {
  const TracedRow& row = trace.Rows[note.Playing];
  const int s = trace.TicksPerUnit();
  // Adding half a unit before dividing rounds to the nearest: with 6 ticks to a unit, tick 8 of
  // the row gives unit 1 and tick 9 gives unit 2.
  const int unit = (note.Tick - row.FirstTick + s / 2) / s;
  // A note that starts in the second half of the row's last unit would round up into the next row,
  // so it is held to the last unit.
  return std::min(unit, std::max(0, trace.UnitsPerRow(row) - 1));
}

// An instrument number beyond the trace's table counts as no drum.
bool IsDrum(const Trace& trace, const TracedNote& note) {
  return note.Instrument < trace.Instruments.size() && trace.Instruments[note.Instrument].Drum();
}

// The interval class a distance in semitones makes: a minor second (or a compound one), a
// major seventh, a tritone, or none of them.
bool Clash(int semitones, Flag::Kind& kind) {
  // The distance must not be negative, as % keeps the sign and -1 would match no case; callers
  // pass std::abs. 13 semitones count as 1 and 18 as 6, while a unison or an octave gives 0 and no
  // clash. kind is set only when the result is true.
  switch (semitones % 12) {
    case 1: kind = Flag::Kind::MinorSecond; return true;
    case 11: kind = Flag::Kind::MajorSeventh; return true;
    case 6: kind = Flag::Kind::Tritone; return true;
    default: return false;
  }
}

// A note's name as the source spells it (Bb where it writes Bb).
std::string NoteText(int note, const SongAnnotations& notes) { return SpelledNoteName(notes, note); }

// A text already wider than the column is kept whole, so the columns after it shift to the right
// and nothing is cut off.
std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text += std::string(width - text.size(), ' ');
  return text;
}

// Rounded to the nearest percent: 2 of 3 gives (200 + 1) / 3 = 67. A whole of 0 has no percentage
// and would divide by zero.
std::string Percent(int part, int whole) {
  if (whole == 0) return "none";
  return std::to_string((part * 100 + whole / 2) / whole) + "% (" + std::to_string(part) + " of " + std::to_string(whole) + ")";
}

std::string RowsText(int first, int last) {
  return first == last ? "row " + std::to_string(first) : "rows " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace

std::vector<const std::vector<BarChords>*> ChordsByPlaying(const Trace& trace, const std::uint8_t* image,
                                                           const SongAnnotations& notes) {
  // Has one entry for each row playing, at the same index as trace.Rows, so an order row that
  // plays twice appears twice. The pointers are not owned here, and may be null.
  std::vector<const std::vector<BarChords>*> chords;
  for (const TracedRow& row : trace.Rows) {
    // The order list holds three bytes for each row, one pattern number for each voice; row.Row
    // indexes it, so the image must be the one that was traced.
    const int patterns[3] = {image[OrderListOffset + 3 * row.Row], image[OrderListOffset + 3 * row.Row + 1],
                             image[OrderListOffset + 3 * row.Row + 2]};
    chords.push_back(ChordsOfRow(notes, row.Row, patterns));
  }
  return chords;
}

const ChordSymbol* ChordAt(const std::vector<BarChords>* bars, int bar, int unit, int barUnits) {
  if (!bars || bar >= static_cast<int>(bars->size()) || (*bars)[bar].empty()) return nullptr;
  const BarChords& chords = (*bars)[bar];
  // With two chords in a bar of 16 units, unit 7 gives 7 * 2 / 16 = 0, the first chord, and unit 8
  // gives 1, the second. With three, the changes fall at units 6 and 11.
  const auto index = static_cast<std::size_t>(unit * static_cast<int>(chords.size()) / barUnits);
  return &chords[std::min(index, chords.size() - 1)];
}

std::string Flag::Text(const SongAnnotations& notes) const {
  if (What == Kind::OutsideChord) return std::string(VoiceRoles[VoiceA]) + " " + NoteText(NoteA, notes) + " outside " + Chord;
  // Only the minor second has a second name, m9, for more than an octave; sevenths and tritones
  // keep theirs at every distance.
  const char* name = What == Kind::MinorSecond ? (std::abs(NoteA - NoteB) > 12 ? "m9" : "m2")
                     : What == Kind::MajorSeventh ? "M7" : "TT";
  // The lower note is written first whichever voice sounds it, while the voices keep the order
  // VoiceA, VoiceB. When the voices cross, the first note therefore belongs to the second voice
  // named.
  return std::string(name) + " " + NoteText(std::min(NoteA, NoteB), notes) + "/" + NoteText(std::max(NoteA, NoteB), notes) + " (" +
         VoiceRoles[VoiceA] + ", " + VoiceRoles[VoiceB] + ")";
}

std::string PlaceText(const Place& place, int beatUnits) {
  // The row is shown as counted, from 0. With beats of 4 units, unit 9 lies in beat 9 / 4 + 1 = 3.
  return std::to_string(place.Row) + "." + std::to_string(place.Bar + 1) + "." + std::to_string(place.Unit / beatUnits + 1);
}

UnitGrid GridOfUnits(const Trace& trace, const SongAnnotations& notes) {
  UnitGrid grid;
  const int s = trace.TicksPerUnit();
  // Rounded up, so that a pitch needs at least one tick even in the shortest unit: 6 ticks to a
  // unit ask for 2, and 4 or fewer ask for 1.
  const int heardTicks = std::max(1, (s + 3) / 4);  // a quarter of the unit
  std::vector<int> firstUnit;  // of each row playing, in the grid
  for (std::size_t p = 0; p < trace.Rows.size(); ++p) {
    const TracedRow& row = trace.Rows[p];
    firstUnit.push_back(static_cast<int>(grid.Places.size()));
    const int units = trace.UnitsPerRow(row);
    for (int u = 0; u < units; ++u) {
      grid.Places.push_back(Place{static_cast<int>(p), row.Row, u / notes.BarUnits, u % notes.BarUnits});
      for (int v = 0; v < VoiceCount; ++v) {
        VoiceUnit unit;
        std::map<int, int> heardOfNote;
        std::map<std::uint8_t, int> heardOfPitch;
        // The last unit stops at the end of its row, so that it does not count ticks of the row
        // after it.
        const int end = std::min(row.FirstTick + (u + 1) * s, row.FirstTick + row.Ticks);
        for (int t = row.FirstTick + u * s; t < end; ++t) {
          const VoiceTick& tick = trace.Ticks[v][t];
          if (!tick.Heard()) continue;
          ++heardOfNote[tick.Note];
          // Pitches come from settled ticks alone and from no drum, whereas the count above takes
          // every heard tick. A unit can therefore have a Note and no Pitches, which FlagUnits and
          // AnalysisText both allow for.
          if (tick.Settled && !IsDrum(trace, trace.Notes[tick.Note])) ++heardOfPitch[tick.PlayNote];
        }
        int most = 0;
        for (const auto& [note, ticks] : heardOfNote) {
          // On a tie the note with the lower index stays, as the map runs in rising order and only
          // a greater count replaces it.
          if (ticks > most) {
            most = ticks;
            unit.Note = note;
          }
        }
        unit.Drum = unit.Note >= 0 && IsDrum(trace, trace.Notes[unit.Note]);
        // The map is sorted by pitch, which gives Pitches their order from low to high.
        for (const auto& [pitch, ticks] : heardOfPitch) {
          if (ticks >= heardTicks) unit.Pitches.push_back(pitch);
        }
        grid.Voice[v].push_back(unit);
      }
    }
  }
  // Onsets are marked once the grid is full, because OnsetUnit may round a note into the unit
  // after the one its first tick lies in. The marked unit's Note can be another note, or -1.
  for (const TracedNote& note : trace.Notes) {
    grid.Voice[note.Voice][static_cast<std::size_t>(firstUnit[note.Playing] + OnsetUnit(trace, note))].Onset = true;
  }
  return grid;
}

namespace {

// The clashes of every unit (kept in a.Clashes, and counted in clashes), and the beat lines
// with the flags of beats 1 and 3.
std::vector<bool> FlagUnits(const Trace& trace, const UnitGrid& grid,
                            const std::vector<const std::vector<BarChords>*>& chords, Analysis& a) {
  // Shares its index with grid.Places, as SumUpSections expects.
  std::vector<bool> clashes(grid.Places.size());
  for (std::size_t i = 0; i < grid.Places.size(); ++i) {
    const Place& at = grid.Places[i];
    const bool beat = at.Unit % a.BeatUnits == 0;
    const int beatNumber = at.Unit / a.BeatUnits;
    // Beats count from 0 here, so 0 and 2 are the beats shown as 1 and 3.
    const bool flagged = beat && (beatNumber == 0 || beatNumber == 2);
    // Filled for units between beats too, since the comparison below reads the voices from it;
    // only the lines on a beat are kept.
    BeatLine line;
    line.At = at;
    for (int v = 0; v < VoiceCount; ++v) line.Voice[v] = grid.Voice[v][i];
    const ChordSymbol* chord = ChordAt(chords[at.Playing], at.Bar, at.Unit, a.BarUnits);
    if (chord) line.Chord = chord->Text;
    UnitFlags unitClashes{at, {}};
    for (int va = 0; va < VoiceCount; ++va) {
      for (int vb = va + 1; vb < VoiceCount; ++vb) {
        for (std::uint8_t pa : line.Voice[va].Pitches) {
          for (std::uint8_t pb : line.Voice[vb].Pitches) {
            Flag::Kind kind;
            if (!Clash(std::abs(pa - pb), kind)) continue;
            clashes[i] = true;
            // One flag for each pair of pitch classes: a voice that sounds a note and its octave
            // makes the same clash twice.
            const Flag flag{kind, va, vb, pa, pb, ""};
            // With the bass on 40 and 52 against a lead on 53, the distances 13 and 1 are the same
            // clash. Pitches run from low to high, so the pair with 40 is found first and is the
            // one kept, shown as m9.
            auto known = [&](const std::vector<Flag>& flags) {
              return std::any_of(flags.begin(), flags.end(), [&](const Flag& f) {
                return f.What == kind && f.VoiceA == va && f.VoiceB == vb && PitchClass(f.NoteA) == PitchClass(pa) &&
                       PitchClass(f.NoteB) == PitchClass(pb);
              });
            };
            if (!known(unitClashes.Flags)) unitClashes.Flags.push_back(flag);
            if (flagged && !known(line.Flags)) line.Flags.push_back(flag);
          }
        }
      }
    }
    if (!unitClashes.Flags.empty()) a.Clashes.push_back(unitClashes);
    // A symbol that is no chord still appears in the beat's line, but no note is judged against
    // it.
    if (flagged && chord && chord->IsChord()) {
      for (int v : {BassVoice, LeadVoice}) {
        const VoiceUnit& unit = line.Voice[v];
        // A tail heard for less than a quarter of the unit (a release, a cut note) sounds no harmony.
        if (unit.Note < 0 || unit.Drum || unit.Pitches.empty()) continue;
        // The base note is judged, not the pitches heard, so a voice gets at most one such flag on
        // a beat however many pitches its note runs through.
        const std::uint8_t base = trace.Notes[unit.Note].BaseNote();
        if (!chord->Holds(PitchClass(base))) line.Flags.push_back(Flag{Flag::Kind::OutsideChord, v, 0, base, 0, chord->Text});
      }
    }
    if (beat) a.Beats.push_back(line);
  }
  return clashes;
}

// Motifs: the lead's onsets bar by bar, in whole bars of three onsets or more, that return.
void FindMotifs(const Trace& trace, Analysis& a) {
  // The key is the intervals and the units they start in, without the pitch, so a figure that
  // returns transposed is the same motif: 60, 64, 67 and 62, 66, 69 on units 0, 4 and 8 both give
  // +4 +3.
  std::map<std::pair<std::vector<int>, std::vector<int>>, std::size_t> motifIndex;
  std::vector<Motif> candidates;
  std::map<std::pair<int, int>, std::vector<std::pair<int, std::uint8_t>>> bars;  // (playing, bar) -> onsets
  // The onsets of a bar keep the order of trace.Notes, and the intervals are taken between
  // neighbours, so the lead's notes must stand there in the order they are played.
  for (const TracedNote& note : trace.Notes) {
    if (note.Voice != LeadVoice || IsDrum(trace, note)) continue;
    const int unit = OnsetUnit(trace, note);
    const int units = trace.UnitsPerRow(trace.Rows[note.Playing]);
    const int bar = unit / a.BarUnits;
    // Skips a bar that the row cuts short: in a row of 24 units with bars of 16, bar 1 would end
    // at unit 32.
    if ((bar + 1) * a.BarUnits > units) continue;
    bars[{note.Playing, bar}].push_back({unit % a.BarUnits, note.BaseNote()});
  }
  for (auto& [where, onsets] : bars) {
    if (onsets.size() < 3) continue;
    std::vector<int> intervals, at;
    for (std::size_t k = 0; k < onsets.size(); ++k) {
      at.push_back(onsets[k].first);
      if (k > 0) intervals.push_back(onsets[k].second - onsets[k - 1].second);
    }
    const auto key = std::make_pair(intervals, at);
    auto it = motifIndex.find(key);
    if (it == motifIndex.end()) {
      // The index is taken before the motif is added, so it is the position the new one gets in
      // candidates.
      it = motifIndex.emplace(key, candidates.size()).first;
      candidates.push_back(Motif{"", intervals, at, {}, {}});
    }
    candidates[it->second].Places.push_back(Place{where.first, trace.Rows[where.first].Row, where.second, 0});
    candidates[it->second].FirstNotes.push_back(onsets.front().second);
  }
  for (Motif& m : candidates) {
    // Names are given only to motifs that return, so the letters have no gaps. After Z, the 27th
    // is called M27.
    if (m.Places.size() < 2) continue;
    const int n = static_cast<int>(a.Motifs.size());
    m.Name = n < 26 ? std::string(1, static_cast<char>('A' + n)) : "M" + std::to_string(n + 1);
    a.Motifs.push_back(m);
  }
}

// Sections: rows from one section line to the next; in a song without sections, every row.
void SumUpSections(const Trace& trace, const UnitGrid& grid, const std::vector<bool>& clashes,
                   const SongAnnotations& notes, Analysis& a) {
  bool named = false;
  for (bool begins : notes.SectionBegins) named = named || begins;
  for (std::size_t i = 0; i < grid.Places.size(); ++i) {
    const Place& at = grid.Places[i];
    const bool first = i == 0 || grid.Places[i - 1].Playing != at.Playing;
    const bool begins = static_cast<std::size_t>(at.Row) < notes.SectionBegins.size() && notes.SectionBegins[at.Row];
    // A section can begin only on the first unit of a row playing. The very first unit opens one
    // even if no section line stands there, so a.Sections.back() below has something to refer to.
    if (first && (a.Sections.empty() || !named || begins)) {
      SectionSummary s;
      s.Name = SectionOf(notes, at.Row);
      s.FirstRow = s.LastRow = at.Row;
      s.FirstPlaying = s.LastPlaying = at.Playing;
      a.Sections.push_back(s);
    }
    SectionSummary& s = a.Sections.back();
    s.LastRow = at.Row;
    s.LastPlaying = at.Playing;
    ++s.Units;
    s.ClashUnits += clashes[i];
    const VoiceUnit& lead = grid.Voice[LeadVoice][i];
    if (lead.Note >= 0 && !lead.Drum) {
      const int base = trace.Notes[lead.Note].BaseNote();
      // 0 means that no lead note has been seen yet, in the lowest and the highest note alike.
      if (s.LowestLead == 0 || base < s.LowestLead) s.LowestLead = base;
      // Only a higher note moves the peak, so it stays at the first place where the highest note
      // sounds.
      if (base > s.HighestLead) {
        s.HighestLead = base;
        s.Peak = at;
      }
    }
  }
  // Counts notes, not the grid's Onset marks, so two lead notes that start in one unit count as
  // two onsets.
  for (const TracedNote& note : trace.Notes) {
    if (note.Voice != LeadVoice || IsDrum(trace, note)) continue;
    for (SectionSummary& s : a.Sections) {
      if (note.Playing < s.FirstPlaying || note.Playing > s.LastPlaying) continue;
      ++s.LeadOnsets;
      s.LeadOffBeat += OnsetUnit(trace, note) % a.BeatUnits != 0;
    }
  }
  for (SectionSummary& s : a.Sections) {
    for (const Motif& m : a.Motifs) {
      for (const Place& p : m.Places) {
        if (p.Playing >= s.FirstPlaying && p.Playing <= s.LastPlaying) {
          s.Motifs.push_back(m.Name);
          // A motif is named once for a section, however often it returns there.
          break;
        }
      }
    }
  }
}

}  // namespace

Analysis AnalyzeTrace(const Trace& trace, const std::uint8_t* image, const SongAnnotations& notes) {
  Analysis a;
  // Set before the steps below, which divide by both; neither may be 0.
  a.BarUnits = notes.BarUnits;
  a.BeatUnits = notes.BeatUnits;
  const UnitGrid grid = GridOfUnits(trace, notes);
  const std::vector<bool> clashes = FlagUnits(trace, grid, ChordsByPlaying(trace, image, notes), a);
  // Has to come before SumUpSections, which looks up the places of a.Motifs.
  FindMotifs(trace, a);
  SumUpSections(trace, grid, clashes, notes, a);
  return a;
}

std::string AnalysisText(const Analysis& a, const Trace& trace, const SongAnnotations& notes) {
  std::ostringstream out;
  out << "Harmony and rhythm, traced through the player at " << trace.Rate << " Hz: bars of " << a.BarUnits
      << " units, beats of " << a.BeatUnits << ";\nvoice 0 is the bass, voice 1 the lead; drums take no part in the "
      << "harmony. Clashes are minor seconds, major sevenths\nand tritones between voices (and their octaves).\n\nSections:\n";
  // Bars are counted whole, with a plus sign for units left over: 40 units in bars of 16 show as
  // "2+ bars".
  for (const SectionSummary& s : a.Sections) {
    out << "  " << (s.Name.empty() ? "" : s.Name + ", ") << RowsText(s.FirstRow, s.LastRow) << " (" << s.Units / a.BarUnits
        << (s.Units % a.BarUnits ? "+" : "") << (s.Units == a.BarUnits ? " bar" : " bars") << ")\n"
        << "    clashing sixteenths " << Percent(s.ClashUnits, s.Units) << ", "
        << (s.LeadOnsets ? "lead onsets off the beat " + Percent(s.LeadOffBeat, s.LeadOnsets) : "no lead onset") << "\n    ";
    if (s.HighestLead > 0) {
      out << "lead " << NoteText(s.LowestLead, notes) << " to " << NoteText(s.HighestLead, notes) << ", peak " << NoteText(s.HighestLead, notes)
          << " at " << PlaceText(s.Peak, a.BeatUnits);
    } else {
      out << "the lead is silent";
    }
    for (std::size_t k = 0; k < s.Motifs.size(); ++k) out << (k ? ", " : "; motifs ") << s.Motifs[k];
    out << '\n';
  }
  out << "\nMotifs (bar-long interval sequences of the lead, with their rhythm, that return unchanged):\n";
  if (a.Motifs.empty()) out << "  none\n";
  for (const Motif& m : a.Motifs) {
    out << "  " << m.Name << ":";
    for (int i : m.Intervals) out << ' ' << (i > 0 ? "+" : "") << i;
    out << " (onsets at units";
    for (int u : m.Onsets) out << ' ' << u;
    out << ") at";
    // Places and FirstNotes were filled together in FindMotifs, so k names the same return in
    // both.
    for (std::size_t k = 0; k < m.Places.size(); ++k) {
      out << (k ? ", " : " ") << m.Places[k].Row << "." << m.Places[k].Bar + 1 << " from " << NoteText(m.FirstNotes[k], notes);
    }
    out << '\n';
  }

  out << "\nBeat by beat (row.bar.beat, the chord, then each voice: the notes heard and the instrument;\n"
         "* a note starts on the beat, - nothing heard; flags on beats 1 and 3 after !):\n";
  int playing = -1;
  for (const BeatLine& line : a.Beats) {
    // Compares the playing, not the order row, so a row that plays twice in succession gets a
    // heading each time.
    if (line.At.Playing != playing) {
      playing = line.At.Playing;
      const std::string section = SectionOf(notes, line.At.Row);
      out << "  row " << line.At.Row << (section.empty() ? "" : "  " + section) << '\n';
    }
    std::string text = "  " + Pad(PlaceText(line.At, a.BeatUnits), 9) + Pad(line.Chord, 7);
    for (int v = 0; v < VoiceCount; ++v) {
      const VoiceUnit& u = line.Voice[v];
      std::string cell;
      if (u.Note < 0) {
        cell = "-";
      } else {
        const std::string instrument = InstrumentName(notes, trace.Notes[u.Note].Instrument);
        cell = u.Onset ? "*" : " ";
        if (u.Drum) {
          cell += instrument;
        } else {
          for (std::size_t k = 0; k < u.Pitches.size(); ++k) cell += (k ? "/" : "") + NoteText(u.Pitches[k], notes);
          // With no pitch heard long enough, the note's base note is shown, so that the cell still
          // names what the voice plays.
          if (u.Pitches.empty()) cell += NoteText(trace.Notes[u.Note].BaseNote(), notes);
          cell += " " + instrument;
        }
      }
      // A note that runs through several pitches may overfill its column. The blanks after the
      // last cell are trimmed below when no flags follow.
      text += Pad(cell, v == 2 ? 26 : 22);
    }
    if (!line.Flags.empty()) {
      text += "!";
      for (std::size_t k = 0; k < line.Flags.size(); ++k) text += (k ? "; " : " ") + line.Flags[k].Text(notes);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  }
  return out.str();
}

}  // namespace compose
