#include "tools/songlib/SongDisassemble.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongLayout.h"
#include "tools/songlib/SongNotes.h"
#include "tools/songlib/SongRowCuts.h"
#include "tools/songlib/SongWalk.h"

namespace songlib {

using namespace songfmt;

namespace {

constexpr int DefaultLoad = 0x1500;    // the load address a source without one is assembled at
constexpr std::size_t LineWidth = 76;  // the compact form's lines are filled up to about this

// The names of one kind of thing: the source's where it has them, else after the number, made
// unique where a source gave that name to another thing.
std::vector<std::string> NamesOf(int count, std::string (*named)(const SongAnnotations&, int), const SongAnnotations& notes) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (int n = 0; n < count; ++n) {
    const std::string name = named(notes, n);
    if (named(SongAnnotations{}, n) != name) taken.insert(name);
  }
  for (int n = 0; n < count; ++n) {
    std::string name = named(notes, n);
    if (name == named(SongAnnotations{}, n)) {
      while (taken.count(name)) name += "_";
      taken.insert(name);
    }
    names.push_back(name);
  }
  return names;
}

std::string Signed(int value) { return (value > 0 ? "+" : "") + std::to_string(value); }

std::string Hex(std::uint8_t b) {
  static const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// What the disassembler works from: the image, its layout, the names and how to write.
struct Disassembly {
  const std::uint8_t* Bytes = nullptr;
  std::size_t Size = 0;
  SongReach Reach;
  SongLayout Layout;
  SongAnnotations Notes;
  std::vector<std::string> PatternNames, InstrumentNames, ProgramNames;
  std::map<std::size_t, NoteSlip> Slips;  // relative notes that leave 1 to 97: marked wrap
  bool Long = false;
  std::ostringstream Out;
};

void WriteStep(std::ostream& out, const std::uint8_t* s, bool first) {
  const int control = s[3] >> 4;
  if (!first && control == MarkerControl) {
    // Only the control nibble of a marker is ever read; its other bytes are kept as they are.
    if (std::equal(s, s + StepSize, LoopMarker)) {
      out << "  loop\n";
    } else {
      out << "  marker " << Hex(s[0]) << ' ' << Hex(s[1]) << ' ' << Hex(s[2]) << ' ' << Hex(s[3]) << '\n';
    }
    return;
  }
  const int waveform = s[1] >> 4;
  std::string wave = waveform == PulseWaveform ? "pulse" : waveform == MuteWaveform ? "mute" : "wave " + std::to_string(waveform);
  out << "  " << Padded(Signed(s[0] - NoteOffsetBias), 5) << Padded(wave, 8) << "hold " << Padded(std::to_string(s[1] & 15), 3)
      << "width " << ((s[2] << 4) | (s[3] & 15));
  if (control == StayControl) {
    out << " stay";
  } else if (control != 0) {
    out << " control " << control;
  }
  out << '\n';
}

// The units a pattern lasts, or -1 when unknown (no events, or an event of 65536 ticks).
int PatternUnits(const ReachedPattern& pattern, std::uint8_t speed) {
  if (pattern.Bytes <= 1 || pattern.ZeroLength || speed == 0) return -1;
  return static_cast<int>(pattern.Ticks / speed);
}

// Chords from another source fit if they name no more bars than the music has begun (the
// assembler's rule); those that do not are left out with a comment.
void WriteChords(std::ostream& out, const std::vector<BarChords>& chords, int units, int barUnits, const char* before,
                 const char* after) {
  if (chords.empty()) return;
  if (units >= 0 && static_cast<int>(chords.size()) > (units + barUnits - 1) / barUnits) {
    out << before << "# chords left out, longer than the music: " << ChordLine(chords) << after;
    return;
  }
  out << before << "chords " << ChordLine(chords) << after;
}

// One event of a pattern: its bytes as the image has them.
struct PatternEvent {
  std::size_t Pos = 0;
  EventKind Kind = EventKind::None;
  std::uint8_t Byte = 0, Operand = 0;
  bool Wrap = false;
  int Units = 0;  // its duration; 0 for an instrument change
  int Onset = 0;

  bool operator==(const PatternEvent& o) const {
    return Kind == o.Kind && Byte == o.Byte && Operand == o.Operand && Wrap == o.Wrap;
  }
};

std::vector<PatternEvent> EventsOf(const Disassembly& d, const ReachedPattern& pattern) {
  std::vector<PatternEvent> events;
  std::size_t pos = pattern.Start;
  int onset = 0;
  for (;;) {
    PatternEvent e;
    e.Pos = pos;
    e.Byte = d.Bytes[pos];
    e.Kind = KindOf(e.Byte);
    if (e.Kind == EventKind::End || e.Kind == EventKind::None) return events;  // the layout has parsed every pattern
    if (e.Kind == EventKind::Relative) {
      e.Units = RelativeUnits(e.Byte);
      e.Wrap = d.Slips.count(pos) != 0;
      pos += 1;
    } else {
      e.Operand = d.Bytes[pos + 1];
      e.Units = e.Kind == EventKind::SetInstrument ? 0 : e.Operand;
      pos += 2;
    }
    e.Onset = onset;
    onset += e.Units;
    events.push_back(e);
  }
}

// An event as the source writes it; the duration is left out where it is the default.
std::string EventWords(const Disassembly& d, const PatternEvent& e, int length) {
  const std::string units = e.Units == length && length > 0 ? "" : " " + std::to_string(e.Units);
  switch (e.Kind) {
    case EventKind::SetInstrument: return "inst " + d.InstrumentNames[e.Operand];
    case EventKind::Rest: return "rest" + units;
    case EventKind::KeyOff: return "off" + units;
    case EventKind::Note: return NoteName(e.Byte) + units;
    case EventKind::Relative:
      // A relative note always carries its sign: "+0" repeats the note. One that leaves the
      // notes 1 to 97 is marked as meant, as the image has it.
      return (RelativeMove(e.Byte) == 0 ? "+0" : Signed(RelativeMove(e.Byte))) + units + (e.Wrap ? " wrap" : "");
    default: return "";
  }
}

// One event a line, as the long form writes them.
void WriteLongEvents(Disassembly& d, const std::vector<PatternEvent>& events) {
  for (const PatternEvent& e : events) {
    std::string words = EventWords(d, e, 0);
    if (e.Kind == EventKind::Note || e.Kind == EventKind::Relative) {
      const std::size_t space = words.find(' ');
      words = Padded(words.substr(0, space), 5) + words.substr(space + 1);
    }
    d.Out << "  " << words << '\n';
  }
}

// The duration most of the pattern's events have: the compact form's default (len).
int CommonLength(const std::vector<PatternEvent>& events) {
  std::map<int, int> counts;
  for (const PatternEvent& e : events) {
    if (e.Kind != EventKind::SetInstrument) ++counts[e.Units];
  }
  int best = 0, most = 1;  // a default is worth it for two events or more
  for (const auto& [units, count] : counts) {
    if (units > 0 && count > most) {
      best = units;
      most = count;
    }
  }
  return best;
}

// The longest gain from repeating: the group of events from i that follows itself most often.
std::pair<std::size_t, int> RepeatAt(const std::vector<PatternEvent>& events, std::size_t i) {
  std::size_t bestLength = 0;
  int bestTimes = 1;
  for (std::size_t length = 1; i + 2 * length <= events.size(); ++length) {
    int times = 1;
    while (i + (times + 1) * length <= events.size() &&
           std::equal(events.begin() + i, events.begin() + i + length, events.begin() + i + times * length)) {
      ++times;
    }
    // An instrument change must be followed by its event inside the group.
    if (events[i + length - 1].Kind == EventKind::SetInstrument) continue;
    if (times > 1 && length * (times - 1) > bestLength * (bestTimes - 1) && length * times >= 4) {
      bestLength = length;
      bestTimes = times;
    }
  }
  return {bestLength, bestTimes};
}

// Several events a line, bar lines between the bars, a default duration and repeats.
void WriteCompactEvents(Disassembly& d, const std::vector<PatternEvent>& events) {
  const int length = CommonLength(events);
  const int bar = d.Notes.BarUnits;
  std::string line = length > 0 ? "len " + std::to_string(length) : "";
  auto put = [&](const std::string& words, bool barStart) {
    if (!line.empty() && line.size() + words.size() + 3 > LineWidth) {
      d.Out << "  " << line << '\n';
      line.clear();
    }
    if (!line.empty()) line += barStart ? " | " : " ";
    line += words;
  };
  int barred = 0;  // the onset of the last bar line written
  for (std::size_t i = 0; i < events.size();) {
    // A bar line goes before the bar's first event, an instrument change before its note.
    const bool barStart = events[i].Onset % bar == 0 && events[i].Onset > barred &&
                          (i == 0 || events[i - 1].Kind != EventKind::SetInstrument);
    if (barStart) barred = events[i].Onset;
    const auto [groupLength, times] = RepeatAt(events, i);
    std::string words;
    std::size_t count = groupLength > 0 ? groupLength : 1;
    for (std::size_t j = i; j < i + count; ++j) words += (j > i ? " " : "") + EventWords(d, events[j], length);
    if (groupLength > 0) {
      words = "[ " + words + " ]" + std::to_string(times);
      count *= static_cast<std::size_t>(times);
    }
    put(words, barStart);
    i += count;
  }
  if (!line.empty()) d.Out << "  " << line << '\n';
}

// Pattern q, moved by some semitones and perhaps on another instrument, gives pattern p's
// events: the copy it is written as ("pattern p = q +5 inst lead"), or "" for none.
std::string CopyOf(const Disassembly& d, const std::vector<std::vector<PatternEvent>>& all, std::size_t p) {
  const std::vector<PatternEvent>& mine = all[p];
  if (mine.empty() || (p < d.Notes.PatternChords.size() && !d.Notes.PatternChords[p].empty())) return "";
  for (std::size_t q = 0; q < p; ++q) {
    for (bool other : {false, true}) {
      // On another instrument: one change first, and none in the copied pattern.
      std::vector<PatternEvent> theirs;
      for (const PatternEvent& e : all[q]) {
        if (!other || e.Kind != EventKind::SetInstrument) theirs.push_back(e);
      }
      std::size_t first = 0;
      if (other && (mine[0].Kind != EventKind::SetInstrument || theirs.size() == all[q].size())) continue;
      if (other) first = 1;
      if (mine.size() - first != theirs.size()) continue;
      int move = 0;
      bool moveKnown = false, same = true;
      for (std::size_t i = 0; i < theirs.size() && same; ++i) {
        const PatternEvent& a = theirs[i];
        const PatternEvent& b = mine[i + first];
        if (a.Kind == EventKind::Note && b.Kind == EventKind::Note) {
          if (!moveKnown) move = b.Byte - a.Byte;
          moveKnown = true;
          same = b.Byte - a.Byte == move && a.Operand == b.Operand;
        } else {
          same = a == b;
        }
      }
      if (!same) continue;
      return "pattern " + d.PatternNames[p] + " = " + d.PatternNames[q] + (move != 0 ? " " + Signed(move) : "") +
             (other ? " inst " + d.InstrumentNames[mine[0].Operand] : "");
    }
  }
  return "";
}

void WriteHeader(Disassembly& d, const std::string& imageName) {
  const SongHeader& h = d.Layout.Header;
  d.Out << "# " << imageName << ", disassembled by vellomar-songc: " << d.Size << " bytes, " << d.Layout.Patterns.size()
        << " patterns, " << d.Layout.InstrumentCount << " instruments, " << d.Layout.ProgramStarts.size() << " programs.\n\n";
  // The compact form leaves out what is the default: the load address, and the order length
  // that plays every row of the list.
  if (d.Long || h.LoadAddress != DefaultLoad) d.Out << "load " << h.LoadAddress << '\n';
  d.Out << "speed " << int{h.Speed} << '\n';
  if (d.Long || h.OrderLength != 3 * d.Layout.OrderRows) d.Out << "orderlength " << int{h.OrderLength} << '\n';
  const SongAnnotations plain;
  if (d.Notes.BarUnits != plain.BarUnits || d.Notes.BeatUnits != plain.BeatUnits) {
    d.Out << "bar " << d.Notes.BarUnits << "\nbeat " << d.Notes.BeatUnits << "\n";
  }
}

void WriteProgramsAndInstruments(Disassembly& d) {
  for (std::size_t q = 0; q < d.Layout.ProgramStarts.size(); ++q) {
    d.Out << "\nprogram " << d.ProgramNames[q] << '\n';
    for (int s = 0; s < d.Layout.ProgramSteps[q]; ++s) WriteStep(d.Out, d.Bytes + d.Layout.ProgramStarts[q] + StepSize * s, s == 0);
    d.Out << "end\n";
  }
  d.Out << '\n';
  for (int i = 0; i < d.Layout.InstrumentCount; ++i) {
    const std::uint8_t* e = d.Bytes + d.Layout.Header.InstrumentTableOffset + InstrumentSize * i;
    d.Out << "instrument " << Padded(d.InstrumentNames[i], 15) << "program " << Padded(d.ProgramNames[e[0]], 12) << "attack "
          << (e[1] >> 4) << " decay " << (e[1] & 15) << " sustain " << (e[2] >> 4) << " release " << (e[2] & 15);
    // The source's General MIDI program for the instrument, where it gives one.
    const std::vector<int>& midi = d.Notes.InstrumentMidiPrograms;
    if (static_cast<std::size_t>(i) < midi.size() && midi[i] >= 0) d.Out << " midi " << midi[i];
    d.Out << '\n';
  }
}

void WritePatterns(Disassembly& d) {
  const std::uint8_t speed = d.Layout.Header.Speed;
  std::vector<std::vector<PatternEvent>> all;
  for (const ReachedPattern& pattern : d.Layout.Patterns) all.push_back(EventsOf(d, pattern));
  for (std::size_t p = 0; p < all.size(); ++p) {
    const ReachedPattern& pattern = d.Layout.Patterns[p];
    const std::string units = speed != 0 && !pattern.ZeroLength && pattern.Ticks % speed == 0
                                  ? "    # " + std::to_string(pattern.Ticks / speed) + " units"
                                  : "";
    const std::string copy = d.Long ? "" : CopyOf(d, all, p);
    if (!copy.empty()) {
      d.Out << '\n' << copy << units << '\n';
      continue;
    }
    // A note before the first instrument change plays instrument 0, as the image says.
    std::string on;
    for (const PatternEvent& e : all[p]) {
      if (e.Kind == EventKind::SetInstrument) break;
      if (e.Kind == EventKind::Note || e.Kind == EventKind::Relative) {
        on = " on " + d.InstrumentNames[0];
        break;
      }
    }
    d.Out << "\npattern " << d.PatternNames[p] << on << units << '\n';
    if (p < d.Notes.PatternChords.size()) {
      WriteChords(d.Out, d.Notes.PatternChords[p], PatternUnits(pattern, speed), d.Notes.BarUnits, "  ", "\n");
    }
    if (d.Long) {
      WriteLongEvents(d, all[p]);
    } else {
      WriteCompactEvents(d, all[p]);
    }
    d.Out << "end\n";
  }
}

void WriteOrder(Disassembly& d) {
  const std::uint8_t* order = d.Bytes + OrderListOffset;
  d.Out << "\norder\n";
  // A played row that cuts a pattern before some of its events says so, as meant.
  const std::vector<RowCut> cuts = RowCuts(d.Bytes, d.Size);
  for (int r = 0; r < d.Layout.OrderRows; ++r) {
    const auto row = static_cast<std::size_t>(r);
    if (row < d.Notes.SectionBegins.size() && d.Notes.SectionBegins[row]) d.Out << "  section " << d.Notes.Sections[row] << '\n';
    d.Out << "  ";
    int units = -1;
    for (int v = 0; v < 3; ++v) {
      const bool cut = row < cuts.size() && cuts[row].Cuts[v];
      d.Out << Padded(d.PatternNames[order[3 * r + v]] + (cut ? " cut" : ""), 12);
      const int u = PatternUnits(d.Layout.Patterns[order[3 * r + v]], d.Layout.Header.Speed);
      if (u >= 0 && (units < 0 || u < units)) units = u;
    }
    std::ostringstream chords;
    if (row < d.Notes.RowChords.size()) WriteChords(chords, d.Notes.RowChords[row], units, d.Notes.BarUnits, "", "  ");
    // A comment takes the rest of the line: it goes after the row's own.
    const std::string text = chords.str();
    const bool comment = !text.empty() && text[0] == '#';
    d.Out << (comment ? "" : text) << "# row " << r << (r < d.Reach.PlayedRows ? "" : ", not played")
          << (comment ? "; " + text.substr(2, text.size() - 4) : "") << '\n';
  }
  d.Out << "end\n";
}

}  // namespace

bool DisassembleSong(const std::uint8_t* bytes, std::size_t size, const std::string& imageName, std::string& source,
                     std::string& problem) {
  return DisassembleSong(bytes, size, imageName, source, problem, DisassemblyOptions{});
}

bool DisassembleSong(const std::uint8_t* bytes, std::size_t size, const std::string& imageName, std::string& source,
                     std::string& problem, const SongAnnotations* notes) {
  DisassemblyOptions options;
  options.Notes = notes;
  return DisassembleSong(bytes, size, imageName, source, problem, options);
}

bool DisassembleSong(const std::uint8_t* bytes, std::size_t size, const std::string& imageName, std::string& source,
                     std::string& problem, const DisassemblyOptions& options) {
  Disassembly d;
  d.Bytes = bytes;
  d.Size = size;
  d.Notes = options.Notes ? *options.Notes : SongAnnotations{};
  d.Long = options.Long;
  std::size_t offset = 0;
  if (!WalkSongImage(bytes, size, d.Reach, problem, offset)) return false;
  std::string why;
  if (!FindSongLayout(bytes, size, d.Layout, why)) {
    problem = "the song format cannot express this image's layout: " + why +
              " (the format lays the regions out in a fixed order, without gaps)";
    return false;
  }
  d.PatternNames = NamesOf(static_cast<int>(d.Layout.Patterns.size()), PatternName, d.Notes);
  // An instrument change may name an instrument past the table's end in patterns that no row
  // plays; every byte value gets a name.
  d.InstrumentNames = NamesOf(256, InstrumentName, d.Notes);
  d.ProgramNames = NamesOf(256, ProgramName, d.Notes);
  d.Slips = RelativeNotesOutside(bytes, size);
  WriteHeader(d, imageName);
  WriteProgramsAndInstruments(d);
  WritePatterns(d);
  WriteOrder(d);

  // The promise of the disassembler is that its source assembles to the same bytes; it is
  // kept by trying.
  std::vector<std::uint8_t> again;
  std::string error;
  if (!AssembleSong(d.Out.str(), imageName, again, error) || again != std::vector<std::uint8_t>(bytes, bytes + size)) {
    problem = "the disassembly does not assemble back to the same bytes" + (error.empty() ? "" : ": " + error);
    return false;
  }
  source = d.Out.str();
  return true;
}

}  // namespace songlib
