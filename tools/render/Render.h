// vellomar-render as a function, so that the tests run it in-process: the command line is
// parsed (RenderOptions.h), everything that can be checked is checked and planned before a
// single sample is rendered (PlanRender), then the tune is rendered with the player's own
// RenderSamples into one writer (SampleWriter.h) per output (the mix and, with --stems, each
// voice alone) and the outputs are put in place whole, all of them or none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cli/CommandLine.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/SampleWriter.h"

namespace render {

struct RenderPlan {
  RenderOptions Options;
  OutputLayout Layout;                  // what is written; its Samples is the render's length
  std::vector<std::uint8_t> Image;  // the --song image (assembled from a source); empty for the built-in tune
  std::int64_t Start = 0;           // the first sample written, counted from the tune's first sample
  std::vector<std::string> Stems;   // with --stems, the output of each voice alone

  const std::uint8_t* Song() const;
  std::size_t SongSize() const;
};

// Checks the options against the output type, the outputs' folders, the song, the render's
// span (its first row, its end and its length, found from the pattern bytes, without
// rendering) and what the output type can hold; Fail with the reason on the first fault. A
// WAV too large for its 32-bit sizes is planned as RF64.
RenderPlan PlanRender(const RenderOptions& options);

// Runs the command line args (without the program's name). Returns the exit code: 0, or
// cli::ExitFailure after a message on io.Err.
int RunRender(const std::vector<std::string>& args, cli::Streams& io);

}  // namespace render
