/*
 * Lays out one screenful of text from a ScreenModel and keeps nothing between calls. PatternLines
 * decodes a pattern's bytes into the events that a VoiceView carries, and CurrentLine finds the
 * one sounding. LayOutScreen sends the help screen its own way; otherwise it writes the head,
 * works out what the footer and the messages need, and gives the body the lines left over. Lines
 * go through Fit on their way out, so each is exactly cols wide, and highlights are spans of
 * columns beside the text.
 */
#include "tools/studio/Screen.h"

#include <algorithm>
#include <cmath>

#include "song/SongImage.h"
#include "tools/songlib/SongFormat.h"
#include "tools/studio/Keys.h"

namespace studio {

using songlib::InstrumentName;
using songlib::SongAnnotations;

namespace {

using songfmt::EventKind;

std::string DurationText(int units) { return " " + std::to_string(units); }

// A note as the source spells it (Bb where it writes Bb), or by its number past the names.
std::string NoteText(int note, const SongAnnotations* notes) {
  if (note < FirstNote || note > LastNote) return "note" + std::to_string(note);
  return notes ? songlib::SpelledNoteName(*notes, note) : songfmt::NoteName(note);
}

// Cut or pad to exactly width characters.
std::string Fit(const std::string& text, int width) {
  // This test has to come before the casts: a negative width would become a huge size_t, and the
  // resize would fail.
  if (width <= 0) return "";
  std::string out = text.substr(0, static_cast<std::size_t>(width));
  out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

}  // namespace

std::vector<PatternLine> PatternLines(const std::vector<std::uint8_t>& image, std::uint16_t start,
                                      std::uint8_t startNote, const SongAnnotations* notes) {
  std::vector<PatternLine> lines;
  std::size_t at = start;
  int note = startNote;
  std::string instrument;
  std::uint16_t lineStart = start;
  // The checker has accepted the image, so every played pattern ends inside it; the bound on
  // the lines only guards a pattern that no row plays.
  while (at < image.size() && lines.size() < 4096) {
    const std::uint8_t kind = image[at];
    const EventKind what = songfmt::KindOf(kind);
    if (what == EventKind::End || what == EventKind::None) break;
    const bool operand = songfmt::HasOperand(what);
    // An event whose operand would lie past the image's end is dropped, not read.
    if (operand && at + 1 >= image.size()) break;
    const int value = operand ? image[at + 1] : 0;
    at += operand ? 2 : 1;
    std::string text;
    int units = value;
    bool sounds = false;
    switch (what) {
      case EventKind::SetInstrument:
        instrument = notes ? " " + InstrumentName(*notes, value) : " i" + std::to_string(value);
        // This continue goes on with the while loop and leaves lineStart where it is, so the next
        // event's line spans the instrument change too. Of two changes in a row the later name
        // wins, and a change with no event after it gives no line.
        continue;  // read together with the event after it
      case EventKind::Rest: text = "rest" + DurationText(value); break;
      case EventKind::KeyOff: text = "off" + DurationText(value); break;
      case EventKind::Note:
        note = kind;
        text = NoteText(note, notes) + DurationText(value);
        sounds = true;
        break;
      case EventKind::Relative:
        // The result is kept as the base of the next relative note, so a wrong startNote shifts
        // the names up to the first absolute note. The mask holds it to a byte: one down from 0 is
        // 255.
        note = (note + songfmt::RelativeMove(kind)) & 255;
        units = songfmt::RelativeUnits(kind);
        text = NoteText(note, notes) + DurationText(units);
        sounds = true;
        break;
      default: break;
    }
    lines.push_back({lineStart, static_cast<std::uint16_t>(at), text + instrument, units, sounds});
    instrument.clear();
    lineStart = static_cast<std::uint16_t>(at);
  }
  return lines;
}

int CurrentLine(const std::vector<PatternLine>& lines, std::uint16_t patternPos) {
  int current = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].End <= patternPos && lines[i].Start < patternPos) current = static_cast<int>(i);
  }
  return current;
}

