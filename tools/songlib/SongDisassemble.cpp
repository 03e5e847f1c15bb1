#include "tools/songlib/SongDisassemble.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongLayout.h"
#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongNotes.h"
#include "tools/songlib/SongWalk.h"

using namespace songfmt;

namespace {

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

void WritePattern(std::ostream& out, const std::uint8_t* bytes, const ReachedPattern& pattern,
                  const std::vector<std::string>& instrumentNames, const std::map<std::size_t, NoteSlip>& slips) {
  std::size_t pos = pattern.Start;
  while (true) {
    const std::uint8_t b = bytes[pos];
    switch (KindOf(b)) {
      case EventKind::End: return;
      case EventKind::SetInstrument: out << "  inst " << instrumentNames[bytes[pos + 1]] << '\n'; break;
      case EventKind::Rest: out << "  rest " << int{bytes[pos + 1]} << '\n'; break;
      case EventKind::KeyOff: out << "  off " << int{bytes[pos + 1]} << '\n'; break;
      case EventKind::Note: out << "  " << Padded(NoteName(b), 5) << int{bytes[pos + 1]} << '\n'; break;
      case EventKind::Relative:
        // A relative note always carries its sign: "+0" repeats the note.
        // One that leaves the notes 1 to 97 is marked as meant, as the image has it.
        out << "  " << Padded(RelativeMove(b) == 0 ? "+0" : Signed(RelativeMove(b)), 5) << RelativeUnits(b)
            << (slips.count(pos) ? " wrap" : "") << '\n';
        pos += 1;
        continue;
      case EventKind::None: return;  // never reached: the layout has parsed every pattern
    }
    pos += 2;
  }
}

}  // namespace

bool DisassembleSong(const std::uint8_t* bytes, std::size_t size, const std::string& imageName, std::string& source,
                     std::string& problem) {
  return DisassembleSong(bytes, size, imageName, source, problem, nullptr);
}

bool DisassembleSong(const std::uint8_t* bytes, std::size_t size, const std::string& imageName, std::string& source,
                     std::string& problem, const SongAnnotations* given) {
  SongReach reach;
  std::size_t offset = 0;
  if (!WalkSongImage(bytes, size, reach, problem, offset)) return false;
  SongLayout layout;
  std::string why;
  if (!FindSongLayout(bytes, size, layout, why)) {
    problem = "the song format cannot express this image's layout: " + why +
              " (the format lays the regions out in a fixed order, without gaps)";
    return false;
  }
  const SongHeader& h = layout.Header;
  const SongAnnotations notes = given ? *given : SongAnnotations{};
  const auto patternCount = static_cast<int>(layout.Patterns.size());
  const std::vector<std::string> patternNames = NamesOf(patternCount, PatternName, notes);
  // An instrument change may name an instrument past the table's end in patterns that no row
  // plays; every byte value gets a name.
  const std::vector<std::string> instrumentNames = NamesOf(256, InstrumentName, notes);
  const std::vector<std::string> programNames = NamesOf(256, ProgramName, notes);
  std::ostringstream out;
  out << "# " << imageName << ", disassembled by vellomar-songc: " << size << " bytes, "
      << layout.Patterns.size() << " patterns, " << layout.InstrumentCount << " instruments, "
      << layout.ProgramStarts.size() << " programs.\n\n";
  out << "load " << h.LoadAddress << "\nspeed " << int{h.Speed} << "\norderlength " << int{h.OrderLength} << "\n";
  const SongAnnotations plain;
  if (notes.BarUnits != plain.BarUnits || notes.BeatUnits != plain.BeatUnits) {
    out << "bar " << notes.BarUnits << "\nbeat " << notes.BeatUnits << "\n";
  }

  for (std::size_t q = 0; q < layout.ProgramStarts.size(); ++q) {
    out << "\nprogram " << programNames[q] << '\n';
    for (int s = 0; s < layout.ProgramSteps[q]; ++s) WriteStep(out, bytes + layout.ProgramStarts[q] + StepSize * s, s == 0);
    out << "end\n";
  }

  out << '\n';
  for (int i = 0; i < layout.InstrumentCount; ++i) {
    const std::uint8_t* e = bytes + h.InstrumentTableOffset + InstrumentSize * i;
    out << "instrument " << Padded(instrumentNames[i], 15) << "program " << Padded(programNames[e[0]], 12) << "attack "
        << (e[1] >> 4) << " decay " << (e[1] & 15) << " sustain " << (e[2] >> 4) << " release " << (e[2] & 15);
    // The source's General MIDI program for the instrument, where it gives one.
    if (static_cast<std::size_t>(i) < notes.InstrumentMidiPrograms.size() && notes.InstrumentMidiPrograms[i] >= 0) {
      out << " midi " << notes.InstrumentMidiPrograms[i];
    }
    out << '\n';
  }

  const std::map<std::size_t, NoteSlip> slips = RelativeNotesOutside(bytes, size);
  for (std::size_t p = 0; p < layout.Patterns.size(); ++p) {
    const ReachedPattern& pattern = layout.Patterns[p];
    out << "\npattern " << patternNames[p];
    if (h.Speed != 0 && !pattern.ZeroLength && pattern.Ticks % h.Speed == 0) {
      out << "    # " << pattern.Ticks / h.Speed << " units";
    }
    out << '\n';
    if (p < notes.PatternChords.size()) {
      WriteChords(out, notes.PatternChords[p], PatternUnits(pattern, h.Speed), notes.BarUnits, "  ", "\n");
    }
    WritePattern(out, bytes, pattern, instrumentNames, slips);
    out << "end\n";
  }

  out << "\norder\n";
  for (int r = 0; r < layout.OrderRows; ++r) {
    const auto row = static_cast<std::size_t>(r);
    if (row < notes.SectionBegins.size() && notes.SectionBegins[row]) out << "  section " << notes.Sections[row] << '\n';
    out << "  ";
    for (int v = 0; v < 3; ++v) out << Padded(patternNames[bytes[OrderListOffset + 3 * r + v]], 12);
    int units = -1;
    for (int v = 0; v < 3; ++v) {
      const int u = PatternUnits(layout.Patterns[bytes[OrderListOffset + 3 * r + v]], h.Speed);
      if (u >= 0 && (units < 0 || u < units)) units = u;
    }
    std::ostringstream chords;
    if (row < notes.RowChords.size()) WriteChords(chords, notes.RowChords[row], units, notes.BarUnits, "", "  ");
    // A comment takes the rest of the line: it goes after the row's own.
    const std::string text = chords.str();
    const bool comment = !text.empty() && text[0] == '#';
    out << (comment ? "" : text) << "# row " << r << (r < reach.PlayedRows ? "" : ", not played")
        << (comment ? "; " + text.substr(2, text.size() - 4) : "") << '\n';
  }
  out << "end\n";

  // The promise of the disassembler is that its source assembles to the same bytes; it is
  // kept by trying.
  std::vector<std::uint8_t> again;
  std::string error;
  if (!AssembleSong(out.str(), imageName, again, error) || again != std::vector<std::uint8_t>(bytes, bytes + size)) {
    problem = "the disassembly does not assemble back to the same bytes" + (error.empty() ? "" : ": " + error);
    return false;
  }
  source = out.str();
  return true;
}
