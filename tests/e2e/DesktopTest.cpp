// The real player, build/vellomar, on the sound servers that users have and through what a
// desktop does to it: PulseAudio as Debian configures it (its sink suspended when idle, at 44100
// or 48000 Hz, resampling the player's 200000 Hz), PipeWire with its PulseAudio service, a
// server that stops for a while or dies, a switch of the default sink, the player itself
// stopped, its refill thread starved of CPU, the terminal stopped with Ctrl+S, and every way of
// ending it. Each run plays in tmux, the terminal a user has; the sink's monitor is recorded
// only once the player has started (a recorder would keep the sink awake for it) and compared
// with the offline render, as the same server plays it, from the first sound on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/CpuQuota.h"
#include "tests/e2e/Processes.h"
#include "tests/e2e/SoundSetups.h"

namespace {

const std::string Player = VELLOMAR_BUILD_DIR "/vellomar";
constexpr std::uint32_t PlayerRate = 200000;  // what the stand-in reports through a resampling server
constexpr int ReferenceSeconds = 12;

const std::vector<std::string> InfoBlock = {"", "Tarnquist/Oxbel - Vellomar", "", "Playtime:  03:35",
                                            "Data size: 2135 bytes", "Output:    200000 Hz"};
constexpr const char* LostBuffer = "Error: The buffer memory has been lost and must be restored.";
constexpr const char* NoDriver = "Error: No sound driver is available for use.";

// The clock in the top-left corner, in seconds; -1 when the row holds no clock.
int ClockSeconds(const std::string& row) {
  std::smatch m;
  if (!std::regex_match(row, m, std::regex("([0-9]{2,}):([0-5][0-9])"))) return -1;
  return std::stoi(m[1]) * 60 + std::stoi(m[2]);
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// The player in a tmux pane of its own; the pane's title is "Before" until the player sets its
// own, so that giving it back shows. The pane's shell waits for the player, writes its exit
// status down (tmux, started without a terminal, does not always learn it) and then keeps the
// pane as the player left it, until tmux is closed.
class LivePlayer {
 public:
  // With waited false the player is the pane's process itself, as when a terminal runs it
  // directly: closing the pane then reaches it as it reaches a program in a closed window.
  explicit LivePlayer(const DesktopServer& server, bool waited = true, int columns = 80, int rows = 25)
      : tmux_(dir_,
              waited ? "printf '\\033]2;Before\\007'; trap true INT TERM HUP QUIT; exec 3>&2 2>/dev/null; " +
                           ShellQuote(Player) + " 2>&3 3>&-; echo $? >" + ShellQuote(dir_ / "status") +
                           "; exec cat >/dev/null"
                     : "exec " + ShellQuote(Player),
              server.ClientEnvironment(), columns, rows),
        waited_(waited) {}

  TmuxSession& Tmux() { return tmux_; }
  std::vector<std::string> Screen() const { return tmux_.Screen(); }
  int Clock() const {
    const std::vector<std::string> rows = Screen();
    return rows.empty() ? -1 : ClockSeconds(rows[0]);
  }
  // The player's process: the one child of the pane's shell.
  pid_t Pid() const {
    const std::string shell = tmux_.Format("#{pane_pid}");
    if (!waited_) return static_cast<pid_t>(std::stol("0" + shell));
    const Clock::time_point deadline = Clock::now() + Milliseconds(5000);
    for (;;) {
      const std::string children = ReadFile("/proc/" + shell + "/task/" + shell + "/children");
      if (!children.empty()) return static_cast<pid_t>(std::stol(children));
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(Milliseconds(10));
    }
  }
  bool Ended() const { return !ReadFile(dir_ / "status").empty(); }
  // The exit code, or 128 + the signal that ended it.
  int ExitStatus() const { return Ended() ? std::stoi(ReadFile(dir_ / "status")) : -1; }
  std::string Title() const { return tmux_.Format("#{pane_title}"); }
  std::string Cursor() const { return tmux_.Format("#{cursor_x},#{cursor_y}"); }

  // Waits until the screen holds text, or the player has ended.
  bool WaitForText(const std::string& text, Milliseconds timeout) const {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (Joined(Screen()).find(text) != std::string::npos) return true;
      if (Ended()) return Joined(Screen()).find(text) != std::string::npos;
      std::this_thread::sleep_for(Milliseconds(50));
    }
    return false;
  }
  // Waits until the clock shows at least seconds, or the player has ended.
  bool WaitForClock(int seconds, Milliseconds timeout) const {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (Clock() >= seconds) return true;
      if (Ended()) return false;
      std::this_thread::sleep_for(Milliseconds(100));
    }
    return false;
  }
  bool WaitForEnd(Milliseconds timeout) const {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!Ended()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(Milliseconds(20));
    }
    return true;
  }

 private:
  TempDir dir_;
  TmuxSession tmux_;
  bool waited_;
};

