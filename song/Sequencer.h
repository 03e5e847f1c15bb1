// The pattern sequencer: pattern events drive the voices, and the order list moves
// all three voices to their next row together, looping at its end.
#pragma once

#include <cstdint>

// Kind bytes of pattern events. 1..97 are AbsoluteNote, 128..255 RelativeNote;
// 99, 101 and 103..127 are no event.
constexpr std::uint8_t RestEvent = 0;
constexpr std::uint8_t FirstNote = 1;
constexpr std::uint8_t LastNote = 97;
constexpr std::uint8_t EndOfPattern = 98;
constexpr std::uint8_t SetInstrumentEvent = 100;
constexpr std::uint8_t KeyOffEvent = 102;
constexpr std::uint8_t FirstRelativeNote = 128;

// Image offset of the order list: directly behind the 12-byte header.
constexpr std::uint16_t OrderListOffset = 12;

// Loads the instrument named by Instrument[voice]: ProgramIndex, EnvParams, ProgramPos.
void LoadInstrument(int voice);

// Reads the next event of the voice's pattern (with one SetInstrument prefix before it, if
// any) and applies it. Never treats 98 as the end of a pattern: the render loop tests that.
void ReadPatternEvent(int voice);

// Moves the voices 0, 1, 2 to the next row of the order list (or back to row 0), reads each
// voice's first event, runs StepProgram once for it, and clears PatternEnd.
void AdvanceOrder();
