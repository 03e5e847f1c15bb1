// Rendering with voices left out and from any order row: the same samples as the player's own
// render, and the mix rule with muted voices counting as 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <vector>

#include "song/SongImage.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "tests/support/TestSupport.h"
#include "tools/cli/Voices.h"
#include "tools/playback/VoiceRender.h"
#include "tools/playback/OfflinePlayer.h"

using playback::FindRenderSpan;
using playback::MeasureLoops;
using playback::MixHeard;
using playback::RenderCapturing;
using playback::RenderRequest;
using playback::RenderSpan;
using playback::RenderVoices;
using playback::RowChangedInLastSample;
using playback::StartAtSample;
using playback::StartOfflinePlayer;
using playback::StemPath;

namespace {

std::vector<std::int16_t> PlainRender(std::uint32_t rate, std::int64_t samples) {
  StartOfflinePlayer(SongImage, rate);
  std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
  for (std::int64_t done = 0; done < samples;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(4096, samples - done));
    RenderSamples(out.data() + done, count);
    done += count;
  }
  return out;
}

// Renders with RenderVoices in blocks of 1000 samples: the mix of the heard voices and the
// three stems.
struct VoiceRender {
  std::vector<std::int16_t> Mix, Stems[VoiceCount];
};
VoiceRender RenderHeard(std::int64_t samples, VoiceSet heard) {
  VoiceRender r;
  r.Mix.resize(static_cast<std::size_t>(samples));
  for (auto& s : r.Stems) s.resize(static_cast<std::size_t>(samples));
  for (std::int64_t done = 0; done < samples;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(1000, samples - done));
    std::int16_t* const stems[VoiceCount] = {r.Stems[0].data() + done, r.Stems[1].data() + done, r.Stems[2].data() + done};
    RenderVoices(r.Mix.data() + done, heard, stems, count);
    done += count;
  }
  return r;
}

// The capturing render against RenderSamples: the same samples and the same player state, and
// voice outputs that are the ones RenderSamples leaves after each sample; for the tune and for
// every conformance image (row ends met by each voice, events of every kind), at rates whose
// ticks fall differently and in calls of sizes that split the ticks anywhere.
TEST(VoiceRender, CapturingRendersAsRenderSamples) {
  std::vector<std::vector<std::uint8_t>> images = {std::vector<std::uint8_t>(SongImage, SongImage + SongImageSize)};
  const std::filesystem::path vectors = std::filesystem::path(VELLOMAR_SOURCE_DIR) / "tests" / "data" / "vectors";
  for (const auto& entry : std::filesystem::directory_iterator(vectors)) {
    if (entry.path().extension() == ".bin") images.push_back(ReadFileBytes(entry.path().string()));
  }
  ASSERT_GE(images.size(), 17u);
  for (const std::vector<std::uint8_t>& image : images) {
    for (std::uint32_t rate : {8000u, 44100u}) {
      const std::int64_t samples = 3 * rate;
      StartOfflinePlayer(image.data(), rate);
      std::vector<std::int16_t> plain(static_cast<std::size_t>(samples));
      std::vector<std::int32_t> outs[VoiceCount];
      for (std::int64_t i = 0; i < samples; ++i) {
        RenderSamples(&plain[static_cast<std::size_t>(i)], 1);
        for (int v = 0; v < VoiceCount; ++v) outs[v].push_back(VoiceOut[v]);
      }
      const PlayerSnapshot after = CaptureState();

      StartOfflinePlayer(image.data(), rate);
      std::vector<std::int16_t> mix(static_cast<std::size_t>(samples));
      std::vector<std::int32_t> captured[VoiceCount];
      for (auto& c : captured) c.resize(static_cast<std::size_t>(samples));
      const std::int32_t chunks[] = {1, 550, 551, 552, 4096, 99999};
      std::int64_t done = 0;
      for (int k = 0; done < samples; ++k) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(chunks[k % 6], samples - done));
        std::int32_t* const voices[VoiceCount] = {captured[0].data() + done, captured[1].data() + done,
                                                  captured[2].data() + done};
        RenderCapturing(mix.data() + done, voices, n);
        done += n;
      }
      EXPECT_TRUE(mix == plain) << image.size() << "-byte image at " << rate << " Hz";
      for (int v = 0; v < VoiceCount; ++v) EXPECT_TRUE(captured[v] == outs[v]) << "voice " << v;
      EXPECT_EQ(FirstDifference(CaptureState(), after), "") << image.size() << "-byte image at " << rate << " Hz";
    }
  }
}

