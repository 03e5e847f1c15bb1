// The composer's tools as vellomar-songc runs them: the song traced once through the player for
// the analysis, the piano roll and the MIDI export, whichever are asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/songlib/SongAnnotations.h"

namespace compose {

struct ComposerRequest {
  bool Analyze = false;
  bool Roll = false;
  bool Midi = false;
  std::string Title;      // the song's name, for the roll's title and the MIDI file's first track
};

// What the tools made; the caller writes the files (all of a run's outputs or none).
struct ComposerResults {
  std::string Analysis;   // the analysis text, "" when not asked for
  std::string RollPng;    // the piano roll as a PNG file's bytes
  std::string MidiFile;   // the standard MIDI file's bytes
};

// For an image that the checker accepts. False, with problem set, on the first failure.
bool RunComposerTools(const std::uint8_t* image, std::size_t size, const songlib::SongAnnotations& notes,
                      const ComposerRequest& request, ComposerResults& results, std::string& problem);

}  // namespace compose
