#include "tools/studio/FileWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace studio {

namespace {

constexpr std::uint32_t Events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FileWatch::Open(const std::string& given, std::string& problem) {
  // A link is followed: the saves go to the file it names.
  std::string path = given;
  if (char* real = realpath(given.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  const std::size_t slash = path.find_last_of('/');
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || !Watch()) {
    problem = "cannot watch " + folder_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool FileWatch::Watch() {
  watch_ = inotify_add_watch(fd_, folder_.c_str(), Events | IN_ONLYDIR);
  return watch_ >= 0;
}

bool FileWatch::Saved() {
  bool saved = false;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->wd == watch_) {
        if (event->len > 0 && name_ == event->name && (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))) saved = true;
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          // The folder went (a folder moved away keeps its watch, but no longer at its name).
          inotify_rm_watch(fd_, watch_);
          watch_ = -1;
        }
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (watch_ < 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lookedAt_ >= LookAgain) {
      lookedAt_ = now;
      struct stat info {};
      // Back: whatever is in the folder now is the file.
      if (Watch() && stat((folder_ + "/" + name_).c_str(), &info) == 0) saved = true;
    }
  }
  return saved;
}

}  // namespace studio
