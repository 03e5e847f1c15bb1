// Voices on the command line: the voice lists of --mute and --solo ("0,2", "0-1"), and the two
// option rows that every tool which plays the tune shares, so that the renderer and the studio
// read them alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "song/Voices.h"
#include "tools/cli/CommandLine.h"

// "0", "2", "0,2", "0-1", "0,1-2": voice numbers 0 to 2 and ranges of them (low to high),
// separated by commas. False, with problem set, for anything else (an empty list or item,
// another number, a range downwards, a voice named twice).
bool ParseVoiceList(std::string_view text, VoiceSet& voices, std::string& problem);

namespace cli {

// --mute LIST and --solo LIST, either of them, once: Options has `VoiceSet Heard` (the voices
// the mix hears) and `bool VoicesGiven`.
template <class Options>
std::vector<Option<Options>> HeardOptions() {
  auto set = [](Options& o, const std::string& option, const std::string& value) {
    if (o.VoicesGiven) Fail("give --mute or --solo once");
    o.VoicesGiven = true;
    VoiceSet voices = 0;
    std::string problem;
    if (!ParseVoiceList(value, voices, problem)) Fail(option + ": " + problem);
    o.Heard = option == "--solo" ? voices : static_cast<VoiceSet>(AllVoices & ~voices);
  };
  return {
      {"--mute", "", "LIST",
       "leave voices out of the mix (LIST: voices 0, 1, 2 and ranges, such as\n0,2 or 0-1): they count as 0 in its "
       "sum, which is still divided by 3",
       [set](Options& o, const std::string& v) { set(o, "--mute", v); }},
      {"--solo", "", "LIST", "hear only these voices, as --mute leaves the others out",
       [set](Options& o, const std::string& v) { set(o, "--solo", v); }},
  };
}

}  // namespace cli
