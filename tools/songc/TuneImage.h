// The built-in tune's build step: a song source assembled into the song image, written as a
// file and as C++ source that defines the constant SongImage, and held to the size the build
// expects. vellomar-songc does the same with -o, --cpp and --expect-size; the build runs
// vellomar-tune-image, which links the song library alone, so that building the player
// compiles none of the composer's tools.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace songc {

// The image as C++ source defining SongImage and SongImageSize (song/SongImage.h), from the
// source named from ("-" is standard input), made by the tool of that name.
std::string SongImageCpp(const std::vector<std::uint8_t>& image, const std::string& from, const std::string& tool);

// Fails (cli::Fail) when expected is given and the image is not that many bytes long.
void ExpectSongImageSize(const std::vector<std::uint8_t>& image, const std::string& name,
                         std::optional<long long> expected);

// vellomar-tune-image SOURCE [-o IMAGE] [--cpp FILE] [--expect-size N]: args without the
// program's name; a message to err. The outputs are files, written both or neither. Returns 0, or cli::ExitFailure with one message.
int RunTuneImage(const std::vector<std::string>& args, std::ostream& err);

}  // namespace songc
