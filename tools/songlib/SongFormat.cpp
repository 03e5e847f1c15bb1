#include "tools/songlib/SongFormat.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace songfmt {

namespace {
// Semitones of the note letters above C.
constexpr const char* SharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr int LetterSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
constexpr int SemitoneOfA = 9;
}  // namespace

std::string NoteName(int note) {
  // Octaves start at C: note 51 is C4, three semitones above A3 (48).
  const int fromC0 = note - A4Note + SemitoneOfA + 4 * 12;
  // Rounds down, where plain division would round towards zero: note 1 gives fromC0 -2 and octave
  // -1, leaving semitone 10, so the name is A#-1.
  const int octave = (fromC0 >= 0 ? fromC0 / 12 : (fromC0 - 11) / 12);
  const int semitone = fromC0 - octave * 12;
  return std::string(SharpNames[semitone]) + std::to_string(octave);
}

std::optional<int> ParseNoteName(std::string_view word) {
  if (word.size() < 2 || word[0] < 'A' || word[0] > 'G') return std::nullopt;
  int semitone = LetterSemitone[word[0] - 'A'];
  std::size_t i = 1;
  if (word[i] == '#' || word[i] == 'b') {
    // Only the names of the twelve pitch classes: C# Db D# Eb F# Gb G# Ab A# Bb.
    const bool sharp = word[i] == '#';
    const char letter = word[0];
    const bool allowed = sharp ? (letter != 'E' && letter != 'B') : (letter != 'C' && letter != 'F');
    if (!allowed) return std::nullopt;
    semitone += sharp ? 1 : -1;
    ++i;
  }
  bool negative = false;
  if (i < word.size() && word[i] == '-') {
    negative = true;
    ++i;
  }
  // One or two digits are required, which also keeps the octave too small to overflow.
  if (i >= word.size() || word.size() - i > 2) return std::nullopt;
  int octave = 0;
  for (; i < word.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(word[i]))) return std::nullopt;
    octave = octave * 10 + (word[i] - '0');
  }
  if (negative) octave = -octave;
  // Db3 has semitone 2 - 1 = 1, so it gives 60 - 12 - 8 = 40, which NoteName writes as C#3.
  return A4Note + (octave - 4) * 12 + (semitone - SemitoneOfA);
}

namespace {

// A quoted word (a run without spaces that begins with a quote) longer than a screen's width
// is shown by its first and last characters around "...", a screen's width in all: a huge word
// in a source or on a command line gives a message of one line. Other words are names of files,
// which are shown whole up to the longest path.
constexpr std::size_t ScreenWidth = 80;
constexpr std::size_t LongestPath = 4096;
constexpr std::size_t WordHead = 60;
constexpr std::size_t WordTail = ScreenWidth - WordHead - 3;

// The byte offsets of the characters (UTF-8) of word.
std::vector<std::size_t> CharacterStarts(std::string_view word) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

std::string ShortWords(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word(text.data() + at, end - at);
    const bool quoted = !word.empty() && word[0] == '\'';
    if (word.size() > ScreenWidth) {
      const std::vector<std::size_t> starts = CharacterStarts(word);
      if (starts.size() > (quoted ? ScreenWidth : LongestPath)) {
        out.append(word.substr(0, starts[WordHead]));
        out += "...";
        out.append(word.substr(starts[starts.size() - WordTail]));
      } else {
        out.append(word);
      }
    } else {
      out.append(word);
    }
    if (end < text.size()) out += ' ';
    at = end + 1;
  }
  return out;
}

}  // namespace

std::string Visible(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (text.substr(i, 3) == "\xEF\xBB\xBF") {
      out += "U+FEFF";
      i += 2;
    } else if (c == 0) {
      out += "\\0";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      out += std::string("\\x") + digits[c >> 4] + digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return ShortWords(out);
}

namespace {
bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; }
}  // namespace

bool LooksLikeSongImage(std::string_view data) {
  for (char c : data) {
    if (IsControl(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

bool LooksLikeSongSource(std::string_view data) {
  // A byte-order mark left in place would stick to the first word and hide a statement there.
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  if (LooksLikeSongImage(data)) return false;
  static const char* const statements[] = {"load", "speed", "orderlength", "order", "pattern", "program", "instrument"};
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      line.remove_prefix(first);
      // The line still holds the carriage return of a CR LF ending, so that ends the word too. The
      // whole word must match: "orders" is not "order".
      const std::string_view word = line.substr(0, line.find_first_of(" \t\r"));
      for (const char* s : statements) {
        if (word == s) return true;
      }
    }
    start = end + 1;
  }
  return false;
}

}  // namespace songfmt
