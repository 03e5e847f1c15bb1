// The conformance vectors: sixteen small images, each rendered at its rate in calls of its
// chunk size from the start of playback, against the exact output of an independent
// implementation of the same definition (tests/data/vectors/README.md).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "song/SongImage.h"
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
    ASSERT_EQ(actual[i], expected[i]) << v.Image << ": first difference at " << DescribeSample(image, v.Rate, i);
  }
  EXPECT_EQ(SamplesPlayed, static_cast<std::int64_t>(v.Samples));
}

std::string VectorName(const ::testing::TestParamInfo<Vector>& info) {
  std::string name = info.param.Image.substr(0, info.param.Image.find('.'));
  return name + "_" + std::to_string(info.param.Rate) + "Hz";
}

INSTANTIATE_TEST_SUITE_P(Vectors, Conformance, ::testing::ValuesIn(LoadManifest()), VectorName);

TEST(ConformanceManifest, ListsSixteenVectors) { EXPECT_EQ(LoadManifest().size(), 16u); }

// A difference is reported with the order row and each voice's tick in it. Rows (0, 1, 1) and
// (2, 2, 2) at 44100 Hz: voice 0 meets its end byte at its first tick, sample 551; in sample 552
// voices 1 and 2 take their first tick of the new row, and voice 0 has had none in it yet.
TEST(ConformanceMessage, NamesTheRowAndEachVoicesTickInIt) {
  TestSong song;
  song.OrderLength = 6;
  song.Order = {{0, 1, 1}, {2, 2, 2}};
  song.Patterns = {{60, 1, EndOfPattern}, {50, 10, EndOfPattern}, {70, 5, EndOfPattern}};
  song.Instruments = {MakeInstrument(0, 0, 0, 15, 6)};
  song.Programs = {{MakeStep(0, 4, 0, 2048, 14)}};
  const std::string text = DescribeSample(song.Build(), 44100, 552);
  for (const char* part : {"sample 552 (rendered ", "lies in order row 1 (after 1 row changes)", "voice 0: tick 0 of the row",
                           "voice 1: tick 1 of the row, TickSamples 1, RowWait 4", "voice 2: tick 1 of the row",
                           "EnvState Attack, EnvSamples 1"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in:\n" << text;
  }
}

}  // namespace
