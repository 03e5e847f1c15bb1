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
#include <mutex>
#include <random>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <pthread.h>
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
struct SignalsHeld {  // nothing to hold back
  SignalsHeld() {}
  ~SignalsHeld() {}
};
void UndoOnSignal(const std::string&, const std::string&, bool) {}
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

// Temporary files still there when the program is ended by a signal are removed before it ends;
// a commit under way is undone (each replaced file put back, each new one removed), so that a
// signal leaves all the outputs of a run as they were. The handler reads only these fixed slots,
// each published by its flag once its text is written.
constexpr int MostTemporaries = 16;
struct Slot {
  volatile std::sig_atomic_t Used = 0;
  std::array<char, 4096> Path{};
  std::array<char, 4096> Kept{};  // for an undo: the old file kept beside, or empty for a new file
};
std::array<Slot, MostTemporaries> Temporaries{};
std::array<Slot, MostTemporaries> Undos{};

void RemoveTemporaries(int signal) {
  for (Slot& slot : Temporaries) {
    if (slot.Used) ::unlink(slot.Path.data());
  }
  for (std::size_t i = Undos.size(); i-- > 0;) {
    Slot& slot = Undos[i];
    if (!slot.Used) continue;
    if (slot.Kept[0] != '\0') {
      ::rename(slot.Kept.data(), slot.Path.data());
    } else {
      ::unlink(slot.Path.data());
    }
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Every signal whose default action ends the process; one that is ignored (nohup, a background
// job of a script) or handled already (a sanitizer's) stays as it is.
void InstallSignalCleanupOnce() {
  std::vector<int> endings = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                              SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGSTKFLT
  endings.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
  endings.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  endings.push_back(SIGPWR);
#endif
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) endings.push_back(s);
  for (int s : endings) {
    struct sigaction current {};
    if (::sigaction(s, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction handler {};
    handler.sa_handler = RemoveTemporaries;
    sigemptyset(&handler.sa_mask);
    ::sigaction(s, &handler, nullptr);
  }
}

void InstallSignalCleanup() {
  static std::once_flag once;
  std::call_once(once, InstallSignalCleanupOnce);
}

bool Fill(Slot& slot, const std::string& path, const std::string& kept) {
  if (path.size() >= slot.Path.size() || kept.size() >= slot.Kept.size()) return false;
  std::memcpy(slot.Path.data(), path.c_str(), path.size() + 1);
  std::memcpy(slot.Kept.data(), kept.c_str(), kept.size() + 1);
  slot.Used = 1;
  return true;
}

void Remember(std::array<Slot, MostTemporaries>& slots, const std::string& path, const std::string& kept, bool add) {
  static std::mutex mutex;  // outputs may be opened and closed on several threads
  const std::lock_guard<std::mutex> lock(mutex);
  InstallSignalCleanup();
  for (Slot& slot : slots) {
    if (add && !slot.Used && Fill(slot, path, kept)) return;
    if (!add && slot.Used && path == slot.Path.data()) {
      slot.Used = 0;
      return;
    }
  }
}

void RemoveOnSignal(const std::string& path, bool add) { Remember(Temporaries, path, "", add); }

// Holds the signals back while a temporary file is made and noted, so that no signal in between
// can leave it behind: one that comes meanwhile is handled once it is noted.
class SignalsHeld {
 public:
  SignalsHeld() {
    InstallSignalCleanup();
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};
void UndoOnSignal(const std::string& destination, const std::string& kept, bool add) { Remember(Undos, destination, kept, add); }
#endif

}  // namespace

namespace fs = std::filesystem;

namespace cli {

void HoldStandardDescriptors() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
#endif
}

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

// The file that a path names: its folder without links, "." or "..", and the name in it after
// following every link at the end, whether the file it leads to exists or not.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return path;
  for (int hops = 0; hops < 40; ++hops) {
    const fs::file_status status = fs::symlink_status(p, ec);
    if (ec || !fs::is_symlink(status)) break;
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  const fs::path name = p.filename();
  if (name.empty() || name == "." || name == "..") {
    const fs::path whole = fs::weakly_canonical(p, ec);
    return ec ? p.string() : whole.string();
  }
  const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
  return ec ? p.string() : (folder / name).string();
}

// The longest name that the folder's file system takes.
std::size_t LongestName(const std::string& folder) {
#ifdef _WIN32
  (void)folder;
  return 255;
#else
  const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? static_cast<std::size_t>(most) : 255;
#endif
}

// A hidden name in the folder for a file that stands in for base: ".BASE.NUMBER.part", with
// BASE cut (at a character's start) so that the whole name fits where base itself just fits.
std::string HiddenName(const std::string& folder, const std::string& base, std::uint64_t number, const char* suffix) {
  const std::string tail = "." + std::to_string(number % 1000000000) + suffix;
  const std::size_t most = LongestName(folder);
  std::size_t keep = base.size();
  if (1 + keep + tail.size() > most) {
    keep = most > 1 + tail.size() ? most - 1 - tail.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  }
  return folder + "/." + base.substr(0, keep) + tail;
}

std::uint64_t RandomNumber() {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  const std::lock_guard<std::mutex> lock(mutex);
  return random();
}

// "33.6 GB": a byte count for a reader.
std::string Rounded(std::uint64_t bytes) {
  const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1000 && unit < 5) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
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
  if (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec)) return true;  // hard links too
  return Resolved(a) == Resolved(b);
}

bool NamesDescriptor(const std::string& path, int fd) {
  struct stat named {};
  struct stat open {};
  return !IsStandardStream(path) && ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool IsDeviceOrPipe(const std::string& path) {
  int error = 0;
  return !IsStandardStream(path) && KindOf(path, error) == Kind::Other;
}

void CheckRoom(const std::vector<std::pair<std::string, std::uint64_t>>& outputs) {
  struct Group {
    std::string First, Folder;
    int Outputs = 0;
    std::uint64_t Bytes = 0;
  };
  std::vector<std::pair<std::uint64_t, Group>> groups;  // by the device of the folder
  for (const auto& [path, bytes] : outputs) {
    int error = 0;
    if (IsStandardStream(path) || bytes == 0) continue;
    const Kind kind = KindOf(path, error);
    if (kind != Kind::Regular && kind != Kind::Missing) continue;  // a device or a pipe takes what it takes
    const std::string folder = FolderOf(Resolved(path));
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) continue;  // Check says why
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == device; });
    if (at == groups.end()) {
      groups.push_back({device, Group{path, folder}});
      at = groups.end() - 1;
    }
    ++at->second.Outputs;
    at->second.Bytes += bytes;
  }
  for (const auto& [device, group] : groups) {
    std::error_code ec;
    const fs::space_info space = fs::space(group.Folder, ec);
    if (ec || space.available == static_cast<std::uintmax_t>(-1) || group.Bytes <= space.available) continue;
    const std::string needs = std::to_string(group.Bytes) + " bytes (" + Rounded(group.Bytes) + ")";
    const std::string free = std::to_string(space.available) + " bytes (" + Rounded(space.available) + ") free";
    if (group.Outputs == 1) {
      Fail(group.First + ": needs " + needs + ", and its file system has only " + free);
    }
    Fail(group.First + " and the " + std::to_string(group.Outputs - 1) + " other outputs beside it need " + needs +
         ", and their file system has only " + free);
  }
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
  if (!committed_) Discard();
}

