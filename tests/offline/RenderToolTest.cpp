// The offline renderer as a user runs it: what it writes in every output type, how it refuses
// bad input before it renders anything, and that a failed write never leaves a broken file.
// RunRender runs in-process where the outcome is all that matters; the program itself runs
// where the shell matters (pipes, standard output, a file-size limit).
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "song/SongImage.h"
#include "song/Tune.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "tests/support/ShellRun.h"
#include "tools/offline/OfflinePlayer.h"
#include "tools/render/Render.h"
#include "tools/songc/Songc.h"
#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongTiming.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exitCode;
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error
};

// The program, started by the shell with the given words after it (which may redirect).
ToolRun RunProgram(const std::string& arguments, const std::string& before = "") {
  const ShellRun run = RunBuilt("vellomar-render", arguments, before);
  return {run.ExitCode, run.Out, run.Err};
}

// RunRender in this process; the clock moves a tenth of a second each time it is read.
struct InProcess {
  int exitCode;
  std::string out, err;
};
InProcess RenderIn(const std::vector<std::string>& args, bool terminal = false) {
  std::ostringstream out, err;
  double now = 0;
  cli::Streams io{out, err, terminal, [&now] { return now += 0.1; }};
  const int code = RunRender(args, io);
  return {code, out.str(), err.str()};
}

std::vector<std::int16_t> RenderInProcess(const std::uint8_t* image, std::uint32_t rate, std::int32_t samples) {
  std::vector<std::int16_t> out(samples);
  StartOfflinePlayer(image, rate);
  RenderSamples(out.data(), samples);
  return out;
}

std::string AsLittleEndianBytes(const std::vector<std::int16_t>& samples) {
  std::string bytes;
  for (std::int16_t s : samples) {
    bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF));
    bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(s) >> 8));
  }
  return bytes;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A fresh folder for one test's files.
fs::path Scratch() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::temp_directory_path() / ("vellomar-render-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The files in a folder, so that a test sees that no temporary file was left behind.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> Assemble(const std::string& source) {
  std::vector<std::uint8_t> image;
  std::string error;
  EXPECT_TRUE(AssembleSong(source, "test.song", image, error)) << error;
  return image;
}

// A song of 85 rows, each of 30 rests at speed 0: every rest lasts 65536 ticks, so its loop
// lasts 167 million ticks, more than the renderer's 2^36 samples at 48000 Hz.
std::string EndlessSong() {
  std::string source = "load 0x1500\nspeed 0\norderlength 255\nprogram p\n  0 pulse hold 0 width 2048 stay\nend\n"
                       "instrument i program p attack 0 decay 0 sustain 10 release 6\npattern long\n";
  for (int i = 0; i < 30; ++i) source += "  rest 1\n";
  source += "end\norder\n";
  for (int i = 0; i < 85; ++i) source += "  long long long\n";
  return source + "end\n";
}

TEST(RenderTool, RawOutputIsWhatRenderSamplesWritesWhateverTheChunk) {
  const std::string expected = AsLittleEndianBytes(RenderInProcess(SongImage, 22050, 30000));
  for (const char* chunk : {"1", "777", "4096", "1048576"}) {
    const ToolRun run = RunProgram(std::string("--rate 22050 --samples 30000 --chunk ") + chunk + " -o -");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out == expected) << "chunk " << chunk;
  }
}

TEST(RenderTool, SecondsRoundToTheNearestSample) {
  EXPECT_EQ(RunProgram("--rate 8000 --seconds 0.25 -o -").out.size(), 2u * 2000);
  EXPECT_EQ(RunProgram("--rate 11025 --seconds 0.0001 -o -").out.size(), 2u * 1);  // 1.1025 samples
  EXPECT_EQ(RunProgram("--rate 8000 --seconds 2 -o -").out.size(), 2u * 16000);
}

