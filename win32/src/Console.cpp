// The console over the terminal the process runs in.
//
// The console window is the process's controlling terminal; its title is set with the
// terminal's title sequence and remembered, so that FindWindowA can find the window by it. Like
// a new console window, the console starts on a clear screen when standard output is that
// terminal. Cursor moves are the terminal's cursor-position sequence; a terminal's line
// discipline turns the program's line feeds into the carriage return and line feed it needs.
// How the text reaches the terminal without holding the program up, and how the terminal is
// left when the program ends, is ConsoleOutput.cpp's.

#include "Console.h"

#include "ConsoleOutput.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

struct ConsoleState {
  int Terminal = -1;              // the controlling terminal, opened for writing; -1 without one
  bool OutputIsTerminal = false;  // standard output is that terminal
  bool OutputIsTty = false;       // standard output is a terminal, that one or another
  std::string Title;              // the title last set, as the program passed it
};

char ConsoleWindowObject;  // the console window's handle is its address

// A standard descriptor that the program was started without (a closed standard output) is
// held by /dev/null from the start, opened the wrong way round so that reading or writing it
// fails as it did: no file, device or terminal that the program opens takes its number. (The
// console's terminal at number 1 would pass for standard output, and the relay would write its
// text into its own pipe.)
[[maybe_unused]] const bool StandardDescriptorsHeld = [] {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
  return true;
}();

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// The console, opened at the program's first console call, before it has written anything:
// like a new console window, it starts on a clear screen. The terminal is written without
// blocking, on a description of its own.
ConsoleState OpenConsole() {
  ConsoleState console;
  console.OutputIsTty = isatty(STDOUT_FILENO) != 0;
  console.Terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (console.Terminal >= 0) {
    // Standard output is the console when it is the terminal that this session is controlled by.
    const pid_t session = tcgetsid(STDOUT_FILENO);
    console.OutputIsTerminal = session != -1 && session == getsid(0);
  }
  win32::StartConsoleOutput(console.Terminal, console.OutputIsTerminal);
  return console;
}

ConsoleState& Console() {
  static ConsoleState console = OpenConsole();
  return console;
}

// The locale's character set; a plain ASCII locale cannot show the code page's accents, so it
// counts as UTF-8, what terminals use today.
std::string TerminalCharset() {
  std::string charset = "UTF-8";
  if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    const char* name = nl_langinfo_l(CODESET, locale);
    if (name != nullptr && std::strcmp(name, "ANSI_X3.4-1968") != 0 && name[0] != '\0') charset = name;
    freelocale(locale);
  }
  return charset;
}

// A title goes inside an escape sequence: control characters would end it early.
std::string WithoutControls(std::string text) {
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return text;
}

int DescriptorOf(HANDLE handle) {
  const INT_PTR value = reinterpret_cast<INT_PTR>(handle);
  if (value == 3) return STDIN_FILENO;
  if (value == 7) return STDOUT_FILENO;
  if (value == 11) return STDERR_FILENO;
  return -1;
}

}  // namespace

namespace win32 {

bool IsConsoleWindow(HWND window) {
  return window != nullptr && window == reinterpret_cast<HWND>(&ConsoleWindowObject) && Console().Terminal >= 0;
}

// iconv converts from the code page; its five unassigned bytes, like any character the
// terminal cannot show, become '?'.
std::string FromAnsiCodePage(const char* text) {
  const std::string charset = TerminalCharset();
  iconv_t converter = iconv_open((charset + "//TRANSLIT").c_str(), "CP1252");
  if (converter == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  char* in = const_cast<char*>(text);
  std::size_t inLeft = std::strlen(text);
  char chunk[256];
  while (inLeft > 0) {
    char* outPtr = chunk;
    std::size_t outLeft = sizeof chunk;
    const std::size_t done = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += '?';  // a character the terminal cannot show
      ++in;
      --inLeft;
    }
  }
  iconv_close(converter);
  return out;
}

}  // namespace win32

extern "C" {

BOOL WINAPI SetConsoleTitleA(LPCSTR lpConsoleTitle) {
  ConsoleState& console = Console();
  if (console.Terminal < 0 || lpConsoleTitle == nullptr) return FALSE;
  console.Title = lpConsoleTitle;
  win32::WriteToTerminal("\x1b]0;" + WithoutControls(win32::FromAnsiCodePage(lpConsoleTitle)) + "\x07");
  return TRUE;
}

// Only the console window is known: it is found when the class and title asked for are its own.
HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  const ConsoleState& console = Console();
  if (console.Terminal < 0) return nullptr;
  if (lpClassName != nullptr && std::strcmp(lpClassName, "ConsoleWindowClass") != 0) return nullptr;
  if (lpWindowName != nullptr && console.Title != lpWindowName) return nullptr;
  return reinterpret_cast<HWND>(&ConsoleWindowObject);
}

void WINAPI Sleep(DWORD dwMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds)); }

// The system time as Windows counts it: 100-nanosecond intervals since 1 January 1601 (UTC).
void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  constexpr std::uint64_t UnixEpoch = 116444736000000000ull;  // 1 January 1970 in those units
  const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const std::uint64_t time = UnixEpoch + static_cast<std::uint64_t>(since1970.count()) / 100;
  lpSystemTimeAsFileTime->dwLowDateTime = static_cast<DWORD>(time);
  lpSystemTimeAsFileTime->dwHighDateTime = static_cast<DWORD>(time >> 32);
}

// The standard handles are the small numbers a console gives them, 3, 7 and 11.
HANDLE WINAPI GetStdHandle(DWORD nStdHandle) {
  Console();
  switch (nStdHandle) {
    case STD_INPUT_HANDLE: return reinterpret_cast<HANDLE>(INT_PTR{3});
    case STD_OUTPUT_HANDLE: return reinterpret_cast<HANDLE>(INT_PTR{7});
    case STD_ERROR_HANDLE: return reinterpret_cast<HANDLE>(INT_PTR{11});
    default: return INVALID_HANDLE_VALUE;
  }
}

// Fails when the handle is not a terminal (output redirected to a file or a pipe). The move
// goes the way of the program's text, after what it wrote before.
BOOL WINAPI SetConsoleCursorPosition(HANDLE hConsoleOutput, COORD dwCursorPosition) {
  const int fd = DescriptorOf(hConsoleOutput);
  if (fd < 0 || fd == STDIN_FILENO) return FALSE;
  if (fd == STDOUT_FILENO ? !Console().OutputIsTty : !isatty(fd)) return FALSE;
  if (dwCursorPosition.X < 0 || dwCursorPosition.Y < 0) return FALSE;
  char sequence[32];
  const int length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", dwCursorPosition.Y + 1,
                                   dwCursorPosition.X + 1);
  WriteAll(fd, sequence, static_cast<std::size_t>(length));
  return TRUE;
}

// There is nothing to click: the box is one line on standard error, titled as the box would be
// ("Error" for the default caption), after the program's text and on a line of its own, and
// the call returns as if OK had been pressed.
int WINAPI MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT) {
  Console();
  win32::ShowErrorLine(win32::FromAnsiCodePage(lpCaption != nullptr ? lpCaption : "Error") + ": " +
                       win32::FromAnsiCodePage(lpText != nullptr ? lpText : "") + "\n");
  return IDOK;
}

// Ends the process at once, with the sound device's thread: no destructor of the program runs.
// The console's text is passed on and the terminal left clean first.
void WINAPI ExitProcess(UINT uExitCode) {
  win32::EndConsoleOutput();
  _exit(static_cast<int>(uExitCode));
}

}  // extern "C"
