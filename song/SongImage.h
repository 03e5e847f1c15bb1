// The song image: the tune as a block of bytes, read by unsigned bytes and little-endian
// 16-bit words at image offsets (counted from its first byte).
#pragma once

#include <cstdint>

// The built-in tune, generated at build time from song/vellomar.song by vellomar-songc.
extern const std::uint8_t SongImage[];
extern const std::uint32_t SongImageSize;  // bytes in SongImage

// The image the player reads: the player points it at SongImage before the song header is
// resolved; the offline tools and the tests point it at an image of their own.
extern const std::uint8_t* SongData;

inline std::uint8_t ReadByte(std::uint16_t offset) { return SongData[offset]; }

inline std::uint16_t ReadWord(std::uint16_t offset) {
  return static_cast<std::uint16_t>(ReadByte(offset) | ReadByte(static_cast<std::uint16_t>(offset + 1)) << 8);
}
