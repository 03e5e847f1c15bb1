/*
 * Judges a song that BuildSong has already built, and collects what its source says beyond the
 * bytes. Relative notes that leave the range without a wrap mark make the song fail; what plays,
 * but perhaps not as meant, comes back from FindSlips as warnings sorted by line. The judgements
 * read rows from the image and events from built.Patterns, so both must come from the same build.
 * Warnings about rows pass through SlipList, which merges equal ones.
 */
#include "tools/songlib/SongChecks.h"

#include <algorithm>
#include <map>
#include <optional>

#include "tools/songlib/SongLexer.h"
#include "tools/songlib/SongNotes.h"
#include "tools/songlib/SongRowCuts.h"
#include "tools/songlib/SongTiming.h"

namespace songlib {

using namespace songfmt;

namespace songsrc {

namespace {

constexpr std::uint32_t StepRate = 48000;  // the rate the row rule's warnings are judged at

std::string Plural(int n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return text;
}

// A pattern's length in units, the sum of its events' durations; nothing when an event of
// duration 0 makes it last 65536 ticks, or when it has no event (its row then lasts as the row
// before leaves it).
std::optional<int> PatternUnits(const std::vector<ByteEvent>& events) {
  int units = 0;
  bool any = false;
  for (const ByteEvent& event : events) {
    if (event.Bytes[0] == SetInstrumentEvent) continue;
    any = true;
    if (event.Units == 0) return std::nullopt;
    units += event.Units;
  }
  if (!any) return std::nullopt;
  return units;
}

std::string Bars(int bars) { return std::to_string(bars) + (bars == 1 ? " bar" : " bars"); }

// The chords may name no more bars than the music they belong to has begun.
void CheckChordBars(const Chords& chords, std::optional<int> units, int barUnits, const std::string& what) {
  if (chords.Bars.empty() || !units) return;
  // Rounded up, as a bar that has begun may have a chord: 40 units with bars of 16 are 3 bars, so
  // a fourth chord bar is refused. Without a known length nothing is judged.
  const int bars = (*units + barUnits - 1) / barUnits;
  if (static_cast<int>(chords.Bars.size()) > bars) {
    Fail(chords.Line, what + " lasts " + std::to_string(*units) + " units, " + Bars(bars) + " of " + std::to_string(barUnits) +
                          ", but its chords name " + Bars(static_cast<int>(chords.Bars.size())) + ": leave the last ones out");
  }
}

// Warnings that the same patterns give in several rows are given once, naming the rows.
class SlipList {
 public:
  // text holds "{rows}" where the rows are named.
  void Add(int line, int row, const std::string& text) {
    // Warnings are equal when their text is, with {rows} still unfilled, which is why the row
    // numbers are put in only by Take. The first row found gives the line.
    auto it = index_.find(text);
    if (it == index_.end()) {
      index_[text] = slips_.size();
      slips_.push_back({line, row, text});
      rows_.push_back({row});
    } else {
      rows_[it->second].push_back(row);
    }
  }

  // To be called once, after the last Add: it moves the list out while index_ still holds the old
  // positions. A warning found in rows 2, 5 and 9 names them as "rows 2, 5 and 9".
  std::vector<Slip> Take() {
    for (std::size_t i = 0; i < slips_.size(); ++i) {
      std::vector<std::string> rows;
      for (int r : rows_[i]) rows.push_back(std::to_string(r));
      const std::string named = (rows.size() == 1 ? "row " : "rows ") + Listed(rows);
      std::string& text = slips_[i].Text;
      const std::size_t at = text.find("{rows}");
      if (at != std::string::npos) text.replace(at, 6, named);
    }
    return std::move(slips_);
  }

