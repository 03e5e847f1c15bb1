/*
 * Keeps one worker thread that reads the song's file on request and leaves the result in a single
 * slot. Load only sets a flag and wakes the worker, which reads without holding the mutex, fills
 * the slot and signals the eventfd that tells the owner to call Take. The same condition variable
 * also wakes WaitUntilIdle.
 */
#include "tools/studio/SongLoader.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "tools/studio/SongFile.h"

namespace studio {

SongLoader::SongLoader(std::string path) : path_(std::move(path)) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

SongLoader::~SongLoader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void SongLoader::Load() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    asked_ = true;
  }
  wake_.notify_all();
}

std::optional<SongLoader::Reading> SongLoader::Take() {
  std::uint64_t count = 0;
  // The counter is reset before the slot is emptied, so a reading stored in between leaves at
  // worst a spare wake-up, never an unsignalled result.
  if (wakeFd_ >= 0 && read(wakeFd_, &count, sizeof count) < 0) count = 0;  // nothing was signalled
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<Reading> reading = std::move(done_);
  done_.reset();
  return reading;
}

void SongLoader::WaitUntilIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return !asked_ && !busy_; });
}

void SongLoader::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return asked_ || stop_; });
    if (stop_) return;
    // Cleared before the file is read, so that a Load during the reading asks for another one.
    asked_ = false;
    busy_ = true;
    lock.unlock();
    Reading reading;
    auto song = std::make_shared<StudioSong>();
    song->Path = path_;
    if (LoadSong(path_, *song, reading.Problem)) reading.Song = std::move(song);
    lock.lock();
    busy_ = false;
    done_ = std::move(reading);
    if (wakeFd_ >= 0) {
      const std::uint64_t one = 1;
      if (write(wakeFd_, &one, sizeof one) < 0) {
        // A full counter still wakes the reader.
      }
    }
    wake_.notify_all();
  }
}

}  // namespace studio
