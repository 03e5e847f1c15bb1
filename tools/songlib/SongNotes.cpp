#include "tools/songlib/SongNotes.h"

#include <set>
#include <utility>
#include <vector>

#include "song/SongImage.h"
#include "song/Voices.h"
#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongReport.h"
#include "tools/songlib/SongWalk.h"

namespace songlib {

using namespace songfmt;

namespace {

constexpr int Unknown = -1;  // a note that cannot be known from the bytes alone

struct Walk {
  int Exit = Unknown;                                 // the voice's note after the pattern
  std::vector<std::pair<std::size_t, NoteSlip>> Slips;
};

// One pattern from an entry note, event by event as ReadPatternEvent changes Note.
Walk WalkNotes(const std::uint8_t* bytes, std::uint16_t start, int note) {
  Walk walk;
  std::size_t pos = start;
  while (true) {
    const std::uint8_t b = bytes[pos];
    switch (KindOf(b)) {
      case EventKind::Note: note = b; pos += 2; continue;
      case EventKind::Relative: {
        if (note != Unknown) {
          const int to = note + RelativeMove(b);
          if (to < FirstNote || to > LastNote) walk.Slips.push_back({pos, NoteSlip{0, 0, 0, note, RelativeMove(b)}});
          note = (to + 256) % 256;
        }
        pos += 1;
        continue;
      }
      case EventKind::SetInstrument:
      case EventKind::Rest:
      case EventKind::KeyOff: pos += 2; continue;
      case EventKind::End:
      case EventKind::None: break;  // the checker has made sure a pattern ends with its end byte
    }
    break;
  }
  walk.Exit = note;
  return walk;
}

}  // namespace

std::map<std::size_t, NoteSlip> RelativeNotesOutside(const std::uint8_t* bytes, std::size_t size) {
  std::map<std::size_t, NoteSlip> slips;
  SongReach reach;
  std::string problem;
  std::size_t offset = 0;
  if (!WalkSongImage(bytes, size, reach, problem, offset)) return slips;
  const std::vector<RowLength> rows = RowLengths(bytes, size);
  std::map<std::pair<int, int>, Walk> walks;  // by pattern number and entry note
  for (int v = 0; v < VoiceCount; ++v) {
    std::set<int> entries;  // the voice's notes at row 0, loop after loop
    int note = 0;
    for (int loop = 1; entries.insert(note).second; ++loop) {
      for (int r = 0; r < reach.PlayedRows; ++r) {
        const int number = bytes[OrderListOffset + 3 * r + v];
        const ReachedPattern& pattern = reach.Patterns.at(number);
        auto it = walks.find({number, note});
        if (it == walks.end()) it = walks.emplace(std::make_pair(number, note), WalkNotes(bytes, pattern.Start, note)).first;
        for (const auto& [at, slip] : it->second.Slips) {
          NoteSlip where = slip;
          where.Voice = v;
          where.Row = r;
          where.Loop = loop;
          slips.emplace(at, where);
        }
        const bool whole = !rows[r].Known || pattern.Ticks <= rows[r].Ticks;
        note = whole ? it->second.Exit : Unknown;
      }
    }
  }
  return slips;
}

}  // namespace songlib
