// What the assembler judges in a built song: the relative notes that leave the notes 1 to 97
// (refused), the slips that still assemble (warnings), and the source's notes on the music.
#pragma once

#include <vector>

#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongBuild.h"
#include "tools/songlib/SongModel.h"

namespace songlib {

namespace songsrc {

// A relative note that takes its voice's note out of 1 to 97 is refused at its line, the first
// such line first, unless the source marks it with wrap.
void CheckRelativeNotes(const BuiltSong& built);

// The slips of a song that assembles, in source order: rows whose patterns differ in length
// (cutting events that the row does not say it means to cut, or saying cut of a pattern whose
// events all begin inside the row), rows that leave the voices out of step, patterns that play instrument 0 unasked, an
// orderlength that leaves rows unplayed, and the build's own (bar lines off the bar).
std::vector<Slip> FindSlips(const Song& song, const BuiltSong& built);

// The source's notes on the music: names, bar and beat, sections, chords.
SongAnnotations CollectAnnotations(const Song& song, const BuiltSong& built);

}  // namespace songsrc

}  // namespace songlib
