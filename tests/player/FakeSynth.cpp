/*
 * Takes the place of the synthesizer functions that the player calls and logs each call, so a test
 * can read their order among the platform's calls from one list.
 */
#include "tests/player/FakeSynth.h"

#include <string>

#include "song/SongImage.h"
#include "synth/PlayerInit.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "tests/audio/FakePlatform.h"

// The built-in tune is the core's; a few bytes stand for it here.
const std::uint8_t SongImage[] = {0x00, 0x15, 0x00, 0x00};
const std::uint32_t SongImageSize = sizeof SongImage;

void BuildPeriodTable() { Fake.Log.push_back("BuildPeriodTable at " + std::to_string(SampleRate)); }

void ResolveSongHeader() {
  Fake.Log.push_back(std::string("ResolveSongHeader of ") + (SongData == SongImage ? "SongImage" : "another image"));
}

void StartVoices() { Fake.Log.push_back("StartVoices"); }

void RenderSamples(std::int16_t* dest, std::int32_t count) {
  Fake.Log.push_back("RenderSamples " + Fake.Where(dest) + " " + std::to_string(count));
  for (std::int32_t i = 0; i < count; ++i) dest[i] = FakeSample;
  ShowClock();
  // Counted after the clock is shown, so the clock gives the time at which this block begins.
  SamplesPlayed += count;
}
