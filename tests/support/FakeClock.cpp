// The tests' ShowClock (synth/Render.h), which the core calls at the end of every
// RenderSamples: it counts the calls and remembers SamplesPlayed at each.
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "tests/support/TestSupport.h"

int ShowClockCalls;
std::int64_t ShowClockSamplesPlayed;

void ShowClock() {
  ++ShowClockCalls;
  ShowClockSamplesPlayed = SamplesPlayed;
}
