// The console's text on its way to the terminal or to whatever standard output is.
//
// Standard output that can stop taking text is relayed: descriptor 1 becomes the write end of a
// pipe of the console's own, and the relay thread reads the pipe as soon as anything is in it
// and writes it on to the real output, without blocking, as far as the output takes it. What the
// output does not take yet waits in Pending, in the order it was written. Text that goes to a
// terminal is cut into segments at the stand-in's own cursor moves (SetConsoleCursorPosition),
// and a segment that has not been started is dropped when a later one writes at least as many
// plain characters from the same cell: the clocks written while Ctrl+S holds the terminal give
// way to the newest, and the terminal shows the right clock as soon as Ctrl+Q lets it go on.
// The refill never waits for the terminal, and nothing changes in what the terminal shows.
//
// When standard output is the console's terminal, the relay also follows the text on the
// console's screen buffer (ConsoleScreen.h), which keeps its size when the window changes its
// own, as a console's does: after every resize (SIGWINCH) the buffer is drawn anew, so that a
// window made small and large again shows all of it. Every end of the program puts the cursor
// on the first row below everything written, so that the shell's prompt comes after the
// program's text and an error message stands on a line of its own. The terminal's title is pushed on xterm's title
// stack at the start and popped at the end (terminals without the stack ignore both).

#include "ConsoleOutput.h"

#include "ConsoleScreen.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace win32 {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// The least screen buffer, the classic console's: a smaller window shows a part of it.
constexpr int LeastBufferRows = 25;
constexpr int LeastBufferColumns = 80;
// How long the end of the program waits for an output that does not take its last text.
constexpr milliseconds EndWait(1000);
// How long a title waits for a terminal that does not take it, when it goes there directly.
constexpr milliseconds TitleWait(500);
// The most text that waits for an output that has stopped; what comes beyond it is lost, as
// a failed write is.
constexpr std::size_t PendingLimit = 1 << 16;
// xterm's title stack: push and pop the window and icon titles.
constexpr char PushTitle[] = "\x1b[22;0t";
constexpr char PopTitle[] = "\x1b[23;0t";
// The console's clear screen, as a new console window starts.
constexpr char ClearScreen[] = "\x1b[H\x1b[2J";
// The ends of the program that are signals, each handled once by the relay thread.
constexpr int EndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The window's new size, and the program going on after it was stopped (Ctrl+Z, when the
// shell wrote on the terminal meanwhile): the relay thread draws the screen buffer anew.
constexpr int RedrawSignals[] = {SIGWINCH, SIGCONT};
constexpr unsigned char WakeUp = 0;  // a control byte that only wakes the relay thread

// A stretch of text on its way, from one cursor move of the stand-in's to the next.
struct Segment {
  std::string Bytes;          // what the output has not taken yet
  bool Begun = false;         // the output has taken some of it
  bool AtCell = false;        // it begins with a move to Row, Column
  int Row = 0;
  int Column = 0;
  bool PlainText = true;      // after the move only printable ASCII characters, one cell each
  std::size_t TextCells = 0;  // how many of them

  // Dropped as a whole when a later segment covers its cells: never begun, one row of plain
  // characters from one cell.
  bool Replaceable() const { return !Begun && AtCell && PlainText; }
  bool Covers(const Segment& older) const {
    return AtCell && PlainText && Row == older.Row && Column == older.Column && TextCells >= older.TextCells;
  }
};

struct ConsoleOutputState {
  std::mutex Mutex;                    // all of the below, and every write to the output
  int Terminal = -1;                   // the controlling terminal, written without blocking
  bool OutputIsConsole = false;        // standard output is the terminal: its screen is followed
  bool OutputIsTerminal = false;       // standard output is some terminal: it is cut into segments
  bool Relaying = false;               // descriptor 1 is the relay's pipe
  int RelayIn = -1;                    // the pipe's read end, read without blocking
  int Out = -1;                        // the real standard output, written without blocking
  bool OutIsSocket = false;            // written with send and MSG_DONTWAIT
  bool OutGone = false;                // the output failed for good: text is dropped
  bool BrokenPipe = false;             // it failed because its reader went away
  bool PipeEndsProgram = false;        // SIGPIPE had its default action, which ends the program
  int Control[2] = {-1, -1};           // wakes the relay thread; a byte above 0 is a signal
  std::deque<Segment> Pending;         // text the output has not taken yet, oldest first
  std::size_t PendingBytes = 0;
  std::string Cut;                     // an escape sequence cut at the end of a read
  char LastByte = '\n';                // the last byte for the output
  ScreenBuffer Screen{25, 80};         // the console's screen buffer
  int WindowRows = 25;                 // the terminal's window now
  int WindowColumns = 80;
  int WindowTop = 0;                   // the buffer's row at the window's top
  bool TitlePushed = false;
  bool Ended = false;
};

