/*
 * Decodes the three patterns of each played order row into onsets and durations, sums each
 * pattern's units, and takes the smallest sum as the row's length. Events are then held against
 * that length to find the voices that are cut. A row of unknown length still gets an entry, so an
 * index into the result is the order row.
 */
#include "tools/songlib/SongRowCuts.h"

#include <algorithm>

#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongWalk.h"

namespace songlib {

using namespace songfmt;

namespace {

struct Timed {
  int Onset = 0;
  int Units = 0;
};

// The events with a duration of the pattern that table entry `number` points at, read up to
// its end byte (or a byte outside the image, taken as one).
std::vector<Timed> TimedEvents(const std::uint8_t* bytes, std::size_t size, const SongHeader& h, int number) {
  auto at = [&](std::uint16_t offset) { return offset < size ? bytes[offset] : EndOfPattern; };
  const std::uint16_t entry = static_cast<std::uint16_t>(h.PatternTableOffset + 2 * number);
  // The table holds addresses, low byte first; subtracting SongBase turns one into an image
  // offset, wrapping at 16 bits.
  std::uint16_t pos = static_cast<std::uint16_t>((at(entry) | at(static_cast<std::uint16_t>(entry + 1)) << 8) - h.SongBase);
  std::vector<Timed> events;
  int onset = 0;
  // Each pass moves on by at least one byte, so size passes are enough; the bound stops a pattern
  // that wraps round a 65536-byte image without an end byte.
  for (std::size_t read = 0; read < size; ++read) {
    const std::uint8_t b = at(pos);
    const EventKind kind = KindOf(b);
    if (kind == EventKind::End || kind == EventKind::None) break;
    int units = 0;
    if (kind == EventKind::Relative) {
      units = RelativeUnits(b);
      pos = static_cast<std::uint16_t>(pos + 1);
    } else {
      if (kind != EventKind::SetInstrument) units = at(static_cast<std::uint16_t>(pos + 1));
      pos = static_cast<std::uint16_t>(pos + 2);
    }
    // An instrument change takes no time, so the event after it keeps the same onset. Zero
    // durations are kept for UnitsOf to reject.
    if (kind != EventKind::SetInstrument) events.push_back({onset, units});
    onset += units;
  }
  return events;
}

std::optional<int> UnitsOf(const std::vector<Timed>& events) {
  if (events.empty()) return std::nullopt;
  int units = 0;
  for (const Timed& e : events) {
    if (e.Units == 0) return std::nullopt;
    units += e.Units;
  }
  return units;
}

}  // namespace

std::vector<RowCut> RowCuts(const std::uint8_t* bytes, std::size_t size) {
  std::vector<RowCut> rows;
  if (size < HeaderSize) return rows;
  const SongHeader h = ReadSongHeader(bytes);
  for (int r = 0; r < PlayedRows(h.OrderLength); ++r) {
    RowCut row;
    std::array<std::vector<Timed>, 3> events;
    std::array<std::optional<int>, 3> units;
    bool known = h.Speed != 0;
    for (int v = 0; v < 3; ++v) {
      const std::size_t at = OrderListOffset + 3 * static_cast<std::size_t>(r) + static_cast<std::size_t>(v);
      if (at >= size) return rows;
      events[v] = TimedEvents(bytes, size, h, bytes[at]);
      units[v] = UnitsOf(events[v]);
      known = known && units[v].has_value();
    }
    if (known) {
      row.Units = std::min({*units[0], *units[1], *units[2]});
      for (int v = 0; v < 3; ++v) {
        // Only the onset counts: in a row of 16 units an event at 16 is cut, but one at 12 lasting
        // 8 is not, though it runs past the end.
        row.Cuts[v] = std::any_of(events[v].begin(), events[v].end(), [&](const Timed& e) { return e.Onset >= *row.Units; });
      }
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace songlib
