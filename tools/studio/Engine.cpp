#include "tools/studio/Engine.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "song/SongImage.h"
#include "synth/Render.h"
#include "synth/SpanRender.h"
#include "tools/playback/OfflinePlayer.h"

namespace studio {

using playback::RowChangedInLastSample;
using playback::StartOfflinePlayer;

// A song and its first playing as measured so far.
struct StudioEngine::Track {
  std::shared_ptr<const StudioSong> Song;
  int Rows = 0;
  std::vector<PlayerSnapshot> RowStart;  // the player state before the first sample of each row found
  std::vector<std::int64_t> RowSample;
  PlayerSnapshot Survey{};              // the state of the song played from its start to measure it
  std::int64_t SurveySample = 0;        // samples measured
  bool Measured = false;                // the loop's end was found, or the limit reached
  std::int64_t LoopLength = -1;
};

namespace {

// Renders frames samples from the player state, keeping the voices' outputs in the block: the
// mix itself is made where the sound is played, with the mutes in force then, so the mix step
// only copies what the voices gave.
void RenderVoicesInto(SoundBlock& block, int frames) {
  int kept = 0;
  auto keepVoiceOutputs = [&block, &kept](std::int16_t*, const std::int16_t* v0, const std::int16_t* v1,
                                          const std::int16_t* v2, std::int32_t count) {
    const std::int16_t* const outs[VoiceCount] = {v0, v1, v2};
    for (int v = 0; v < VoiceCount; ++v) std::copy(outs[v], outs[v] + count, block.Out[v] + kept);
    kept += count;
  };
  static std::int16_t unused[BlockFrames];
  RenderSamplesMixed(unused, frames, keepVoiceOutputs);
}

}  // namespace

StudioEngine::StudioEngine(std::uint32_t rate, SoundRing& ring, int aheadBlocks, SoundRing* lane)
    : rate_(rate), ring_(ring), aheadBlocks_(aheadBlocks), lane_(lane) {}

void StudioEngine::Audition(std::shared_ptr<const std::vector<std::uint8_t>> image, int voice) {
  std::lock_guard<std::mutex> lock(mutex_);
  Request request{Request::Audition, nullptr, voice, {}, std::move(image)};
  requests_.push_back(std::move(request));
  wake_.notify_one();
}

StudioEngine::AuditionState StudioEngine::Auditioning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return auditionState_;
}

void StudioEngine::Play(std::shared_ptr<const StudioSong> song, int row, SongCarry carry) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back({Request::PlaySong, std::move(song), row, std::move(carry), nullptr});
  wake_.notify_one();
}

void StudioEngine::GoToRow(int row) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back({Request::GoTo, nullptr, row, {}, nullptr});
  wake_.notify_one();
}

void StudioEngine::LoopRow(int row) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back({Request::Loop, nullptr, row, {}, nullptr});
  loopedRow_ = row;
  wake_.notify_one();
}

void StudioEngine::WaitForWork(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !requests_.empty() || woken_; });
  woken_ = false;
}

std::optional<SongTimes> StudioEngine::TimesOf(std::uint32_t version) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = times_.find(version);
  if (found == times_.end()) return std::nullopt;
  return found->second;
}

std::uint32_t StudioEngine::PlayingVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playingVersion_;
}

int StudioEngine::CarriedRows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return carriedRows_;
}

int StudioEngine::LoopedRow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loopedRow_;
}

std::vector<std::string> StudioEngine::TakeNotes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(notes_, {});
}

void StudioEngine::Note(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  notes_.push_back(text);
}

bool StudioEngine::Pump() {
  std::vector<Request> requests;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests.swap(requests_);
  }
  for (const Request& request : requests) Take(request);

  if (playing_ && (restartNext_ || ring_.Ahead() < aheadBlocks_) && ring_.HasRoom()) {
    RenderBlock();
    return true;
  }
  if (auditionImage_ && lane_ && (auditionRestart_ || lane_->Ahead() < aheadBlocks_) && lane_->HasRoom()) {
    RenderAudition();
    return true;
  }
  // The song waited for first, then the one being played.
  Track* survey = pending_ && !pending_->first->Measured ? pending_->first.get() : nullptr;
  if (!survey && playing_ && !playing_->Measured) survey = playing_.get();
  if (survey) {
    Measure(*survey);
    TryJump();
    return true;
  }
  return false;
}