// Whether a process has ended (a zombie that nobody has reaped yet has ended too).
bool HasEnded(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// What one run of the player gave.
struct PlayResult {
  bool Played = false;    // the info block, the clock past 00:03, no error, still playing
  std::string Trouble;    // what went wrong, for the failure message
  Recorded Heard;
  std::uint32_t SinkRate = 0;
};

struct Fault {
  int AtClock = 2;                      // when the clock shows this
  std::function<void(LivePlayer&)> Do;  // what happens then
};

// Plays until the clock shows untilClock, recording the default sink from the moment the
// player's stream is there; ends the player with Ctrl+C and checks the terminal it leaves.
PlayResult PlayOnce(const DesktopServer& server, int untilClock, const Fault& fault = {}) {
  PlayResult run;
  LivePlayer player(server);
  if (!player.WaitForText("Output:", Milliseconds(10000))) {
    run.Trouble = "no info block:\n" + Joined(player.Screen());
    return run;
  }
  const Clock::time_point deadline = Clock::now() + Milliseconds(10000);
  while (!server.HasStreamOn(server.DefaultSink()) && !player.Ended() && Clock::now() < deadline) {
    std::this_thread::sleep_for(Milliseconds(20));
  }
  const std::optional<SinkFormat> sinkFormat = server.FormatOf(server.DefaultSink());
  if (!sinkFormat || player.Ended()) {
    run.Trouble = "no stream on the sink:\n" + Joined(player.Screen());
    return run;
  }
  run.SinkRate = sinkFormat->Rate;
  MonitorRecording recording(server, server.DefaultSink(), *sinkFormat);
  if (fault.Do) {
    if (!player.WaitForClock(fault.AtClock, Milliseconds(20000))) {
      run.Trouble = "the clock did not reach the fault:\n" + Joined(player.Screen());
      return run;
    }
    fault.Do(player);
  }
  const bool advanced = player.WaitForClock(untilClock, Milliseconds(30000));
  const std::vector<std::string> screen = player.Screen();
  run.Heard = recording.Finish();
  if (!advanced || player.Ended() || Joined(screen).find("Error") != std::string::npos) {
    run.Trouble = "the clock did not pass " + std::to_string(untilClock) + " s while playing:\n" + Joined(screen);
    return run;
  }
  if (screen.size() < 7 || std::vector<std::string>(screen.begin() + 1, screen.begin() + 7) != InfoBlock) {
    run.Trouble = "not the info block:\n" + Joined(screen);
    return run;
  }
  player.Tmux().SendKeys("C-c");
  if (!player.WaitForEnd(Milliseconds(3000))) {
    run.Trouble = "Ctrl+C did not end it";
    return run;
  }
  if (player.ExitStatus() != 128 + SIGINT || player.Cursor() != "0,7" || player.Title() != "Before") {
    run.Trouble = "after Ctrl+C: exit status " + std::to_string(player.ExitStatus()) + ", cursor " +
                  player.Cursor() + ", title " + player.Title();
    return run;
  }
  run.Played = true;
  return run;
}

// The reference for a server, made while its sink goes idle.
std::future<Recorded> ReferenceFor(const DesktopServer& server) {
  return std::async(std::launch::async, [&server] { return RecordReference(server, PlayerRate, ReferenceSeconds); });
}

// A recording that does not agree is kept with its reference in the build folder, as the
// first channel's words (32 bits each, little-endian), so that the difference can be looked at.
std::string KeptForLooking(const Recorded& heard, const Recorded& reference) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string stem = std::string(VELLOMAR_BUILD_DIR "/e2e-recordings/") + test->test_suite_name() + "." +
                           test->name() + "." + std::to_string(getpid());
  auto keep = [](const std::string& path, const Recorded& recorded) {
    WriteFile(path, std::string(reinterpret_cast<const char*>(recorded.Words.data()),
                                recorded.Words.size() * sizeof(std::int32_t)));
  };
  mkdir(VELLOMAR_BUILD_DIR "/e2e-recordings", 0755);
  keep(stem + ".heard.raw", heard);
  keep(stem + ".reference.raw", reference);
  return "\nkept as " + stem + ".heard.raw and .reference.raw";
}

