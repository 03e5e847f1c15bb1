// Instrument step programs: one tick of a voice's program sets its sounding note,
// waveform flags and pulse width from the 4-byte steps of the song image.
#pragma once

#include <algorithm>
#include <cstdint>

// Signed 32-bit clamp: lo if x < lo, otherwise hi if x > hi, otherwise x (lo <= hi).
inline std::int32_t Clamp(std::int32_t x, std::int32_t lo, std::int32_t hi) { return std::clamp(x, lo, hi); }

// Image offset of the first step of a program: its entry in the program address table, a
// song address, minus SongBase (16-bit arithmetic).
std::uint16_t ProgramStart(std::uint8_t program);

// Runs one tick of the program of voice 0..2: nothing while the voice is Idle, a count-down
// while Hold is above 0, otherwise the decode of the step at ProgramPos.
void StepProgram(int voice);
