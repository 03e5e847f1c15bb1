/*
 * Turns a parsed song into the player's image in two stages, both driven by BuildSong. First each
 * pattern goes through Expander, which writes out drum hits and copies as plain events, and then
 * through Lower, which turns the events into bytes with their onsets and source lines. Only when
 * every pattern is lowered are the leading moves judged, since that needs the notes the rows leave
 * behind. Then Writer appends the regions in order, with zero words for the addresses, patched
 * once their targets are placed. Code after a Fail call counts on it not returning.
 */
#include "tools/songlib/SongBuild.h"

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "tools/songlib/SongLexer.h"
#include "tools/songlib/SongWalk.h"

namespace songlib {

using namespace songfmt;

namespace songsrc {

namespace {

std::string Signed(int value) { return (value >= 0 ? "+" : "") + std::to_string(value); }

// The source events of every pattern, with drum hits and copies written out: a hit is its
// instrument's hit note, after an instrument change unless the pattern has already changed to
// that instrument; a copy is its source's events moved by its semitones, and on its
// instrument where it names one.
class Expander {
 public:
  // Of hands out references into done_, so it gets its full size here and must not be resized
  // afterwards.
  explicit Expander(const Song& song) : song_(song), done_(song.Patterns.size()), state_(song.Patterns.size(), 0) {}

  // Expands on demand and keeps the result. The state is 1 while a pattern's source is being
  // expanded: if A copies B and B copies A, Of(A) calls Of(B), which asks for A again, finds state
  // 1 and is refused instead of recursing without end.
  const std::vector<Event>& Of(int p) {
    if (state_[p] == 2) return done_[p];
    const Pattern& pattern = song_.Patterns[p];
    if (state_[p] == 1) Fail(pattern.Line, "pattern " + pattern.Name + " is a copy of itself, through its copies: copy a pattern that has its own events");
    state_[p] = 1;
    done_[p] = pattern.Copy ? Copied(pattern) : Hits(pattern.Events);
    state_[p] = 2;
    return done_[p];
  }

 private:
  int InstrumentNumber(const Ref& ref) const {
    return song_.InstrumentNames.Resolve(ref, static_cast<int>(song_.Instruments.size()));
  }

  // current begins at -1 and not at 0, so even a first hit on instrument 0 writes its change. An
  // inst written in the pattern counts as well: after inst snare, a snare hit adds no second
  // change.
  std::vector<Event> Hits(const std::vector<Event>& events) const {
    std::vector<Event> out;
    int current = -1;  // the instrument that an inst of this pattern has selected
    for (Event e : events) {
      if (e.What == Does::SetInstrument) {
        e.Instrument = current = InstrumentNumber(*e.InstrumentRef);
      } else if (e.What == Does::Hit) {
        if (!song_.InstrumentNames.Numbers.count(e.InstrumentRef->Word)) {
          Fail(e.Line, "unknown event '" + e.InstrumentRef->Word + "': an event is a note (E5 8), a relative note (+3 8), "
                       "rest D, off D, inst NAME or note N D, and a drum hit names an instrument that has a hit note");
        }
        const int k = InstrumentNumber(*e.InstrumentRef);
        const Instrument& instrument = song_.Instruments[k];
        if (!instrument.HitNote) {
          Fail(e.Line, "'" + e.InstrumentRef->Word + "' is an instrument without a hit note, so it is no drum hit: give it one "
                       "(instrument " + instrument.Name + " ... hit C4), or write inst " + instrument.Name + " and a note");
        }
        // The change copies the hit, line and duration included; Lower sets a change's units to 0,
        // so the time counts once.
        if (current != k) {
          Event change = e;
          change.What = Does::SetInstrument;
          change.Instrument = current = k;
          out.push_back(change);
        }
        e.What = Does::Note;
        e.Value = *instrument.HitNote;
        e.FromHit = true;
      }
      out.push_back(e);
    }
    return out;
  }

