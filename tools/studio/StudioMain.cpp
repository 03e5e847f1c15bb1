// vellomar-studio: plays a song in the terminal while it is written. Every sample it plays is
// the player's own for that song and that place; a save of the file is heard at once, from the
// start of the row that was playing, or, when it changes only what is still to come, plays on.
// The controller (Studio.h) is the program; this file gives it the terminal, the file watch,
// the sound output and the clock, and gives the terminal back on every way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "synth/FloatingPoint.h"
#include "tools/cli/CommandLine.h"
#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongWalk.h"
#include "tools/studio/FileWatch.h"
#include "tools/studio/SongFile.h"
#include "tools/studio/SoundOutput.h"
#include "tools/studio/Studio.h"
#include "tools/studio/StudioOptions.h"
#include "tools/studio/Terminal.h"

using studio::FileWatch;
using studio::LoadSong;
using studio::ParseStudioArgs;
using studio::SoundOutput;
using studio::Studio;
using studio::StudioOptions;
using studio::StudioSong;
using studio::StudioUsage;
using studio::Terminal;

using songlib::ReadSongHeader;

namespace {

// The screen is drawn 30 times a second while the music plays, 4 times while it is paused.
constexpr auto FramePause = std::chrono::milliseconds(33);
constexpr auto PausedFramePause = std::chrono::milliseconds(250);

std::atomic<bool> QuitAsked{false};

// Runs as a signal handler, so it does no more than set the flag; the signal also interrupts poll,
// and the loop in Run then sees the flag at once.
void AskQuit(int) { QuitAsked.store(true); }

// A fault in the program itself: the terminal back, then the signal's own ending.
void EndAtOnce(int signal) {
  Terminal::GiveBackFromSignal();
  raise(signal);  // the handler was reset as it was called
}

// Every signal whose default ends the process: the catchable ones end the studio as q does;
// the faults give the terminal back and then end it as they would have.
void HandleEndingSignals() {
  struct sigaction quit {};
  quit.sa_handler = &AskQuit;
  sigemptyset(&quit.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                     SIGXFSZ, SIGIO}) {
    sigaction(signal, &quit, nullptr);
  }
  struct sigaction fault {};
  fault.sa_handler = &EndAtOnce;
  fault.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&fault.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigaction(signal, &fault, nullptr);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "vellomar-studio: %s\n", songfmt::Visible(message).c_str());  // a name may hold control characters
  return cli::ExitFailure;
}

std::int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int Run(Studio& studio, Terminal& terminal, FileWatch& watch) {
  auto nextFrame = std::chrono::steady_clock::now();
  bool lost = false;
  while (!QuitAsked.load() && !studio.QuitAsked()) {
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {watch.Descriptor(), POLLIN, 0}, {studio.LoaderDescriptor(), POLLIN, 0}};
    // Rounded up: a wait cut down to 0 ms would spin through the last millisecond of a frame.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextFrame - std::chrono::steady_clock::now());
    if (watch.Lost()) wait = std::min(wait, FileWatch::LookAgain);
    poll(fds, 3, static_cast<int>(std::max<long long>(0, wait.count())));
    bool keyed = false;
    for (int key = terminal.ReadKey(); key >= 0; key = terminal.ReadKey()) {
      studio.Key(key);
      keyed = true;
    }
    if (QuitAsked.load() || studio.QuitAsked()) break;
    if (watch.Saved()) studio.Saved();
    if (watch.Lost() && !lost) studio.FolderLost(watch.Folder());
    lost = watch.Lost();
    studio.Update();
    if (keyed || std::chrono::steady_clock::now() >= nextFrame || terminal.Resized()) {
      int cols = 0, rows = 0;
      terminal.Size(cols, rows);
      terminal.Paint(studio.Screen(cols, rows));
      nextFrame = std::chrono::steady_clock::now() + (studio.Paused() ? PausedFramePause : FramePause);
    }
  }
  return 0;
}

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
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) return Fail("standard output: cannot be written");
    return 0;
  }

  // A song that does not assemble is shown with its message and waited on; a file that is
  // not there or cannot be read is refused.
  auto song = std::make_shared<StudioSong>();
  song->Path = options.Song;
  std::string problem;
  if (!LoadSong(options.Song, *song, problem)) {
    struct stat info {};
    if (stat(options.Song.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(options.Song.c_str(), R_OK) != 0) {
      return Fail(problem);
    }
    song.reset();
  }
  if (song) {
    const int rows = PlayedRows(ReadSongHeader(song->Image.data()).OrderLength);
    if (options.FromRow >= rows) {
      return Fail("there is no row " + std::to_string(options.FromRow) + " to start from: " + options.Song + " plays " +
                  (rows == 1 ? "row 0 only" : "rows 0 to " + std::to_string(rows - 1)));
    }
  }
  FileWatch watch;
  std::string watchProblem;
  if (!watch.Open(options.Song, watchProblem)) return Fail(watchProblem);

  HandleEndingSignals();
  Terminal terminal;
  if (!terminal.Open(watchProblem)) return Fail(watchProblem);
  // The audio libraries' own diagnostics (JACK's client, ALSA's plugins) would be written over
  // the screen: while it is up, standard error goes nowhere.
  const int savedError = dup(STDERR_FILENO);
  if (const int null = open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  int code = 0;
  {
    SoundOutput output(options.Rate, options.LatencyMs / 1000.0);
    bool stopped = false;
    {
      Studio studio(options, song, problem, output, terminal.Codes(), &NowMilliseconds);
      output.Start();
      code = Run(studio, terminal, watch);
      terminal.Close();  // the terminal comes back first; the sound output then closes
      stopped = output.Stop(1000);
    }
    if (!stopped) {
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
