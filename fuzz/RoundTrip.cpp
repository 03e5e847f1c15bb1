// Fuzz target for assemble, disassemble, assemble: every source that assembles gives an image
// that the disassembler turns back into source (plain, and with the first source's names,
// sections and chords), and that source assembles to the very same bytes, saying every cut
// of a row that it makes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongDisassemble.h"

using songlib::AssembleSong;
using songlib::DisassembleSong;
using songlib::SongAnnotations;

namespace {

[[noreturn]] void Fault(const std::string& what, const std::string& source) {
  std::fprintf(stderr, "%s\n--- the source:\n%s\n", what.c_str(), source.c_str());
  std::abort();
}

void ExpectSameBytesBack(const std::vector<std::uint8_t>& image, const SongAnnotations* notes) {
  std::string source, problem;
  if (!DisassembleSong(image.data(), image.size(), "fuzz.bin", source, problem, notes)) {
    Fault("the disassembler refused an image that the assembler made: " + problem, "");
  }
  std::vector<std::uint8_t> again;
  std::string error;
  SongAnnotations back;
  if (!AssembleSong(source, "disassembled.song", again, error, &back))
    Fault("the disassembled source does not assemble: " + error, source);
  if (again != image) Fault("the disassembled source assembles to other bytes", source);
  // Where a row cuts a pattern the disassembly says so, and only there.
  for (const songlib::SongWarning& w : back.Warnings) {
    if (w.Text.find("say that the cut is meant") != std::string::npos || w.Text.find("is marked cut") != std::string::npos) {
      Fault("the disassembled source warns of a row's cut: " + w.Text, source);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> image;
  std::string error;
  SongAnnotations notes;
  if (!AssembleSong(text, "fuzz.song", image, error, &notes)) return 0;
  ExpectSameBytesBack(image, nullptr);
  ExpectSameBytesBack(image, &notes);
  return 0;
}
