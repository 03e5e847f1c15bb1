// The real studio, build/vellomar-studio, in tmux with a PulseAudio server of the test's own:
// what the sink's monitor records against the composer's render from a row with voices left
// out, what a good and a broken save do, what the screen shows, and the terminal afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Processes.h"

namespace {

const std::string StudioProgram = VELLOMAR_BUILD_DIR "/vellomar-studio";
const std::string ReferenceProgram = VELLOMAR_BUILD_DIR "/vellomar-render";
const std::string TuneSource = VELLOMAR_SOURCE_DIR "/song/vellomar.song";

// The sink runs at a typical desktop's rate; the studio is not told it and must find it.
constexpr std::uint32_t SinkRate = 48000;

// The reference: the composer's render of the song from the first sample of a row with voices
// left out (a list for --mute, "" for none), as raw samples, which shares none of the studio's
// way of getting there.
std::vector<std::int16_t> Reference(const std::string& song, int row, const std::string& muted, std::size_t samples) {
  std::vector<std::string> args = {ReferenceProgram, "--song", song, "--from-row", std::to_string(row), "--rate",
                                   std::to_string(SinkRate), "--samples", std::to_string(samples), "-q", "-o", "-"};
  if (!muted.empty()) args.insert(args.end(), {"--mute", muted});
  const Finished run = ::Run(args, Environment({}), Milliseconds(60000));
  EXPECT_EQ(run.ExitCode, 0) << args[2];
  std::vector<std::int16_t> out(run.Out.size() / 2);
  std::memcpy(out.data(), run.Out.data(), out.size() * 2);
  return out;
}

std::size_t FirstSound(const std::vector<std::int16_t>& samples, std::size_t from = 0) {
  for (std::size_t i = from; i < samples.size(); ++i) {
    if (samples[i] != 0) return i;
  }
  return samples.size();
}

// Samples of a that equal b from the given starts on.
std::size_t Agreeing(const std::vector<std::int16_t>& a, std::size_t aStart, const std::vector<std::int16_t>& b,
                     std::size_t bStart) {
  std::size_t n = 0;
  while (aStart + n < a.size() && bStart + n < b.size() && a[aStart + n] == b[bStart + n]) ++n;
  return n;
}

// Samples recorded so far (the recorder writes raw 16-bit samples).
std::size_t RecordedSamples(const std::string& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) / 2 : 0;
}

std::string ScreenText(const TmuxSession& tmux) {
  std::string text;
  for (const std::string& row : tmux.Screen()) text += row + "\n";
  return text;
}

// The screen's lines, trimmed and joined by a space: a message wrapped to the width reads whole.
std::string Flowing(const std::string& screen) {
  std::string text;
  std::size_t at = 0;
  while (at < screen.size()) {
    const std::size_t end = std::min(screen.find('\n', at), screen.size());
    std::string line = screen.substr(at, end - at);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + " ";
    at = end + 1;
  }
  return text;
}

// Waits until the screen shows the text; the screen as last seen.
bool WaitForScreen(const TmuxSession& tmux, const std::string& text, Milliseconds timeout, std::string& screen) {
  const Clock::time_point deadline = Clock::now() + timeout;
  do {
    screen = ScreenText(tmux);
    if (screen.find(text) != std::string::npos || Flowing(screen).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(Milliseconds(20));
  } while (Clock::now() < deadline);
  return false;
}

// The row the screen shows ("row 4 of 32"), -1 if none.
int ShownRow(const std::string& screen) {
  const std::size_t at = screen.find("\nrow ");
  return at == std::string::npos ? -1 : std::atoi(screen.c_str() + at + 5);
}

// The process id of the test's own server, from the pid file in its private runtime folder.
pid_t ServerPid(const SoundServer& server) {
  for (const std::string& entry : server.ClientEnvironment()) {
    if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) return std::atoi(ReadFile(entry.substr(16) + "/pulse/pid").c_str());
  }
  return -1;
}

// A server stopped by Pause goes on.
void ContinueServer(const SoundServer& server) {
  const pid_t pid = ServerPid(server);
  if (pid > 0) kill(pid, SIGCONT);
}

