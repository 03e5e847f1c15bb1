/*
 * Runs real programs for the tests and collects what they write. A program gets a process either
 * from fork with redirected streams or from forkpty with a terminal; both then set the new
 * environment and exec, and a shared pair of waiting and killing functions reaps the children. The
 * sound server, recording and tmux classes build on this: each keeps its files in a temporary
 * folder and ends its process when destroyed. A server must answer before clients use it, and a
 * recording reads the monitor of that server's sink.
 */
#include "tests/e2e/Processes.h"

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// The result borrows the strings' storage, so the vector passed in must outlive it and stay
// unchanged. The closing null pointer marks the end of the list for exec.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// In a child between fork and exec: runs the program or ends with 127.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> vars = Pointers(env);
  // Replacing environ before execvp hands the program the new variables, and the lookup of a name
  // without a slash uses the PATH in them.
  environ = vars.data();
  execvp(args[0], args.data());
  _exit(127);
}

// A program killed by SIGKILL, signal 9, gives 128 + 9 = 137, as a shell reports it.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

TempDir::TempDir() {
  // mkdtemp overwrites the X characters in place, so this must be a writable array, not a pointer
  // to a literal.
  char pattern[] = "/tmp/vellomar-e2e-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code doesn't throw on a file system error, which would end the
  // process if it left a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Inherited entries named in changes are dropped first, then the non-empty values are appended. So
// {"TMUX", ""} only removes TMUX, and a changed variable appears once, with its new value.
std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** var = environ; *var != nullptr; ++var) {
    const std::string entry = *var;
    const std::string name = entry.substr(0, entry.find('='));
    if (changes.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) env.push_back(name + "=" + value);
  }
  return env;
}

// Only the parent returns from here; the child either becomes the program or exits. The caller
// owns the pid and has to reap it through WaitFor or Stop.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, Streams streams,
            bool newSession) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return pid;
  if (newSession) setsid();
  const int null = open("/dev/null", O_RDWR);
  // dup2 clears close-on-exec on the copy, so a descriptor opened with O_CLOEXEC still reaches the
  // program as a standard stream.
  dup2(streams.In >= 0 ? streams.In : null, STDIN_FILENO);
  if (streams.Out >= 0) dup2(streams.Out, STDOUT_FILENO);
  if (streams.Err >= 0) dup2(streams.Err, STDERR_FILENO);
  // This comes after the dup2 calls because it closes their sources too. A leftover copy of a
  // pipe's write end in some long-lived child would keep the reader from ever seeing end of file.
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  Exec(argv, env);
}

// The child is checked before the deadline, so a timeout of 0 still makes one check. A returned
// code means the child has been reaped and its pid is no longer ours; an empty result also covers
// a failed waitpid, such as for a child already reaped.
std::optional<int> WaitFor(pid_t pid, Milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return ExitCodeOf(status);
    if (done < 0) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(Milliseconds(5));
  }
}

void Stop(pid_t pid) {
  // kill treats 0 as the caller's process group and -1 as every process it may signal, so the -1
  // that marks "no child" must not get through.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

Finished Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, Milliseconds timeout) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Start(argv, env, Streams{-1, out[1], null});
  // The parent's write end has to go, or read would never report end of file once the program has
  // finished.
  close(out[1]);
  close(null);
  Finished finished;
  char chunk[65536];
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    // Waking every 100 ms lets the deadline be checked even while the program writes nothing.
    if (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(out[0], chunk, sizeof chunk);
      if (n <= 0) break;
      finished.Out.append(chunk, static_cast<std::size_t>(n));
    }
    // On a timeout the output so far is returned and ExitCode keeps its initial -1.
    if (Clock::now() > deadline) {
      Stop(pid);
      close(out[0]);
      return finished;
    }
  }
  close(out[0]);
  finished.ExitCode = WaitFor(pid, timeout).value_or(-1);
  return finished;
}

namespace {

// Reads the terminal until its last holder has closed it, then reaps the child.
TerminalRun Follow(pid_t pid, int master, Milliseconds timeout, const std::function<void(const std::string&)>& watch) {
  TerminalRun run;
  const Clock::time_point deadline = Clock::now() + timeout;
  char chunk[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n <= 0) break;  // EIO: the last holder of the terminal has closed it
      run.Output.append(chunk, static_cast<std::size_t>(n));
      if (watch) watch(run.Output);
    }
    if (Clock::now() > deadline) {
      Stop(pid);
      close(master);
      run.End = Clock::now();
      return run;
    }
  }
  // Closing the terminal isn't yet the end of the process, so the rest of the time goes to waiting
  // for it. The cast cuts off fractions of a millisecond, which the added one makes up for.
  run.ExitCode = WaitFor(pid, std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()) + Milliseconds(1));
  run.End = Clock::now();
  if (!run.ExitCode) Stop(pid);
  close(master);
  return run;
}

