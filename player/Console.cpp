#include "player/Console.h"

#include <cstdint>
#include <iostream>
#include <windows.h>

#include "audio/SoundOutput.h"
#include "song/Tune.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"

namespace {

constexpr COORD ClockPosition = {0, 0};  // the clock's cell: column 0, row 0 of the screen buffer

}  // namespace

// Every line ends with std::endl, which also flushes, so each finished line shows at once. In
// the Windows console's text mode the line end is written as carriage return and line feed.
void ShowInfoBlock() {
  std::cout << std::endl;
  std::cout << std::endl;
  std::cout << "Tarnquist/Oxbel - Vellomar" << std::endl;
  std::cout << std::endl;
  // The tune's figures are fixed texts of the program, set once in song/Tune.cmake.
  std::cout << "Playtime:  " << TunePlaytime << std::endl;
  std::cout << "Data size: " << TuneImageSize << " bytes" << std::endl;
  std::cout << "Output:    " << DeviceCaps.dwMaxSecondarySampleRate << " Hz" << std::endl;
}

// Minutes are at least two digits and never wrap into hours: 100:00 at 6000 seconds.
void ShowClock() {
  // When standard output is not a console the move fails, unnoticed, and the clocks follow one
  // another in the stream.
  SetConsoleCursorPosition(GetStdHandle(STD_OUTPUT_HANDLE), ClockPosition);
  const std::int64_t seconds = SamplesPlayed / static_cast<std::int64_t>(SampleRate);
  std::cout << seconds / 600 << (seconds / 60) % 10 << ':' << (seconds / 10) % 6 << seconds % 10;
  std::cout.flush();
}
