// The offline renderer as a user runs it: what it writes in every output type, how it refuses
// bad input before it renders anything, and that a failed write never leaves a broken file.
// RunRender runs in-process where the outcome is all that matters; the program itself runs
// where the shell matters (pipes, standard output, a file-size limit).
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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
#include "tools/playback/OfflinePlayer.h"
#include "tools/render/Render.h"
#include "tools/songc/Songc.h"
#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongTiming.h"

using songc::RunSongc;

using render::Container;
using render::ParseRenderArgs;
using render::PlanRender;
using render::RunRender;

using playback::MeasureLoops;
using playback::StartOfflinePlayer;

using songlib::AssembleSong;

namespace {

namespace fs = std::filesystem;

const std::string Renderer = std::string(VELLOMAR_BUILD_DIR) + "/vellomar-render";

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

// A shell script, with $R the renderer and $D the folder given, through runner (for example
// "unshare -rm", a mount namespace of its own where it may mount): what it printed, its
// standard error and its exit code.
ToolRun RunScript(const fs::path& dir, const std::string& script, const std::string& runner = "") {
  const fs::path file = dir.string() + ".sh";
  WriteAll(file, "R='" + Renderer + "'\nD='" + dir.string() + "'\nulimit -c 0\n" + script);
  const fs::path errFile = dir.string() + ".err";
  ToolRun run{};
  std::FILE* pipe = ::popen((runner + " sh " + file.string() + " 2>" + errFile.string()).c_str(), "r");
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadAll(errFile);
  fs::remove(file);
  fs::remove(errFile);
  return run;
}

// Whether a script may mount a small file system of its own (unshare -rm): as root, or where
// the system lets users have namespaces of their own.
bool CanMountPrivately(const fs::path& dir) {
  return RunScript(dir, "mount -t tmpfs -o size=64k vellomar-test \"$D\"", "unshare -rm").exitCode == 0;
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
  // Minutes and seconds, as players show times.
  EXPECT_EQ(RunProgram("-r 8000 --seconds 1:30 -o -").out.size(), 2u * 8000 * 90);
  EXPECT_EQ(RunProgram("-r 8000 --seconds 0:02.25 -o -").out.size(), 2u * 18000);
  EXPECT_EQ(RunProgram("-r8000 --seconds=10:00 -o -").out.size(), 2u * 8000 * 600);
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
      {{"--seconds", "1:60", "-o", "-"}, "--seconds takes a non-negative decimal number of seconds or m:ss"},
      {{"--seconds", "1:5", "-o", "-"}, "or m:ss"},
      {{"--seconds", ":30", "-o", "-"}, "or m:ss"},
      {{"--seconds", "1:30:00", "-o", "-"}, "or m:ss"},
      {{"--mute", "2-1", "-o", "-"}, "--mute: the range '2-1' in '2-1' runs downwards: give it as 1-2"},
      {{"-o", "-q"}, "-o needs a value (FILE), not the option -q; a file of that name is ./-q"},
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
      {{"--song", source.string(), "-o", out}, "tune.song:3: the song has no order list"},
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
  // With stems every output is written on a thread of its own: the first output's failure is
  // told, and no output is left.
  const ToolRun stems = RunProgram("--stems --rate 8000 -o " + (dir / "stems.wav").string(), limit);
  EXPECT_EQ(stems.exitCode, 2);
  EXPECT_NE(stems.err.find("stems.wav: cannot be written: File too large"), std::string::npos) << stems.err;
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

// An output that does not fit in its file system's free space is refused before a byte of it
// is written, naming both sizes; the mix and its stems count together on one file system.
// The file system is a tmpfs of 1 MiB in a mount namespace of the test's own.
TEST(RenderTool, AnOutputLargerThanTheFreeSpaceIsRefusedBeforeAByte) {
  const fs::path dir = Scratch();
  if (!CanMountPrivately(dir)) GTEST_SKIP() << "no mount namespace of its own here (unshare -rm): no small file system to fill";
  const ToolRun run = RunScript(dir,
                                "mount -t tmpfs -o size=1m vellomar-test \"$D\" || exit 99\n"
                                "\"$R\" --samples 1000000 -o \"$D/big.raw\"; echo big $?\n"
                                "\"$R\" --samples 300000 --stems -o \"$D/stems.wav\"; echo stems $?\n"
                                "\"$R\" --samples 100000 -o \"$D/fits.raw\"; echo fits $?\n"
                                "ls -A \"$D\"\n",
                                "unshare -rm");
  EXPECT_EQ(run.out, "big 2\nstems 2\nfits 0\nfits.raw\n") << run.err;
  EXPECT_TRUE(std::regex_search(run.err, std::regex("big\\.raw: needs 2000000 bytes \\(2\\.0 MB\\), and its file system has only "
                                                    "10[0-9]{5} bytes \\(1\\.0 MB\\) free\n")))
      << run.err;
  EXPECT_NE(run.err.find("stems.wav and the 3 other outputs beside it need 2400000 bytes (2.4 MB), and their file system has only"),
            std::string::npos) << run.err;
}

// The outputs of a run replace their files all or none. A folder made at a stem's name while
// the render runs is found before the first file is replaced; a rename that fails all the
// same (onto a mount point) puts back every file already replaced, and takes away every new one.
TEST(RenderTool, TheMixAndItsStemsReplaceTheirFilesAllOrNone) {
  const fs::path dir = Scratch();
  for (const char* name : {"cm.raw", "cm.voice0.raw", "cm.voice1.raw"}) WriteAll(dir / name, "old");
  const std::string mix = (dir / "cm.raw").string();
  const pid_t render = ::fork();
  if (render == 0) {
    std::freopen((dir.string() + ".err").c_str(), "w", stderr);
    ::execl(Renderer.c_str(), Renderer.c_str(), "--rate", "8000", "--loops", "2", "--stems", "-o", mix.c_str(), nullptr);
    ::_exit(127);
  }
  // Held as soon as its last temporary file is there (the rendering takes tens of milliseconds).
  const auto parts = [&] {
    const std::vector<std::string> files = FilesIn(dir);
    return std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.find(".part") != std::string::npos; });
  };
  for (int wait = 0; wait < 100000 && parts() < 4; ++wait) ::usleep(100);
  ::kill(render, SIGSTOP);
  fs::create_directories(dir / "cm.voice2.raw");
  ::kill(render, SIGCONT);
  int status = 0;
  ::waitpid(render, &status, 0);
  const std::string said = ReadAll(dir.string() + ".err");
  fs::remove(dir.string() + ".err");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << ": " << said;
  EXPECT_NE(said.find("cm.voice2.raw: is a folder"), std::string::npos) << said;
  for (const char* name : {"cm.raw", "cm.voice0.raw", "cm.voice1.raw"}) EXPECT_EQ(ReadAll(dir / name), "old") << name;
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"cm.raw", "cm.voice0.raw", "cm.voice1.raw", "cm.voice2.raw"}));

  const fs::path mounted = Scratch();
  if (!CanMountPrivately(mounted)) GTEST_SKIP() << "no mount namespace of its own here (unshare -rm): no rename that fails";
  const ToolRun rename = RunScript(mounted,
                                   "cd \"$D\" && printf old >cm.raw && printf old >cm.voice0.raw && printf old >cm.voice2.raw\n"
                                   "printf other >elsewhere && mount --bind elsewhere cm.voice2.raw || exit 99\n"
                                   "\"$R\" --rate 8000 --seconds 2 --stems -o cm.raw; echo $?\n"
                                   "cat cm.raw cm.voice0.raw; echo; ls -A\n",
                                   "unshare -rm");
  EXPECT_EQ(rename.out, "2\noldold\ncm.raw\ncm.voice0.raw\ncm.voice2.raw\nelsewhere\n") << rename.err;
  EXPECT_NE(rename.err.find("cm.voice2.raw: cannot be put in place"), std::string::npos) << rename.err;
  EXPECT_NE(rename.err.find("Device or resource busy"), std::string::npos) << rename.err;
}