std::string Meter(int peak, int width) {
  if (width <= 0) return "";
  const double floorDb = -48.0;
  double db = peak > 0 ? 20.0 * std::log10(peak / 32768.0) : floorDb;
  db = std::clamp(db, floorDb, 0.0);
  // The scale is linear in decibels: a peak of 3277 is about -20 dB, so 28 / 48 of 24 cells gives
  // 14. A peak above 0 fills at least one cell, however quiet; the clamp above keeps filled within
  // width, so the count of dots can't go negative.
  const int filled = peak > 0 ? std::max(1, static_cast<int>(std::lround((db - floorDb) / -floorDb * width))) : 0;
  return std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(width - filled), '.');
}

std::vector<std::string> Wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (width <= 0) return lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + static_cast<std::size_t>(width));
    // The search for a space includes the character just past the width, so words that fill the
    // line exactly stay whole: "no sound here" at width 8 gives "no sound" and "here". A word
    // longer than the width is cut inside, which also makes each pass move on.
    if (end < text.size()) {
      // At the last space within the width, if there is one past the line's start.
      const std::size_t space = text.rfind(' ', end);
      if (space != std::string::npos && space > at) end = space;
    }
    lines.push_back(text.substr(at, end - at));
    at = end;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  return lines;
}

namespace {

using Lines = std::vector<ScreenLine>;

void Add(Lines& out, const std::string& text, int cols, bool marked = false) {
  out.push_back({Fit(text, cols), {}});
  // The mark covers the text without the padding that Fit adds, and an empty text gets none.
  if (marked && !text.empty()) out.back().Marked.push_back({0, std::min<int>(cols, static_cast<int>(text.size()))});
}

std::string VoiceList(VoiceSet voices, bool in) {
  std::string list;
  for (int v = 0; v < VoiceCount; ++v) {
    // Bit v of the set stands for voice v. With voices 0 and 2 in the set (5), in = false lists
    // "1".
    if (((voices >> v & 1) != 0) == in) list += (list.empty() ? "" : ",") + std::to_string(v);
  }
  return list;
}

// The song's name and file, then where the music stands and what the studio is doing.
void HeadLines(const ScreenModel& m, int cols, int rows, Lines& out) {
  Add(out, "Vellomar studio: " + m.Title + "  (" + m.File + ")" + (m.Rate ? "  " + std::to_string(m.Rate) + " Hz" : ""),
      cols);
  if (rows < 2) return;
  const std::string place = "row " + std::to_string(m.Row) + " of " + std::to_string(m.Rows) + "  bar " +
                            std::to_string(m.Bar) + " beat " + std::to_string(m.Beat) + "  " + m.Time +
                            (m.Length.empty() ? "" : " / " + m.Length);
  std::string state = m.Sound;
  if (m.Version > 1) state += "  version " + std::to_string(m.Version);  // after the first save
  if (m.LoopRow >= 0) state += "  loop row " + std::to_string(m.LoopRow);
  if (const std::string muted = VoiceList(m.Heard, false); !muted.empty()) state += "  muted " + muted;
  if (!m.Waiting.empty()) state += "  " + m.Waiting;
  // The state stands at the right edge and the place gives way to it: at 80 columns "playing"
  // takes 7, a space 1, and the place is cut or padded to 72.
  Add(out, Fit(place, std::max(0, cols - static_cast<int>(state.size()) - 1)) + " " + state, cols);
}

// A voice's column as lines of cells: its events, or its units in a grid, ruled at the bars
// (=) and beats (-), each unit after an event's first showing whether the voice sounds (|) or
// not (.). current: the cell of the sounding event or unit.
std::vector<std::string> VoiceCells(const VoiceView& voice, int barUnits, int beatUnits, int& current) {
  constexpr int MostUnits = 4096;
  std::vector<std::string> cells;
  if (!voice.Grid) {
    for (const PatternLine& line : voice.Lines) cells.push_back(line.Text);
    current = voice.Current;
    return cells;
  }
  current = voice.CurrentUnit;
  for (const PatternLine& line : voice.Lines) {
    // An event of 0 units still gets one cell, or its text would not show in the grid.
    const int units = std::max(1, line.Units);
    for (int u = 0; u < units && static_cast<int>(cells.size()) < MostUnits; ++u) {
      // The rules follow the song's units, not the pattern's, so a pattern that starts inside a
      // bar is ruled rightly: with FirstUnit 24 and bars of 16, the first cell is a beat (-) and
      // the ninth, unit 32, a bar (=). The bar is tested first because its first unit is a beat as
      // well.
      const std::int64_t unit = voice.FirstUnit + static_cast<std::int64_t>(cells.size());
      const char rule = barUnits > 0 && unit % barUnits == 0 ? '=' : beatUnits > 0 && unit % beatUnits == 0 ? '-' : ' ';
      cells.push_back(std::string(1, rule) + (u == 0 ? line.Text : line.Sounds ? "|" : "."));
    }
  }
  return cells;
}

// The order list beside the voices' columns, in height lines (one of them the columns' heads).
void BodyLines(const ScreenModel& m, int cols, int height, Lines& out) {
  if (height < 2) return;
  // At 80 columns the order list takes 20 and each of the three voices 20; from 88 columns on the
  // list stays at 22 and the voices share the rest.
  const int orderWidth = std::min(22, cols / 4);
  const int voiceWidth = std::max(0, (cols - orderWidth) / VoiceCount);
  std::string head = Fit(" row  start  section", orderWidth);
  for (int v = 0; v < VoiceCount; ++v) {
    const VoiceView& voice = m.Voices[v];
    const bool heard = m.Heard & (1 << v);
    head += Fit("|v" + std::to_string(v) + (heard ? "" : " muted") + (voice.Grid ? " grid" : "") + " " + voice.Name,
                voiceWidth);
  }
  Add(out, head, cols);
  const int lines = height - 1;
  // The order list centred on the current row, the patterns around their current events.
  const int shown = std::min<int>(lines, static_cast<int>(m.Order.size()));
  // Row 10 of 30 in 9 lines starts the list at 10 - 4 = 6; the clamp stops it at either end. The
  // row number serves as an index here, so Order must hold the rows from 0 in order.
  const int first = std::clamp(m.Row - shown / 2, 0, std::max(0, static_cast<int>(m.Order.size()) - shown));
  std::vector<std::string> cells[VoiceCount];
  int current[VoiceCount], firstCell[VoiceCount];
  for (int v = 0; v < VoiceCount; ++v) {
    cells[v] = VoiceCells(m.Voices[v], m.BarUnits, m.BeatUnits, current[v]);
    const int count = static_cast<int>(cells[v].size());
    // The current cell stands a third of the way down, leaving more room for what comes next: cell
    // 20 of 40 in 12 lines puts cell 16 on top. A current of -1, when nothing is known to sound,
    // clamps to the pattern's start.
    firstCell[v] = std::clamp(current[v] - lines / 3, 0, std::max(0, count - lines));
  }
  for (int line = 0; line < lines; ++line) {
    ScreenLine row;
    if (line < shown) {
      const OrderLine& o = m.Order[static_cast<std::size_t>(first + line)];
      const std::string text = (o.Row == m.Row ? ">" : " ") + std::string(o.Row < 10 ? "  " : " ") +
                               std::to_string(o.Row) + (o.Warned ? "!" : " ") + " " + Fit(o.Start, 5) + "  " + o.Section;
      row.Text = Fit(text, orderWidth);
      if (o.Row == m.Row) row.Marked.push_back({0, orderWidth});
    } else {
      row.Text = Fit("", orderWidth);
    }
    for (int v = 0; v < VoiceCount; ++v) {
      const int c = firstCell[v] + line;
      std::string cell = "|";
      if (c < static_cast<int>(cells[v].size())) {
        cell += (c == current[v] ? ">" : " ") + cells[v][static_cast<std::size_t>(c)];
        // The column is taken from the row's text before this cell is appended, so the mark must
        // be pushed first. The 1 added skips the "|", which stays unmarked.
        if (c == current[v]) row.Marked.push_back({static_cast<int>(row.Text.size()) + 1, std::max(0, voiceWidth - 1)});
      }
      row.Text += Fit(cell, voiceWidth);
    }
    row.Text = Fit(row.Text, cols);
    // Text was cut to the screen above; the spans are cut to match, and one that starts past the
    // edge ends up with width 0.
    for (ScreenLine::Span& span : row.Marked) span.Width = std::max(0, std::min(span.Width, cols - span.Column));
    out.push_back(row);
  }
}

void MeterLines(const ScreenModel& m, int cols, Lines& out) {
  const int each = std::max(0, cols / VoiceCount - 5);
  std::string voices;
  for (int v = 0; v < VoiceCount; ++v) {
    // The 8 columns taken off in all leave room for the voice's number, the brackets and a gap: at
    // 80 columns each voice has 26, of which the meter fills 18.
    voices += Fit(std::to_string(v) + " [" + Meter(m.Voices[v].Level, std::max(0, each - 3)) + "]", cols / VoiceCount);
  }
  Add(out, voices, cols);
  Add(out, "mix [" + Meter(m.MixLevel, std::max(0, cols - 6)) + "]", cols);
}

// The warnings and the message, wrapped: at most most lines, the message's last (messageLines
// of them).
std::vector<std::string> TextLines(const ScreenModel& m, int cols, int most, int& messageLines) {
  std::vector<std::string> lines;
  if (!m.Audition.empty()) {
    for (const std::string& line : Wrap(m.Audition, cols)) lines.push_back(line);
  }
  for (const std::string& warning : m.Warnings) {
    for (const std::string& line : Wrap(warning, cols)) lines.push_back(line);
  }
  const std::vector<std::string> message = Wrap(m.Message, cols);
  // The message whole before any warning.
  const int room = std::max(0, most - static_cast<int>(message.size()));
  // The cut is made from the end, so the audition's lines outlast the warnings. With 5 lines
  // allowed and a message of 3, the first 2 of them stay.
  if (static_cast<int>(lines.size()) > room) lines.resize(static_cast<std::size_t>(room));
  lines.insert(lines.end(), message.begin(), message.end());
  messageLines = static_cast<int>(message.size());
  return lines;
}

Lines HelpScreen(const ScreenModel& m, int cols, int rows) {
  Lines out;
  HeadLines(m, cols, rows, out);
  Add(out, "", cols);
  Add(out, "Keys (voices are 0, 1 and 2, as in --mute and --solo):", cols);
  // The list of keys ends with a null pointer.
  for (const char* const* line = KeyHelp(); *line; ++line) Add(out, std::string("  ") + *line, cols);
  if (static_cast<int>(out.size()) > rows) out.resize(static_cast<std::size_t>(rows));
  return out;
}

}  // namespace

