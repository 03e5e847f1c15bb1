// vellomar-studio: plays a song in the terminal while it is written. Every sample it plays is
// the player's own for that song and that place; a save of the file is heard at once, from the
// start of the row that was playing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "synth/FloatingPoint.h"
#include "tools/cli/CommandLine.h"
#include "tools/compose/VoiceRender.h"
#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongWalk.h"
#include "tools/studio/Engine.h"
#include "tools/studio/FileWatch.h"
#include "tools/studio/Keys.h"
#include "tools/studio/Position.h"
#include "tools/studio/Screen.h"
#include "tools/studio/SongFile.h"
#include "tools/studio/SoundOutput.h"
#include "tools/studio/StudioOptions.h"
#include "tools/studio/Terminal.h"

namespace {

constexpr auto FramePause = std::chrono::milliseconds(33);  // the screen is drawn 30 times a second

std::atomic<bool> QuitAsked{false};

// Runs as a signal handler, so it does no more than set the flag; the signal also interrupts poll,
// and the loop in Run then sees the flag at once.
void AskQuit(int) { QuitAsked.store(true); }

int Fail(const std::string& message) {
  std::fprintf(stderr, "vellomar-studio: %s\n", songfmt::Visible(message).c_str());  // a name may hold control characters
  return cli::ExitFailure;
}

// Everything the studio keeps while it runs, on the main thread.
class Studio {
 public:
  // The order of the members matters: output_ is declared before engine_, so the ring that the
  // engine refers to outlives it.
  Studio(const StudioOptions& options, std::shared_ptr<const StudioSong> song, Terminal& terminal)
      : options_(options), song_(std::move(song)), terminal_(terminal), keys_(terminal.Codes()),
        output_(options.Rate) {
    output_.Heard.store(options.Heard);
  }

  // The thread uses engine_ and the ring, so it must be back before any member goes; it is not
  // joinable if the rate never became known and no engine was started.
  ~Studio() {
    stopEngine_.store(true);
    if (engineThread_.joinable()) engineThread_.join();
  }

  // The sound output ends; false when its thread hangs on a server that does not answer.
  bool StopSound() { return output_.Stop(1000); }

