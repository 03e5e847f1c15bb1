// Carrying the measured row starts of one version of a song over to the next. The player's
// state at the start of a row is a function of the bytes that playing the song up to there
// reads, and of where those bytes lie. Where the new version has, for the rows up to some row,
// the same header values, order rows, patterns, instruments and programs as the old one (only
// placed elsewhere, as an edit further on moves them), the state at the start of each of those
// rows is the old version's with its image offsets moved to the new places: the state that
// playing the new version from its start reaches there, without playing it.
#pragma once

#include <cstdint>
#include <vector>

struct PlayerSnapshot;  // synth/PlayerState.h

namespace studio {

struct SongCarry {
  std::uint32_t FromVersion = 0;  // the version whose row starts carry over
  int UpToRow = -1;               // rows 0 to UpToRow carry over; -1: none
  // Where the patterns and programs that those rows read lie in the old version (end
  // exclusive) and where they begin in the new one. Patterns by number; programs in any order.
  struct Region {
    std::uint32_t OldStart = 0, OldEnd = 0, NewStart = 0;
    bool Used = false;
  };
  std::vector<Region> Patterns;
  std::vector<Region> Programs;
};

// The state at the start of row (row <= carry.UpToRow) of the new version, from the old
// version's state there (old) and the new version's start state (start: its table offsets and
// image). False, leaving out as it was, if some offset lies outside the regions compared.
bool CarryRowStart(const SongCarry& carry, const std::vector<std::uint8_t>& newImage, int row, const PlayerSnapshot& old,
                   const PlayerSnapshot& start, PlayerSnapshot& out);

}  // namespace studio
