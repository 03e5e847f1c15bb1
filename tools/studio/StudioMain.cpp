// vellomar-studio: plays a song in the terminal while it is written. Every sample it plays is
// the player's own for that song and that place; a save of the file is heard at once, from the
// start of the row that was playing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "synth/FloatingPoint.h"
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
#include "tools/studio/Terminal.h"

#ifndef VELLOMAR_VERSION
#define VELLOMAR_VERSION "development build"
#endif

namespace {

constexpr int ExitBadInput = 2;
constexpr auto FramePause = std::chrono::milliseconds(33);  // the screen is drawn 30 times a second
constexpr std::uint32_t LowestRate = 8000, HighestRate = 384000;

const char* const Usage =
    "usage: vellomar-studio [--from-row=N] [--mute=LIST | --solo=LIST] [--rate=HZ] SONG\n"
    "\n"
    "Plays SONG (a song source or a song image) on the default sound output, with the player's\n"
    "own synthesizer, and plays each save of the file at once from the start of the row that was\n"
    "playing. Every sample is the one that playing the song from its start gives there.\n"
    "\n"
    "  --from-row=N   start at the first sample of order row N (default 0)\n"
    "  --mute=LIST    leave voices out of the mix, such as 1 or 0,2\n"
    "  --solo=LIST    hear only these voices\n"
    "  --rate=HZ      play at this rate instead of the sound output's own\n"
    "  --version      show the version\n"
    "  --help         show this text\n"
    "\n"
    "Keys: space pause and resume; left and right the previous and next row; Home row 0;\n"
    "1, 2, 3 mute voice 0, 1, 2; Shift with 1, 2, 3 (or s, then 1, 2, 3) solo it; l loop the\n"
    "current row; q or Ctrl+C quit.\n";

std::atomic<bool> QuitAsked{false};

void AskQuit(int) { QuitAsked.store(true); }

int Fail(const std::string& message) {
  std::fprintf(stderr, "vellomar-studio: %s\n", message.c_str());
  return ExitBadInput;
}

bool ParseNumber(std::string_view text, long long lo, long long hi, long long& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end && value >= lo && value <= hi;
}

struct Options {
  std::string Song;
  int FromRow = 0;
  VoiceSet Heard = AllVoices;
  std::uint32_t Rate = 0;
};

// 0 when the options are good, or the exit code to end with (after the message).
int ParseOptions(int argc, char** argv, Options& options, bool& done) {
  done = false;
  bool haveSong = false, muted = false, soloed = false, fromRow = false, rate = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      done = true;
      return 0;
    }
    if (arg == "--version") {
      std::printf("vellomar-studio %s\n", VELLOMAR_VERSION);
      done = true;
      return 0;
    }
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::string name = arg, value;
      const std::size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
      } else if (name == "--from-row" || name == "--mute" || name == "--solo" || name == "--rate") {
        if (i + 1 >= argc) return Fail(name + " needs a value; see --help");
        value = argv[++i];
      }
      auto once = [&](bool& given) {
        const bool twice = given;
        given = true;
        return !twice;
      };
      if (name == "--from-row") {
        long long row = 0;
        if (!once(fromRow)) return Fail("--from-row is given twice");
        if (!ParseNumber(value, 0, 84, row)) return Fail("--from-row takes a row number 0 to 84, not '" + value + "'");
        options.FromRow = static_cast<int>(row);
      } else if (name == "--mute" || name == "--solo") {
        if (!once(name == "--mute" ? muted : soloed)) return Fail(name + " is given twice");
        if (muted && soloed) return Fail("give --mute or --solo, not both");
        VoiceSet voices = 0;
        std::string problem;
        if (!ParseVoiceList(value, voices, problem)) return Fail(name + ": " + problem);
        options.Heard = name == "--mute" ? static_cast<VoiceSet>(AllVoices & ~voices) : voices;
      } else if (name == "--rate") {
        long long hz = 0;
        if (!once(rate)) return Fail("--rate is given twice");
        if (!ParseNumber(value, LowestRate, HighestRate, hz)) {
          return Fail("--rate takes a rate of " + std::to_string(LowestRate) + " to " + std::to_string(HighestRate) +
                      " Hz, not '" + value + "'");
        }
        options.Rate = static_cast<std::uint32_t>(hz);
      } else {
        return Fail("unknown option " + name + "; see --help");
      }
      continue;
    }
    if (arg == "-") return Fail("the song must be a file to watch, not standard input");
    if (arg.size() > 1 && arg[0] == '-') return Fail("unknown option " + arg + "; see --help");
    if (haveSong) return Fail("give one song; see --help");
    options.Song = arg;
    haveSong = true;
  }
  if (!haveSong) return Fail("no song given; see --help");
  return 0;
}

