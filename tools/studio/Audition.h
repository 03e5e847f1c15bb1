// Audition: one note of one of the song's instruments, played by the player's own rules. The
// song's image with its order list cut to one row whose patterns (pattern 0's entry pointed at
// a pattern of its own) select the instrument, play the note for a number of units and then
// key it off for as many: the player, started on it, plays the note as the song would, with the
// instrument's envelope and program, at the song's speed.
#pragma once

#include <cstdint>
#include <vector>

namespace studio {

// The audition image, or false where the song has no such instrument, the note is none, or
// the image would not fit in 64 KiB.
bool AuditionImage(const std::vector<std::uint8_t>& song, int instrument, int note, int units,
                   std::vector<std::uint8_t>& out);

// The instruments of a song image (its instrument table's entries).
int InstrumentCount(const std::vector<std::uint8_t>& song);

// Units that an audition note sounds before its key off.
constexpr int AuditionUnits = 16;

}  // namespace studio
