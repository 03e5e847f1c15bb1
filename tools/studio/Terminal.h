// The studio's terminal, through ncurses: painted lines, keys, the size, and the terminal given
// back as it was on every way out.
#pragma once

#include <string>
#include <vector>

#include "tools/studio/Keys.h"
#include "tools/studio/Screen.h"

namespace studio {

class Terminal {
 public:
  Terminal() = default;
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // False, with problem set, where standard input and output are not a terminal that the
  // terminal library knows.
  bool Open(std::string& problem);
  void Close();  // gives the terminal back; also done by the destructor

  KeyCodes Codes() const;
  int ReadKey();  // the next key, or -1 when none is waiting
  bool Resized(); // the terminal changed its size since the last call (a key of its own)
  void Size(int& cols, int& rows) const;
  void Paint(const std::vector<ScreenLine>& lines);

  // From a signal handler, for a signal that ends the process at once: the terminal's modes as
  // they were before Open, out of the alternate screen, the cursor shown. Only calls that a
  // signal handler may make.
  static void GiveBackFromSignal();

 private:
  bool open_ = false;
  bool resized_ = false;
  void* screen_ = nullptr;
};

}  // namespace studio