  // Everything but rendering and sound happens in this loop: keys, saves, the engine's start,
  // messages and drawing, in that order. A save seen before the engine exists only replaces song_,
  // which the engine then starts with.
  int Run(FileWatch& watch) {
    output_.Start();
    auto nextFrame = std::chrono::steady_clock::now();
    while (!QuitAsked.load()) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {watch.Descriptor(), POLLIN, 0}};
      // Rounded up: a wait cut down to 0 ms would spin through the last millisecond of a frame.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextFrame - std::chrono::steady_clock::now());
      // The result is not looked at: poll only ends the wait early, and the keys and the watch are
      // asked each time round in any case.
      poll(fds, 2, static_cast<int>(std::max<long long>(0, wait.count())));
      for (int key = terminal_.ReadKey(); key >= 0; key = terminal_.ReadKey()) Act(keys_.Read(key));
      if (QuitAsked.load()) break;
      if (watch.Saved()) Reload();
      StartEngineOnceTheRateIsKnown();
      Notice();
      // A key or a save wakes the loop early but does not draw by itself; only a due frame or a
      // new terminal size does.
      if (std::chrono::steady_clock::now() >= nextFrame || terminal_.Resized()) {
        Draw();
        // Counted from the end of the drawing, so a slow terminal lowers the frame rate instead of
        // leaving late frames to catch up on.
        nextFrame = std::chrono::steady_clock::now() + FramePause;
      }
    }
    return 0;
  }

 private:
  void StartEngineOnceTheRateIsKnown() {
    // Rate() turning nonzero also means that Ring() is there, which the engine takes by reference
    // below.
    if (engine_ || output_.Rate() == 0) return;
    rate_ = output_.Rate();
    engine_ = std::make_unique<StudioEngine>(rate_, *output_.Ring(), SoundOutput::AheadBlocks(rate_));
    // Given before the thread starts, so that the first Pump already has a song.
    engine_->Play(song_, options_.FromRow);
    engineThread_ = std::thread([this] {
      SetExtendedPrecision();  // the floating-point mode is the thread's own
      while (!stopEngine_.load()) {
        if (!engine_->Pump()) engine_->WaitForWork(5);  // the ring keeps ten times that ahead
      }
    });
  }

  int HeardRow() const {
    // This is the row last played, not the one last rendered: the engine runs ahead by what the
    // ring holds. Before the first sound it is the starting row.
    if (SoundRing* ring = output_.Ring(); ring && ring->Heard().Known) return ring->Heard().Info.Row;
    return options_.FromRow;
  }

  int Rows() const { return PlayedRows(ReadSongHeader(song_->Image.data()).OrderLength); }

  void Say(const std::string& text, bool problem = false) {
    message_ = text;
    messageIsProblem_ = problem;
  }

  // Pause, mute and solo go straight to the output's atomics and work before there is an engine;
  // moving and looping need one and otherwise do nothing.
  void Act(const KeyAction& action) {
    switch (action.What) {
      case Action::None: break;
      case Action::Quit: QuitAsked.store(true); break;
      case Action::PauseResume: output_.Paused.store(!output_.Paused.load()); break;
      case Action::Mute: output_.Heard.store(AfterMute(output_.Heard.load(), action.Voice)); break;
      case Action::Solo: output_.Heard.store(AfterSolo(output_.Heard.load(), action.Voice)); break;
      case Action::PreviousRow: GoTo(PreviousRow(RowToMoveFrom(), Rows())); break;
      case Action::NextRow: GoTo(NextRow(RowToMoveFrom(), Rows())); break;
      case Action::FirstRow: GoTo(0); break;
      case Action::LoopRow:
        // One key for both ways: a looped row of 0 or more is released with -1, otherwise the row
        // being heard is looped.
        if (engine_) engine_->LoopRow(engine_->LoopedRow() >= 0 ? -1 : HeardRow());
        break;
    }
  }

  static std::int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // The row heard lags behind a row just asked for, so the step is worked out from both: rowKeys_
  // is told of each request in GoTo and of the row heard in Draw.
  int RowToMoveFrom() const { return rowKeys_.From(HeardRow(), NowMilliseconds()); }

  void GoTo(int row) {
    if (!engine_) return;
    engine_->GoToRow(row);
    rowKeys_.Asked(row, NowMilliseconds());
  }

  void Reload() {
    std::shared_ptr<const StudioSong> next;
    std::string problem;
    switch (RereadSong(*song_, next, problem)) {
      case Reread::Unchanged: return;
      // song_ stays as it is, so the next save is again compared with the last good version.
      case Reread::Refused: Say(problem + " (the last good version plays on)", true); return;
      case Reread::NewSections:
        song_ = next;  // the same image: it plays on as it is
        Say("saved: new section names");
        return;
      case Reread::NewVersion: break;
    }
    // Compares the old version with the new one, so it must come before song_ is replaced.
    const SongCarry carry = PlanCarry(*song_, *next);
    song_ = next;
    const int row = HeardRow();
    if (engine_) engine_->Play(song_, row, carry);
    savedAt_ = std::chrono::steady_clock::now();
    // Notice waits for this version to reach the callback and then adds the time it took; 0 means
    // that none is awaited.
    awaited_ = song_->Version;
    // With UpToRow 7 and row 12 the text says rows 0-7 unchanged, with UpToRow 20 it says rows
    // 0-12; below 1 it says nothing of them.
    Say("saved: version " + std::to_string(song_->Version) + " from row " + std::to_string(row) +
        (carry.UpToRow >= 1 ? " (rows 0-" + std::to_string(std::min(carry.UpToRow, row)) + " unchanged)" : ""));
  }

  // What the engine has to say, and when a new version is first heard.
  void Notice() {
    if (!engine_) return;
    for (const std::string& note : engine_->TakeNotes()) Say(note);
    SoundRing* ring = output_.Ring();
    if (awaited_ != 0 && ring && ring->Heard().Known && ring->Heard().Info.Version == awaited_) {
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - savedAt_);
      // A refused save may have put up its problem since, which must stay readable; the wait ends
      // all the same.
      if (!messageIsProblem_) {
        Say(message_ + ", playing " + std::to_string(took.count()) + " ms after the save was seen");
      }
      awaited_ = 0;
    }
  }

  void Draw() {
    ScreenModel model;
    SoundRing* ring = output_.Ring();
    const HeardPlace heard = ring ? ring->Heard() : HeardPlace{};
    std::optional<SongTimes> times;
    // After a save the ring may still be playing the version before it, so the screen follows the
    // version heard and falls back to the newest while that one has no times.
    if (engine_) times = engine_->TimesOf(heard.Known ? heard.Info.Version : song_->Version);
    if (!times && engine_) times = engine_->TimesOf(song_->Version);
    const std::shared_ptr<const StudioSong> song = times ? times->Song : song_;
    const std::vector<std::uint8_t>& image = song->Image;
    const SongHeader header = ReadSongHeader(image.data());
    const int rows = PlayedRows(header.OrderLength);

    model.Title = SongTitle(song->Path);
    model.File = song->Path;
    model.Rate = rate_;
    model.Rows = rows;
    // The heard row and offsets point into the image of their own version, so with times at hand
    // they count only if that is the song drawn; otherwise the starting row is shown.
    const bool known = heard.Known && (!times || heard.Info.Version == song->Version);
    model.Row = known ? heard.Info.Row : options_.FromRow;
    if (known) rowKeys_.Heard(model.Row);
    const std::int64_t sample = known ? heard.Info.Sample
                                      : (times && model.Row < static_cast<int>(times->Start.size())
                                             ? times->Start[static_cast<std::size_t>(model.Row)]
                                             : 0);
    const std::int64_t loop = times ? times->LoopLength : -1;
    const SongPosition position = PositionOf(model.Row, sample, rate_, header.Speed, loop);
    model.Bar = position.Bar;
    model.Beat = position.Beat;
    model.Time = MinutesSeconds(position.SampleInLoop, rate_);
    model.Length = loop > 0 ? MinutesSeconds(loop, rate_) : "";
    if (output_.Playing()) {
      model.Sound = output_.Paused.load() ? "paused" : "playing";
    } else {
      model.Sound = output_.State();
      if (model.Sound != SoundOutput::Opening) {
        model.SoundProblem = model.Sound;
        model.Sound = "no sound";
      }
    }
    for (int r = 0; r < rows; ++r) {
      OrderLine line;
      line.Row = r;
      // New section names replace song_ under the same version without the engine being told, so
      // its copy may hold the old names.
      line.Section = SectionName(song->Version == song_->Version ? *song_ : *song, r);
      if (times && r < static_cast<int>(times->Start.size())) {
        line.Start = MinutesSeconds(times->Start[static_cast<std::size_t>(r)], rate_);
      }
      // The order list has three bytes to a row, one for each voice: row 4, voice 1 is byte 13 of
      // it.
      for (int v = 0; v < VoiceCount; ++v) line.Patterns[v] = image[OrderListOffset + 3 * r + v];
      model.Order.push_back(line);
    }
    const PeakLevels peaks = ring ? ring->TakePeaks() : PeakLevels{};
    for (int v = 0; v < VoiceCount; ++v) {
      VoiceView& voice = model.Voices[v];
      const std::uint16_t orderPos =
          known ? heard.Info.OrderPos[v] : static_cast<std::uint16_t>(OrderListOffset + 3 * model.Row + v);
      voice.Pattern = image[orderPos];
      // The table holds two-byte addresses, and taking off SongBase makes one an offset into the
      // image: with a base of 0x9000, the word 0x9234 gives 0x0234.
      const auto start = static_cast<std::uint16_t>(
          songfmt::Word(image.data(), static_cast<std::uint16_t>(header.PatternTableOffset + 2 * voice.Pattern)) -
          header.SongBase);
      const std::uint8_t startNote =
          times && model.Row < static_cast<int>(times->StartNote.size()) ? times->StartNote[model.Row][v] : 0;
      voice.Lines = PatternLines(image, start, startNote);
      voice.Current = known ? CurrentLine(voice.Lines, heard.Info.PatternPos[v]) : -1;
      // Without new sound a level of 1000 goes to 800, then 640; the whole-number division takes
      // it all the way down to 0.
      levels_[v] = std::max(peaks.Voice[v], levels_[v] * 4 / 5);  // a meter falls back gently
      voice.Level = levels_[v];
    }
    levels_[VoiceCount] = std::max(peaks.Mix, levels_[VoiceCount] * 4 / 5);
    model.MixLevel = levels_[VoiceCount];
    model.Heard = output_.Heard.load();
    model.LoopRow = engine_ ? engine_->LoopedRow() : -1;
    model.SoloNext = keys_.SoloNext();
    model.Message = message_;
    model.MessageIsProblem = messageIsProblem_;
    int cols = 0, lines = 0;
    terminal_.Size(cols, lines);
    terminal_.Paint(LayOutScreen(model, cols, lines));
  }

  const StudioOptions options_;
  std::shared_ptr<const StudioSong> song_;  // the last good version
  Terminal& terminal_;
  KeyReader keys_;
  SoundOutput output_;
  std::uint32_t rate_ = 0;
  std::unique_ptr<StudioEngine> engine_;
  std::thread engineThread_;
  std::atomic<bool> stopEngine_{false};
  std::string message_;
  bool messageIsProblem_ = false;
  std::chrono::steady_clock::time_point savedAt_;
  std::uint32_t awaited_ = 0;
  RowKeys rowKeys_;
  // One for each voice, then the mix in the last place.
  int levels_[VoiceCount + 1] = {};
};

}  // namespace

