// The progress line of a long run: shown on standard error when it is a terminal, once the
// work has lasted more than a second, rewritten in place a few times a second, and cleared
// at the end, so that a short run or a run into a file or a pipe prints nothing.
#pragma once

#include <cstdint>
#include <string>

#include "tools/cli/CommandLine.h"

namespace cli {

class Progress {
 public:
  // Shows nothing unless io.ErrIsTerminal and shown is true (a tool's -q makes it false).
  Progress(Streams& io, bool shown, std::string what);
  ~Progress();

  // done of total units of work are done.
  void Update(std::int64_t done, std::int64_t total);
  // Clears the line, if it was shown.
  void Done();

 private:
  Streams& io_;
  bool shown_;
  std::string what_;
  double start_ = 0;
  double last_ = 0;
  std::size_t width_ = 0;  // of the line on the terminal
};

}  // namespace cli
