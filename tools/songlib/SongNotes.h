// Relative notes that take a voice's note out of the notes 1 to 97 that have a pitch. The
// player carries such a note on modulo 256 and sounds it clamped into 1 to 97: in a source it
// is a slip, not an intent, unless the source says so (the word wrap after the event). The
// assembler refuses the slips; the disassembler marks them, so that its source assembles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace songlib {

struct NoteSlip {
  int Voice = 0;
  int Row = 0;    // the order row in which the voice plays the pattern
  int Loop = 0;   // the loop of the order list in which it first happens, from 1
  int From = 0;   // the voice's note before the relative note, 0 to 255
  int Move = 0;   // -7 to +8
};

// The relative notes, by image offset, of an image that the checker accepts, whose note leaves
// 1 to 97, found by following each voice's note through the played rows as the player does,
// loop after loop, from note 0 at the start. A pattern that its row cuts short hands on no note
// that can be known to the next row's leading relative notes, which are then not judged (each
// chain after a note of its own pattern always is).
std::map<std::size_t, NoteSlip> RelativeNotesOutside(const std::uint8_t* bytes, std::size_t size);

}  // namespace songlib
