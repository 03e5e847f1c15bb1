// vellomar-render: renders a song image off line with the player's own RenderSamples and state,
// so that its output is sample for sample what the player streams to the sound device.

#ifndef VELLOMAR_RAW_OUTPUT_ONLY
#include <sndfile.h>
#endif
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "song/SongImage.h"
#include "synth/FloatingPoint.h"
#include "synth/Render.h"
#include "tools/compose/VoiceRender.h"
#include "tools/offline/OfflinePlayer.h"
#include "tools/songlib/SongCheck.h"
#include "tools/songlib/SongInput.h"

namespace {

constexpr std::uint32_t DefaultRate = 48000;
constexpr std::uint32_t LowestRate = 80;         // below this a tick would last no sample at all
constexpr std::uint32_t HighestRate = 1000000;
constexpr std::int32_t DefaultChunk = 4096;
constexpr std::int64_t MaxSamples = std::int64_t{1} << 36;  // about four days at 200000 Hz
constexpr int ExitUsage = 2;

const char* const Usage =
    "usage: vellomar-render [--song SONG] [--rate HZ] [--from-row N]\n"
    "                       [--seconds S | --samples N | --loops N | --to-row M]\n"
    "                       [--mute LIST | --solo LIST] [--stems] [--chunk N] -o FILE\n"
    "\n"
    "Renders the tune with the player's own synthesizer, exactly as the player streams it:\n"
    "signed 16-bit mono samples from the first sample after the voices are started.\n"
    "\n"
    "  --song SONG    a song to play instead of the built-in tune: a song image, checked first\n"
    "                 (an image that is not well formed is refused, exit code 2), or a song\n"
    "                 source, assembled first; '-' reads it from standard input\n"
    "  --rate HZ      sample rate, 80 to 1000000 (default 48000)\n"
    "  --seconds S    render S seconds (a decimal number; rounded to the nearest sample)\n"
    "  --samples N    render N samples\n"
    "  --loops N      render up to the end of the N-th loop of the order list (default: 1)\n"
    "  --from-row N   start at the first sample of order row N, as the tune reaches it playing\n"
    "                 from its start (the samples are those of a full render from there on)\n"
    "  --to-row M     end with order row M (its first playing from the start on; past the loop\n"
    "                 point if M comes before the first row)\n"
    "  --mute LIST    leave voices out of the mix (LIST: voices 0, 1, 2, such as 0,2): they\n"
    "                 count as 0 in its sum, which is still divided by 3\n"
    "  --solo LIST    hear only these voices, as --mute leaves the others out\n"
    "  --stems        write one more file per voice, that voice alone (as --solo gives it),\n"
    "                 named after -o: tune.wav gives tune.voice0.wav, tune.voice1.wav, ...\n"
    "  --chunk N      render in calls of N samples, 1 to 1048576 (default 4096); the output\n"
    "                 does not depend on it\n"
    "  -o FILE        write FILE: a sound file chosen by its extension (.wav, .flac, .aiff,\n"
    "                 .au), or raw signed 16-bit little-endian samples for .raw or .s16;\n"
    "                 '-' writes raw samples to standard output\n"
    "  --help         show this text\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "vellomar-render: %s\n", message.c_str());
  return ExitUsage;
}

bool ParseWhole(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= lo && value <= hi;
}

// A non-negative decimal number of seconds, turned into samples at the rate with rounding to
// the nearest sample; parsed by hand so that no locale or binary fraction enters.
bool ParseSeconds(std::string_view text, std::uint32_t rate, std::int64_t& samples) {
  std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return false;
  std::int64_t seconds = 0;
  if (!whole.empty() && !ParseWhole(whole, 0, 100000000, seconds)) return false;
  if (fraction.size() > 9) return false;
  std::int64_t nanos = 0;
  if (!fraction.empty()) {
    if (!ParseWhole(fraction, 0, 999999999, nanos) || fraction.front() == '-' || fraction.front() == '+') return false;
    for (std::size_t i = fraction.size(); i < 9; ++i) nanos *= 10;
  }
  const std::int64_t billion = 1000000000;
  samples = seconds * rate + (nanos * rate + billion / 2) / billion;
  return samples <= MaxSamples;
}

