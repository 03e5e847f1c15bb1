// Watching the song's file for saves (inotify): its folder is watched, so that an editor that
// writes a new file and renames it over the old one is seen as well as one that writes in place.
#pragma once

#include <string>

class FileWatch {
 public:
  FileWatch() = default;
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  bool Open(const std::string& path, std::string& problem);
  int Descriptor() const { return fd_; }  // readable when something happened
  bool Saved();                           // the file was written or put in place since the last call

 private:
  int fd_ = -1;
  std::string name_;
};
