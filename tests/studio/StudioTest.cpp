// The studio's controller as a composer uses it: keys, saves of the file and frames in, what
// the sound output would play (the test pulls the ring) and the screen out. What is heard is
// compared with the composer's render, which shares none of the studio's way of getting there.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "song/SongImage.h"
#include "synth/Render.h"
#include "tests/studio/StudioTestSongs.h"
#include "tools/playback/VoiceRender.h"
#include "tools/playback/OfflinePlayer.h"
#include "tools/songlib/SongFormat.h"
#include "tools/studio/Audition.h"
#include "tools/studio/SongFile.h"
#include "tools/studio/Studio.h"

using studio::AuditionImage;
using studio::AuditionUnits;
using studio::BlockInfo;
using studio::Escape;
using studio::KeyCodes;
using studio::LoadSong;
using studio::ScreenLine;
using studio::ScreenModel;
using studio::SoundRing;
using studio::Studio;
using studio::StudioOptions;
using studio::StudioSong;
using studio::StudioSound;

using playback::FindRenderSpan;
using playback::RenderRequest;
using playback::RenderSpan;
using playback::RenderVoices;
using playback::StartAtSample;

using songlib::InstrumentName;
using songlib::PatternName;
using songlib::SongAnnotations;

namespace {

using studio_test::EditedTune;
using studio_test::Rate;
using studio_test::Reference;
using studio_test::Tune;
using studio_test::Word;
constexpr int Ahead = 4;
constexpr int Pull = 160;  // frames the fake output takes at a time (20 ms)
constexpr KeyCodes Codes{1001, 1002, 1003};
constexpr int Right = 1002;

// The test as the sound output: it pulls the ring itself, with the mutes and the pause set.
class FakeSound final : public StudioSound {
 public:
  std::uint32_t Rate() const override { return ::Rate; }
  SoundRing* Ring() const override { return &ring_; }
  int AheadBlocks() const override { return Ahead; }
  bool Playing() const override { return true; }
  std::string State() const override { return "playing"; }
  VoiceSet Heard() const override { return heard_; }
  void SetHeard(VoiceSet heard) override { heard_ = heard; }
  bool Paused() const override { return paused_; }
  void SetPaused(bool paused) override { paused_ = paused; }
  SoundRing* Lane() const override { return &lane_; }
  int LaneVoice() const override { return laneVoice_; }
  void SetLaneVoice(int voice) override { laneVoice_ = voice; }

 private:
  mutable SoundRing ring_{4 * Ahead + 8};
  mutable SoundRing lane_{4 * Ahead + 8};
  int laneVoice_ = -1;
  VoiceSet heard_ = AllVoices;
  bool paused_ = false;
};

// The first row from which voice 0 plays a pattern that no row before it plays, and the
// tune with that pattern's first note moved up two semitones: an edit that is first heard there.
int FirstNewPatternRow(const std::vector<std::uint8_t>& image, int from) {
  for (int row = from;; ++row) {
    bool seen = false;
    for (int r = 0; r < row; ++r) {
      for (int v = 0; v < VoiceCount; ++v) seen = seen || image[12 + 3 * r + v] == image[12 + 3 * row];
    }
    if (!seen) return row;
  }
}

std::vector<std::uint8_t> EditedAt(int row) { return EditedTune(row, 0); }


std::size_t FirstDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
                                  a.begin());
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A song file in a folder of the test's own, and the studio on it with the test as its output,
// its clock and its engine's thread.
struct Session {
  std::string Folder, File;
  FakeSound Sound;
  std::int64_t Now = 0;
  std::unique_ptr<Studio> Controller;

  explicit Session(const std::vector<std::uint8_t>& image, StudioOptions options = {}) {
    WriteBytes(Prepare(), image);
    Open(options);
  }
  explicit Session(const std::string& text, StudioOptions options = {}) {
    WriteText(Prepare(), text);
    Open(options);
  }
  ~Session() {
    Controller.reset();
    std::remove(File.c_str());
    rmdir(Folder.c_str());
  }

