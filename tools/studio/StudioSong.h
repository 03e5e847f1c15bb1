// An accepted song: a song image that the checker took, the file it came from, and its place
// in the order of the versions that were accepted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StudioSong {
  std::uint32_t Version = 0;  // 1, 2, ... in the order the songs were accepted
  std::string Path;
  std::vector<std::uint8_t> Image;
};
