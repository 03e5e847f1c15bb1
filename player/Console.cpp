#include "player/Console.h"

#include <cstdint>
#include <windows.h>

#include "audio/SoundOutput.h"
#include "player/ConsoleStream.h"
#include "song/Tune.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "synth/WideDivision.h"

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
  // seconds = SamplesPlayed div SampleRate, and then seconds div 600, (seconds div 60) mod 10,
  // (seconds div 10) mod 6 and seconds mod 10. No value is negative (SamplesPlayed counts
  // samples), so the divisions are unsigned ones; and with seconds = 600 q + r, r below 600,
  // the last three are r div 60, (r div 10) mod 6 and r mod 10, since 600 q is a multiple of 60,
  // of 10 and of 6 x 10.
  const std::uint64_t seconds = DivideWide(static_cast<std::uint64_t>(SamplesPlayed), SampleRate).Quotient;
  const WideQuotient tenMinutes = DivideWide(seconds, 600);
  const std::uint32_t rest = tenMinutes.Remainder;
  PutNumber(tenMinutes.Quotient);
  PutNumber(rest / 60);
  PutText(":");
  PutNumber((rest / 10) % 6);
  PutNumber(rest % 10);
  FlushText();
}
