// The real player, build/vellomar, in a real terminal with a real sound server: what the
// listener hears (the sink's recording against the offline renderer), what the screen shows,
// and how it ends without a sound server, without a terminal and when the server dies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "song/Tune.h"
#include "tests/e2e/Processes.h"

namespace {

const std::string Player = VELLOMAR_BUILD_DIR "/vellomar";
const std::string Renderer = VELLOMAR_BUILD_DIR "/vellomar-render";

// The pulse device takes every rate, so the player asks for the highest a DirectSound device
// offers; the sink runs at it too, so that nothing is resampled.
constexpr std::uint32_t PlayerRate = 200000;

bool HasSoundCard() {
  const std::string cards = ReadFile("/proc/asound/cards");
  return !cards.empty() && cards.find("no soundcards") == std::string::npos;
}

// The clock in the top-left corner, in seconds; -1 when the row holds no clock.
int ClockSeconds(const std::string& row) {
  std::smatch m;
  if (!std::regex_match(row, m, std::regex("([0-9]{2,}):([0-5][0-9])"))) return -1;
  return std::stoi(m[1]) * 60 + std::stoi(m[2]);
}

std::vector<std::int16_t> Render(std::uint32_t rate, std::size_t samples) {
  const Finished rendered = Run({Renderer, "--rate", std::to_string(rate), "--samples", std::to_string(samples),
                                 "-o", "-"},
                                Environment({}), Milliseconds(60000));
  EXPECT_EQ(rendered.ExitCode, 0);
  std::vector<std::int16_t> out(rendered.Out.size() / 2);
  std::memcpy(out.data(), rendered.Out.data(), out.size() * 2);
  return out;
}

std::size_t FirstSound(const std::vector<std::int16_t>& samples) {
  return static_cast<std::size_t>(std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; }) -
                                  samples.begin());
}

class PlayerEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(Player.c_str(), X_OK), 0) << Player << " is not built (the player needs the tune)";
  }
};

TEST_F(PlayerEndToEnd, PlaysTheTuneSampleForSampleAndShowsTheInfoBlockAndTheClock) {
  ASSERT_EQ(access(Renderer.c_str(), X_OK), 0) << Renderer << " is not built";
  TempDir dir;
  SoundServer server(PlayerRate);
  ASSERT_TRUE(server.Ready()) << server.Log();
  Recording recording(server, PlayerRate, dir / "recording.raw");
  // An idle sink stalls a new stream for about a second: the player starts once the sink runs.
  ASSERT_TRUE(recording.WaitForData(Milliseconds(5000)));

  TmuxSession tmux(dir, ShellQuote(Player), server.ClientEnvironment());
  const Clock::time_point start = Clock::now();
  std::vector<std::string> early;
  while (Clock::now() - start < Milliseconds(8000)) {
    early = tmux.Screen();
    if (!early.empty() && ClockSeconds(early[0]) >= 2) break;
    std::this_thread::sleep_for(Milliseconds(100));
  }
  ASSERT_GE(early.size(), 7u);
  const int earlyClock = ClockSeconds(early[0]);
  EXPECT_GE(earlyClock, 2) << "row 0: " << early[0];
  const std::vector<std::string> infoBlock = {"", "Tarnquist/Oxbel - Vellomar", "",
                                              std::string("Playtime:  ") + TunePlaytime,
                                              "Data size: " + std::to_string(TuneImageSize) + " bytes",
                                              "Output:    200000 Hz"};
  EXPECT_EQ(std::vector<std::string>(early.begin() + 1, early.begin() + 7), infoBlock);
  EXPECT_TRUE(std::all_of(early.begin() + 7, early.end(), [](const std::string& row) { return row.empty(); }));
  EXPECT_EQ(tmux.Format("#{pane_title}"), "Vellomar");
  EXPECT_EQ(tmux.Format("#{cursor_x},#{cursor_y}"), std::to_string(early[0].size()) + ",0");  // right behind the clock

  std::this_thread::sleep_for(start + Milliseconds(7000) - Clock::now());
  const std::vector<std::string> later = tmux.Screen();
  ASSERT_FALSE(later.empty());
  EXPECT_GE(ClockSeconds(later[0]), earlyClock + 3) << "row 0: " << later[0];
  EXPECT_EQ(tmux.Format("#{pane_dead}"), "0");

  std::this_thread::sleep_for(start + Milliseconds(10000) - Clock::now());
  const std::vector<std::int16_t> heard = recording.Finish();  // while the player still plays
  tmux.Close();

  // The player's first lap is the silence its buffer was cleared to; the tune follows.
  const std::size_t heardStart = FirstSound(heard);
  ASSERT_LT(heardStart, heard.size()) << "the recording is silent";
  const std::size_t heardLength = heard.size() - heardStart;
  EXPECT_GE(heardStart, PlayerRate) << "less than a second of silence before the tune";
  EXPECT_GE(heardLength, 6 * PlayerRate) << "less than six seconds of the tune recorded";

  const std::vector<std::int16_t> rendered = Render(PlayerRate, 12 * PlayerRate);
  const std::size_t renderedStart = FirstSound(rendered);
  ASSERT_GE(rendered.size() - renderedStart, heardLength);
  std::size_t same = 0;
  while (same < heardLength && heard[heardStart + same] == rendered[renderedStart + same]) ++same;
  EXPECT_EQ(same, heardLength) << "the recording departs from the render after " << same << " samples ("
                               << static_cast<double>(same) / PlayerRate << " s)";
}

