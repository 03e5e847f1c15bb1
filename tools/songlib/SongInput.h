// A song given to a tool by file: a song image, or a song source that is assembled on the spot.
// The two are told apart by their content; "-" reads standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/songlib/SongNotes.h"

struct SongInput {
  std::vector<std::uint8_t> Image;  // accepted by the checker
  SongNotes Notes;                  // from the source; for an image, none (names after numbers)
  bool FromSource = false;
};

// True if the bytes are a song source: text (no byte below 32 but tab, line feed, carriage
// return and form feed, and no 127) whose first character past blanks and a UTF-8 byte-order
// mark is a letter or '#'. A song image always holds bytes that text does not.
bool IsSongSource(const std::uint8_t* bytes, std::size_t size);

// Takes a song from memory: a source is assembled (its refusal is the assembler's message,
// "NAME:LINE: ..."), an image is checked ("NAME: ..."). False, with problem set, if refused.
bool TakeSong(const std::vector<std::uint8_t>& bytes, const std::string& name, SongInput& song, std::string& problem);

// Reads a song from a file, or from standard input for "-", and takes it as above.
bool ReadSong(const std::string& path, SongInput& song, std::string& problem);
