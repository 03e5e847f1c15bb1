// The console's output stream: the process's standard output as a buffered text stream. Text
// stays in the buffer until a line end or a flush; a line end also flushes, so every finished
// line shows at once. On Windows the line end is carriage return and line feed.
#pragma once

#include <cstdint>

#include "synth/WideDivision.h"

void PutText(const char* text);       // a zero-terminated text, as it is
void PutNumber(std::uint64_t value);  // decimal: no sign, no leading zeros, no width, no separators
void PutLineEnd();                    // the line end, then a flush
void FlushText();                     // hands the buffered text to standard output

// The decimal digits of value at out, with a terminating zero: room for 21 characters holds any
// value.
// Returns the end (the place of the zero).
inline char* DecimalText(char* out, std::uint64_t value) {
  char digits[20];
  int count = 0;
  do {
    const WideQuotient tenth = DivideWide(value, 10);
    digits[count++] = static_cast<char>('0' + tenth.Remainder);
    value = tenth.Quotient;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
  return out;
}
