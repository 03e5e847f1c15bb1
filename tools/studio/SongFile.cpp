#include "tools/studio/SongFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongCheck.h"
#include "tools/songlib/SongFormat.h"

namespace {

// The largest source the studio reads: far beyond what an image of 65536 bytes can come from.
constexpr std::size_t MaxSourceBytes = 16 << 20;

}  // namespace

bool LooksLikeImage(const std::string& bytes) {
  for (unsigned char c : bytes) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
  }
  return false;
}

bool LoadSong(const std::string& path, std::vector<std::uint8_t>& image, std::string& problem) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    problem = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    problem = path + ": not a regular file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = path + ": " + std::strerror(errno);
    return false;
  }
  std::string bytes(MaxSourceBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > MaxSourceBytes) {
    problem = path + ": more than " + std::to_string(MaxSourceBytes >> 20) + " MiB, too large for a song";
    return false;
  }
  if (LooksLikeImage(bytes)) {
    if (bytes.size() > songfmt::MaxImageSize) {
      problem = path + ": " + std::to_string(bytes.size()) + " bytes, more than a song image can hold (" +
                std::to_string(songfmt::MaxImageSize) + ")";
      return false;
    }
    std::string why;
    if (!CheckSongImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), why)) {
      problem = path + ": " + why;
      return false;
    }
    image.assign(bytes.begin(), bytes.end());
    return true;
  }
  return AssembleSong(bytes, path, image, problem);
}

std::string SongTitle(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string SectionName(const std::vector<std::uint8_t>&, int) { return ""; }

Reread RereadSong(const StudioSong& last, std::shared_ptr<const StudioSong>& next, std::string& problem) {
  auto song = std::make_shared<StudioSong>();
  if (!LoadSong(last.Path, song->Image, problem)) return Reread::Refused;
  if (song->Image == last.Image) return Reread::Unchanged;
  song->Version = last.Version + 1;
  song->Path = last.Path;
  next = std::move(song);
  return Reread::NewVersion;
}
