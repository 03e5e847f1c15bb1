// Golden renders of the built-in tune: the SHA-256 of its first loop plus ten seconds, as
// signed 16-bit little-endian samples, at the two common device rates. Any change to the
// tune, the synthesizer or their exactness changes these checksums. When the sound is meant
// to change, listen first, then recompute both rows of the table below:
//   loop samples L: build/vellomar-songc song/vellomar.song --report   ("at 44100 Hz: L samples")
//   checksum:       build/vellomar-render --rate R --samples N -o - | sha256sum   with N = L + 10 * R
// (the test's failure message also gives N).
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "song/SongImage.h"
#include "song/Tune.h"
#include "synth/Render.h"
#include "tools/offline/OfflinePlayer.h"

namespace {

struct Golden {
  std::uint32_t rate;
  std::int64_t loopSamples;  // the first loop, measured by the order list's return to row 0
  const char* sha256;        // of the loop plus ten seconds
};

void PrintTo(const Golden& golden, std::ostream* out) { *out << golden.rate << " Hz"; }

std::string Sha256OfRender(std::uint32_t rate, std::int64_t samples) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  StartOfflinePlayer(SongImage, rate);
  static std::int16_t block[4096];
  static unsigned char bytes[2 * 4096];
  for (std::int64_t done = 0; done < samples;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(4096, samples - done));
    RenderSamples(block, count);
    for (std::int32_t i = 0; i < count; ++i) {
      bytes[2 * i] = static_cast<unsigned char>(static_cast<std::uint16_t>(block[i]) & 0xFF);
      bytes[2 * i + 1] = static_cast<unsigned char>(static_cast<std::uint16_t>(block[i]) >> 8);
    }
    EVP_DigestUpdate(context, bytes, 2 * static_cast<std::size_t>(count));
    done += count;
  }
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

class TuneGolden : public testing::TestWithParam<Golden> {};

TEST_P(TuneGolden, FirstLoopPlusTenSecondsIsUnchanged) {
  const Golden& golden = GetParam();
  // The search gives up a second past the tune's announced playtime: a loop that no longer ends
  // fails at once (-1) instead of rendering for minutes.
  const std::int64_t loop = MeasureLoops(SongImage, golden.rate, 1, (TunePlaytimeSeconds + 2) * golden.rate);
  EXPECT_EQ(loop, golden.loopSamples);
  const std::int64_t samples = loop + 10 * static_cast<std::int64_t>(golden.rate);
  EXPECT_EQ(Sha256OfRender(golden.rate, samples), golden.sha256) << "over " << samples << " samples";
}

INSTANTIATE_TEST_SUITE_P(Rates, TuneGolden,
                         testing::Values(Golden{44100, 9521312, "2ce1c8a4ff181d231148bc23b20812447c9e4719cbbfabc8de08c3f21a71ebc2"},
                                         Golden{48000, 10368032, "41b6960744d840b176d8dc928bac2b30c5580ebd723d8d5d8d41f2c4dea467d9"}),
                         [](const testing::TestParamInfo<Golden>& info) { return std::to_string(info.param.rate) + "Hz"; });

}  // namespace
