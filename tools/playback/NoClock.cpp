// Off line there is no console: the clock that RenderSamples has shown after every call is
// simply not written.
#include "synth/Render.h"

void ShowClock() {}