void ExpectSampleForSample(const PlayResult& run, const Recorded& reference, bool allowGaps, std::size_t atLeastSeconds = 2,
                           bool allowLaps = false) {
  ASSERT_FALSE(reference.Words.empty()) << "no reference recorded";
  // After a gap the server may drop what it had queued for the stream: at most its latency.
  // A lap of the buffer (a second) is SinkRate samples at the sink.
  const Agreement agreement =
      CompareWithReference(run.Heard, reference, allowGaps, run.SinkRate / 4, allowLaps ? run.SinkRate : 0);
  std::printf("[ measured ] %s\n", agreement.Describe(run.SinkRate).c_str());
  EXPECT_TRUE(agreement.Whole()) << agreement.Describe(run.SinkRate) << KeptForLooking(run.Heard, reference);
  EXPECT_GE(agreement.Compared, atLeastSeconds * run.SinkRate) << agreement.Describe(run.SinkRate);
  if (!allowGaps) {
    EXPECT_EQ(agreement.Gaps, 0u);
  }
}

// The judgement itself, on made-up recordings: a stand-in sound (never silent) at a "sink" of
// 1000 Hz. Silence that a stall adds, with up to maxSkip samples of the reference not heard
// after it, passes; silence alone, a stretch lost beyond that, other samples, or a lap heard
// again do not, and the message says where the sound heard went on in the reference.
TEST(TheJudgement, PassesAStallsSilenceAndNothingElse) {
  constexpr std::uint32_t Rate = 1000;
  Recorded reference;
  std::uint32_t state = 1;
  for (int i = 0; i < 6 * static_cast<int>(Rate); ++i) {
    state = state * 1664525u + 1013904223u;
    reference.Words.push_back(static_cast<std::int32_t>(state >> 20) + 1);
  }
  auto part = [&](std::size_t from, std::size_t to) {
    return std::vector<std::int32_t>(reference.Words.begin() + static_cast<std::ptrdiff_t>(from),
                                     reference.Words.begin() + static_cast<std::ptrdiff_t>(to));
  };
  auto joined = [](std::initializer_list<std::vector<std::int32_t>> parts) {
    Recorded heard;
    for (const auto& p : parts) heard.Words.insert(heard.Words.end(), p.begin(), p.end());
    return heard;
  };
  const std::vector<std::int32_t> stall(3 * Rate, 0);
  std::vector<std::int32_t> other = part(2000, 5000);
  for (std::int32_t& word : other) word += 7;
  struct Case {
    const char* What;
    Recorded Heard;
    bool Whole;
    std::optional<std::ptrdiff_t> GoesOnAt;
    std::size_t Lap = 0;
  };
  std::vector<std::int32_t> joinedLap = part(2000, 5000);
  for (std::size_t k = 0; k < 20; ++k) joinedLap[k] ^= 1;  // the resampler over the join
  const Case cases[] = {
      {"the reference itself", joined({part(0, 5000)}), true, {}},
      {"a stall's silence", joined({part(0, 2000), stall, part(2000, 5000)}), true, {}},
      {"a stall's silence, then what the server dropped", joined({part(0, 2000), stall, part(2250, 5000)}), true, {}},
      {"silence to the end", joined({part(0, 2000), stall}), false, std::nullopt},
      {"more lost than the server drops", joined({part(0, 2000), stall, part(2251, 5000)}), false, 251},
      {"other samples", joined({part(0, 2000), other}), false, std::nullopt},
      {"a lap heard again", joined({part(0, 3000), part(2000, 5000)}), false, -1000},
      {"a lap heard again, where laps may be", joined({part(0, 3000), joinedLap}), true, {}, Rate},
      {"two thirds of a lap back, where laps may be", joined({part(0, 3000), part(2333, 5000)}), false, -667, Rate},
      {"other samples, where laps may be", joined({part(0, 2000), other}), false, std::nullopt, Rate},
      {"silence, where laps may be", joined({part(0, 2000), stall}), false, std::nullopt, Rate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Agreement agreement = CompareWithReference(c.Heard, reference, /*allowGaps=*/true, Rate / 4, c.Lap);
    EXPECT_EQ(agreement.Whole(), c.Whole) << agreement.Describe(Rate);
    if (!c.Whole) {
      EXPECT_EQ(agreement.GoesOnAt, c.GoesOnAt) << agreement.Describe(Rate);
    }
  }
}

// Ten starts in a row, each on a sink that has been suspended for at least a second: every one
// plays, and sounds sample for sample as the render does through the same server. The sink
// suspends a second after the last stream instead of five: each start meets a suspended sink
// all the same, and the case waits 40 s less.
void TenStartsOnAnIdleSink(std::uint32_t sinkRate) {
  PulseAudioServer server(sinkRate);
  ASSERT_TRUE(server.Ready()) << server.Log();
  ASSERT_TRUE(server.SuspendWhenIdleFor(1)) << server.Log();
  std::future<Recorded> pending = ReferenceFor(server);
  const Recorded reference = pending.get();
  int played = 0;
  for (int start = 1; start <= 10; ++start) {
    SCOPED_TRACE(testing::Message() << "start " << start);
    ASSERT_TRUE(server.WaitUntilSuspended(server.DefaultSink(), Milliseconds(1000), Milliseconds(20000)))
        << "the sink did not go idle: " << server.State(server.DefaultSink());
    const PlayResult run = PlayOnce(server, 4);
    EXPECT_TRUE(run.Played) << run.Trouble;
    if (!run.Played) continue;
    ExpectSampleForSample(run, reference, /*allowGaps=*/false);
    if (!testing::Test::HasFailure()) ++played;
  }
  EXPECT_EQ(played, 10);
  std::printf("[ measured ] %d of 10 starts played at a %u Hz sink\n", played, sinkRate);
}

TEST(OnPulseAudio, TenStartsInARowOnASuspendedSinkAt44100AllPlay) { TenStartsOnAnIdleSink(44100); }

TEST(OnPulseAudio, TenStartsInARowOnASuspendedSinkAt48000AllPlay) { TenStartsOnAnIdleSink(48000); }

// PipeWire resamples each stream from a phase of its own, so two plays of the same samples
// differ a little in every sample (measured: 0.5 % of a window's energy at most): the recording
// is compared in 10 ms windows, each of which must match the render as PipeWire plays it to
// within 10 % of its energy. A lost stretch, a repeated lap or silence is a difference as large
// as the sound itself.
//
// The reference is the render played by a stream of its own, which can underrun on a loaded
// machine; a reference with a dropout would fail every start alike (seen once as 0.66 of a
// window's energy in all three), so it is recorded again until two recordings agree.
Recorded AgreedReference(const DesktopServer& server) {
  const std::optional<SinkFormat> format = server.FormatOf(server.DefaultSink());
  const std::uint32_t rate = format && format->Rate ? format->Rate : 48000;
  Recorded last = ReferenceFor(server).get();
  for (int attempt = 0; attempt < 3; ++attempt) {
    Recorded next = ReferenceFor(server).get();
    if (!last.Words.empty() && !next.Words.empty() && CompareLevels(next, last, rate).WorstError < 0.1) return next;
    last = std::move(next);
  }
  return last;
}

TEST(OnPipeWire, PlaysOnItsDefaultNullOutputAsTheRenderSounds) {
  PipeWireServer server;
  ASSERT_TRUE(server.Ready()) << server.Log();
  const Recorded reference = AgreedReference(server);
  ASSERT_FALSE(reference.Words.empty()) << server.Log();
  int played = 0;
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(testing::Message() << "start " << start);
    server.WaitUntilSuspended(server.DefaultSink(), Milliseconds(1000), Milliseconds(15000));
    const PlayResult run = PlayOnce(server, 4);
    EXPECT_TRUE(run.Played) << run.Trouble << server.Log();
    if (!run.Played) continue;
    const Likeness likeness = CompareLevels(run.Heard, reference, run.SinkRate);
    EXPECT_LT(likeness.WorstError, 0.1);
    EXPECT_GE(likeness.Compared, 2 * run.SinkRate);
    std::printf("[ measured ] start %d: %.2f s compared, worst 10 ms window %.2e of the energy\n", start,
                static_cast<double>(likeness.Compared) / run.SinkRate, likeness.WorstError);
    if (!testing::Test::HasFailure()) ++played;
  }
  EXPECT_EQ(played, 3);
}

