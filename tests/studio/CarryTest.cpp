// Carrying row starts over from one version of a song to the next: for each kind of edit, every
// row start that is carried over is the very state that playing the new version from its start
// reaches there; and the engine, given the carry, plays the new version as from its start.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "song/SongImage.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "tools/playback/VoiceRender.h"
#include "tools/playback/OfflinePlayer.h"
#include "tools/songlib/SongAssemble.h"
#include "tools/studio/Carry.h"
#include "tools/studio/Engine.h"
#include "tools/studio/SongFile.h"

using studio::CarryRowStart;
using studio::PlanCarry;
using studio::SongCarry;
using studio::SoundRing;
using studio::StudioEngine;
using studio::StudioSong;

using playback::FindRenderSpan;
using playback::RenderRequest;
using playback::RenderSpan;
using playback::RenderVoices;
using playback::RowChangedInLastSample;
using playback::StartAtSample;
using playback::StartOfflinePlayer;

using songlib::AssembleSong;

namespace {

// Checks that row starts saved from one version of a song can stand in for those of an edited
// version. Assembled and Edited make the versions from the tune's source text, and RowStarts plays
// a version through and saves the player state at its rows. The first test carries old states over
// by the plan of PlanCarry and compares them with states reached by really playing the new
// version. The second gives the same kind of plan to the engine and compares its sound with an
// offline rendering. The player's state is global, so one playing must be finished with before
// another starts.
constexpr std::uint32_t Rate = 8000;

std::string TuneSource() {
  // The directory macro must be a string literal, since it is joined to the path by concatenation.
  // If the file cannot be opened the text is empty, and the search in Edited then reports it.
  std::ifstream in(VELLOMAR_SOURCE_DIR "/song/vellomar.song", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::shared_ptr<StudioSong> Assembled(const std::string& source, std::uint32_t version) {
  auto song = std::make_shared<StudioSong>();
  song->Version = version;
  song->Path = "tune.song";
  std::string problem;
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
  // failure the song is still returned.
  EXPECT_TRUE(AssembleSong(source, "tune.song", song->Image, problem)) << problem;
  return song;
}

std::string Edited(const std::string& from, const std::string& to) {
  std::string source = TuneSource();
  // Only the first occurrence is replaced, so the text must be long enough to pick out the
  // intended place; hence the patterns that run over a line end. Text that is not found fails the
  // test and leaves the source unedited.
  const std::size_t at = source.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) source.replace(at, from.size(), to);
  return source;
}

// The player state at the start of every row of the song's first playing.
std::vector<PlayerSnapshot> RowStarts(const StudioSong& song) {
  StartOfflinePlayer(song.Image.data(), Rate);
  // Row 0 is saved before any sample is rendered; the loop adds the later rows.
  std::vector<PlayerSnapshot> starts(1);
  SavePlayerState(starts[0]);
  const int rows = PlayedRows(OrderLength);
  std::int16_t sample;
  while (static_cast<int>(starts.size()) < rows) {
    // One sample at a time, because the row change is reported for the last sample only. A longer
    // stretch could run past a row start, and the saved state would be too late.
    RenderSamples(&sample, 1);
    if (RowChangedInLastSample()) {
      starts.emplace_back();
      SavePlayerState(starts.back());
    }
  }
  return starts;
}

// Both bounds are inclusive, and -1 means that not even row 0 carries over. For such an edit the
// comparison loop below does not run, so the bounds are its whole check.
struct Edit {
  const char* What;
  std::string Source;
  int LeastRow, MostRow;  // where the carry must end
};

TEST(StudioCarry, CarriedRowStartsAreThoseOfPlayingTheNewVersionFromItsStart) {
  const Edit edits[] = {
      {"a note of the verse bass, in place", Edited("inst bass\n  E2 2", "inst bass\n  G2 2"), 3, 3},
      {"a rest more in the chorus lead", Edited("pattern lead_chorus_a", "pattern lead_chorus_a\n  rest 1"), 7, 7},
      {"a program of the breakdown's echo",
       Edited("program width_soft          # a slow", "program width_soft\n  +0 pulse hold 1 width 900  # a slow"), 16, 16},
      {"a pattern that no row plays", TuneSource() + "\npattern unused\n  rest 4\nend\n", 31, 31},
      {"the speed", Edited("speed 12", "speed 11"), -1, -1},
      {"the first instrument", Edited("sustain 7  release 6   # the opening zaps", "sustain 6  release 6   # the opening zaps"), -1, -1},
  };
  const std::shared_ptr<StudioSong> last = Assembled(TuneSource(), 1);
  const std::vector<PlayerSnapshot> oldStarts = RowStarts(*last);
  for (const Edit& edit : edits) {
    const std::shared_ptr<StudioSong> next = Assembled(edit.Source, 2);
    const SongCarry carry = PlanCarry(*last, *next);
    EXPECT_EQ(carry.FromVersion, 1u);
    EXPECT_GE(carry.UpToRow, edit.LeastRow) << edit.What;
    EXPECT_LE(carry.UpToRow, edit.MostRow) << edit.What;
    std::printf("%s: rows 0 to %d carry over\n", edit.What, carry.UpToRow);
    // The reference: the new version played from its start, with nothing taken from the old one.
    const std::vector<PlayerSnapshot> newStarts = RowStarts(*next);
    for (int row = 0; row <= carry.UpToRow; ++row) {
      PlayerSnapshot carried;
      // The old state alone is not enough: the new image and the new version's own first state go
      // in too. ASSERT, as a refused carry leaves nothing to compare.
      ASSERT_TRUE(CarryRowStart(carry, next->Image, row, oldStarts[static_cast<std::size_t>(row)], newStarts[0], carried))
          << edit.What << ", row " << row;
      EXPECT_TRUE(SamePlayerState(carried, newStarts[static_cast<std::size_t>(row)])) << edit.What << ", row " << row;
    }
  }
}

TEST(StudioCarry, TheEngineTakesTheCarryAndPlaysTheNewVersionAsFromItsStart) {
  const std::shared_ptr<StudioSong> last = Assembled(TuneSource(), 1);
  // This edit is first played in row 8, ahead of row 20 where playing starts, so the state at row
  // 20 cannot simply be carried over.
  const std::shared_ptr<StudioSong> next = Assembled(Edited("pattern lead_chorus_a", "pattern lead_chorus_a\n  rest 1"), 2);
  // The reference first: the engine's player is its own while it plays.
  RenderRequest request;
  request.FromRow = 20;
  request.Samples = Rate;
  RenderSpan span;
  std::string problem;
  ASSERT_TRUE(FindRenderSpan(next->Image.data(), next->Image.size(), Rate, request, std::int64_t{1} << 32, span, problem)) << problem;
  StartAtSample(next->Image.data(), Rate, span.Start);
  std::vector<std::int16_t> expected(Rate);
  std::int16_t* const none[VoiceCount] = {};
  RenderVoices(expected.data(), AllVoices, none, Rate);

  SoundRing ring(32);
  StudioEngine engine(Rate, ring, 4);
  engine.Play(last, 20);
  // Pumped until there is no more to do, so that the engine has been through version 1 before the
  // new version arrives with its carry.
  while (engine.Pump()) {
  }
  engine.Play(next, 20, PlanCarry(*last, *next));
  std::vector<std::int16_t> heard(Rate);
  // 8000 samples are 50 pulls of 160. Rate must stay a multiple of 160, or the last pull would
  // write beyond the vector.
  for (std::size_t done = 0; done < heard.size(); done += 160) {
    while (engine.Pump()) {
    }
    ring.Pull(heard.data() + done, 160, AllVoices, false);
  }
  EXPECT_EQ(engine.CarriedRows(), 7);  // rows 1 to 7 (row 0 is the start): the edit plays from row 8
  // Sample for sample, so any sound left over from version 1 would fail here too.
  EXPECT_EQ(heard, expected);
}

}  // namespace
