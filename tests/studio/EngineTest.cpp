// The studio's engine and sound ring, with the test as the sound output: what it pulls from
// the ring is compared with the composer's render (the player from its start, up to a row,
// with voices left out), which shares none of the engine's way of getting there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "song/SongImage.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "tests/support/TestSupport.h"
#include "tests/studio/StudioTestSongs.h"
#include "tools/playback/VoiceRender.h"
#include "tools/playback/OfflinePlayer.h"
#include "tools/studio/Engine.h"
#include "tools/studio/SoundRing.h"

using studio::HeardPlace;
using studio::SongTimes;
using studio::SoundRing;
using studio::StudioEngine;
using studio::StudioSong;

using playback::FindRenderSpan;
using playback::MeasureLoops;
using playback::RenderRequest;
using playback::RenderSpan;
using playback::RenderVoices;
using playback::StartAtSample;

namespace {

using studio_test::EditedTune;
using studio_test::Rate;
using studio_test::Reference;
using studio_test::Tune;
constexpr int Ahead = 4;  // blocks the engine keeps ahead
constexpr int Pull = 160;  // frames the fake output takes at a time (20 ms)

std::shared_ptr<const StudioSong> Song(std::vector<std::uint8_t> image, std::uint32_t version = 1) {
  auto song = std::make_shared<StudioSong>();
  song->Version = version;
  song->Path = "test.song";
  song->Image = std::move(image);
  return song;
}


// The samples of one row's first playing.
std::vector<std::int16_t> RowOf(const std::vector<std::uint8_t>& image, int row) {
  RenderRequest request;
  request.FromRow = row;
  request.ToRow = row;
  RenderSpan span;
  std::string problem;
  EXPECT_TRUE(FindRenderSpan(image.data(), image.size(), Rate, request, std::int64_t{1} << 32, span, problem)) << problem;
  return Reference(image, row, span.End - span.Start);
}

// The engine with the test as its sound output.
struct Studio {
  SoundRing ring{4 * Ahead + 8};
  StudioEngine engine{Rate, ring, Ahead};

  // Lets the engine do everything it has to do, as its thread would between two callbacks.
  void Settle() {
    for (int i = 0; i < 1000000 && engine.Pump(); ++i) {
    }
  }

  std::vector<std::int16_t> Listen(std::int64_t frames, VoiceSet heard = AllVoices, bool paused = false) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
    for (std::int64_t done = 0; done < frames;) {
      Settle();
      const int n = static_cast<int>(std::min<std::int64_t>(Pull, frames - done));
      ring.Pull(out.data() + done, n, heard, paused);
      done += n;
    }
    return out;
  }
};

std::size_t FirstDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
                                  a.begin());
}

TEST(StudioEngine, PlaysFromARowWithVoicesLeftOutAsTheComposersRender) {
  for (const int row : {0, 4, 31}) {
    for (const VoiceSet heard : {AllVoices, VoiceSet{5}, VoiceSet{2}}) {
      Studio studio;
      studio.engine.Play(Song(Tune()), row);
      const std::int64_t length = 3 * Rate;
      const std::vector<std::int16_t> heardSamples = studio.Listen(length, heard);
      const std::vector<std::int16_t> expected = Reference(Tune(), row, length, heard);
      EXPECT_EQ(FirstDifference(heardSamples, expected), expected.size())
          << "row " << row << ", voices " << int(heard);
      EXPECT_EQ(studio.ring.DryFrames(), 0) << "the ring ran dry";
    }
  }
}

TEST(StudioEngine, PlaysOnAcrossTheLoopPoint) {
  Studio studio;
  studio.engine.Play(Song(Tune()), 31);
  const std::int64_t length = 10 * Rate;  // row 31 lasts 64 units of 150 ms: the loop starts 9.6 s in
  const std::vector<std::int16_t> expected = Reference(Tune(), 31, length);
  EXPECT_EQ(FirstDifference(studio.Listen(length), expected), expected.size());
}

