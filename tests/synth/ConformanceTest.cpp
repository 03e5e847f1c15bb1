// The conformance vectors: sixteen small images, each rendered at its rate in calls of its
// chunk size from the start of playback, against the exact output of an independent
// implementation of the same definition (tests/data/vectors/README.md).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "synth/PlayerState.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string VectorDir = std::string(VELLOMAR_SOURCE_DIR) + "/tests/data/vectors/";

struct Vector {
  std::string Image;
  std::uint32_t Rate;
  std::size_t Samples;
  std::size_t Chunk;
  std::string Expected;
};

std::vector<Vector> LoadManifest() {
  std::vector<Vector> vectors;
  std::ifstream in(VectorDir + "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    Vector v;
    std::string sha;
    fields >> v.Image >> v.Rate >> v.Samples >> v.Chunk >> sha >> v.Expected;
    vectors.push_back(v);
  }
  return vectors;
}

void PrintTo(const Vector& v, std::ostream* os) {
  *os << v.Image << " at " << v.Rate << " Hz, " << v.Samples << " samples in calls of " << v.Chunk;
}

class Conformance : public ::testing::TestWithParam<Vector> {};

TEST_P(Conformance, RendersExactly) {
  const Vector& v = GetParam();
  const std::vector<std::uint8_t> image = ReadFileBytes(VectorDir + v.Image);
  const std::vector<std::uint8_t> raw = ReadFileBytes(VectorDir + v.Expected, true);
  ASSERT_EQ(raw.size(), 2 * v.Samples);
  std::vector<std::int16_t> expected(v.Samples);
  for (std::size_t i = 0; i < v.Samples; ++i)
    expected[i] = static_cast<std::int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);

  StartSong(image, v.Rate);
  const std::vector<std::int16_t> actual = Render(v.Samples, v.Chunk);
  for (std::size_t i = 0; i < v.Samples; ++i) {
    ASSERT_EQ(actual[i], expected[i]) << v.Image << " at " << v.Rate << " Hz: first difference at sample " << i;
  }
  EXPECT_EQ(SamplesPlayed, static_cast<std::int64_t>(v.Samples));
}

std::string VectorName(const ::testing::TestParamInfo<Vector>& info) {
  std::string name = info.param.Image.substr(0, info.param.Image.find('.'));
  return name + "_" + std::to_string(info.param.Rate) + "Hz";
}

INSTANTIATE_TEST_SUITE_P(Vectors, Conformance, ::testing::ValuesIn(LoadManifest()), VectorName);

TEST(ConformanceManifest, ListsSixteenVectors) { EXPECT_EQ(LoadManifest().size(), 16u); }

}  // namespace
