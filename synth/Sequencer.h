// The pattern sequencer: pattern events drive the voices, and the order list moves
// all three voices to their next row together, looping at its end.
#pragma once

#include <cstdint>

#include "song/SongImage.h"

// Image offset of the first byte of a pattern: its entry in the pattern address table, a song
// address, minus SongBase (16-bit arithmetic).
std::uint16_t PatternStart(std::uint8_t pattern);

// Takes ProgramIndex and EnvParams from the entry of Instrument[voice], leaving the program
// where it stands (as the voice start does).
void LoadInstrumentParams(int voice);

// Loads the instrument named by Instrument[voice]: ProgramIndex, EnvParams, and ProgramPos at
// the first step of its program.
void LoadInstrument(int voice);

// Reads the next event of the voice's pattern (with one SetInstrument prefix before it, if
// any) and applies it. Never treats 98 as the end of a pattern: the render loop tests that.
void ReadPatternEvent(int voice);

// Moves the voices 0, 1, 2 to the next row of the order list (or back to row 0), reads each
// voice's first event, runs StepProgram once for it, and clears PatternEnd.
void AdvanceOrder();
