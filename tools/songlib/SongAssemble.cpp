#include "tools/songlib/SongAssemble.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongNotes.h"
#include "tools/songlib/SongWalk.h"

using namespace songfmt;

namespace {

// A refusal: the line it concerns and what is wrong there. Thrown inside the assembler and
// turned into "FILE:LINE: message" at its entry point.
struct SourceError {
  int Line;
  std::string Message;
};

[[noreturn]] void Fail(int line, const std::string& message) { throw SourceError{line, message}; }

using Words = std::vector<std::string>;

// Splits a line into words. A '#' that begins a word starts a comment to the end of the line;
// inside a word (C#5) it is part of the word.
Words SplitLine(const std::string& line) {
  Words words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool IsName(const std::string& word) {
  if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0]))) return false;
  for (char c : word) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Words that open or close a block cannot be names: a row of the order list, or a line of a
// block, that began with one would be read as that statement.
const std::set<std::string> ReservedWords = {"end",  "order", "pattern",     "program", "instrument", "load",
                                             "speed", "orderlength", "bar", "beat", "section", "chords"};
const std::set<std::string> TopLevelWords = {"order", "pattern", "program", "instrument", "load", "speed",
                                             "orderlength", "bar", "beat"};

// A number: decimal, or hexadecimal with 0x; with a sign only where signed is true.
std::optional<long long> ParseNumber(std::string_view word, bool isSigned) {
  bool negative = false;
  if (isSigned && !word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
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

int Number(int line, const std::string& what, const std::string& word, long long lo, long long hi,
           bool isSigned = false) {
  const std::optional<long long> value = ParseNumber(word, isSigned);
  if (!value) Fail(line, what + " '" + word + "' is not a number");
  if (*value < lo || *value > hi) {
    Fail(line, what + " " + word + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
  }
  return static_cast<int>(*value);
}

// A reference to a pattern, instrument or program: by name or by number.
struct Ref {
  int Line = 0;
  std::string Word;
};

struct Step {
  int Line = 0;
  std::array<std::uint8_t, StepSize> Bytes{};
};

struct Program {
  std::string Name;
  int Line = 0;
  std::vector<Step> Steps;
};

struct Instrument {
  std::string Name;
  int Line = 0;
  Ref ProgramRef;
  std::uint8_t Envelope[2] = {0, 0};  // attack << 4 | decay, sustain << 4 | release
  int MidiProgram = -1;               // its General MIDI program for the MIDI export; -1: none given
};

struct Event {
  int Line = 0;
  std::vector<std::uint8_t> Bytes;  // the event's bytes; for SetInstrument the kind byte only
  std::optional<Ref> InstrumentRef; // SetInstrument: the operand, resolved at the end
  bool Wrap = false;                // a relative note meant to leave notes 1 to 97
};

// Chord symbols given for bars, bar by bar, and the line that gives them.
struct Chords {
  int Line = 0;
  std::vector<BarChords> Bars;
};

struct Pattern {
  std::string Name;
  int Line = 0;
  std::vector<Event> Events;
  Chords Harmony;
};

struct Row {
  int Line = 0;
  Ref Patterns[3];
  Chords Harmony;
  std::string Section;       // the section it begins or continues, "" before the first
  bool BeginsSection = false;
};

// Names of one kind of thing and their numbers, in the order of definition.
struct Names {
  const char* Kind;
  std::map<std::string, int> Numbers;
  std::map<std::string, int> Lines;

  void Define(int line, const std::string& name, int number) {
    if (!IsName(name)) Fail(line, std::string("'") + name + "' is not a name for a " + Kind +
                                      " (letters, digits and _, starting with a letter)");
    if (ReservedWords.count(name)) Fail(line, std::string("'") + name + "' is a word of the format, not a " + Kind + " name");
    if (number >= MaxTableEntries) Fail(line, std::string("too many ") + Kind + "s: at most 256");
    if (Numbers.count(name)) {
      Fail(line, std::string(Kind) + " " + name + " is defined twice (first at line " +
                     std::to_string(Lines[name]) + ")");
    }
    Numbers[name] = number;
    Lines[name] = line;
  }

  int Resolve(const Ref& ref, int count) const {
    const std::string& w = ref.Word;
    if (!w.empty() && std::isdigit(static_cast<unsigned char>(w[0]))) {
      const std::optional<long long> n = ParseNumber(w, false);
      if (!n) Fail(ref.Line, std::string(Kind) + " '" + w + "' is not a number");
      if (*n >= count) {
        Fail(ref.Line, std::string(Kind) + " " + w + " has no entry: the song defines " + std::to_string(count) + " " +
                           Kind + (count == 1 ? "" : "s"));
      }
      return static_cast<int>(*n);
    }
    auto it = Numbers.find(w);
    if (it == Numbers.end()) Fail(ref.Line, std::string("unknown ") + Kind + " '" + w + "'");
    return it->second;
  }
};

struct Song {
  std::optional<int> Load, Speed, OrderLength, Bar, Beat;
  int LoadLine = 0, SpeedLine = 0, OrderLengthLine = 0, BarLine = 0, BeatLine = 0;
  std::vector<Program> Programs;
  std::vector<Instrument> Instruments;
  std::vector<Pattern> Patterns;
  std::vector<Row> Rows;
  int OrderLine = 0;
  int LastLine = 0;  // the source's last line, where what is missing at its end is reported
  Names ProgramNames{"program", {}, {}};
  Names InstrumentNames{"instrument", {}, {}};
  Names PatternNames{"pattern", {}, {}};
  NoteSpellingCount Spellings;  // the note names as the source writes them
};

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
        Fail(line_, "unknown statement '" + head + "'");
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
      line_ = static_cast<int>(++next_);
      if (!words_.empty()) return true;
    }
    return false;
  }

  void Expect(std::size_t count, const std::string& form) {
    if (words_.size() != count) Fail(line_, "expected '" + form + "'");
  }

  // Moves to the next line of a block; a missing end (end of text, or a line that opens a
  // new statement) is reported at the block's first line.
  bool NextInBlock(const std::string& block, int blockLine) {
    if (!Next() || TopLevelWords.count(words_[0])) Fail(blockLine, block + " has no end");
    if (words_[0] == "end") {
      Expect(1, "end");
      return false;
    }
    return true;
  }

  void ParseHeaderField() {
    const std::string field = words_[0];
    Expect(2, field + " N");
    std::optional<int>* target;
    int* where;
    int lo = 0, hi = 255;
    if (field == "load") {
      target = &song_.Load;
      where = &song_.LoadLine;
      hi = 65535;
    } else if (field == "bar" || field == "beat") {
      // Bar and beat lengths are the source's own: the player knows no bars.
      target = field == "bar" ? &song_.Bar : &song_.Beat;
      where = field == "bar" ? &song_.BarLine : &song_.BeatLine;
      lo = 1;
    } else if (field == "speed") {
      target = &song_.Speed;
      where = &song_.SpeedLine;
    } else {
      target = &song_.OrderLength;
      where = &song_.OrderLengthLine;
    }
    if (*target) Fail(line_, field + " is given twice (first at line " + std::to_string(*where) + ")");
    if (song_.OrderLine) Fail(line_, field + " must come before the order list");
    *target = Number(line_, field, words_[1], lo, hi);
    *where = line_;
  }

  void ParseProgram() {
    Expect(2, "program NAME");
    Program program;
    program.Name = words_[1];
    program.Line = line_;
    song_.ProgramNames.Define(line_, program.Name, static_cast<int>(song_.Programs.size()));
    const std::string block = "program " + program.Name;
    while (NextInBlock(block, program.Line)) program.Steps.push_back(ParseStep());
    if (program.Steps.empty()) Fail(program.Line, block + " has no steps");
    CheckProgramEnds(program);
    song_.Programs.push_back(program);
  }

  Step ParseStep() {
    Step step;
    step.Line = line_;
    if (words_[0] == "loop") {
      Expect(1, "loop");
      std::copy(std::begin(LoopMarker), std::end(LoopMarker), step.Bytes.begin());
      return step;
    }
    if (words_[0] == "marker") {
      Expect(5, "marker B0 B1 B2 B3");
      for (std::size_t i = 0; i < StepSize; ++i) step.Bytes[i] = static_cast<std::uint8_t>(Number(line_, "marker byte", words_[i + 1], 0, 255));
      if ((step.Bytes[3] >> 4) != MarkerControl) Fail(line_, "a marker's last byte must have the control nibble 15 (0xF0 to 0xFF)");
      return step;
    }
    const std::optional<long long> offset = ParseNumber(words_[0], true);
    if (!offset) Fail(line_, "unknown step '" + words_[0] + "' (a step begins with its note offset)");
    if (*offset < -NoteOffsetBias || *offset > 255 - NoteOffsetBias) {
      Fail(line_, "note offset " + words_[0] + " is out of range (-128 to +127)");
    }
    std::optional<int> wave, hold, width, control;
    auto once = [&](std::optional<int>& field, const std::string& what) {
      if (field) Fail(line_, "the step gives its " + what + " twice");
    };
    for (std::size_t i = 1; i < words_.size(); ++i) {
      const std::string& w = words_[i];
      auto operand = [&](const std::string& what, int hi) {
        if (i + 1 >= words_.size()) Fail(line_, "'" + w + "' needs a number");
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
        Fail(line_, "unknown word '" + w + "' in a step");
      }
    }
    if (!wave || !hold || !width) Fail(line_, "a step needs its waveform (pulse, mute or wave N), hold H and width W");
    step.Bytes[0] = static_cast<std::uint8_t>(*offset + NoteOffsetBias);
    step.Bytes[1] = static_cast<std::uint8_t>(*wave << 4 | *hold);
    step.Bytes[2] = static_cast<std::uint8_t>(*width >> 4);
    step.Bytes[3] = static_cast<std::uint8_t>(control.value_or(0) << 4 | (*width & 15));
    return step;
  }

  // The program, walked as the player walks it from its first step, must stay or loop before
  // it runs past its own last step.
  static void CheckProgramEnds(const Program& program) {
    const int count = static_cast<int>(program.Steps.size());
    auto control = [&](int i) { return program.Steps[i].Bytes[3] >> 4; };
    auto controlOf = [&](int step, bool) { return step < count ? control(step) : -1; };
    const ProgramEnd end = WalkProgramSteps(controlOf, count).End;
    if (end == ProgramEnd::Stays || end == ProgramEnd::Loops) return;
    std::string why = "its last step goes on to the next step";
    if (count == 1 && control(0) == MarkerControl) {
      why = "a first step is played as a step, so it cannot be the end marker";
    }
    Fail(program.Line, "program " + program.Name + " neither stays nor loops: " + why +
                           " (end it with a stay step or loop)");
  }

  void ParseInstrument() {
    if (words_.size() < 2) Fail(line_, "expected 'instrument NAME program P attack A decay D sustain S release R'");
    Instrument instrument;
    instrument.Name = words_[1];
    instrument.Line = line_;
    song_.InstrumentNames.Define(line_, instrument.Name, static_cast<int>(song_.Instruments.size()));
    std::map<std::string, int> nibbles;
    bool haveProgram = false;
    for (std::size_t i = 2; i < words_.size(); i += 2) {
      const std::string& key = words_[i];
      if (i + 1 >= words_.size()) Fail(line_, "'" + key + "' needs a value");
      if (key == "program") {
        if (haveProgram) Fail(line_, "the instrument gives its program twice");
        haveProgram = true;
        instrument.ProgramRef = Ref{line_, words_[i + 1]};
      } else if (key == "midi") {
        // Not in the image: the General MIDI program that the MIDI export gives it.
        if (instrument.MidiProgram >= 0) Fail(line_, "the instrument gives its midi program twice");
        instrument.MidiProgram = Number(line_, "midi program", words_[i + 1], 0, 127);
      } else if (key == "attack" || key == "decay" || key == "sustain" || key == "release") {
        if (nibbles.count(key)) Fail(line_, "the instrument gives its " + key + " twice");
        nibbles[key] = Number(line_, key, words_[i + 1], 0, 15);
      } else {
        Fail(line_, "unknown word '" + key + "' in an instrument");
      }
    }
    if (!haveProgram || nibbles.size() != 4) {
      Fail(line_, "an instrument needs its program, attack, decay, sustain and release");
    }
    instrument.Envelope[0] = static_cast<std::uint8_t>(nibbles["attack"] << 4 | nibbles["decay"]);
    instrument.Envelope[1] = static_cast<std::uint8_t>(nibbles["sustain"] << 4 | nibbles["release"]);
    song_.Instruments.push_back(instrument);
  }

  void ParsePattern() {
    Expect(2, "pattern NAME");
    Pattern pattern;
    pattern.Name = words_[1];
    pattern.Line = line_;
    song_.PatternNames.Define(line_, pattern.Name, static_cast<int>(song_.Patterns.size()));
    const std::string block = "pattern " + pattern.Name;
    while (NextInBlock(block, pattern.Line)) {
      if (words_[0] == "chords") {
        if (pattern.Harmony.Line) Fail(line_, block + " gives its chords twice (first at line " + std::to_string(pattern.Harmony.Line) + ")");
        pattern.Harmony = ParseChords(1);
        continue;
      }
      Event event = ParseEvent();
      const bool prefix = event.InstrumentRef.has_value();
      if (!pattern.Events.empty() && pattern.Events.back().InstrumentRef && prefix) {
        Fail(line_, "an instrument change must be followed by a note, rest or key off, not by another one");
      }
      pattern.Events.push_back(event);
    }
    if (!pattern.Events.empty() && pattern.Events.back().InstrumentRef) {
      Fail(pattern.Events.back().Line, "an instrument change must be followed by a note, rest or key off, not by the end");
    }
    song_.Patterns.push_back(pattern);
  }

  Event ParseEvent() {
    Event event;
    event.Line = line_;
    const std::string& head = words_[0];
    auto duration = [&](const std::string& word) {
      return static_cast<std::uint8_t>(Number(line_, "duration", word, 0, 255));
    };
    if (head == "rest" || head == "off") {
      Expect(2, head + " D");
      event.Bytes = {head == "rest" ? RestEvent : KeyOffEvent, duration(words_[1])};
    } else if (head == "inst") {
      Expect(2, "inst INSTRUMENT");
      event.Bytes = {SetInstrumentEvent};
      event.InstrumentRef = Ref{line_, words_[1]};
    } else if (head == "note") {
      Expect(3, "note N D");
      const int note = Number(line_, "note", words_[1], FirstNote, LastNote);
      event.Bytes = {static_cast<std::uint8_t>(note), duration(words_[2])};
    } else if (head[0] == '+' || head[0] == '-') {
      event.Wrap = words_.size() == 3 && words_[2] == "wrap";
      if (!event.Wrap) Expect(2, "+N D");
      const int move = Number(line_, "relative note", head, MinRelativeMove, MaxRelativeMove, true);
      const int units = Number(line_, "relative note length", words_[1], MinRelativeUnits, MaxRelativeUnits);
      event.Bytes = {RelativeByte(move, units)};
    } else if (std::optional<int> note = ParseNoteName(head)) {
      Expect(2, head + " D");
      if (*note < FirstNote || *note > LastNote) {
        Fail(line_, "note " + head + " is out of range (A#-1 to A#7, notes 1 to 97)");
      }
      event.Bytes = {static_cast<std::uint8_t>(*note), duration(words_[1])};
      // How the source spells its black keys, for the composer's tools (note 60 is an A).
      const int pitchClass = (event.Bytes[0] + 9) % 12;
      if (head[1] == '#') ++song_.Spellings.Sharps[pitchClass];
      if (head[1] == 'b') ++song_.Spellings.Flats[pitchClass];
    } else if (std::isdigit(static_cast<unsigned char>(head[0]))) {
      Fail(line_, "'" + head + "' is no event: a relative note needs its sign (+3, -2, +0), and note N writes note number N");
    } else {
      Fail(line_, "unknown event '" + head + "'" + NoteNameHint(head));
    }
    return event;
  }

  // A note name as other notations write it: "c#5" for C#5, the German "H5" for B5.
  static std::string NoteNameHint(const std::string& word) {
    std::string fixed = word;
    const char c = word[0];
    if (c == 'H' || c == 'h') {
      fixed[0] = 'B';
    } else if (c >= 'a' && c <= 'g') {
      fixed[0] = static_cast<char>(c - 'a' + 'A');
    } else {
      return "";
    }
    const std::optional<int> note = ParseNoteName(fixed);
    if (!note || *note < FirstNote || *note > LastNote) return "";
    return ": did you mean " + fixed + "?";
  }

  void ParseOrder() {
    Expect(1, "order");
    if (song_.OrderLine) Fail(line_, "the song has a second order list (the first is at line " + std::to_string(song_.OrderLine) + ")");
    song_.OrderLine = line_;
    if (!song_.Load || !song_.Speed || !song_.OrderLength) {
      Fail(line_, "load, speed and orderlength must come before the order list");
    }
    std::string section;
    int sectionLine = 0;
    bool sectionOpen = false;  // a section line whose first row has not come yet
    while (NextInBlock("the order list", song_.OrderLine)) {
      if (words_[0] == "section") {
        if (words_.size() < 2) Fail(line_, "expected 'section NAME'");
        if (sectionOpen) Fail(sectionLine, "section " + section + " names no row: another section follows it");
        section.clear();
        for (std::size_t i = 1; i < words_.size(); ++i) section += (i > 1 ? " " : "") + words_[i];
        sectionLine = line_;
        sectionOpen = true;
        continue;
      }
      if (words_.size() < 3 || (words_.size() > 3 && words_[3] != "chords")) {
        Fail(line_, "an order row names three patterns, one for each voice (and may give its chords after them)");
      }
      Row row;
      row.Line = line_;
      for (int v = 0; v < 3; ++v) row.Patterns[v] = Ref{line_, words_[v]};
      if (words_.size() > 3) row.Harmony = ParseChords(4);
      row.Section = section;
      row.BeginsSection = sectionOpen;
      sectionOpen = false;
      song_.Rows.push_back(row);
    }
    if (sectionOpen) Fail(sectionLine, "section " + section + " names no row: the order list ends after it");
  }

  // The chord symbols from word `first` of the line on: bars separated by |, each bar one or
  // more chords that share it evenly; a | before the first bar and after the last is allowed.
  Chords ParseChords(std::size_t first) {
    Chords chords;
    chords.Line = line_;
    std::size_t end = words_.size();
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


  const Song& Parsed() const { return song_; }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  int line_ = 0;
  Words words_;
  Song song_;
};

// Lays the regions out and writes the bytes, remembering for every byte the line it came from.
class Writer {
 public:
  std::vector<std::uint8_t> Image;
  std::vector<int> LineOf;

  void Put(int line, std::uint8_t b) {
    if (Image.size() >= MaxImageSize) {
      Fail(line, "the image grows past 65536 bytes here, more than 16-bit offsets reach");
    }
    Image.push_back(b);
    LineOf.push_back(line);
  }
  void PutWord(int line, std::uint16_t w) {
    Put(line, static_cast<std::uint8_t>(w & 0xFF));
    Put(line, static_cast<std::uint8_t>(w >> 8));
  }
  void SetWord(std::size_t at, std::uint16_t w) {
    Image[at] = static_cast<std::uint8_t>(w & 0xFF);
    Image[at + 1] = static_cast<std::uint8_t>(w >> 8);
  }
};

std::vector<std::uint8_t> Build(const Song& song, std::vector<int>& lineOf, std::set<std::size_t>& wraps) {
  const int lastLine = song.LastLine;
  if (!song.Load || !song.Speed || !song.OrderLength) {
    Fail(lastLine, "the song needs load, speed and orderlength");
  }
  if (!song.OrderLine) Fail(lastLine, "the song has no order list");
  const int played = PlayedRows(static_cast<std::uint8_t>(*song.OrderLength));
  if (static_cast<int>(song.Rows.size()) < played) {
    Fail(song.OrderLengthLine, "orderlength " + std::to_string(*song.OrderLength) + " plays " + std::to_string(played) +
                                   " rows, but the order list has " + std::to_string(song.Rows.size()));
  }
  if (song.Instruments.empty()) {
    Fail(lastLine, "the song defines no instrument: instrument 0, which every pattern starts with, needs an entry");
  }
  if (song.Patterns.empty()) Fail(song.OrderLine, "the song defines no pattern");

  const auto base = static_cast<std::uint16_t>(*song.Load - 2);
  auto address = [&](std::size_t offset) { return static_cast<std::uint16_t>(offset + base); };
  const int patternCount = static_cast<int>(song.Patterns.size());
  const int instrumentCount = static_cast<int>(song.Instruments.size());
  const int programCount = static_cast<int>(song.Programs.size());

  Writer out;
  // Header: the table addresses are filled in once the regions are laid out.
  out.PutWord(song.LoadLine, static_cast<std::uint16_t>(*song.Load));
  for (int i = 0; i < 4; ++i) out.PutWord(song.LoadLine, 0);
  out.Put(song.OrderLengthLine, static_cast<std::uint8_t>(*song.OrderLength));
  out.Put(song.SpeedLine, static_cast<std::uint8_t>(*song.Speed));

  for (const Row& row : song.Rows) {
    for (const Ref& ref : row.Patterns) out.Put(row.Line, static_cast<std::uint8_t>(song.PatternNames.Resolve(ref, patternCount)));
  }

  const std::size_t patternTable = out.Image.size();
  for (const Pattern& pattern : song.Patterns) out.PutWord(pattern.Line, 0);
  for (int p = 0; p < patternCount; ++p) {
    const Pattern& pattern = song.Patterns[p];
    out.SetWord(patternTable + 2 * p, address(out.Image.size()));
    for (const Event& event : pattern.Events) {
      if (event.Wrap) wraps.insert(out.Image.size());
      for (std::uint8_t b : event.Bytes) out.Put(event.Line, b);
      if (event.InstrumentRef) {
        out.Put(event.Line, static_cast<std::uint8_t>(song.InstrumentNames.Resolve(*event.InstrumentRef, instrumentCount)));
      }
    }
    out.Put(pattern.Line, EndOfPattern);
  }

  const std::size_t instrumentTable = out.Image.size();
  for (const Instrument& instrument : song.Instruments) {
    if (programCount == 0) Fail(instrument.Line, "program " + instrument.ProgramRef.Word + " has no entry: the song defines no program");
    out.Put(instrument.Line, static_cast<std::uint8_t>(song.ProgramNames.Resolve(instrument.ProgramRef, programCount)));
    out.Put(instrument.Line, instrument.Envelope[0]);
    out.Put(instrument.Line, instrument.Envelope[1]);
  }

  const std::size_t programTable = out.Image.size();
  for (const Program& program : song.Programs) out.PutWord(program.Line, 0);
  for (int q = 0; q < programCount; ++q) {
    out.SetWord(programTable + 2 * q, address(out.Image.size()));
    for (const Step& step : song.Programs[q].Steps) {
      for (std::uint8_t b : step.Bytes) out.Put(step.Line, b);
    }
  }

  out.SetWord(2, address(patternTable));
  out.SetWord(4, address(instrumentTable));
  out.SetWord(6, address(programTable));
  out.SetWord(8, address(out.Image.size()));
  lineOf = out.LineOf;
  return out.Image;
}

// A relative note that takes its voice's note out of 1 to 97 is refused at its line, the first
// such line first, unless the source marks it with wrap.
void CheckRelativeNotes(const std::vector<std::uint8_t>& image, const std::vector<int>& lineOf,
                        const std::set<std::size_t>& wraps) {
  const std::pair<const std::size_t, NoteSlip>* first = nullptr;
  const std::map<std::size_t, NoteSlip> slips = RelativeNotesOutside(image.data(), image.size());
  for (const auto& slip : slips) {
    if (!wraps.count(slip.first) && (!first || lineOf[slip.first] < lineOf[first->first])) first = &slip;
  }
  if (!first) return;
  const NoteSlip& s = first->second;
  const int to = s.From + s.Move;
  const std::string move = (s.Move >= 0 ? "+" : "") + std::to_string(s.Move);
  const std::string when = s.Loop == 1 ? "" : " of loop " + std::to_string(s.Loop);
  Fail(lineOf[first->first], "the relative note " + move + " takes voice " + std::to_string(s.Voice) + "'s note from " +
                                 std::to_string(s.From) + " to " + std::to_string(to) + " (in order row " +
                                 std::to_string(s.Row) + when + "), outside the notes 1 to 97; the player would carry it on as " +
                                 std::to_string((to + 256) % 256) + " and sound it clamped into 1 to 97. Write " +
                                 "wrap after the event if that is meant (" + move + " D wrap)");
}

// A pattern's length in units, the sum of its events' durations; nothing when an event of
// duration 0 makes it last 65536 ticks, or when it has no event (its row then lasts as the row
// before leaves it).
std::optional<int> PatternUnits(const Pattern& pattern) {
  int units = 0;
  bool any = false;
  for (const Event& event : pattern.Events) {
    if (event.InstrumentRef) continue;
    any = true;
    const std::uint8_t kind = event.Bytes[0];
    const int length = kind >= FirstRelativeNote ? RelativeUnits(kind) : event.Bytes[1];
    if (length == 0) return std::nullopt;
    units += length;
  }
  if (!any) return std::nullopt;
  return units;
}

std::string Bars(int bars) { return std::to_string(bars) + (bars == 1 ? " bar" : " bars"); }

// The chords may name no more bars than the music they belong to has begun.
void CheckChordBars(const Chords& chords, std::optional<int> units, int barUnits, const std::string& what) {
  if (chords.Bars.empty() || !units) return;
  const int bars = (*units + barUnits - 1) / barUnits;
  if (static_cast<int>(chords.Bars.size()) > bars) {
    Fail(chords.Line, what + " lasts " + std::to_string(*units) + " units, " + Bars(bars) + " of " + std::to_string(barUnits) +
                          ", but its chords name " + Bars(static_cast<int>(chords.Bars.size())));
  }
}

// The source's notes on the music: names, bar and beat, sections, chords.
SongAnnotations CollectAnnotations(const Song& song) {
  SongAnnotations notes;
  notes.FromSource = true;
  notes.BarUnits = song.Bar.value_or(notes.BarUnits);
  notes.BeatUnits = song.Beat.value_or(std::min(notes.BeatUnits, notes.BarUnits));
  if (notes.BeatUnits > notes.BarUnits) {
    Fail(song.BeatLine, "beat " + std::to_string(notes.BeatUnits) + " is longer than the bar of " +
                            std::to_string(notes.BarUnits) + " units");
  }
  std::vector<std::optional<int>> units;
  for (const Pattern& pattern : song.Patterns) {
    notes.PatternNames.push_back(pattern.Name);
    units.push_back(PatternUnits(pattern));
    CheckChordBars(pattern.Harmony, units.back(), notes.BarUnits, "pattern " + pattern.Name);
    notes.PatternChords.push_back(pattern.Harmony.Bars);
  }
  for (const Instrument& instrument : song.Instruments) {
    notes.InstrumentNames.push_back(instrument.Name);
    notes.InstrumentMidiPrograms.push_back(instrument.MidiProgram);
  }
  notes.FlatSpellings = FlatSpellingsOf(song.Spellings);
  for (const Program& program : song.Programs) notes.ProgramNames.push_back(program.Name);
  const int patternCount = static_cast<int>(song.Patterns.size());
  for (std::size_t r = 0; r < song.Rows.size(); ++r) {
    const Row& row = song.Rows[r];
    // A row lasts as long as its shortest pattern.
    std::optional<int> rowUnits;
    for (const Ref& ref : row.Patterns) {
      const std::optional<int> u = units[song.PatternNames.Resolve(ref, patternCount)];
      if (u && (!rowUnits || *u < *rowUnits)) rowUnits = u;
    }
    CheckChordBars(row.Harmony, rowUnits, notes.BarUnits, "row " + std::to_string(r));
    notes.RowChords.push_back(row.Harmony.Bars);
    notes.Sections.push_back(row.Section);
    notes.SectionBegins.push_back(row.BeginsSection);
  }
  return notes;
}

}  // namespace