TEST(VoiceRender, VoiceListsNameEachVoiceOnce) {
  struct Case { const char* Text; bool Good; VoiceSet Voices; };
  const Case cases[] = {{"0", true, 1},      {"2", true, 4},     {"0,2", true, 5},  {"2,1,0", true, 7},
                        {"", false, 0},      {"3", false, 0},    {"0,", false, 0},  {",1", false, 0},
                        {"0,0", false, 0},   {"01", false, 0},   {"-1", false, 0},  {"0 1", false, 0},
                        {"bass", false, 0},
                        // Ranges, low to high, alone or among single voices.
                        {"0-1", true, 3},    {"0-2", true, 7},   {"1-1", true, 2},  {"0,1-2", true, 7},
                        {"2-0", false, 0},   {"0-", false, 0},   {"-2", false, 0},  {"0-3", false, 0},
                        {"0-1,1", false, 0}, {"0--1", false, 0}, {"0-1-2", false, 0}};
  for (const Case& c : cases) {
    VoiceSet voices = 0;
    std::string problem;
    EXPECT_EQ(ParseVoiceList(c.Text, voices, problem), c.Good) << "'" << c.Text << "'";
    if (c.Good) {
      EXPECT_EQ(voices, c.Voices) << c.Text;
    } else {
      EXPECT_FALSE(problem.empty()) << c.Text;
    }
  }
}

TEST(VoiceRender, MutedVoicesCountAsZeroInASumThatIsStillDividedByThree) {
  const std::int32_t out[VoiceCount] = {-30000, 29999, 5};
  EXPECT_EQ(MixHeard(out, AllVoices), (-30000 + 29999 + 5) / 3);
  EXPECT_EQ(MixHeard(out, 1), -10000);
  EXPECT_EQ(MixHeard(out, 2), 9999);
  EXPECT_EQ(MixHeard(out, 4), 1);     // 5 / 3
  EXPECT_EQ(MixHeard(out, 3), 0);     // -1 / 3 truncates toward zero
  EXPECT_EQ(MixHeard(out, 0), 0);
}

// The whole loop of the tune and ten seconds more, at two rates: the voice outputs that the
// render reads after every sample are the ones mixed, each stem is its voice's share by the mix
// rule, and the player ends where RenderSamples leaves it.
TEST(VoiceRender, StemsAreEachVoicesShareOfTheMixAndThePlayerRunsAsAlways) {
  for (std::uint32_t rate : {11025u, 8000u}) {
    const std::int64_t samples = MeasureLoops(SongImage, rate, 1, std::int64_t{1} << 32) + 10 * rate;
    const std::vector<std::int16_t> plain = PlainRender(rate, samples);
    const PlayerSnapshot after = CaptureState();

    StartOfflinePlayer(SongImage, rate);
    std::vector<std::int32_t> outs[VoiceCount];
    std::int16_t mixed;
    for (std::int64_t i = 0; i < samples; ++i) {
      RenderSamples(&mixed, 1);
      for (int v = 0; v < VoiceCount; ++v) outs[v].push_back(VoiceOut[v]);
    }
    std::int64_t wrong = 0;
    for (std::int64_t i = 0; i < samples; ++i) {
      wrong += (outs[0][i] + outs[1][i] + outs[2][i]) / 3 != plain[i];
    }
    EXPECT_EQ(wrong, 0) << rate << " Hz: samples whose voice outputs do not mix to the player's sample";

    StartOfflinePlayer(SongImage, rate);
    const VoiceRender all = RenderHeard(samples, AllVoices);
    EXPECT_TRUE(all.Mix == plain) << rate << " Hz";
    EXPECT_EQ(FirstDifference(CaptureState(), after), "") << rate << " Hz";
    for (int v = 0; v < VoiceCount; ++v) {
      std::int64_t off = 0;
      for (std::int64_t i = 0; i < samples; ++i) off += all.Stems[v][i] != outs[v][i] / 3;
      EXPECT_EQ(off, 0) << rate << " Hz, voice " << v;
    }
    // Leaving voices out: every pair, one voice, none.
    for (VoiceSet heard : {VoiceSet{3}, VoiceSet{5}, VoiceSet{6}, VoiceSet{2}, VoiceSet{0}}) {
      StartOfflinePlayer(SongImage, rate);
      const VoiceRender part = RenderHeard(samples, heard);
      std::int64_t off = 0;
      for (std::int64_t i = 0; i < samples; ++i) {
        std::int32_t sum = 0;
        for (int v = 0; v < VoiceCount; ++v) sum += (heard >> v & 1) ? outs[v][i] : 0;
        off += part.Mix[i] != sum / 3;
      }
      EXPECT_EQ(off, 0) << rate << " Hz, voices " << int{heard};
      EXPECT_EQ(FirstDifference(CaptureState(), after), "") << rate << " Hz, voices " << int{heard};
    }
  }
}

TEST(VoiceRender, StemsAreNamedAfterTheMix) {
  EXPECT_EQ(StemPath("tune.wav", 0), "tune.voice0.wav");
  EXPECT_EQ(StemPath("out/tune.flac", 2), "out/tune.voice2.flac");
  EXPECT_EQ(StemPath("out.d/tune", 1), "out.d/tune.voice1");
  EXPECT_EQ(StemPath(".hidden", 1), ".hidden.voice1");
  EXPECT_EQ(StemPath("a.b.raw", 0), "a.b.voice0.raw");
}

