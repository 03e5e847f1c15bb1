// vellomar-studio's command line: its options as one table (tools/cli/CommandLine.h), parsed
// into StudioOptions, with the conventions every tool follows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cli/CommandLine.h"
#include "tools/playback/VoiceRender.h"

namespace studio {

// The rates the studio asks of a sound output.
constexpr std::uint32_t StudioLowestRate = 8000, StudioHighestRate = 384000;
constexpr int StudioDefaultLatencyMs = 20, StudioLowestLatencyMs = 5, StudioHighestLatencyMs = 500;
constexpr int StudioMaxOrderRow = 255;  // an order list has at most 85 played rows; a byte counts them

struct StudioOptions {
  std::string Song;            // a song source or image: a file, which the studio watches
  int FromRow = 0;             // the order row whose first sample starts the playing
  VoiceSet Heard = AllVoices;  // the voices that the mix hears (--mute, --solo)
  bool VoicesGiven = false;    // --mute or --solo was given
  std::uint32_t Rate = 0;      // 0: the sound output's own
  int LatencyMs = StudioDefaultLatencyMs;  // what the sound output's stream is asked for
  bool Help = false;
  bool Version = false;
};

const std::vector<cli::Option<StudioOptions>>& StudioOptionTable();

// The options of args (without the program's name), every value checked; cli::Fail on any
// fault.
StudioOptions ParseStudioArgs(const std::vector<std::string>& args);

std::string StudioUsage();

}  // namespace studio
