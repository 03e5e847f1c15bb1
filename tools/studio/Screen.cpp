/*
 * Decodes a pattern's bytes into readable lines and lays out the whole screen as text with
 * highlighted spans. PatternLines and CurrentLine supply what a VoiceView shows; LayOutScreen then
 * reads a filled ScreenModel and keeps no state between calls. It first shares out the rows
 * between the fixed lines and the body, then adds the lines from top to bottom. Widths are counted
 * in bytes, so the texts must be in one-byte characters for the columns to line up.
 */
#include "tools/studio/Screen.h"

#include <algorithm>
#include <cmath>

#include "song/SongImage.h"
#include "tools/songlib/SongFormat.h"

namespace {

using songfmt::EventKind;

std::string DurationText(int units) { return " " + std::to_string(units); }

std::string NoteText(int note) {
  if (note >= FirstNote && note <= LastNote) return songfmt::NoteName(note);
  return "note" + std::to_string(note);
}

// Cut or pad to exactly width characters.
std::string Fit(const std::string& text, int width) {
  if (width <= 0) return "";
  std::string out = text.substr(0, static_cast<std::size_t>(width));
  out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

}  // namespace

// Walks the bytes from start, keeping the running note for relative events and a pending
// instrument for the event that follows. An instrument change with no event after it gives no
// line.
std::vector<PatternLine> PatternLines(const std::vector<std::uint8_t>& image, std::uint16_t start,
                                      std::uint8_t startNote) {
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
    // The last byte of the image announces an operand that would lie past its end, so decoding
    // stops before reading it.
    if (operand && at + 1 >= image.size()) break;
    const int value = operand ? image[at + 1] : 0;
    at += operand ? 2 : 1;
    std::string text;
    switch (what) {
      case EventKind::SetInstrument:
        instrument = " i" + std::to_string(value);
        // lineStart stays at the instrument change, so the next line spans both: a change at 100
        // and a note at 102 give one line from 100 to 104.
        continue;  // read together with the event after it
      case EventKind::Rest: text = "rest" + DurationText(value); break;
      case EventKind::KeyOff: text = "off" + DurationText(value); break;
      case EventKind::Note:
        note = kind;
        text = NoteText(note) + DurationText(value);
        break;
      case EventKind::Relative:
        // The note wraps as an 8-bit value: 2 moved by -5 is -3, which becomes 253.
        note = (note + songfmt::RelativeMove(kind)) & 255;
        text = NoteText(note) + DurationText(songfmt::RelativeUnits(kind));
        break;
      default: break;
    }
    lines.push_back({lineStart, static_cast<std::uint16_t>(at), text + instrument});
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
  // The upper clamp keeps filled within width; a larger value would make the count of dots below
  // negative, and huge once converted to size_t.
  db = std::clamp(db, floorDb, 0.0);
  // A peak of 16384 is about -6 dB, so 42 of the 48 dB are filled: 21 cells of 24. A peak above 0
  // shows at least one cell, so that a very quiet voice differs from silence.
  const int filled = peak > 0 ? std::max(1, static_cast<int>(std::lround((db - floorDb) / -floorDb * width))) : 0;
  return std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(width - filled), '.');
}

