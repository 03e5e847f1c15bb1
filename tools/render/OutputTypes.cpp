/*
 * Holds the table of output types and finds entries in it by name or by file extension, ignoring
 * case. The table is built on the first call and never changes, so the pointers handed out stay
 * valid while the program runs. Both lookups give null when nothing matches, and the caller must
 * check for it.
 */
#include "tools/render/OutputTypes.h"

#include <cctype>

namespace render {

namespace {

// A 32-bit size field counts at most 4 GiB, header and tags included.
constexpr std::uint64_t FourGiB = 0xFFFFFFFFull - 4096;
// FLAC counts the samples of a stream in 36 bits.
constexpr std::int64_t FlacFrames = (std::int64_t{1} << 36) - 1;

const std::vector<Encoding> Pcm = {Encoding::S16, Encoding::S24, Encoding::F32};

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
  // which a plain char may hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

const std::vector<OutputType>& OutputTypes() {
  // The last three columns are Tags, MaxDataBytes and MaxFrames. Names and extensions must be
  // lower case here, as the lookups lower only the text they are given.
  static const std::vector<OutputType> types = {
      {Container::Raw, "raw", "raw samples", {".raw", ".s16", ".pcm"}, Pcm, false, 0, 0},
      {Container::Wav, "wav", "WAV", {".wav"}, Pcm, true, FourGiB, 0},
      {Container::Rf64, "rf64", "RF64 (64-bit WAV)", {".rf64"}, Pcm, true, 0, 0},
      {Container::W64, "w64", "Wave64", {".w64"}, Pcm, false, 0, 0},
      {Container::Flac, "flac", "FLAC", {".flac"}, {Encoding::S16, Encoding::S24}, true, 0, FlacFrames},
      {Container::Ogg, "ogg", "Ogg Vorbis", {".ogg", ".oga"}, {}, true, 0, 0},
      {Container::Opus, "opus", "Ogg Opus", {".opus"}, {}, true, 0, 0},
      {Container::Aiff, "aiff", "AIFF", {".aiff", ".aif", ".aifc"}, Pcm, true, FourGiB, 0},
      {Container::Au, "au", "AU", {".au", ".snd"}, Pcm, false, FourGiB, 0},
  };
  return types;
}

const OutputType* OutputTypeNamed(std::string_view name) {
  const std::string lower = Lower(std::string(name));
  for (const OutputType& t : OutputTypes()) {
    if (t.Name == lower) return &t;
  }
  return nullptr;
}

const OutputType* OutputTypeOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, so "out.d/tune" has no type.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  const std::string extension = Lower(path.substr(dot));
  for (const OutputType& t : OutputTypes()) {
    for (const std::string& e : t.Extensions) {
      if (e == extension) return &t;
    }
  }
  return nullptr;
}

std::string OutputTypeNames() {
  std::string names;
  for (const OutputType& t : OutputTypes()) names += (names.empty() ? "" : ", ") + t.Name;
  return names;
}

}  // namespace render
