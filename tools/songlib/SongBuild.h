// The build: a parsed song's patterns turned into bytes (drum hits, copies and octave moves
// written out as the image needs them), and the regions laid out into the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/songlib/SongModel.h"

namespace songlib {

namespace songsrc {

// One event of a pattern as bytes: a SetInstrument with its operand, a note, move, rest or
// key off with its duration.
struct ByteEvent {
  int Line = 0;
  std::vector<std::uint8_t> Bytes;
  bool Wrap = false;
  int Onset = 0;   // units from the pattern's start
  int Units = 0;   // its duration; 0 for a SetInstrument
};

// A warning before the file's name is put in front: the line, the order row, the text.
struct Slip {
  int Line = 0;
  int Row = -1;
  std::string Text;
};

struct BuiltSong {
  std::vector<std::uint8_t> Image;
  std::vector<int> LineOf;                   // by image byte: the line it came from
  std::set<std::size_t> Wraps;               // offsets of relative notes marked wrap
  std::vector<std::vector<ByteEvent>> Patterns;
  std::vector<Slip> Slips;                   // bar lines off the bar
  int PlayedRows = 0;
};

BuiltSong BuildSong(const Song& song);

// "E5", "+3", "rest", "off" or "inst lead": how a message names an event.
std::string EventText(const ByteEvent& event, const Song& song);

}  // namespace songsrc

}  // namespace songlib
