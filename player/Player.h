// The player's entry: start-up in its fixed order, then the refill loop that streams the tune
// into the looping stream buffer for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <windows.h>

constexpr std::uint32_t ProbeValues = 2000000;  // the probe title is a number below this
constexpr DWORD ProbePause = 40;                // ms between setting the probe title and searching for it
constexpr DWORD RefillPause = 250;              // ms at the start of every refill
constexpr std::size_t ProbeTitleSize = 8;       // seven digits at most, and the terminating zero

extern char ProbeTitle[ProbeTitleSize];  // decimal digits of a random n, 0 <= n < 2000000: the console's first title
extern HWND ConsoleWindow;               // the window FindWindowA found by the probe title; not 0 past start-up
extern std::uint32_t WritePosition;      // byte offset of the next rendered sample in the stream buffer, below its size
extern DWORD PlayCursor;                 // the play cursor (byte offset) last reported by GetCurrentPosition
extern DWORD WriteCursor;                // the write cursor of the same report; never read
extern std::uint32_t RefillBytes;        // the byte count asked of Lock in the current refill

// Start-up up to the start of playback: finds the console window (the process ends with exit
// code 1 if there is none), opens the sound device, writes the info block, prepares the
// synthesizer, creates and clears the stream buffer and starts it playing in a loop.
void StartUp();

// One refill: pauses, then renders the stretch of the buffer that the play cursor has passed
// since the previous refill.
void RefillStep();

// StartUp, then RefillStep for ever.
[[noreturn]] void RunPlayer();
