// The console's stream on Windows, without a C runtime: a small buffer over the standard
// output handle, written with WriteFile at every line end and flush. The line end is carriage
// return and line feed, as a C runtime's text mode writes it.
#include "player/ConsoleStream.h"

#include <windows.h>

namespace {

constexpr DWORD TextBufferSize = 64;  // more than any line of the program's text

char TextBuffer[TextBufferSize];
DWORD TextLength;

void PutChar(char c) {
  if (TextLength == TextBufferSize) FlushText();
  TextBuffer[TextLength++] = c;
}

}  // namespace

void PutText(const char* text) {
  while (*text != '\0') PutChar(*text++);
}

void PutNumber(std::uint64_t value) {
  char digits[21];
  DecimalText(digits, value);
  PutText(digits);
}

void PutLineEnd() {
  PutChar('\r');
  PutChar('\n');
  FlushText();
}

// A failed write is lost, as every failed output of the program is.
void FlushText() {
  if (TextLength == 0) return;
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), TextBuffer, TextLength, &written, nullptr);
  TextLength = 0;
}