  std::string Prepare() {
    char name[] = "/tmp/studio-test-XXXXXX";
    Folder = mkdtemp(name);
    File = Folder + "/live.song";
    return File;
  }

  void Open(StudioOptions options) {
    options.Song = File;
    auto song = std::make_shared<StudioSong>();
    song->Path = File;
    std::string problem;
    if (!LoadSong(File, *song, problem)) song.reset();
    Controller = std::make_unique<Studio>(options, song, problem, Sound, Codes, [this] { return Now; }, false);
    Controller->Update();
  }

  void Settle() {
    if (Controller->Engine()) {
      for (int i = 0; i < 1000000 && Controller->Engine()->Pump(); ++i) {
      }
    }
  }

  // A save: the file written, its reading waited for, and taken up.
  void Save(const std::vector<std::uint8_t>& image) {
    WriteBytes(File, image);
    Saved();
  }
  void Save(const std::string& text) {
    WriteText(File, text);
    Saved();
  }
  void Saved() {
    Controller->Saved();
    Controller->WaitForReadings();
    Controller->Update();
  }

  void Keys(const std::vector<int>& keys) {
    for (int key : keys) Controller->Key(key);
  }

  std::vector<std::int16_t> Listen(std::int64_t frames) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
    for (std::int64_t done = 0; done < frames;) {
      Settle();
      const int n = static_cast<int>(std::min<std::int64_t>(Pull, frames - done));
      Sound.Ring()->Pull(out.data() + done, n, Sound.Heard(), Sound.Paused(), Sound.Lane(), Sound.LaneVoice());
      done += n;
      Now += 20;
      Controller->Update();
    }
    return out;
  }

  int HeardRow() const { return Sound.Ring()->Heard().Info.Row; }

  std::string ScreenText(int cols = 100, int rows = 30) {
    std::string text;
    for (const ScreenLine& line : Controller->Screen(cols, rows)) text += line.Text + "\n";
    return text;
  }
};

TEST(StudioController, AMuteByKeySurvivesSavesAndTheCommandLinesMutesStandUntilAKey) {
  StudioOptions options;
  options.Heard = 6;  // --mute 0
  options.FromRow = 4;  // the saves change the playing row: each is heard from its start
  Session session(Tune(), options);
  session.Listen(Rate / 2);
  EXPECT_EQ(session.Sound.Heard(), 6);
  session.Keys({'1'});  // voice 1 out as well
  EXPECT_EQ(session.Sound.Heard(), 4);
  session.Save(EditedAt(4));
  session.Save(EditedAt(5));
  EXPECT_EQ(session.Sound.Heard(), 4) << "a save put back the voices heard";
  EXPECT_NE(session.ScreenText().find("muted 0,1"), std::string::npos) << session.ScreenText();
  // What is heard is the newest version without voices 0 and 1.
  const int row = session.HeardRow();
  const std::vector<std::int16_t> heard = session.Listen(Rate);
  EXPECT_EQ(session.Sound.Ring()->Heard().Info.Version, 3u);
  const std::vector<std::int16_t> expected = Reference(EditedAt(5), row, Rate, 4);
  EXPECT_EQ(FirstDifference(heard, expected), expected.size());
  session.Keys({'s', '2'});
  EXPECT_EQ(session.Sound.Heard(), AllVoices) << "voice 2 was heard alone already: solo again hears every voice";
  session.Keys({'s', '1'});
  EXPECT_EQ(session.Sound.Heard(), 2);
}

