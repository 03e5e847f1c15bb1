// What the player can reach in a song image, found by walking it as the player reads it:
// the checker's verdict, and the figures that the report and the disassembler start from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace songlib {

// The header, resolved as the player resolves it (16-bit wrapping arithmetic).
struct SongHeader {
  std::uint16_t LoadAddress = 0;
  std::uint16_t SongBase = 0;             // LoadAddress - 2
  std::uint16_t PatternTableOffset = 0;
  std::uint16_t InstrumentTableOffset = 0;
  std::uint16_t ProgramTableOffset = 0;
  std::uint16_t EndOffset = 0;            // EndAddress - SongBase; 0 stands for 65536 too
  std::uint8_t OrderLength = 0;
  std::uint8_t Speed = 0;
};

// A pattern as the player reads it, from its first byte to its end byte.
struct ReachedPattern {
  std::uint16_t Start = 0;             // image offset of the first byte
  std::size_t Bytes = 0;               // bytes up to and including the end byte
  std::uint64_t Ticks = 0;             // the pattern's length in ticks at the song's Speed
  bool ZeroLength = false;             // some event lasts 65536 ticks (duration or Speed 0)
  std::vector<int> Instruments;        // instruments that its SetInstrument events name
};

// A program as StepProgram walks it from its first step.
struct ReachedProgram {
  std::uint16_t Start = 0;             // image offset of the first step
  int Steps = 0;                       // steps decoded before it stays or loops
  bool Loops = false;                  // ends on a marker (true) or a stay step (false)
};

struct SongReach {
  SongHeader Header;
  int PlayedRows = 0;                          // order rows that play
  std::map<int, ReachedPattern> Patterns;      // by pattern number
  std::map<int, std::uint8_t> Instruments;     // instrument number -> its program number
  std::map<int, ReachedProgram> Programs;      // by program number
};

// Resolves the header of an image of at least 12 bytes.
SongHeader ReadSongHeader(const std::uint8_t* bytes);

// Walks everything the player can reach. On a problem returns false with a sentence in
// problem and, in problemOffset, the image offset it concerns (for mapping back to a source).
bool WalkSongImage(const std::uint8_t* bytes, std::size_t size, SongReach& reach, std::string& problem,
                   std::size_t& problemOffset);

// A pattern parsed event by event from a start offset, with the same rules as the walk;
// used for patterns that no played row names, too.
bool ParsePattern(const std::uint8_t* bytes, std::size_t size, std::uint8_t speed, int number,
                  std::uint16_t start, ReachedPattern& pattern, std::string& problem, std::size_t& problemOffset);

}  // namespace songlib