// Returns twice, like fork: 0 in the child, whose standard streams are already the new terminal,
// and the child's pid in the parent, where master is the end to read from.
pid_t ForkTerminal(int& master) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  return pid;
}

}  // namespace

TerminalRun RunInTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          Milliseconds timeout, const std::function<void(const std::string&)>& watch) {
  int master = -1;
  const pid_t pid = ForkTerminal(master);
  if (pid == 0) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    Exec(argv, env);
  }
  return Follow(pid, master, timeout, watch);
}

TerminalRun ForkInTerminal(const std::function<int()>& body, Milliseconds timeout) {
  int master = -1;
  const pid_t pid = ForkTerminal(master);
  if (pid == 0) {
    close(master);
    const int code = body();
    // _exit skips the flushing of stdio buffers that a normal exit does, so output that body left
    // in them would be lost without this.
    std::fflush(nullptr);
    _exit(code);
  }
  return Follow(pid, master, timeout, {});
}

// Each branch leaves i on the last character of its sequence and the loop's ++i steps past it. For
// ESC [ 1 m H, i jumps from 0 to 2, stops on the m at 3, and H is the first character kept.
std::string PlainText(const std::string& output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\x1b') {
      text += output[i];
      continue;
    }
    if (i + 1 < output.size() && output[i + 1] == '[') {  // CSI: parameters, then a final byte 0x40..0x7E
      i += 2;
      while (i < output.size() && !(output[i] >= 0x40 && output[i] <= 0x7E)) ++i;
    } else if (i + 1 < output.size() && output[i + 1] == ']') {  // OSC: up to BEL or ESC backslash
      i += 2;
      while (i < output.size() && output[i] != '\x07' && !(output[i] == '\x1b' && i + 1 < output.size())) ++i;
      // The sequence ended in ESC backslash: step onto the backslash so that it isn't taken for
      // text.
      if (i < output.size() && output[i] == '\x1b') ++i;
    } else {
      // Any other escape is taken as two characters long.
      ++i;
    }
  }
  return text;
}

// For ESC ] 0 ; Vellomar BEL the semicolon is at 3 and BEL at 12: the code is the one character at
// 2, the title the 12 - 3 - 1 = 8 characters from 4. Other codes are passed over.
std::vector<std::string> Titles(const std::string& output) {
  std::vector<std::string> titles;
  for (std::size_t at = output.find("\x1b]"); at != std::string::npos; at = output.find("\x1b]", at + 2)) {
    const std::size_t semicolon = output.find(';', at);
    const std::size_t end = output.find('\x07', at);
    if (semicolon == std::string::npos || end == std::string::npos) break;
    const std::string code = output.substr(at + 2, semicolon - at - 2);
    if (code == "0" || code == "2") titles.push_back(output.substr(semicolon + 1, end - semicolon - 1));
  }
  return titles;
}

