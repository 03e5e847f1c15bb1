// The parser: the statements of a song source, line by line, into a Song. The events of
// pattern lines are read by PatternReader (SongEvents.cpp).
#include <algorithm>
#include <cctype>
#include <sstream>

#include "tools/songlib/SongLexer.h"
#include "tools/songlib/SongModel.h"
#include "tools/songlib/SongWalk.h"

namespace songlib {

using namespace songfmt;

namespace songsrc {

// Records a name under the index its entry is about to take in the song's list. Callers pass the
// list's current size and append the entry afterwards, so both must stay in step. The checks rely
// on Fail not returning.
void Names::Define(int line, const std::string& name, int number) {
  if (!IsName(name)) Fail(line, std::string("'") + name + "' is not a name for a " + Kind +
                                    " (letters, digits and _, starting with a letter, such as " + Kind + "_1)");
  if (ReservedWords.count(name)) Fail(line, std::string("'") + name + "' is a word of the format, not a " + Kind + " name: call it " + name + "_1");
  // The test is on the index about to be given out, so an index equal to MaxTableEntries is
  // already one entry too many.
  if (number >= MaxTableEntries) Fail(line, std::string("too many ") + Kind + "s: at most 256 (use one for several parts, or a copy)");
  if (Numbers.count(name)) {
    Fail(line, std::string(Kind) + " " + name + " is defined twice (first at line " + std::to_string(Lines.at(name)) +
                   "): give this one another name");
  }
  Numbers[name] = number;
  Lines[name] = line;
}

// Turns a reference into an index. A word that starts with a digit is read as a number, the rest
// are looked up as names; the two cannot clash because a name must start with a letter. With count
// 3, the word 2 gives 2 and the word 3 fails.
int Names::Resolve(const Ref& ref, int count) const {
  const std::string& w = ref.Word;
  if (!w.empty() && std::isdigit(static_cast<unsigned char>(w[0]))) {
    const std::optional<long long> n = ParseNumber(w, false);
    if (!n) Fail(ref.Line, std::string(Kind) + " '" + w + "' is not a number: name it, or give its number");
    // No lower bound is needed: the word starts with a digit, so it carries no minus sign.
    if (*n >= count) {
      Fail(ref.Line, std::string(Kind) + " " + w + " has no entry: the song defines " + std::to_string(count) + " " + Kind +
                         (count == 1 ? "" : "s") + (count > 0 ? ", numbered 0 to " + std::to_string(count - 1) : ""));
    }
    return static_cast<int>(*n);
  }
  auto it = Numbers.find(w);
  if (it == Numbers.end()) Fail(ref.Line, std::string("unknown ") + Kind + " '" + w + "'" + Nearest(w));
  return it->second;
}

// ": did you mean NAME?" for the defined name closest to a misspelt one (at most two letters
// added, left out or changed), or how to define it.
std::string Names::Nearest(const std::string& word) const {
  // Edit distance with a single row of the table: after round i, row[j] is the cost of turning the
  // first i letters of a into the first j letters of b. For ab against b the row goes from 0 1 to
  // 1 1 to 2 1, so the distance is 1.
  auto distance = [](const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      // Keeps the previous round's row[j - 1], which the inner loop has overwritten by the time
      // the replace case needs it.
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j) {
        const std::size_t above = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
        diagonal = above;
      }
    }
    return row[b.size()];
  };
  std::string best;
  // One more than the two edits allowed. As the comparison is strict, the first of several equally
  // close names wins, and best stays empty when none is near enough.
  std::size_t bestDistance = 3;
  for (const auto& [name, number] : Numbers) {
    const std::size_t d = distance(word, name);
    if (d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  if (!best.empty()) return ": did you mean " + best + "?";
  // Both endings begin with a colon because Resolve appends them directly after the quoted word.
  return std::string(": define it (") + Kind + " " + word + " ...) or name one that is";
}

namespace {

// A cursor over the lines of one source. Next loads a line into words_ and line_, and the Parse
// methods read these instead of taking arguments, so each must finish with its current line before
// it moves on. References are stored as words with their line and are not resolved here, so a name
// may be used above its definition.
class Parser {
 public:
  explicit Parser(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines_.push_back(line);
  }

  Song Parse() {
    if (!lines_.empty() && lines_[0].rfind("\xEF\xBB\xBF", 0) == 0) {
      Fail(1, "the text begins with a byte-order mark (U+FEFF): save it as plain UTF-8 without one");
    }
    while (Next()) {
      // This refers into words_, which the block parsers refill as they read on, so head must not
      // be used after one of them has run.
      const std::string& head = words_[0];
      if (head == "load" || head == "speed" || head == "orderlength" || head == "bar" || head == "beat") {
        ParseHeaderField();
      } else if (head == "program") {
        ParseProgram();
      } else if (head == "instrument") {
        ParseInstrument();
      } else if (head == "pattern") {
        ParsePattern();
      } else if (head == "order") {
        ParseOrder();
      } else {
        Fail(line_, "unknown statement '" + head + "': a line outside a block begins with load, speed, orderlength, "
                    "bar, beat, program, instrument, pattern or order");
      }
    }
    // The line of what is missing at the end: an empty text has its line 1 too.
    song_.LastLine = std::max(1, static_cast<int>(lines_.size()));
    return song_;
  }

 private:
  // Moves to the next line with words; false at the end of the text.
  bool Next() {
    while (next_ < lines_.size()) {
      words_ = SplitLine(lines_[next_]);
      // next_ counts from 0 and line_ from 1, so one increment serves both: reading lines_[0]
      // leaves next_ and line_ at 1.
      line_ = static_cast<int>(++next_);
      if (!words_.empty()) return true;
    }
    // Nothing is reset here: words_ may still hold the last line's words, so callers must test the
    // result before they use them.
    return false;
  }

  // The line must have `count` words; form is how it is written, what it needs in words.
  void Expect(std::size_t count, const std::string& what, const std::string& form) {
    // The count includes the statement's own word, so program NAME is 2.
    if (words_.size() != count) Fail(line_, what + ": " + form);
  }

  // Moves to the next line of a block; a missing end (end of text, or a line that opens a
  // new statement) is reported at the block's first line.
  bool NextInBlock(const std::string& block, int blockLine) {
    // The order of the tests matters: words_[0] exists only once Next has succeeded. Stopping at a
    // word that opens a statement keeps a forgotten end from swallowing the rest of the song, and
    // also means that blocks cannot nest.
    if (!Next() || TopLevelWords.count(words_[0])) Fail(blockLine, block + " has no end: write end after its last line");
    if (words_[0] == "end") {
      Expect(1, "end stands alone on its line", "end");
      return false;
    }
    return true;
  }

  void ParseHeaderField() {
    const std::string field = words_[0];
    // All five fields share the checks below through this pointer. The last branch takes whatever
    // is left over, so a new header word in Parse needs its own branch here or it would land in
    // OrderLength.
    Field* target = field == "load"    ? &song_.Load
                    : field == "bar"   ? &song_.Bar
                    : field == "beat"  ? &song_.Beat
                    : field == "speed" ? &song_.Speed
                                       : &song_.OrderLength;
    const char* example = field == "load" ? " 5376" : field == "speed" ? " 12" : field == "orderlength" ? " 24" : " 16";
    Expect(2, field + " takes one number", field + example);
    // Bar and beat lengths are the source's own: the player knows no bars.
    const int lo = field == "bar" || field == "beat" ? 1 : 0;
    const int hi = field == "load" ? 65535 : 255;
    if (target->Value) Fail(line_, field + " is given twice (first at line " + std::to_string(target->Line) + "): keep one");
    // OrderLine is set when the order statement is met; since lines count from 1, a value other
    // than 0 means the list has begun.
    if (song_.OrderLine) Fail(line_, field + " must come before the order list: move it up");
    target->Value = Number(line_, field, words_[1], lo, hi);
    target->Line = line_;
  }

  void ParseProgram() {
    Expect(2, "a program needs a name", "program NAME");
    Program program;
    program.Name = words_[1];
    program.Line = line_;
    // Defined before the steps are read, with the index that push_back gives the program at the
    // end. Nothing else may be added to Programs in between.
    song_.ProgramNames.Define(line_, program.Name, static_cast<int>(song_.Programs.size()));
    const std::string block = "program " + program.Name;
    while (NextInBlock(block, program.Line)) program.Steps.push_back(ParseStep());
    // Tested before the walk, so that CheckProgramEnds starts from a real first step.
    if (program.Steps.empty()) Fail(program.Line, block + " has no steps: give it one, such as 0 pulse hold 0 width 2048 stay");
    CheckProgramEnds(program);
    song_.Programs.push_back(program);
  }

  // Packs the current line into the four bytes of a step. Loop and marker lines fill the bytes
  // directly and return early; they still become entries of Steps and count as steps.
  Step ParseStep() {
    Step step;
    step.Line = line_;
    if (words_[0] == "loop") {
      Expect(1, "loop stands alone on its line", "loop");
      std::copy(std::begin(LoopMarker), std::end(LoopMarker), step.Bytes.begin());
      return step;
    }
    if (words_[0] == "marker") {
      Expect(5, "a marker gives its four bytes", "marker 0x80 0 0 0xF0");
      for (std::size_t i = 0; i < StepSize; ++i) step.Bytes[i] = static_cast<std::uint8_t>(Number(line_, "marker byte", words_[i + 1], 0, 255));
      // Only the high nibble is fixed, as it is what identifies a marker; the low nibble may be
      // anything.
      if ((step.Bytes[3] >> 4) != MarkerControl) Fail(line_, "a marker's last byte must have the control nibble 15 (0xF0 to 0xFF)");
      return step;
    }
    const std::optional<long long> offset = ParseNumber(words_[0], true);
    if (!offset) Fail(line_, "unknown step '" + words_[0] + "': a step begins with its note offset (0 pulse hold 0 width 2048)");
    if (*offset < -NoteOffsetBias || *offset > 255 - NoteOffsetBias) {
      Fail(line_, "note offset " + words_[0] + " is out of range (-128 to +127)");
    }
    // Optional values tell a field that was left out from one given as 0, such as hold 0.
    std::optional<int> wave, hold, width, control;
    // Words that set the same field share one check: pulse with mute is refused like pulse twice,
    // and so is stay with control N.
    auto once = [&](std::optional<int>& field, const std::string& what) {
      if (field) Fail(line_, "the step gives its " + what + " twice: keep one");
    };
    for (std::size_t i = 1; i < words_.size(); ++i) {
      const std::string& w = words_[i];
      // Takes the word after the current one and moves i onto it, so that the loop does not read
      // the number as a key. w still refers to the key, which the messages need.
      auto operand = [&](const std::string& what, int hi) {
        if (i + 1 >= words_.size()) Fail(line_, "'" + w + "' needs a number: " + w + " " + (w == "width" ? "2048" : "0"));
        return Number(line_, what, words_[++i], 0, hi);
      };
      if (w == "pulse" || w == "mute" || w == "wave") {
        once(wave, "waveform");
        wave = w == "pulse" ? PulseWaveform : w == "mute" ? MuteWaveform : operand("waveform", 15);
      } else if (w == "hold") {
        once(hold, "hold");
        hold = operand("hold", 15);
      } else if (w == "width") {
        once(width, "width");
        width = operand("pulse width", MaxPulseWidth);
      } else if (w == "stay") {
        once(control, "control");
        control = StayControl;
      } else if (w == "control") {
        once(control, "control");
        control = operand("control nibble", 15);
      } else {
        Fail(line_, "unknown word '" + w + "' in a step: a step is written 0 pulse hold 0 width 2048, with stay or "
                    "control N at the end where wanted");
      }
    }
    // Control is missing from this test on purpose of the format: a step without stay or control N
    // gets control nibble 0 below.
    if (!wave || !hold || !width) {
      Fail(line_, "a step needs its waveform (pulse, mute or wave N), hold H and width W: " + words_[0] + " pulse hold 0 width 2048");
    }
    // The signed offset is stored with the bias added, so -128 becomes 0, 0 becomes 128 and +127
    // becomes 255.
    step.Bytes[0] = static_cast<std::uint8_t>(*offset + NoteOffsetBias);
    step.Bytes[1] = static_cast<std::uint8_t>(*wave << 4 | *hold);
    // The width is split over two bytes: its upper bits go here, its low four bits share the last
    // byte with the control nibble. Width 1000 is 0x3E8, which gives 0x3E here and, with control
    // 2, 0x28 in the last byte.
    step.Bytes[2] = static_cast<std::uint8_t>(*width >> 4);
    step.Bytes[3] = static_cast<std::uint8_t>(control.value_or(0) << 4 | (*width & 15));
    return step;
  }

  // The program, walked as the player walks it from its first step, must stay or loop before
  // it runs past its own last step.
  static void CheckProgramEnds(const Program& program) {
    const int count = static_cast<int>(program.Steps.size());
    auto control = [&](int i) { return program.Steps[i].Bytes[3] >> 4; };
    // Past the last step the answer is -1, which no nibble from 0 to 15 can equal, so the walk
    // cannot mistake what lies there for a stay or a marker.
    auto controlOf = [&](int step, bool) { return step < count ? control(step) : -1; };
    const ProgramEnd end = WalkProgramSteps(controlOf, count).End;
    if (end == ProgramEnd::Stays || end == ProgramEnd::Loops) return;
    std::string why = "its last step goes on to the next step";
    // A program made up of a single marker line, such as marker 0x80 0 0 0xF0, has a control
    // nibble of 15 yet does not end, so it gets its own explanation.
    if (count == 1 && control(0) == MarkerControl) {
      why = "a first step is played as a step, so it cannot be the end marker";
    }
    Fail(program.Line, "program " + program.Name + " neither stays nor loops: " + why +
                           " (end it with a stay step or loop)");
  }

  // The words of an instrument after its name, each a key and its value. A new key is one
  // entry here and one field of Instrument.
  void ParseInstrument() {
    const std::string form = "instrument NAME program P attack A decay D sustain S release R";
    if (words_.size() < 2) Fail(line_, "an instrument needs a name and its sound: " + form);
    Instrument instrument;
    instrument.Name = words_[1];
    instrument.Line = line_;
    song_.InstrumentNames.Define(line_, instrument.Name, static_cast<int>(song_.Instruments.size()));
    // One map for the four envelope keys lets a single branch read them and a single size test
    // below prove that none is missing.
    std::map<std::string, int> nibbles;
    std::set<std::string> given;
    // Words go in pairs of key and value from index 2 on, in free order; an odd word left at the
    // end is a key without its value.
    for (std::size_t i = 2; i < words_.size(); i += 2) {
      const std::string& key = words_[i];
      if (i + 1 >= words_.size()) Fail(line_, "'" + key + "' needs a value: " + key + (key == "program" ? " NAME" : key == "hit" ? " C4" : " 0"));
      const std::string& value = words_[i + 1];
      if (!given.insert(key).second) Fail(line_, "the instrument gives its " + key + " twice: keep one");
      if (key == "program") {
        instrument.ProgramRef = Ref{line_, value};
      } else if (key == "attack" || key == "decay" || key == "sustain" || key == "release") {
        nibbles[key] = Number(line_, key, value, 0, 15);
      } else if (key == "hit") {
        const std::optional<int> note = ParseNoteName(value);
        // A well-formed note name can still lie outside the notes that have a pitch, hence the
        // range test after the parse.
        if (!note || *note < FirstNote || *note > LastNote) {
          Fail(line_, "hit takes the note of the instrument's drum hits, A#-1 to A#7: hit C4");
        }
        instrument.HitNote = *note;
      } else if (key == "midi") {
        // Not in the image: the General MIDI program that the MIDI export gives it.
        instrument.MidiProgram = Number(line_, "midi program", value, 0, 127);
      } else {
        Fail(line_, "unknown word '" + key + "' in an instrument: " + form + " (and hit NOTE for a drum, midi N for the MIDI export)");
      }
    }
    // Repeated keys were refused above and only the four envelope keys enter nibbles, so a size of
    // 4 means that all are there. Hit and midi may be left out.
    if (!given.count("program") || nibbles.size() != 4) {
      Fail(line_, "an instrument needs its program, attack, decay, sustain and release: " + form);
    }
    // Two values share a byte, the first in the high nibble: attack 2 with decay 9 gives 0x29.
    instrument.Envelope[0] = static_cast<std::uint8_t>(nibbles["attack"] << 4 | nibbles["decay"]);
    instrument.Envelope[1] = static_cast<std::uint8_t>(nibbles["sustain"] << 4 | nibbles["release"]);
    song_.Instruments.push_back(instrument);
  }

  // pattern NAME, then its lines up to end; pattern NAME on I (it begins on instrument 0, as
  // meant); pattern NAME = SOURCE [+N] [inst I], a copy, on one line.
  void ParsePattern() {
    const std::string forms = "pattern NAME, pattern NAME on INSTRUMENT, or pattern NAME = OTHER +N inst INSTRUMENT";
    if (words_.size() < 2) Fail(line_, "a pattern needs a name: " + forms);
    Pattern pattern;
    pattern.Name = words_[1];
    pattern.Line = line_;
    song_.PatternNames.Define(line_, pattern.Name, static_cast<int>(song_.Patterns.size()));
    // A copy is complete on its own line. It must return before the block loop, which would look
    // for an end that a copy does not have.
    if (words_.size() > 2 && words_[2] == "=") {
      ParseCopy(pattern, forms);
      song_.Patterns.push_back(pattern);
      return;
    }
    if (words_.size() == 4 && words_[2] == "on") {
      pattern.StartsOn = Ref{line_, words_[3]};
    } else if (words_.size() != 2) {
      // At least three words are present here, so words_[2] exists. A bare on without an
      // instrument also ends up here.
      Fail(line_, "unexpected '" + words_[2] + "' after the pattern's name: " + forms);
    }
    const std::string block = "pattern " + pattern.Name;
    // One reader serves all the lines of the pattern, so what it keeps from one line is there for
    // the next, and nothing passes to another pattern.
    PatternReader reader;
    while (NextInBlock(block, pattern.Line)) {
      // Chords lines are picked out before the reader sees them, so they may stand anywhere in the
      // block, but only once.
      if (words_[0] == "chords") {
        if (pattern.Harmony.Line) Fail(line_, block + " gives its chords twice (first at line " + std::to_string(pattern.Harmony.Line) + "): keep one");
        pattern.Harmony = ParseChords(1);
        continue;
      }
      reader.ReadLine(line_, words_);
    }
    // Finish has to come before the events are moved out, since it closes the pattern as a whole;
    // the reader is not used again afterwards.
    reader.Finish(block);
    pattern.Events = std::move(reader.Events);
    song_.Patterns.push_back(pattern);
  }

  // Reads the words after the equals sign. Only the source's name is kept; the events of the copy
  // stay empty here.
  void ParseCopy(Pattern& pattern, const std::string& forms) {
    PatternCopy copy;
    copy.Line = line_;
    if (words_.size() < 4) Fail(line_, "a copy names the pattern it copies: " + forms);
    copy.Source = Ref{line_, words_[3]};
    for (std::size_t i = 4; i < words_.size(); ++i) {
      const std::string& w = words_[i];
      // The transposition counts only directly after the source: in b = a +12 inst lead it is word
      // 4, while +12 after the instrument is refused.
      if ((w[0] == '+' || w[0] == '-') && i == 4) {
        // 96 is the distance between the lowest and the highest note, 1 and 97, so a larger move
        // could not keep a single note in range.
        copy.Transpose = Number(line_, "transposition", w, -96, 96, true);
      } else if (w == "inst" && i + 1 < words_.size() && !copy.InstrumentRef) {
        copy.InstrumentRef = Ref{line_, words_[++i]};
      } else {
        Fail(line_, "unexpected '" + w + "' in a copy: pattern " + pattern.Name + " = " + words_[3] + " +12 inst INSTRUMENT");
      }
    }
    pattern.Copy = copy;
  }

  void ParseOrder() {
    Expect(1, "order stands alone on its line; the rows follow it", "order");
    if (song_.OrderLine) Fail(line_, "the song has a second order list (the first is at line " + std::to_string(song_.OrderLine) + "): put its rows in the first");
    // Besides guarding against a second list, this closes the header: from here on
    // ParseHeaderField refuses its fields. That is why the speed must already be known at this
    // point.
    song_.OrderLine = line_;
    if (!song_.Speed.Value) {
      Fail(line_, "the song's speed must come before the order list: speed 12 (ticks a unit; see the tempo table)");
    }
    std::string section;
    int sectionLine = 0;
    bool sectionOpen = false;  // a section line whose first row has not come yet
    while (NextInBlock("the order list", song_.OrderLine)) {
      if (words_[0] == "section") {
        if (words_.size() < 2) Fail(line_, "a section needs a name: section NAME");
        // Reported at the line of the empty section, not at the one that follows it.
        if (sectionOpen) Fail(sectionLine, "section " + section + " names no row: another section follows it (give it a row, or leave its line out)");
        section.clear();
        // The name may have several words; they are joined with single spaces, whatever spacing
        // the source used.
        for (std::size_t i = 1; i < words_.size(); ++i) section += (i > 1 ? " " : "") + words_[i];
        sectionLine = line_;
        sectionOpen = true;
        continue;
      }
      // Each pattern may be followed by cut: the row plays only its start, as meant.
      auto misplaced = [&] {
        Fail(line_, "cut follows the name of a pattern that the row plays only the start of, once: bass_intro cut lead drums");
      };
      auto malformed = [&] {
        Fail(line_, "an order row names three patterns, one for each voice (and may give its chords after them): "
                    "bass lead drums");
      };
      Row row;
      row.Line = line_;
      // i walks the words while v counts the voices, as a cut takes up a word but no voice. For
      // bass_intro cut lead drums, i goes 0, 2, 3, 4 and only Cut[0] is set.
      std::size_t i = 0;
      for (int v = 0; v < 3; ++v) {
        // A cut where a name is due has either no pattern before it or follows another cut.
        if (i < words_.size() && words_[i] == "cut") misplaced();
        if (i >= words_.size() || words_[i] == "chords") malformed();
        row.Patterns[v] = Ref{line_, words_[i++]};
        if (i < words_.size() && words_[i] == "cut") {
          row.Cut[v] = true;
          ++i;
        }
      }
      // What remains after three patterns can only be chords; a fourth name is malformed, and a
      // cut here is the second one after the last pattern.
      if (i < words_.size()) {
        if (words_[i] == "cut") misplaced();
        if (words_[i] != "chords") malformed();
        row.Harmony = ParseChords(i + 1);
      }
      // Every row carries the name of its section, but only the first row after a section line is
      // marked as beginning it. Rows before any section line have an empty name.
      row.Section = section;
      row.BeginsSection = sectionOpen;
      sectionOpen = false;
      song_.Rows.push_back(row);
    }
    if (sectionOpen) Fail(sectionLine, "section " + section + " names no row: the order list ends after it (give it a row, or leave its line out)");
  }

  // The chord symbols from word `first` of the line on: bars separated by |, each bar one or
  // more chords that share it evenly; a | before the first bar and after the last is allowed.
  Chords ParseChords(std::size_t first) {
    Chords chords;
    // Setting the line also marks the chords as given, which ParsePattern tests to refuse a second
    // chords line.
    chords.Line = line_;
    std::size_t end = words_.size();
    // The outer bars are dropped by narrowing the range: for chords | Em C | B7 | it runs from
    // word 2 up to word 6, which leaves the bars Em C and B7.
    if (first < end && words_[first] == "|") ++first;
    if (end > first && words_[end - 1] == "|") --end;
    if (first >= end) Fail(line_, "chords needs chord symbols, bar by bar: chords Em C | B7 | Am");
    BarChords bar;
    for (std::size_t i = first; i < end; ++i) {
      const std::string& w = words_[i];
      if (w == "|") {
        if (bar.empty()) Fail(line_, "an empty bar between two | (write NC for a bar without a chord)");
        chords.Bars.push_back(bar);
        bar.clear();
        continue;
      }
      const std::optional<ChordSymbol> chord = ParseChordSymbol(w);
      if (!chord) {
        Fail(line_, "'" + w + "' is no chord symbol (such as Em, C, B7, D/F#, Asus4, Bdim, or NC for none; bars are separated by |)");
      }
      bar.push_back(*chord);
    }
    chords.Bars.push_back(bar);
    return chords;
  }

  std::vector<std::string> lines_;
  // The index of the line that Next will read, always past the one now in words_.
  std::size_t next_ = 0;
  int line_ = 0;
  Words words_;
  Song song_;
};

}  // namespace

// Each text gets a parser of its own, because the cursor and the song are not reset between runs.
Song ParseSong(const std::string& text) { return Parser(text).Parse(); }

}  // namespace songsrc

}  // namespace songlib
