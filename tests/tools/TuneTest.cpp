// The tune's figures, asserted on the image that the build wrote: the header, the regions,
// the counts, and the size and the playtime that the console's info block gives (song/Tune.h).
#include <gtest/gtest.h>

#include <filesystem>

#include "song/Tune.h"
#include "tests/tools/SongTestUtil.h"
#include "tools/playback/OfflinePlayer.h"
#include "tools/songlib/SongCheck.h"
#include "tools/songlib/SongLayout.h"

using playback::MeasureLoops;

using songlib::CheckSongImage;
using songlib::FindSongLayout;
using songlib::SongLayout;

namespace {

TEST(Tune, HasTheFiguresOfTheSongImage) {
  const Bytes assembled = MustAssemble(ReadText(TuneSource()), "vellomar.song");
  ASSERT_FALSE(assembled.empty());
  ASSERT_TRUE(std::filesystem::exists(BuiltTune())) << BuiltTune() << " is missing: build the tune (vellomar_tune)";
  const Bytes image = ReadBytes(BuiltTune());
  ASSERT_EQ(image, assembled) << "the built image is out of date: build the tune (vellomar_tune)";

  ASSERT_EQ(image.size(), TuneImageSize);
  const Bytes header = {0x00, 0x15, 0x6A, 0x15, 0x69, 0x1B, 0x9F, 0x1B, 0x55, 0x1D, 0x5F, 0x0C};
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 12), header);
  std::string problem;
  ASSERT_TRUE(CheckSongImage(image.data(), image.size(), problem)) << problem;

  SongLayout layout;
  ASSERT_TRUE(FindSongLayout(image.data(), image.size(), layout, problem)) << problem;
  EXPECT_EQ(layout.OrderRows, 32);
  EXPECT_EQ(layout.Patterns.size(), 55u);
  EXPECT_EQ(layout.PatternsStart, 218u);
  EXPECT_EQ(layout.PatternsEnd, 1643u);
  EXPECT_EQ(layout.Header.InstrumentTableOffset, 1643);
  EXPECT_EQ(layout.InstrumentCount, 18);
  EXPECT_EQ(layout.Header.ProgramTableOffset, 1697);
  EXPECT_EQ(layout.ProgramStarts.size(), 17u);
  EXPECT_EQ(layout.StepsStart, 1731u);
  int steps = 0;
  for (int s : layout.ProgramSteps) steps += s;
  EXPECT_EQ(steps, 101);

  // The info block's playtime mm:ss: the loop lasts at least that long and less than a second
  // more. The search gives up a second after that, so that a loop that does not end fails fast.
  constexpr std::uint32_t Rate = 44100;
  const std::int64_t samples = MeasureLoops(image.data(), Rate, 1, (TunePlaytimeSeconds + 2) * Rate);
  EXPECT_GE(samples, TunePlaytimeSeconds * Rate) << "the loop is shorter than " << TunePlaytime;
  EXPECT_LT(samples, (TunePlaytimeSeconds + 1) * Rate) << "the loop is longer than " << TunePlaytime << " (-1: it did not end)";
}

}  // namespace