// A new version goes on from the start of the row that was playing, with the state that
// playing the new version from its start gives there; what the ring still held of the old one
// is not played.
TEST(StudioEngine, ANewVersionGoesOnFromTheStartOfTheRowInItsOwnState) {
  Studio studio;
  studio.engine.Play(Song(Tune()), 4);
  const std::vector<std::int16_t> before = studio.Listen(Rate);
  EXPECT_EQ(FirstDifference(before, Reference(Tune(), 4, Rate)), before.size());
  EXPECT_EQ(studio.ring.Heard().Info.Row, 4);

  const std::vector<std::uint8_t> edited = EditedTune(4, 1);
  studio.engine.Play(Song(edited, 2), studio.ring.Heard().Info.Row);
  const std::vector<std::int16_t> after = studio.Listen(2 * Rate);
  const std::vector<std::int16_t> expected = Reference(edited, 4, 2 * Rate);
  EXPECT_EQ(FirstDifference(after, expected), expected.size());
  EXPECT_NE(FirstDifference(after, Reference(Tune(), 4, 2 * Rate)), expected.size()) << "the edit is not heard";
  EXPECT_EQ(studio.ring.Heard().Info.Version, 2u);
  EXPECT_EQ(studio.engine.PlayingVersion(), 2u);
}

// Until the new version has been played up to the row, the old one plays on without a gap.
TEST(StudioEngine, TheOldVersionPlaysOnWhileTheNewOneIsPlayedUpToTheRow) {
  Studio studio;
  studio.engine.Play(Song(Tune()), 30);
  std::vector<std::int16_t> heard = studio.Listen(Rate);
  studio.engine.Play(Song(EditedTune(0, 0), 2), 30);
  // One pull between every piece of the engine's work: the new version is measured a stretch
  // at a time while the callback keeps taking the old one.
  std::vector<std::int16_t> out(Pull);
  int pulls = 0;
  while (studio.engine.PlayingVersion() != 2u && pulls < 100000) {
    studio.engine.Pump();
    studio.ring.Pull(out.data(), Pull, AllVoices, false);
    heard.insert(heard.end(), out.begin(), out.end());
    ++pulls;
  }
  ASSERT_EQ(studio.engine.PlayingVersion(), 2u);
  EXPECT_GT(pulls, 10) << "the new version was found at once: the test shows nothing";
  EXPECT_EQ(studio.ring.DryFrames(), 0);
  const std::vector<std::int16_t> old = Reference(Tune(), 30, static_cast<std::int64_t>(heard.size()));
  EXPECT_EQ(FirstDifference(heard, old), heard.size());
}

// A row key pressed while a new version is still being played up to its row goes to that row
// of the new version.
TEST(StudioEngine, ARowAskedForWhileANewVersionIsMeasuredIsTheNewVersionsRow) {
  const std::vector<std::uint8_t> edited = EditedTune(5, 0);
  const std::vector<std::int16_t> expected = Reference(edited, 5, Rate);
  Studio studio;
  studio.engine.Play(Song(Tune()), 30);
  studio.Listen(Rate / 4);
  studio.engine.Play(Song(edited, 2), 30);
  studio.engine.Pump();  // the new version starts to be measured
  studio.engine.GoToRow(5);
  EXPECT_EQ(FirstDifference(studio.Listen(Rate), expected), expected.size());
  EXPECT_EQ(studio.ring.Heard().Info.Version, 2u);
}

TEST(StudioEngine, ARowThatTheNewVersionDoesNotPlayGoesToRow0) {
  Studio studio;
  studio.engine.Play(Song(Tune()), 4);
  studio.Listen(Rate / 2);
  std::vector<std::uint8_t> shorter = Tune();
  shorter[10] = 6;  // OrderLength: rows 0 and 1 play
  studio.engine.Play(Song(shorter, 2), 4);
  const std::vector<std::int16_t> after = studio.Listen(Rate);
  const std::vector<std::int16_t> expected = Reference(shorter, 0, Rate);
  EXPECT_EQ(FirstDifference(after, expected), expected.size());
  const std::vector<std::string> notes = studio.engine.TakeNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "row 4 is not played in test.song: from row 0");
}

