/*
 * Plays a song image into a mix and separate voice stems, and works out which samples a request
 * covers. FindRenderSpan turns rows, loops or a length into sample positions without touching the
 * player; StartAtSample then restarts the player and plays up to the start, and RenderVoices
 * carries on from the state it leaves. Any other rendering between those two calls would shift the
 * output. The work buffers are static, so one thread at a time may render here.
 */
#include "tools/playback/VoiceRender.h"

#include <algorithm>

#include "song/SongImage.h"
#include "synth/Render.h"
#include "synth/SpanRender.h"
#include "tools/playback/OfflinePlayer.h"
#include "tools/songlib/SongTiming.h"
#include "tools/songlib/SongWalk.h"

namespace playback {

using songlib::LoopEnd;
using songlib::LoopLength;
using songlib::ReadSongHeader;
using songlib::RowChangeSamples;

// Bit v of heard selects out[v]. Outputs 300, -100 and 50 with heard 0b011 sum to 200 and give 66.
std::int16_t MixHeard(const std::int32_t out[VoiceCount], VoiceSet heard) {
  std::int32_t sum = 0;
  for (int v = 0; v < VoiceCount; ++v) {
    if (heard & (1 << v)) sum += out[v];
  }
  // The divisor stays 3 however few voices are heard, so a voice keeps the level it has in the
  // full mix. For 16-bit outputs the cast loses nothing: 3 * -32768 comes back as -32768.
  return static_cast<std::int16_t>(sum / 3);
}

void RenderCapturing(std::int16_t* mix, std::int32_t* const voices[VoiceCount], std::int32_t count) {
  // Where the voices' outputs of the blocks still to come go: each block moves the places on.
  std::int32_t* at[VoiceCount] = {voices[0], voices[1], voices[2]};
  // The places are captured by reference because the renderer may call this several times for one
  // count; a copy would write each block over the last.
  auto mixAndCapture = [&at](std::int16_t* dest, const std::int16_t* v0, const std::int16_t* v1, const std::int16_t* v2,
                             std::int32_t n) {
    MixVoices(dest, v0, v1, v2, n);
    const std::int16_t* const outs[VoiceCount] = {v0, v1, v2};
    for (int v = 0; v < VoiceCount; ++v) {
      std::copy(outs[v], outs[v] + n, at[v]);
      at[v] += n;
    }
  };
  RenderSamplesMixed(mix, count, mixAndCapture);
}

// Each stem that is given, like mix, needs room for count samples. A count of 0 writes nothing.
void RenderVoices(std::int16_t* mix, VoiceSet heard, std::int16_t* const stems[VoiceCount], std::int32_t count) {
  constexpr std::int32_t Block = 4096;
  static std::int16_t played[Block];
  static std::int32_t outs[VoiceCount][Block];
  std::int32_t* const voices[VoiceCount] = {outs[0], outs[1], outs[2]};
  for (std::int32_t done = 0; done < count;) {
    const std::int32_t n = std::min(Block, count - done);
    RenderCapturing(played, voices, n);
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t out[VoiceCount] = {outs[0][i], outs[1][i], outs[2][i]};
      // With every voice heard the player's mix is taken as it stands; otherwise it is dropped and
      // rebuilt from the captured outputs.
      mix[done + i] = heard == AllVoices ? played[i] : MixHeard(out, heard);
      for (int v = 0; v < VoiceCount; ++v) {
        // Each share is truncated by itself, so stems need not add up to the mix: outputs 1, 1, 1
        // mix to 1, but every stem gets 0.
        if (stems[v]) stems[v][done + i] = MixHeard(out, static_cast<VoiceSet>(1 << v));
      }
    }
    done += n;
  }
}

std::string StemPath(const std::string& mixPath, int voice) {
  const std::string tag = ".voice" + std::to_string(voice);
  const std::size_t slash = mixPath.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The last dot may belong to a directory: in "out.d/tune" it is at 3, before the name's start at
  // 6, so the result is "out.d/tune.voice0".
  const std::size_t dot = mixPath.rfind('.');
  // A name without an extension, or one that only begins with a dot, keeps its whole name.
  if (dot == std::string::npos || dot <= nameStart) return mixPath + tag;
  return mixPath.substr(0, dot) + tag + mixPath.substr(dot);
}

