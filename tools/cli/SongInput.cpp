#include "tools/cli/SongInput.h"

#include "tools/cli/CommandLine.h"
#include "tools/cli/Files.h"
#include "tools/songlib/SongCheck.h"
#include "tools/songlib/SongFormat.h"

namespace cli {

std::vector<std::uint8_t> ReadSongImage(const std::string& path) {
  const std::string data = ReadInput(path, songfmt::MaxImageSize, "over 65536 bytes, larger than any song image");
  const std::vector<std::uint8_t> image(data.begin(), data.end());
  std::string problem;
  if (!CheckSongImage(image.data(), image.size(), problem)) {
    if (songfmt::LooksLikeSongSource(data)) {
      Fail(InputName(path) + ": is a song source, not a song image: assemble it first (vellomar-songc " +
           (IsStandardStream(path) ? std::string("SOURCE") : path) + " -o IMAGE)");
    }
    Fail(InputName(path) + ": " + problem);
  }
  return image;
}

}  // namespace cli