bool EndsWith(const std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  std::string tail = text.substr(text.size() - suffix.size());
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == suffix;
}

// Where the samples go: a sound file through libsndfile, or raw samples to a stream.
struct Output {
#ifndef VELLOMAR_RAW_OUTPUT_ONLY
  SNDFILE* sound = nullptr;
#endif
  std::FILE* raw = nullptr;
  bool ownsRaw = false;
};

bool OpenOutput(const std::string& path, std::uint32_t rate, Output& out, std::string& problem) {
  if (path == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // raw bytes: no carriage return put before each byte 10
#endif
    out.raw = stdout;
    return true;
  }
  if (EndsWith(path, ".raw") || EndsWith(path, ".s16")) {
    out.raw = std::fopen(path.c_str(), "wb");
    out.ownsRaw = true;
    if (!out.raw) problem = path + ": " + std::strerror(errno);
    return out.raw != nullptr;
  }
#ifdef VELLOMAR_RAW_OUTPUT_ONLY
  static_cast<void>(rate);  // raw samples carry no rate
  problem = path + ": this build writes raw samples only (use .raw, .s16 or '-')";
  return false;
#else
  int major = 0;
  if (EndsWith(path, ".wav")) major = SF_FORMAT_WAV;
  else if (EndsWith(path, ".flac")) major = SF_FORMAT_FLAC;
  else if (EndsWith(path, ".aiff") || EndsWith(path, ".aif")) major = SF_FORMAT_AIFF;
  else if (EndsWith(path, ".au")) major = SF_FORMAT_AU;
  else {
    problem = path + ": unknown output type (use .wav, .flac, .aiff, .au, .raw or '-')";
    return false;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  info.format = major | SF_FORMAT_PCM_16;
  if (!sf_format_check(&info)) {
    problem = path + ": this file type cannot hold 16-bit mono at " + std::to_string(rate) + " Hz";
    return false;
  }
  out.sound = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!out.sound) problem = path + ": " + sf_strerror(nullptr);
  return out.sound != nullptr;
#endif
}