void OutputFile::Check() const {
  if (IsStandardStream(path_)) return;
  const std::string destination = Resolved(path_);
  int error = 0;
  switch (KindOf(path_, error)) {
    case Kind::Folder: Fail(path_ + ": is a folder");
    case Kind::Unknown: Fail(path_ + ": " + SystemError(error));
    case Kind::Other: return;
    case Kind::Regular:
      if (!Writable(path_)) Fail(path_ + ": cannot be replaced: " + SystemError(errno));
      [[fallthrough]];
    case Kind::Missing: {
      const std::string folder = FolderOf(destination);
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
  // A link is followed, to an existing file or to a new one.
  destination_ = Resolved(path_);
  const std::string folder = FolderOf(destination_);
  const std::string base = fs::path(destination_).filename().string();
  int error = EEXIST;
  {
    const SignalsHeld held{};
    for (int attempt = 0; attempt < 100 && fd_ < 0 && error == EEXIST; ++attempt) {
      const std::string candidate = HiddenName(folder, base, RandomNumber(), ".part");
      fd_ = CreateExclusive(candidate);
      if (fd_ >= 0) {
        temporary_ = candidate;
        RemoveOnSignal(temporary_, true);
      } else {
        error = errno;
      }
    }
  }
  if (fd_ < 0) Fail(path_ + ": cannot be created in " + folder + ": " + SystemError(error));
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

void OutputFile::Commit() { CommitAll({this}); }

// The complete file takes its destination's place. An old file there is kept beside it, under a
// hidden name (a second link where the file system has them, so that the name is never
// missing), until every output of the run is in place.
void OutputFile::PutInPlace() {
  if (committed_) return;
  if (!temporary_.empty()) {
    const SignalsHeld held{};  // a signal meanwhile finds the old file noted beside the new one
    std::error_code ec;
    const std::string folder = FolderOf(destination_);
    const bool replaces = fs::exists(fs::symlink_status(destination_, ec));
    bool keptByLink = false;
    for (int attempt = 0; replaces && attempt < 100 && kept_.empty(); ++attempt) {
      const std::string candidate = HiddenName(folder, fs::path(destination_).filename().string(), RandomNumber(), ".old");
      fs::create_hard_link(destination_, candidate, ec);
      if (!ec) {
        kept_ = candidate;
        keptByLink = true;
      } else if (ec != std::errc::file_exists) {
        fs::rename(destination_, candidate, ec);  // no second links here: set aside
        if (ec) Fail(path_ + ": cannot be put in place: its old file cannot be kept aside: " + ec.message());
        kept_ = candidate;
      }
    }
    if (replaces && kept_.empty()) Fail(path_ + ": cannot be put in place: no name to keep its old file aside");
    UndoOnSignal(destination_, kept_, true);
    fs::rename(temporary_, destination_, ec);
    if (ec) {
      const std::string reason = ec.message();
      std::error_code ignored;
      if (!kept_.empty() && !keptByLink) fs::rename(kept_, destination_, ignored);
      if (keptByLink) fs::remove(kept_, ignored);
      UndoOnSignal(destination_, kept_, false);
      kept_.clear();
      Fail(path_ + ": cannot be put in place: " + reason);
    }
    RemoveOnSignal(temporary_, false);
    temporary_.clear();
    placed_ = true;
  }
  committed_ = true;
}

// Undoes PutInPlace: the old file back, or the new one removed where there was none.
void OutputFile::TakeBack() {
  if (!placed_) return;
  std::error_code ec;
  if (!kept_.empty()) {
    fs::rename(kept_, destination_, ec);
  } else {
    fs::remove(destination_, ec);
  }
  UndoOnSignal(destination_, kept_, false);
  kept_.clear();
  placed_ = false;
}

void OutputFile::DropKept() {
  if (placed_) UndoOnSignal(destination_, kept_, false);
  if (!kept_.empty()) {
    std::error_code ec;
    fs::remove(kept_, ec);
    kept_.clear();
  }
  placed_ = false;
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
  // Every final name is judged again before the first is replaced: a folder or a file that
  // cannot be replaced may have come there while the outputs were written.
  for (OutputFile* o : outputs) {
    if (!o->committed_) o->Check();
  }
  std::vector<OutputFile*> placed;
  try {
    for (OutputFile* o : outputs) {
      o->PutInPlace();
      placed.push_back(o);
    }
  } catch (const Failure&) {
    for (auto o = placed.rbegin(); o != placed.rend(); ++o) (*o)->TakeBack();
    throw;
  }
  for (OutputFile* o : outputs) o->DropKept();
}

}  // namespace cli