// Faults while it plays, on PulseAudio at 48000 Hz: the player plays on and the tune goes on
// where it was. While the server or the player stands, the sink plays silence; the recording
// is the reference with those stretches of silence in it, and nothing else.
class WhilePlaying : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Ready()) << server_.Log();
    reference_ = ReferenceFor(server_).get();
    ASSERT_TRUE(server_.WaitUntilSuspended(server_.DefaultSink(), Milliseconds(1000), Milliseconds(20000)));
  }
  PulseAudioServer server_{48000};
  Recorded reference_;
};

TEST_F(WhilePlaying, TheServerStoppedForThreeSecondsAndContinued) {
  const PlayResult run = PlayOnce(server_, 8, Fault{3, [&](LivePlayer&) {
                                               server_.Stop();
                                               std::this_thread::sleep_for(Milliseconds(3000));
                                               server_.Continue();
                                             }});
  ASSERT_TRUE(run.Played) << run.Trouble << server_.Log();
  // Continued, the null sink renders the three seconds it missed at once and may pull from the
  // stream faster than it plays: past the last refill the buffer's previous lap sounds again.
  ExpectSampleForSample(run, reference_, /*allowGaps=*/true, 4, /*allowLaps=*/true);
}

TEST_F(WhilePlaying, ThePlayerStoppedForThreeSecondsAndContinued) {
  const PlayResult run = PlayOnce(server_, 8, Fault{3, [](LivePlayer& player) {
                                               kill(player.Pid(), SIGSTOP);
                                               std::this_thread::sleep_for(Milliseconds(3000));
                                               kill(player.Pid(), SIGCONT);
                                             }});
  ASSERT_TRUE(run.Played) << run.Trouble;
  ExpectSampleForSample(run, reference_, /*allowGaps=*/true, 4);
}

