#include "tools/studio/Terminal.h"

#include <curses.h>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace studio {

namespace {

// What GiveBackFromSignal puts back, kept while the terminal is open.
struct termios Before {};
volatile sig_atomic_t HaveBefore = 0;
char LeaveText[128];
std::size_t LeaveLength = 0;

void KeepLeaveText(const char* capability) {
  char* text = tigetstr(capability);
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) return;
  const std::size_t n = std::strlen(text);
  if (LeaveLength + n > sizeof LeaveText) return;
  std::memcpy(LeaveText + LeaveLength, text, n);
  LeaveLength += n;
}

}  // namespace

void Terminal::GiveBackFromSignal() {
  if (!HaveBefore) return;
  HaveBefore = 0;
  if (LeaveLength > 0 && write(STDOUT_FILENO, LeaveText, LeaveLength) < 0) {
    // Nothing more can be done from a handler.
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &Before);
}

Terminal::~Terminal() { Close(); }

bool Terminal::Open(std::string& problem) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    problem = "standard input and output must be a terminal";
    return false;
  }
  const bool modesKnown = tcgetattr(STDIN_FILENO, &Before) == 0;
  // newterm, unlike initscr, comes back with a failure instead of ending the process.
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    problem = "the terminal library does not know this terminal (TERM)";
    return false;
  }
  screen_ = screen;
  set_term(screen);
  open_ = true;
  cbreak();  // Ctrl+C stays a signal, handled by the caller
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  leaveok(stdscr, TRUE);
  if (has_colors()) {
    start_color();
    use_default_colors();
  }
  LeaveLength = 0;
  KeepLeaveText("sgr0");
  KeepLeaveText("cnorm");
  KeepLeaveText("rmcup");
  HaveBefore = modesKnown ? 1 : 0;
  return true;
}

void Terminal::Close() {
  if (!open_) return;
  open_ = false;
  HaveBefore = 0;
  curs_set(1);
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  std::fflush(stdout);
}

KeyCodes Terminal::Codes() const { return {KEY_LEFT, KEY_RIGHT, KEY_HOME}; }

int Terminal::ReadKey() {
  for (;;) {
    const int key = getch();
    if (key == ERR) return -1;
    if (key == KEY_RESIZE) {
      resized_ = true;
      continue;
    }
    return key;
  }
}

bool Terminal::Resized() {
  const bool was = resized_;
  resized_ = false;
  return was;
}

void Terminal::Size(int& cols, int& rows) const {
  cols = COLS;
  rows = LINES;
}

void Terminal::Paint(const std::vector<ScreenLine>& lines) {
  // The whole screen is drawn anew into ncurses' copy of it; refresh sends only what changed,
  // so nothing flickers.
  erase();
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const ScreenLine& line = lines[row];
    mvaddnstr(static_cast<int>(row), 0, line.Text.c_str(), static_cast<int>(line.Text.size()));
    for (const ScreenLine::Span& span : line.Marked) {
      if (span.Width > 0) mvchgat(static_cast<int>(row), span.Column, span.Width, A_REVERSE, 0, nullptr);
    }
  }
  refresh();
}

}  // namespace studio
