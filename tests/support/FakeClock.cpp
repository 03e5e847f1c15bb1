// The tests' ShowClock: the link seam that player/Console.h declares and the core calls at the
// end of every RenderSamples.
#include "player/Console.h"
#include "synth/PlayerState.h"
#include "tests/support/TestSupport.h"

int ShowClockCalls;
std::int64_t ShowClockSamplesPlayed;

void ShowClock() {
  ++ShowClockCalls;
  ShowClockSamplesPlayed = SamplesPlayed;
}