// Waits until the shell after the studio has written the file (the pane stays, so that the
// terminal's modes can be read).
bool WaitForFile(const std::string& path, Milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (!ReadFile(path).empty()) return true;
    std::this_thread::sleep_for(Milliseconds(20));
  }
  return false;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class StudioEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(StudioProgram.c_str(), X_OK), 0) << StudioProgram << " is not built";
    ASSERT_EQ(access(ReferenceProgram.c_str(), X_OK), 0) << ReferenceProgram << " is not built";
  }
};

TEST_F(StudioEndToEnd, PlaysFromARowWithAVoiceMutedAndHearsEachGoodSaveAtOnce) {
  TempDir dir;
  const std::string original = ReadFile(TuneSource);
  WriteFile(dir / "tune.song", original);
  WriteFile(dir / "original.song", original);
  // The edit changes the bass (voice 0, heard) in the verse rows 4 and 11, from their first note on.
  const std::string edited = Replaced(original, "inst bass\n  E2 2", "inst bass\n  G2 2");
  WriteFile(dir / "edited.song", edited);
  const std::string broken = Replaced(original, "  inst arp_min\n", "  inst arp_minn\n");
  const std::size_t brokenAt = original.find("  inst arp_min\n");
  const std::string brokenLine =
      std::to_string(std::count(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(brokenAt), '\n') + 1);

  SoundServer server(SinkRate);
  ASSERT_TRUE(server.Ready()) << server.Log();
  const std::string recordingFile = dir / "recording.raw";
  Recording recording(server, SinkRate, recordingFile);
  // An idle sink stalls a new stream for about a second: the studio starts once the sink runs.
  ASSERT_TRUE(recording.WaitForData(Milliseconds(5000)));
  TmuxSession tmux(dir,
                   "cd " + ShellQuote(dir.Path()) + " && stty -a >stty.before && " + ShellQuote(StudioProgram) +
                       " --from-row=4 --mute=1 tune.song; echo $? >exit.code; stty -a >stty.after; exec sleep 60",
                   server.ClientEnvironment());
  std::string screen;
  ASSERT_TRUE(WaitForScreen(tmux, "playing", Milliseconds(10000), screen)) << screen;
  std::this_thread::sleep_for(Milliseconds(2500));

  // A broken save: its message, and the music goes on as before.
  WriteFile(dir / "tune.song", broken);
  // The message says what to write instead, wrapped to the screen's width.
  EXPECT_TRUE(WaitForScreen(tmux, "tune.song:" + brokenLine + ": unknown instrument 'arp_minn'", Milliseconds(3000), screen))
      << screen;
  EXPECT_NE(Flowing(screen).find("the last good version plays on"), std::string::npos) << screen;
  EXPECT_NE(Flowing(screen).find("did you mean arp_min?"), std::string::npos) << screen;
  std::this_thread::sleep_for(Milliseconds(1000));

  // A good save, heard from the start of the row that was playing.
  const int savedRow = ShownRow(ScreenText(tmux));
  const std::size_t savedAt = RecordedSamples(recordingFile);
  WriteFile(dir / "tune.song", edited);
  EXPECT_TRUE(WaitForScreen(tmux, "saved: version 2 from row " + std::to_string(savedRow), Milliseconds(3000), screen))
      << screen;
  std::this_thread::sleep_for(Milliseconds(2000));

  // A key: voice 0 muted as well.
  const std::size_t pressedAt = RecordedSamples(recordingFile);
  ::Run({"tmux", "-S", tmux.Socket(), "send-keys", "-t", "S", "0"}, server.ClientEnvironment());
  std::this_thread::sleep_for(Milliseconds(1500));

  screen = ScreenText(tmux);
  const std::vector<std::int16_t> heard = recording.Finish();  // while the studio still plays
  // The screen: the row, each voice's pattern with its current event, the meters.
  EXPECT_NE(screen.find("row " + std::to_string(savedRow) + " of 32"), std::string::npos) << screen;
  for (const char* voice : {"|v0 ", "|v1 ", "|v2 "}) {
    EXPECT_NE(screen.find(voice), std::string::npos) << voice << "\n" << screen;
  }
  EXPECT_NE(screen.find("|>"), std::string::npos) << "no current event marked\n" << screen;
  EXPECT_NE(screen.find("mix [#"), std::string::npos) << screen;
  EXPECT_NE(screen.find("muted 0,1"), std::string::npos) << screen;

  // q: the studio ends and the terminal is as it was.
  ::Run({"tmux", "-S", tmux.Socket(), "send-keys", "-t", "S", "q"}, server.ClientEnvironment());
  ASSERT_TRUE(WaitForFile(dir / "stty.after", Milliseconds(5000))) << "the studio did not end";
  EXPECT_EQ(ReadFile(dir / "exit.code"), "0\n");
  EXPECT_EQ(ReadFile(dir / "stty.after"), ReadFile(dir / "stty.before"));
  EXPECT_EQ(tmux.Format("#{alternate_on},#{cursor_flag}"), "0,1");
  tmux.Close();

  // Once sound flows: the render from row 4 with voice 1 left out, sample for sample, through
  // the broken save and up to the good one.
  const std::size_t start = FirstSound(heard);
  ASSERT_LT(start, heard.size()) << "the recording is silent";
  ASSERT_GT(savedAt, start);
  const std::vector<std::int16_t> before = Reference(dir / "original.song", 4, "1", heard.size());
  const std::size_t beforeStart = FirstSound(before);
  const std::size_t same = Agreeing(heard, start, before, beforeStart);
  EXPECT_GE(start + same, savedAt) << "the recording departs from the render " << same << " samples ("
                                   << static_cast<double>(same) / SinkRate << " s) after the sound began, "
                                   << static_cast<double>(savedAt - start) / SinkRate << " s before the save";

  // From the switch on: the edited song from the start of the saved row, until the key.
  ASSERT_GE(savedRow, 4);
  const std::vector<std::int16_t> after = Reference(dir / "edited.song", savedRow, "1", heard.size());
  const std::vector<std::int16_t> afterMuted = Reference(dir / "edited.song", savedRow, "0,1", heard.size());
  std::size_t switched = heard.size();
  for (std::size_t k = start + same + 1; k-- > std::max(start, savedAt - SinkRate / 10);) {
    if (Agreeing(heard, k, after, 0) >= SinkRate / 10) {
      switched = k;
      break;
    }
  }
  ASSERT_LT(switched, heard.size()) << "the edited song from row " << savedRow << " is not heard";
  const std::size_t edit = Agreeing(heard, switched, after, 0);
  const std::size_t keyed = switched + edit;
  EXPECT_GT(keyed, pressedAt) << "the recording departs from the edited song before the key was pressed";
  const std::size_t muted = Agreeing(heard, keyed, afterMuted, keyed - switched);
  EXPECT_EQ(keyed + muted, heard.size()) << "after the key, the recording departs from the render without voice 0";
  const double saveToSound = (static_cast<double>(switched) - static_cast<double>(savedAt)) / SinkRate;
  const double keyToSound = (static_cast<double>(keyed) - static_cast<double>(pressedAt)) / SinkRate;
  std::printf("save to sound: %.0f ms, key to sound: %.0f ms (the recorder's own latency included)\n",
              saveToSound * 1000, keyToSound * 1000);
  RecordProperty("save_to_sound_ms", static_cast<int>(saveToSound * 1000));
  RecordProperty("key_to_sound_ms", static_cast<int>(keyToSound * 1000));
  // A loose bound, only that the save is heard while the row plays (the figures are measured).
  EXPECT_LT(saveToSound, 2.0);
  EXPECT_LT(keyToSound, 2.0);
}