namespace {

std::string Samples(std::int64_t n) { return std::to_string(n) + " samples"; }

}  // namespace

bool FindRenderSpan(const std::uint8_t* image, std::size_t size, std::uint32_t rate, const RenderRequest& request,
                    std::int64_t maxSamples, RenderSpan& span, std::string& problem) {
  const int rows = PlayedRows(ReadSongHeader(image).OrderLength);
  const std::string played = rows == 1 ? "the song plays row 0 only" : "the song plays rows 0 to " + std::to_string(rows - 1);
  // Each comparison adds 1 for an end that is given; 0 counts as given, since only negative values
  // mean absent.
  const int ends = (request.ToRow >= 0) + (request.Samples >= 0) + (request.Loops >= 0);
  if (ends > 1) {
    problem = "give only one end: a length, a number of loops or a last row";
    return false;
  }
  if (request.FromRow < 0 || request.FromRow >= rows) {
    problem = "there is no row " + std::to_string(request.FromRow) + " to start from: " + played;
    return false;
  }
  if (request.ToRow >= rows) {
    problem = "there is no row " + std::to_string(request.ToRow) + " to end with: " + played;
    return false;
  }
  const std::string limit = "the renderer's limit of " + Samples(maxSamples) + " (2^36, about four days at 200000 Hz)";
  // The first sample of row N follows the N-th row change; the row change numbered k (from 1)
  // ends the row (k - 1) mod rows. Both are found from the pattern bytes, without synthesis.
  const LoopLength start = RowChangeSamples(image, size, rate, request.FromRow, maxSamples);
  if (start.End == LoopEnd::Never) {
    problem = "row " + std::to_string(request.FromRow) + " is never reached: a row before it never ends";
    return false;
  }
  if (start.End == LoopEnd::OverLimit) {
    problem = "row " + std::to_string(request.FromRow) + " begins later than " + limit;
    return false;
  }
  span.Start = start.Samples;
  // A length needs no row change to end it, so this returns before the search below and also
  // serves a song whose rows never end.
  if (request.Samples >= 0) {
    span.End = span.Start + request.Samples;
    if (span.End > maxSamples) {
      problem = "the render would end past " + limit;
      return false;
    }
    return true;
  }
  std::int64_t target;
  std::string what;  // "... lasts longer than the limit"
  if (request.ToRow >= 0) {
    // Row changes are counted from the tune's start. With 4 rows, FromRow 2 and ToRow 1, the
    // target is 1 + 1 + 4 = 6, and change 6 ends row (6 - 1) mod 4 = 1 on its second playing.
    target = request.ToRow + 1 + (request.ToRow < request.FromRow ? rows : 0);
    what = "the render up to the end of row " + std::to_string(request.ToRow) + " at " + std::to_string(rate) + " Hz lasts";
  } else {
    const int loops = request.Loops < 0 ? 1 : request.Loops;
    // Loops also count from the tune's start, so one loop from row 2 of 4 covers rows 2 and 3
    // only.
    target = static_cast<std::int64_t>(rows) * loops;
    what = (loops == 1 ? "the loop of this song" : "the first " + std::to_string(loops) + " loops of this song") + " at " +
           std::to_string(rate) + " Hz last" + (loops == 1 ? "s" : "");
  }
  const LoopLength end = RowChangeSamples(image, size, rate, target, maxSamples);
  if (end.End == LoopEnd::Never) {
    problem = request.ToRow >= 0 ? "row " + std::to_string(request.ToRow) + " never ends, or a row before it never does"
                                 : "the order list of this song never returns to row 0";
    problem += ": give --seconds or --samples to render a part";
    return false;
  }
  if (end.End == LoopEnd::OverLimit) {
    problem = what + " longer than " + limit + ": give --seconds or --samples to render a part";
    return false;
  }
  span.End = end.Samples;
  return true;
}

// The player is run through the earlier samples because its state at start is what they leave
// behind; the time taken grows with start.
void StartAtSample(const std::uint8_t* image, std::uint32_t rate, std::int64_t start) {
  StartOfflinePlayer(image, rate);
  static std::int16_t scratch[4096];
  for (std::int64_t done = 0; done < start;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(4096, start - done));
    RenderSamples(scratch, count);
    done += count;
  }
}

}  // namespace playback