std::vector<ScreenLine> LayOutScreen(const ScreenModel& m, int cols, int rows) {
  std::vector<ScreenLine> out;
  if (cols <= 0 || rows <= 0) return out;
  // Returns the index of the new line, so that the caller can mark spans in it afterwards.
  auto add = [&](const std::string& text) {
    out.push_back({Fit(text, cols), {}});
    return out.size() - 1;
  };
  const std::string place = "row " + std::to_string(m.Row) + " of " + std::to_string(m.Rows) + "  bar " +
                            std::to_string(m.Bar) + " beat " + std::to_string(m.Beat) + "  " + m.Time +
                            (m.Length.empty() ? "" : " / " + m.Length);
  std::string state = m.Sound;
  if (m.LoopRow >= 0) state += "  loop row " + std::to_string(m.LoopRow);
  std::string muted;
  for (int v = 0; v < VoiceCount; ++v) {
    if (!(m.Heard & (1 << v))) muted += (muted.empty() ? "" : ",") + std::to_string(v);
  }
  if (!muted.empty()) state += "  muted " + muted;
  if (m.SoloNext) state += "  solo: 1, 2 or 3?";

  const std::string keys = "space pause  <- -> row  Home row 0  1 2 3 mute  s+1 2 3 solo  l loop  q quit";
  const bool roomForKeys = rows >= 6;
  const bool roomForMeters = rows >= 5;
  // Header: 2 lines; meters: 2; keys: 1; why there is no sound: 1; message: 1. What is left goes to the order list and
  // the patterns (with one line of column heads).
  const bool soundLine = !m.SoundProblem.empty() && rows >= 4;
  // With 24 rows and working sound this is 2 + 2 + 1 + 0 + 1 = 6, which leaves a body of 18: the
  // column heads and 17 lines.
  const int fixed = 2 + (roomForMeters ? 2 : 0) + (roomForKeys ? 1 : 0) + (soundLine ? 1 : 0) + 1;
  const int body = rows - fixed;

  add("Vellomar studio: " + m.Title + "  (" + m.File + ")" +
      (m.Rate ? "  " + std::to_string(m.Rate) + " Hz" : ""));
  // The position is cut to what the state leaves free, so on a narrow screen the state is the last
  // to be shortened. With 80 columns and "playing" the position gets 72.
  if (rows >= 2) add(Fit(place, std::max(0, cols - static_cast<int>(state.size()) - 1)) + " " + state);

  if (body >= 2) {
    const int orderWidth = std::min(22, cols / 4);
    const int voiceWidth = std::max(0, (cols - orderWidth) / VoiceCount);
    std::string head = Fit(" row  start  section", orderWidth);
    for (int v = 0; v < VoiceCount; ++v) {
      const bool heard = m.Heard & (1 << v);
      head += Fit("|" + std::to_string(v + 1) + ": v" + std::to_string(v) + " pat " +
                      std::to_string(m.Voices[v].Pattern) + (heard ? "" : " muted"),
                  voiceWidth);
    }
    add(head);
    // The order list centred on the current row, the patterns around their current events.
    const int shown = std::min<int>(body - 1, static_cast<int>(m.Order.size()));
    // Uses m.Row as an index into Order. With 40 rows and 17 shown, row 20 gives 12 to 28, row 3
    // starts at 0, and row 38 stops at 23 to 39. The inner max keeps the clamp's upper bound from
    // falling below 0.
    int first = std::clamp(m.Row - shown / 2, 0, std::max(0, static_cast<int>(m.Order.size()) - shown));
    int firstEvent[VoiceCount];
    for (int v = 0; v < VoiceCount; ++v) {
      const int count = static_cast<int>(m.Voices[v].Lines.size());
      // Places the current event about a third of the way down, so that more of what comes next is
      // visible. Near the pattern's end the window stops at the last full page; a Current of -1
      // starts it at 0.
      firstEvent[v] = std::clamp(m.Voices[v].Current - (body - 1) / 3, 0, std::max(0, count - (body - 1)));
    }
    for (int line = 0; line < body - 1; ++line) {
      ScreenLine row;
      const int r = first + line;
      if (line < shown) {
        const OrderLine& o = m.Order[static_cast<std::size_t>(r)];
        std::string text = (o.Row == m.Row ? ">" : " ") + std::string(o.Row < 10 ? "  " : " ") +
                           std::to_string(o.Row) + "  " + Fit(o.Start, 5) + "  " + o.Section;
        row.Text = Fit(text, orderWidth);
        if (o.Row == m.Row) row.Marked.push_back({0, orderWidth});
      } else {
        row.Text = Fit("", orderWidth);
      }
      for (int v = 0; v < VoiceCount; ++v) {
        const VoiceView& voice = m.Voices[v];
        const int e = firstEvent[v] + line;
        std::string cell = "|";
        if (e < static_cast<int>(voice.Lines.size())) {
          cell += (e == voice.Current ? ">" : " ") + voice.Lines[static_cast<std::size_t>(e)].Text;
          if (e == voice.Current) {
            // Has to run before the cell is appended: the text's size is still the cell's first
            // column, and the 1 added steps over the bar.
            row.Marked.push_back({static_cast<int>(row.Text.size()) + 1, std::max(0, voiceWidth - 1)});
          }
        }
        row.Text += Fit(cell, voiceWidth);
      }
      row.Text = Fit(row.Text, cols);
      // The row may just have been cut to cols, so spans are cut with it; one that begins past the
      // edge gets width 0.
      for (ScreenLine::Span& span : row.Marked) span.Width = std::max(0, std::min(span.Width, cols - span.Column));
      out.push_back(row);
    }
  }
  if (roomForMeters) {
    const int each = std::max(0, cols / VoiceCount - 5);
    std::string voices;
    for (int v = 0; v < VoiceCount; ++v) {
      // The frame around the meter takes 4 characters. With 80 columns and three voices a cell is
      // 26 wide and the meter 18, which leaves 4 blanks before the next voice.
      voices += Fit(std::to_string(v + 1) + " [" + Meter(m.Voices[v].Level, std::max(0, each - 3)) + "]", cols / VoiceCount);
    }
    add(voices);
    add("mix [" + Meter(m.MixLevel, std::max(0, cols - 6)) + "]");
  }
  if (roomForKeys) add(keys);
  if (soundLine) {
    const std::size_t line = add("no sound: " + m.SoundProblem);
    // The 10 is the length of "no sound: ".
    out[line].Marked.push_back({0, std::min<int>(cols, static_cast<int>(m.SoundProblem.size()) + 10)});
  }
  // Added even when the message is empty, so the lines above do not move when one appears.
  const std::size_t message = add(m.Message);
  if (m.MessageIsProblem && !m.Message.empty()) {
    out[message].Marked.push_back({0, std::min<int>(cols, static_cast<int>(m.Message.size()))});
  }
  // On a very small screen the fixed lines alone can exceed rows. With one row, the title stays
  // and the message is dropped.
  if (static_cast<int>(out.size()) > rows) out.resize(static_cast<std::size_t>(rows));
  return out;
}