// Everything the studio keeps while it runs, on the main thread.
class Studio {
 public:
  Studio(const Options& options, std::shared_ptr<const StudioSong> song, Terminal& terminal)
      : options_(options), song_(std::move(song)), terminal_(terminal), keys_(terminal.Codes()),
        output_(options.Rate) {
    output_.Heard.store(options.Heard);
  }

  ~Studio() {
    stopEngine_.store(true);
    if (engineThread_.joinable()) engineThread_.join();
  }

  // The sound output ends; false when its thread hangs on a server that does not answer.
  bool StopSound() { return output_.Stop(1000); }

  int Run(FileWatch& watch) {
    output_.Start();
    auto nextFrame = std::chrono::steady_clock::now();
    while (!QuitAsked.load()) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {watch.Descriptor(), POLLIN, 0}};
      // Rounded up: a wait cut down to 0 ms would spin through the last millisecond of a frame.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextFrame - std::chrono::steady_clock::now());
      poll(fds, 2, static_cast<int>(std::max<long long>(0, wait.count())));
      for (int key = terminal_.ReadKey(); key >= 0; key = terminal_.ReadKey()) Act(keys_.Read(key));
      if (QuitAsked.load()) break;
      if (watch.Saved()) Reload();
      StartEngineOnceTheRateIsKnown();
      Notice();
      if (std::chrono::steady_clock::now() >= nextFrame || terminal_.Resized()) {
        Draw();
        nextFrame = std::chrono::steady_clock::now() + FramePause;
      }
    }
    return 0;
  }

 private:
  void StartEngineOnceTheRateIsKnown() {
    if (engine_ || output_.Rate() == 0) return;
    rate_ = output_.Rate();
    engine_ = std::make_unique<StudioEngine>(rate_, *output_.Ring(), SoundOutput::AheadBlocks(rate_));
    engine_->Play(song_, options_.FromRow);
    engineThread_ = std::thread([this] {
      SetExtendedPrecision();  // the floating-point mode is the thread's own
      while (!stopEngine_.load()) {
        if (!engine_->Pump()) engine_->WaitForWork(5);  // the ring keeps ten times that ahead
      }
    });
  }

  int HeardRow() const {
    if (SoundRing* ring = output_.Ring(); ring && ring->Heard().Known) return ring->Heard().Info.Row;
    return options_.FromRow;
  }

  int Rows() const { return songfmt::PlayedRows(ReadSongHeader(song_->Image.data()).OrderLength); }

  void Say(const std::string& text, bool problem = false) {
    message_ = text;
    messageIsProblem_ = problem;
  }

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
        if (engine_) engine_->LoopRow(engine_->LoopedRow() >= 0 ? -1 : HeardRow());
        break;
    }
  }

  static std::int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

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
      case Reread::Refused: Say(problem + " (the last good version plays on)", true); return;
      case Reread::NewVersion: break;
    }
    const SongCarry carry = PlanCarry(*song_, *next);
    song_ = next;
    const int row = HeardRow();
    if (engine_) engine_->Play(song_, row, carry);
    savedAt_ = std::chrono::steady_clock::now();
    awaited_ = song_->Version;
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
    if (engine_) times = engine_->TimesOf(heard.Known ? heard.Info.Version : song_->Version);
    if (!times && engine_) times = engine_->TimesOf(song_->Version);
    const std::shared_ptr<const StudioSong> song = times ? times->Song : song_;
    const std::vector<std::uint8_t>& image = song->Image;
    const SongHeader header = ReadSongHeader(image.data());
    const int rows = songfmt::PlayedRows(header.OrderLength);

    model.Title = SongTitle(song->Path);
    model.File = song->Path;
    model.Rate = rate_;
    model.Rows = rows;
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
      line.Section = SectionName(image, r);
      if (times && r < static_cast<int>(times->Start.size())) {
        line.Start = MinutesSeconds(times->Start[static_cast<std::size_t>(r)], rate_);
      }
      for (int v = 0; v < VoiceCount; ++v) line.Patterns[v] = image[OrderListOffset + 3 * r + v];
      model.Order.push_back(line);
    }
    const PeakLevels peaks = ring ? ring->TakePeaks() : PeakLevels{};
    for (int v = 0; v < VoiceCount; ++v) {
      VoiceView& voice = model.Voices[v];
      const std::uint16_t orderPos =
          known ? heard.Info.OrderPos[v] : static_cast<std::uint16_t>(OrderListOffset + 3 * model.Row + v);
      voice.Pattern = image[orderPos];
      const auto start = static_cast<std::uint16_t>(
          songfmt::Word(image.data(), static_cast<std::uint16_t>(header.PatternTableOffset + 2 * voice.Pattern)) -
          header.SongBase);
      const std::uint8_t startNote =
          times && model.Row < static_cast<int>(times->StartNote.size()) ? times->StartNote[model.Row][v] : 0;
      voice.Lines = PatternLines(image, start, startNote);
      voice.Current = known ? CurrentLine(voice.Lines, heard.Info.PatternPos[v]) : -1;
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

  const Options options_;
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
  int levels_[VoiceCount + 1] = {};
};

}  // namespace