// "-" and the names of standard input and output; --opt=value; a type from --format where
// the name gives none.
TEST(RenderTool, StandardStreamsAndTheConventions) {
  const fs::path dir = Scratch();
  const fs::path image = dir / "tune.bin";
  WriteAll(image, std::string(reinterpret_cast<const char*>(SongImage), SongImageSize));
  const std::string expected = AsLittleEndianBytes(RenderInProcess(SongImage, 8000, 5000));
  for (const std::string& args : std::vector<std::string>{
           "--song " + image.string() + " --rate 8000 --samples 5000 -o -",
           "--song - --rate 8000 --samples 5000 -o - <" + image.string(),
           "--song=" + image.string() + " --rate=8000 --samples=5000 --output=-",
           "--rate 8000 --samples 5000 -o /dev/stdout --format raw",
           "--rate 8000 --samples 5000 -t raw -o /dev/stdout | cat",
       }) {
    const ToolRun run = RunProgram(args);
    EXPECT_EQ(run.exitCode, 0) << args << ": " << run.err;
    EXPECT_TRUE(run.out == expected) << args;
  }
  // A sound file to standard output or a pipe is complete: its header gives its length.
  const ToolRun wav = RunProgram("--rate 8000 --samples 5000 -t wav -o - | cat");
  ASSERT_EQ(wav.exitCode, 0) << wav.err;
  ASSERT_GT(wav.out.size(), 44u);
  EXPECT_EQ(wav.out.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.out.substr(wav.out.size() - 10000), expected);
  EXPECT_EQ(RunProgram("--rate 8000 --samples 5000 -t flac -o /dev/null").exitCode, 0);
  const ToolRun version = RunProgram("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("vellomar-render ", 0), 0u) << version.out;
}

// Every type through the sound-file library, read back: lossless types give the samples back
// exactly (s24 as the sample times 256, f32 as the sample over 32768, both channels of a
// stereo file alike); the lossy ones have the length; the types with tags carry the title and
// the artist.
TEST(RenderTool, EveryOutputTypeReadsBack) {
  const fs::path dir = Scratch();
  constexpr std::int32_t Count = 12000;
  struct Case {
    std::string name, encoding, channels;
    bool exact, tags;
  };
  const Case cases[] = {
      {"a.wav", "s16", "1", true, true},   {"b.wav", "s24", "2", true, true},    {"c.wav", "f32", "1", true, true},
      {"d.flac", "s16", "2", true, true},  {"e.flac", "s24", "1", true, true},   {"f.aiff", "s16", "1", true, true},
      {"g.aiff", "f32", "2", true, true},  {"h.au", "s24", "1", true, false},    {"i.w64", "s16", "2", true, false},
      {"j.rf64", "f32", "1", true, true},  {"k.ogg", "", "2", false, true},      {"l.opus", "", "1", false, true},
  };
  const std::vector<std::int16_t> expected = RenderInProcess(SongImage, 48000, Count);
  for (const Case& c : cases) {
    const fs::path path = dir / c.name;
    std::vector<std::string> args = {"--samples", std::to_string(Count), "-c", c.channels, "-o", path.string()};
    if (!c.encoding.empty()) args.insert(args.end(), {"-e", c.encoding});
    const InProcess run = RenderIn(args);
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << c.name << ": " << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, std::stoi(c.channels)) << c.name;
    EXPECT_EQ(info.samplerate, 48000) << c.name;
    EXPECT_EQ(info.frames, Count) << c.name;
    if (c.tags) {
      const char* title = sf_get_string(file, SF_STR_TITLE);
      const char* artist = sf_get_string(file, SF_STR_ARTIST);
      EXPECT_STREQ(title ? title : "", "Vellomar") << c.name;
      EXPECT_STREQ(artist ? artist : "", "Tarnquist/Oxbel") << c.name;
    }
    if (c.exact) {
      // Integers come back as the sample times 65536, floats as the sample over 32768.
      const std::size_t values = static_cast<std::size_t>(Count * info.channels);
      std::vector<int> ints(values);
      std::vector<float> floats(values);
      const bool isFloat = c.encoding == "f32";
      ASSERT_EQ(isFloat ? sf_readf_float(file, floats.data(), Count) : sf_readf_int(file, ints.data(), Count), Count) << c.name;
      int differences = 0;
      for (std::size_t i = 0; i < values; ++i) {
        const std::int16_t want = expected[i / static_cast<std::size_t>(info.channels)];
        differences += isFloat ? floats[i] != want / 32768.0f : ints[i] != want * 65536;
      }
      EXPECT_EQ(differences, 0) << c.name;
    }
    sf_close(file);
  }
  // Raw samples in the other encodings, little-endian.
  const fs::path s24 = dir / "m.raw", f32 = dir / "n.raw";
  ASSERT_EQ(RenderIn({"--samples", "3", "-e", "s24", "-c", "2", "-o", s24.string()}).exitCode, 0);
  ASSERT_EQ(RenderIn({"--samples", "3", "-e", "f32", "-o", f32.string()}).exitCode, 0);
  std::string wantS24, wantF32;
  for (int i = 0; i < 3; ++i) {
    const auto bits = static_cast<std::uint32_t>(expected[i] * 256);
    for (int c = 0; c < 2; ++c) wantS24 += std::string{char(bits), char(bits >> 8), char(bits >> 16)};
    const float value = expected[i] / 32768.0f;
    std::uint32_t f;
    std::memcpy(&f, &value, 4);
    wantF32 += std::string{char(f), char(f >> 8), char(f >> 16), char(f >> 24)};
  }
  EXPECT_EQ(ReadAll(s24), wantS24);
  EXPECT_EQ(ReadAll(f32), wantF32);
}

