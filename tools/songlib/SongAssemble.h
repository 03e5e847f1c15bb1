// The song assembler: song source text (song/FORMAT.md) to the song image that the player
// reads, with the regions in the fixed order header, order list, pattern table, patterns,
// instrument table, program table, program steps, and every address computed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace songlib {

struct SongAnnotations;

// Assembles source text. fileName is used in messages only. On success fills image and
// returns true; otherwise returns false with error set to "FILE:LINE: what is wrong".
bool AssembleSong(const std::string& text, const std::string& fileName, std::vector<std::uint8_t>& image,
                  std::string& error);

// The same, and with notes set (when not null) to what the source says beyond the image: the
// names of its patterns, instruments and programs, bar and beat, sections and chord symbols.
bool AssembleSong(const std::string& text, const std::string& fileName, std::vector<std::uint8_t>& image,
                  std::string& error, SongAnnotations* notes);

}  // namespace songlib