int main(int argc, char** argv) {
  SetExtendedPrecision();
  Options options;
  bool done = false;
  if (const int code = ParseOptions(argc, argv, options, done); code != 0 || done) return code;

  auto song = std::make_shared<StudioSong>();
  song->Version = 1;
  song->Path = options.Song;
  std::string problem;
  if (!LoadSong(options.Song, song->Image, problem)) return Fail(problem);
  const int rows = songfmt::PlayedRows(ReadSongHeader(song->Image.data()).OrderLength);
  if (options.FromRow >= rows) {
    return Fail("there is no row " + std::to_string(options.FromRow) + " to start from: " + options.Song + " plays " +
                (rows == 1 ? "row 0 only" : "rows 0 to " + std::to_string(rows - 1)));
  }
  FileWatch watch;
  if (!watch.Open(options.Song, problem)) return Fail(problem);

  struct sigaction quit {};
  quit.sa_handler = &AskQuit;
  sigemptyset(&quit.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &quit, nullptr);

  Terminal terminal;
  if (!terminal.Open(problem)) {
    std::fprintf(stderr, "vellomar-studio: %s\n", problem.c_str());
    return 1;
  }
  // The audio libraries' own diagnostics (JACK's client, ALSA's plugins) would be written over
  // the screen: while it is up, standard error goes nowhere.
  const int savedError = dup(STDERR_FILENO);
  if (const int null = open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  int code = 0;
  {
    Studio studio(options, song, terminal);
    code = studio.Run(watch);
    terminal.Close();  // the terminal comes back first; the sound output then closes
    if (!studio.StopSound()) {
      // A sound server that does not answer holds the audio library: the process ends
      // without it, its terminal already given back.
      std::fflush(nullptr);
      std::_Exit(code);
    }
  }
  if (savedError >= 0) {
    dup2(savedError, STDERR_FILENO);
    close(savedError);
  }
  return code;
}