// Standard output redirected away from the console: the cursor cannot move there, so the info
// block's lines are followed by the clocks, one after another.
TEST_F(PlayerEndToEnd, OutputToAFileCarriesTheClocksOneAfterAnother) {
  SoundServer server(48000);
  ASSERT_TRUE(server.Ready()) << server.Log();
  TempDir dir;
  const std::string file = dir / "out";
  const TerminalRun run = RunInTerminal({"/bin/sh", "-c", "exec " + ShellQuote(Player) + " >" + ShellQuote(file)},
                                        server.ClientEnvironment(), Milliseconds(2500));
  EXPECT_FALSE(run.ExitCode) << "the player ended by itself:\n" << PlainText(run.Output);
  const std::string out = ReadFile(file);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m,
                               std::regex(std::string("\n\nTarnquist/Oxbel - Vellomar\n\nPlaytime:  ") + TunePlaytime +
                                          "\nData size: " + std::to_string(TuneImageSize) +
                                          " bytes\nOutput:    200000 Hz\n((?:[0-9]{2}:[0-5][0-9])+)")))
      << out;
  EXPECT_GE(m[1].length(), 5 * 4) << "fewer than four clocks: " << m[1];
  EXPECT_EQ(m[1].str().substr(0, 5), "00:00");
}

TEST_F(PlayerEndToEnd, WithoutASoundDeviceReportsNoDriverAndEndsWithExitCode1) {
  if (HasSoundCard()) GTEST_SKIP() << "this machine has a sound card, so it is not without a device";
  TempDir dir;
  const TerminalRun run = RunInTerminal({Player}, NoServerEnvironment(dir), Milliseconds(10000));
  EXPECT_EQ(run.ExitCode, 1);
  // Nothing before the message: no info block, none of the audio libraries' chatter.
  EXPECT_EQ(PlainText(run.Output), "Error: No sound driver is available for use.\r\n");
  const std::vector<std::string> titles = Titles(run.Output);
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_TRUE(std::regex_match(titles[0], std::regex("0|[1-9][0-9]{0,6}"))) << titles[0];
  EXPECT_EQ(titles[1], "Vellomar");
}

TEST_F(PlayerEndToEnd, WithoutATerminalEndsWithExitCode1AndPrintsNothing) {
  SoundServer server(48000);  // it could play: only the console window is missing
  ASSERT_TRUE(server.Ready()) << server.Log();
  TempDir dir;
  const std::string out = dir / "out";
  const std::string err = dir / "err";
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = Start({Player}, server.ClientEnvironment(), Streams{-1, outFd, errFd}, /*newSession=*/true);
  close(outFd);
  close(errFd);
  const std::optional<int> exitCode = WaitFor(pid, Milliseconds(5000));
  if (!exitCode) Stop(pid);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(ReadFile(out), "");
  EXPECT_EQ(ReadFile(err), "");
}

TEST_F(PlayerEndToEnd, WhenTheSoundServerDiesTheLostBufferIsReportedWithin2Seconds) {
  SoundServer server(48000);
  ASSERT_TRUE(server.Ready()) << server.Log();
  Clock::time_point killed{};
  const TerminalRun run = RunInTerminal({Player}, server.ClientEnvironment(), Milliseconds(15000),
                                        [&](const std::string& output) {
                                          if (killed == Clock::time_point{} &&
                                              output.find("00:01") != std::string::npos) {
                                            server.Kill();
                                            killed = Clock::now();
                                          }
                                        });
  ASSERT_NE(killed, Clock::time_point{}) << "the clock never reached 00:01:\n" << PlainText(run.Output);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_LT(run.End - killed, Milliseconds(2000));
  const std::string text = PlainText(run.Output);
  EXPECT_NE(text.find("Error: The buffer memory has been lost and must be restored.\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Output:    200000 Hz"), std::string::npos) << text;
}

}  // namespace
