// The studio's synthesizer side: it plays the accepted song into the sound ring, a little ahead
// of the sound output, and measures every song it is given by playing it from its first sample
// (the song's first playing), keeping the player state at the start of every row. Going to a
// row, looping a row and taking up a new version of the song all put back such a state, so that
// whatever follows is sample for sample what playing that song from its start gives there.
//
// There is one player (its state is global): the engine switches the player between the song
// being played and the song being measured, each piece of work putting back the state it works
// on and keeping it again afterwards, so that the player is the engine's only during a Pump.
// Requests come from any thread and are taken up by the next Pump.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "synth/PlayerState.h"
#include "tools/studio/Carry.h"
#include "tools/studio/SoundRing.h"
#include "tools/studio/StudioSong.h"

namespace studio {

// What is known of a song's first playing, for the screen.
struct SongTimes {
  std::shared_ptr<const StudioSong> Song;
  int Rows = 0;                     // rows that play
  std::vector<std::int64_t> Start;  // the first sample of each row found so far
  std::int64_t LoopLength = -1;     // samples in one loop, once known
  std::vector<std::array<std::uint8_t, VoiceCount>> StartNote;  // each voice's Note at each row's start
};

class StudioEngine {
 public:
  // aheadBlocks: how many blocks the engine keeps written ahead of the sound output. lane: the
  // ring for auditions (SoundRing::Pull), if any.
  StudioEngine(std::uint32_t rate, SoundRing& ring, int aheadBlocks, SoundRing* lane = nullptr);
  StudioEngine(const StudioEngine&) = delete;
  StudioEngine& operator=(const StudioEngine&) = delete;

  // Requests, from any thread. Play: go on with the song from the start of the row (row 0 when
  // the song plays no such row). GoToRow: the same in the song being played. LoopRow: play the
  // row again and again (-1: no more).
  // carry: which row starts of the version last given carry over to this one (Carry.h), so
  // that the new version need not be played from its start up to them. When the carry holds
  // everything played so far (the place written last lies in a row it covers), the new version
  // plays on from there instead, without a break (PlayedOn).
  void Play(std::shared_ptr<const StudioSong> song, int row, SongCarry carry = {});
  void GoToRow(int row);
  void LoopRow(int row);
  // Audition: the player from the start of an audition image (Audition.h), its voice's output
  // into the lane until the note has ended, at once in place of what the lane held.
  void Audition(std::shared_ptr<const std::vector<std::uint8_t>> image, int voice);

  // What the audition is doing, for the screen.
  struct AuditionState {
    bool Sounding = false;
    int Voice = 0;
    std::uint8_t Envelope = 0;  // the voice's EnvState
    std::uint16_t ProgramPos = 0;
  };
  AuditionState Auditioning() const;

  // The engine's thread: takes up the requests, then does one piece of work (writes one block
  // when the ring wants one, or measures a stretch of a song). False when there was nothing to
  // do; WaitForWork then waits until a request comes or the timeout passes.
  bool Pump();
  void WaitForWork(int milliseconds);
  void Wake();  // ends a WaitForWork at once (the output takes from the ring again)

  // Anyone's.
  std::optional<SongTimes> TimesOf(std::uint32_t version) const;
  std::uint32_t PlayingVersion() const;
  int LoopedRow() const;
  std::vector<std::string> TakeNotes();  // what the engine has to say (a row that is not played)
  int CarriedRows() const;  // row starts that the last new version took over from the one before
  // The version last taken up went on from where the one before was, without a break: all
  // that had been played of it was the same in the new one.
  bool PlayedOn() const;

  // The longest first playing of a song that the engine measures: past it, rows are not found.
  static constexpr std::int64_t MeasureLimitSeconds = 3600;
  // Samples measured in one piece of work, so that the ring is never kept waiting long.
  static constexpr int MeasureStretch = 16384;

 private:
  struct Track;
  struct Request {
    enum Kind { PlaySong, GoTo, Loop, Audition } What;
    std::shared_ptr<const StudioSong> Song;
    int Row = 0;
    SongCarry Carry;
    std::shared_ptr<const std::vector<std::uint8_t>> Image;
  };

  void Take(const Request& request);
  void RenderBlock();
  void RenderAudition();
  void Carry(const SongCarry& carry, Track& track);
  bool PlayOn(const SongCarry& carry, const std::shared_ptr<Track>& track);
  void Measure(Track& track);
  void TryJump();
  void Jump(const std::shared_ptr<Track>& track, int row);
  void Publish(const Track& track);
  void Note(const std::string& text);

  const std::uint32_t rate_;
  SoundRing& ring_;
  const int aheadBlocks_;
  SoundRing* const lane_;

  // The engine thread's own.
  std::shared_ptr<Track> playing_;  // the song being played
  PlayerSnapshot play_{};           // its state
  std::int64_t playSample_ = 0;     // its next sample, counted from the song's first
  int playRow_ = 0;                 // the row of that sample
  std::optional<std::pair<std::shared_ptr<Track>, int>> pending_;  // a row to go to once it is found
  bool restartNext_ = false;
  int loopRow_ = -1;
  std::shared_ptr<const std::vector<std::uint8_t>> auditionImage_;  // while the note sounds
  PlayerSnapshot audition_{};
  int auditionVoice_ = 0;
  bool auditionRestart_ = false;

  // Shared with the other threads.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Request> requests_;
  std::map<std::uint32_t, SongTimes> times_;
  std::uint32_t playingVersion_ = 0;
  int loopedRow_ = -1;
  int carriedRows_ = 0;
  bool playedOn_ = false;
  bool woken_ = false;
  AuditionState auditionState_;
  std::vector<std::string> notes_;
};

}  // namespace studio
