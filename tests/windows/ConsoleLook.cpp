// vellomar-console-look: what the player leaves in its console window. Started in a console
// window of its own (wineconsole), it starts the player in that console, waits, and writes what
// the console shows to a file: its title, then the first rows of its screen buffer, each
// without its trailing blanks. Then it ends the player.
//
//   vellomar-console-look PLAYER SECONDS OUTPUT
//
// Exits 0 when it could look, 1 when the player ended before (its exit code is in the file),
// 2 on a usage or system error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr SHORT RowsLooked = 8;  // the clock's row, and the info block's seven lines below it

int Fail(const char* what) {
  std::fprintf(stderr, "vellomar-console-look: %s failed (error %lu)\n", what, GetLastError());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vellomar-console-look PLAYER SECONDS OUTPUT\n");
    return 2;
  }
  std::string command = std::string("\"") + argv[1] + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION player{};
  // No new console and no handles passed on: the player gets this console and its own handles.
  if (!CreateProcessA(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &player)) {
    return Fail("CreateProcessA");
  }
  const DWORD waited = WaitForSingleObject(player.hProcess, static_cast<DWORD>(std::atof(argv[2]) * 1000));

  FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) return Fail("fopen");
  if (waited != WAIT_TIMEOUT) {
    DWORD code = 0;
    GetExitCodeProcess(player.hProcess, &code);
    std::fprintf(out, "ended with exit code %lu\n", code);
    std::fclose(out);
    return 1;
  }
  char title[256] = {};
  GetConsoleTitleA(title, sizeof title);
  std::fprintf(out, "title %s\n", title);
  const HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) return Fail("the console");
  for (SHORT row = 0; row < RowsLooked; ++row) {
    std::string text(static_cast<std::size_t>(info.dwSize.X), ' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(screen, text.data(), static_cast<DWORD>(text.size()), COORD{0, row}, &read);
    text.resize(read);
    text.erase(text.find_last_not_of(' ') + 1);
    std::fprintf(out, "row %d %s\n", row, text.c_str());
  }
  std::fclose(out);
  TerminateProcess(player.hProcess, 0);
  return 0;
}