// A pause stops the stream (nothing is played, not even silence) and a resume goes on with the
// very next sample: what the sink hears, its silence in the middle left out, is one stretch of
// the tune.
TEST_F(StudioEndToEnd, APauseStopsTheStreamAndTheResumeGoesOnWithTheNextSample) {
  TempDir dir;
  WriteFile(dir / "tune.song", ReadFile(TuneSource));
  SoundServer server(SinkRate);
  ASSERT_TRUE(server.Ready()) << server.Log();
  const std::string recordingFile = dir / "recording.raw";
  Recording recording(server, SinkRate, recordingFile);
  ASSERT_TRUE(recording.WaitForData(Milliseconds(5000)));
  TmuxSession tmux(dir, "cd " + ShellQuote(dir.Path()) + " && exec " + ShellQuote(StudioProgram) + " --from-row=8 tune.song",
                   server.ClientEnvironment());
  std::string screen;
  ASSERT_TRUE(WaitForScreen(tmux, "playing", Milliseconds(10000), screen)) << screen;
  std::this_thread::sleep_for(Milliseconds(1500));
  ::Run({"tmux", "-S", tmux.Socket(), "send-keys", "-t", "S", "Space"}, server.ClientEnvironment());
  EXPECT_TRUE(WaitForScreen(tmux, "paused", Milliseconds(2000), screen)) << screen;
  std::this_thread::sleep_for(Milliseconds(1000));
  const std::string streams = ::Run({"pactl", "list", "sink-inputs"}, server.ClientEnvironment()).Out;
  std::this_thread::sleep_for(Milliseconds(500));
  ::Run({"tmux", "-S", tmux.Socket(), "send-keys", "-t", "S", "Space"}, server.ClientEnvironment());
  std::this_thread::sleep_for(Milliseconds(1500));
  const std::vector<std::int16_t> heard = recording.Finish();
  tmux.Close();
  // While paused, the studio's stream is corked or gone: the sink plays nothing for it.
  EXPECT_TRUE(streams.empty() || streams.find("Corked: yes") != std::string::npos) << streams;

  // The sound before and after the silence of the pause (the longest run of zeros).
  const std::size_t start = FirstSound(heard);
  ASSERT_LT(start, heard.size()) << "the recording is silent";
  std::size_t gapStart = start, gapLength = 0;
  for (std::size_t i = start; i < heard.size();) {
    std::size_t j = i;
    while (j < heard.size() && heard[j] == 0) ++j;
    if (j - i > gapLength) {
      gapStart = i;
      gapLength = j - i;
    }
    i = j + 1;
  }
  ASSERT_GT(gapLength, SinkRate / 2) << "no pause heard";
  ASSERT_LT(gapStart + gapLength, heard.size()) << "no sound after the pause";
  std::vector<std::int16_t> joined(heard.begin() + static_cast<std::ptrdiff_t>(start),
                                   heard.begin() + static_cast<std::ptrdiff_t>(gapStart));
  joined.insert(joined.end(), heard.begin() + static_cast<std::ptrdiff_t>(gapStart + gapLength), heard.end());
  const std::vector<std::int16_t> tune = Reference(dir / "tune.song", 8, "", joined.size() + SinkRate);
  const std::size_t offset = FirstSound(tune);
  // The joint may fall on samples that are 0 in the tune itself: they were counted in the gap.
  std::size_t same = Agreeing(joined, 0, tune, offset);
  if (same < joined.size()) {
    std::size_t zeros = 0;
    while (offset + same + zeros < tune.size() && tune[offset + same + zeros] == 0) ++zeros;
    EXPECT_EQ(same, gapStart - start) << "the recording departs from the tune before the pause";
    EXPECT_EQ(same + Agreeing(joined, same, tune, offset + same + zeros), joined.size())
        << "after the pause, the recording departs from the tune";
    for (std::size_t j = 0; j + SinkRate / 10 < tune.size(); ++j) {
      if (Agreeing(joined, same, tune, j) >= SinkRate / 10) {
        std::printf("after the pause: found at %zu, expected %zu (+%zu zeros)\n", j, offset + same, zeros);
        break;
      }
    }
  }
}

