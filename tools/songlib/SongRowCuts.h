// Rows that cut patterns short. A row lasts as long as its shortest pattern, in units (the sum
// of its events' durations); the events of a longer pattern that begin at or after the row's
// end never play. The assembler warns of them unless the row says the cut is meant (the word
// cut after the pattern's name); the disassembler writes that word where the image cuts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace songlib {

struct RowCut {
  std::optional<int> Units;   // the row's length; nothing where a pattern's is unknown, or at speed 0
  std::array<bool, 3> Cuts{}; // the voice's pattern has an event that begins at or after the row's end
};

// The played rows of an image that the checker accepts, row by row. A pattern's length is
// unknown when it has no event with a duration, or an event of duration 0 (65536 ticks); such
// a row lasts as the row before leaves it and is not judged.
std::vector<RowCut> RowCuts(const std::uint8_t* bytes, std::size_t size);

}  // namespace songlib