int main(int argc, char** argv) {
  SetExtendedPrecision();
  StudioOptions options;
  try {
    options = ParseStudioArgs(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const cli::Failure& failure) {
    return Fail(failure.Message);
  }
  if (options.Help || options.Version) {
    const std::string text = options.Help ? StudioUsage() : std::string("vellomar-studio ") + cli::Version() + "\n";
    // Output is buffered, so a full disk or a closed pipe may show only at the flush.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) return Fail("standard output: cannot be written");
    return 0;
  }

  auto song = std::make_shared<StudioSong>();
  // Versions start at 1 because awaited_ uses 0 for none.
  song->Version = 1;
  song->Path = options.Song;
  std::string problem;
  if (!LoadSong(options.Song, *song, problem)) return Fail(problem);
  const int rows = PlayedRows(ReadSongHeader(song->Image.data()).OrderLength);
  // Checked here because the option parser does not know the song: with 8 rows, 7 is the last one
  // accepted.
  if (options.FromRow >= rows) {
    return Fail("there is no row " + std::to_string(options.FromRow) + " to start from: " + options.Song + " plays " +
                (rows == 1 ? "row 0 only" : "rows 0 to " + std::to_string(rows - 1)));
  }
  FileWatch watch;
  if (!watch.Open(options.Song, problem)) return Fail(problem);

  struct sigaction quit {};
  quit.sa_handler = &AskQuit;
  sigemptyset(&quit.sa_mask);
  // Set before the terminal is opened, so that from then on these signals end the loop in Run and
  // the terminal is closed in the usual way.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &quit, nullptr);

  Terminal terminal;
  if (!terminal.Open(problem)) return Fail(problem);
  // The audio libraries' own diagnostics (JACK's client, ALSA's plugins) would be written over
  // the screen: while it is up, standard error goes nowhere.
  const int savedError = dup(STDERR_FILENO);
  if (const int null = open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  int code = 0;
  {
    // The inner scope ends the studio, and with it the audio library's work, while standard error
    // is still turned away.
    Studio studio(options, song, terminal);
    code = studio.Run(watch);
    terminal.Close();  // the terminal comes back first; the sound output then closes
    if (!studio.StopSound()) {
      // A sound server that does not answer holds the audio library: the process ends
      // without it, its terminal already given back.
      std::fflush(nullptr);
      // Runs no destructors, so nothing waits for a thread here; it need not write out buffered
      // output either, hence the flush before it.
      std::_Exit(code);
    }
  }
  if (savedError >= 0) {
    dup2(savedError, STDERR_FILENO);
    close(savedError);
  }
  return code;
}
