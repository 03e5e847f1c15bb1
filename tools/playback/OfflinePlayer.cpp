#include "tools/playback/OfflinePlayer.h"

#include <algorithm>

#include "song/SongImage.h"
#include "synth/PlayerInit.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "synth/SpanRender.h"

namespace playback {

void StartOfflinePlayer(const std::uint8_t* image, std::uint32_t rate) {
  ClearPlayerState();
  SongData = image;
  SampleRate = rate;
  BuildPeriodTable();
  ResolveSongHeader();
  StartVoices();
}

// A row change is seen in the state after the sample in which it happened: every voice that
// the voice loop served ends its sample with TickSamples of at least 1, while the voice that
// met its pattern's end byte had its count reset to 0 by that tick and nothing more.
bool RowChangedInLastSample() {
  for (int voice = 0; voice < VoiceCount; ++voice) {
    if (TickSamples[voice] == 0) return true;
  }
  return false;
}

std::int64_t RenderUntilLoops(int loops, std::int64_t maxSamples) {
  const std::int64_t rowChanges = static_cast<std::int64_t>(PlayedRows(OrderLength)) * loops;
  std::int64_t samples = 0;
  static std::int16_t scratch[4096];
  for (std::int64_t seen = 0; seen < rowChanges; ++seen) {
    // The renderer looks the next row change up ahead; the samples up to and with it are
    // rendered, in calls of up to 4096, and discarded.
    const std::int64_t before = SamplesBeforePatternEnd(maxSamples - samples);
    if (before < 0) return -1;
    for (std::int64_t left = before + 1; left > 0;) {
      const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, 4096));
      RenderSamples(scratch, n);
      left -= n;
    }
    samples += before + 1;
  }
  return samples;
}

std::int64_t MeasureLoops(const std::uint8_t* image, std::uint32_t rate, int loops, std::int64_t maxSamples) {
  StartOfflinePlayer(image, rate);
  const std::int64_t samples = RenderUntilLoops(loops, maxSamples);
  StartOfflinePlayer(image, rate);
  return samples;
}

}  // namespace playback
