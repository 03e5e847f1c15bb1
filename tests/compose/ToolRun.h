// What the tests of the composer's programs share: running a tool of the build as a shell does,
// reading what it wrote, and a folder of each test's own.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace composetest {

namespace fs = std::filesystem;

struct ToolRun {
  int ExitCode;
  std::string Out, Err;
};

inline ToolRun RunTool(const std::string& tool, const std::string& arguments) {
  const fs::path err = fs::temp_directory_path() / ("compose-tool-err-" + std::to_string(::getpid()));
  const std::string command = std::string(VELLOMAR_BUILD_DIR) + "/" + tool + " " + arguments + " 2>" + err.string();
  ToolRun run{};
  std::FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  run.Err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  fs::remove(err);
  return run;
}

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
