/*
 * Walks a song image and keeps only the verdict and the problem text, refusing a null pointer with
 * a nonzero size first.
 */
#include "tools/songlib/SongCheck.h"

#include "tools/songlib/SongWalk.h"

namespace songlib {

bool CheckSongImage(const std::uint8_t* bytes, std::size_t size, std::string& problem) {
  SongReach reach;
  std::size_t offset = 0;
  if (size > 0 && bytes == nullptr) {
    problem = "no image";
    return false;
  }
  return WalkSongImage(bytes, size, reach, problem, offset);
}

}  // namespace songlib