bool WriteOutput(Output& out, const std::int16_t* samples, std::int32_t count) {
#ifndef VELLOMAR_RAW_OUTPUT_ONLY
  if (out.sound) return sf_write_short(out.sound, samples, count) == count;
#endif
  // Raw samples are little-endian signed 16-bit, whatever the machine's own order.
  static unsigned char bytes[2 * 1048576];
  for (std::int32_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<unsigned char>(value & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>(value >> 8);
  }
  return std::fwrite(bytes, 2, static_cast<std::size_t>(count), out.raw) == static_cast<std::size_t>(count);
}

bool CloseOutput(Output& out) {
#ifndef VELLOMAR_RAW_OUTPUT_ONLY
  if (out.sound) return sf_close(out.sound) == 0;
#endif
  if (std::fflush(out.raw) != 0) return false;
  return !out.ownsRaw || std::fclose(out.raw) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetExtendedPrecision();  // the sound depends bit for bit on the floating-point unit's mode
  std::string songPath, outputPath, secondsText;
  std::int64_t rate = DefaultRate, chunk = DefaultChunk, samples = -1, loops = -1, fromRow = 0, toRow = -1;
  int lengthOptions = 0;
  VoiceSet heard = AllVoices;
  bool stems = false, voicesGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (arg == "--stems") {
      stems = true;
      continue;
    }
    if (i + 1 >= argc) return Fail(std::string(arg) + ": missing value or unknown option (see --help)");
    const std::string_view value = argv[++i];
    if (arg == "--song") songPath = value;
    else if (arg == "-o" || arg == "--output") outputPath = value;
    else if (arg == "--rate") {
      if (!ParseWhole(value, LowestRate, HighestRate, rate)) return Fail("--rate takes a whole number of Hz from 80 to 1000000");
    } else if (arg == "--chunk") {
      if (!ParseWhole(value, 1, 1048576, chunk)) return Fail("--chunk takes a whole number of samples from 1 to 1048576");
    } else if (arg == "--samples") {
      ++lengthOptions;
      if (!ParseWhole(value, 0, MaxSamples, samples)) return Fail("--samples takes a whole number of samples");
    } else if (arg == "--loops") {
      ++lengthOptions;
      if (!ParseWhole(value, 1, 1000, loops)) return Fail("--loops takes a whole number from 1 to 1000");
    } else if (arg == "--seconds") {
      ++lengthOptions;
      secondsText = value;
    } else if (arg == "--from-row") {
      if (!ParseWhole(value, 0, 255, fromRow)) return Fail("--from-row takes an order row number");
    } else if (arg == "--to-row") {
      ++lengthOptions;
      if (!ParseWhole(value, 0, 255, toRow)) return Fail("--to-row takes an order row number");
    } else if (arg == "--mute" || arg == "--solo") {
      if (voicesGiven) return Fail("give --mute or --solo once");
      voicesGiven = true;
      VoiceSet voices;
      std::string problem;
      if (!ParseVoiceList(value, voices, problem)) return Fail(std::string(arg) + ": " + problem);
      heard = arg == "--solo" ? voices : static_cast<VoiceSet>(AllVoices & ~voices);
    } else {
      return Fail(std::string(arg) + ": unknown option (see --help)");
    }
  }
  if (lengthOptions > 1) return Fail("give only one of --seconds, --samples, --loops and --to-row");
  if (outputPath.empty()) return Fail("no output: give -o FILE, or -o - for raw samples on standard output");
  if (stems && outputPath == "-") return Fail("--stems writes a file per voice: give -o FILE, not -o -");
  if (!secondsText.empty() && !ParseSeconds(secondsText, static_cast<std::uint32_t>(rate), samples)) {
    return Fail("--seconds takes a non-negative decimal number of seconds");
  }

  SongInput song;
  const std::uint8_t* bytes = SongImage;
  if (!songPath.empty()) {
    std::string problem;
    if (!ReadSong(songPath, song, problem)) return Fail(problem);
    bytes = song.Image.data();
  }

  const auto sampleRate = static_cast<std::uint32_t>(rate);
  RenderSpan span;
  std::string problem;
  const RenderRequest request{static_cast<int>(fromRow), static_cast<int>(toRow), samples, static_cast<int>(loops)};
  if (!FindRenderSpan(bytes, sampleRate, request, MaxSamples, span, problem)) return Fail(problem);
  StartAtSample(bytes, sampleRate, span.Start);
  samples = span.End - span.Start;

  Output out, stemOut[VoiceCount];
  if (!OpenOutput(outputPath, sampleRate, out, problem)) return Fail(problem);
  for (int v = 0; stems && v < VoiceCount; ++v) {
    if (!OpenOutput(StemPath(outputPath, v), sampleRate, stemOut[v], problem)) return Fail(problem);
  }
  static std::int16_t block[1048576], stemBlocks[VoiceCount][1048576];
  std::int16_t* const stemTargets[VoiceCount] = {stems ? stemBlocks[0] : nullptr, stems ? stemBlocks[1] : nullptr,
                                                 stems ? stemBlocks[2] : nullptr};
  const bool voiceByVoice = heard != AllVoices || stems;
  for (std::int64_t done = 0; done < samples;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(chunk, samples - done));
    if (voiceByVoice) {
      RenderVoices(block, heard, stemTargets, count);
    } else {
      RenderSamples(block, count);
    }
    bool written = WriteOutput(out, block, count);
    for (int v = 0; stems && v < VoiceCount; ++v) written = WriteOutput(stemOut[v], stemBlocks[v], count) && written;
    if (!written) {
      CloseOutput(out);
      return Fail(outputPath + ": write failed");
    }
    done += count;
  }
  bool closed = CloseOutput(out);
  for (int v = 0; stems && v < VoiceCount; ++v) closed = CloseOutput(stemOut[v]) && closed;
  if (!closed) return Fail(outputPath + ": write failed");
  return 0;
}
