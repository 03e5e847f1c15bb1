// Reading the song that the studio plays: a song source (assembled, as the song format
// defines, with the assembler's messages) or a song image (checked, as every image from a file
// is), told apart by their bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/studio/Carry.h"
#include "tools/studio/StudioSong.h"

// A song source is text; a song image has bytes that text has not (its header and tables are
// small numbers).
bool LooksLikeImage(const std::string& bytes);

// The accepted image of the file, or false with problem set: "FILE:LINE: what is wrong" for a
// source, "FILE: what is wrong" for an image or a file that cannot be read.
bool LoadSong(const std::string& path, std::vector<std::uint8_t>& image, std::string& problem);

// The song's name for the screen: the file's name without its folder and its extension.
// (The song format carries no title; this is the one place that would read it.)
std::string SongTitle(const std::string& path);

// The name of an order row's section, or "" where the song gives none. The song format of this
// version has no section names: this is the one place that reads them once it does.
std::string SectionName(const std::vector<std::uint8_t>& image, int row);

// What a save of the file brings: a new version to play (next), nothing new (the same image:
// a save without a change, or a change that only comments touched), or a problem (the message
// names the file and, for a source, the line), in which case the last good version plays on.
enum class Reread { NewVersion, Unchanged, Refused };
Reread RereadSong(const StudioSong& last, std::shared_ptr<const StudioSong>& next, std::string& problem);

// Which measured row starts of the last version carry over to the next (see Carry.h): the rows
// from row 0 on for which both versions, laid out as the assembler lays them out, have the same
// header values, order rows, patterns, instruments and programs up to that row.
SongCarry PlanCarry(const StudioSong& last, const StudioSong& next);
