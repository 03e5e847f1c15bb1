/*
 * Loads a song from a file or standard input and leaves a playable image in SongInput, whichever
 * form it came in. ReadSong gathers the bytes up to a size limit and passes them to TakeSong,
 * which asks IsSongSource whether to assemble them or to check them as an image.
 */
#include "tools/songlib/SongInput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongCheck.h"

namespace {

// Far larger than any song: an image has at most 65536 bytes, a source a few hundred kilobytes.
constexpr std::size_t LargestInput = 64u << 20;

}  // namespace

bool IsSongSource(const std::uint8_t* bytes, std::size_t size) {
  std::size_t i = 0;
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
  for (std::size_t j = i; j < size; ++j) {
    const std::uint8_t b = bytes[j];
    if ((b < 32 && b != '\t' && b != '\n' && b != '\r' && b != '\f') || b == 127) return false;
  }
  while (i < size && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\f')) ++i;
  // Empty or blank input is not a source, so TakeSong gives it to the image checker.
  if (i == size) return false;
  const std::uint8_t first = bytes[i];
  return first == '#' || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
}

bool TakeSong(const std::vector<std::uint8_t>& bytes, const std::string& name, SongInput& song, std::string& problem) {
  // Clears what an earlier song left, so its notes cannot end up beside a new image.
  song = SongInput{};
  if (IsSongSource(bytes.data(), bytes.size())) {
    song.FromSource = true;
    std::size_t start = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    const std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    return AssembleSong(text, name, song.Image, problem, &song.Notes);
  }
  if (!CheckSongImage(bytes.data(), bytes.size(), problem)) {
    // The checker does not know the name, so it is added here; the assembler's messages already
    // begin with it.
    problem = name + ": " + problem;
    return false;
  }
  song.Image = bytes;
  return true;
}

bool ReadSong(const std::string& path, SongInput& song, std::string& problem) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  std::FILE* file = stdin;
  if (standardInput) {
#ifdef _WIN32
    // Text mode would turn CR LF into LF and take a byte 0x1A as the end of input.
    _setmode(_fileno(stdin), _O_BINARY);  // the bytes of an image as they are
#endif
  } else {
    file = std::fopen(path.c_str(), "rb");
    if (!file) {
      problem = path + ": cannot open: " + std::strerror(errno);
      return false;
    }
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  std::size_t n;
  bool tooLarge = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
    // Tested after each block, so memory use passes the limit by at most one buffer; exactly 64
    // MiB is still accepted.
    if (bytes.size() > LargestInput) {
      tooLarge = true;
      break;
    }
  }
  // fread returns 0 at the end and on an error alike, so the error flag tells them apart; it must
  // be read before the file is closed.
  const bool failed = std::ferror(file) != 0;
  if (!standardInput) std::fclose(file);
  if (tooLarge) {
    problem = name + ": over 64 MiB, far larger than any song source or image";
    return false;
  }
  if (failed) {
    problem = name + ": cannot be read" + (standardInput ? "" : " (is it a folder?)");
    return false;
  }
  return TakeSong(bytes, name, song, problem);
}