// A server that stops for a while is waited for; one that goes away is reported, and the
// studio runs on until it is told to quit.
TEST_F(StudioEndToEnd, PlaysOnAfterTheServerPausesAndSaysSoWhenItGoesAway) {
  TempDir dir;
  WriteFile(dir / "tune.song", ReadFile(TuneSource));
  SoundServer server(SinkRate);
  ASSERT_TRUE(server.Ready()) << server.Log();
  TmuxSession tmux(dir,
                   "cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(StudioProgram) +
                       " tune.song; echo $? >exit.code; exec sleep 60",
                   server.ClientEnvironment());
  std::string screen;
  ASSERT_TRUE(WaitForScreen(tmux, "playing", Milliseconds(10000), screen)) << screen;
  std::this_thread::sleep_for(Milliseconds(1000));
  ASSERT_GT(ServerPid(server), 0);
  server.Pause();
  std::this_thread::sleep_for(Milliseconds(3000));
  ContinueServer(server);
  std::this_thread::sleep_for(Milliseconds(1000));
  screen = ScreenText(tmux);
  EXPECT_NE(screen.find("playing"), std::string::npos) << screen;
  // Sound flows again: the recorder, started now, hears the tune.
  {
    Recording recording(server, SinkRate, dir / "after.raw");
    ASSERT_TRUE(recording.WaitForData(Milliseconds(5000)));
    std::this_thread::sleep_for(Milliseconds(1000));
    const std::vector<std::int16_t> heard = recording.Finish();
    EXPECT_LT(FirstSound(heard), heard.size()) << "silence after the pause";
  }
  server.Kill();
  EXPECT_TRUE(WaitForScreen(tmux, "no sound: ", Milliseconds(5000), screen)) << screen;
  ::Run({"tmux", "-S", tmux.Socket(), "send-keys", "-t", "S", "q"}, server.ClientEnvironment());
  ASSERT_TRUE(WaitForFile(dir / "exit.code", Milliseconds(5000))) << "the studio did not end";
  EXPECT_EQ(ReadFile(dir / "exit.code"), "0\n");
}

