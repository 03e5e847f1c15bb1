// The song disassembler: a song image back to song source (song/FORMAT.md) that assembles to
// the same bytes. Patterns, instruments and programs are named pattern_7, instrument_3,
// program_2 after their numbers, or after a source's names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace songlib {

struct SongAnnotations;

// On success fills source and returns true. Refuses, with problem set, an image that the
// checker refuses and one whose layout the song format cannot express (regions out of the
// assembler's order, gaps, overlaps, shared bytes, unreachable data that is not well formed).
// imageName is named in the source's first comment.
bool DisassembleSong(const std::uint8_t* bytes, std::size_t size, const std::string& imageName, std::string& source,
                     std::string& problem);

// The same, with the names, bar and beat, sections and chords of notes (taken from a source by
// the assembler) where the image has the things they belong to: patterns, instruments and
// programs by number, sections and row chords by order row, pattern chords by pattern.
bool DisassembleSong(const std::uint8_t* bytes, std::size_t size, const std::string& imageName, std::string& source,
                     std::string& problem, const SongAnnotations* notes);

// How to write it: the compact form (several events a line, bar lines, a default duration,
// repeats, copies; the defaults of load and orderlength left out), or with Long one event a
// line and every header field given.
struct DisassemblyOptions {
  const SongAnnotations* Notes = nullptr;
  bool Long = false;
};
bool DisassembleSong(const std::uint8_t* bytes, std::size_t size, const std::string& imageName, std::string& source,
                     std::string& problem, const DisassemblyOptions& options);

}  // namespace songlib
