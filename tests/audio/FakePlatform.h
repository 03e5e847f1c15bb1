// A fake Windows platform for the program's unit tests, in place of the stand-in (win32/) at
// link time. Every call goes into one log, in order, with its arguments; pointers are logged by
// the names the test gives them ("AudioPtr1", "buffer+900"). The console's text (std::cout)
// enters the log at every flush. The sound device is a fake DirectSound 8 with a buffer in
// memory whose play cursor the test sets; its methods return the results the test queues.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <windows.h>
#include <dsound.h>

// Thrown by the fake ExitProcess, so that a test sees the end of the process.
struct ProcessExit {
  UINT Code;
};

// Runs a step that must end the process, and gives its exit code (0, with a test failure,
// when the step returns instead).
template <typename Step>
UINT ExitCodeOf(Step step) {
  try {
    step();
  } catch (const ProcessExit& exit) {
    return exit.Code;
  }
  ADD_FAILURE() << "the process did not end";
  return 0;
}

struct FakePlatform {
  std::vector<std::string> Log;              // "Sleep 40", "Lock 0 96000 AudioPtr1 ... 2", "cout Output:    48000 Hz\n"
  std::map<const void*, std::string> Names;  // names of the places the program passes

  // The console.
  std::uint64_t SystemTime = 0;  // what GetSystemTimeAsFileTime reports
  bool HasConsole = true;  // FindWindowA finds the console window when its title is the one asked for
  std::string Title;       // the console's title as last set
  std::string Output;      // everything written to std::cout

  // The sound device.
  DWORD MaxRate = 48000;                                // DSCAPS.dwMaxSecondarySampleRate
  std::map<std::string, std::deque<HRESULT>> Results;  // results queued per method; DS_OK when none is left
  std::vector<std::uint8_t> Memory;                    // the buffer, dwBufferBytes, created filled with 0xEE
  DWORD PlayCursor = 0;                                // what GetCurrentPosition reports
  bool SecondRegionOnEntireLock = false;               // a whole-buffer Lock also hands out a second region
  std::vector<std::uint8_t> SecondRegion;              // that region: 16 bytes of 0xEE
  DSCAPS CapsAtCall{};                                 // the DSCAPS as GetCaps received it
  DSBUFFERDESC DescAtCall{};                           // the DSBUFFERDESC as CreateSoundBuffer received it
  WAVEFORMATEX FormatAtCall{};                         // and the format it pointed to

  HRESULT Take(const std::string& method);  // the next queued result of a method
  std::string Where(const void* p) const;   // a name, "buffer+N", "second+N", "null" or "other"
};

extern FakePlatform Fake;

// The line end of the console's text: the stream's own on Windows; on Linux the terminal's line
// discipline makes carriage return and line feed of it.
#ifdef _WIN32
inline const std::string LineEnd = "\r\n";
#else
inline const std::string LineEnd = "\n";
#endif

// Clears the fake, names the audio globals, and puts the fake in place of the platform (on
// Linux by name at link time, on Windows in the import table, from here to ReleaseFake) and of
// the console's stream, whose text goes to the log.
void ResetFake();
// Gives the platform and the console's stream back.
void ReleaseFake();
