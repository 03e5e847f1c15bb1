/*
 * Turns chord words into sets of pitch classes and answers lookups on a song's annotations,
 * falling back to a default where a number has no entry. A chord is held as twelve bits, one per
 * pitch class, so parsing comes down to finding the quality's intervals and rotating them to the
 * root. Flat spelling works in two steps: the counts of written accidentals become a bit mask,
 * which must be stored in the annotations before note names are asked for. The functions keep no
 * state of their own.
 */
#include "tools/songlib/SongAnnotations.h"

#include "tools/songlib/SongFormat.h"

namespace songlib {

namespace {

struct Quality {
  const char* Suffix;
  std::uint16_t Intervals;  // bit i: the tone i semitones above the root
};

// Intervals are folded into one octave, so a ninth is listed as 2, not 14.
constexpr std::uint16_t Tones(std::initializer_list<int> intervals) {
  std::uint16_t bits = 0;
  for (int i : intervals) bits = static_cast<std::uint16_t>(bits | 1 << i);
  return bits;
}

// The suffix is compared whole, so the order of entries does not matter and "" matches only a bare
// root.
const Quality Qualities[] = {
    {"", Tones({0, 4, 7})},           {"m", Tones({0, 3, 7})},          {"5", Tones({0, 7})},
    {"6", Tones({0, 4, 7, 9})},       {"m6", Tones({0, 3, 7, 9})},      {"7", Tones({0, 4, 7, 10})},
    {"maj7", Tones({0, 4, 7, 11})},   {"m7", Tones({0, 3, 7, 10})},     {"mmaj7", Tones({0, 3, 7, 11})},
    {"dim", Tones({0, 3, 6})},        {"dim7", Tones({0, 3, 6, 9})},    {"m7b5", Tones({0, 3, 6, 10})},
    {"aug", Tones({0, 4, 8})},        {"+", Tones({0, 4, 8})},          {"sus2", Tones({0, 2, 7})},
    {"sus4", Tones({0, 5, 7})},       {"sus", Tones({0, 5, 7})},        {"7sus4", Tones({0, 5, 7, 10})},
    {"add9", Tones({0, 2, 4, 7})},    {"madd9", Tones({0, 2, 3, 7})},   {"9", Tones({0, 2, 4, 7, 10})},
    {"m9", Tones({0, 2, 3, 7, 10})},  {"maj9", Tones({0, 2, 4, 7, 11})},
};

constexpr int LetterClass[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G

// A pitch class spelled at the start of text (C, C#, Db ...), and the letters it took.
std::optional<int> PitchClass(std::string_view text, std::size_t& used) {
  if (text.empty() || text[0] < 'A' || text[0] > 'G') return std::nullopt;
  int pc = LetterClass[text[0] - 'A'];
  used = 1;
  if (text.size() > 1 && (text[1] == '#' || text[1] == 'b')) {
    pc += text[1] == '#' ? 1 : -1;
    used = 2;
  }
  return (pc + 12) % 12;
}

std::string Named(const std::vector<std::string>& names, int n, const char* kind) {
  if (n >= 0 && static_cast<std::size_t>(n) < names.size() && !names[n].empty()) return names[n];
  return std::string(kind) + "_" + std::to_string(n);
}

}  // namespace

std::optional<ChordSymbol> ParseChordSymbol(std::string_view word) {
  // N is no note letter, so NC has to be taken before the root is read.
  if (word == "NC") return ChordSymbol{"NC", 0, 0, 0};
  std::size_t used = 0;
  const std::optional<int> root = PitchClass(word, used);
  if (!root) return std::nullopt;
  std::string_view rest = word.substr(used);
  std::string_view quality = rest;
  std::optional<int> bass = root;
  const std::size_t slash = rest.find('/');
  if (slash != std::string_view::npos) {
    quality = rest.substr(0, slash);
    const std::string_view after = rest.substr(slash + 1);
    std::size_t bassUsed = 0;
    bass = PitchClass(after, bassUsed);
    // The bass must use up all the text after the slash: "D/" and "D/F#m" are refused.
    if (!bass || bassUsed != after.size()) return std::nullopt;
  }
  for (const Quality& q : Qualities) {
    if (quality != q.Suffix) continue;
    ChordSymbol chord;
    chord.Text = std::string(word);
    chord.Root = *root;
    chord.Bass = *bass;
    for (int i = 0; i < 12; ++i) {
      // Rotates the quality to the root: Am has root 9 and intervals 0, 3, 7, giving classes 9, 0
      // and 4.
      if (q.Intervals >> i & 1) chord.Tones = static_cast<std::uint16_t>(chord.Tones | 1 << ((*root + i) % 12));
    }
    // Adds a bass from outside the chord, as in C/Bb, which gains bit 10; without a slash this
    // sets the root's bit again.
    chord.Tones = static_cast<std::uint16_t>(chord.Tones | 1 << *bass);
    return chord;
  }
  return std::nullopt;
}

std::string PatternName(const SongAnnotations& notes, int n) { return Named(notes.PatternNames, n, "pattern"); }
std::string InstrumentName(const SongAnnotations& notes, int n) { return Named(notes.InstrumentNames, n, "instrument"); }
std::string ProgramName(const SongAnnotations& notes, int n) { return Named(notes.ProgramNames, n, "program"); }

std::string SectionOf(const SongAnnotations& notes, int row) {
  return row >= 0 && static_cast<std::size_t>(row) < notes.Sections.size() ? notes.Sections[row] : "";
}

// Chords on the row replace the patterns' chords entirely; the two are not merged bar by bar. The
// pointer leads into notes, so it holds only while those vectors are unchanged.
const std::vector<BarChords>* ChordsOfRow(const SongAnnotations& notes, int row, const int pattern[3]) {
  if (row >= 0 && static_cast<std::size_t>(row) < notes.RowChords.size() && !notes.RowChords[row].empty()) {
    return &notes.RowChords[row];
  }
  for (int v = 0; v < 3; ++v) {
    const int p = pattern[v];
    if (p >= 0 && static_cast<std::size_t>(p) < notes.PatternChords.size() && !notes.PatternChords[p].empty()) {
      return &notes.PatternChords[p];
    }
  }
  return nullptr;
}

std::string ChordLine(const std::vector<BarChords>& bars) {
  std::string line;
  for (std::size_t b = 0; b < bars.size(); ++b) {
    if (b > 0) line += " |";
    if (bars[b].empty()) line += b > 0 ? " NC" : "NC";  // never written by the assembler: a bar has a chord or NC
    for (std::size_t c = 0; c < bars[b].size(); ++c) line += (b > 0 || c > 0 ? " " : "") + bars[b][c].Text;
  }
  return line;
}

std::uint16_t FlatSpellingsOf(const NoteSpellingCount& count) {
  int sharps = 0, flats = 0;
  for (int p = 0; p < 12; ++p) {
    sharps += count.Sharps[p];
    flats += count.Flats[p];
  }
  std::uint16_t bits = 0;
  for (int p = 0; p < 12; ++p) {
    const bool written = count.Sharps[p] + count.Flats[p] > 0;
    // A tie counts as sharp. With Bb written three times, A# once and F# five times, bit 10 is
    // set, while unwritten classes follow the overall 6 to 3 for sharps. White keys can get a bit
    // too, which SpelledNoteName ignores.
    const bool flat = written ? count.Flats[p] > count.Sharps[p] : flats > sharps;
    if (flat) bits = static_cast<std::uint16_t>(bits | 1 << p);
  }
  return bits;
}

std::string SpelledNoteName(const SongAnnotations& notes, int n) {
  std::string name = songfmt::NoteName(n);
  if (name.size() < 2 || name[1] != '#') return name;
  // The letter's class plus one for the sharp: A#3 gives 9 + 1 = 10, the bit for Bb.
  const int pitchClass = (LetterClass[name[0] - 'A'] + 1) % 12;
  if (!(notes.FlatSpellings >> pitchClass & 1)) return name;
  // The flat of the next letter up: A# is Bb, and G# is Ab.
  name[0] = name[0] == 'G' ? 'A' : static_cast<char>(name[0] + 1);
  // Only the first two characters change; the octave stays right because a sharp and its flat lie
  // in the same octave.
  name[1] = 'b';
  return name;
}

}  // namespace songlib