// Ctrl+S stops the terminal's output for three seconds: the sound does not notice (no lap
// repeated, no gap), and the clock catches up when Ctrl+Q lets the terminal go on.
TEST_F(WhilePlaying, TheTerminalStoppedWithCtrlSForThreeSeconds) {
  int clockAfter = -1;
  int clockBefore = -1;
  const PlayResult run = PlayOnce(server_, 8, Fault{3, [&](LivePlayer& player) {
                                               clockBefore = player.Clock();
                                               player.Tmux().SendKeys("C-s");
                                               std::this_thread::sleep_for(Milliseconds(3000));
                                               player.Tmux().SendKeys("C-q");
                                               std::this_thread::sleep_for(Milliseconds(500));
                                               clockAfter = player.Clock();
                                             }});
  ASSERT_TRUE(run.Played) << run.Trouble;
  EXPECT_GE(clockAfter, clockBefore + 3) << "the clock did not catch up after Ctrl+Q";
  ExpectSampleForSample(run, reference_, /*allowGaps=*/false, 5);
}

// The default sink switched to another one: the stream follows it, and the player plays on.
TEST_F(WhilePlaying, TheDefaultSinkSwitchedToAnother) {
  ASSERT_TRUE(server_.AddSink("other"));
  LivePlayer player(server_);
  ASSERT_TRUE(player.WaitForClock(2, Milliseconds(15000))) << Joined(player.Screen());
  ASSERT_TRUE(server_.Pactl({"set-default-sink", "other"}));
  const Clock::time_point deadline = Clock::now() + Milliseconds(5000);
  while (!server_.HasStreamOn("other") && Clock::now() < deadline) std::this_thread::sleep_for(Milliseconds(20));
  EXPECT_TRUE(server_.HasStreamOn("other")) << "the stream stayed where it was";
  const int clock = player.Clock();
  EXPECT_TRUE(player.WaitForClock(clock + 3, Milliseconds(10000))) << Joined(player.Screen());
  EXPECT_FALSE(player.Ended()) << Joined(player.Screen());
  EXPECT_EQ(Joined(player.Screen()).find("Error"), std::string::npos) << Joined(player.Screen());
}

// The server killed: the buffer is lost, the player says so on a line of its own below the
// info block and ends with exit code 1 within 2 seconds, the terminal's title given back.
TEST_F(WhilePlaying, TheServerKilledEndsItWithTheLostBufferMessage) {
  LivePlayer player(server_);
  ASSERT_TRUE(player.WaitForClock(2, Milliseconds(15000))) << Joined(player.Screen());
  server_.Kill();
  const Clock::time_point killed = Clock::now();
  ASSERT_TRUE(player.WaitForEnd(Milliseconds(5000)));
  EXPECT_LT(Clock::now() - killed, Milliseconds(2000));
  EXPECT_EQ(player.ExitStatus(), 1);
  const std::vector<std::string> screen = player.Screen();
  ASSERT_GE(screen.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(screen.begin() + 1, screen.begin() + 7), InfoBlock) << Joined(screen);
  EXPECT_EQ(screen[7], LostBuffer) << Joined(screen);
  EXPECT_EQ(player.Cursor(), "0,8");
  EXPECT_EQ(player.Title(), "Before");
}