// Doesn't throw when the server fails to come up: ready_ stays false, and the caller checks Ready
// and can show Log.
SoundServer::SoundServer(std::uint32_t rate) {
  mkdir((dir_ / "home").c_str(), 0700);
  const std::string sink = "module-null-sink sink_name=out rate=" + std::to_string(rate) +
                           " channels=1 format=s16le norewinds=1";
  const int log = open((dir_ / "pulse.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Shared memory off: otherwise the server logs memfd errors and may abort. Rewinds off on the
  // sink: otherwise the first few hundred samples of a stream are lost.
  pid_ = Start({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--disable-shm=yes",
                "--log-target=stderr", "--load=" + sink, "--load=module-native-protocol-unix auth-anonymous=1"},
               ClientEnvironment(), Streams{-1, log, log});
  close(log);
  const Clock::time_point deadline = Clock::now() + Milliseconds(10000);
  while (Clock::now() < deadline) {
    // A successful pactl shows that the server accepts clients, which a running process alone
    // would not.
    if (Run({"pactl", "info"}, ClientEnvironment(), Milliseconds(5000)).ExitCode == 0) {
      ready_ = true;
      return;
    }
    if (WaitFor(pid_, Milliseconds(0))) return;  // the server has ended
    std::this_thread::sleep_for(Milliseconds(20));
  }
}

SoundServer::~SoundServer() { Kill(); }

// With PULSE_SERVER removed, clients look for the socket under XDG_RUNTIME_DIR, which is this
// server's own folder. Entries in more override these defaults.
std::vector<std::string> SoundServer::ClientEnvironment(const std::map<std::string, std::string>& more) const {
  std::map<std::string, std::string> changes = {
      {"XDG_RUNTIME_DIR", dir_.Path()}, {"HOME", dir_ / "home"}, {"PULSE_SERVER", ""}, {"PULSE_SINK", ""},
      {"TMUX", ""}};
  for (const auto& [name, value] : more) changes[name] = value;
  return Environment(changes);
}

std::string SoundServer::Log() const { return ReadFile(dir_ / "pulse.log"); }

void SoundServer::Pause() { kill(pid_, SIGSTOP); }

void SoundServer::Resume() { kill(pid_, SIGCONT); }

void SoundServer::Kill() {
  Stop(pid_);
  // Makes a second call harmless, such as the destructor's after a test has killed the server
  // itself.
  pid_ = -1;
}

std::vector<std::string> NoServerEnvironment(const TempDir& dir) {
  WriteFile(dir / "client.conf", "autospawn = no\n");
  return Environment({{"XDG_RUNTIME_DIR", dir.Path()},
                      {"HOME", dir.Path()},
                      {"PULSE_SERVER", ""},
                      {"PULSE_CLIENTCONFIG", dir / "client.conf"}});
}

Recording::Recording(const SoundServer& server, std::uint32_t rate, const std::string& file) : file_(file) {
  const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = Start({"parec", "--latency-msec=10", "--format=s16le", "--rate=" + std::to_string(rate), "--channels=1",
                "-d", "out.monitor"},
               server.ClientEnvironment(), Streams{-1, out, -1});
  close(out);
}

Recording::~Recording() { Stop(pid_); }

bool Recording::WaitForData(Milliseconds timeout) const {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    struct stat info {};
    if (stat(file_.c_str(), &info) == 0 && info.st_size > 0) return true;
    std::this_thread::sleep_for(Milliseconds(5));
  }
  return false;
}

std::vector<std::int16_t> Recording::Finish() {
  if (pid_ > 0) {
    // SIGINT lets parec finish in its own way; SIGKILL follows only if it hasn't ended within 3
    // seconds.
    kill(pid_, SIGINT);
    if (!WaitFor(pid_, Milliseconds(3000))) Stop(pid_);
    pid_ = -1;
  }
  const std::string bytes = ReadFile(file_);
  // Integer division drops an odd last byte, half a sample, and keeps the copy within bounds.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped one
  // and reopens it: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A server of its own for every session, even in one folder: a server that kill-server has just
// been sent to may still take a new session on its socket, and then end with it.
int NextTmuxServer() {
  static std::atomic<int> next{0};
  return ++next;
}

TmuxSession::TmuxSession(const TempDir& dir, const std::string& command, const std::vector<std::string>& env, int columns,
                         int rows)
    : socket_(dir / ("tmux." + std::to_string(NextTmuxServer()) + ".socket")), config_(dir / "tmux.conf"), env_(env) {
  // Must precede the first Tmux call, which starts the server that reads this file. Without a
  // status line the pane gets all the rows.
  WriteFile(config_, "set -g remain-on-exit on\nset -g status off\n");
  Tmux({"new-session", "-d", "-s", "S", "-x", std::to_string(columns), "-y", std::to_string(rows), command});
  open_ = true;
}

TmuxSession::~TmuxSession() { Close(); }

// The first call's environment becomes the server's, and so reaches the command in the pane.
// Failures aren't reported; they show as missing output.
std::string TmuxSession::Tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", config_};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, env_, Milliseconds(10000)).Out;
}

std::vector<std::string> TmuxSession::Screen() const {
  std::vector<std::string> rows;
  std::istringstream lines(Tmux({"capture-pane", "-p", "-t", "S"}));
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

std::string TmuxSession::Format(const std::string& format) const {
  std::string value = Tmux({"display-message", "-p", "-t", "S", format});
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

void TmuxSession::SendKeys(const std::string& keys) const { Tmux({"send-keys", "-t", "S", keys}); }

void TmuxSession::Resize(int columns, int rows) const {
  Tmux({"resize-window", "-t", "S", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

void TmuxSession::KillPane() const { Tmux({"kill-pane", "-t", "S"}); }

void TmuxSession::Close() {
  // Lets a test close the session early and the destructor call this again without effect.
  if (!open_) return;
  Tmux({"kill-server"});
  open_ = false;
}