// Names as long as the file system takes (255 bytes) are outputs like any other, though the
// temporary file's name adds to them; a link to a file not there yet is followed, as a link to
// an existing file is.
TEST(RenderTool, LongNamesAndLinksToNewFiles) {
  const fs::path dir = Scratch();
  for (std::size_t length : {236, 250, 255}) {
    const fs::path out = dir / (std::string(length - 4, 'n') + ".raw");
    const InProcess run = RenderIn({"--samples", "10", "-o", out.string()});
    EXPECT_EQ(run.exitCode, 0) << length << ": " << run.err;
    EXPECT_EQ(fs::file_size(out), 20u) << length;
    fs::remove(out);
  }
  fs::create_symlink("target.raw", dir / "link.raw");
  ASSERT_EQ(RenderIn({"--samples", "10", "-o", (dir / "link.raw").string()}).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.raw"));
  EXPECT_EQ(fs::file_size(dir / "target.raw"), 20u);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"link.raw", "target.raw"}));
}

// A render that is ended by a signal leaves nothing behind, neither its output nor a temporary
// file, whatever the signal, and ends as the signal ends it; a file-size limit raises SIGXFSZ.
// Each render is started as a terminal's shell starts a program, with every signal at its
// default (a shell script's background jobs would ignore SIGINT and SIGQUIT).
TEST(RenderTool, ARenderEndedByASignalLeavesNothing) {
  const fs::path dir = Scratch();
  struct Ending {
    const char* Name;
    int Signal;
    bool Sent;  // by kill, rather than by a file-size limit
  };
  const Ending endings[] = {{"TERM", SIGTERM, true}, {"INT", SIGINT, true},       {"HUP", SIGHUP, true},
                            {"QUIT", SIGQUIT, true}, {"USR1", SIGUSR1, true},     {"USR2", SIGUSR2, true},
                            {"ALRM", SIGALRM, true}, {"XCPU", SIGXCPU, true},     {"XFSZ", SIGXFSZ, true},
                            {"PIPE", SIGPIPE, true}, {"VTALRM", SIGVTALRM, true}, {"PROF", SIGPROF, true},
                            {"RTMIN", SIGRTMIN, true}, {"limit", SIGXFSZ, false}};
  std::vector<pid_t> renders;
  for (const Ending& e : endings) {
    const fs::path folder = dir / e.Name;
    fs::create_directories(folder);
    const std::string out = (folder / "long.wav").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      if (!e.Sent) {
        const rlimit small{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &small);
      }
      std::freopen("/dev/null", "w", stderr);
      ::execl(Renderer.c_str(), Renderer.c_str(), "--rate", "200000", "--loops", "3", "-o", out.c_str(), nullptr);
      ::_exit(127);
    }
    renders.push_back(pid);
  }
  // Each is held (SIGSTOP) once its temporary file is there, so that none writes much; the
  // signal then reaches it as it goes on.
  std::vector<bool> held(renders.size(), false);
  for (int wait = 0; wait < 10000 && std::find(held.begin(), held.end(), false) != held.end(); ++wait) {
    for (std::size_t i = 0; i < renders.size(); ++i) {
      if (!held[i] && (!endings[i].Sent || !FilesIn(dir / endings[i].Name).empty())) {
        if (endings[i].Sent) ::kill(renders[i], SIGSTOP);
        held[i] = true;
      }
    }
    ::usleep(1000);
  }
  for (std::size_t i = 0; i < renders.size(); ++i) {
    if (!endings[i].Sent) continue;
    ::kill(renders[i], endings[i].Signal);
    ::kill(renders[i], SIGCONT);
  }
  for (std::size_t i = 0; i < renders.size(); ++i) {
    const Ending& e = endings[i];
    int status = 0;
    for (int wait = 0; wait < 2000 && ::waitpid(renders[i], &status, WNOHANG) == 0; ++wait) ::usleep(10000);
    if (::kill(renders[i], 0) == 0 && ::waitpid(renders[i], &status, WNOHANG) == 0) {
      ::kill(renders[i], SIGKILL);  // it did not end: the test fails, and leaves no render behind
      ::waitpid(renders[i], &status, 0);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == e.Signal) << e.Name << ": ended with status " << status;
    EXPECT_TRUE(FilesIn(dir / e.Name).empty()) << e.Name << ": left " << FilesIn(dir / e.Name).front();
  }
  fs::remove_all(dir);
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
    const std::regex option(R"(^  (-\w+), (--[\w-]+)|^      (--[\w-]+))");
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

