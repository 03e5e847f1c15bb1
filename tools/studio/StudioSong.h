// An accepted song: a song image that the checker took, what its source says beyond the bytes
// (its sections; none for an image), the file it came from, and its place in the order of the
// versions that were accepted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/songlib/SongAnnotations.h"

namespace studio {

struct StudioSong {
  std::uint32_t Version = 0;  // 1, 2, ... in the order the songs were accepted
  std::string Path;
  std::vector<std::uint8_t> Image;
  songlib::SongAnnotations Annotations;
};

}  // namespace studio