// A server that hangs before the player starts (stopped): no silent wait, but the message of a
// missing device and exit code 1 within 10 seconds.
TEST(BeforeItStarts, AServerThatDoesNotAnswerIsNoDriver) {
  PulseAudioServer server(48000);
  ASSERT_TRUE(server.Ready()) << server.Log();
  server.Stop();
  const Clock::time_point start = Clock::now();
  LivePlayer player(server);
  const bool ended = player.WaitForEnd(Milliseconds(10000));
  server.Continue();
  ASSERT_TRUE(ended) << Joined(player.Screen());
  EXPECT_LT(Clock::now() - start, Milliseconds(10000));
  EXPECT_EQ(player.ExitStatus(), 1);
  const std::vector<std::string> screen = player.Screen();
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen[0], NoDriver) << Joined(screen);
  EXPECT_EQ(player.Cursor(), "0,1");
  EXPECT_EQ(player.Title(), "Before");
}

// The window made 80 by 25 again: the clock, the whole info block and nothing below it, the
// cursor after the clock.
void ExpectTheWholeScreenAt80By25(LivePlayer& player) {
  player.Tmux().Resize(80, 25);
  std::this_thread::sleep_for(Milliseconds(700));
  const std::vector<std::string> screen = player.Screen();
  ASSERT_EQ(screen.size(), 25u) << Joined(screen);
  EXPECT_GE(ClockSeconds(screen[0]), 1) << Joined(screen);
  EXPECT_EQ(std::vector<std::string>(screen.begin() + 1, screen.begin() + 7), InfoBlock) << Joined(screen);
  EXPECT_TRUE(std::all_of(screen.begin() + 7, screen.end(), [](const std::string& row) { return row.empty(); }))
      << Joined(screen);
  EXPECT_EQ(player.Cursor(), std::to_string(screen[0].size()) + ",0");
}

// A console's screen buffer keeps its size when the window changes its own: a terminal made
// small (a few rows, or a single cell, where the clocks wrap and scroll) and large again shows
// the info block whole and the clock on its line, with the cursor right behind it; the small
// window shows the buffer's top-left corner.
TEST(ItsScreen, AResizedTerminalShowsTheInfoBlockAndTheClockAgain) {
  PulseAudioServer server(48000);
  ASSERT_TRUE(server.Ready()) << server.Log();
  LivePlayer player(server);
  ASSERT_TRUE(player.WaitForClock(1, Milliseconds(15000))) << Joined(player.Screen());
  const std::pair<int, int> sizes[] = {{80, 5}, {1, 1}, {80, 5}, {40, 3}};
  for (const auto& [columns, rows] : sizes) {
    SCOPED_TRACE(testing::Message() << "made " << columns << "x" << rows << " and 80x25 again");
    player.Tmux().Resize(columns, rows);
    std::this_thread::sleep_for(Milliseconds(700));  // the clock is written a few times into the small window
    const std::vector<std::string> small = player.Screen();
    if (columns == 80) {
      ASSERT_EQ(small.size(), 5u) << Joined(small);
      EXPECT_GE(ClockSeconds(small[0]), 1) << Joined(small);
      EXPECT_EQ(std::vector<std::string>(small.begin() + 1, small.end()),
                std::vector<std::string>(InfoBlock.begin(), InfoBlock.begin() + 4)) << Joined(small);
    }
    ExpectTheWholeScreenAt80By25(player);
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_FALSE(player.Ended()) << Joined(player.Screen());
  // Its end puts the cursor below the info block, as ever.
  kill(player.Pid(), SIGTERM);
  ASSERT_TRUE(player.WaitForEnd(Milliseconds(3000)));
  EXPECT_EQ(player.Cursor(), "0,7");
}

// Started in a window smaller than the info block, the player writes into a screen buffer of
// the classic console's 80 by 25 cells: the window shows its top-left corner, never the text
// scrolled or wrapped into it, and the whole of it once it is large enough.
TEST(ItsScreen, AStartInASmallWindowShowsAllOnceTheWindowGrows) {
  PulseAudioServer server(48000);
  ASSERT_TRUE(server.Ready()) << server.Log();
  LivePlayer player(server, true, 20, 4);
  ASSERT_TRUE(player.WaitForClock(1, Milliseconds(15000))) << Joined(player.Screen());
  const std::vector<std::string> small = player.Screen();
  ASSERT_EQ(small.size(), 4u) << Joined(small);
  EXPECT_GE(ClockSeconds(small[0]), 1) << Joined(small);
  EXPECT_EQ(std::vector<std::string>(small.begin() + 1, small.end()),
            (std::vector<std::string>{"", "Tarnquist/Oxbel - Ve", ""})) << Joined(small);
  EXPECT_EQ(player.Cursor(), std::to_string(small[0].size()) + ",0");
  ExpectTheWholeScreenAt80By25(player);
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(player.Title(), "Vellomar");
}

// Started without standard output, the player plays on and its text is lost, as a failed
// write's is; the terminal that it opens for its console never passes for standard output,
// which had the relay write the text into its own pipe at a core's full load.
TEST(ItsScreen, WithoutStandardOutputItPlaysAndShowsNothing) {
  PulseAudioServer server(48000);
  ASSERT_TRUE(server.Ready()) << server.Log();
  TempDir dir;
  TmuxSession tmux(dir, "exec " + ShellQuote(Player) + " >&-", server.ClientEnvironment());
  const auto cpuTicks = [&] {
    std::istringstream stat(ReadFile("/proc/" + tmux.Format("#{pane_pid}") + "/stat"));
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stol(field);  // user and system time
    }
    return ticks;
  };
  std::this_thread::sleep_for(Milliseconds(3000));
  const long before = cpuTicks();
  std::this_thread::sleep_for(Milliseconds(2000));
  const long used = cpuTicks() - before;
  EXPECT_EQ(tmux.Format("#{pane_dead}"), "0");
  EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "a quarter of a core or more for 2 s of playing";
  EXPECT_TRUE(Joined(tmux.Screen()).find_first_not_of('\n') == std::string::npos) << Joined(tmux.Screen());
  EXPECT_EQ(tmux.Format("#{pane_title}"), "Vellomar");
}

