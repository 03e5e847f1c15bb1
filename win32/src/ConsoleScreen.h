// The console's screen buffer as the program's text leaves it: a grid of cells that keeps its
// size whatever the window does, the cursor, and the first row below everything written. The
// relay of ConsoleOutput.cpp follows the text that goes to the terminal on it, to put the cursor
// below the text at the end and to draw the screen again when the window has changed its size
// (a terminal that shrinks loses the rows and columns it cannot show).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// The length of the escape sequence at text[at] (ESC, then CSI or OSC; 2 for any other), 0 when
// the text ends before it does.
std::size_t EscapeLength(std::string_view text, std::size_t at);

// The cell of the stand-in's cursor move "ESC [ row ; column H", 1-based; false for any other.
bool IsCursorMove(std::string_view sequence, int& row, int& column);

class ScreenBuffer {
 public:
  // The most cells a buffer has each way, whatever size a terminal claims (a pseudo-terminal
  // takes 65535 by 65535): a larger window shows the buffer and blank cells beside it.
  static constexpr int MostRows = 500;
  static constexpr int MostColumns = 1000;

  ScreenBuffer(int rows, int columns);

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  int Below() const { return below_; }  // the first row below all the text, Rows() past the last
  // How often the text has wrapped or the buffer scrolled: what a window of another size shows
  // otherwise.
  int Reflows() const { return reflows_; }

  // One byte of text, as a terminal whose line discipline adds the carriage return to a line feed
  // shows it. A UTF-8 character takes one cell, counted at its first byte; the text wraps at the
  // buffer's width and the buffer scrolls up at its last row.
  void Follow(unsigned char c);
  // The cursor to a cell, 0-based, kept within the buffer.
  void MoveTo(int row, int column);
  // Every cell blank; the cursor stays.
  void Clear();
  // Text with line ends, the stand-in's cursor moves and the clears of the screen, of the rest
  // of the screen and of the rest of the row (ESC [ 2 J, ESC [ J, ESC [ K); other escape
  // sequences take no cells.
  void Write(std::string_view text);

  // The text of a row, its trailing blanks left out.
  std::string Row(int row) const;

  // The bytes that draw the buffer anew in a window of the given size whose top row is the
  // buffer's row top: the rows and columns that the window holds, each written over, the rest of
  // the window cleared, and the cursor where it stands (at the window's edge when it stands
  // beyond it).
  std::string Redraw(int windowRows, int windowColumns, int top = 0) const;
  // The cursor move to the row below everything written, in a window of that many rows; where
  // that row is beyond the window, its last row and a line feed, which scrolls.
  std::string MoveBelow(int windowRows) const;

 private:
  void LineFeed();
  std::string& Cell(int row, int column) { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }
  const std::string& Cell(int row, int column) const { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }

  int rows_;
  int columns_;
  std::vector<std::string> cells_;  // row by row; a cell holds one character, empty for a blank
  int row_ = 0;
  int column_ = 0;
  int below_ = 0;
  int reflows_ = 0;
};

}  // namespace win32
