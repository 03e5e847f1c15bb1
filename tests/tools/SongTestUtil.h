// Helpers for the song toolchain's tests: small sources, their images, files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/songlib/SongAssemble.h"

using Bytes = std::vector<std::uint8_t>;

// A complete small song: one stay program, three instruments on it, one pattern that all three
// voices play. Its image is 37 bytes: header 0-11, order row 12-14, pattern table 15-16,
// pattern 17-21 (64 00 1F 08 62), instruments 22-30, program table 31-32, step 33-36.
inline std::string SmallSong(const std::string& patternBody = "  inst plain\n  E2 8\n",
                             const std::string& programBody = "  0 pulse hold 0 width 2048 stay\n",
                             const std::string& header = "load 0x1500\nspeed 12\norderlength 3\n") {
  return header +
         "\nprogram beep\n" + programBody + "end\n\n"
         "instrument plain   program beep  attack 0 decay 0 sustain 10 release 6\n"
         "instrument second  program 0     attack 1 decay 2 sustain 3 release 4\n"
         "instrument lead    program beep  attack 7 decay 8 sustain 10 release 10\n\n"
         "pattern tune\n" + patternBody + "end\n\n"
         "order\n  tune tune tune\nend\n";
}

// Assembles source text; fails the test with the assembler's message if it is refused.
inline Bytes MustAssemble(const std::string& source, const std::string& name = "test.song") {
  Bytes image;
  std::string error;
  EXPECT_TRUE(songlib::AssembleSong(source, name, image, error)) << error;
  return image;
}

// Image offset of a song address, and the bytes of pattern 0 and program 0 of a small image
// (pattern 0 runs up to the instrument table, program 0 is the last one and runs to the end).
inline std::uint16_t Offset(const Bytes& image, std::size_t wordAt) {
  const auto base = static_cast<std::uint16_t>((image[0] | image[1] << 8) - 2);
  return static_cast<std::uint16_t>((image[wordAt] | image[wordAt + 1] << 8) - base);
}
inline Bytes FirstPattern(const Bytes& image) {
  const std::uint16_t table = Offset(image, 2);
  return Bytes(image.begin() + Offset(image, table), image.begin() + Offset(image, 4));
}
inline Bytes LastProgram(const Bytes& image) {
  const std::uint16_t table = Offset(image, 6);
  return Bytes(image.begin() + Offset(image, table), image.end());
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The conformance vectors' images, from tests/data/vectors (VELLOMAR_TEST_DATA names the
// calling folder's data, so the path is taken from the source root).
inline std::vector<std::filesystem::path> VectorImages() {
  std::vector<std::filesystem::path> paths;
  const auto dir = std::filesystem::path(VELLOMAR_SOURCE_DIR) / "tests" / "data" / "vectors";
  if (!std::filesystem::is_directory(dir)) return paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("img", 0) == 0 && entry.path().extension() == ".bin") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A fresh, empty folder for one test's files.
inline std::filesystem::path ScratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vellomar-songc-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                    std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The tune's source and its image as the build wrote it.
inline std::filesystem::path TuneSource() { return std::filesystem::path(VELLOMAR_SOURCE_DIR) / "song" / "vellomar.song"; }
inline std::filesystem::path BuiltTune() { return std::filesystem::path(VELLOMAR_BUILD_DIR) / "song" / "vellomar.bin"; }
