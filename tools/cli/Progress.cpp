/*
 * Update estimates the time left from the share of work done and rewrites one terminal line with
 * it; width_ holds that line's length so that the next text or Done can blank it, and is 0 while
 * nothing is shown.
 */
#include "tools/cli/Progress.h"

#include <cstdio>

namespace cli {

namespace {
constexpr double QuietSeconds = 1.0;   // a run shorter than this shows no progress at all
constexpr double EverySeconds = 0.25;  // the line is rewritten at most this often
}  // namespace

Progress::Progress(Streams& io, bool shown, std::string what)
    : io_(io), shown_(shown && io.ErrIsTerminal && io.Clock), what_(std::move(what)) {
  if (shown_) start_ = last_ = io_.Clock();
}

Progress::~Progress() { Done(); }

void Progress::Update(std::int64_t done, std::int64_t total) {
  if (!shown_ || total <= 0) return;
  const double now = io_.Clock();
  if (now - start_ < QuietSeconds || (width_ > 0 && now - last_ < EverySeconds)) return;
  last_ = now;
  const double part = static_cast<double>(done) / static_cast<double>(total);
  char line[256];
  // The pace so far is taken to hold: 25% done after 10 s gives 10 * 0.75 / 0.25 = 30 s.
  const double left = part > 0 ? (now - start_) * (1 - part) / part : 0;
  std::snprintf(line, sizeof line, "%s %3d%%, %.0f s left", what_.c_str(), static_cast<int>(part * 100), left);
  const std::string text = line;
  io_.Err << '\r' << text;
  if (text.size() < width_) io_.Err << std::string(width_ - text.size(), ' ');
  io_.Err.flush();
  width_ = text.size();
}

void Progress::Done() {
  if (width_ == 0) return;
  io_.Err << '\r' << std::string(width_, ' ') << '\r';
  io_.Err.flush();
  width_ = 0;
}

}  // namespace cli