bool AssembleSong(const std::string& text, const std::string& fileName, std::vector<std::uint8_t>& image,
                  std::string& error) {
  return AssembleSong(text, fileName, image, error, nullptr);
}

bool AssembleSong(const std::string& text, const std::string& fileName, std::vector<std::uint8_t>& image,
                  std::string& error, SongAnnotations* notes) {
  try {
    Parser parser(text);
    const Song song = parser.Parse();
    std::vector<int> lineOf;
    std::set<std::size_t> wraps;
    std::vector<std::uint8_t> bytes = Build(song, lineOf, wraps);
    SongAnnotations collected = CollectAnnotations(song);
    // The same walk that judges images from outside: whatever the checks above let through,
    // an image the player could read outside of is never written.
    SongReach reach;
    std::string problem;
    std::size_t offset = 0;
    if (!WalkSongImage(bytes.data(), bytes.size(), reach, problem, offset)) {
      Fail(offset < lineOf.size() ? lineOf[offset] : song.LastLine, problem);
    }
    CheckRelativeNotes(bytes, lineOf, wraps);
    image = std::move(bytes);
    if (notes) *notes = std::move(collected);
    return true;
  } catch (const SourceError& e) {
    // The words quoted in a message are shown with their control characters escaped.
    error = Visible(fileName + ":" + std::to_string(e.Line) + ": " + e.Message);
    return false;
  }
}
