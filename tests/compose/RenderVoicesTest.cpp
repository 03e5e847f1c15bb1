// The composer's options of vellomar-render, as a user runs them: voices left out, stems, renders
// from a row to a row, songs from source or standard input; every refusal with exit code 2.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/compose/ToolRun.h"

#include "song/SongImage.h"
#include "synth/PlayerState.h"
#include "tools/playback/VoiceRender.h"
#include "tools/playback/OfflinePlayer.h"

using playback::RenderVoices;
using playback::StartOfflinePlayer;

namespace {

namespace fs = std::filesystem;

using composetest::Folder;
using composetest::ReadText;
using composetest::RunTool;
using composetest::ToolRun;

// Samples rendered in-process with voices left out, as raw little-endian bytes.
std::string HeardRender(std::uint32_t rate, std::int32_t samples, VoiceSet heard) {
  // Each call starts the player again, because the result is compared with a tool process that has
  // just begun its song; samples carried over from an earlier case would shift the comparison.
  StartOfflinePlayer(SongImage, rate);
  std::vector<std::int16_t> mix(static_cast<std::size_t>(samples));
  // No buffers for single voices are handed over: the callers compare the mix alone.
  std::int16_t* const none[VoiceCount] = {nullptr, nullptr, nullptr};
  RenderVoices(mix.data(), heard, none, samples);
  std::string bytes;
  // The bytes go out low half first whatever the host's own order. The cast to unsigned comes
  // before the shift so that a negative sample splits cleanly: -2 is 0xFFFE and becomes FE, FF.
  for (std::int16_t s : mix) {
    bytes += static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF);
    bytes += static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
  }
  return bytes;
}

const std::string TuneSource = std::string(VELLOMAR_SOURCE_DIR) + "/song/vellomar.song";

TEST(RenderVoices, MuteAndSoloLeaveVoicesOutOfTheMix) {
  // Heard has one bit per voice, bit v for voice v, and names the voices that stay. Muting voice 1
  // leaves voices 0 and 2, so 1 + 4 = 5, the same set as --solo 0,2; muting all three leaves 0.
  struct Case { const char* Options; VoiceSet Heard; };
  const Case cases[] = {{"--solo 0", 1}, {"--solo 1", 2}, {"--solo 2", 4}, {"--mute 1", 5}, {"--solo 0,2", 5},
                        {"--mute 0,1,2", 0}, {"--mute 2", 3}};
  for (const Case& c : cases) {
    // 60000 is no multiple of 777 (77 chunks make 59829, with 171 samples over), while HeardRender
    // asks for all samples in one call. Equal bytes therefore also show that the chunk size does
    // not change the sound.
    const ToolRun run = RunTool("vellomar-render", std::string(c.Options) + " --rate 22050 --samples 60000 --chunk 777 -o -");
    ASSERT_EQ(run.ExitCode, 0) << c.Options << ": " << run.Err;
    // The comparison sits inside EXPECT_TRUE so that a failure prints the options and not two
    // strings of 120000 binary bytes.
    EXPECT_TRUE(run.Out == HeardRender(22050, 60000, c.Heard)) << c.Options;
  }
}

