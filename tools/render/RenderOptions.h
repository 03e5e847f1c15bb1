// vellomar-render's command line: its options as one table (tools/cli/CommandLine.h), parsed
// into RenderOptions. A new option is one more row of the table and one more field here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/CommandLine.h"
#include "tools/playback/VoiceRender.h"

namespace render {

// The longest call of RenderSamples that --chunk allows; the render block and the writers'
// buffers are sized from it.
constexpr std::int32_t MaxChunk = 1048576;
constexpr std::int32_t DefaultChunk = 4096;
constexpr std::uint32_t DefaultRate = 48000;
constexpr std::uint32_t LowestRate = 80;  // below this a tick would last no sample at all
constexpr std::uint32_t HighestRate = 1000000;
constexpr std::int64_t MaxSamples = std::int64_t{1} << 36;  // about four days at 200000 Hz
constexpr int MaxLoops = 1000;
constexpr int MaxOrderRow = 255;  // an order list has at most 85 played rows; a byte counts them

// How each sample is stored: signed 16-bit (the player's own samples, unchanged), signed
// 24-bit (the sample times 256) or 32-bit float (the sample divided by 32768); all exact.
enum class Encoding { S16, S24, F32 };

struct RenderOptions {
  std::string Song;                      // a song image or source; empty for the built-in tune, "-" for standard input
  std::uint32_t Rate = DefaultRate;
  std::optional<std::int64_t> Samples;
  std::optional<std::string> Seconds;    // turned into samples once the rate is known
  std::optional<int> Loops;
  int FromRow = 0;                       // the order row whose first sample starts the render
  std::optional<int> ToRow;              // the order row whose end ends it
  VoiceSet Heard = AllVoices;            // the voices that the mix hears (--mute, --solo)
  bool VoicesGiven = false;              // --mute or --solo was given
  bool Stems = false;                    // one more output per voice, that voice alone
  std::int32_t Chunk = DefaultChunk;
  std::string Output;                    // "-" for standard output
  std::optional<std::string> Format;     // an output type by name; otherwise from the output's name
  std::optional<Encoding> SampleEncoding;
  int Channels = 1;                      // 2: the mono signal on both channels
  bool Quiet = false;
  bool Help = false;
  bool Version = false;
};

const std::vector<cli::Option<RenderOptions>>& RenderOptionTable();

// The options of args (without the program's name), with every value checked; Fail on any
// fault. --seconds is turned into Samples here.
RenderOptions ParseRenderArgs(const std::vector<std::string>& args);

std::string RenderUsage();

const char* EncodingName(Encoding encoding);  // "s16", "s24", "f32"
int BytesPerSample(Encoding encoding);

}  // namespace render
