// Fuzz target for the song image checker and the renderer: any bytes at all go to the
// checker, and every image it accepts is played for a while. AddressSanitizer watches that no
// read leaves the image, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/Render.h"
#include "tools/playback/OfflinePlayer.h"
#include "tools/songlib/SongCheck.h"

using playback::StartOfflinePlayer;

using songlib::CheckSongImage;

namespace {
constexpr std::uint32_t FuzzRate = 8000;      // low rate: many ticks and events per sample rendered
constexpr std::int32_t FuzzSamples = 40000;   // five seconds: rows end, the order list wraps
std::int16_t Block[FuzzSamples];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem;
  if (!CheckSongImage(data, size, problem)) return 0;
  // A copy of exactly the image's size, so that a read past its end is caught.
  const std::vector<std::uint8_t> image(data, data + size);
  StartOfflinePlayer(image.data(), FuzzRate);
  RenderSamples(Block, FuzzSamples);
  return 0;
}
