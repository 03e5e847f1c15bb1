// Shared helpers for the core's tests: a tiny song-image builder, a one-call start of the
// player on an image, a snapshot of the whole player state, and the fake console clock.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/PlayerState.h"

// The fake ShowClock (FakeClock.cpp) counts its calls and remembers SamplesPlayed at each.
extern int ShowClockCalls;
extern std::int64_t ShowClockSamplesPlayed;

using StepBytes = std::array<std::uint8_t, 4>;
using InstrumentBytes = std::array<std::uint8_t, 3>;
using OrderRow = std::array<std::uint8_t, 3>;

// A program step: offset -128..127, waveform nibble, hold 0..15, pulse width 0..4095 and the
// control nibble (0 = next step, 14 = stay, 15 = marker).
StepBytes MakeStep(int offset, int waveform, int hold, int width, int control = 0);
inline StepBytes LoopMarker() { return {128, 0, 0, 0xF0}; }
InstrumentBytes MakeInstrument(int program, int attack, int decay, int sustain, int release);

// A song image laid out as the supplied one: header, order list, pattern table, patterns,
// instrument table, program table, program steps, without gaps.
struct TestSong {
  std::uint16_t LoadAddress = 5376;
  std::uint8_t OrderLength = 3;
  std::uint8_t Speed = 1;
  std::vector<OrderRow> Order{{0, 1, 2}};
  std::vector<std::vector<std::uint8_t>> Patterns;
  std::vector<InstrumentBytes> Instruments;
  std::vector<std::vector<StepBytes>> Programs;

  std::vector<std::uint8_t> Build() const;
};

// Image offsets of the regions of a built image.
struct TestSongLayout {
  std::uint16_t PatternTable, Patterns, InstrumentTable, ProgramTable, Steps, End;
  std::vector<std::uint16_t> PatternStart, ProgramStart;
};
TestSongLayout LayoutOf(const TestSong& song);

// Starts the player on image (which must outlive its use) at a rate, as the off-line tools do
// (StartOfflinePlayer).
void StartSong(const std::vector<std::uint8_t>& image, std::uint32_t rate);

// Renders count samples in calls of chunk samples.
std::vector<std::int16_t> Render(std::size_t count, std::size_t chunk);

// The whole player state (synth/PlayerState.h's snapshot), for comparisons; FirstDifference
// names the first value that differs, element by element, the envelope's caches aside.
PlayerSnapshot CaptureState();
std::string FirstDifference(const PlayerSnapshot& a, const PlayerSnapshot& b);  // "" if equal

// What the player was doing at one sample of an image at a rate, for the message of a test that
// found the sample wrong: the order row, and per voice its tick in the row and its state after
// the sample. Starts the player afresh on the image and renders up to that sample.
std::string DescribeSample(const std::vector<std::uint8_t>& image, std::uint32_t rate, std::size_t sample);

// Reads a whole file; gunzips it when gzip is true. Throws std::runtime_error on failure.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, bool gzip = false);

// A small deterministic generator, so that a failure can be reproduced.
struct Random {
  std::uint64_t State;
  std::uint64_t Next() { return State = State * 6364136223846793005ull + 1442695040888963407ull; }
  // A whole number in lo..hi.
  std::int64_t In(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>((Next() >> 11) % static_cast<std::uint64_t>(hi - lo + 1));
  }
  // Spread over lo..hi on a logarithmic scale (lo >= 1).
  std::int64_t Log(std::int64_t lo, std::int64_t hi) {
    const double u = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::exp(std::log(lo) + u * (std::log(hi + 1.0) - std::log(lo)))), lo, hi);
  }
};