  // Builds on the source's finished events, so moves add up along a chain: if B copies A by +12
  // and C copies B by +7, C's notes lie 19 above A's. Hits are notes by now and move too, while
  // relative notes stay as they are, because they count from notes already moved.
  std::vector<Event> Copied(const Pattern& pattern) {
    const PatternCopy& copy = *pattern.Copy;
    const int source = song_.PatternNames.Resolve(copy.Source, static_cast<int>(song_.Patterns.size()));
    std::vector<Event> out;
    // One change at the front puts the whole copy on the named instrument. The source's own
    // changes are dropped below, which also avoids two changes in a row, which Lower refuses.
    if (copy.InstrumentRef) {
      Event change;
      change.Line = copy.Line;
      change.What = Does::SetInstrument;
      change.Instrument = InstrumentNumber(*copy.InstrumentRef);
      out.push_back(change);
    }
    for (Event e : Of(source)) {
      const int from = e.Line;
      e.Line = copy.Line;
      if (e.What == Does::SetInstrument && copy.InstrumentRef) continue;
      if (e.What == Does::Note) {
        e.Value += copy.Transpose;
        // Only absolute notes are checked here; relative ones are judged later, in Lower or on the
        // built image. The message takes the transposition off again to name the source's note.
        if (e.Value < FirstNote || e.Value > LastNote) {
          Fail(copy.Line, "moved by " + Signed(copy.Transpose) + ", the note " + NoteName(e.Value - copy.Transpose) + " (line " +
                              std::to_string(from) + ") leaves the notes A#-1 to A#7: move the copy less far");
        }
      }
      out.push_back(e);
    }
    return out;
  }

