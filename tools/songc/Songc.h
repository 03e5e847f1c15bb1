// vellomar-songc, the song toolchain's command line, as a function so that the tests can run
// it in-process: assemble a song source, disassemble or check a song image, report on either.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace songc {

constexpr int SongcBadInput = 2;  // exit code for bad arguments, sources, images and files

// Runs the command line args (without the program name), writing results to out and messages
// to err. Returns the exit code: 0 on success, SongcBadInput on any failure.
int RunSongc(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace songc