// As a desktop's server is set up: its sink suspended while nothing plays. The studio's stream
// waits while the sink wakes, and what the sink then plays is the tune from its first sample on.
TEST_F(StudioEndToEnd, PlaysExactlyOnASinkThatWasSuspended) {
  TempDir dir;
  WriteFile(dir / "tune.song", ReadFile(TuneSource));
  SoundServer server(SinkRate);
  ASSERT_TRUE(server.Ready()) << server.Log();
  ASSERT_EQ(::Run({"pactl", "load-module", "module-suspend-on-idle", "timeout=1"}, server.ClientEnvironment()).ExitCode, 0);
  const Clock::time_point deadline = Clock::now() + Milliseconds(5000);
  while (::Run({"pactl", "list", "sinks", "short"}, server.ClientEnvironment()).Out.find("SUSPENDED") == std::string::npos) {
    ASSERT_LT(Clock::now(), deadline) << "the sink is not suspended";
    std::this_thread::sleep_for(Milliseconds(100));
  }
  TmuxSession tmux(dir, "cd " + ShellQuote(dir.Path()) + " && exec " + ShellQuote(StudioProgram) + " tune.song",
                   server.ClientEnvironment());
  std::string screen;
  ASSERT_TRUE(WaitForScreen(tmux, "playing", Milliseconds(10000), screen)) << screen;
  std::this_thread::sleep_for(Milliseconds(2500));
  // Recorded only now, so that the recorder did not wake the sink for the studio.
  Recording recording(server, SinkRate, dir / "recording.raw");
  ASSERT_TRUE(recording.WaitForData(Milliseconds(5000)));
  std::this_thread::sleep_for(Milliseconds(1500));
  const std::vector<std::int16_t> heard = recording.Finish();
  EXPECT_NE(ScreenText(tmux).find("playing"), std::string::npos) << ScreenText(tmux);
  tmux.Close();

  // The recording is one stretch of the tune from its start: found by its first tenth of a second.
  const std::size_t start = FirstSound(heard);
  ASSERT_GT(heard.size(), start + SinkRate / 2) << "less than half a second of sound recorded";
  const std::vector<std::int16_t> tune = Reference(dir / "tune.song", 0, "", 30 * SinkRate);
  std::size_t at = tune.size();
  for (std::size_t j = 0; j + SinkRate / 10 < tune.size(); ++j) {
    if (tune[j] == heard[start] && Agreeing(heard, start, tune, j) >= SinkRate / 10) {
      at = j;
      break;
    }
  }
  ASSERT_LT(at, tune.size()) << "the recording is not found in the tune";
  EXPECT_EQ(Agreeing(heard, start, tune, at), heard.size() - start)
      << "the recording departs from the tune, which it meets " << static_cast<double>(at) / SinkRate << " s in";
}

