// A song image given to a tool: read from a file or standard input (at most the 65536 bytes
// that an image can have), and checked as the player's reads require. A song source given by
// mistake is named as such, as the checker's reason would not tell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// The image at path ("-": standard input), accepted by CheckSongImage; otherwise Fail with
// the file's name and the reason.
std::vector<std::uint8_t> ReadSongImage(const std::string& path);

}  // namespace cli
