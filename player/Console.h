// The console text: the info block, written once at start-up, and the playtime clock,
// rewritten in the top-left corner after every RenderSamples call: this file defines the
// ShowClock that synth/Render.h declares, the mm:ss clock for the current SamplesPlayed at
// column 0, row 0.
#pragma once

void ShowInfoBlock();  // the seven-line info block with the device's output rate