TEST(RenderTool, WavFileHoldsOneLoopByDefault) {
  const fs::path wav = Scratch() / "loop.wav";
  const InProcess run = RenderIn({"--rate", "8000", "-o", wav.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  SF_INFO info{};
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.frames, MeasureLoops(SongImage, 8000, 1, (TunePlaytimeSeconds + 2) * 8000));
  sf_close(file);
}

// A WAV too large for the 32-bit sizes of its header is planned as RF64; AIFF and AU, whose
// headers cannot say it either, are refused at once.
TEST(RenderTool, OutputsPast4GiBAreRF64OrRefused) {
  const fs::path dir = Scratch();
  auto plan = [&](const std::vector<std::string>& args) { return PlanRender(ParseRenderArgs(args)); };
  const std::string out = (dir / "big.wav").string();
  EXPECT_EQ(plan({"--samples", "2147480000", "-o", out}).Layout.Type->Kind, Container::Wav);
  EXPECT_EQ(plan({"--samples", "2147484000", "-o", out}).Layout.Type->Kind, Container::Rf64);
  EXPECT_EQ(plan({"--samples", "1073742000", "-c", "2", "-o", out}).Layout.Type->Kind, Container::Rf64);
  EXPECT_EQ(plan({"--samples", "715828000", "-e", "s24", "-c", "2", "-o", out}).Layout.Type->Kind, Container::Rf64);
  // About 4.4 GB of 16-bit samples.
  for (const char* name : {"big.aiff", "big.au"}) {
    SamplesPlayed = 777;
    const InProcess run = RenderIn({"--samples", "2200000000", "-o", (dir / name).string()});
    EXPECT_EQ(run.exitCode, 2) << name;
    EXPECT_NE(run.err.find("holds at most 4 GiB of samples"), std::string::npos) << run.err;
    EXPECT_EQ(SamplesPlayed, 777) << name << " was rendered before it was refused";
  }
  EXPECT_TRUE(FilesIn(dir).empty());
}

// Each refusal: exit code 2, a message naming the problem, nothing on standard output, no
// output file left behind, and not one sample rendered first.
TEST(RenderTool, RefusesBadInputBeforeRendering) {
  const fs::path dir = Scratch();
  const fs::path broken = dir / "broken.bin";
  WriteAll(broken, std::string(reinterpret_cast<const char*>(SongImage), 11));  // shorter than a header
  const fs::path huge = dir / "huge.bin";
  WriteAll(huge, std::string(65537, '\0'));
  const fs::path source = dir / "tune.song";
  WriteAll(source, "# a song source\nload 5376\nspeed 12\n");
  const fs::path endless = dir / "endless.bin";
  const std::vector<std::uint8_t> endlessImage = Assemble(EndlessSong());
  WriteAll(endless, std::string(endlessImage.begin(), endlessImage.end()));
  const std::string out = (dir / "never.wav").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--rate", "0", "-o", "-"}, "--rate takes a whole number of Hz from 80 to 1000000, not 0"},
      {{"--rate", "48k", "-o", "-"}, "--rate takes a whole number of Hz from 80 to 1000000, not '48k'"},
      {{"--samples", "-5", "-o", "-"}, "--samples takes a whole number of samples"},
      {{"--seconds", "abc", "-o", "-"}, "--seconds takes a non-negative decimal number"},
      {{"--loops", "0", "-o", "-"}, "--loops takes a whole number of loops from 1 to 1000"},
      {{"--chunk", "0", "-o", "-"}, "--chunk takes a whole number of samples from 1 to 1048576"},
      {{"--samples", "5", "--loops", "1", "-o", "-"}, "only one"},
      {{"--samples", "10", "--samples", "20", "-o", "-"}, "--samples is given twice"},
      {{"--samples", "5"}, "no output"},
      {{"--frobnicate", "1", "-o", "-"}, "unknown option --frobnicate"},
      {{"--rate"}, "--rate needs a value (HZ)"},
      {{"-q=1", "-o", "-"}, "unknown option -q=1"},
      {{"--quiet=yes", "-o", "-"}, "--quiet takes no value"},
      {{"-o", "-", "x.wav"}, "'x.wav' is no option"},
      {{"--song", (dir / "missing.bin").string(), "-o", out}, "missing.bin: cannot open: No such file or directory"},
      {{"--song", dir.string(), "-o", out}, ": is a folder, not a file"},
      {{"--song", (dir / "\x1b[31mred").string(), "-o", out}, "/\\x1B[31mred: cannot open: No such file or directory"},
      {{"--song", "/dev/zero", "-o", out}, "/dev/zero: is not a regular file"},
      {{"--song", huge.string(), "-o", out}, "huge.bin: over 65536 bytes, larger than any song image"},
      {{"--song", broken.string(), "-o", out}, "broken.bin: the image is 11 bytes, shorter than its 12-byte header"},
      // A source is assembled first, with the assembler's messages.
      {{"--song", source.string(), "-o", out}, "tune.song:3: the song needs load, speed and orderlength"},
      {{"--song", endless.string(), "-o", out}, "longer than the renderer's limit of 68719476736 samples"},
      {{"--song", endless.string(), "--loops", "3", "-o", out}, "the first 3 loops of this song at 48000 Hz last longer"},
      {{"--rate", "1000000", "--loops", "10", "-o", (dir / "x.mp3").string()}, "x.mp3: unknown output type"},
      {{"--samples", "5", "-o", "/dev/null"}, "/dev/null: unknown output type"},
      {{"--samples", "5", "-t", "mp3", "-o", out}, "--format takes one of raw, wav, rf64, w64, flac, ogg, opus, aiff, au, not 'mp3'"},
      {{"--samples", "5", "-e", "s32", "-o", out}, "--encoding takes s16, s24 or f32, not 's32'"},
      {{"--samples", "5", "-e", "f32", "-o", (dir / "x.flac").string()}, "FLAC cannot hold f32 samples (it takes s16, s24)"},
      {{"--samples", "5", "-e", "s24", "-o", (dir / "x.ogg").string()}, "Ogg Vorbis is lossy and has no sample encoding"},
      {{"--samples", "5", "-c", "3", "-o", out}, "--channels takes a channel count from 1 to 2"},
      {{"--rate", "1000000", "--samples", "5", "-o", (dir / "x.flac").string()}, "flac does not support this sample rate"},
      {{"--rate", "44100", "--samples", "5", "-o", (dir / "x.opus").string()}, "Opus only supports sample rates of"},
      {{"--rate", "250000", "--samples", "5", "-o", (dir / "x.ogg").string()}, "Ogg Vorbis (mono, 250000 Hz) cannot be written"},
      {{"--samples", "5", "-o", (dir / "no" / "such" / "x.wav").string()}, "the folder " + (dir / "no" / "such").string() + " does not exist"},
      {{"--samples", "5", "-o", dir.string()}, ": is a folder"},
      {{"--song", endless.string(), "-o", endless.string() + ".raw/../endless.bin", "-t", "raw"}, "is the song it plays"},
  };
  for (const Case& c : cases) {
    SamplesPlayed = 777;
    const InProcess run = RenderIn(c.args);
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << args << "\nsaid: " << run.err;
    EXPECT_EQ(run.err.rfind("vellomar-render: ", 0), 0u) << run.err;
    EXPECT_TRUE(run.out.empty()) << args;
    EXPECT_EQ(SamplesPlayed, 777) << args << ": rendered before it was refused";
  }
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"broken.bin", "endless.bin", "huge.bin", "tune.song"}));
}

