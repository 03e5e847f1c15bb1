// Reading the tools' inputs and writing their outputs so that a bad input or a failed write
// never leaves a broken file behind: an input is read only from a regular file (or standard
// input) and only up to a limit; an output is written into a temporary file in the folder of
// its destination and renamed into place only once it is complete, so that an existing file
// stays as it was until the new one replaces it whole. Every write and every close is checked,
// and a failure names the file and the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// Called first in a tool's main: a standard descriptor (0, 1, 2) that the tool was started
// without is taken by /dev/null opened the wrong way round, so that no file the tool opens
// becomes its standard output (where its text would go into the file) and reading or writing
// the missing stream fails as it would have.
void HoldStandardDescriptors();

// "-" stands for standard input or standard output.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }
std::string InputName(const std::string& path);   // the path, or "standard input"
std::string OutputName(const std::string& path);  // the path, or "standard output"

// The whole content of path ("-": standard input). Refused with a message naming the reason:
// a path that is missing, unreadable, a folder or anything but a regular file; more than limit
// bytes (at most limit + 1 are read), with tooLarge as the reason.
std::string ReadInput(const std::string& path, std::size_t limit, const std::string& tooLarge);

// True if the two paths name the same file: the same folder and name once links are followed
// (the folder's, and a link at the end, even one to a file not there yet), or the same file.
bool SameFile(const std::string& a, const std::string& b);

// True if the path (not "-") leads to the file that descriptor fd is open on: /dev/stdin, a
// /proc/self/fd link or the very file that standard input or output was redirected from or to.
bool NamesDescriptor(const std::string& path, int fd);

// True if the path leads to something other than a folder or a regular file: a device, a pipe
// or a socket, which is written as it is and has no name beside it for more files.
bool IsDeviceOrPipe(const std::string& path);

// Refuses outputs, before anything is written, that are larger than the free space of their
// file systems: each pair is an output and its size, those on one file system together. A size
// of 0 (not known) and standard output, devices and pipes are not judged.
void CheckRoom(const std::vector<std::pair<std::string, std::uint64_t>>& outputs);

// One output of a run. Open makes the temporary file (or, for standard output, a device or a
// pipe, takes it as it is); Write appends; Finish completes it (a temporary copy goes to a
// device or pipe then); Commit renames it into place. An output that is not committed leaves
// nothing behind: its temporary file is removed when the object goes, or when the program is
// interrupted.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& Path() const { return path_; }
  std::string Name() const { return OutputName(path_); }

  // What can be known before the output is opened: a folder, a missing folder or a file
  // that cannot be replaced is refused here.
  void Check() const;

  // Opens the output. Formats that go back to their header once they know their size need a
  // seekable file: for a destination that is not one (standard output, a pipe, a device) they
  // are written into an anonymous temporary file that Finish copies out.
  void Open(bool seekable);

  int Descriptor() const { return fd_; }
  void Write(const void* data, std::size_t bytes);
  void Finish();
  void Commit();

 private:
  friend void CommitAll(const std::vector<OutputFile*>& outputs);
  void PutInPlace();
  void TakeBack();
  void DropKept();
  void Discard();

  std::string path_;         // as given
  std::string destination_;  // the file that is replaced (links followed)
  std::string temporary_;    // the temporary file in the destination's folder, if any
  std::string kept_;         // the replaced file, kept beside until every output is in place
  int fd_ = -1;              // where the bytes go now
  int deviceFd_ = -1;        // a device or pipe that an anonymous copy goes to at Finish
  bool direct_ = false;      // written straight to standard output, a device or a pipe
  bool finished_ = false;
  bool committed_ = false;
  bool placed_ = false;      // renamed into place by the commit under way
};

// Finishes every output, checks every final name, then renames each into place: if any of them
// cannot be completed or put in place, none replaces its destination (the ones already renamed
// are undone: each old file is kept beside until the last rename is done).
void CommitAll(const std::vector<OutputFile*>& outputs);

}  // namespace cli
