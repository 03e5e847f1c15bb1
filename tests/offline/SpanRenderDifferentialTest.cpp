// The render loop by spans (RenderSamples) against the loop that goes one sample at a time
// (RenderSamplesPlain), the definition: both start every call from the same player state, and
// after every call every sample and every value of the player state must be the same. Over
// the tune at the device rates, and over the conformance images and random well-formed images
// at random rates, in calls of random sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "song/SongImage.h"
#include "song/Tune.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "synth/SpanRender.h"
#include "tests/support/TestSupport.h"
#include "tools/playback/OfflinePlayer.h"
#include "tools/songlib/SongCheck.h"

using playback::MeasureLoops;

using songlib::CheckSongImage;

namespace {



// Draws the size of the next call: often small (down to a single sample, now and then none),
// often a refill's worth, sometimes far more than a block.
std::int32_t NextChunk(Random& random) {
  switch (random.In(0, 9)) {
    case 0: return static_cast<std::int32_t>(random.In(0, 3));
    case 1: case 2: return static_cast<std::int32_t>(random.In(1, 64));
    case 3: case 4: case 5: return static_cast<std::int32_t>(random.In(65, 4096));
    default: return static_cast<std::int32_t>(random.Log(4097, 60000));
  }
}

// Renders `total` samples from the state as it stands, both ways from the same state before
// each call; fails at the first difference. The state then goes on from the spans' call.
void ExpectSameRender(std::int64_t total, Random& random, const std::string& what) {
  std::vector<std::int16_t> plain(60000 + 16), spans(60000 + 16);
  PlayerSnapshot before;  // the whole state, the renderers' caches included
  std::int64_t calls = 0;
  for (std::int64_t done = 0; done < total; ++calls) {
    const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(NextChunk(random), total - done));
    SavePlayerState(before);
    std::fill(plain.begin(), plain.end(), 0x5A5A);
    std::fill(spans.begin(), spans.end(), 0x5A5A);
    RenderSamplesPlain(plain.data(), n);
    const std::int64_t plainClock = ShowClockSamplesPlayed;
    const PlayerSnapshot plainState = CaptureState();
    RestorePlayerState(before);
    RenderSamples(spans.data(), n);
    const std::string where = what + ", call " + std::to_string(calls) + " of " + std::to_string(n) +
                              " samples from sample " + std::to_string(done);
    for (std::int32_t i = 0; i < n; ++i)
      ASSERT_EQ(spans[i], plain[i]) << where << ": sample " << done + i << " differs";
    for (std::size_t i = static_cast<std::size_t>(n); i < spans.size(); ++i)
      ASSERT_EQ(spans[i], 0x5A5A) << where << ": written past the count, at " << i - n;
    ASSERT_EQ(ShowClockSamplesPlayed, plainClock) << where;
    ASSERT_EQ(FirstDifference(plainState, CaptureState()), "") << where << ": the player state differs";
    done += n;
  }
}

#ifdef __OPTIMIZE__
constexpr bool Optimized = true;
#else
constexpr bool Optimized = false;  // the sanitizers' debug build: shorter renders
#endif

// The tune: its whole first loop and a second into the next, at each device rate.
class TuneAtRate : public testing::TestWithParam<std::uint32_t> {};

TEST_P(TuneAtRate, SpansRenderAsThePlainLoop) {
  const std::uint32_t rate = GetParam();
  const std::vector<std::uint8_t> image(SongImage, SongImage + SongImageSize);
  const std::int64_t loop = Optimized ? MeasureLoops(image.data(), rate, 1, (TunePlaytimeSeconds + 2) * rate) : 20 * rate;
  ASSERT_GT(loop, 0);
  StartSong(image, rate);
  Random random{rate};
  ExpectSameRender(loop + rate, random, "the tune at " + std::to_string(rate) + " Hz");
  if (Optimized) {
    EXPECT_EQ(OrderStep[0], 0);  // it came round to the first row
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, TuneAtRate,
                         testing::Values(8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 192000u, 200000u),
                         [](const testing::TestParamInfo<std::uint32_t>& info) { return std::to_string(info.param) + "Hz"; });

// A rate for an image: a device rate, or any from 80 Hz (a tick every sample) up.
std::uint32_t RandomRate(Random& random) {
  const std::uint32_t rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000, 200000};
  if (random.In(0, 2) == 0) return rates[random.In(0, 7)];
  return static_cast<std::uint32_t>(random.Log(80, 250000));
}