// Values are completed after "--opt value", "-o value" and "--opt=value", the last as bash
// splits it at "=" by default (COMP_WORDBREAKS) and as one word when it does not.
TEST(RenderTool, CompletionCompletesEverySpellingOfAValue) {
  struct Case {
    const char* Tool;
    const char* Words;
    int Word;
    const char* Offered;
  };
  const Case cases[] = {
      {"vellomar-render", "--encoding s", 2, "s16 s24"},
      {"vellomar-render", "-e s", 2, "s16 s24"},
      {"vellomar-render", "--encoding = s", 3, "s16 s24"},
      {"vellomar-render", "--encoding =", 2, "s16 s24 f32"},
      {"vellomar-render", "--encoding=s", 1, "--encoding=s16 --encoding=s24"},
      {"vellomar-render", "-r 441", 2, "44100"},
      {"vellomar-render", "--rate = 441", 3, "44100"},
      {"vellomar-studio", "--rate=441", 1, "--rate=44100"},
      {"vellomar-studio", "--mute = 0-", 3, "0-1 0-2"},
      {"vellomar-render", "--r", 1, "--rate"},
  };
  for (const Case& c : cases) {
    std::string function = std::string("_") + c.Tool;
    std::replace(function.begin(), function.end(), '-', '_');
    const std::string command = std::string("bash -c 'source ") + VELLOMAR_SOURCE_DIR + "/docs/completion/" + c.Tool +
                                ".bash; COMP_WORDS=(" + c.Tool + " " + c.Words + "); COMP_CWORD=" +
                                std::to_string(c.Word) + "; " + function + "; echo \"${COMPREPLY[*]}\"'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    EXPECT_TRUE(read) << c.Words;
    EXPECT_EQ(std::string(line, std::strcspn(line, "\n")), c.Offered) << c.Tool << " " << c.Words;
  }
}

}  // namespace