 private:
  std::vector<Slip> slips_;
  std::vector<std::vector<int>> rows_;
  std::map<std::string, std::size_t> index_;
};

struct RowPatterns {
  int Number[3];
  std::optional<int> Units[3];
};

RowPatterns PatternsOf(const BuiltSong& built, int r) {
  RowPatterns row;
  for (int v = 0; v < 3; ++v) {
    row.Number[v] = built.Image[OrderListOffset + 3 * r + v];
    row.Units[v] = PatternUnits(built.Patterns[row.Number[v]]);
  }
  return row;
}

std::string VoicePattern(const Song& song, const RowPatterns& row, int v) {
  return "voice " + std::to_string(v) + " (" + song.Patterns[row.Number[v]].Name + ")";
}

// A row whose patterns differ in length lasts as long as its shortest. Voices 0 and 1 longer
// than voice 2 inside their last event is the mend for the row rule and is not judged; what
// is: events that a shorter pattern cuts before they begin (unless the row says the cut is
// meant, and then a cut said where nothing is cut), and a row that a voice other than voice 2
// ends by being the shortest.
void JudgeRowLengths(const Song& song, const BuiltSong& built, SlipList& slips) {
  const std::vector<RowCut> cuts = RowCuts(built.Image.data(), built.Image.size());
  for (int r = 0; r < built.PlayedRows && r < static_cast<int>(cuts.size()); ++r) {
    const RowPatterns row = PatternsOf(built, r);
    if (!cuts[r].Units || !row.Units[0] || !row.Units[1] || !row.Units[2]) continue;
    const int shortest = *cuts[r].Units;
    const int line = song.Rows[r].Line;
    for (int v = 0; v < 3; ++v) {
      const std::string& name = song.Patterns[row.Number[v]].Name;
      if (!cuts[r].Cuts[v]) {
        if (song.Rows[r].Cut[v]) {
          slips.Add(line, r, "{rows}: " + VoicePattern(song, row, v) + " is marked cut, but the row cuts none of its events: " +
                                 (*row.Units[v] == shortest ? "it is the row's shortest pattern, so it ends the row"
                                                            : "each begins before the row ends after " + std::to_string(shortest) +
                                                                  " units (" + name + " lasts " + std::to_string(*row.Units[v]) + ")") +
                                 "; leave out the cut after " + name);
        }
        continue;
      }
      if (song.Rows[r].Cut[v]) continue;
      std::vector<std::string> cut;
      for (const ByteEvent& e : built.Patterns[row.Number[v]]) {
        // An event is named when it would begin at or after the row's end; instrument changes have
        // 0 units and are left out. With a row of 16 units, notes at 16 and 20 are named, but a
        // long note begun at 12 is not.
        if (e.Onset >= shortest && e.Units > 0) cut.push_back(EventText(e, song) + " (line " + std::to_string(e.Line) + ")");
      }
      if (cut.empty()) continue;
      // Five or more are shortened to the first three and a count. Of five, the count is 2, so the
      // plural in the text holds for every shortened list.
      if (cut.size() > 4) {
        const std::size_t more = cut.size() - 3;
        cut.resize(3);
        cut.push_back(std::to_string(more) + " events after them");
      }
      slips.Add(line, r, "{rows}: " + VoicePattern(song, row, v) + " lasts " + std::to_string(*row.Units[v]) +
                             " units, but the row ends after " + std::to_string(shortest) + ", its shortest pattern: " +
                             Listed(cut) + " never " + (cut.size() == 1 ? "plays" : "play") + "; make the patterns of the row "
                             "equally long (or voices 0 and 1 longer only inside their last note), or move those events "
                             "to the next pattern, or say that the cut is meant: " + name + " cut");
    }
    // Marking a cut silences only the loop above; this part is judged for marked rows too.
    if (*row.Units[2] == shortest) continue;
    std::vector<std::string> cutShort;
    int ender = -1;
    for (int v = 0; v < 3; ++v) {
      if (*row.Units[v] == shortest && ender < 0) ender = v;
      if (*row.Units[v] > shortest) {
        cutShort.push_back(VoicePattern(song, row, v) + " by " + Plural(*row.Units[v] - shortest, "unit", "units"));
      }
    }
    // For lengths 16, 20 and 20, voice 0 ends the row and cuts the others by 4 units each; the
    // message offers 21 units for voice 0's pattern, or 16 for the others.
    slips.Add(line, r, "{rows}: " + VoicePattern(song, row, ender) + " is the shortest at " + std::to_string(shortest) +
                           " units, so it ends the row and cuts " + Listed(cutShort) + "; make " +
                           song.Patterns[row.Number[ender]].Name + " " + std::to_string(*row.Units[2] + 1) +
                           " units (a unit longer than voice 2's " + song.Patterns[row.Number[2]].Name + ", so that voice 2 ends the row), "
                           "or shorten the others to " + std::to_string(shortest));
  }
}

// The row rule: a row ended by voice 0 or 1 lets the voices after it that were due to tick in
// that sample take the tick a sample later, in the next row's first sample: they play that
// whole row a tick early. Judged in the first loop at 48000 Hz.
void JudgeRowSteps(const Song& song, const BuiltSong& built, SlipList& slips) {
  // Asks for one start more than the rows played, since each row is judged by the start that
  // follows it.
  const std::vector<RowStart> starts =
      RowStarts(built.Image.data(), built.Image.size(), StepRate, built.PlayedRows + 1, INT64_MAX / 2);
  // 1000 / 80 is 12.5 ms; the message keeps the first four characters of its text, "12.5".
  const double tickMs = 1000.0 / 80;
  for (std::size_t k = 1; k < starts.size(); ++k) {
    const RowStart& s = starts[k];
    if (!s.OutOfStep() || s.EndedBy < 0 || s.EndedBy >= 2) continue;
    // The warning belongs to the row that ended, where the lengths can be changed; the early
    // voices are named by the patterns they play in the next row.
    const int ended = starts[k - 1].Row;
    const RowPatterns row = PatternsOf(built, ended);
    const RowPatterns next = PatternsOf(built, s.Row);
    std::vector<std::string> early;
    for (int v = 0; v < 3; ++v) {
      if (s.TickEarly[v]) early.push_back(VoicePattern(song, next, v));
    }
    std::string mend = "let voice 2 end the row: ";
    // When voice 2 shares its pattern with voice 0 or 1, making that pattern longer would lengthen
    // voice 2 as well, so the message asks for other, longer patterns instead.
    if (row.Number[0] == row.Number[2] || row.Number[1] == row.Number[2]) {
      mend += "give voices 0 and 1 patterns at least one unit longer than voice 2's " + song.Patterns[row.Number[2]].Name +
              " (here they play the same pattern)";
    } else if (row.Units[2]) {
      std::vector<std::string> longer;
      // A pattern that voices 0 and 1 share is named once. If voice 2's lasts 32 units, the
      // message asks for at least 33.
      for (int v = 0; v < 2; ++v) {
        if (v == 0 || row.Number[1] != row.Number[0]) longer.push_back(song.Patterns[row.Number[v]].Name);
      }
      mend += "make " + Listed(longer) + " at least " + std::to_string(*row.Units[2] + 1) + " units, one longer than " +
              song.Patterns[row.Number[2]].Name + " (their last note a unit longer costs no byte)";
    } else {
      mend += "make the patterns of voices 0 and 1 at least one unit longer than voice 2's";
    }
    slips.Add(song.Rows[ended].Line, ended,
              "{rows}: " + VoicePattern(song, row, s.EndedBy) + " ends the row, so " + Listed(early) + " " +
                  (early.size() == 1 ? "plays" : "play") + " order row " + std::to_string(s.Row) + " a tick (" +
                  std::to_string(tickMs).substr(0, 4) + " ms) early; " + mend);
  }
}

// The source's pattern that says it begins on instrument 0, for itself or the pattern it copies.
bool StartsOnAsMeant(const Song& song, int p, int depth = 0) {
  // Follows the copies back to a pattern that names its starting instrument. A copy with an
  // instrument of its own begins with a change and needs no such word. Expander has refused
  // circular copies, so the depth is only an upper limit.
  const Pattern& pattern = song.Patterns[p];
  if (pattern.StartsOn) return true;
  if (!pattern.Copy || pattern.Copy->InstrumentRef || depth > MaxTableEntries) return false;
  return StartsOnAsMeant(song, song.PatternNames.Resolve(pattern.Copy->Source, static_cast<int>(song.Patterns.size())), depth + 1);
}

// Every pattern starts on instrument 0: a note before the pattern's first inst plays it.
void JudgeFirstInstruments(const Song& song, const BuiltSong& built, std::vector<Slip>& slips) {
  // Patterns that no played row names are not judged, including those only in rows past the order
  // length.
  std::vector<bool> played(song.Patterns.size());
  for (int r = 0; r < built.PlayedRows; ++r) {
    for (int v = 0; v < 3; ++v) played[built.Image[OrderListOffset + 3 * r + v]] = true;
  }
  const std::string zero = song.Instruments[0].Name;
  for (std::size_t p = 0; p < song.Patterns.size(); ++p) {
    if (!played[p] || StartsOnAsMeant(song, static_cast<int>(p))) continue;
    // The first change, note or relative note decides; rests and key offs are passed over. A first
    // hit gives no warning, because the expander has put a change before it.
    for (const ByteEvent& e : built.Patterns[p]) {
      const EventKind kind = KindOf(e.Bytes[0]);
      if (kind == EventKind::SetInstrument) break;
      if (kind != EventKind::Note && kind != EventKind::Relative) continue;
      const std::string& name = song.Patterns[p].Name;
      slips.push_back({e.Line, -1, "pattern " + name + " plays " + EventText(e, song) + " before any inst, so on instrument 0 (" +
                                       zero + "), which every pattern starts with: write the instrument before it (inst " + zero +
                                       " " + EventText(e, song) + " ...), or say that it is meant: pattern " + name + " on " + zero});
      break;
    }
  }
}

}  // namespace

// Looks for relative notes that leave 1 to 97 in the finished image, drops those whose offset is
// in built.Wraps, and fails on the remaining one with the lowest source line. first points into
// the map slips, which therefore has to live to the end.
void CheckRelativeNotes(const BuiltSong& built) {
  const std::pair<const std::size_t, NoteSlip>* first = nullptr;
  const std::map<std::size_t, NoteSlip> slips = RelativeNotesOutside(built.Image.data(), built.Image.size());
  for (const auto& slip : slips) {
    if (!built.Wraps.count(slip.first) && (!first || built.LineOf[slip.first] < built.LineOf[first->first])) first = &slip;
  }
  if (!first) return;
  const NoteSlip& s = first->second;
  // From 95 by +8 gives 103, which fits a byte and is carried on as it is; from 3 by -7 gives -4,
  // carried on as 252.
  const int to = s.From + s.Move;
  const std::string move = (s.Move >= 0 ? "+" : "") + std::to_string(s.Move);
  const std::string when = s.Loop == 1 ? "" : " of loop " + std::to_string(s.Loop);
  Fail(built.LineOf[first->first], "the relative note " + move + " takes voice " + std::to_string(s.Voice) + "'s note from " +
                                       std::to_string(s.From) + " to " + std::to_string(to) + " (in order row " +
                                       std::to_string(s.Row) + when + "), outside the notes 1 to 97; the player would carry it on as " +
                                       std::to_string((to + 256) % 256) + " and sound it clamped into 1 to 97. Write " +
                                       "wrap after the event if that is meant (" + move + " D wrap)");
}

std::vector<Slip> FindSlips(const Song& song, const BuiltSong& built) {
  std::vector<Slip> slips = built.Slips;
  // Only a length the source gives can leave rows unplayed. orderlength 7 with 5 rows plays 3, so
  // rows 3 to 4 are named and 15 is suggested; the suggestion never exceeds the one-byte limit of
  // 255.
  if (song.OrderLength.Value && built.PlayedRows < static_cast<int>(song.Rows.size())) {
    const int rows = static_cast<int>(song.Rows.size());
    slips.push_back({song.OrderLength.Line, -1,
                     "orderlength " + std::to_string(*song.OrderLength.Value) + " plays " + Plural(built.PlayedRows, "row", "rows") +
                         " (those with 3 x row below it), but the order list has " + std::to_string(rows) + ": " +
                         (rows - built.PlayedRows == 1 ? "row " + std::to_string(built.PlayedRows) + " never plays"
                                                       : "rows " + std::to_string(built.PlayedRows) + " to " + std::to_string(rows - 1) + " never play") +
                         "; write orderlength " + std::to_string(std::min(255, 3 * rows)) + ", or leave it out"});
  }
  JudgeFirstInstruments(song, built, slips);
  // Offset 11 is where BuildSong puts the speed; with speed 0 the rows are not judged.
  if (built.Image[11] != 0) {
    SlipList rows;
    JudgeRowLengths(song, built, rows);
    JudgeRowSteps(song, built, rows);
    for (Slip& s : rows.Take()) slips.push_back(std::move(s));
  }
  // Stable, so warnings on the same line keep the order in which they were found.
  std::stable_sort(slips.begin(), slips.end(), [](const Slip& a, const Slip& b) { return a.Line < b.Line; });
  return slips;
}

// Fills lists that run parallel to the song's patterns, instruments, programs and rows, so an
// entry must be pushed even when it is empty. Rows are taken from the whole order list, also those
// the order length leaves unplayed.
SongAnnotations CollectAnnotations(const Song& song, const BuiltSong& built) {
  SongAnnotations notes;
  notes.FromSource = true;
  notes.BarUnits = song.Bar.Value.value_or(notes.BarUnits);
  // The default beat is cut down to a short bar, so only a beat that the source gives can fail
  // below, and its line is known.
  notes.BeatUnits = song.Beat.Value.value_or(std::min(notes.BeatUnits, notes.BarUnits));
  if (notes.BeatUnits > notes.BarUnits) {
    // A bar of 12 units gets the suggestion beat 3, a bar of 10 gets beat 1.
    Fail(song.Beat.Line, "beat " + std::to_string(notes.BeatUnits) + " is longer than the bar of " +
                             std::to_string(notes.BarUnits) + " units: give a beat that fits the bar, such as beat " +
                             std::to_string(notes.BarUnits % 4 == 0 ? notes.BarUnits / 4 : 1));
  }
  std::vector<std::optional<int>> units;
  for (std::size_t p = 0; p < song.Patterns.size(); ++p) {
    const Pattern& pattern = song.Patterns[p];
    notes.PatternNames.push_back(pattern.Name);
    units.push_back(PatternUnits(built.Patterns[p]));
    CheckChordBars(pattern.Harmony, units.back(), notes.BarUnits, "pattern " + pattern.Name);
    notes.PatternChords.push_back(pattern.Harmony.Bars);
  }
  for (const Instrument& instrument : song.Instruments) {
    notes.InstrumentNames.push_back(instrument.Name);
    notes.InstrumentMidiPrograms.push_back(instrument.MidiProgram);
  }
  // How the source spells its black keys, for the composer's tools (note 60 is an A).
  NoteSpellingCount spellings;
  for (const Pattern& pattern : song.Patterns) {
    for (const Event& event : pattern.Events) {
      // Counted from the source events and not the expanded ones, so a copy does not count its
      // notes a second time; relative notes and hits are left out.
      if (event.What != Does::Note || !event.Accidental) continue;
      // Pitch classes count from C: note 60 gives 69 % 12 = 9, the A.
      const int pitchClass = (event.Value + 9) % 12;
      ++(event.Accidental == '#' ? spellings.Sharps : spellings.Flats)[pitchClass];
    }
  }
  notes.FlatSpellings = FlatSpellingsOf(spellings);
  for (const Program& program : song.Programs) notes.ProgramNames.push_back(program.Name);
  for (std::size_t r = 0; r < song.Rows.size(); ++r) {
    const Row& row = song.Rows[r];
    // A row lasts as long as its shortest pattern.
    std::optional<int> rowUnits;
    for (int v = 0; v < 3; ++v) {
      const std::optional<int> u = units[built.Image[OrderListOffset + 3 * r + v]];
      // Patterns of unknown length are passed over; if all three are unknown, the row's chords are
      // not checked.
      if (u && (!rowUnits || *u < *rowUnits)) rowUnits = u;
    }
    CheckChordBars(row.Harmony, rowUnits, notes.BarUnits, "row " + std::to_string(r));
    notes.RowChords.push_back(row.Harmony.Bars);
    notes.Sections.push_back(row.Section);
    notes.SectionBegins.push_back(row.BeginsSection);
  }
  return notes;
}

}  // namespace songsrc

}  // namespace songlib
