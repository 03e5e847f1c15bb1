// The events of a pattern's lines. One event a line (the long form) and the compact form are
// one grammar: a line holds any number of events; a duration after an event is its own, and an
// event without one takes the pattern's default (len D); [ ... ]N repeats the events between
// the brackets N times; | is a bar line; a word that names an instrument is a drum hit.
#include <cctype>

#include "tools/songlib/SongLexer.h"
#include "tools/songlib/SongModel.h"
#include "tools/songlib/SongNotes.h"

namespace songlib {

using namespace songfmt;

namespace songsrc {

namespace {

// Words that an event may begin with, besides notes and moves; none of them is a drum hit.
bool IsEventWord(const std::string& w) {
  return w == "rest" || w == "off" || w == "inst" || w == "note" || w == "len" || w == "wrap";
}

// A note name as other notations write it: "c#5" for C#5, the German "H5" for B5.
std::string NoteNameHint(const std::string& word) {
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

// A word written like a note name that is none (Cb4, E#2): a letter, accidentals, an octave.
bool LooksLikeNote(const std::string& word) {
  std::size_t i = 1;
  if (word.empty() || std::string("ABCDEFGabcdefgHh").find(word[0]) == std::string::npos) return false;
  while (i < word.size() && (word[i] == '#' || word[i] == 'b')) ++i;
  if (i < word.size() && word[i] == '-') ++i;
  return i < word.size() && std::isdigit(static_cast<unsigned char>(word[i]));
}

}  // namespace

void PatternReader::ReadLine(int line, const std::vector<std::string>& words) {
  std::size_t i = 0;
  auto more = [&] { return i < words.size(); };
  // The duration after an event, or the default one.
  auto duration = [&](const std::string& event, const std::string& example) {
    if (more() && IsNumber(words[i])) return Number(line, "duration", words[i++], 0, 255);
    if (Length == 0) {
      Fail(line, event + " needs a duration: " + example + " (or set one for the events after it: len " +
                     example.substr(example.rfind(' ') + 1) + ")");
    }
    return Length;
  };
  while (more()) {
    const std::string head = words[i++];
    Event event;
    event.Line = line;
    if (head == "len") {
      if (!more() || !IsNumber(words[i])) Fail(line, "len sets the duration of the events after it: len 4");
      Length = Number(line, "len", words[i++], 1, 255);
      continue;
    }
    if (head == "[") {
      Open.push_back({line, Events.size()});
      continue;
    }
    if (head[0] == ']') {
      if (Open.empty()) Fail(line, "a ] without its [: a repeat is written [ E2 4 G2 4 ]2");
      if (head.size() == 1) Fail(line, "a repeat closes with the times it plays, on the bracket: ]2");
      const int times = Number(line, "repeat count", head.substr(1), 1, 255);
      const std::size_t from = Open.back().second;
      Open.pop_back();
      const std::vector<Event> group(Events.begin() + static_cast<std::ptrdiff_t>(from), Events.end());
      for (int t = 1; t < times; ++t) Events.insert(Events.end(), group.begin(), group.end());
      continue;
    }
    if (head == "|") {
      event.What = Does::BarLine;
    } else if (head == "rest" || head == "off") {
      event.What = head == "rest" ? Does::Rest : Does::KeyOff;
      event.Units = duration("a " + std::string(head == "rest" ? "rest" : "key off"), head + " 8");
    } else if (head == "inst") {
      if (!more()) Fail(line, "inst names the instrument of the notes after it: inst lead");
      event.What = Does::SetInstrument;
      event.InstrumentRef = Ref{line, words[i++]};
    } else if (head == "note") {
      if (!more()) Fail(line, "note writes a note by its number: note 60 8");
      event.What = Does::Note;
      event.Value = Number(line, "note", words[i++], FirstNote, LastNote);
      event.Units = duration("a note", "note " + std::to_string(event.Value) + " 8");
    } else if (head[0] == '+' || head[0] == '-') {
      event.What = Does::Move;
      event.Value = Number(line, "relative note", head, -96, 96, true);
      event.Units = duration("a relative note", head + " 8");
      if (more() && words[i] == "wrap") {
        event.Wrap = true;
        ++i;
      }
    } else if (std::optional<int> note = ParseNoteName(head)) {
      if (*note < FirstNote || *note > LastNote) {
        Fail(line, "note " + head + " is out of range (A#-1 to A#7, notes 1 to 97)");
      }
      event.What = Does::Note;
      event.Value = *note;
      event.Units = duration("a note", head + " 8");
      if (head.size() > 1 && (head[1] == '#' || head[1] == 'b')) event.Accidental = head[1];
    } else if (std::isdigit(static_cast<unsigned char>(head[0]))) {
      Fail(line, "'" + head + "' is no event: a duration follows its event (E5 8), a relative note needs its sign "
                 "(+3, -2, +0), and note N writes note number N");
    } else if (head == "wrap") {
      Fail(line, "wrap follows a relative note and its duration: -7 1 wrap");
    } else if (IsName(head) && !IsEventWord(head) && !ReservedWords.count(head) && !LooksLikeNote(head)) {
      // A drum hit: the instrument's hit note on that instrument.
      event.What = Does::Hit;
      event.InstrumentRef = Ref{line, head};
      event.Units = duration("a drum hit", head + " 4");
    } else {
      const std::string hint = NoteNameHint(head);
      Fail(line, "unknown event '" + head + "'" +
                     (!hint.empty() ? hint : LooksLikeNote(head) ? ": note names are C C# Db D D# Eb E F F# Gb G G# Ab A A# Bb B and an octave, such as B3" : ""));
    }
    Events.push_back(event);
  }
}

void PatternReader::Finish(const std::string& block) {
  if (!Open.empty()) Fail(Open.back().first, "this [ in " + block + " has no ]: close the repeat with ]N, N the times it plays");
}

}  // namespace songsrc

}  // namespace songlib
