/*
 * Turns the bytes of a file or of standard input into a song image, or gives up through Fail with
 * a message naming the input. Both ways in share the size limit and the checker, but only TakeSong
 * assembles a source. The code relies on Fail not returning.
 */
#include "tools/cli/SongInput.h"

#include "tools/cli/CommandLine.h"
#include "tools/cli/Files.h"
#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongCheck.h"
#include "tools/songlib/SongFormat.h"

using songlib::AssembleSong;
using songlib::CheckSongImage;

namespace cli {

std::vector<std::uint8_t> ReadSongImage(const std::string& path) {
  const std::string data = ReadInput(path, songfmt::MaxImageSize, "over 65536 bytes, larger than any song image");
  const std::vector<std::uint8_t> image(data.begin(), data.end());
  std::string problem;
  if (!CheckSongImage(image.data(), image.size(), problem)) {
    // Asked only once the checker has refused the data, so whatever passes as an image is taken as
    // one.
    if (songfmt::LooksLikeSongSource(data)) {
      Fail(InputName(path) + ": is a song source, not a song image: assemble it first (vellomar-songc " +
           (IsStandardStream(path) ? std::string("SOURCE") : path) + " -o IMAGE)");
    }
    Fail(InputName(path) + ": " + problem);
  }
  return image;
}

Song TakeSong(const std::string& data, const std::string& name) {
  Song song;
  if (songfmt::LooksLikeSongSource(data)) {
    song.FromSource = true;
    std::string error;
    if (!AssembleSong(data, name, song.Image, error, &song.Annotations)) Fail(error);
    return song;
  }
  // ReadSong reads up to 64 MiB because a source may be longer than its image, so the image limit
  // has to be applied here.
  if (data.size() > songfmt::MaxImageSize) Fail(name + ": over 65536 bytes, larger than any song image, and no song source");
  song.Image.assign(data.begin(), data.end());
  std::string problem;
  if (!CheckSongImage(song.Image.data(), song.Image.size(), problem)) Fail(name + ": " + problem);
  return song;
}

Song ReadSong(const std::string& path) {
  return TakeSong(ReadInput(path, MaxSourceSize, "over 64 MiB, far larger than any song source"), InputName(path));
}

}  // namespace cli
