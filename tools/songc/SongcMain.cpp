// vellomar-songc: the song toolchain's command line (see Songc.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/cli/Files.h"
#include "tools/songc/Songc.h"

using songc::RunSongc;

int main(int argc, char** argv) {
  cli::HoldStandardDescriptors();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunSongc(args, std::cout, std::cerr);
}