// A server that hangs from the start holds up neither the screen nor the keys.
TEST_F(StudioEndToEnd, AServerThatDoesNotAnswerHoldsUpNeitherTheScreenNorQ) {
  TempDir dir;
  WriteFile(dir / "tune.song", ReadFile(TuneSource));
  SoundServer server(SinkRate);
  ASSERT_TRUE(server.Ready()) << server.Log();
  server.Pause();
  TmuxSession tmux(dir,
                   "cd " + ShellQuote(dir.Path()) + " && stty -a >stty.before && " + ShellQuote(StudioProgram) +
                       " tune.song; echo $? >exit.code; stty -a >stty.after; exec sleep 60",
                   server.ClientEnvironment());
  std::string screen;
  EXPECT_TRUE(WaitForScreen(tmux, "opening the sound output", Milliseconds(5000), screen)) << screen;
  EXPECT_NE(screen.find("row 0 of 32"), std::string::npos) << screen;
  const Clock::time_point pressed = Clock::now();
  ::Run({"tmux", "-S", tmux.Socket(), "send-keys", "-t", "S", "q"}, server.ClientEnvironment());
  ASSERT_TRUE(WaitForFile(dir / "stty.after", Milliseconds(5000))) << "the studio did not end";
  EXPECT_LT(Clock::now() - pressed, Milliseconds(3000));
  EXPECT_EQ(ReadFile(dir / "exit.code"), "0\n");
  EXPECT_EQ(ReadFile(dir / "stty.after"), ReadFile(dir / "stty.before"));
  EXPECT_EQ(tmux.Format("#{alternate_on},#{cursor_flag}"), "0,1");
}

TEST_F(StudioEndToEnd, WithoutASoundServerItSaysSoAndCtrlCGivesTheTerminalBack) {
  const std::string cards = ReadFile("/proc/asound/cards");
  if (!cards.empty() && cards.find("no soundcards") == std::string::npos) {
    GTEST_SKIP() << "this machine has a sound card: the studio would play on it";
  }
  TempDir dir;
  WriteFile(dir / "tune.song", ReadFile(TuneSource));
  TmuxSession tmux(dir,
                   "cd " + ShellQuote(dir.Path()) + " && stty -a >stty.before && " + ShellQuote(StudioProgram) +
                       " tune.song; echo $? >exit.code; stty -a >stty.after; exec sleep 60",
                   NoServerEnvironment(dir));
  std::string screen;
  EXPECT_TRUE(WaitForScreen(tmux, "no sound: ", Milliseconds(10000), screen)) << screen;
  EXPECT_NE(screen.find("row 0 of 32"), std::string::npos) << screen;
  ::Run({"tmux", "-S", tmux.Socket(), "send-keys", "-t", "S", "C-c"}, NoServerEnvironment(dir));
  ASSERT_TRUE(WaitForFile(dir / "stty.after", Milliseconds(5000))) << "the studio did not end";
  EXPECT_EQ(ReadFile(dir / "exit.code"), "0\n");
  EXPECT_EQ(ReadFile(dir / "stty.after"), ReadFile(dir / "stty.before"));
  EXPECT_EQ(tmux.Format("#{alternate_on},#{cursor_flag}"), "0,1");
}

// The process under the shell of the test's pane: the studio.
pid_t StudioPid(const TmuxSession& tmux) {
  const std::string shell = tmux.Format("#{pane_pid}");
  const std::string children = ReadFile("/proc/" + shell + "/task/" + shell + "/children");
  return std::atoi(children.c_str());
}

