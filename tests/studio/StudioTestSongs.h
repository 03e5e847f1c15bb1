// The songs and the reference renders that the studio's in-process tests hold the studio to: the
// built-in tune, the tune with one note moved (an edit first heard in a given row), and the
// composer's render of any stretch of a song, which is what the studio must play there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "song/SongImage.h"
#include "song/Voices.h"
#include "tools/playback/VoiceRender.h"

namespace studio_test {

// A low rate keeps the tune's rows short to play; a tick is still 100 samples.
constexpr std::uint32_t Rate = 8000;

inline std::vector<std::uint8_t> Tune() { return std::vector<std::uint8_t>(SongImage, SongImage + SongImageSize); }

inline std::uint16_t Word(const std::vector<std::uint8_t>& image, std::size_t at) {
  return static_cast<std::uint16_t>(image[at] | image[at + 1] << 8);
}

// The tune with the first note of the pattern that voice plays in row moved up two semitones.
inline std::vector<std::uint8_t> EditedTune(int row, int voice) {
  std::vector<std::uint8_t> image = Tune();
  const std::uint16_t base = static_cast<std::uint16_t>(Word(image, 0) - 2);
  const std::uint16_t table = static_cast<std::uint16_t>(Word(image, 2) - base);
  const int pattern = image[static_cast<std::size_t>(12 + 3 * row + voice)];
  std::size_t at = static_cast<std::uint16_t>(Word(image, table + 2 * pattern) - base);
  while (!(image[at] >= FirstNote && image[at] <= LastNote)) at += image[at] >= FirstRelativeNote ? 1 : 2;
  image[at] = static_cast<std::uint8_t>(image[at] + 2);
  return image;
}

// The composer's render: from the first sample of row, samples long, hearing only heard.
inline std::vector<std::int16_t> Reference(const std::vector<std::uint8_t>& image, int row, std::int64_t samples,
                                           VoiceSet heard = AllVoices) {
  playback::RenderRequest request;
  request.FromRow = row;
  request.Samples = samples;
  playback::RenderSpan span;
  std::string problem;
  EXPECT_TRUE(playback::FindRenderSpan(image.data(), image.size(), Rate, request, std::int64_t{1} << 32, span, problem))
      << problem;
  playback::StartAtSample(image.data(), Rate, span.Start);
  std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
  std::int16_t* const none[VoiceCount] = {};
  playback::RenderVoices(out.data(), heard, none, static_cast<std::int32_t>(samples));
  return out;
}

}  // namespace studio_test