void StudioEngine::Take(const Request& request) {
  switch (request.What) {
    case Request::PlaySong: {
      auto track = std::make_shared<Track>();
      track->Song = request.Song;
      StartOfflinePlayer(track->Song->Image.data(), rate_);
      track->Rows = PlayedRows(OrderLength);
      track->RowStart.emplace_back();
      SavePlayerState(track->RowStart.back());
      track->RowSample.push_back(0);
      Carry(request.Carry, *track);
      track->Survey = track->RowStart.back();
      track->SurveySample = track->RowSample.back();
      Publish(*track);
      if (PlayOn(request.Carry, track)) break;
      int row = request.Row;
      if (row < 0 || row >= track->Rows) {
        Note("row " + std::to_string(row) + " is not played in " + track->Song->Path + ": from row 0");
        row = 0;
      }
      pending_.emplace(std::move(track), row);
      break;
    }
    case Request::GoTo: {
      // In the song that is about to be played, if one is being measured for it.
      std::shared_ptr<Track> track = pending_ ? pending_->first : playing_;
      if (!track) break;
      if (request.Row < 0 || request.Row >= track->Rows) {
        Note("there is no row " + std::to_string(request.Row) + " to go to");
        break;
      }
      pending_.emplace(track, request.Row);
      break;
    }
    case Request::Audition:
      if (!lane_) break;
      auditionImage_ = request.Image;
      auditionVoice_ = request.Row;
      StartOfflinePlayer(auditionImage_->data(), rate_);
      SavePlayerState(audition_);
      auditionRestart_ = true;
      break;
    case Request::Loop:
      loopRow_ = request.Row;
      if (pending_) break;  // the jump to come takes the loop with it
      // Asked for while the player has already gone on into the next row: back to its start.
      if (playing_ && loopRow_ >= 0 && loopRow_ != playRow_) pending_.emplace(playing_, loopRow_);
      break;
  }
  TryJump();
}

// The row that the player's state stands in: voice 0's place in the order list (all three
// move together).
static int RowOfPlayer() { return OrderStep[0] / 3; }

void StudioEngine::RenderBlock() {
  RestorePlayerState(play_);
  SoundBlock& block = ring_.Next();
  block.Info.Version = playing_->Song->Version;
  block.Info.Row = RowOfPlayer();
  block.Info.Sample = playSample_;
  for (int v = 0; v < VoiceCount; ++v) {
    block.Info.OrderPos[v] = OrderPos[v];
    block.Info.PatternPos[v] = PatternPos[v];
  }
  // A block ends with its row, so that every block lies in one row: the renderer's look-ahead
  // tells how many samples come before the next row change, and the block goes up to and
  // through it. The voices' outputs of every sample come from the render's own mix step.
  const std::int64_t before = SamplesBeforePatternEnd(BlockFrames);
  const int frames = before < 0 ? BlockFrames : static_cast<int>(before + 1);
  RenderVoicesInto(block, frames);
  playSample_ += frames;
  const bool rowEnded = RowChangedInLastSample();
  block.Frames = frames;
  ring_.Publish(restartNext_);
  restartNext_ = false;
  if (rowEnded && loopRow_ == block.Info.Row && loopRow_ < static_cast<int>(playing_->RowStart.size())) {
    // The looped row once more, seamlessly: from the state its first playing had at its start.
    RestorePlayerState(playing_->RowStart[loopRow_]);
    playSample_ = playing_->RowSample[loopRow_];
  }
  playRow_ = RowOfPlayer();
  SavePlayerState(play_);
}

bool StudioEngine::PlayOn(const SongCarry& carry, const std::shared_ptr<Track>& track) {
  // Everything up to the place written last is the same in the new version: it goes on from
  // there, as playing it from its start would, and what the ring holds is its music already.
  if (!playing_ || pending_ || playing_->Song->Version != carry.FromVersion || playRow_ > carry.UpToRow) return false;
  PlayerSnapshot moved;
  if (!CarryRowStart(carry, track->Song->Image, playRow_, play_, track->RowStart[0], moved)) return false;
  playing_ = track;
  play_ = moved;
  std::lock_guard<std::mutex> lock(mutex_);
  playingVersion_ = track->Song->Version;
  playedOn_ = true;
  return true;
}

bool StudioEngine::PlayedOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playedOn_;
}

void StudioEngine::Wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  woken_ = true;
  wake_.notify_one();
}

