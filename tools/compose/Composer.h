// The composer's tools as vellomar-songc runs them: the song traced once through the player for
// the analysis, the piano roll and the MIDI export, whichever are asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/songlib/SongNotes.h"

struct ComposerRequest {
  bool Analyze = false;
  std::string RollPath;   // "" for no piano roll
  std::string MidiPath;   // "" for no MIDI file
  std::string Title;      // the song's name, for the roll's title and the MIDI file's first track
};

// For an image that the checker accepts. The analysis text goes to analysis; the roll and the
// MIDI file are written to their paths (each safely: a failure leaves no broken file). False,
// with problem set, on the first failure.
bool RunComposerTools(const std::uint8_t* image, std::size_t size, const SongNotes& notes, const ComposerRequest& request,
                      std::string& analysis, std::string& problem);
