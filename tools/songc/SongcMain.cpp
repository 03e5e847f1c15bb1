// vellomar-songc: the song toolchain's command line (see Songc.h).
#include <iostream>
#include <string>
#include <vector>

#include "player/Console.h"
#include "tools/songc/Songc.h"

// The report renders the tune off line, where there is no console clock to rewrite.
void ShowClock() {}

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunSongc(args, std::cout, std::cerr);
}