// Each key acts on the state the one before left, however fast they come: a burst of seeks and
// then l loops the row reached, not the row heard when the burst began.
TEST(StudioController, AKeyInABurstActsOnTheStateTheKeyBeforeLeft) {
  struct Case {
    std::vector<int> Keys;
    int Looped;
  };
  for (const Case& c : {Case{{Right, Right, Right, 'l'}, 7}, Case{{Right, 'l'}, 5}, Case{{'l'}, 4},
                        Case{{Right, Right, 1001, 'l'}, 5}}) {
    StudioOptions options;
    options.FromRow = 4;
    Session session(Tune(), options);
    session.Listen(Rate / 4);
    ASSERT_EQ(session.HeardRow(), 4);
    session.Keys(c.Keys);  // all before the engine has done anything
    EXPECT_EQ(session.Controller->Engine()->LoopedRow(), c.Looped) << c.Keys.size() << " keys";
    // Past the row's end, it plays the looped row again from its start.
    const std::vector<std::int16_t> heard = session.Listen(12 * Rate);
    EXPECT_EQ(session.HeardRow(), c.Looped);
    if (c.Keys.size() > 1) {
      const std::vector<std::int16_t> row = Reference(Tune(), c.Looped, Rate);
      EXPECT_EQ(FirstDifference(heard, row), row.size()) << "not heard from the start of row " << c.Looped;
    }
  }
}

// A save that changes only rows still to come plays on without a break, and the change is
// heard when the playing reaches it; one that changes the playing row starts it anew.
TEST(StudioController, ASaveOfRowsStillToComePlaysOnAndIsHeardWhenReached) {
  const int edited = FirstNewPatternRow(Tune(), 2);
  const std::vector<std::uint8_t> later = EditedAt(edited);
  Session session(Tune());
  std::vector<std::int16_t> heard = session.Listen(Rate / 2);
  ASSERT_LT(session.HeardRow(), edited);
  session.Save(later);
  EXPECT_NE(session.Controller->Message().find("saved: version 2 plays on"), std::string::npos)
      << session.Controller->Message();
  // Through the edited row: one stretch of the edited song from its start.
  RenderRequest request;
  request.ToRow = edited;
  RenderSpan span;
  std::string problem;
  ASSERT_TRUE(FindRenderSpan(later.data(), later.size(), Rate, request, std::int64_t{1} << 32, span, problem));
  const std::vector<std::int16_t> more = session.Listen(span.End - static_cast<std::int64_t>(heard.size()));
  heard.insert(heard.end(), more.begin(), more.end());
  const std::vector<std::int16_t> expected = Reference(later, 0, static_cast<std::int64_t>(heard.size()));
  EXPECT_EQ(FirstDifference(heard, expected), heard.size()) << "row " << edited << " edited";
  EXPECT_NE(FirstDifference(heard, Reference(Tune(), 0, static_cast<std::int64_t>(heard.size()))), heard.size())
      << "the edit is not heard";
  EXPECT_TRUE(session.Controller->Engine()->PlayedOn());
  EXPECT_EQ(session.Sound.Ring()->DryFrames(), 0);

  // Now in the edited row: a change to it starts the row anew, from its start.
  const int row = session.HeardRow();
  std::vector<std::uint8_t> again = later;
  const std::vector<std::uint8_t> twice = EditedAt(row);
  for (std::size_t i = 0; i < again.size(); ++i) again[i] = static_cast<std::uint8_t>(again[i] + (twice[i] - Tune()[i]));
  session.Save(again);
  EXPECT_NE(session.Controller->Message().find("from row " + std::to_string(row)), std::string::npos)
      << session.Controller->Message();
  const std::vector<std::int16_t> after = session.Listen(Rate);
  const std::vector<std::int16_t> fromRow = Reference(again, row, Rate);
  EXPECT_EQ(FirstDifference(after, fromRow), fromRow.size());
}

