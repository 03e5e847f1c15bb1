#include "tools/render/RenderOptions.h"

#include <string_view>

#include "tools/render/OutputTypes.h"

using cli::Fail;

namespace {

// A non-negative decimal number of seconds, turned into samples at the rate with rounding to
// the nearest sample; parsed by hand so that no locale or binary fraction enters.
bool ParseSeconds(std::string_view text, std::uint32_t rate, std::int64_t& samples) {
  auto digits = [](std::string_view t) { return t.find_first_not_of("0123456789") == std::string_view::npos; };
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) return false;
  if (whole.size() > 9 || fraction.size() > 9) return false;
  const std::int64_t seconds = whole.empty() ? 0 : std::stoll(std::string(whole));
  std::int64_t nanos = fraction.empty() ? 0 : std::stoll(std::string(fraction));
  for (std::size_t i = fraction.size(); i < 9; ++i) nanos *= 10;
  const std::int64_t billion = 1000000000;
  samples = seconds * rate + (nanos * rate + billion / 2) / billion;
  return samples <= MaxSamples;
}

Encoding ParseEncoding(const std::string& value) {
  for (Encoding e : {Encoding::S16, Encoding::S24, Encoding::F32}) {
    if (value == EncodingName(e)) return e;
  }
  Fail("--encoding takes s16, s24 or f32, not '" + value + "'");
}

std::string Range(std::int64_t lo, std::int64_t hi) { return std::to_string(lo) + " to " + std::to_string(hi); }

}  // namespace

const char* EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::S16: return "s16";
    case Encoding::S24: return "s24";
    case Encoding::F32: return "f32";
  }
  return "";
}

int BytesPerSample(Encoding encoding) { return encoding == Encoding::S16 ? 2 : encoding == Encoding::S24 ? 3 : 4; }

const std::vector<cli::Option<RenderOptions>>& RenderOptionTable() {
  using O = RenderOptions;
  static const std::vector<cli::Option<O>> table = {
      {"--song", "", "IMAGE",
       "a song image to play instead of the built-in tune (- reads standard\ninput); it is checked first, and refused "
       "when it is not well formed",
       [](O& o, const std::string& v) { o.Song = v; }},
      {"--rate", "", "HZ", "sample rate, " + Range(LowestRate, HighestRate) + " (default 48000)",
       [](O& o, const std::string& v) {
         o.Rate = static_cast<std::uint32_t>(cli::WholeNumber("--rate", v, LowestRate, HighestRate, "a whole number of Hz"));
       }},
      {"--seconds", "", "S", "render S seconds (a decimal number, rounded to the nearest sample)",
       [](O& o, const std::string& v) { o.Seconds = v; }},
      {"--samples", "", "N", "render N samples", [](O& o, const std::string& v) {
         o.Samples = cli::WholeNumber("--samples", v, 0, MaxSamples, "a whole number of samples");
       }},
      {"--loops", "", "N", "render the first N loops of the order list, 1 to 1000 (default 1)",
       [](O& o, const std::string& v) {
         o.Loops = static_cast<int>(cli::WholeNumber("--loops", v, 1, MaxLoops, "a whole number of loops"));
       }},
      {"--chunk", "", "N",
       "render in calls of N samples, 1 to " + std::to_string(MaxChunk) + " (default 4096); the\noutput does not depend on it",
       [](O& o, const std::string& v) {
         o.Chunk = static_cast<std::int32_t>(cli::WholeNumber("--chunk", v, 1, MaxChunk, "a whole number of samples"));
       }},
      {"--output", "-o", "FILE",
       "write FILE, of the type its name gives (.wav, .flac, .ogg, .opus, .aiff,\n.au, .w64, .rf64, or .raw or .s16 "
       "for raw samples); - writes raw\nsamples to standard output",
       [](O& o, const std::string& v) { o.Output = v; }},
      {"--format", "-t", "TYPE",
       "the output's type whatever its name (for standard output,\n/dev/stdout, pipes): " + OutputTypeNames(),
       [](O& o, const std::string& v) { o.Format = v; }},
      {"--encoding", "-e", "ENC",
       "s16 (default: the player's own samples), s24 (times 256) or f32\n(32-bit float, divided by 32768), all exact",
       [](O& o, const std::string& v) { o.SampleEncoding = ParseEncoding(v); }},
      {"--channels", "-c", "N", "1 (default) or 2: the mono signal on both channels",
       [](O& o, const std::string& v) {
         o.Channels = static_cast<int>(cli::WholeNumber("--channels", v, 1, 2, "a channel count"));
       }},
      {"--quiet", "-q", "", "show no progress line", [](O& o, const std::string&) { o.Quiet = true; }},
      {"--help", "-h", "", "show this text", [](O& o, const std::string&) { o.Help = true; }},
      {"--version", "", "", "show the version", [](O& o, const std::string&) { o.Version = true; }},
  };
  return table;
}

RenderOptions ParseRenderArgs(const std::vector<std::string>& args) {
  RenderOptions o;
  const std::vector<std::string> operands = cli::ParseCommandLine(args, RenderOptionTable(), o);
  if (o.Help || o.Version) return o;
  if (!operands.empty()) Fail("'" + operands.front() + "' is no option: the output is given with -o FILE (see --help)");
  if (int{o.Samples.has_value()} + int{o.Seconds.has_value()} + int{o.Loops.has_value()} > 1) {
    Fail("give only one of --seconds, --samples and --loops");
  }
  if (o.Output.empty()) Fail("no output: give -o FILE, or -o - for raw samples on standard output");
  if (o.Seconds) {
    std::int64_t samples = 0;
    if (!ParseSeconds(*o.Seconds, o.Rate, samples)) {
      Fail("--seconds takes a non-negative decimal number of seconds, at most " +
           std::to_string(MaxSamples / o.Rate) + " at " + std::to_string(o.Rate) + " Hz, not '" + *o.Seconds + "'");
    }
    o.Samples = samples;
  }
  return o;
}

std::string RenderUsage() {
  return "usage: vellomar-render [--song IMAGE] [--rate HZ] [--seconds S | --samples N | --loops N]\n"
         "                       [-t TYPE] [-e ENC] [-c N] [--chunk N] [-q] -o FILE\n"
         "\n"
         "Renders the tune with the player's own synthesizer, exactly as the player streams it:\n"
         "its samples from the first sample after the voices are started.\n"
         "\n" +
         cli::OptionHelp(RenderOptionTable()) +
         "\n"
         "Everything is checked before anything is rendered; the output is written whole or not\n"
         "at all. Any failure prints a message and exits with code 2. See vellomar-render(1).\n";
}