  const Song& song_;
  std::vector<std::vector<Event>> done_;
  std::vector<int> state_;  // 0 not begun, 1 being expanded, 2 done
};

// A pattern's events as bytes. A move that one relative note cannot make (-7 to +8 semitones,
// 1 to 8 units) becomes the absolute note it reaches, where the pattern has a note before it.
// A move that no relative note holds, before the pattern's first note: refused, with the note
// to write in its place where the order list tells it.
struct LeadingMove {
  int Line = 0;
  int Move = 0;
  int Units = 0;
};

// Walks the events once, keeping the running time in units and, where known, the voice's note. Bar
// lines write no byte and only give slips. leading receives the first oversized move that comes
// before a known note; the caller must pass it to RefuseLeadingMoves before laying out the bytes.
std::vector<ByteEvent> Lower(const Pattern& pattern, const std::vector<Event>& events, int barUnits, std::vector<Slip>& slips,
                             std::optional<LeadingMove>& leading) {
  std::vector<ByteEvent> out;
  int note = -1;  // the voice's note as far as this pattern tells it
  int units = 0;
  for (const Event& e : events) {
    ByteEvent b;
    b.Line = e.Line;
    b.Onset = units;
    b.Units = e.Units;
    b.Wrap = e.Wrap;
    switch (e.What) {
      case Does::BarLine:
        // With bars of 16 units, a bar line at unit 18 lies 2 units into bar 2: the bar before it
        // is 2 units too long or 14 too short. barUnits must not be 0.
        if (units % barUnits != 0) {
          slips.push_back({e.Line, -1, "the bar line falls " + std::to_string(units % barUnits) + " units into bar " +
                                           std::to_string(units / barUnits + 1) + " of " + pattern.Name + " (a bar is " +
                                           std::to_string(barUnits) + " units): the bar before it is " +
                                           std::to_string(units % barUnits) + " units too long, or " +
                                           std::to_string(barUnits - units % barUnits) + " too short"});
        }
        // Skips the shared end of the loop, so a bar line between two instrument changes does not
        // separate them for the check there.
        continue;
      case Does::SetInstrument:
        b.Bytes = {SetInstrumentEvent, static_cast<std::uint8_t>(e.Instrument)};
        b.Units = 0;
        break;
      case Does::Rest: b.Bytes = {RestEvent, static_cast<std::uint8_t>(e.Units)}; break;
      case Does::KeyOff: b.Bytes = {KeyOffEvent, static_cast<std::uint8_t>(e.Units)}; break;
      case Does::Note:
        // A hit on the note the voice is on already is the one-byte repeat, +0.
        if (e.FromHit && note == e.Value && e.Units >= MinRelativeUnits && e.Units <= MaxRelativeUnits) {
          b.Bytes = {RelativeByte(0, e.Units)};
        } else {
          b.Bytes = {static_cast<std::uint8_t>(e.Value), static_cast<std::uint8_t>(e.Units)};
        }
        note = e.Value;
        break;
      case Does::Move: {
        const bool fits = e.Value >= MinRelativeMove && e.Value <= MaxRelativeMove && e.Units >= MinRelativeUnits &&
                          e.Units <= MaxRelativeUnits;
        const std::string move = Signed(e.Value) + " " + std::to_string(e.Units);
        if (fits) {
          b.Bytes = {RelativeByte(e.Value, e.Units)};
          // Follows the note as a byte that wraps: 3 moved by -7 becomes 252. Leaving 1 to 97 is
          // not refused here but in CheckRelativeNotes, which also knows the wrap marks.
          if (note >= 0) note = (note + e.Value + 256) % 256;
          break;
        }
        if (note < 0) {
          // Judged once the order list tells the notes it comes in on; it lasts as written.
          if (!leading) leading = LeadingMove{e.Line, e.Value, e.Units};
          // The rest only holds the duration, so that later onsets, bar lines and row lengths come
          // out right. It never reaches the image, because RefuseLeadingMoves fails whenever a
          // leading move is set.
          b.Bytes = {RestEvent, static_cast<std::uint8_t>(e.Units)};
          break;
        }
        // From note 40, +12 for 4 units becomes the two bytes 52 and 4.
        const int to = note + e.Value;
        // A wrap mark does not help here, since the move becomes an absolute note, which has to
        // lie in the range.
        if (to < FirstNote || to > LastNote) {
          Fail(e.Line, "the relative note " + move + " takes the note from " + NoteName(note) + " to " + std::to_string(to) +
                           ", outside the notes 1 to 97 (A#-1 to A#7): write a note inside them instead");
        }
        // The image has no such move: the note it reaches, written out.
        b.Bytes = {static_cast<std::uint8_t>(to), static_cast<std::uint8_t>(e.Units)};
        b.Wrap = false;
        note = to;
        break;
      }
      case Does::Hit: break;  // written out by the expander
    }
    // Changes made by the expander count as well: inst lead followed by a hit on another
    // instrument gives two changes in a row and is refused at the hit's line.
    if (!out.empty() && out.back().Bytes[0] == SetInstrumentEvent && b.Bytes[0] == SetInstrumentEvent) {
      Fail(e.Line, "an instrument change must be followed by a note, rest or key off, not by another one: "
                   "write the note after the first (inst lead E5 8), or leave the first out");
    }
    units += b.Units;
    out.push_back(b);
  }
  if (!out.empty() && out.back().Bytes[0] == SetInstrumentEvent) {
    Fail(out.back().Line, "an instrument change must be followed by a note, rest or key off, not by the end: "
                          "write a note after it (inst lead E5 8), or leave it out");
  }
  return out;
}

// A pattern's length in units, or -1 where an event lasts 65536 ticks or it has no event.
int UnitsOf(const std::vector<ByteEvent>& events) {
  int units = 0;
  bool any = false;
  for (const ByteEvent& e : events) {
    if (e.Bytes[0] == SetInstrumentEvent) continue;
    if (e.Units == 0) return -1;
    units += e.Units;
    any = true;
  }
  return any ? units : -1;
}

// The voice's note after a whole pattern, from the note it comes in on (-1: not known).
int ExitNote(const std::vector<ByteEvent>& events, int note) {
  for (const ByteEvent& e : events) {
    const EventKind kind = KindOf(e.Bytes[0]);
    if (kind == EventKind::Note) note = e.Bytes[0];
    if (kind == EventKind::Relative && note >= 0) note = (note + RelativeMove(e.Bytes[0]) + 256) % 256;
  }
  return note;
}

// Refuses the first move that no relative note holds before its pattern's first note, with the
// note to write: the one it reaches from the note the voice comes in on, where every play of the
// pattern in the first two loops comes in on the same one.
void RefuseLeadingMoves(const Song& song, const BuiltSong& built, const std::vector<std::optional<LeadingMove>>& leading,
                        const std::vector<int>& rowPatterns) {
  int first = -1;
  for (std::size_t p = 0; p < leading.size(); ++p) {
    if (leading[p] && (first < 0 || leading[p]->Line < leading[first]->Line)) first = static_cast<int>(p);
  }
  if (first < 0) return;
  std::set<int> entries;  // the notes the pattern comes in on; -1 for one not known
  for (int v = 0; v < 3; ++v) {
    // Each voice starts the song on 0, which lies below the first note, so a pattern that comes in
    // on it gets no suggested note.
    int note = 0;
    // The second loop adds the notes that the last row leaves for row 0.
    for (int loop = 0; loop < 2; ++loop) {
      for (int r = 0; r < built.PlayedRows; ++r) {
        const int p = rowPatterns[3 * r + v];
        if (p == first) entries.insert(note);
        int shortest = -1;
        for (int w = 0; w < 3; ++w) {
          const int u = UnitsOf(built.Patterns[rowPatterns[3 * r + w]]);
          if (u >= 0 && (shortest < 0 || u < shortest)) shortest = u;
        }
        const int units = UnitsOf(built.Patterns[p]);
        // The note is known only if the pattern plays to its end. In a row of 32, 32 and 16 units
        // the voice with 16 keeps its exit note, and the other two become -1.
        note = units >= 0 && (shortest < 0 || units <= shortest) ? ExitNote(built.Patterns[p], note) : -1;
      }
    }
  }
  const LeadingMove& m = *leading[first];
  const std::string move = Signed(m.Move) + " " + std::to_string(m.Units);
  std::string rewrite;
  if (entries.size() == 1 && *entries.begin() >= FirstNote && *entries.begin() <= LastNote) {
    const int to = *entries.begin() + m.Move;
    if (to >= FirstNote && to <= LastNote) {
      rewrite = ": every row that plays " + song.Patterns[first].Name + " comes in on " + NoteName(*entries.begin()) +
                ", so write " + NoteName(to) + " " + std::to_string(m.Units);
    }
  }
  // Reached for a pattern that no played row names, for differing or unknown entry notes, and for
  // a target outside the range.
  if (rewrite.empty()) {
    rewrite = ", and " + song.Patterns[first].Name + " has no note before it to count from" +
              (entries.size() > 1 ? " (the rows that play it come in on different notes)" : "") +
              ": begin the pattern with the note itself";
  }
  Fail(m.Line, "the relative note " + move + " is more than one relative note holds (-7 to +8 semitones, 1 to 8 units)" + rewrite);
}

// Lays the regions out and writes the bytes, remembering for every byte the line it came from.
class Writer {
 public:
  // Image and LineOf grow together in Put, so an offset in one is valid in the other; later
  // judgements find their source lines this way.
  std::vector<std::uint8_t> Image;
  std::vector<int> LineOf;

