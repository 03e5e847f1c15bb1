/*
 * Puts the bytes in a randomly named file beside the target and renames it over the target only
 * once every byte is written and the file closed.
 */
#include "tools/compose/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

bool WriteFileSafely(const std::string& path, const std::string& bytes, std::string& problem) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    problem = path + ": cannot be written: it is a folder";
    return false;
  }
  // A name of its own in the same folder, so that the rename stays on one file system.
  std::random_device random;
  const std::string temporary = path + ".partial-" + std::to_string(random() % 1000000000u);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    problem = path + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose can change errno, so the write's error is kept before it. A failed close counts as a
  // failed write too, since buffered bytes may only be handed over there.
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    problem = path + ": cannot be written: " + std::strerror(written ? errno : writeError);
    std::remove(temporary.c_str());
    return false;
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    problem = path + ": cannot be written: " + ec.message();
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
