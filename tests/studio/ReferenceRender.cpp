// studio-reference SONG RATE ROW HEARD SAMPLES: what the studio must play from the first
// sample of order row ROW of SONG (a song source or image) at RATE, hearing the voices of
// the set HEARD (bits: voice v is 1 << v), as raw signed 16-bit little-endian samples on
// standard output. The composer's render, from the player's own start: the end-to-end tests'
// reference, which shares none of the studio's way of getting there.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "synth/FloatingPoint.h"
#include "tools/compose/VoiceRender.h"
#include "tools/studio/SongFile.h"

int main(int argc, char** argv) {
  SetExtendedPrecision();
  if (argc != 6) {
    std::fprintf(stderr, "usage: studio-reference SONG RATE ROW HEARD SAMPLES\n");
    return 2;
  }
  std::vector<std::uint8_t> image;
  std::string problem;
  if (!LoadSong(argv[1], image, problem)) {
    std::fprintf(stderr, "studio-reference: %s\n", problem.c_str());
    return 2;
  }
  const auto rate = static_cast<std::uint32_t>(std::atol(argv[2]));
  RenderRequest request;
  request.FromRow = std::atoi(argv[3]);
  const auto heard = static_cast<VoiceSet>(std::atoi(argv[4]));
  request.Samples = std::atoll(argv[5]);
  RenderSpan span;
  if (!FindRenderSpan(image.data(), rate, request, std::int64_t{1} << 36, span, problem)) {
    std::fprintf(stderr, "studio-reference: %s\n", problem.c_str());
    return 2;
  }
  StartAtSample(image.data(), rate, span.Start);
  std::vector<std::int16_t> out(4096);
  std::int16_t* const none[VoiceCount] = {};
  for (std::int64_t done = 0; done < request.Samples;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(4096, request.Samples - done));
    RenderVoices(out.data(), heard, none, count);
    std::fwrite(out.data(), 2, static_cast<std::size_t>(count), stdout);
    done += count;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