// Putting back the last good text after a broken save clears the message, though the bytes
// are those of the version playing.
TEST(StudioController, ASaveThatAssemblesClearsTheMessageWhateverItsBytes) {
  const std::string good = ReadText(VELLOMAR_SOURCE_DIR "/song/vellomar.song");
  const std::string instrument = "  inst arp_min\n";
  ASSERT_NE(good.find(instrument), std::string::npos);
  std::string broken = good;
  broken.replace(broken.find(instrument), instrument.size(), "  inst arp_minn\n");
  Session session(good);
  session.Listen(Rate / 4);
  session.Save(broken);
  EXPECT_TRUE(session.Controller->MessageIsProblem());
  EXPECT_NE(session.Controller->Message().find("unknown instrument 'arp_minn'"), std::string::npos)
      << session.Controller->Message();
  EXPECT_NE(session.Controller->Message().find("(the last good version plays on)"), std::string::npos)
      << session.Controller->Message();
  session.Save(good);
  EXPECT_FALSE(session.Controller->MessageIsProblem()) << session.Controller->Message();
  EXPECT_EQ(session.Controller->Message(), "saved: nothing that plays has changed");
  EXPECT_EQ(session.Controller->Song()->Version, 1u);
}

// A new tune begins in the studio: a file that does not assemble yet is shown with its message,
// and plays from the row asked for as soon as a save assembles.
TEST(StudioController, StartsOnAFileThatDoesNotAssembleAndPlaysOnceASaveDoes) {
  StudioOptions options;
  options.FromRow = 3;
  Session session(std::string("speed x\n"), options);
  EXPECT_EQ(session.Controller->Engine(), nullptr);
  EXPECT_TRUE(session.Controller->MessageIsProblem());
  EXPECT_NE(session.Controller->Message().find("live.song:1: "), std::string::npos) << session.Controller->Message();
  EXPECT_NE(session.ScreenText().find("waiting for a save that assembles"), std::string::npos) << session.ScreenText();
  session.Save(Tune());
  ASSERT_NE(session.Controller->Engine(), nullptr);
  EXPECT_FALSE(session.Controller->MessageIsProblem());
  const std::vector<std::int16_t> heard = session.Listen(Rate);
  const std::vector<std::int16_t> expected = Reference(Tune(), 3, Rate);
  EXPECT_EQ(FirstDifference(heard, expected), expected.size());
}

// The file is never written by the studio; b plays the version before the last save again,
// and b again the one before that.
TEST(StudioController, BGoesBackToPlayingThePreviousGoodVersion) {
  StudioOptions options;
  options.FromRow = 4;
  Session session(Tune(), options);
  session.Listen(Rate / 4);
  session.Save(EditedAt(4));
  session.Listen(Rate / 4);
  session.Keys({'b'});
  EXPECT_NE(session.Controller->Message().find("back to version 1"), std::string::npos) << session.Controller->Message();
  EXPECT_EQ(session.Controller->Song()->Image, Tune());
  const std::vector<std::int16_t> heard = session.Listen(Rate);
  const std::vector<std::int16_t> expected = Reference(Tune(), 4, Rate);
  EXPECT_EQ(FirstDifference(heard, expected), expected.size());
  std::vector<std::uint8_t> file(EditedAt(4));
  EXPECT_EQ(ReadText(session.File), std::string(file.begin(), file.end())) << "the studio wrote the file";
  session.Keys({'b'});
  EXPECT_EQ(session.Controller->Message(), "no earlier version to go back to");
}

TEST(StudioController, GridHelpAndTheScoresNamesOnTheScreen) {
  const std::string source = ReadText(VELLOMAR_SOURCE_DIR "/song/vellomar.song");
  Session session(source);
  session.Listen(Rate / 2);
  std::string screen = session.ScreenText();
  // The source's own names for the patterns and instruments.
  const ScreenModel model = session.Controller->Model();
  const SongAnnotations& notes = session.Controller->Song()->Annotations;
  ASSERT_TRUE(notes.FromSource);
  EXPECT_NE(screen.find("|v0 " + PatternName(notes, model.Voices[0].Pattern)), std::string::npos) << screen;
  EXPECT_EQ(screen.find("pattern_"), std::string::npos) << screen;
  // g then 0: voice 0 as a grid of units, ruled, the sounding unit marked.
  session.Keys({'g', '0'});
  const ScreenModel grid = session.Controller->Model();
  EXPECT_TRUE(grid.Voices[0].Grid);
  EXPECT_FALSE(grid.Voices[1].Grid);
  EXPECT_GE(grid.Voices[0].CurrentUnit, 0);
  screen = session.ScreenText();
  EXPECT_NE(screen.find("grid"), std::string::npos) << screen;
  EXPECT_TRUE(screen.find("| =") != std::string::npos || screen.find("|>=") != std::string::npos)
      << "no bar ruled\n" << screen;
  // ?: the help, which any key leaves.
  session.Keys({'?'});
  EXPECT_NE(session.ScreenText().find("s 0 1 2    solo voice 0, 1, 2"), std::string::npos) << session.ScreenText();
  session.Keys({'x'});
  EXPECT_EQ(session.ScreenText().find("s 0 1 2    solo"), std::string::npos);
  EXPECT_FALSE(session.Controller->QuitAsked());
}

}  // namespace