TEST(RenderVoices, StemsAreTheSolosAndTheMixIsThePlainRender) {
  const fs::path dir = Folder();
  const ToolRun plain = RunTool("vellomar-render", "--rate 11025 --seconds 20 -o -");
  ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
  const ToolRun stems = RunTool("vellomar-render", "--rate 11025 --seconds 20 --stems -o " + (dir / "tune.raw").string());
  ASSERT_EQ(stems.ExitCode, 0) << stems.Err;
  // Asking for stems must leave the mix itself as it was, byte for byte.
  EXPECT_TRUE(ReadText(dir / "tune.raw") == plain.Out);
  for (int v = 0; v < VoiceCount; ++v) {
    const ToolRun solo = RunTool("vellomar-render", "--rate 11025 --seconds 20 --solo " + std::to_string(v) + " -o -");
    // The voice's number goes between the file's stem and its extension, tune.raw giving
    // tune.voice0.raw, and the file holds what --solo sends to standard output.
    EXPECT_TRUE(ReadText(dir / ("tune.voice" + std::to_string(v) + ".raw")) == solo.Out) << "voice " << v;
  }
  // Sound files too: a stem per voice next to the mix.
  ASSERT_EQ(RunTool("vellomar-render", "--rate 8000 --seconds 1 --stems -o " + (dir / "tune.wav").string()).ExitCode, 0);
  for (const char* name : {"tune.wav", "tune.voice0.wav", "tune.voice1.wav", "tune.voice2.wav"}) {
    // One second at 8000 Hz is 8000 samples of two bytes, 16000 in all, so a sound file with its
    // header has to be larger.
    EXPECT_GT(fs::file_size(dir / name), 16000u) << name;
  }
  fs::remove_all(dir);
}

// From a row to the loop's end: the tail of the whole loop, sample for sample, for rows early
// and late and at rates whose ticks fall differently; to a row: the head of that tail.
TEST(RenderVoices, FromARowIsTheTailOfTheFullRender) {
  for (const char* rate : {"8000", "11025", "22050"}) {
    const ToolRun full = RunTool("vellomar-render", std::string("--rate ") + rate + " -o -");
    ASSERT_EQ(full.ExitCode, 0) << full.Err;
    for (int row : {1, 10, 22, 31}) {
      const ToolRun tail = RunTool("vellomar-render", std::string("--rate ") + rate + " --from-row " + std::to_string(row) + " -o -");
      ASSERT_EQ(tail.ExitCode, 0) << tail.Err;
      // A strictly shorter tail shows that --from-row took effect, as an ignored option would give
      // the full render and still match itself. It also keeps the size subtraction in the next
      // check from wrapping.
      ASSERT_LT(tail.Out.size(), full.Out.size());
      EXPECT_TRUE(full.Out.compare(full.Out.size() - tail.Out.size(), tail.Out.size(), tail.Out) == 0)
          << rate << " Hz, row " << row;
    }
    const ToolRun from4 = RunTool("vellomar-render", std::string("--rate ") + rate + " --from-row 4 -o -");
    const ToolRun from10 = RunTool("vellomar-render", std::string("--rate ") + rate + " --from-row 10 -o -");
    // --to-row counts its row in: rows 4 to 9 end where row 10 begins, so the part is as long as
    // the tail from row 4 less the tail from row 10.
    const ToolRun part = RunTool("vellomar-render", std::string("--rate ") + rate + " --from-row 4 --to-row 9 -o -");
    ASSERT_EQ(part.ExitCode, 0) << part.Err;
    EXPECT_EQ(part.Out.size(), from4.Out.size() - from10.Out.size()) << rate;
    EXPECT_TRUE(from4.Out.compare(0, part.Out.size(), part.Out) == 0) << rate;
    // A length given with --from-row counts from that row, not from the song's start, so the
    // result must be the head of the same voice's tail.
    const ToolRun seconds = RunTool("vellomar-render", std::string("--rate ") + rate + " --from-row 4 --seconds 2 --solo 1 -o -");
    const ToolRun soloTail = RunTool("vellomar-render", std::string("--rate ") + rate + " --from-row 4 --solo 1 -o -");
    EXPECT_TRUE(soloTail.Out.compare(0, seconds.Out.size(), seconds.Out) == 0) << rate;
    // Two seconds of two-byte samples: 32000 bytes at 8000 Hz.
    EXPECT_EQ(seconds.Out.size(), 2u * 2 * std::stoul(rate));
  }
}

