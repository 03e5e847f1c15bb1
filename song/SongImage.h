// The song image: the tune as a block of bytes, read by unsigned bytes and little-endian
// 16-bit words at image offsets (counted from its first byte).
#pragma once

#include <cstdint>

// Image offset of the order list: directly behind the 12-byte header.
constexpr std::uint16_t OrderListOffset = 12;

// Rows of the order list that play: those with 3 * row < OrderLength, and at least row 0 (the
// sequencer's order advance moves on while the next row's 3 * row is below OrderLength).
inline int PlayedRows(std::uint8_t orderLength) { return orderLength <= 3 ? 1 : (orderLength + 2) / 3; }

// Kind bytes of pattern events. 1..97 are AbsoluteNote, 128..255 RelativeNote;
// 99, 101 and 103..127 are no event.
constexpr std::uint8_t RestEvent = 0;
constexpr std::uint8_t FirstNote = 1;
constexpr std::uint8_t LastNote = 97;
constexpr std::uint8_t EndOfPattern = 98;
constexpr std::uint8_t SetInstrumentEvent = 100;
constexpr std::uint8_t KeyOffEvent = 102;
constexpr std::uint8_t FirstRelativeNote = 128;

// Control nibbles of an instrument program step (the high nibble of its last byte).
constexpr std::uint8_t StayControl = 14;    // the program rests on this step
constexpr std::uint8_t MarkerControl = 15;  // end-of-program marker: back to the first step

// The built-in tune, generated at build time from song/vellomar.song by vellomar-tune-image.
extern const std::uint8_t SongImage[];
extern const std::uint32_t SongImageSize;  // bytes in SongImage

// The image the player reads: the player points it at SongImage before the song header is
// resolved; the offline tools and the tests point it at an image of their own.
extern const std::uint8_t* SongData;

inline std::uint8_t ReadByte(std::uint16_t offset) { return SongData[offset]; }

inline std::uint16_t ReadWord(std::uint16_t offset) {
  return static_cast<std::uint16_t>(ReadByte(offset) | ReadByte(static_cast<std::uint16_t>(offset + 1)) << 8);
}
