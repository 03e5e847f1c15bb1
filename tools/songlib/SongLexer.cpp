/*
 * Cuts source lines into words and decides which words are names or numbers. SplitLine drops
 * blanks and comments; the other functions judge one word at a time. Number builds on ParseNumber
 * and turns a missing or out-of-range value into a thrown SourceError through Fail, while
 * ParseNumber itself reports failure by an empty result.
 */
#include "tools/songlib/SongLexer.h"

#include <cctype>

namespace songlib {

namespace songsrc {

void Fail(int line, const std::string& message) { throw SourceError{line, message}; }

Words SplitLine(const std::string& line) {
  Words words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // '#' is tested only where a word would begin, so "C#5 # up" gives the single word C#5.
    if (i >= line.size() || line[i] == '#') break;
    std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

// ReservedWords is not consulted: "end" passes here, so a caller that must refuse it checks the
// set itself.
bool IsName(const std::string& word) {
  if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0]))) return false;
  for (char c : word) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

const std::set<std::string> ReservedWords = {"end",  "order", "pattern",     "program", "instrument", "load",
                                             "speed", "orderlength", "bar", "beat", "section", "chords", "cut"};
const std::set<std::string> TopLevelWords = {"order", "pattern", "program", "instrument", "load", "speed",
                                             "orderlength", "bar", "beat"};

std::optional<long long> ParseNumber(std::string_view word, bool isSigned) {
  bool negative = false;
  if (isSigned && !word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" stays decimal and is refused at the x.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  // Eight digits at most, leading zeros included, keep the value within 0xFFFFFFFF, so the sum
  // below cannot overflow.
  if (word.empty() || word.size() > 8) return std::nullopt;
  long long value = 0;
  for (char c : word) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  return negative ? -value : value;
}

bool IsNumber(const std::string& word) {
  return !word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) && ParseNumber(word, false).has_value();
}

int Number(int line, const std::string& what, const std::string& word, long long lo, long long hi, bool isSigned) {
  const std::optional<long long> value = ParseNumber(word, isSigned);
  if (!value) Fail(line, what + " '" + word + "' is not a number");
  if (*value < lo || *value > hi) {
    Fail(line, what + " " + word + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
  }
  // The cast keeps the value only while lo and hi themselves fit an int.
  return static_cast<int>(*value);
}

}  // namespace songsrc

}  // namespace songlib
