// Fuzz target for the song assembler: any text at all goes to the assembler, which either
// refuses it with a message or makes an image that the checker accepts (the assembler refuses
// every song the player could not play). AddressSanitizer and UndefinedBehaviorSanitizer watch
// the lexer, the parser and the build of the image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongCheck.h"

using songlib::AssembleSong;
using songlib::CheckSongImage;
using songlib::SongAnnotations;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> image;
  std::string error;
  SongAnnotations notes;
  if (!AssembleSong(text, "fuzz.song", image, error, &notes)) {
    if (error.empty()) {
      std::fprintf(stderr, "the assembler refused a source without a message\n");
      std::abort();
    }
    return 0;
  }
  std::string problem;
  if (!CheckSongImage(image.data(), image.size(), problem)) {
    std::fprintf(stderr, "the assembler made an image that the checker refuses: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
