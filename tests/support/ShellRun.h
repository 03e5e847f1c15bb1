// Running a command line as a user's shell runs it, for the tests that start the real programs:
// one place for the pipe, the exit code and the standard error kept apart.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

struct ShellRun {
  int ExitCode = -1;  // -1 when the shell did not exit by itself (a signal)
  std::string Out;    // standard output, raw bytes
  std::string Err;    // standard error, unless the command sends it elsewhere itself (2>&1)
};

// Runs command with sh -c. Its redirections and pipes apply as written; the standard error of
// the whole command line is kept apart from its standard output.
inline ShellRun RunShell(const std::string& command) {
  static std::atomic<int> runs{0};
  const std::filesystem::path errFile =
      std::filesystem::temp_directory_path() /
      ("vellomar-shell-err-" + std::to_string(::getpid()) + "-" + std::to_string(runs++));
  const std::string line = "{ " + command + "\n} 2>" + errFile.string();
  ShellRun run;
  std::FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return run;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.Out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile, std::ios::binary);
  run.Err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::filesystem::remove(errFile);
  return run;
}

// A program of this build (VELLOMAR_BUILD_DIR/program) with the words after it, which may
// redirect; before goes ahead of it on the command line (a ulimit, a trap).
inline ShellRun RunBuilt(const std::string& program, const std::string& arguments, const std::string& before = "") {
  return RunShell(before + VELLOMAR_BUILD_DIR "/" + program + " " + arguments);
}
