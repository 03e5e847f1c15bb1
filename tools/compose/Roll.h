// The piano roll: a picture (PNG, drawn with cairo) of a traced loop. Time runs left to right in
// strips of sixteen bars, each row playing laid out at its length in units; in each strip the
// order rows with their sections are labelled on top, the chord symbols below them, the pitches
// that the voices sound (program arpeggios and sweeps as the notes they step through, brighter
// as they are louder) in the voices' colours, the drum hits in a lane of their own, and the
// mix's level (RMS in 50 ms windows, -60 to 0 dBFS) at the bottom.
#pragma once

#include <cstdint>
#include <string>

#include "tools/compose/Levels.h"
#include "tools/compose/Trace.h"
#include "tools/songlib/SongAnnotations.h"

// The PNG's bytes, or false with problem set when cairo could not draw it.
bool DrawRoll(const Trace& trace, const LoopLevels& levels, const std::uint8_t* image, const SongAnnotations& notes,
              const std::string& title, std::string& png, std::string& problem);