namespace {

// Audition: a note key plays the chosen instrument by the player's rules on the chosen voice,
// alone while the song is paused (which stays where it was), in place of that voice over the
// song; a save that changes the instrument is heard at the next key.
TEST(StudioController, AuditionPlaysTheInstrumentByThePlayersRulesOnTheVoiceChosen) {
  StudioOptions options;
  options.FromRow = 4;
  Session session(Tune(), options);
  session.Listen(Rate / 4);
  session.Keys({' '});  // paused
  const BlockInfo before = session.Sound.Ring()->Heard().Info;
  session.Keys({'a', '\t', ']', 'z'});  // the keyboard; voice 1; instrument 1; C of octave 3
  std::vector<std::uint8_t> image;
  ASSERT_TRUE(AuditionImage(Tune(), 1, *songfmt::ParseNoteName("C3"), AuditionUnits, image));
  const std::vector<std::int16_t> heard = session.Listen(Rate);
  const std::vector<std::int16_t> expected = Reference(image, 0, Rate, 2);
  EXPECT_EQ(FirstDifference(heard, expected), expected.size());
  EXPECT_LT(FirstDifference(heard, std::vector<std::int16_t>(heard.size())), heard.size()) << "silence";
  EXPECT_EQ(session.Sound.Ring()->Heard().Info.Sample, before.Sample) << "the paused song moved on";
  const std::string screen = session.ScreenText(200, 30);
  EXPECT_NE(screen.find("audition on voice 1: " + InstrumentName(session.Controller->Song()->Annotations, 1)),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("played " + songfmt::NoteName(*songfmt::ParseNoteName("C3"))), std::string::npos) << screen;
  EXPECT_NE(screen.find("envelope A"), std::string::npos) << screen;

  // A save that changes the instrument's envelope: the next key plays the new one, over the
  // song (resumed) in place of voice 1, whatever the mutes.
  std::vector<std::uint8_t> edited = Tune();
  const std::uint16_t base = static_cast<std::uint16_t>(Word(edited, 0) - 2);
  const std::size_t instrument = static_cast<std::uint16_t>(Word(edited, 4) - base) + 3 * 1;
  edited[instrument + 2] = static_cast<std::uint8_t>(edited[instrument + 2] ^ 0x33);
  session.Save(edited);
  session.Keys({' ', Escape, '0', '2', 'a', 's'});  // resumed; voices 0 and 2 muted: only voice 1 is heard; C#3
  ASSERT_TRUE(AuditionImage(edited, 1, *songfmt::ParseNoteName("C#3"), AuditionUnits, image));
  const std::vector<std::int16_t> over = session.Listen(Rate);
  const std::vector<std::int16_t> overExpected = Reference(image, 0, Rate, 2);
  EXPECT_EQ(FirstDifference(over, overExpected), overExpected.size());
  EXPECT_GT(session.Sound.Ring()->Heard().Info.Sample, before.Sample) << "the song did not play on";
  // Esc: the keyboard is left, and the song's voice 1 is heard again.
  session.Keys({Escape});
  EXPECT_EQ(session.Sound.LaneVoice(), -1);
  session.Keys({'q'});
  EXPECT_TRUE(session.Controller->QuitAsked());
}

}  // namespace