// Never destroyed: the end of the program uses it from wherever the program ends.
ConsoleOutputState& State() {
  static ConsoleOutputState* state = new ConsoleOutputState;
  return *state;
}

// Writes what the output takes now; the count written, 0 when it takes nothing now, -1 when it
// has failed for good (errno tells why).
ssize_t WriteSome(int fd, bool socket, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t written = socket ? send(fd, data, size, MSG_DONTWAIT) : write(fd, data, size);
    if (written >= 0) return written;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

// Writes all of data to a descriptor that does not block, waiting for it up to the deadline.
void WriteWithin(int fd, const std::string& data, SteadyClock::time_point deadline) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t written = WriteSome(fd, false, data.data() + done, data.size() - done);
    if (written < 0) return;
    done += static_cast<std::size_t>(written);
    if (done == data.size()) return;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

// The terminal's window size, into WindowRows and WindowColumns.
void ReadTerminalSize(ConsoleOutputState& s) {
  winsize size{};
  if (s.Terminal >= 0 && ioctl(s.Terminal, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    s.WindowRows = size.ws_row;
    s.WindowColumns = size.ws_col;
  }
}

// Drops the segments that the finished segment at the back covers.
void DropCovered(ConsoleOutputState& s) {
  const Segment& newest = s.Pending.back();
  for (auto older = s.Pending.begin(); older + 1 < s.Pending.end();) {
    if (older->Replaceable() && newest.Covers(*older)) {
      s.PendingBytes -= older->Bytes.size();
      older = s.Pending.erase(older);
    } else {
      ++older;
    }
  }
}

// The segment that text goes on in: the last one. It stays in Pending, written or not, until
// the next cursor move begins another.
Segment& OpenSegment(ConsoleOutputState& s) {
  if (s.Pending.empty()) s.Pending.emplace_back();
  return s.Pending.back();
}

void StartSegmentAt(ConsoleOutputState& s, const std::string& move, int row, int column) {
  if (!s.Pending.empty()) DropCovered(s);
  Segment segment;
  segment.Bytes = move;
  segment.AtCell = true;
  segment.Row = row;
  segment.Column = column;
  s.Pending.push_back(std::move(segment));
}

// True when the cursor of the screen buffer stands where the window's own, written the same
// text, would not: beyond the window's rows, or more than one past its columns.
bool CursorBeyondWindow(const ConsoleOutputState& s) {
  return s.Screen.CursorRow() >= s.WindowRows || s.Screen.CursorColumn() > s.WindowColumns;
}

// Takes text for the output: into Pending, cut at cursor moves when the output is a terminal,
// and followed on the screen buffer when it is the console; beyond, when given, is set when the
// text goes where the window does not reach.
void Accept(ConsoleOutputState& s, std::string text, bool* beyond = nullptr) {
  if (s.OutGone) return;
  if (!s.Cut.empty()) {
    text = s.Cut + text;
    s.Cut.clear();
  }
  if (text.empty()) return;
  if (s.PendingBytes + text.size() > PendingLimit) return;  // lost, as a failed write is
  s.LastByte = text.back();
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == 0x1B && s.OutputIsTerminal) {
      const std::size_t length = EscapeLength(text, at);
      if (length == 0) {
        s.Cut = text.substr(at);  // the rest of it comes with the next read
        return;
      }
      const std::string sequence = text.substr(at, length);
      int row = 0;
      int column = 0;
      if (IsCursorMove(sequence, row, column)) {
        StartSegmentAt(s, sequence, row - 1, column - 1);
        s.Screen.MoveTo(row - 1, column - 1);
        if (beyond && CursorBeyondWindow(s)) *beyond = true;
      } else {
        Segment& segment = OpenSegment(s);
        segment.Bytes += sequence;
        segment.PlainText = false;
      }
      s.PendingBytes += length;
      at += length;
      continue;
    }
    Segment& segment = OpenSegment(s);
    segment.Bytes += static_cast<char>(c);
    if (c < 0x20 || c > 0x7E) segment.PlainText = false;
    ++segment.TextCells;
    if (s.OutputIsConsole) {
      s.Screen.Follow(c);
      if (beyond && CursorBeyondWindow(s)) *beyond = true;
    }
    ++s.PendingBytes;
    ++at;
  }
}