// A write that fails (here at a file-size limit, as on a full disk) leaves no file behind, and
// an existing file as it was; a type that cannot be written at the rate leaves it alone too.
TEST(RenderTool, AFailedWriteLeavesNoBrokenFile) {
  const fs::path dir = Scratch();
  const std::string good = "a good file that must survive";
  for (const char* name : {"keep.wav", "keep.flac", "keep.raw"}) WriteAll(dir / name, good);
  // A 32 KiB file-size limit; the signal it would raise is ignored, so the write fails with EFBIG.
  const std::string limit = "trap \"\" XFSZ; ulimit -f 64; ";
  for (const char* name : {"keep.wav", "keep.flac", "keep.raw", "new.wav", "new.raw"}) {
    const ToolRun run = RunProgram("--rate 8000 -o " + (dir / name).string(), limit);
    EXPECT_EQ(run.exitCode, 2) << name;
    EXPECT_NE(run.err.find(std::string(name) + ": cannot be written: File too large"), std::string::npos) << run.err;
  }
  const InProcess rate = RenderIn({"--rate", "1000000", "--samples", "100", "-o", (dir / "keep.flac").string()});
  EXPECT_EQ(rate.exitCode, 2) << rate.err;
  for (const char* name : {"keep.wav", "keep.flac", "keep.raw"}) EXPECT_EQ(ReadAll(dir / name), good) << name;
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"keep.flac", "keep.raw", "keep.wav"}));
  // A full standard output or device.
  for (const std::string& args : {std::string("--samples 100000 -o - >/dev/full"), std::string("--samples 100000 -o /dev/full -t wav"),
                                  std::string("--help >/dev/full")}) {
    const ToolRun run = RunProgram(args);
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_NE(run.err.find("cannot be written"), std::string::npos) << args << ": " << run.err;
  }
  // The replaced file keeps its permissions.
  fs::permissions(dir / "keep.wav", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(RenderIn({"--samples", "10", "-o", (dir / "keep.wav").string()}).exitCode, 0);
  EXPECT_EQ(fs::status(dir / "keep.wav").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_NE(ReadAll(dir / "keep.wav"), good);
}

// A render that is stopped leaves nothing behind, neither its output nor a temporary file.
TEST(RenderTool, AStoppedRenderLeavesNothing) {
  const fs::path dir = Scratch();
  const ToolRun run = RunProgram("--rate 200000 --loops 20 -o " + (dir / "long.wav").string() +
                                 " & sleep 0.5; kill -TERM $!; wait $!; echo $?");
  EXPECT_EQ(run.out, "143\n") << run.err;  // ended by the signal, as without the cleanup
  EXPECT_TRUE(FilesIn(dir).empty());
}

// The progress line: only on a terminal, only once the run has lasted a second, never with -q,
// and cleared at the end.
TEST(RenderTool, ProgressOnATerminalOnly) {
  const fs::path out = Scratch() / "p.raw";
  // 240000 samples in calls of 1000: the clock reads 24 s by the end.
  const std::vector<std::string> args = {"--samples", "240000", "--chunk", "1000", "-o", out.string()};
  const InProcess shown = RenderIn(args, true);
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.err.rfind("\rvellomar-render: " + out.string() + " ", 0), 0u) << shown.err;
  EXPECT_NE(shown.err.find("%, "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find(" s left"), std::string::npos) << shown.err;
  EXPECT_EQ(shown.err.back(), '\r');
  EXPECT_TRUE(RenderIn(args, false).err.empty());
  std::vector<std::string> quiet = args;
  quiet.push_back("-q");
  EXPECT_TRUE(RenderIn(quiet, true).err.empty());
  // Five calls: half a second, too short to show anything.
  EXPECT_TRUE(RenderIn({"--samples", "5000", "--chunk", "1000", "-o", out.string()}, true).err.empty());
}

// The bash completion of each tool offers every option that its --help lists, and no other.
TEST(RenderTool, CompletionKnowsEveryOption) {
  std::ostringstream songcHelp, ignored;
  ASSERT_EQ(RunSongc({"--help"}, songcHelp, ignored), 0);
  // The studio's help from the program itself (it is a Linux program of its own).
  const ShellRun studio = RunBuilt("vellomar-studio", "--help");
  EXPECT_EQ(studio.ExitCode, 0) << studio.Err;
  const std::string& studioHelp = studio.Out;
  const std::pair<std::string, std::string> tools[] = {
      {"vellomar-render", RenderIn({"--help"}).out},
      {"vellomar-songc", songcHelp.str()},
      {"vellomar-studio", studioHelp},
  };
  for (const auto& [tool, help] : tools) {
    std::set<std::string> listed;
    const std::regex option(R"(^  (-\w), (--[\w-]+)|^      (--[\w-]+))");
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, option)) continue;
      for (int i = 1; i <= 3; ++i) {
        if (m[i].matched) listed.insert(m[i]);
      }
    }
    ASSERT_GT(listed.size(), 5u) << help;
    std::string function = "_" + tool;
    std::replace(function.begin(), function.end(), '-', '_');
    const std::string script = std::string(VELLOMAR_SOURCE_DIR) + "/docs/completion/" + tool + ".bash";
    const std::string command = "bash -c 'source " + script + "; COMP_WORDS=(" + tool + " -); COMP_CWORD=1; " +
                                function + "; printf \"%s\\n\" \"${COMPREPLY[@]}\"'";
    std::set<std::string> offered;
    std::istringstream replies(RunShell(command).Out);
    for (std::string reply; std::getline(replies, reply);) offered.insert(reply);
    EXPECT_EQ(offered, listed) << tool;
  }
}

}  // namespace
