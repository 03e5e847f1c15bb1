/*
 * Turns inotify events into one yes or no: Open watches the folder and keeps the bare file name,
 * which Saved compares with the name in each queued event.
 */
#include "tools/studio/FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
  // For "/a.sng" the slash is at 0 and substr would give an empty folder, so the root is named
  // outright.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    problem = "cannot watch " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool FileWatch::Saved() {
  bool saved = false;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so an emptied queue gives -1 here instead of a wait.
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name_ == event->name) saved = true;
      // Events vary in size: len counts the name bytes after the fixed part, padding included.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return saved;
}
