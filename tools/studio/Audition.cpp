/*
 * Counts the instruments of a song image and builds a copy of the image that plays one of them.
 * The header's words hold addresses; the first of them less 2 is the base, which turns the others
 * into offsets. The copy gets a short pattern at its end, and the table entry, end address and
 * order list are then changed to lead to it.
 */
#include "tools/studio/Audition.h"

#include "song/SongImage.h"

namespace studio {

namespace {

std::uint16_t Word(const std::vector<std::uint8_t>& image, std::size_t at) {
  return static_cast<std::uint16_t>(image[at] | image[at + 1] << 8);
}

void PutWord(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
  image[at] = static_cast<std::uint8_t>(value & 255);
  image[at + 1] = static_cast<std::uint8_t>(value >> 8 & 255);
}

constexpr std::size_t InstrumentBytes = 3;

}  // namespace

int InstrumentCount(const std::vector<std::uint8_t>& song) {
  if (song.size() < OrderListOffset) return 0;
  // The differences are kept to 16 bits, as the addresses are. With 0x1002, 0x1100 and 0x110C at
  // 0, 4 and 6, the base is 0x1000, the offsets are 256 and 268, and 12 / 3 gives 4 instruments.
  const std::uint16_t base = static_cast<std::uint16_t>(Word(song, 0) - 2);
  const std::uint16_t instruments = static_cast<std::uint16_t>(Word(song, 4) - base);
  const std::uint16_t programs = static_cast<std::uint16_t>(Word(song, 6) - base);
  return programs > instruments ? static_cast<int>((programs - instruments) / InstrumentBytes) : 0;
}

bool AuditionImage(const std::vector<std::uint8_t>& song, int instrument, int note, int units,
                   std::vector<std::uint8_t>& out) {
  // A song too short to reach its order list counts 0 instruments, so it is refused here before
  // its header is read.
  if (instrument < 0 || instrument >= InstrumentCount(song) || note < FirstNote || note > LastNote || units < 1 ||
      units > 255) {
    return false;
  }
  const std::uint8_t pattern[] = {SetInstrumentEvent,
                                  static_cast<std::uint8_t>(instrument),
                                  static_cast<std::uint8_t>(note),
                                  static_cast<std::uint8_t>(units),
                                  KeyOffEvent,
                                  static_cast<std::uint8_t>(units),
                                  EndOfPattern};
  if (song.size() + sizeof pattern > 65536) return false;
  out = song;
  const std::uint16_t base = static_cast<std::uint16_t>(Word(out, 0) - 2);
  const std::uint16_t table = static_cast<std::uint16_t>(Word(out, 2) - base);
  // Taken before the insert, since the old size is the new pattern's offset.
  const std::size_t at = out.size();
  out.insert(out.end(), pattern, pattern + sizeof pattern);
  PutWord(out, table, static_cast<std::uint32_t>(base + at));
  PutWord(out, 8, static_cast<std::uint32_t>(base + out.size()));  // the end address (65536 as 0)
  out[10] = 3;  // one order row, every voice on pattern 0
  out[OrderListOffset] = out[OrderListOffset + 1] = out[OrderListOffset + 2] = 0;
  return true;
}

}  // namespace studio
