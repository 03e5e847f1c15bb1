/*
 * Turns a song image into a readable text report and works out how long each row lasts. The report
 * first walks the image as the player reaches it and gives up if that fails. It then describes the
 * regions when the image follows the assembler's layout, or just the reached parts when it does
 * not. Row lengths come from a separate walk in RowLengths, which the search for slipped relative
 * notes uses too. The playtimes are measured by the caller and only formatted here.
 */
#include "tools/songlib/SongReport.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongLayout.h"
#include "tools/songlib/SongWalk.h"

namespace songlib {

using namespace songfmt;

// Gives one entry for each played row, in order, which callers count on when they index by row. An
// image that cannot be walked gives an empty list.
std::vector<RowLength> RowLengths(const std::uint8_t* bytes, std::size_t size) {
  SongReach reach;
  std::string problem;
  std::size_t offset = 0;
  std::vector<RowLength> rows;
  if (!WalkSongImage(bytes, size, reach, problem, offset)) return rows;
  for (int r = 0; r < reach.PlayedRows; ++r) {
    RowLength row;
    for (int v = 0; v < 3; ++v) {
      const ReachedPattern& pattern = reach.Patterns.at(bytes[OrderListOffset + 3 * r + v]);
      // A pattern that is only its end byte keeps the wait of the row before.
      if (pattern.Bytes == 1) continue;
      // The first pattern that counts sets the length and later ones can only shorten it: 192
      // ticks, a bare end byte and 96 ticks give 96. If all three are bare end bytes, Known is
      // never set.
      row.Ticks = row.Known ? std::min(row.Ticks, pattern.Ticks) : pattern.Ticks;
      row.Known = true;
    }
    rows.push_back(row);
  }
  return rows;
}

namespace {

// "64 units" when the ticks are whole units, else "770 ticks".
std::string Units(std::uint64_t ticks, std::uint8_t speed) {
  // The test for speed 0 must come first, as the remainder would divide by it. At speed 12, 768
  // ticks are 64 units, while 770 stay ticks.
  if (speed != 0 && ticks % speed == 0) return std::to_string(ticks / speed) + " units";
  return std::to_string(ticks) + " ticks";
}

// "1 pattern", "55 patterns".
std::string Count(std::size_t n, const std::string& one, const std::string& many = "") {
  return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

// end is one past the last byte: a region from 10 to 25 prints as 10 to 24, 15 bytes. An empty
// region has no last byte, so it shows only its start.
void Region(std::ostream& out, const char* name, std::size_t start, std::size_t end, const std::string& count) {
  char line[160];
  if (end > start) {
    std::snprintf(line, sizeof line, "  %-18s %5zu to %5zu  %5zu bytes  %s\n", name, start, end - 1, end - start,
                  count.c_str());
  } else {
    std::snprintf(line, sizeof line, "  %-18s %5zu           %5d bytes  %s\n", name, start, 0, count.c_str());
  }
  out << line;
}

std::string Playtime(const LoopTime& t) {
  char line[160];
  // A negative sample count is the mark for a list that never comes back to row 0, so it must be
  // caught before the division.
  if (t.Samples < 0) {
    std::snprintf(line, sizeof line, "  at %6u Hz: the order list never returns to row 0\n",
                  static_cast<unsigned>(t.Rate));
    return line;
  }
  const double seconds = static_cast<double>(t.Samples) / t.Rate;
  // Cut down, not rounded, for the minutes and seconds: 125.9 seconds show as 02:05.
  const long whole = static_cast<long>(seconds);
  std::snprintf(line, sizeof line, "  at %6u Hz: %lld samples, %.3f s (%02ld:%02ld)\n", static_cast<unsigned>(t.Rate),
                static_cast<long long>(t.Samples), seconds, whole / 60, whole % 60);
  return line;
}

}  // namespace

// On failure problem holds the reason from the walk and report is left as it was, since it is
// assigned only at the very end.
bool ReportSongImage(const std::uint8_t* bytes, std::size_t size, const std::vector<LoopTime>& times,
                     std::string& report, std::string& problem) {
  SongReach reach;
  std::size_t offset = 0;
  if (!WalkSongImage(bytes, size, reach, problem, offset)) return false;
  const SongHeader& h = reach.Header;
  std::ostringstream out;
  out << "Image: " << size << " bytes, SongBase " << h.SongBase << " (LoadAddress " << h.LoadAddress << "), OrderLength "
      << int{h.OrderLength} << ", Speed " << int{h.Speed} << "\nHeader:";
  // Room for the space, two hex digits and the closing zero.
  char hex[4];
  for (std::size_t i = 0; i < HeaderSize; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
    out << hex;
  }
  out << "\n";

  SongLayout layout;
  std::string why;
  int steps = 0;
  if (FindSongLayout(bytes, size, layout, why)) {
    // Here the steps of all programs in the layout are counted, reached or not; the other branch
    // adds up only those the player decodes.
    for (int s : layout.ProgramSteps) steps += s;
    const std::size_t pto = h.PatternTableOffset, ito = h.InstrumentTableOffset, prto = h.ProgramTableOffset;
    out << "Regions:\n";
    Region(out, "header", 0, HeaderSize, "");
    Region(out, "order list", OrderListOffset, pto, Count(layout.OrderRows, "row"));
    Region(out, "pattern table", pto, layout.PatternsStart, Count(layout.Patterns.size(), "entry", "entries"));
    Region(out, "patterns", layout.PatternsStart, layout.PatternsEnd, Count(layout.Patterns.size(), "pattern"));
    Region(out, "instrument table", ito, prto, Count(layout.InstrumentCount, "instrument"));
    Region(out, "program table", prto, layout.StepsStart, Count(layout.ProgramStarts.size(), "entry", "entries"));
    Region(out, "program steps", layout.StepsStart, size, Count(steps, "step"));
    out << "Counts: " << Count(reach.PlayedRows, "order row") << " played (of " << layout.OrderRows << "), "
        << Count(layout.Patterns.size(), "pattern") << ", " << Count(layout.InstrumentCount, "instrument") << ", "
        << Count(layout.ProgramStarts.size(), "program") << ", " << Count(steps, "step") << "\n";
  } else {
    // The regions cannot be told apart; only what the player reaches is counted.
    for (const auto& [number, program] : reach.Programs) steps += program.Steps;
    out << "Regions: not in the assembler's layout (" << why << ")\n"
        << "  pattern table at " << h.PatternTableOffset << ", instrument table at " << h.InstrumentTableOffset
        << ", program table at " << h.ProgramTableOffset << "\n"
        << "Counts reached by the player: " << Count(reach.PlayedRows, "order row") << " played, "
        << Count(reach.Patterns.size(), "pattern") << ", " << Count(reach.Instruments.size(), "instrument") << ", "
        << Count(reach.Programs.size(), "program") << ", " << Count(steps, "step") << " decoded\n";
  }

  out << "Rows (a row lasts as long as its shortest pattern):\n";
  std::uint64_t total = 0;
  bool allKnown = true;
  // The same walk has already succeeded above, so this list has an entry for each played row.
  const std::vector<RowLength> rows = RowLengths(bytes, size);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    char line[64];
    std::snprintf(line, sizeof line, "  row %2zu: %3d %3d %3d  ", r, bytes[OrderListOffset + 3 * r],
                  bytes[OrderListOffset + 3 * r + 1], bytes[OrderListOffset + 3 * r + 2]);
    out << line << (rows[r].Known ? Units(rows[r].Ticks, h.Speed) : "as long as the row before leaves it") << '\n';
    total += rows[r].Ticks;
    allKnown = allKnown && rows[r].Known;
  }
  // One row of unknown length is enough to make the total a lower bound.
  out << "Loop: " << (allKnown ? "" : "at least ") << Units(total, h.Speed) << " in " << Count(rows.size(), "row") << "\n";
  if (!times.empty()) {
    out << "Loop playtime, as the player plays it:\n";
    for (const LoopTime& t : times) out << Playtime(t);
  }
  report = out.str();
  return true;
}

std::string MinutesSecondsMillis(std::int64_t samples, std::uint32_t rate) {
  // Adding half the rate rounds to the nearest millisecond: 44099 samples at 44100 Hz give 1000,
  // not 999. Rounding before the split lets a carry reach the minutes, so 59.9996 seconds become
  // 1:00.000. The rate must not be 0.
  const std::int64_t ms = (samples * 1000 + rate / 2) / rate;
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace songlib
