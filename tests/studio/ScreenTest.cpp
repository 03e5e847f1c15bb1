// The studio's screen as lines: what it shows of the song, and that it fits any terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "song/SongImage.h"
#include "tools/studio/Screen.h"

using studio::CurrentLine;
using studio::LayOutScreen;
using studio::Meter;
using studio::OrderLine;
using studio::PatternLine;
using studio::PatternLines;
using studio::ScreenLine;
using studio::ScreenModel;
using studio::VoiceView;
using studio::Wrap;
using songlib::FlatSpellingsOf;
using songlib::NoteSpellingCount;
using songlib::SongAnnotations;

namespace {

// Pattern bytes from offset 0: instrument 2 with note 67 (E5) for 16 units, a
// relative note 5 up for 8 units, a rest, a key off, the end.
const std::vector<std::uint8_t> Pattern = {100, 2, 67, 16, 0xFC, 0, 4, 102, 48, 98};

// Start and End are byte offsets into the pattern, End being one past the event's last byte. The
// first event spans 0 to 4 because the instrument change is shown on the line of the note it
// precedes.
TEST(StudioScreen, PatternEventsHaveNoteNamesAndTheLastReadOneIsCurrent) {
  const std::vector<PatternLine> lines = PatternLines(Pattern, 0, 0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].Text, "E5 16 i2");
  EXPECT_EQ(lines[1].Text, "A5 8");
  EXPECT_EQ(lines[2].Text, "rest 4");
  EXPECT_EQ(lines[3].Text, "off 48");
  EXPECT_EQ(lines[0].Start, 0);
  EXPECT_EQ(lines[0].End, 4);
  // The position is that of the next byte to read, so an event is current once the position has
  // reached its End. At 0 nothing has been read, hence -1; at 4 the note is current, at 5 the
  // relative note that ends there.
  EXPECT_EQ(CurrentLine(lines, 0), -1);
  EXPECT_EQ(CurrentLine(lines, 4), 0);
  EXPECT_EQ(CurrentLine(lines, 5), 1);
  EXPECT_EQ(CurrentLine(lines, 9), 3);
  // A relative note at a pattern's start counts from the voice's note.
  const std::vector<std::uint8_t> relative = {0x8A, 98};
  // The third argument is the note a relative one starts from. E5 is 67, so C5 is 63: this byte
  // goes 3 up from 60.
  EXPECT_EQ(PatternLines(relative, 0, 60).at(0).Text, "C5 1");
}

// Notes are spelled as the source writes them: a source of flats shows Bb, not A#.
TEST(StudioScreen, NotesAreSpelledAsTheSourceWritesThem) {
  const std::vector<std::uint8_t> pattern = {61, 8, 98};  // note 61: A#4, or Bb4
  SongAnnotations flats;
  NoteSpellingCount count;
  count.Flats[10] = 1;  // the source writes Bb somewhere
  flats.FlatSpellings = FlatSpellingsOf(count);
  EXPECT_EQ(PatternLines(pattern, 0, 0, &flats).at(0).Text, "Bb4 8");
  EXPECT_EQ(PatternLines(pattern, 0, 0).at(0).Text, "A#4 8");
}

// A full model that the layout tests share and change as they need. Its values are picked to be
// found again in the text: row 4 of 32, one voice left out, and a problem message too long for 80
// columns.
ScreenModel Model() {
  ScreenModel m;
  m.Title = "vellomar";
  m.File = "song/vellomar.song";
  m.Rate = 48000;
  m.Sound = "playing";
  m.Row = 4;
  m.Rows = 32;
  m.Bar = 14;
  m.Beat = 1;
  m.Time = "0:31";
  m.Length = "3:35";
  for (int r = 0; r < 32; ++r) {
    OrderLine line;
    line.Row = r;
    line.Start = "0:00";
    m.Order.push_back(line);
  }
  for (VoiceView& v : m.Voices) {
    v.Lines = PatternLines(Pattern, 0, 0);
    // Index 1 is the relative note, so the layout must put its marker before "A5 8".
    v.Current = 1;
    v.Level = 5000;
  }
  m.MixLevel = 12000;
  // Bits 0 and 2 are set, so voice 1 is the one shown as muted.
  m.Heard = 5;
  m.Message = "song/vellomar.song:12: unknown instrument 'leed' (the last good version plays on)";
  m.MessageIsProblem = true;
  return m;
}

