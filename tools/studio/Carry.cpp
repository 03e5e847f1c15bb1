#include "tools/studio/Carry.h"

#include "song/SongImage.h"
#include "synth/PlayerState.h"

namespace studio {

namespace {

bool Move(const SongCarry::Region& region, std::uint16_t& offset) {
  if (!region.Used || offset < region.OldStart || offset >= region.OldEnd) return false;
  offset = static_cast<std::uint16_t>(region.NewStart + (offset - region.OldStart));
  return true;
}

}  // namespace

bool CarryRowStart(const SongCarry& carry, const std::vector<std::uint8_t>& newImage, int row, const PlayerSnapshot& old,
                   const PlayerSnapshot& start, PlayerSnapshot& out) {
  if (row < 0 || row > carry.UpToRow) return false;
  PlayerSnapshot moved = old;
  for (int v = 0; v < VoiceCount; ++v) {
    // After the order advance into the row, a voice reads the pattern that the row names for it.
    const std::size_t orderByte = OrderListOffset + 3 * static_cast<std::size_t>(row) + v;
    if (orderByte >= newImage.size()) return false;
    const std::uint8_t pattern = newImage[orderByte];
    if (pattern >= carry.Patterns.size() || !Move(carry.Patterns[pattern], moved.PatternPos[v])) return false;
    // The program position lies in the program of the instrument last loaded; a voice that has
    // never loaded one (it is idle, its program unstarted) keeps its start value.
    bool inProgram = false;
    for (const SongCarry::Region& program : carry.Programs) {
      if (Move(program, moved.ProgramPos[v])) {
        inProgram = true;
        break;
      }
    }
    if (!inProgram && !(old.EnvState[v] == Idle && old.ProgramPos[v] == start.ProgramPos[v])) return false;
  }
  moved.SongBase = start.SongBase;
  moved.PatternTableOffset = start.PatternTableOffset;
  moved.InstrumentTableOffset = start.InstrumentTableOffset;
  moved.ProgramTableOffset = start.ProgramTableOffset;
  moved.SongData = start.SongData;
  out = moved;
  return true;
}

}  // namespace studio
