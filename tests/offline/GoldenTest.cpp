// Golden renders of the built-in tune: the SHA-256 of its first loop plus ten seconds, as
// signed 16-bit little-endian samples, at the two common device rates (tests/data/tune-golden.tsv).
// Any change to the tune, the synthesizer or their exactness changes these checksums. When the
// sound is meant to change, listen first, then let the render rewrite the file's figures:
//   cmake --build --preset default --target rewrite-golden
// (which runs this test with VELLOMAR_REWRITE_GOLDEN=1: each rate's figures are written instead
// of compared).
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "song/SongImage.h"
#include "song/Tune.h"
#include "synth/Render.h"
#include "tools/playback/OfflinePlayer.h"

using playback::MeasureLoops;
using playback::StartOfflinePlayer;

namespace {

struct Golden {
  std::uint32_t rate;
  std::int64_t loopSamples;  // the first loop, measured by the order list's return to row 0
  std::string sha256;        // of the loop plus ten seconds
};

void PrintTo(const Golden& golden, std::ostream* out) { *out << golden.rate << " Hz"; }

const std::string GoldenFile = VELLOMAR_TEST_DATA "/tune-golden.tsv";

// The file's lines: comments, and a row "rate, loop samples, sha256" (tab-separated) a rate.
std::vector<std::string> GoldenLines() {
  std::ifstream in(GoldenFile);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<Golden> ReadGoldens() {
  std::vector<Golden> goldens;
  for (const std::string& line : GoldenLines()) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Golden golden{};
    if (fields >> golden.rate >> golden.loopSamples >> golden.sha256) goldens.push_back(golden);
  }
  return goldens;
}

// The rate's row with new figures, the rest of the file as it was: written to a temporary
// file beside it and renamed over it.
void RewriteGolden(const Golden& golden) {
  std::ostringstream text;
  for (const std::string& line : GoldenLines()) {
    std::istringstream fields(line);
    std::uint32_t rate = 0;
    if (line.empty() || line[0] == '#' || !(fields >> rate) || rate != golden.rate) {
      text << line << "\n";
    } else {
      text << golden.rate << "\t" << golden.loopSamples << "\t" << golden.sha256 << "\n";
    }
  }
  const std::string temporary = GoldenFile + ".new";
  std::ofstream(temporary) << text.str();
  std::filesystem::rename(temporary, GoldenFile);
}

bool Rewriting() {
  const char* rewrite = std::getenv("VELLOMAR_REWRITE_GOLDEN");
  return rewrite != nullptr && std::string(rewrite) == "1";
}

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
  if (Rewriting()) {
    ASSERT_GT(loop, 0) << "the tune's loop does not end within its playtime";
    const Golden measured{golden.rate, loop,
                          Sha256OfRender(golden.rate, loop + 10 * static_cast<std::int64_t>(golden.rate))};
    RewriteGolden(measured);
    std::printf("[ rewrote  ] %u Hz: %lld loop samples, %s\n", measured.rate,
                static_cast<long long>(measured.loopSamples), measured.sha256.c_str());
    return;
  }
  EXPECT_EQ(loop, golden.loopSamples);
  const std::int64_t samples = loop + 10 * static_cast<std::int64_t>(golden.rate);
  EXPECT_EQ(Sha256OfRender(golden.rate, samples), golden.sha256) << "over " << samples << " samples";
}

INSTANTIATE_TEST_SUITE_P(Rates, TuneGolden, testing::ValuesIn(ReadGoldens()),
                         [](const testing::TestParamInfo<Golden>& info) {
                           return std::to_string(info.param.rate) + "Hz";
                         });

}  // namespace
