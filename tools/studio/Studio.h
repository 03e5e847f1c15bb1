// The studio's controller: what it does with each key, each save and each frame, on the one
// thread that calls it. The sound output, the clock and the terminal's key codes are passed in,
// and the screen comes back as lines, so that the tests drive it as the program does: keys,
// saves and frames in, the ring's music and the screen out.
//
// Saves are read on a thread of their own (SongLoader): a key never waits for an assembly.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/studio/Engine.h"
#include "tools/studio/Keys.h"
#include "tools/studio/Position.h"
#include "tools/studio/Screen.h"
#include "tools/studio/SongLoader.h"
#include "tools/studio/StudioOptions.h"
#include "tools/studio/StudioSound.h"

namespace studio {

class Studio {
 public:
  // song: the file as read at the start, or null with problem saying why it does not assemble
  // (the studio waits for a save that does). engineThread false: the caller pumps the engine.
  Studio(const StudioOptions& options, std::shared_ptr<const StudioSong> song, const std::string& problem,
         StudioSound& sound, KeyCodes codes, std::function<std::int64_t()> milliseconds, bool engineThread = true);
  ~Studio();
  Studio(const Studio&) = delete;
  Studio& operator=(const Studio&) = delete;

  void Key(int key);  // each in the order pressed, on the state the one before left
  void Saved();       // the file was written: it is read again
  void FolderLost(const std::string& folder);  // the file's folder went away (FileWatch)
  // What has come in since the last call: the readings of saves, the engine's notes, and the
  // engine once the output's rate is known.
  void Update();
  std::vector<ScreenLine> Screen(int cols, int rows);  // the screen now (the meters fall back as it is drawn)
  ScreenModel Model();

  bool QuitAsked() const { return quit_; }
  bool Paused() const { return sound_.Paused(); }
  int LoaderDescriptor() const { return loader_.Descriptor(); }

  // For the tests.
  StudioEngine* Engine() { return engine_.get(); }
  void WaitForReadings() { loader_.WaitUntilIdle(); }
  const std::string& Message() const { return message_; }
  bool MessageIsProblem() const { return messageIsProblem_; }
  std::shared_ptr<const StudioSong> Song() const { return song_; }

  static constexpr int KeptVersions = 8;  // the good versions kept for going back

 private:
  void Act(const KeyAction& action);
  void Say(const std::string& text, bool problem = false);
  void Take(const SongLoader::Reading& reading);
  void PlayVersion(std::shared_ptr<StudioSong> next, const std::string& how);
  void GoTo(int row);
  int HeardRow() const;
  int RowToMoveFrom() const;
  int Rows() const;

  const StudioOptions options_;
  StudioSound& sound_;
  KeyReader keys_;
  std::function<std::int64_t()> now_;
  const bool engineThread_;
  SongLoader loader_;
  std::shared_ptr<const StudioSong> song_;  // the version playing (the last good one, or one gone back to)
  std::deque<std::shared_ptr<const StudioSong>> kept_;  // the good versions, the one playing last
  std::uint32_t lastVersion_ = 0;
  std::uint32_t rate_ = 0;
  std::unique_ptr<StudioEngine> engine_;
  std::thread engineRunner_;
  std::atomic<bool> stopEngine_{false};
  std::string message_;
  bool messageIsProblem_ = false;
  std::uint32_t playOnVersion_ = 0;  // a version said to play on, until the engine has taken it up
  RowKeys rowKeys_;
  bool grid_[VoiceCount] = {};
  // The audition's keyboard: the voice it plays on, the instrument, the octave of its lowest C,
  // the last note played.
  int auditionVoice_ = 0;
  int instrument_ = 0;
  int octave_ = 3;
  int lastNote_ = -1;
  void PlayNote(int semitones);
  int LowestKey() const;
  std::string AuditionLine() const;
  bool help_ = false;
  bool quit_ = false;
  int levels_[VoiceCount + 1] = {};
};

}  // namespace studio
