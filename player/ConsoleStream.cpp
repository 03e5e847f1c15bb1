// The console's stream on Linux: std::cout, which the stand-in's console passes on to the
// terminal, whose line discipline turns a line feed into the carriage return and line feed.
#include "player/ConsoleStream.h"

#include <iostream>

void PutText(const char* text) { std::cout << text; }

void PutNumber(std::uint64_t value) { std::cout << value; }

void PutLineEnd() { std::cout << std::endl; }

void FlushText() { std::cout.flush(); }