std::vector<ScreenLine> LayOutScreen(const ScreenModel& m, int cols, int rows) {
  if (cols <= 0 || rows <= 0) return {};
  if (m.Help) return HelpScreen(m, cols, rows);
  Lines out;
  HeadLines(m, cols, rows, out);
  const bool meters = rows >= 5, keys = rows >= 6, soundLine = !m.SoundProblem.empty() && rows >= 4;
  const int footer = (meters ? 2 : 0) + (keys ? 1 : 0) + (soundLine ? 1 : 0);
  // The messages may take what the order list and the patterns would, down to a body of a
  // few lines.
  const int free = rows - static_cast<int>(out.size()) - footer;
  int messageLines = 0;
  // With 24 rows and no sound problem, the head takes 2 and the footer 3, leaving 19: audition and
  // warnings may fill the text up to 15 lines, which keeps 4 for the body. One line is allowed
  // even when nothing is free.
  const std::vector<std::string> text =
      rows >= 3 ? TextLines(m, cols, std::max(1, free - 4), messageLines) : std::vector<std::string>{};
  BodyLines(m, cols, free - static_cast<int>(text.size()), out);
  if (meters) MeterLines(m, cols, out);
  if (keys) {
    Add(out,
        m.Audition.empty() ? "spc pause  <- -> row  0 1 2 mute  s solo  g grid  l loop  b back  a play  ? help"
                           : "z..m q..u notes  - = octave  [ ] instrument  Tab voice  Esc leave  ? help",
        cols);
  }
  if (soundLine) {
    Add(out, "no sound: " + m.SoundProblem, cols);
    // The 10 is the length of "no sound: ", so the mark covers the whole line.
    out.back().Marked.push_back({0, std::min<int>(cols, static_cast<int>(m.SoundProblem.size()) + 10)});
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The message's lines are the last of the text, so only they are marked: of 5 lines with
    // messageLines 2, those at 3 and 4.
    Add(out, text[i], cols, m.MessageIsProblem && static_cast<int>(text.size() - i) <= messageLines);
  }
  if (text.empty() && rows >= 3) Add(out, "", cols);
  // The parts can add up to more than the screen. Without any text the body has already filled the
  // free lines, so the blank line just added is one too many, 25 for 24 rows, and goes here.
  if (static_cast<int>(out.size()) > rows) out.resize(static_cast<std::size_t>(rows));
  return out;
}

}  // namespace studio
