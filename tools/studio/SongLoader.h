// Reading the song's file again after a save, on a thread of its own, so that neither the keys
// nor the sound wait for an assembly. Saves that come while one is read are taken together:
// the file is read once more when that one is done, and only the newest reading is kept.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/studio/StudioSong.h"

namespace studio {

class SongLoader {
 public:
  explicit SongLoader(std::string path);
  ~SongLoader();
  SongLoader(const SongLoader&) = delete;
  SongLoader& operator=(const SongLoader&) = delete;

  struct Reading {
    std::shared_ptr<StudioSong> Song;  // the accepted image and annotations (Path set, Version 0), or null
    std::string Problem;               // why not
  };

  void Load();                    // read the file (again)
  std::optional<Reading> Take();  // the newest reading done since the last call
  int Descriptor() const { return wakeFd_; }  // readable when a reading is done
  void WaitUntilIdle();           // every reading asked for is done (for the tests)

 private:
  void Run();

  const std::string path_;
  int wakeFd_ = -1;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool asked_ = false, busy_ = false, stop_ = false;
  std::optional<Reading> done_;
  std::thread thread_;
};

}  // namespace studio
