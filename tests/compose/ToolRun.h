// What the tests of the composer's programs share: running a tool of the build as a shell does,
// reading what it wrote, and a folder of each test's own.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/ShellRun.h"

namespace composetest {

namespace fs = std::filesystem;

using ToolRun = ShellRun;

inline ToolRun RunTool(const std::string& tool, const std::string& arguments) { return RunBuilt(tool, arguments); }

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own for a test's files.
inline fs::path Folder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::temp_directory_path() / ("vellomar-compose-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace composetest