TEST(RenderVoices, ASongMayBeASourceOrComeFromStandardInput) {
  const ToolRun builtIn = RunTool("vellomar-render", "--rate 8000 --seconds 3 -o -");
  const ToolRun source = RunTool("vellomar-render", "--song " + TuneSource + " --rate 8000 --seconds 3 -o -");
  const ToolRun piped = RunTool("vellomar-render", "--song - --rate 8000 --seconds 3 -o - <" + TuneSource);
  // The same --song - is given source text in the run above and an assembled image here, so the
  // tool has to tell them apart by content; there is no file name to go by.
  const ToolRun image = RunTool("vellomar-render", "--song - --rate 8000 --seconds 3 -o - <" + std::string(VELLOMAR_BUILD_DIR) +
                                                  "/song/vellomar.bin");
  for (const ToolRun* run : {&source, &piped, &image}) {
    EXPECT_EQ(run->ExitCode, 0) << run->Err;
    EXPECT_TRUE(run->Out == builtIn.Out);
  }
}

TEST(RenderVoices, RefusesBadOptionsWithExitCode2) {
  const fs::path dir = Folder();
  // The unknown statement stands on the fourth line, which is the line number the refusal must
  // name.
  std::ofstream(dir / "bad.song") << "load 5376\nspeed 12\norderlength 3\nlader 4\n";
  const fs::path out = dir / "never.wav";
  struct Case { std::string Arguments, Message; };
  // The arguments pass through a shell, so '' reaches the tool as an empty argument. The messages
  // are matched as parts of the error text, which leaves room for the folder names in front of
  // them.
  const Case cases[] = {
      {"--mute 3 -o -", "--mute: '3' in '3' is no voice"},
      {"--solo '' -o -", "--solo: an empty voice list"},
      {"--solo 1,1 -o -", "voice 1 is named twice"},
      {"--mute 0 --solo 1 -o -", "give --mute or --solo once"},
      {"--stems -o -", "--stems writes a file per voice"},
      {"--stems -t raw -o /dev/null", "/dev/null: is not a regular file (a device, a pipe or a socket): --stems needs a file's name"},
      {"--from-row 32 -o " + out.string(), "there is no row 32 to start from: the song plays rows 0 to 31"},
      {"--from-row x -o -", "--from-row takes an order row number"},
      {"--to-row 40 -o " + out.string(), "there is no row 40 to end with"},
      {"--to-row 2 --samples 5 -o -", "give only one of --seconds, --samples, --loops and --to-row"},
      {"--song " + (dir / "bad.song").string() + " -o " + out.string(), "bad.song:4: unknown statement 'lader'"},
      {"--song " + dir.string() + " -o " + out.string(), "is a folder, not a file"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool("vellomar-render", c.Arguments);
    EXPECT_EQ(run.ExitCode, 2) << c.Arguments;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.Arguments << " said: " << run.Err;
    // Many cases write to standard output, where a refusal that came too late would show as
    // samples already sent.
    EXPECT_TRUE(run.Out.empty()) << c.Arguments;
  }
  EXPECT_FALSE(fs::exists(out));
  // Stem names made from /dev/null would land in /dev, outside the test's folder, where the
  // clean-up at the end does not reach. A regular file found there is removed so that it cannot
  // fail the next run as well.
  for (const char* stem : {"/dev/null.voice0", "/dev/null.voice1", "/dev/null.voice2"}) {
    EXPECT_FALSE(fs::exists(stem)) << stem;
    if (fs::is_regular_file(stem)) fs::remove(stem);
  }

  // The mix and its stems are the outputs of one run: a stem that cannot be written is refused
  // before anything is rendered, and the mix is not written either.
  fs::create_directories(dir / "tune.voice1.wav");
  const ToolRun stems = RunTool("vellomar-render", "--stems --seconds 1 -o " + (dir / "tune.wav").string());
  EXPECT_EQ(stems.ExitCode, 2);
  EXPECT_NE(stems.Err.find("tune.voice1.wav: is a folder"), std::string::npos) << stems.Err;
  // The blocked stem is the middle one, so this catches a voice 0 written before the obstacle as
  // well as a voice 2 written after it.
  for (const char* name : {"tune.wav", "tune.voice0.wav", "tune.voice2.wav"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
  fs::remove_all(dir);
}

}  // namespace