// A terminal that claims a huge window (a pseudo-terminal takes 65535 by 65535) gets a screen
// buffer of bounded size: the player plays and shows its text, in a few megabytes.
TEST(ItsScreen, AHugeWindowGetsABoundedScreenBuffer) {
  PulseAudioServer server(48000);
  ASSERT_TRUE(server.Ready()) << server.Log();
  TempDir dir;
  TmuxSession tmux(dir, "stty rows 30000 cols 30000; exec " + ShellQuote(Player), server.ClientEnvironment());
  const Clock::time_point deadline = Clock::now() + Milliseconds(15000);
  std::vector<std::string> screen = tmux.Screen();
  while (Clock::now() < deadline && (screen.empty() || ClockSeconds(screen[0]) < 1)) {
    std::this_thread::sleep_for(Milliseconds(100));
    screen = tmux.Screen();
  }
  ASSERT_GE(screen.size(), 7u);
  EXPECT_GE(ClockSeconds(screen[0]), 1) << Joined(screen);
  EXPECT_EQ(std::vector<std::string>(screen.begin() + 1, screen.begin() + 7), InfoBlock) << Joined(screen);
  std::smatch resident;
  const std::string status = ReadFile("/proc/" + tmux.Format("#{pane_pid}") + "/status");
  ASSERT_TRUE(std::regex_search(status, resident, std::regex("VmRSS:\\s+([0-9]+) kB"))) << status;
  EXPECT_LT(std::stol(resident[1]), 200 * 1024) << "kB resident";
}

// Stopped and continued (Ctrl+Z and fg), while the shell wrote over the terminal meanwhile,
// the player shows its screen buffer again as it goes on.
TEST(ItsScreen, AfterAStopItShowsItsScreenAgain) {
  PulseAudioServer server(48000);
  ASSERT_TRUE(server.Ready()) << server.Log();
  LivePlayer player(server);
  ASSERT_TRUE(player.WaitForClock(1, Milliseconds(15000))) << Joined(player.Screen());
  kill(player.Pid(), SIGSTOP);
  {
    std::ofstream terminal(player.Tmux().Format("#{pane_tty}"));
    terminal << "\r\n[1]+  Stopped                 vellomar\r\n$ fg\r\nvellomar\r\n" << std::flush;
  }
  std::this_thread::sleep_for(Milliseconds(300));
  ASSERT_NE(Joined(player.Screen()).find("Stopped"), std::string::npos) << Joined(player.Screen());
  kill(player.Pid(), SIGCONT);
  std::this_thread::sleep_for(Milliseconds(700));
  const std::vector<std::string> screen = player.Screen();
  ASSERT_GE(screen.size(), 7u);
  EXPECT_GE(ClockSeconds(screen[0]), 1) << Joined(screen);
  EXPECT_EQ(std::vector<std::string>(screen.begin() + 1, screen.begin() + 7), InfoBlock) << Joined(screen);
  EXPECT_TRUE(std::all_of(screen.begin() + 7, screen.end(), [](const std::string& row) { return row.empty(); }))
      << Joined(screen);
}