void StudioEngine::RenderAudition() {
  RestorePlayerState(audition_);
  SoundBlock& block = lane_->Next();
  block.Info = {};
  const std::int64_t before = SamplesBeforePatternEnd(BlockFrames);
  const int frames = before < 0 ? BlockFrames : static_cast<int>(before + 1);
  RenderVoicesInto(block, frames);
  block.Frames = frames;
  lane_->Publish(auditionRestart_);
  auditionRestart_ = false;
  const bool ended = RowChangedInLastSample();  // the note and its release have had their units
  SavePlayerState(audition_);
  std::lock_guard<std::mutex> lock(mutex_);
  auditionState_ = {!ended, auditionVoice_, audition_.EnvState[auditionVoice_], audition_.ProgramPos[auditionVoice_]};
  if (ended) auditionImage_.reset();
}

void StudioEngine::Carry(const SongCarry& carry, Track& track) {
  // The version that the carry was planned from is the one last asked for.
  const std::shared_ptr<Track>& from = pending_ ? pending_->first : playing_;
  int carried = 0;
  if (from && from->Song->Version == carry.FromVersion) {
    const int rows = std::min(carry.UpToRow, static_cast<int>(from->RowStart.size()) - 1);
    for (int row = 1; row <= rows && row < track.Rows; ++row) {
      PlayerSnapshot start;
      if (!CarryRowStart(carry, track.Song->Image, row, from->RowStart[static_cast<std::size_t>(row)],
                         track.RowStart[0], start)) {
        break;
      }
      track.RowStart.push_back(start);
      track.RowSample.push_back(from->RowSample[static_cast<std::size_t>(row)]);
      carried = row;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  carriedRows_ = carried;
}

void StudioEngine::Measure(Track& track) {
  RestorePlayerState(track.Survey);
  const std::int64_t limit = static_cast<std::int64_t>(MeasureLimitSeconds) * rate_;
  std::int64_t sample = track.SurveySample;  // kept out of the track while the player runs
  bool found = false;
  // Up to the next row change at a time, as the look-ahead finds it, within the stretch.
  static std::int16_t scratch[VoiceBlockSamples];
  for (int done = 0; done < MeasureStretch && !track.Measured;) {
    const std::int64_t before = SamplesBeforePatternEnd(VoiceBlockSamples);
    const int n = before < 0 ? VoiceBlockSamples : static_cast<int>(before + 1);
    RenderSamples(scratch, n);
    sample += n;
    done += n;
    if (!RowChangedInLastSample()) {
      if (sample < limit) continue;
      track.Measured = true;
      Note(track.Song->Path + ": the song's first playing lasts longer than " +
           std::to_string(MeasureLimitSeconds / 60) + " minutes; rows " + std::to_string(track.RowStart.size()) +
           " on are not found");
    } else if (static_cast<int>(track.RowStart.size()) == track.Rows) {
      track.LoopLength = sample;
      track.Measured = true;
    } else {
      track.RowStart.emplace_back();
      SavePlayerState(track.RowStart.back());
      track.RowSample.push_back(sample);
    }
    found = true;
  }
  track.SurveySample = sample;
  SavePlayerState(track.Survey);
  if (found) Publish(track);
}

void StudioEngine::TryJump() {
  if (!pending_) return;
  const auto& [track, row] = *pending_;
  if (row < static_cast<int>(track->RowStart.size())) {
    Jump(track, row);
  } else if (track->Measured) {
    Note("row " + std::to_string(row) + " of " + track->Song->Path + " is not found: from row 0");
    Jump(track, 0);
  }
}

void StudioEngine::Jump(const std::shared_ptr<Track>& track, int row) {
  const std::shared_ptr<Track> keep = track;  // the pending request that names it goes now
  pending_.reset();
  playing_ = keep;
  play_ = keep->RowStart[row];
  playSample_ = keep->RowSample[row];
  playRow_ = row;
  restartNext_ = true;
  if (loopRow_ >= 0) loopRow_ = row;
  std::lock_guard<std::mutex> lock(mutex_);
  playingVersion_ = keep->Song->Version;
  playedOn_ = false;
  if (loopedRow_ >= 0) loopedRow_ = row;
}

void StudioEngine::Publish(const Track& track) {
  SongTimes times;
  times.Song = track.Song;
  times.Rows = track.Rows;
  times.Start = track.RowSample;
  times.LoopLength = track.LoopLength;
  for (const PlayerSnapshot& start : track.RowStart) {
    times.StartNote.push_back({start.Note[0], start.Note[1], start.Note[2]});
  }
  std::lock_guard<std::mutex> lock(mutex_);
  times_[track.Song->Version] = std::move(times);
  // The screen may still show the last few versions while their blocks play out.
  while (times_.size() > 4) times_.erase(times_.begin());
}

}  // namespace studio
