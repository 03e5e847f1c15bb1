#include "tools/cli/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tools/cli/CommandLine.h"

// The few calls that differ between the platforms.
#ifdef _WIN32
namespace {
constexpr int BinaryMode = _O_BINARY;  // no carriage return put before each byte 10
int Close(int fd) { return _close(fd); }
long long ReadSome(int fd, void* data, std::size_t bytes) { return _read(fd, data, static_cast<unsigned>(bytes)); }
long long WriteSome(int fd, const void* data, std::size_t bytes) { return _write(fd, data, static_cast<unsigned>(bytes)); }
bool Writable(const std::string&) { return true; }  // the rename says so
void SetBinary(int fd) { _setmode(fd, _O_BINARY); }
int CreateExclusive(const std::string& path) {
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
void KeepMode(int, const std::string&) {}
void RemoveOnSignal(const std::string&, bool) {}
#else
namespace {
constexpr int BinaryMode = 0;
int Close(int fd) { return ::close(fd); }
long long ReadSome(int fd, void* data, std::size_t bytes) { return ::read(fd, data, bytes); }
long long WriteSome(int fd, const void* data, std::size_t bytes) { return ::write(fd, data, bytes); }
bool Writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }
void SetBinary(int) {}
int CreateExclusive(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// A replaced file keeps its permissions; a new one gets those that the umask leaves of 0666,
// as if it had been created in place.
void KeepMode(int fd, const std::string& destination) {
  struct stat st {};
  mode_t mode;
  if (::stat(destination.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
}

// Temporary files still there when the program is interrupted are removed before it ends.
constexpr int MostTemporaries = 16;
std::array<std::array<char, 4096>, MostTemporaries> Temporaries{};

void RemoveTemporaries(int signal) {
  for (auto& path : Temporaries) {
    if (path[0] != '\0') ::unlink(path.data());
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void RemoveOnSignal(const std::string& path, bool add) {
  static bool installed = false;
  if (!installed) {
    // A signal that is ignored (nohup, a background job of a script) stays ignored.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
      if (std::signal(s, RemoveTemporaries) == SIG_IGN) std::signal(s, SIG_IGN);
    }
    installed = true;
  }
  for (auto& slot : Temporaries) {
    if (add && slot[0] == '\0' && path.size() < slot.size()) {
      std::memcpy(slot.data(), path.c_str(), path.size() + 1);
      return;
    }
    if (!add && path == slot.data()) {
      slot[0] = '\0';
      return;
    }
  }
}
#endif

}  // namespace

namespace fs = std::filesystem;

namespace cli {

std::string InputName(const std::string& path) { return IsStandardStream(path) ? "standard input" : path; }
std::string OutputName(const std::string& path) { return IsStandardStream(path) ? "standard output" : path; }

namespace {

enum class Kind { Missing, Folder, Regular, Other, Unknown };

Kind KindOf(const std::string& path, int& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = errno;
    return error == ENOENT ? Kind::Missing : Kind::Unknown;
  }
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  if (S_ISREG(st.st_mode)) return Kind::Regular;
  return Kind::Other;
}

std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

void WriteAll(int fd, const void* data, std::size_t bytes, const std::string& name) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const long long n = WriteSome(fd, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(name + ": cannot be written: " + SystemError(n < 0 ? errno : ENOSPC));
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string ReadInput(const std::string& path, std::size_t limit, const std::string& tooLarge) {
  const std::string name = InputName(path);
  int fd = 0;
  if (IsStandardStream(path)) {
    SetBinary(0);
  } else {
    // Judged before it is opened: opening a pipe would wait for a writer, a device may never end.
    int error = 0;
    switch (KindOf(path, error)) {
      case Kind::Missing:
      case Kind::Unknown: Fail(path + ": cannot open: " + SystemError(error));
      case Kind::Folder: Fail(path + ": is a folder, not a file");
      case Kind::Other: Fail(path + ": is not a regular file (a device, a pipe or a socket)");
      case Kind::Regular: break;
    }
    fd = ::open(path.c_str(), O_RDONLY | BinaryMode);
    if (fd < 0) Fail(path + ": cannot open: " + SystemError(errno));
  }
  // At most one byte more than the limit is read: enough to tell that the input is too large.
  std::string data;
  std::vector<char> buffer(65536);
  while (true) {
    const std::size_t room = std::min(buffer.size(), limit + 1 - data.size());
    const long long n = ReadSome(fd, buffer.data(), room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      if (fd != 0) Close(fd);
      Fail(name + ": cannot read: " + SystemError(error));
    }
    if (n == 0) break;
    data.append(buffer.data(), static_cast<std::size_t>(n));
    if (data.size() > limit) {
      if (fd != 0) Close(fd);
      Fail(name + ": " + tooLarge);
    }
  }
  if (fd != 0) Close(fd);
  return data;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (IsStandardStream(a) || IsStandardStream(b)) return false;
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
  if (!committed_) Discard();
}

void OutputFile::Check() const {
  if (IsStandardStream(path_)) return;
  int error = 0;
  switch (KindOf(path_, error)) {
    case Kind::Folder: Fail(path_ + ": is a folder");
    case Kind::Unknown: Fail(path_ + ": " + SystemError(error));
    case Kind::Other: return;
    case Kind::Regular:
      if (!Writable(path_)) Fail(path_ + ": cannot be replaced: " + SystemError(errno));
      [[fallthrough]];
    case Kind::Missing: {
      const std::string folder = FolderOf(path_);
      int folderError = 0;
      const Kind kind = KindOf(folder, folderError);
      if (kind == Kind::Missing) Fail(path_ + ": cannot be created: the folder " + folder + " does not exist");
      if (kind != Kind::Folder) Fail(path_ + ": cannot be created: " + folder + " is not a folder");
      if (!Writable(folder)) Fail(path_ + ": cannot be created in " + folder + ": " + SystemError(errno));
      return;
    }
  }
}

void OutputFile::Open(bool seekable) {
  Check();
  if (IsStandardStream(path_)) {
    SetBinary(1);
    direct_ = true;
    deviceFd_ = 1;
  } else {
    int error = 0;
    if (KindOf(path_, error) == Kind::Other) {
      direct_ = true;
      deviceFd_ = ::open(path_.c_str(), O_WRONLY | BinaryMode);
      if (deviceFd_ < 0) Fail(path_ + ": cannot open: " + SystemError(errno));
    }
  }
  if (direct_) {
    if (!seekable) {
      fd_ = deviceFd_;
      return;
    }
    std::FILE* copy = std::tmpfile();
    if (!copy) Fail(Name() + ": no temporary file for it: " + SystemError(errno));
    fd_ = ::dup(fileno(copy));
    std::fclose(copy);
    if (fd_ < 0) Fail(Name() + ": no temporary file for it: " + SystemError(errno));
    return;
  }
  std::error_code ec;
  const fs::path resolved = fs::exists(path_, ec) ? fs::canonical(path_, ec) : fs::path(path_);
  destination_ = ec ? path_ : resolved.string();
  const std::string folder = FolderOf(destination_);
  const std::string base = fs::path(destination_).filename().string();
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    const std::string candidate = folder + "/." + base + "." + std::to_string(random() % 1000000000) + ".part";
    fd_ = CreateExclusive(candidate);
    if (fd_ >= 0) {
      temporary_ = candidate;
    } else if (errno != EEXIST) {
      Fail(path_ + ": cannot be created in " + folder + ": " + SystemError(errno));
    }
  }
  if (fd_ < 0) Fail(path_ + ": cannot be created in " + folder + ": " + SystemError(EEXIST));
  RemoveOnSignal(temporary_, true);
  KeepMode(fd_, destination_);
}

void OutputFile::Write(const void* data, std::size_t bytes) { WriteAll(fd_, data, bytes, Name()); }

void OutputFile::Finish() {
  if (finished_) return;
  if (direct_ && fd_ != deviceFd_) {
    // The anonymous copy goes out now that it is complete.
    if (::lseek(fd_, 0, SEEK_SET) != 0) Fail(Name() + ": cannot read back its temporary file: " + SystemError(errno));
    std::vector<char> buffer(1 << 20);
    while (true) {
      const long long n = ReadSome(fd_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail(Name() + ": cannot read back its temporary file: " + SystemError(errno));
      if (n == 0) break;
      WriteAll(deviceFd_, buffer.data(), static_cast<std::size_t>(n), Name());
    }
    Close(fd_);
    fd_ = deviceFd_;
  }
  deviceFd_ = -1;
  if (fd_ >= 0 && fd_ != 1) {
    const int fd = fd_;
    fd_ = -1;
    if (Close(fd) != 0) Fail(Name() + ": cannot be written: " + SystemError(errno));
  }
  fd_ = -1;
  finished_ = true;
}

void OutputFile::Commit() {
  Finish();
  if (!temporary_.empty()) {
    std::error_code ec;
    fs::rename(temporary_, destination_, ec);
    if (ec) Fail(path_ + ": cannot be put in place: " + ec.message());
    RemoveOnSignal(temporary_, false);
    temporary_.clear();
  }
  committed_ = true;
}

void OutputFile::Discard() {
  if (fd_ >= 0 && fd_ != 1) Close(fd_);
  if (deviceFd_ > 1 && deviceFd_ != fd_) Close(deviceFd_);
  fd_ = deviceFd_ = -1;
  if (!temporary_.empty()) {
    std::error_code ec;
    fs::remove(temporary_, ec);
    RemoveOnSignal(temporary_, false);
    temporary_.clear();
  }
}

void CommitAll(const std::vector<OutputFile*>& outputs) {
  for (OutputFile* o : outputs) o->Finish();
  for (OutputFile* o : outputs) o->Commit();
}

}  // namespace cli
