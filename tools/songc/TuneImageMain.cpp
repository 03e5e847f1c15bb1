// vellomar-tune-image: the built-in tune's build step (see TuneImage.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/songc/TuneImage.h"

using songc::RunTuneImage;

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunTuneImage(args, std::cerr);
}
