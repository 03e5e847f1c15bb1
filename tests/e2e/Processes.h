// What the end-to-end tests need to run the real programs: temporary folders, child processes
// with an environment of their own, a pseudo-terminal, a PulseAudio server with a null sink, a
// recording of its monitor, and a tmux session that renders the screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// A folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// The environment of this process with some variables set ("" removes one).
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes);

// How a child's standard streams are set up. -1 keeps this process's own stream; stdin
// defaults to /dev/null.
struct Streams {
  int In = -1;
  int Out = -1;
  int Err = -1;
};

// Starts a program (looked up on PATH when the name has no slash). newSession puts it in a
// session of its own, without a controlling terminal.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, Streams streams = {},
            bool newSession = false);

// Waits for a child; its exit code, 128 + signal when a signal ended it, or nothing when it
// still runs at the deadline.
std::optional<int> WaitFor(pid_t pid, Milliseconds timeout);

// Ends a child with SIGKILL and reaps it, if it still runs.
void Stop(pid_t pid);

// Runs a program to its end; its exit code and what it wrote to standard output (its standard
// error is dropped).
struct Finished {
  int ExitCode = -1;
  std::string Out;
};
Finished Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             Milliseconds timeout = Milliseconds(20000));

// Runs a program in a new pseudo-terminal of 80 x 25 as its controlling terminal. watch sees
// the terminal output so far each time more arrives and may act on it. Ends when the program
// ends (it is killed past the timeout).
struct TerminalRun {
  std::optional<int> ExitCode;  // nothing when it had to be killed
  std::string Output;           // everything written to the terminal
  Clock::time_point End;        // when the program's end was seen
};
TerminalRun RunInTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          Milliseconds timeout, const std::function<void(const std::string&)>& watch = {});

// Runs body in a child process that has a new pseudo-terminal as its controlling terminal and
// as its standard streams; the child's exit code is what body returns.
TerminalRun ForkInTerminal(const std::function<int()>& body, Milliseconds timeout);

// Terminal output without its escape sequences (CSI and OSC).
std::string PlainText(const std::string& output);
// The titles set by OSC 0 and OSC 2 sequences, in order.
std::vector<std::string> Titles(const std::string& output);

// A PulseAudio server of its own (run as root, without systemd, in a temporary runtime
// folder) with one null sink "out" that runs at a given rate, so that a stream at that rate
// is not resampled. ClientEnvironment is what a client needs to reach it.
class SoundServer {
 public:
  explicit SoundServer(std::uint32_t rate);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool Ready() const { return ready_; }
  std::vector<std::string> ClientEnvironment(const std::map<std::string, std::string>& more = {}) const;
  std::string Log() const;
  void Kill();   // SIGKILL, as a crash would
  void Pause();   // SIGSTOP: the server hangs
  void Resume();  // SIGCONT: it runs again

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A client environment that reaches no sound server: a runtime folder without one, and no
// automatic start of a server.
std::vector<std::string> NoServerEnvironment(const TempDir& dir);

// parec on the sink's monitor, raw signed 16-bit little-endian mono, into a file.
class Recording {
 public:
  Recording(const SoundServer& server, std::uint32_t rate, const std::string& file);
  ~Recording();
  bool WaitForData(Milliseconds timeout) const;  // the server has started sending
  std::vector<std::int16_t> Finish();             // stops parec, gives the samples

 private:
  std::string file_;
  pid_t pid_ = -1;
};

// A tmux server of its own with one session running a command in an 80 x 25 pane; the pane
// stays after the command ends.
class TmuxSession {
 public:
  TmuxSession(const TempDir& dir, const std::string& command, const std::vector<std::string>& env, int columns = 80,
              int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  std::vector<std::string> Screen() const;  // the rows (25 unless resized), trailing blanks removed
  std::string Format(const std::string& format) const;  // tmux display-message -p, e.g. "#{pane_title}"
  void SendKeys(const std::string& keys) const;         // as typed, e.g. "C-s"
  void Resize(int columns, int rows) const;              // the window, as a user drags its corner
  void KillPane() const;                                 // closes the pane, as closing a terminal window does
  void Close();                                          // kills the server and with it the command
  const std::string& Socket() const { return socket_; }  // for tmux -S, as a second client would

 private:
  std::string Tmux(const std::vector<std::string>& args) const;
  std::string socket_;
  std::string config_;
  std::vector<std::string> env_;
  bool open_ = false;
};

std::string ShellQuote(const std::string& text);