TEST(StudioScreen, At80x24ItShowsPlaceOrderPatternsMetersKeysAndTheMessage) {
  const std::vector<ScreenLine> lines = LayOutScreen(Model(), 80, 24);
  ASSERT_EQ(lines.size(), 24u);
  std::string all;
  for (const ScreenLine& line : lines) {
    EXPECT_EQ(line.Text.size(), 80u) << line.Text;
    all += line.Text + "\n";
  }
  EXPECT_NE(lines[0].Text.find("vellomar"), std::string::npos);
  EXPECT_NE(lines[0].Text.find("song/vellomar.song"), std::string::npos);
  EXPECT_NE(lines[1].Text.find("row 4 of 32"), std::string::npos) << lines[1].Text;
  EXPECT_NE(lines[1].Text.find("bar 14 beat 1"), std::string::npos);
  EXPECT_NE(lines[1].Text.find("muted 1"), std::string::npos);
  EXPECT_NE(all.find(">  4"), std::string::npos) << all;
  EXPECT_NE(all.find(">A5 8"), std::string::npos) << all;
  EXPECT_NE(all.find("mix ["), std::string::npos);
  EXPECT_NE(all.find("a play  ? help"), std::string::npos);
  // The message, wrapped at a space and marked as a problem.
  EXPECT_EQ(lines[22].Text.substr(0, 31), "song/vellomar.song:12: unknown ");
  EXPECT_EQ(lines[23].Text.substr(0, 20), "on)                 ");
  ASSERT_EQ(lines[22].Marked.size(), 1u);
  ASSERT_EQ(lines[23].Marked.size(), 1u);
}

