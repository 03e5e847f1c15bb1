// Watching the song's file for saves (inotify): its folder is watched, so that an editor that
// writes a new file and renames it over the old one is seen as well as one that writes in place.
// A folder that is removed or moved away is looked for again (Lost says so meanwhile); once a
// folder of that name is back, the file in it is followed again, and its coming back is a save.
#pragma once

#include <chrono>
#include <string>

namespace studio {

class FileWatch {
 public:
  FileWatch() = default;
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  bool Open(const std::string& path, std::string& problem);
  int Descriptor() const { return fd_; }  // readable when something happened
  // The file was written or put in place since the last call. Call it now and then even when
  // nothing is readable: a lost folder is looked for then.
  bool Saved();
  bool Lost() const { return watch_ < 0; }  // the folder is gone; waiting for it
  const std::string& Folder() const { return folder_; }

  static constexpr std::chrono::milliseconds LookAgain{250};  // how often a lost folder is looked for

 private:
  bool Watch();

  int fd_ = -1;
  int watch_ = -1;
  std::string folder_, name_;
  std::chrono::steady_clock::time_point lookedAt_{};
};

}  // namespace studio