void QueueDrawing(ConsoleOutputState& s);

// The window follows the cursor, as a console's does: its top moves as little as it takes to
// show the cursor's row.
void FollowCursor(ConsoleOutputState& s) {
  const int row = s.Screen.CursorRow();
  if (row < s.WindowTop) s.WindowTop = row;
  if (row >= s.WindowTop + s.WindowRows) s.WindowTop = row - s.WindowRows + 1;
  s.WindowTop = std::clamp(s.WindowTop, 0, std::max(s.Screen.Rows() - s.WindowRows, 0));
}

// Takes text of the program's. On the console, the text goes to the terminal as it is while the
// window shows it as the buffer does: from the buffer's top row (as it did before the text),
// every cell of the text within the window, wrapped and scrolled as in the buffer. Otherwise
// the window's part of the buffer is drawn instead.
void AcceptProgramText(ConsoleOutputState& s, std::string text) {
  const int reflows = s.Screen.Reflows();
  bool beyond = false;
  Accept(s, std::move(text), &beyond);
  if (!s.OutputIsConsole || s.OutGone) return;
  const bool sameSize = s.WindowRows == s.Screen.Rows() && s.WindowColumns == s.Screen.Columns();
  const int top = s.WindowTop;
  FollowCursor(s);
  if (beyond || s.WindowTop != 0 || s.WindowTop != top || (s.Screen.Reflows() != reflows && !sameSize)) QueueDrawing(s);
}

