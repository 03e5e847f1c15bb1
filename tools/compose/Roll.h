// The piano roll: a picture (PNG, drawn with cairo) of a traced loop. Time runs left to right in
// strips of sixteen bars (a shorter loop: one strip of its own length), each row playing laid
// out at its length in units; in each strip the order rows with their sections are labelled on
// top, the chord symbols below them, the pitches that the voices sound (program arpeggios and
// sweeps as the notes they step through, brighter as they are louder, a sweep's steps joined)
// in the voices' colours, the drum hits in lanes of their own (kick, snare, hat, toms, each its
// own mark), each voice's pulse width, and the mix's level (RMS in 50 ms windows, -60 to 0
// dBFS) at the bottom.
#pragma once

#include <cstdint>
#include <string>

#include "tools/compose/Levels.h"
#include "tools/compose/Trace.h"
#include "tools/songlib/SongAnnotations.h"

namespace compose {

// Where the roll puts things, for a reader of the picture: the image's size, the left edge of
// the music and the width of a unit, and the first strip's lanes (each strip repeats them).
struct RollLayout {
  int Width = 0, Height = 0;
  double Left = 0, UnitWidth = 0;
  double StripUnits = 0;              // units a strip holds
  double DrumTop[4] = {};             // the lanes of kicks, snares, hats and toms
  double DrumHeight = 0;
  double WidthTop = 0, WidthHeight = 0;
  double LevelTop = 0, LevelHeight = 0;
};

// The PNG's bytes, or false with problem set when cairo could not draw it; layout, when given,
// says where things are.
bool DrawRoll(const Trace& trace, const LoopLevels& levels, const std::uint8_t* image,
              const songlib::SongAnnotations& notes, const std::string& title, std::string& png, std::string& problem,
              RollLayout* layout = nullptr);

}  // namespace compose
