// A song given to a tool: read from a file or standard input, and checked as the player's reads
// require. ReadSongImage takes an image only (at most the 65536 bytes that an image can have),
// and names a song source given by mistake as such, as the checker's reason would not tell.
// ReadSong takes either, told apart by content: a source is assembled on the spot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/songlib/SongAnnotations.h"

namespace cli {

// A source far larger than any song is a mistake: no image exceeds 64 KiB.
constexpr std::size_t MaxSourceSize = 64 * 1024 * 1024;

// The image at path ("-": standard input), accepted by CheckSongImage; otherwise Fail with
// the file's name and the reason.
std::vector<std::uint8_t> ReadSongImage(const std::string& path);

// A song from a source or an image.
struct Song {
  std::vector<std::uint8_t> Image;  // accepted by the checker
  songlib::SongAnnotations Annotations;  // from the source; for an image, none (names after numbers)
  bool FromSource = false;
};

// Takes data read from name: a song source (songfmt::LooksLikeSongSource) is assembled, and
// refused with the assembler's message ("NAME:LINE: ..."); anything else is taken as an image
// and refused as ReadSongImage refuses it.
Song TakeSong(const std::string& data, const std::string& name);

// The song at path ("-": standard input), read up to the largest source the tools take.
Song ReadSong(const std::string& path);

}  // namespace cli