  void Put(int line, std::uint8_t b) {
    if (Image.size() >= MaxImageSize) {
      Fail(line, "the image grows past 65536 bytes here, more than 16-bit offsets reach: shorten the song "
                 "(copies and repeats of patterns that the order list plays again take no bytes)");
    }
    Image.push_back(b);
    LineOf.push_back(line);
  }
  void PutWord(int line, std::uint16_t w) {
    Put(line, static_cast<std::uint8_t>(w & 0xFF));
    Put(line, static_cast<std::uint8_t>(w >> 8));
  }
  // Overwrites a word already put, low byte first as in PutWord, and keeps its source line; both
  // bytes must exist.
  void SetWord(std::size_t at, std::uint16_t w) {
    Image[at] = static_cast<std::uint8_t>(w & 0xFF);
    Image[at + 1] = static_cast<std::uint8_t>(w >> 8);
  }
};

// The order length: as given, or the bound that plays every row of the list.
int OrderLengthOf(const Song& song) {
  // The order length counts list entries, three to a row, and a row plays when 3 x row is below
  // it: 7 plays rows 0, 1 and 2. A given length that plays more rows than the list has is refused;
  // one that plays fewer gives a slip in FindSlips.
  const int rows = static_cast<int>(song.Rows.size());
  if (song.OrderLength.Value) {
    const int played = PlayedRows(static_cast<std::uint8_t>(*song.OrderLength.Value));
    if (rows < played) {
      Fail(song.OrderLength.Line, "orderlength " + std::to_string(*song.OrderLength.Value) + " plays " + std::to_string(played) +
                                      " rows, but the order list has " + std::to_string(rows) + ": write orderlength " +
                                      std::to_string(3 * rows) + ", or leave it out (the order list's length is the default)");
    }
    return *song.OrderLength.Value;
  }
  // 86 rows would need the length 258, which does not fit the header's one byte; 85 rows give 255.
  if (rows > 85) {
    Fail(song.OrderLine, "the order list has " + std::to_string(rows) + " rows, more than the 85 an image plays: "
                         "give orderlength 255 to play the first 85, or shorten the list");
  }
  return 3 * rows;
}

}  // namespace

std::string EventText(const ByteEvent& event, const Song& song) {
  const std::uint8_t b = event.Bytes[0];
  switch (KindOf(b)) {
    case EventKind::Note: return NoteName(b);
    case EventKind::Relative: return RelativeMove(b) == 0 ? "+0" : Signed(RelativeMove(b));
    case EventKind::Rest: return "rest";
    case EventKind::KeyOff: return "off";
    case EventKind::SetInstrument:
      return "inst " + (event.Bytes[1] < song.Instruments.size() ? song.Instruments[event.Bytes[1]].Name : std::to_string(event.Bytes[1]));
    default: return "?";
  }
}

// Later code rests on the checks at the top: the speed is dereferenced, instrument 0 is named in
// messages, and an OrderLine of 0 means that no order list was given.
BuiltSong BuildSong(const Song& song) {
  const int lastLine = song.LastLine;
  if (!song.Speed.Value) Fail(lastLine, "the song needs its speed: speed 12 (ticks a unit)");
  if (!song.OrderLine) Fail(lastLine, "the song has no order list: order, a row of three patterns a line, end");
  if (song.Instruments.empty()) {
    Fail(lastLine, "the song defines no instrument: instrument 0, which every pattern starts with, needs an entry "
                   "(instrument lead program P attack 0 decay 6 sustain 8 release 4)");
  }
  if (song.Patterns.empty()) Fail(song.OrderLine, "the song defines no pattern: pattern NAME, its events, end");
  if (song.Rows.empty()) Fail(song.OrderLine, "the order list has no row: name three patterns a row, one for each voice");
  BuiltSong built;
  const int orderLength = OrderLengthOf(song);
  built.PlayedRows = PlayedRows(static_cast<std::uint8_t>(orderLength));
  const int load = song.Load.Value.value_or(DefaultLoad);
  const int headerLine = song.Load.Line ? song.Load.Line : song.OrderLine;

  // Offset 2, just behind the load address word, lies at load itself. With load 4096, offset 12
  // gets the address 4106.
  const auto base = static_cast<std::uint16_t>(load - 2);
  auto address = [&](std::size_t offset) { return static_cast<std::uint16_t>(offset + base); };
  const int patternCount = static_cast<int>(song.Patterns.size());
  const int instrumentCount = static_cast<int>(song.Instruments.size());
  const int programCount = static_cast<int>(song.Programs.size());
  const int barUnits = song.Bar.Value.value_or(SongAnnotations{}.BarUnits);

  Expander expander(song);
  std::vector<std::optional<LeadingMove>> leading(song.Patterns.size());
  std::vector<int> rowPatterns;
  for (const Row& row : song.Rows) {
    for (const Ref& ref : row.Patterns) rowPatterns.push_back(song.PatternNames.Resolve(ref, patternCount));
  }
  for (int p = 0; p < patternCount; ++p) {
    built.Patterns.push_back(Lower(song.Patterns[p], expander.Of(p), barUnits, built.Slips, leading[p]));
    // The instrument a pattern says it starts on writes no byte; it only has to resolve to
    // instrument 0.
    if (song.Patterns[p].StartsOn) {
      const int k = song.InstrumentNames.Resolve(*song.Patterns[p].StartsOn, instrumentCount);
      if (k != 0) {
        Fail(song.Patterns[p].StartsOn->Line, "a pattern starts on instrument 0 (" + song.Instruments[0].Name + "), not on " +
                                                  song.Instruments[k].Name + ": write pattern " + song.Patterns[p].Name +
                                                  " on " + song.Instruments[0].Name + ", or inst " +
                                                  song.Instruments[k].Name + " before its first note");
      }
    }
  }

  // Has to come after all patterns are lowered, because it follows the voices through every played
  // row, and before the layout, which would write out the placeholder rests.
  RefuseLeadingMoves(song, built, leading, rowPatterns);

  Writer out;
  // Header: the table addresses are filled in once the regions are laid out.
  out.PutWord(headerLine, static_cast<std::uint16_t>(load));
  // Offsets 2 to 9: pattern table, instrument table, program table and the end of the image,
  // patched at the end of this function.
  for (int i = 0; i < 4; ++i) out.PutWord(headerLine, 0);
  out.Put(song.OrderLength.Line ? song.OrderLength.Line : song.OrderLine, static_cast<std::uint8_t>(orderLength));
  out.Put(song.Speed.Line, static_cast<std::uint8_t>(*song.Speed.Value));

  for (const Row& row : song.Rows) {
    for (const Ref& ref : row.Patterns) out.Put(row.Line, static_cast<std::uint8_t>(song.PatternNames.Resolve(ref, patternCount)));
  }

  const std::size_t patternTable = out.Image.size();
  // Zero words keep the place; each is patched as its pattern begins, when the image size is the
  // offset of its first byte.
  for (const Pattern& pattern : song.Patterns) out.PutWord(pattern.Line, 0);
  for (int p = 0; p < patternCount; ++p) {
    out.SetWord(patternTable + 2 * p, address(out.Image.size()));
    for (const ByteEvent& event : built.Patterns[p]) {
      // Taken before the bytes are put, so it is the offset of the event's first byte, which
      // CheckRelativeNotes looks up.
      if (event.Wrap) built.Wraps.insert(out.Image.size());
      for (std::uint8_t b : event.Bytes) out.Put(event.Line, b);
    }
    out.Put(song.Patterns[p].Line, EndOfPattern);
  }

  const std::size_t instrumentTable = out.Image.size();
  for (const Instrument& instrument : song.Instruments) {
    // As there is at least one instrument, a song without programs always stops here, before the
    // lookup.
    if (programCount == 0) {
      Fail(instrument.Line, "program " + instrument.ProgramRef.Word + " has no entry: the song defines no program "
                            "(program NAME, its steps, end)");
    }
    out.Put(instrument.Line, static_cast<std::uint8_t>(song.ProgramNames.Resolve(instrument.ProgramRef, programCount)));
    out.Put(instrument.Line, instrument.Envelope[0]);
    out.Put(instrument.Line, instrument.Envelope[1]);
  }

  const std::size_t programTable = out.Image.size();
  for (const Program& program : song.Programs) out.PutWord(program.Line, 0);
  for (int q = 0; q < programCount; ++q) {
    out.SetWord(programTable + 2 * q, address(out.Image.size()));
    for (const Step& step : song.Programs[q].Steps) {
      for (std::uint8_t b : step.Bytes) out.Put(step.Line, b);
    }
  }

  out.SetWord(2, address(patternTable));
  out.SetWord(4, address(instrumentTable));
  out.SetWord(6, address(programTable));
  out.SetWord(8, address(out.Image.size()));
  built.Image = std::move(out.Image);
  built.LineOf = std::move(out.LineOf);
  return built;
}

}  // namespace songsrc

}  // namespace songlib