// Reads all that the program has written into the relay's pipe.
void ReadProgramText(ConsoleOutputState& s) {
  if (!s.Relaying) return;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = read(s.RelayIn, chunk, sizeof chunk);
    if (n > 0) {
      AcceptProgramText(s, std::string(chunk, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

// Writes what the output takes now.
void WritePending(ConsoleOutputState& s) {
  while (!s.Pending.empty() && !s.OutGone) {
    Segment& front = s.Pending.front();
    if (!front.Bytes.empty()) {
      const ssize_t written = WriteSome(s.Out, s.OutIsSocket, front.Bytes.data(), front.Bytes.size());
      if (written < 0) {
        s.BrokenPipe = errno == EPIPE;
        s.OutGone = true;
        s.Pending.clear();
        s.PendingBytes = 0;
        return;
      }
      if (written > 0) front.Begun = true;
      front.Bytes.erase(0, static_cast<std::size_t>(written));
      s.PendingBytes -= static_cast<std::size_t>(written);
      if (!front.Bytes.empty()) return;  // the output takes no more now
    }
    if (s.Pending.size() == 1) return;  // the segment that text goes on in stays
    s.Pending.pop_front();
  }
}

bool HasUnwritten(const ConsoleOutputState& s) {
  for (const Segment& segment : s.Pending) {
    if (!segment.Bytes.empty()) return true;
  }
  return false;
}

// Writes the pending text, waiting for the output up to the deadline.
void WritePendingWithin(ConsoleOutputState& s, SteadyClock::time_point deadline) {
  for (;;) {
    WritePending(s);
    if (s.OutGone || !HasUnwritten(s)) return;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return;
    pollfd p{s.Out, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

void Wake(const ConsoleOutputState& s) {
  if (s.Control[1] >= 0) {
    const ssize_t ignored = write(s.Control[1], &WakeUp, 1);
    (void)ignored;
  }
}

// The end of the program's text, with the console's lock held.
void EndLocked(ConsoleOutputState& s) {
  if (s.Ended) return;
  s.Ended = true;
  const SteadyClock::time_point deadline = SteadyClock::now() + EndWait;
  ReadProgramText(s);
  std::string end;
  if (s.Relaying && s.OutputIsConsole && !s.OutGone) {
    ReadTerminalSize(s);
    end = s.Screen.MoveBelow(s.WindowRows);
  }
  if (s.TitlePushed) end += PopTitle;
  if (s.Relaying && s.OutputIsConsole) {
    Accept(s, end);
    WritePendingWithin(s, deadline);
  } else {
    WritePendingWithin(s, deadline);
    if (s.Terminal >= 0 && !end.empty()) WriteWithin(s.Terminal, end, deadline);
  }
}

// A signal that ends the program: the relay thread ends the text, then lets the signal end
// the program as it would have without the console.
[[noreturn]] void EndBySignal(int signal) {
  ConsoleOutputState& s = State();
  {
    const std::lock_guard<std::mutex> lock(s.Mutex);
    EndLocked(s);
  }
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

// The window's part of the screen buffer drawn anew, after the text on its way; the text that
// has not been begun is left out, the titles in it kept, since the drawing shows all that it
// wrote.
void QueueDrawing(ConsoleOutputState& s) {
  std::string titles;
  for (auto segment = s.Pending.begin(); segment != s.Pending.end();) {
    if (segment->Begun) {
      ++segment;
      continue;
    }
    for (std::size_t at = 0; at < segment->Bytes.size();) {
      const std::size_t length = segment->Bytes[at] == '\x1b' ? EscapeLength(segment->Bytes, at) : 0;
      if (length > 1 && segment->Bytes[at + 1] == ']') titles += segment->Bytes.substr(at, length);
      at += std::max<std::size_t>(length, 1);
    }
    s.PendingBytes -= segment->Bytes.size();
    segment = s.Pending.erase(segment);
  }
  Segment drawing;
  drawing.Bytes = titles + s.Screen.Redraw(s.WindowRows, s.WindowColumns, s.WindowTop);
  drawing.PlainText = false;
  s.PendingBytes += drawing.Bytes.size();
  s.Pending.push_back(std::move(drawing));
}

// The window has a new size: the terminal has kept what it could of the screen (a smaller
// window loses rows and columns, and text written into it wraps and scrolls), while the
// console's screen buffer is as it was; or the program goes on after a stop, while which the
// shell wrote on the terminal. The buffer's part in the window is drawn anew.
void Redraw(ConsoleOutputState& s) {
  ReadProgramText(s);
  ReadTerminalSize(s);
  FollowCursor(s);
  QueueDrawing(s);
}

void OnEndSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  const ssize_t ignored = write(State().Control[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// The relay thread: passes the program's text on, and handles the signals that end it.
void RelayThread() {
  ConsoleOutputState& s = State();
  // A reader that has gone away shows as EPIPE here; the program's end by SIGPIPE follows
  // the end of its text below.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    pollfd fds[3] = {{s.Control[0], POLLIN, 0}, {s.RelayIn, POLLIN, 0}, {-1, POLLOUT, 0}};
    {
      const std::lock_guard<std::mutex> lock(s.Mutex);
      if (!s.Relaying) fds[1].fd = -1;
      if (HasUnwritten(s) && !s.OutGone) fds[2].fd = s.Out;
    }
    if (poll(fds, 3, -1) < 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      unsigned char byte = WakeUp;
      if (read(s.Control[0], &byte, 1) == 1 && (byte == SIGWINCH || byte == SIGCONT)) {
        const std::lock_guard<std::mutex> lock(s.Mutex);
        if (s.OutputIsConsole && !s.OutGone && !s.Ended) Redraw(s);
      } else if (byte != WakeUp) {
        EndBySignal(byte);
      }
    }
    bool endByPipe = false;
    {
      const std::lock_guard<std::mutex> lock(s.Mutex);
      ReadProgramText(s);
      WritePending(s);
      endByPipe = s.BrokenPipe && s.PipeEndsProgram;
    }
    if (endByPipe) {
      {
        const std::lock_guard<std::mutex> lock(s.Mutex);
        EndLocked(s);
      }
      pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);  // the SIGPIPE that the write raised
      raise(SIGPIPE);
      _exit(128 + SIGPIPE);
    }
  }
}

// Standard output that can stop taking text: a terminal, a pipe, a socket.
bool OutputCanStall(const struct stat& info) {
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || isatty(STDOUT_FILENO);
}

// Makes descriptor 1 the relay's pipe; false when it stays as it is.
bool StartRelay(ConsoleOutputState& s) {
  struct stat info {};
  if (fstat(STDOUT_FILENO, &info) != 0 || !OutputCanStall(info)) return false;
  int relay[2];
  if (pipe2(relay, O_CLOEXEC) != 0) return false;
  if (s.OutputIsConsole) {
    s.Out = s.Terminal;
  } else if (S_ISSOCK(info.st_mode)) {
    s.Out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    s.OutIsSocket = true;
  } else {
    // A description of its own, so that not blocking does not change the one that the shell
    // shares.
    s.Out = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  if (s.Out < 0 || dup2(relay[1], STDOUT_FILENO) < 0) {
    close(relay[0]);
    close(relay[1]);
    return false;
  }
  close(relay[1]);
  fcntl(relay[0], F_SETFL, O_NONBLOCK);
  s.RelayIn = relay[0];
  s.Relaying = true;
  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  s.PipeEndsProgram = current.sa_handler == SIG_DFL;
  return true;
}

void HandleEndSignals(bool resizes) {
  std::vector<int> signals(std::begin(EndSignals), std::end(EndSignals));
  if (resizes) signals.insert(signals.end(), std::begin(RedrawSignals), std::end(RedrawSignals));
  for (int signal : signals) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    if (current.sa_handler != SIG_DFL) continue;  // an ignored signal stays ignored
    struct sigaction handler {};
    handler.sa_handler = &OnEndSignal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    sigaction(signal, &handler, nullptr);
  }
}

void EndAtExit() { EndConsoleOutput(); }

}  // namespace

void StartConsoleOutput(int terminal, bool outputIsConsole) {
  ConsoleOutputState& s = State();
  const std::lock_guard<std::mutex> lock(s.Mutex);
  s.Terminal = terminal;
  s.OutputIsConsole = terminal >= 0 && outputIsConsole;
  s.OutputIsTerminal = isatty(STDOUT_FILENO) != 0;
  ReadTerminalSize(s);
  s.Screen = ScreenBuffer(std::max(s.WindowRows, LeastBufferRows), std::max(s.WindowColumns, LeastBufferColumns));
  if (terminal >= 0) {
    WriteWithin(terminal, PushTitle, SteadyClock::now() + TitleWait);
    s.TitlePushed = true;
  }
  if (s.OutputIsConsole) WriteWithin(terminal, ClearScreen, SteadyClock::now() + TitleWait);
  if (pipe2(s.Control, O_CLOEXEC | O_NONBLOCK) != 0) return;
  const bool relaying = StartRelay(s);
  if (!relaying && terminal < 0) return;  // nothing to relay and nothing to give back
  try {
    std::thread(&RelayThread).detach();
  } catch (const std::system_error&) {
    if (relaying) {
      dup2(s.Out, STDOUT_FILENO);  // the program writes straight to its output again
      s.Relaying = false;
    }
    return;
  }
  HandleEndSignals(relaying && s.OutputIsConsole);
  std::atexit(&EndAtExit);
}

void WriteToTerminal(const std::string& bytes) {
  ConsoleOutputState& s = State();
  const std::lock_guard<std::mutex> lock(s.Mutex);
  if (s.Terminal < 0 || s.Ended) return;
  if (s.Relaying && s.OutputIsConsole) {
    ReadProgramText(s);
    Accept(s, bytes);
    Wake(s);
  } else {
    WriteWithin(s.Terminal, bytes, SteadyClock::now() + TitleWait);
  }
}

void ShowErrorLine(const std::string& line) {
  ConsoleOutputState& s = State();
  std::fflush(nullptr);
  const std::lock_guard<std::mutex> lock(s.Mutex);
  const SteadyClock::time_point deadline = SteadyClock::now() + EndWait;
  ReadProgramText(s);
  WritePendingWithin(s, deadline);
  // Standard error is the console when it is the terminal that this session is controlled by.
  const pid_t session = tcgetsid(STDERR_FILENO);
  const bool errorIsConsole = s.Terminal >= 0 && session != -1 && session == getsid(0);
  if (errorIsConsole && s.Relaying && s.OutputIsConsole && !s.OutGone) {
    // The message goes where the cursor is below the program's text, and is followed there.
    Accept(s, s.Screen.MoveBelow(s.WindowRows) + line);
    WritePendingWithin(s, deadline);
    return;
  }
  std::string text = line;
  struct stat out {};
  struct stat error {};
  // Standard error that is the very pipe of standard output: the message begins a line.
  if (!errorIsConsole && s.Relaying && !s.OutIsSocket && s.LastByte != '\n' && fstat(s.Out, &out) == 0 &&
      fstat(STDERR_FILENO, &error) == 0 && out.st_dev == error.st_dev && out.st_ino == error.st_ino) {
    text = "\n" + text;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

void EndConsoleOutput() {
  ConsoleOutputState& s = State();
  std::fflush(nullptr);
  const std::lock_guard<std::mutex> lock(s.Mutex);
  EndLocked(s);
}

}  // namespace win32
