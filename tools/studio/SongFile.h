// Reading the song that the studio plays, as every tool reads a song (cli::ReadSong): a song
// source (assembled, with the assembler's messages and the source's annotations) or a song
// image (checked, as every image from a file is), told apart by their content.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/studio/Carry.h"
#include "tools/studio/StudioSong.h"

namespace studio {

// The accepted image of the file and its annotations into song (its Path and Version are left
// as they are), or false with problem set: "FILE:LINE: what is wrong" for a source, "FILE: what
// is wrong" for an image or a file that cannot be read.
bool LoadSong(const std::string& path, StudioSong& song, std::string& problem);

// The song's name for the screen: the file's name without its folder and its extension.
// (The song format carries no title; this is the one place that would read it.)
std::string SongTitle(const std::string& path);

// The name of the section an order row begins or continues (the source's `section NAME`), or
// "" where the song gives none (an image has none). The one place that reads section names.
std::string SectionName(const StudioSong& song, int row);

// What a save of the file brings: a new version to play (next), new section names for the
// same image (next, with the same version: nothing to play anew), nothing new (the same image
// and sections: a save without a change, or a change that only comments touched), or a problem
// (the message names the file and, for a source, the line), in which case the last good
// version plays on.
enum class Reread { NewVersion, NewSections, Unchanged, Refused };
Reread RereadSong(const StudioSong& last, std::shared_ptr<const StudioSong>& next, std::string& problem);

// Which measured row starts of the last version carry over to the next (see Carry.h): the rows
// from row 0 on for which both versions, laid out as the assembler lays them out, have the same
// header values, order rows, patterns, instruments and programs up to that row.
SongCarry PlanCarry(const StudioSong& last, const StudioSong& next);

}  // namespace studio
