/*
 * Follows text bound for a terminal on a grid of cells, and turns the grid back into the bytes
 * that redraw it or put the cursor under it. Write splits its input: plain bytes go to Follow, and
 * escape sequences, measured by EscapeLength, move the cursor or clear cells. The cursor and
 * below_ are shared by all of this, so text has to arrive in the order the terminal gets it.
 */
#include "ConsoleScreen.h"

#include <algorithm>
#include <cstdio>

namespace win32 {

std::size_t EscapeLength(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return 0;
  std::size_t i = at + 2;
  if (text[at + 1] == '[') {
    while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
    return i < text.size() ? i + 1 - at : 0;
  }
  if (text[at + 1] == ']') {
    while (i < text.size() && text[i] != '\x07' && !(text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\')) {
      ++i;
    }
    if (i >= text.size()) return 0;
    return (text[i] == '\x07' ? i + 1 : i + 2) - at;
  }
  return 2;
}

bool IsCursorMove(std::string_view sequence, int& row, int& column) {
  // The shortest move, ESC [1;1H, has 6 bytes. The H is checked here because sscanf returns 2 once
  // both numbers are read, whatever follows.
  if (sequence.size() < 6 || sequence.size() > 24 || sequence.back() != 'H') return false;
  const std::string text(sequence);
  return std::sscanf(text.c_str(), "\x1b[%d;%dH", &row, &column) == 2 && row >= 1 && column >= 1;
}

// The cell count uses the clamped members, which are declared before cells_ and so set first; at
// most 500 * 1000 cells.
ScreenBuffer::ScreenBuffer(int rows, int columns)
    : rows_(std::clamp(rows, 1, MostRows)),
      columns_(std::clamp(columns, 1, MostColumns)),
      cells_(static_cast<std::size_t>(rows_ * columns_)) {}

void ScreenBuffer::LineFeed() {
  column_ = 0;
  if (row_ + 1 < rows_) {
    ++row_;
  } else {
    // The buffer scrolls up by a row.
    ++reflows_;
    std::rotate(cells_.begin(), cells_.begin() + columns_, cells_.end());
    std::fill(cells_.end() - columns_, cells_.end(), std::string());
    // The text moved up a row, so its lower edge does too: with 25 rows and the last one written,
    // below_ goes from 25 to 24.
    below_ = std::max(below_ - 1, 0);
  }
  below_ = std::max(below_, row_);
}

void ScreenBuffer::Follow(unsigned char c) {
  if (c == '\n') {
    LineFeed();
  } else if (c == '\r') {
    column_ = 0;
  } else if (c == '\b') {
    column_ = std::max(column_ - 1, 0);
  } else if (c == '\t') {
    column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
  } else if ((c & 0xC0) == 0x80) {
    if (column_ > 0) Cell(row_, column_ - 1) += static_cast<char>(c);  // the rest of the character before
  } else if (c >= 0x20 && c != 0x7F) {
    // column_ may rest at columns_ after a full row. Wrapping only at the next character lets a
    // line feed after exactly 80 characters in 80 columns go down one row, not two.
    if (column_ >= columns_) {  // the line is full: the text wraps
      ++reflows_;
      LineFeed();
    }
    Cell(row_, column_) = std::string(1, static_cast<char>(c));
    ++column_;
    below_ = std::max(below_, row_ + 1);
  }
}

void ScreenBuffer::MoveTo(int row, int column) {
  row_ = std::clamp(row, 0, rows_ - 1);
  column_ = std::clamp(column, 0, columns_ - 1);
}

void ScreenBuffer::Write(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '\x1b') {
      Follow(static_cast<unsigned char>(text[at++]));
      continue;
    }
    const std::size_t length = EscapeLength(text, at);
    // Nothing is kept between calls, so a sequence must arrive whole: an unfinished one is dropped
    // here.
    if (length == 0) return;
    int row = 0;
    int column = 0;
    if (IsCursorMove(text.substr(at, length), row, column)) {
      MoveTo(row - 1, column - 1);
    } else if (text.substr(at, length) == "\x1b[2J") {
      Clear();
    } else if (text.substr(at, length) == "\x1b[K") {
      for (int c = column_; c < columns_; ++c) Cell(row_, c).clear();
    } else if (text.substr(at, length) == "\x1b[J") {
      for (int c = column_; c < columns_; ++c) Cell(row_, c).clear();
      for (int r = row_ + 1; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) Cell(r, c).clear();
      }
    }
    at += length;
  }
}

void ScreenBuffer::Clear() {
  std::fill(cells_.begin(), cells_.end(), std::string());
  below_ = 0;
}

std::string ScreenBuffer::Row(int row) const {
  std::string text;
  int end = columns_;
  while (end > 0 && Cell(row, end - 1).empty()) --end;
  for (int column = 0; column < end; ++column) {
    const std::string& cell = Cell(row, column);
    text += cell.empty() ? std::string(" ") : cell;
  }
  return text;
}

std::string ScreenBuffer::Redraw(int windowRows, int windowColumns, int top) const {
  const int rowsShown = std::clamp(windowRows, 1, rows_);
  const int columns = std::clamp(windowColumns, 1, columns_);
  // The window stays inside the buffer: with 25 rows and 10 shown, top is at most 15.
  top = std::clamp(top, 0, rows_ - rowsShown);
  // Row by row, each written over (no clear screen, which would flicker).
  std::string out;
  for (int shown = 0; shown < rowsShown; ++shown) {
    const int row = top + shown;
    int end = columns;
    while (end > 0 && Cell(row, end - 1).empty()) --end;
    out += "\x1b[" + std::to_string(shown + 1) + ";1H";
    for (int column = 0; column < end; ++column) {
      const std::string& cell = Cell(row, column);
      out += cell.empty() ? std::string(" ") : cell;
    }
    if (end < windowColumns) out += "\x1b[K";  // (after the last column it would clear that column)
  }
  if (windowRows > rowsShown) out += "\x1b[" + std::to_string(rowsShown + 1) + ";1H\x1b[J";  // below the buffer
  const int cursorRow = std::clamp(row_ - top, 0, rowsShown - 1);
  // After a full row column_ equals columns_, one past the last cell, so it is held to the last
  // column shown.
  out += "\x1b[" + std::to_string(cursorRow + 1) + ";" + std::to_string(std::min(column_, columns - 1) + 1) + "H";
  return out;
}

std::string ScreenBuffer::MoveBelow(int windowRows) const {
  const int rows = std::max(windowRows, 1);
  // below_ is 0-based and the sequence 1-based: 5 gives row 6.
  if (below_ < rows) return "\x1b[" + std::to_string(below_ + 1) + ";1H";
  return "\x1b[" + std::to_string(rows) + ";1H\n";
}

}  // namespace win32
