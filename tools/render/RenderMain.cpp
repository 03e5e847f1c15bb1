// vellomar-render: renders a song image off line with the player's own RenderSamples and
// state, so that its output is sample for sample what the player streams (see Render.h).
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/cli/Files.h"
#include "tools/render/Render.h"

using render::RunRender;

int main(int argc, char** argv) {
  cli::HoldStandardDescriptors();
  cli::Streams io{std::cout, std::cerr, ::isatty(2) == 1, cli::SteadySeconds};
  return RunRender(std::vector<std::string>(argv + 1, argv + argc), io);
}