// The other ends: SIGTERM leaves the terminal as Ctrl+C does (PlayOnce checks that one); a
// closed pane (SIGHUP, a terminal that is gone) ends the player at once.
TEST(ItsEnd, SigtermLeavesTheCursorBelowTheInfoBlockAndTheTitleGivenBack) {
  PulseAudioServer server(48000);
  ASSERT_TRUE(server.Ready()) << server.Log();
  LivePlayer player(server);
  ASSERT_TRUE(player.WaitForClock(1, Milliseconds(15000))) << Joined(player.Screen());
  kill(player.Pid(), SIGTERM);
  ASSERT_TRUE(player.WaitForEnd(Milliseconds(3000)));
  EXPECT_EQ(player.ExitStatus(), 128 + SIGTERM);
  EXPECT_EQ(player.Cursor(), "0,7");
  EXPECT_EQ(player.Title(), "Before");
  const std::vector<std::string> screen = player.Screen();
  ASSERT_GE(screen.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(screen.begin() + 1, screen.begin() + 7), InfoBlock) << Joined(screen);
}

TEST(ItsEnd, AClosedTerminalEndsThePlayer) {
  PulseAudioServer server(48000);
  ASSERT_TRUE(server.Ready()) << server.Log();
  LivePlayer player(server, /*waited=*/false);
  ASSERT_TRUE(player.WaitForClock(1, Milliseconds(15000))) << Joined(player.Screen());
  const pid_t pid = player.Pid();
  player.Tmux().KillPane();
  const Clock::time_point closed = Clock::now();
  while (!HasEnded(pid) && Clock::now() - closed < Milliseconds(3000)) std::this_thread::sleep_for(Milliseconds(20));
  EXPECT_TRUE(HasEnded(pid)) << "the player goes on without its terminal";
  EXPECT_LT(Clock::now() - closed, Milliseconds(2000));
}

// The refill thread alone (the player's main thread) held to 1.5 ms of CPU a second for 20
// seconds: refills come late and may repeat a lap of the buffer, as the design gives, but the
// player plays on without a false error, and sounds right again once the thread runs freely.
// The sink runs at the player's rate, so that the render itself is the reference.
TEST(UnderLoad, TheRefillThreadHeldTo1point5MsOfCpuASecondPlaysOn) {
  PulseAudioServer server(PlayerRate);
  ASSERT_TRUE(server.Ready()) << server.Log();
  LivePlayer player(server);
  ASSERT_TRUE(player.WaitForClock(2, Milliseconds(15000))) << Joined(player.Screen());
  {
    ThreadCpuQuota quota(player.Pid(), player.Pid(), 1500, 1000000);
    if (!quota.Held()) GTEST_SKIP() << "no CPU quota for one thread on this machine: " << quota.Why();
    const int before = player.Clock();
    std::this_thread::sleep_for(Milliseconds(20000));
    EXPECT_FALSE(player.Ended()) << Joined(player.Screen());
    EXPECT_EQ(Joined(player.Screen()).find("Error"), std::string::npos) << Joined(player.Screen());
    EXPECT_GT(player.Clock(), before) << "the clock stood still under the quota";
  }
  // Free again: within a lap the buffer holds only fresh samples.
  const int clock = player.Clock();
  ASSERT_TRUE(player.WaitForClock(clock + 2, Milliseconds(10000))) << Joined(player.Screen());
  const std::optional<SinkFormat> sinkFormat = server.FormatOf(server.DefaultSink());
  ASSERT_TRUE(sinkFormat);
  MonitorRecording recording(server, server.DefaultSink(), *sinkFormat);
  std::this_thread::sleep_for(Milliseconds(3000));
  const Recorded heard = recording.Finish();
  EXPECT_FALSE(player.Ended()) << Joined(player.Screen());
  EXPECT_EQ(Joined(player.Screen()).find("Error"), std::string::npos) << Joined(player.Screen());
  // The last two seconds heard are a stretch of the render, wherever in the tune it is.
  ASSERT_GT(heard.Words.size(), 2 * sinkFormat->Rate);
  const std::vector<std::int32_t> tail(heard.Words.end() - 2 * sinkFormat->Rate, heard.Words.end());
  const Finished rendered = ::Run({VELLOMAR_BUILD_DIR "/vellomar-render", "--rate", std::to_string(PlayerRate),
                                   "--seconds", "60", "-o", "-"},
                                  Environment({}), Milliseconds(60000));
  ASSERT_EQ(rendered.ExitCode, 0);
  std::vector<std::int32_t> render(rendered.Out.size() / 2);
  for (std::size_t i = 0; i < render.size(); ++i) {
    std::int16_t sample = 0;
    std::memcpy(&sample, rendered.Out.data() + 2 * i, 2);
    render[i] = sample;
  }
  const auto found = std::search(render.begin(), render.end(), tail.begin(), tail.end());
  EXPECT_NE(found, render.end()) << "the last two seconds heard are no stretch of the render";
}

}  // namespace