// From the first sample of a row: exactly the samples of a full render from that point, for
// rows early and late, at rates whose ticks fall differently.
TEST(VoiceRender, FromARowIsTheTailOfAFullRender) {
  for (std::uint32_t rate : {8000u, 11025u, 44100u, 48000u}) {
    const std::int64_t loop = MeasureLoops(SongImage, rate, 1, std::int64_t{1} << 32);
    const std::vector<std::int16_t> full = PlainRender(rate, loop + rate);
    std::int64_t previousStart = -1;
    for (int row : {0, 1, 7, 13, 22, 31}) {
      // The first samples of the row, and for the last row its whole tail and half a second of
      // the next loop.
      const std::int64_t length = row == 31 ? std::int64_t{-1} : std::int64_t{rate / 4};
      RenderSpan span;
      std::string problem;
      ASSERT_TRUE(FindRenderSpan(SongImage, SongImageSize, rate, RenderRequest{row, -1, length, -1}, loop * 2, span, problem)) << problem << " row " << row << " rate " << rate;
      EXPECT_GT(span.Start, previousStart) << rate << " Hz, row " << row;
      previousStart = span.Start;
      if (row == 31) {
        EXPECT_EQ(span.End, loop) << rate << " Hz: the last row ends the loop";
      }
      StartAtSample(SongImage, rate, span.Start);
      const VoiceRender tail = RenderHeard(span.End - span.Start + (row == 31 ? rate / 2 : 0), AllVoices);
      EXPECT_TRUE(std::equal(tail.Mix.begin(), tail.Mix.end(), full.begin() + span.Start))
          << rate << " Hz, row " << row;
    }
  }
}

// A last row ends the span where the next row begins; one before the first row wraps past the
// loop point; loops count from the tune's start.
TEST(VoiceRender, SpansEndAtALastRowOrALoop) {
  const std::uint32_t rate = 8000;
  const std::int64_t loop = MeasureLoops(SongImage, rate, 1, std::int64_t{1} << 32);
  const std::int64_t limit = 4 * loop;
  auto span = [&](RenderRequest request) {
    RenderSpan s;
    std::string problem;
    EXPECT_TRUE(FindRenderSpan(SongImage, SongImageSize, rate, request, limit, s, problem)) << problem;
    return s;
  };
  auto start = [&](int row) { return span(RenderRequest{row, -1, 0, -1}).Start; };
  EXPECT_EQ(span(RenderRequest{}).Start, 0);
  EXPECT_EQ(span(RenderRequest{}).End, loop);
  EXPECT_EQ(span(RenderRequest{4, 9, -1, -1}).Start, start(4));
  EXPECT_EQ(span(RenderRequest{4, 9, -1, -1}).End, start(10));
  EXPECT_EQ(span(RenderRequest{4, 4, -1, -1}).End, start(5));
  // Row 1 of the second loop ends with the 34th row change; the second loop is not a copy of the
  // first (the voices' ticks have drifted), so it is counted.
  StartOfflinePlayer(SongImage, rate);
  std::int64_t changes = 0, samples = 0;
  for (std::int16_t scratch; changes < 34; ++samples) {
    RenderSamples(&scratch, 1);
    changes += RowChangedInLastSample();
  }
  EXPECT_EQ(span(RenderRequest{30, 1, -1, -1}).End, samples);
  EXPECT_EQ(span(RenderRequest{5, -1, -1, 2}).End, 2 * loop);
  EXPECT_EQ(span(RenderRequest{5, -1, 100, -1}).End, start(5) + 100);

  struct Bad { RenderRequest Request; const char* Says; };
  const Bad bad[] = {{{32, -1, -1, -1}, "no row 32 to start from: the song plays rows 0 to 31"},
                     {{-1, -1, -1, -1}, "no row -1"},
                     {{0, 32, -1, -1}, "no row 32 to end with"},
                     {{0, 3, 100, -1}, "only one end"},
                     {{0, -1, 100, 2}, "only one end"},
                     {{0, -1, -1, 5}, "the first 5 loops of this song at 8000 Hz last longer than the renderer's limit"},
                     {{0, -1, 5 * loop, -1}, "the render would end past the renderer's limit"},
                     {{31, -1, 4 * loop, -1}, "the render would end past the renderer's limit"}};
  for (const Bad& b : bad) {
    RenderSpan s;
    std::string problem;
    EXPECT_FALSE(FindRenderSpan(SongImage, SongImageSize, rate, b.Request, limit, s, problem)) << b.Says;
    EXPECT_NE(problem.find(b.Says), std::string::npos) << problem;
  }
}

}  // namespace
