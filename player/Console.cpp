#include "player/Console.h"

#include <cstdint>
#include <windows.h>

#include "audio/SoundOutput.h"
#include "player/ConsoleStream.h"
#include "song/Tune.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"

namespace {

constexpr COORD ClockPosition = {0, 0};  // the clock's cell: column 0, row 0 of the screen buffer

}  // namespace

// Every line ends with a line end, which also flushes, so each finished line shows at once.
void ShowInfoBlock() {
  PutLineEnd();
  PutLineEnd();
  PutText("Tarnquist/Oxbel - Vellomar");
  PutLineEnd();
  PutLineEnd();
  // The tune's figures are fixed texts of the program, set once in song/Tune.cmake.
  PutText("Playtime:  ");
  PutText(TunePlaytime);
  PutLineEnd();
  PutText("Data size: ");
  PutNumber(TuneImageSize);
  PutText(" bytes");
  PutLineEnd();
  PutText("Output:    ");
  PutNumber(DeviceCaps.dwMaxSecondarySampleRate);
  PutText(" Hz");
  PutLineEnd();
}

// Minutes are at least two digits and never wrap into hours: 100:00 at 6000 seconds.
void ShowClock() {
  // When standard output is not a console the move fails, unnoticed, and the clocks follow one
  // another in the stream.
  SetConsoleCursorPosition(GetStdHandle(STD_OUTPUT_HANDLE), ClockPosition);
  const std::int64_t seconds = SamplesPlayed / static_cast<std::int64_t>(SampleRate);
  PutNumber(static_cast<std::uint64_t>(seconds / 600));
  PutNumber(static_cast<std::uint64_t>((seconds / 60) % 10));
  PutText(":");
  PutNumber(static_cast<std::uint64_t>((seconds / 10) % 6));
  PutNumber(static_cast<std::uint64_t>(seconds % 10));
  FlushText();
}
