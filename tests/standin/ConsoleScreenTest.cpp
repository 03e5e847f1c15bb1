// The console's screen buffer on its own: the cells that the program's text leaves, the cursor
// and the row below the text, and what is drawn anew for a window of another size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/src/ConsoleScreen.h"

namespace {

using win32::ScreenBuffer;

std::vector<std::string> Rows(const ScreenBuffer& screen) {
  std::vector<std::string> rows;
  for (int row = 0; row < screen.Rows(); ++row) rows.push_back(screen.Row(row));
  return rows;
}

// The player's text as the stand-in passes it on: the info block, then clocks at the top-left.
const std::string InfoBlock =
    "\n\nTarnquist/Oxbel - Vellomar\n\nPlaytime:  03:35\nData size: 2135 bytes\nOutput:    48000 Hz\n";

TEST(ConsoleScreen, HoldsTheTextWhereTheCursorMovesPutIt) {
  ScreenBuffer screen(25, 80);
  screen.Write(InfoBlock + "\x1b[1;1H00:00\x1b]0;Vellomar\x07\x1b[1;1H00:01");
  const std::vector<std::string> rows = Rows(screen);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 8),
            (std::vector<std::string>{"00:01", "", "Tarnquist/Oxbel - Vellomar", "", "Playtime:  03:35",
                                      "Data size: 2135 bytes", "Output:    48000 Hz", ""}));
  EXPECT_EQ(screen.CursorRow(), 0);
  EXPECT_EQ(screen.CursorColumn(), 5);
  EXPECT_EQ(screen.Below(), 7);
  // Moves beyond the buffer stop at its edge; a character of several bytes takes one cell.
  screen.Write("\x1b[99;99H");
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.CursorColumn(), 79);
  screen.Write("\x1b[9;3H\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(screen.Row(8), "  \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(screen.CursorColumn(), 5);
}

// A full line wraps; a line feed on the last row scrolls the buffer, and the row below the text
// moves up with it.
TEST(ConsoleScreen, WrapsAtItsWidthAndScrollsAtItsLastRow) {
  ScreenBuffer screen(3, 4);
  screen.Write("abcdef");
  EXPECT_EQ(Rows(screen), (std::vector<std::string>{"abcd", "ef", ""}));
  EXPECT_EQ(screen.Below(), 2);
  screen.Write("\nx\ny");
  EXPECT_EQ(Rows(screen), (std::vector<std::string>{"ef", "x", "y"}));
  EXPECT_EQ(screen.Below(), 3);
  EXPECT_EQ(screen.MoveBelow(3), "\x1b[3;1H\n");  // below the last row: a line feed scrolls
  EXPECT_EQ(screen.Reflows(), 2);  // a wrap and a scroll: what a window of another size does not show alike
  screen.Write("\x1b[1;1Hq\r\tz\b");
  EXPECT_EQ(screen.Row(0), "qf z");  // the tab stops at the last column
  EXPECT_EQ(screen.CursorColumn(), 3);
}

// What a resized window gets: drawn into a terminal of that size (here a buffer of its size),
// it shows the buffer's top-left corner, and the cursor where the buffer's stands or at the
// window's edge; a window as large as the buffer gets it all back.
TEST(ConsoleScreen, IsDrawnAnewForAWindowOfAnySize) {
  ScreenBuffer screen(25, 80);
  screen.Write(InfoBlock + "\x1b[1;1H00:14");
  struct Case {
    int rows, columns, top;
    std::vector<std::string> shown;
    int cursorRow, cursorColumn;
  };
  const std::vector<Case> cases = {
      {5, 80, 0, {"00:14", "", "Tarnquist/Oxbel - Vellomar", "", "Playtime:  03:35"}, 0, 5},
      {1, 1, 0, {"0"}, 0, 0},
      {3, 10, 0, {"00:14", "", "Tarnquist/"}, 0, 5},
      {40, 120, 0, {}, 0, 5},
      // A window further down the buffer; the cursor above it stands at its top.
      {3, 80, 4, {"Playtime:  03:35", "Data size: 2135 bytes", "Output:    48000 Hz"}, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " from row " << c.top);
    ScreenBuffer window(c.rows, c.columns);
    window.Write("leftovers of the terminal\n that the drawing clears,\n row by row\n in every cell");
    window.Write(screen.Redraw(c.rows, c.columns, c.top));
    std::vector<std::string> expected = c.shown;
    if (c.rows >= screen.Rows()) {
      expected = Rows(screen);
      expected.resize(static_cast<std::size_t>(c.rows));
    }
    EXPECT_EQ(Rows(window), expected);
    EXPECT_EQ(window.CursorRow(), c.cursorRow);
    EXPECT_EQ(window.CursorColumn(), c.cursorColumn);
  }
  EXPECT_EQ(Rows(screen)[6], "Output:    48000 Hz");  // the buffer itself is as it was
  // A window larger than the largest buffer: the buffer, and blank cells beside and below it.
  const ScreenBuffer most(65535, 65535);
  EXPECT_EQ(most.Rows(), ScreenBuffer::MostRows);
  EXPECT_EQ(most.Columns(), ScreenBuffer::MostColumns);
  ScreenBuffer huge(ScreenBuffer::MostRows, ScreenBuffer::MostColumns);
  huge.Write(std::string(2000, 'x'));
  huge.Write(most.Redraw(65535, 65535));
  EXPECT_EQ(huge.Row(0), "");
  EXPECT_EQ(huge.Row(1), "");
  EXPECT_EQ(screen.MoveBelow(25), "\x1b[8;1H");
  EXPECT_EQ(screen.MoveBelow(5), "\x1b[5;1H\n");
}

TEST(ConsoleScreen, KnowsTheStandInsCursorMovesAndWhereEscapeSequencesEnd) {
  int row = 0;
  int column = 0;
  EXPECT_TRUE(win32::IsCursorMove("\x1b[3;7H", row, column));
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 7);
  EXPECT_FALSE(win32::IsCursorMove("\x1b[0;7H", row, column));
  EXPECT_FALSE(win32::IsCursorMove("\x1b[2J", row, column));
  EXPECT_EQ(win32::EscapeLength("\x1b[12;1Hx", 0), 7u);
  EXPECT_EQ(win32::EscapeLength("\x1b]0;title\x07x", 0), 10u);
  EXPECT_EQ(win32::EscapeLength("\x1b]0;title\x1b\\x", 0), 11u);
  EXPECT_EQ(win32::EscapeLength("\x1b]0;cut", 0), 0u);  // the rest comes with the next read
  EXPECT_EQ(win32::EscapeLength("\x1b[12", 0), 0u);
}

}  // namespace
