#include "tools/songlib/SongFormat.h"

#include <cctype>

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
  if (i >= word.size() || word.size() - i > 2) return std::nullopt;
  int octave = 0;
  for (; i < word.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(word[i]))) return std::nullopt;
    octave = octave * 10 + (word[i] - '0');
  }
  if (negative) octave = -octave;
  return A4Note + (octave - 4) * 12 + (semitone - SemitoneOfA);
}

}  // namespace songfmt