// The conformance images, each at three random rates for a random stretch of up to 30 seconds.
TEST(SpanRender, ConformanceImagesAtRandomRates) {
  const std::string dir = std::string(VELLOMAR_SOURCE_DIR) + "/tests/data/vectors/";
  std::ifstream manifest(dir + "MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);
  Random random{5};
  int images = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name;
    if (!(fields >> name)) continue;
    const std::vector<std::uint8_t> image = ReadFileBytes(dir + name);
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t rate = RandomRate(random);
      StartSong(image, rate);
      const std::int64_t samples = std::min<std::int64_t>(random.Log(1, 30) * rate, Optimized ? 3000000 : 200000);
      ExpectSameRender(samples, random, name + " at " + std::to_string(rate) + " Hz");
      if (HasFatalFailure()) return;
    }
    ++images;
  }
  EXPECT_EQ(images, 16);
}

// A random song: every event kind, instrument changes, durations of 0 now and then, relative
// notes that wrap, programs with every hold, stays, loop markers and first steps whose control
// nibble is 15, and patterns of uneven lengths so that any voice may end a row.
TestSong RandomSong(Random& random) {
  TestSong song;
  song.LoadAddress = static_cast<std::uint16_t>(random.In(0, 3) == 0 ? random.In(0, 65535) : random.In(1, 9) * 1024);
  song.Speed = static_cast<std::uint8_t>(random.In(0, 20) == 0 ? 0 : random.In(1, 12));
  const int programs = static_cast<int>(random.In(1, 6));
  for (int p = 0; p < programs; ++p) {
    std::vector<StepBytes> steps;
    const int count = static_cast<int>(random.In(1, 6));
    for (int s = 0; s < count; ++s) {
      const bool last = s == count - 1;
      const int control = last ? 14 : (s == 0 && random.In(0, 4) == 0 ? 15 : static_cast<int>(random.In(0, 13)));
      const int waveform = random.In(0, 5) == 0 ? static_cast<int>(random.In(0, 15)) : (4 | static_cast<int>(random.In(0, 15) & 11));
      steps.push_back(MakeStep(static_cast<int>(random.In(-30, 30)), waveform, static_cast<int>(random.In(0, 15)),
                               static_cast<int>(random.In(0, 4095)), control));
    }
    if (random.In(0, 1) == 0) steps.back() = LoopMarker();  // loop instead of staying
    if (steps.size() == 1 && steps[0] == LoopMarker()) steps.insert(steps.begin(), MakeStep(0, 4, 3, 2048));
    song.Programs.push_back(steps);
  }
  const int instruments = static_cast<int>(random.In(1, 6));
  for (int i = 0; i < instruments; ++i)
    song.Instruments.push_back(MakeInstrument(static_cast<int>(random.In(0, programs - 1)), static_cast<int>(random.In(0, 15)),
                                              static_cast<int>(random.In(0, 15)), static_cast<int>(random.In(0, 15)),
                                              static_cast<int>(random.In(0, 15))));
  const int patterns = static_cast<int>(random.In(1, 8));
  for (int p = 0; p < patterns; ++p) {
    std::vector<std::uint8_t> bytes;
    const int events = static_cast<int>(random.In(0, 12));
    for (int e = 0; e < events; ++e) {
      if (random.In(0, 4) == 0) {
        bytes.push_back(SetInstrumentEvent);
        bytes.push_back(static_cast<std::uint8_t>(random.In(0, instruments - 1)));
      }
      const auto duration = static_cast<std::uint8_t>(random.In(0, 40) == 0 ? 0 : random.In(1, 8));
      switch (random.In(0, 5)) {
        case 0: bytes.insert(bytes.end(), {RestEvent, duration}); break;
        case 1: bytes.insert(bytes.end(), {KeyOffEvent, duration}); break;
        case 2: bytes.push_back(static_cast<std::uint8_t>(random.In(FirstRelativeNote, 255))); break;
        default: bytes.insert(bytes.end(), {static_cast<std::uint8_t>(random.In(FirstNote, LastNote)), duration}); break;
      }
    }
    bytes.push_back(EndOfPattern);
    song.Patterns.push_back(bytes);
  }
  const int rows = static_cast<int>(random.In(1, 6));
  song.Order.clear();
  for (int r = 0; r < rows; ++r)
    song.Order.push_back({static_cast<std::uint8_t>(random.In(0, patterns - 1)), static_cast<std::uint8_t>(random.In(0, patterns - 1)),
                          static_cast<std::uint8_t>(random.In(0, patterns - 1))});
  song.OrderLength = static_cast<std::uint8_t>(std::max<int>(1, 3 * rows - static_cast<int>(random.In(0, 2))));
  return song;
}

