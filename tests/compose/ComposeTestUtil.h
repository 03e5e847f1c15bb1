// Small songs for the composer's tools: three voices, each given its pattern, on instruments
// whose sound is easy to tell.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/compose/Trace.h"
#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongAnnotations.h"

// The instruments, in this order:
//   tone   a steady square at full level that never decays (sustain 15), released at once
//   drum   a hit: a strike from a fifth above the note, then silence (sustain 0)
//   arp    the note, a minor third and a fifth above it, two ticks each, round and round
//   zap    a strike from a tritone above, three ticks, then the note (sustain 15)
//   pad    as tone, but swelling in over 56 ms
inline std::string Instruments() {
  return "program steady\n  0 pulse hold 0 width 2048 stay\nend\n"
         "program strike\n  +40 pulse hold 0 width 2048\n  +7 pulse hold 1 width 1024\n  0 mute hold 0 width 2048 stay\nend\n"
         "program minor\n  0 pulse hold 1 width 2048\n  +3 pulse hold 1 width 2048\n  +7 pulse hold 1 width 2048\n  loop\nend\n"
         "program tritone_strike\n  +6 pulse hold 2 width 2048\n  0 pulse hold 0 width 2048 stay\nend\n"
         "instrument tone  program steady  attack 0 decay 0 sustain 15 release 0\n"
         "instrument drum  program strike  attack 0 decay 2 sustain 0 release 2\n"
         "instrument arp   program minor   attack 0 decay 0 sustain 15 release 0\n"
         "instrument zap   program tritone_strike  attack 0 decay 0 sustain 15 release 0\n"
         "instrument pad   program steady  attack 5 decay 0 sustain 15 release 0\n";
}

// One order row per entry of rows; each row names three pattern bodies (one per voice), and
// may give the row's chords and a section.
struct TestRow {
  std::string Voice[3];
  std::string Chords = "";
  std::string Section = "";
};

inline std::string RowsSong(const std::vector<TestRow>& rows) {
  std::string song = "load 0x1500\nspeed 12\norderlength " + std::to_string(3 * rows.size()) + "\n" + Instruments();
  std::string order = "order\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int v = 0; v < 3; ++v) {
      song += "pattern r" + std::to_string(r) + "v" + std::to_string(v) + "\n" + rows[r].Voice[v] + "end\n";
    }
    if (!rows[r].Section.empty()) order += "  section " + rows[r].Section + "\n";
    order += "  r" + std::to_string(r) + "v0 r" + std::to_string(r) + "v1 r" + std::to_string(r) + "v2" +
             (rows[r].Chords.empty() ? "" : " chords " + rows[r].Chords) + "\n";
  }
  return song + order + "end\n";
}

// A voice resting for a whole bar: it never starts a note.
inline const char* RestBar() { return "  rest 16\n"; }

struct TestSongImage {
  std::vector<std::uint8_t> Image;
  songlib::SongAnnotations Notes;
};

inline TestSongImage AssembleTestSong(const std::string& source) {
  TestSongImage song;
  std::string error;
  EXPECT_TRUE(songlib::AssembleSong(source, "test.song", song.Image, error, &song.Notes)) << error << "\n" << source;
  return song;
}

inline compose::Trace TraceOf(const TestSongImage& song, std::uint32_t rate = 48000) {
  compose::Trace trace;
  compose::TraceOptions options;
  options.Rate = rate;
  std::string problem;
  EXPECT_TRUE(compose::TraceSong(song.Image.data(), song.Image.size(), options, trace, problem)) << problem;
  return trace;
}