// Ctrl+\ and every other signal that ends the studio give the terminal back as q does: the
// ones that can be caught end it as q does, a fault ends it as the fault would, after the
// terminal is back.
TEST_F(StudioEndToEnd, EveryEndingSignalGivesTheTerminalBack) {
  struct Case {
    std::string Keys;  // sent to the terminal, or else
    int Signal;        // sent to the process
    std::string Code;
  };
  const Case cases[] = {{"C-\\", 0, "0"}, {"", SIGTERM, "0"}, {"", SIGUSR1, "0"}, {"", SIGSEGV, "139"}};
  SoundServer server(SinkRate);
  ASSERT_TRUE(server.Ready()) << server.Log();
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "tune.song", ReadFile(TuneSource));
    TmuxSession tmux(dir,
                     "cd " + ShellQuote(dir.Path()) + " && stty -a >stty.before && " + ShellQuote(StudioProgram) +
                         " tune.song; echo $? >exit.code; stty -a >stty.after; exec sleep 60",
                     server.ClientEnvironment());
    std::string screen;
    ASSERT_TRUE(WaitForScreen(tmux, "playing", Milliseconds(10000), screen)) << screen;
    if (!c.Keys.empty()) {
      ::Run({"tmux", "-S", tmux.Socket(), "send-keys", "-t", "S", c.Keys}, server.ClientEnvironment());
    } else {
      const pid_t pid = StudioPid(tmux);
      ASSERT_GT(pid, 0);
      kill(pid, c.Signal);
    }
    ASSERT_TRUE(WaitForFile(dir / "stty.after", Milliseconds(5000))) << "the studio did not end: " << c.Keys << c.Signal;
    EXPECT_EQ(ReadFile(dir / "exit.code"), c.Code + "\n") << c.Keys << c.Signal;
    EXPECT_EQ(ReadFile(dir / "stty.after"), ReadFile(dir / "stty.before")) << c.Keys << c.Signal;
    EXPECT_EQ(tmux.Format("#{alternate_on},#{cursor_flag}"), "0,1") << c.Keys << c.Signal;
  }
}

// A folder removed and made again (rm -rf w; mkdir w; cp v.song w/s.song): the screen says the
// file is lost meanwhile, and the file in the new folder is followed, every save of it heard.
// A file that does not assemble at the start is shown and played once a save assembles.
TEST_F(StudioEndToEnd, FollowsAFolderMadeAgainAndStartsOnAFileThatDoesNotAssemble) {
  TempDir dir;
  const std::string original = ReadFile(TuneSource);
  mkdir((dir / "w").c_str(), 0700);
  WriteFile(dir / "w/s.song", "speed x\n");
  SoundServer server(SinkRate);
  ASSERT_TRUE(server.Ready()) << server.Log();
  TmuxSession tmux(dir,
                   "cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(StudioProgram) +
                       " w/s.song; echo $? >exit.code; exec sleep 60",
                   server.ClientEnvironment());
  std::string screen;
  ASSERT_TRUE(WaitForScreen(tmux, "w/s.song:1: ", Milliseconds(10000), screen)) << screen;
  EXPECT_NE(screen.find("waiting for a save that assembles"), std::string::npos) << screen;
  WriteFile(dir / "w/s.song", original);
  ASSERT_TRUE(WaitForScreen(tmux, "saved: version 1", Milliseconds(5000), screen)) << screen;
  EXPECT_TRUE(WaitForScreen(tmux, "playing", Milliseconds(10000), screen)) << screen;

  ::Run({"rm", "-rf", dir / "w"}, Environment({}));
  EXPECT_TRUE(WaitForScreen(tmux, "is gone: waiting for it to come back", Milliseconds(3000), screen)) << screen;
  mkdir((dir / "w").c_str(), 0700);
  WriteFile(dir / "w/s.song", Replaced(original, "inst bass\n  E2 2", "inst bass\n  G2 2"));
  EXPECT_TRUE(WaitForScreen(tmux, "saved: version 2", Milliseconds(3000), screen)) << screen;
  WriteFile(dir / "w/s.song", Replaced(original, "inst bass\n  E2 2", "inst bass\n  A2 2"));
  EXPECT_TRUE(WaitForScreen(tmux, "saved: version 3", Milliseconds(3000), screen)) << screen;
  ::Run({"tmux", "-S", tmux.Socket(), "send-keys", "-t", "S", "q"}, server.ClientEnvironment());
  ASSERT_TRUE(WaitForFile(dir / "exit.code", Milliseconds(5000))) << "the studio did not end";
  EXPECT_EQ(ReadFile(dir / "exit.code"), "0\n");
}

