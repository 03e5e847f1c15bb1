/*
 * Turns the text of a voice list into a bit set in which voice v is the bit 1 << v: "0,1-2" gives
 * 1, then 2 and 4, together 7. On a refusal, voices may already hold the items read so far, so a
 * caller uses it only when the result is true.
 */
#include "tools/cli/Voices.h"

namespace {

// One voice number of a list; -1 for anything else.
int VoiceNumber(std::string_view item) {
  if (item.size() != 1 || item[0] < '0' || item[0] >= '0' + VoiceCount) return -1;
  return item[0] - '0';
}

}  // namespace

bool ParseVoiceList(std::string_view text, VoiceSet& voices, std::string& problem) {
  voices = 0;
  const std::string why = "a voice list is voice numbers 0, 1 and 2 or ranges of them separated by commas, such as "
                          "0,2 or 0-1";
  if (text.empty()) {
    problem = "an empty voice list: " + why;
    return false;
  }
  std::size_t i = 0;
  while (true) {
    // The last item has no comma after it and ends with the text. After a trailing comma, as in
    // "0,", that item is empty and VoiceNumber refuses it.
    const std::size_t comma = std::min(text.find(',', i), text.size());
    const std::string_view item = text.substr(i, comma - i);
    const std::size_t dash = item.find('-');
    const int first = VoiceNumber(item.substr(0, dash));
    // Everything after the first dash must be one digit, so "0-1-2" is refused, while "1-1" is
    // simply voice 1.
    const int last = dash == std::string_view::npos ? first : VoiceNumber(item.substr(dash + 1));
    if (first < 0 || last < 0) {
      problem = "'" + std::string(item) + "' in '" + std::string(text) + "' is no voice: " + why;
      return false;
    }
    if (last < first) {
      problem = "the range '" + std::string(item) + "' in '" + std::string(text) + "' runs downwards: give it as " +
                std::to_string(last) + "-" + std::to_string(first);
      return false;
    }
    for (int v = first; v <= last; ++v) {
      const auto bit = static_cast<VoiceSet>(1 << v);
      if (voices & bit) {
        problem = "voice " + std::to_string(v) + " is named twice in '" + std::string(text) + "'";
        return false;
      }
      voices |= bit;
    }
    if (comma == text.size()) return true;
    i = comma + 1;
  }
}
