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

// What reading the pattern at an image offset finds: at most one SetInstrument prefix, then
// one event or a byte that is none. Depends on nothing but the image bytes and Speed.
struct PatternEvent {
  bool SetsInstrument;      // a SetInstrument prefix came first
  std::uint8_t Instrument;  // its instrument number
  std::uint8_t Kind;        // the byte behind the prefix: Rest, a note, KeyOff, or no event
  bool IsEvent;             // false for a kind byte with no event (98, 99, 101, 103..127)
  std::uint16_t Length;     // ticks, the event's RowWait (duration x Speed); 0 unless IsEvent
  std::uint16_t Next;       // image offset: PatternPos after the read
};
PatternEvent DecodePatternEvent(std::uint16_t pos);

// Reads the next event of the voice's pattern (with one SetInstrument prefix before it, if
// any) and applies it. Never treats 98 as the end of a pattern: the render loop tests that.
void ReadPatternEvent(int voice);

// Looking ahead from the voice's RowWait and PatternPos without changing them: the number of
// the coming tick (1 for the next one) at which the voice meets its pattern's end byte, the
// events before it read as its ticks would read them; 0 when that is beyond maxTicks.
std::int64_t TicksToPatternEnd(int voice, std::int64_t maxTicks);

// Moves the voices 0, 1, 2 to the next row of the order list (or back to row 0), reads each
// voice's first event, runs StepProgram once for it, and clears PatternEnd.
void AdvanceOrder();