// Keys never wait for an assembly: during a storm of large saves (the tune with 60 MB of short
// comment lines, written again and again, each taking the assembler about a second), a mute
// shows on the screen as soon as without them.
TEST_F(StudioEndToEnd, KeysDoNotWaitForTheAssemblyOfAStormOfLargeSaves) {
  TempDir dir;
  const std::string original = ReadFile(TuneSource);
  std::string big = original;
  big.reserve(original.size() + 60000000);
  const std::string comment = "#\n";
  while (big.size() < original.size() + 60000000) big += comment;
  WriteFile(dir / "tune.song", original);
  SoundServer server(SinkRate);
  ASSERT_TRUE(server.Ready()) << server.Log();
  TmuxSession tmux(dir, "cd " + ShellQuote(dir.Path()) + " && exec " + ShellQuote(StudioProgram) + " tune.song",
                   server.ClientEnvironment());
  std::string screen;
  ASSERT_TRUE(WaitForScreen(tmux, "playing", Milliseconds(10000), screen)) << screen;
  std::atomic<bool> stop{false};
  std::atomic<int> saves{0};
  std::thread storm([&] {
    while (!stop.load()) {
      WriteFile(dir / "tune.song", big);
      ++saves;
    }
  });
  std::this_thread::sleep_for(Milliseconds(500));
  std::vector<double> waits;
  for (int press = 0; press < 6; ++press) {
    const bool muting = press % 2 == 0;
    const Clock::time_point pressed = Clock::now();
    ::Run({"tmux", "-S", tmux.Socket(), "send-keys", "-t", "S", "0"}, server.ClientEnvironment());
    const Clock::time_point deadline = pressed + Milliseconds(3000);
    while (Clock::now() < deadline && (ScreenText(tmux).find("muted 0") != std::string::npos) != muting) {
      std::this_thread::sleep_for(Milliseconds(5));
    }
    waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
    std::this_thread::sleep_for(Milliseconds(150));
  }
  stop.store(true);
  storm.join();
  std::sort(waits.begin(), waits.end());
  std::printf("%d saves of %zu MB; a mute shown after %.0f ms (median), %.0f ms (worst)\n", saves.load(),
              big.size() >> 20, waits[waits.size() / 2], waits.back());
  // Without the storm a key shows within a frame (33 ms) and the time tmux takes to show it; an
  // assembly of the large save alone takes longer than the bound.
  EXPECT_LT(waits[waits.size() / 2], 150.0) << "the keys wait for the saves";
  EXPECT_GE(saves.load(), 3);
}

TEST_F(StudioEndToEnd, BadInputIsRefusedWithExitCode2) {
  TempDir dir;
  std::string broken = ReadFile(TuneSource);
  const std::size_t speed = broken.find("speed 12");
  broken.replace(speed, 8, "speed x");
  const std::string speedLine =
      std::to_string(std::count(broken.begin(), broken.begin() + static_cast<std::ptrdiff_t>(speed), '\n') + 1);
  WriteFile(dir / "broken.song", broken);
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  const Case cases[] = {
      {{TuneSource, "--from-row=32"}, "there is no row 32 to start from: " + TuneSource + " plays rows 0 to 31"},
      {{dir / "missing.song"}, dir / "missing.song: cannot open: No such file or directory"},
      {{dir.Path()}, dir.Path() + ": is a folder, not a file"},
      {{TuneSource, "--mute=3"}, "--mute: "},
      {{TuneSource, "--mute=1", "--solo=2"}, "give --mute or --solo once"},
      {{TuneSource, "--rate=7"}, "--rate takes a whole number of Hz from 8000 to 384000, not 7"},
      {{TuneSource, "--frobnicate"}, "unknown option --frobnicate (see --help)"},
      {{}, "no song given"},
      {{"-"}, "the song must be a file to watch"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", StudioProgram};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    const Finished run = ::Run(argv, Environment({}));
    EXPECT_EQ(run.ExitCode, 2) << run.Out;
    EXPECT_EQ(run.Out.rfind("vellomar-studio: " + c.Message, 0), 0u) << run.Out;
  }
  const Finished version = ::Run({StudioProgram, "--version"}, Environment({}));
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, std::string("vellomar-studio ") + VELLOMAR_VERSION + "\n");
}

}  // namespace