TEST(SpanRender, RandomWellFormedImagesAtRandomRates) {
  Random random{2024};
  int accepted = 0;
  for (int trial = 0; accepted < (Optimized ? 300 : 60); ++trial) {
    ASSERT_LT(trial, 10000) << "the generator makes too few well-formed images";
    const std::vector<std::uint8_t> image = RandomSong(random).Build();
    std::string problem;
    if (!CheckSongImage(image.data(), image.size(), problem)) continue;
    ++accepted;
    const std::uint32_t rate = RandomRate(random);
    StartSong(image, rate);
    const std::int64_t samples = std::min<std::int64_t>(random.Log(1, 20) * rate, Optimized ? 1000000 : 100000);
    ExpectSameRender(samples, random, "random image " + std::to_string(trial) + " at " + std::to_string(rate) + " Hz");
    if (HasFatalFailure()) return;
  }
}

// A mix step that keeps the voices apart: the voice blocks, sample for sample, are each
// voice's VoiceOut after that sample of the plain loop, pattern ends and idle voices included.
TEST(SpanRender, VoiceBlocksAreEachSamplesVoiceOut) {
  const std::vector<std::uint8_t> image = ReadFileBytes(std::string(VELLOMAR_SOURCE_DIR) + "/tests/data/vectors/img5003.bin");
  constexpr std::int32_t Samples = 11025 * 8;
  StartSong(image, 11025);
  std::vector<std::int16_t> expected[VoiceCount];
  std::int16_t out;
  for (std::int32_t i = 0; i < Samples; ++i) {
    RenderSamplesPlain(&out, 1);
    for (int v = 0; v < VoiceCount; ++v) expected[v].push_back(static_cast<std::int16_t>(VoiceOut[v]));
  }
  const PlayerSnapshot plainState = CaptureState();
  StartSong(image, 11025);
  std::vector<std::int16_t> captured[VoiceCount];
  auto captureVoices = [&captured](std::int16_t* dest, const std::int16_t* v0, const std::int16_t* v1,
                                   const std::int16_t* v2, std::int32_t count) {
    const std::int16_t* voices[VoiceCount] = {v0, v1, v2};
    for (int v = 0; v < VoiceCount; ++v) captured[v].insert(captured[v].end(), voices[v], voices[v] + count);
    std::fill(dest, dest + count, 0);
  };
  std::vector<std::int16_t> silent(Samples);
  Random random{3};
  for (std::int32_t done = 0; done < Samples;) {
    const std::int32_t n = std::min(NextChunk(random), Samples - done);
    RenderSamplesMixed(silent.data() + done, n, captureVoices);
    done += n;
  }
  for (int v = 0; v < VoiceCount; ++v) EXPECT_EQ(captured[v], expected[v]) << "voice " << v;
  EXPECT_EQ(FirstDifference(plainState, CaptureState()), "");
}

}  // namespace