TEST(StudioEngine, GoesToARowAndLoopsIt) {
  Studio studio;
  studio.engine.Play(Song(Tune()), 0);
  studio.Listen(Rate / 2);
  studio.engine.GoToRow(3);
  const std::vector<std::int16_t> row3 = RowOf(Tune(), 3);  // 16 units: 2.4 s
  EXPECT_EQ(FirstDifference(studio.Listen(Rate / 2), std::vector<std::int16_t>(row3.begin(), row3.begin() + Rate / 2)),
            Rate / 2u);
  studio.engine.LoopRow(3);
  const std::vector<std::int16_t> looped = studio.Listen(static_cast<std::int64_t>(2 * row3.size()));
  std::vector<std::int16_t> expected(row3.begin() + Rate / 2, row3.end());
  expected.insert(expected.end(), row3.begin(), row3.end());
  expected.insert(expected.end(), row3.begin(), row3.begin() + Rate / 2);
  EXPECT_EQ(FirstDifference(looped, expected), expected.size());
  EXPECT_EQ(studio.engine.LoopedRow(), 3);

  studio.engine.LoopRow(-1);
  const std::vector<std::int16_t> on = studio.Listen(static_cast<std::int64_t>(row3.size()));
  const std::vector<std::int16_t> row4 = Reference(Tune(), 4, Rate);
  std::vector<std::int16_t> expectedOn(row3.begin() + Rate / 2, row3.end());
  expectedOn.insert(expectedOn.end(), row4.begin(), row4.begin() + Rate / 2);
  EXPECT_EQ(FirstDifference(on, expectedOn), expectedOn.size());
}

TEST(StudioEngine, APauseLosesNoSampleAndARowOutsideTheSongIsRefused) {
  Studio studio;
  studio.engine.Play(Song(Tune()), 2);
  std::vector<std::int16_t> heard = studio.Listen(Rate / 4);
  const std::vector<std::int16_t> paused = studio.Listen(Rate / 4, AllVoices, true);
  EXPECT_TRUE(std::all_of(paused.begin(), paused.end(), [](std::int16_t s) { return s == 0; }));
  studio.engine.GoToRow(32);
  const std::vector<std::int16_t> more = studio.Listen(Rate / 4);
  heard.insert(heard.end(), more.begin(), more.end());
  const std::vector<std::int16_t> expected = Reference(Tune(), 2, Rate / 2);
  EXPECT_EQ(FirstDifference(heard, expected), expected.size());
  EXPECT_EQ(studio.engine.TakeNotes(), std::vector<std::string>{"there is no row 32 to go to"});
}

TEST(StudioEngine, TellsWhereTheHeardSampleStandsAndWhenEachRowStarts) {
  Studio studio;
  studio.engine.Play(Song(Tune()), 4);
  studio.Listen(Rate);
  studio.Settle();
  const std::optional<SongTimes> times = studio.engine.TimesOf(1);
  ASSERT_TRUE(times);
  ASSERT_EQ(times->Start.size(), 32u);
  EXPECT_EQ(times->Start[0], 0);
  RenderRequest request;
  request.FromRow = 4;
  RenderSpan span;
  std::string problem;
  ASSERT_TRUE(FindRenderSpan(SongImage, SongImageSize, Rate, request, std::int64_t{1} << 32, span, problem));
  EXPECT_EQ(times->Start[4], span.Start);
  EXPECT_EQ(times->LoopLength, MeasureLoops(SongImage, Rate, 1, std::int64_t{1} << 32));
  const HeardPlace place = studio.ring.Heard();
  EXPECT_TRUE(place.Known);
  EXPECT_EQ(place.Info.Row, 4);
  EXPECT_EQ(place.Info.Sample, span.Start + Rate);
  EXPECT_EQ(place.Info.OrderPos[1], OrderListOffset + 3 * 4 + 1);
}

}  // namespace