// A message is wrapped to the width, never cut, and the warnings of the current row come with it.
TEST(StudioScreen, MessagesAndWarningsAreWrappedNeverCut) {
  ScreenModel model = Model();
  model.Message =
      "live.song:40: '5' is no event: write a note such as C4 8, rest N, off N, or inst NAME; a bare number after a "
      "note is its length, and note N writes note";
  model.Warnings = {"live.song:12: warning: row 4 is out of step: voice 2 plays it a tick early"};
  model.Order[4].Warned = true;
  for (int cols : {40, 100, 200}) {
    const std::vector<ScreenLine> lines = LayOutScreen(model, cols, 24);
    std::string text;
    for (const ScreenLine& line : lines) {
      std::string trimmed = line.Text;
      trimmed.erase(trimmed.find_last_not_of(' ') + 1);
      text += trimmed + " ";
    }
    EXPECT_NE(text.find("note N writes note"), std::string::npos) << cols << ": " << text;
    EXPECT_NE(text.find("voice 2 plays it a tick early"), std::string::npos) << cols << ": " << text;
    EXPECT_NE(text.find(">  4!"), std::string::npos) << cols << ": " << text;
  }
  EXPECT_EQ(Wrap("aaa bbb ccc", 7), (std::vector<std::string>{"aaa bbb", "ccc"}));
  EXPECT_EQ(Wrap("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_TRUE(Wrap("", 10).empty());
}

// The grid: one line a unit, the bars (=) and beats (-) ruled from the song's unit at which the
// pattern starts, a held note's units as | and a rest's as ., the sounding unit marked.
TEST(StudioScreen, AVoiceAsAGridOfUnits) {
  ScreenModel model = Model();
  VoiceView& voice = model.Voices[0];
  voice.Grid = true;
  voice.FirstUnit = 12;  // the pattern starts on the last beat of a bar
  voice.CurrentUnit = 17;
  const std::vector<ScreenLine> lines = LayOutScreen(model, 120, 60);
  std::vector<std::string> cells;
  int marked = -1;
  for (const ScreenLine& line : lines) {
    const std::size_t at = line.Text.find('|');
    if (at != 22) continue;  // voice 0's column
    cells.push_back(line.Text.substr(at, 12));
    for (const ScreenLine::Span& span : line.Marked) {
      if (span.Column == 23) marked = static_cast<int>(cells.size()) - 1;
    }
  }
  ASSERT_GE(cells.size(), 30u);
  EXPECT_EQ(cells[0].substr(0, 3), "|v0");
  EXPECT_EQ(cells[1], "| -E5 16 i2 ");
  EXPECT_EQ(cells[2], "|  |        ");
  EXPECT_EQ(cells[5], "| =|        ");  // unit 16 of the song: a bar
  EXPECT_EQ(cells[17], "| -A5 8     ");
  EXPECT_EQ(cells[18], "|> |        ");  // the sounding unit (17 from the pattern's start)
  EXPECT_EQ(marked, 18);
  EXPECT_EQ(cells[25], "| -rest 4   ");  // unit 36 of the song: a beat
  EXPECT_EQ(cells[26], "|  .        ");
}

TEST(StudioScreen, TheHelpListsEveryKey) {
  ScreenModel model = Model();
  model.Help = true;
  std::string all;
  for (const ScreenLine& line : LayOutScreen(model, 80, 24)) all += line.Text + "\n";
  for (const char* keys : {"space", "0 1 2      mute", "s 0 1 2    solo", "g 0 1 2", "l ", "b ", "q Ctrl+C"}) {
    EXPECT_NE(all.find(keys), std::string::npos) << keys << "\n" << all;
  }
}

TEST(StudioScreen, WhyThereIsNoSoundHasALineOfItsOwn) {
  ScreenModel model = Model();
  model.Sound = "no sound";
  model.SoundProblem = "there is no sound output device; trying again every 2 s";
  const std::vector<ScreenLine> lines = LayOutScreen(model, 80, 24);
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_NE(lines[1].Text.find("row 4 of 32"), std::string::npos) << lines[1].Text;
  EXPECT_NE(lines[1].Text.find("no sound"), std::string::npos) << lines[1].Text;
  EXPECT_EQ(lines[21].Text.substr(0, 41), "no sound: there is no sound output device");
  EXPECT_EQ(lines[22].Text.substr(0, 22), "song/vellomar.song:12:");
}

TEST(StudioScreen, ASmallerTerminalGetsASmallerScreen) {
  // The sizes run from a single cell to more than the content needs, with 79 and 80 on either side
  // of the usual width.
  for (int cols : {1, 10, 40, 79, 80, 200}) {
    for (int rows : {1, 2, 3, 5, 8, 24, 60}) {
      const std::vector<ScreenLine> lines = LayOutScreen(Model(), cols, rows);
      // Fewer rows than the terminal has are fine, but one more would not fit it.
      EXPECT_LE(lines.size(), static_cast<std::size_t>(rows)) << cols << "x" << rows;
      for (const ScreenLine& line : lines) {
        EXPECT_LE(line.Text.size(), static_cast<std::size_t>(cols)) << cols << "x" << rows;
        for (const ScreenLine::Span& span : line.Marked) {
          // Marked spans must be cut along with the text: a span left at its old width would reach
          // past the edge.
          EXPECT_GE(span.Column, 0);
          EXPECT_LE(span.Column + span.Width, cols) << cols << "x" << rows;
        }
      }
    }
  }
  // With no columns there is nothing to draw, and the result is an empty list rather than empty
  // rows.
  EXPECT_TRUE(LayOutScreen(Model(), 0, 24).empty());
  // The place is the last thing to go.
  EXPECT_NE(LayOutScreen(Model(), 80, 2)[1].Text.find("row 4 of 32"), std::string::npos);
}

TEST(StudioScreen, MetersFillOnADecibelScale) {
  // The second argument is the width in cells. Half of full scale fills 7 of 8 cells where a
  // linear meter would fill 4, so quiet voices stay visible. Zero width gives an empty string.
  EXPECT_EQ(Meter(0, 8), "........");
  EXPECT_EQ(Meter(32767, 8), "########");
  EXPECT_EQ(Meter(16384, 8), "#######.");  // -6 dBFS
  EXPECT_EQ(Meter(1, 8), "#.......");      // anything above silence shows
  EXPECT_EQ(Meter(100, 0), "");
}

}  // namespace
