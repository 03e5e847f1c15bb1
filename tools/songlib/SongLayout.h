// The assembler's layout, found in an image: the regions header, order list, pattern table,
// patterns, instrument table, program table and program steps, in this order, without gaps
// or overlaps, each table entry pointing at the end of the thing before it. Images that the
// assembler writes have it; images from elsewhere may not (the player finds every region
// through the header, so it does not care).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/songlib/SongWalk.h"

namespace songlib {

struct SongLayout {
  SongHeader Header;
  int OrderRows = 0;                        // rows in the order list region (played or not)
  std::vector<ReachedPattern> Patterns;     // every pattern of the pattern table, in order
  int InstrumentCount = 0;
  std::vector<std::uint16_t> ProgramStarts; // first step of every program, in order
  std::vector<int> ProgramSteps;            // steps of every program, markers included
  std::size_t PatternsStart = 0, PatternsEnd = 0;  // the patterns' region, end exclusive
  std::size_t StepsStart = 0;               // the program steps run from here to the image end
};

// True if the image (already accepted by the checker) has the assembler's layout; otherwise
// false, with why saying where it departs from it.
bool FindSongLayout(const std::uint8_t* bytes, std::size_t size, SongLayout& layout, std::string& why);

}  // namespace songlib
