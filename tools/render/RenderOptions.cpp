/*
 * Turns the command line into a RenderOptions: ParseRenderArgs hands the arguments and the option
 * table to cli::ParseCommandLine, a row's lambda stores its value into a field, and the checks
 * that involve more than one option follow once the fields are filled. --seconds is kept as text
 * until then, because its sample count depends on --rate, which may come later on the line.
 * RenderUsage prints the same table, so a row added to it is both parsed and explained.
 */
#include "tools/render/RenderOptions.h"

#include <string_view>

#include "tools/cli/Files.h"
#include "tools/cli/Voices.h"
#include "tools/render/OutputTypes.h"

namespace render {

using cli::Fail;

namespace {

// A non-negative decimal number of seconds, or minutes and seconds as m:ss (1:30, 0:07.5), turned
// into samples at the rate with rounding to the nearest sample; parsed by hand so that no locale
// or binary fraction enters.
bool ParseSeconds(std::string_view text, std::uint32_t rate, std::int64_t& samples) {
  // True for empty text as well, since there is no character to object to; callers test for
  // emptiness where it matters.
  auto digits = [](std::string_view t) { return t.find_first_not_of("0123456789") == std::string_view::npos; };
  std::int64_t minutes = 0;
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view m = text.substr(0, colon);
    // At most nine digits keep std::stoll from throwing and minutes * 60 far inside 64 bits.
    if (m.empty() || m.size() > 9 || !digits(m)) return false;
    minutes = std::stoll(std::string(m));
    text = text.substr(colon + 1);
    // The seconds of m:ss are two digits below 60, with a fraction or without.
    const std::string_view ss = text.substr(0, text.find('.'));
    // With both characters known to be digits, a first one up to 5 is enough for a value below 60:
    // 1:07.5 passes, 1:5 and 1:60 do not.
    if (ss.size() != 2 || !digits(ss) || ss[0] > '5') return false;
  }
  // After a colon, text holds only the seconds: 1:30 goes on here as 30 with minutes at 1.
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  // Without a dot, dot is npos and dot + 1 would wrap to 0, making the whole text the fraction as
  // well; hence the test.
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // 5. and .5 are both taken, a lone dot or empty text is not; a sign or a space fails the digit
  // test.
  if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) return false;
  // A tenth decimal place is refused, not cut off, so that the fraction fits a whole number of
  // nanoseconds.
  if (whole.size() > 9 || fraction.size() > 9) return false;
  const std::int64_t seconds = minutes * 60 + (whole.empty() ? 0 : std::stoll(std::string(whole)));
  std::int64_t nanos = fraction.empty() ? 0 : std::stoll(std::string(fraction));
  // Scales the fraction to nine places: .5 is read as 5 and multiplied eight times to 500000000.
  for (std::size_t i = fraction.size(); i < 9; ++i) nanos *= 10;
  const std::int64_t billion = 1000000000;
  if (seconds > MaxSamples) return false;
  // Half a billion added before the division rounds to nearest: at 44100 Hz, 0.00001 s is 0.441
  // samples and gives 0, 0.00002 s is 0.882 and gives 1. The largest product, 2^36 seconds at
  // 1000000 Hz, is about 6.9e16 and fits 64 bits.
  samples = seconds * rate + (nanos * rate + billion / 2) / billion;
  return samples <= MaxSamples;
}

// Compares with the names that EncodingName gives, so that the spelling is kept in one place; the
// match is case-sensitive.
Encoding ParseEncoding(const std::string& value) {
  for (Encoding e : {Encoding::S16, Encoding::S24, Encoding::F32}) {
    if (value == EncodingName(e)) return e;
  }
  Fail("--encoding takes s16, s24 or f32, not '" + value + "'");
}

std::string Range(std::int64_t lo, std::int64_t hi) { return std::to_string(lo) + " to " + std::to_string(hi); }

// Only the range is checked here, as no song has been read yet to tell whether it has such a row.
int OrderRow(const std::string& option, const std::string& value) {
  return static_cast<int>(cli::WholeNumber(option, value, 0, MaxOrderRow, "an order row number"));
}

}  // namespace

const char* EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::S16: return "s16";
    case Encoding::S24: return "s24";
    case Encoding::F32: return "f32";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

int BytesPerSample(Encoding encoding) { return encoding == Encoding::S16 ? 2 : encoding == Encoding::S24 ? 3 : 4; }

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Rows whose value name (the third string) is empty are switches, and their lambdas ignore the
// value.
const std::vector<cli::Option<RenderOptions>>& RenderOptionTable() {
  using O = RenderOptions;
  static const std::vector<cli::Option<O>> table = [] {
    std::vector<cli::Option<O>> rows = {
      {"--song", "", "SONG",
       "a song to play instead of the built-in tune: a song image, checked\nfirst and refused when it is not well formed, or a song source,\n"
       "assembled first (- reads standard input)",
       [](O& o, const std::string& v) { o.Song = v; }},
      {"--rate", "-r", "HZ", "sample rate, " + Range(LowestRate, HighestRate) + " (default 48000)",
       [](O& o, const std::string& v) {
         // The range is checked before the cast, so narrowing to 32 bits loses nothing.
         o.Rate = static_cast<std::uint32_t>(cli::WholeNumber("--rate", v, LowestRate, HighestRate, "a whole number of Hz"));
       }},
      {"--seconds", "", "S", "render S seconds (a decimal number, or minutes and seconds as m:ss,\nsuch as 1:30; rounded to the nearest sample)",
       [](O& o, const std::string& v) { o.Seconds = v; }},
      {"--samples", "", "N", "render N samples", [](O& o, const std::string& v) {
         // 0 is accepted, and the optional still tells it from an option not given.
         o.Samples = cli::WholeNumber("--samples", v, 0, MaxSamples, "a whole number of samples");
       }},
      {"--loops", "", "N", "render up to the end of the N-th loop of the order list, 1 to 1000\n(default 1), counted from the tune's start",
       [](O& o, const std::string& v) {
         o.Loops = static_cast<int>(cli::WholeNumber("--loops", v, 1, MaxLoops, "a whole number of loops"));
       }},
      {"--from-row", "", "N",
       "start at the first sample of order row N, as the tune reaches it\nplaying from its start (the samples are those of a full render from\nthere on)",
       [](O& o, const std::string& v) { o.FromRow = OrderRow("--from-row", v); }},
      {"--to-row", "", "M",
       "end with order row M (its first playing from the start on; past the\nloop point if M comes before the first row)",
       [](O& o, const std::string& v) { o.ToRow = OrderRow("--to-row", v); }},
      {"--stems", "", "",
       "write one more output per voice, that voice alone (as --solo gives\nit), named after -o: tune.wav gives tune.voice0.wav, tune.voice1.wav, ...",
       [](O& o, const std::string&) { o.Stems = true; }},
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
    // --mute and --solo after the rows that choose the span, as the usage lists them.
    const std::vector<cli::Option<O>> heard = cli::HeardOptions<O>();
    // Index 7 is the place after --song, --rate, --seconds, --samples, --loops, --from-row and
    // --to-row; adding or removing a row among these moves it.
    rows.insert(rows.begin() + 7, heard.begin(), heard.end());
    return rows;
  }();
  return table;
}

RenderOptions ParseRenderArgs(const std::vector<std::string>& args) {
  RenderOptions o;
  const std::vector<std::string> operands = cli::ParseCommandLine(args, RenderOptionTable(), o);
  // Returns before the checks, so that --help and --version need no -o.
  if (o.Help || o.Version) return o;
  if (!operands.empty()) Fail("'" + operands.front() + "' is no option: the output is given with -o FILE (see --help)");
  // Each has_value counts as 0 or 1. This must run before --seconds fills Samples below, or
  // --seconds alone would count as two.
  if (int{o.Samples.has_value()} + int{o.Seconds.has_value()} + int{o.Loops.has_value()} + int{o.ToRow.has_value()} > 1) {
    Fail("give only one of --seconds, --samples, --loops and --to-row");
  }
  if (o.Output.empty()) Fail("no output: give -o FILE, or -o - for raw samples on standard output");
  if (o.Stems && cli::IsStandardStream(o.Output)) Fail("--stems writes a file per voice, named after -o: give -o FILE, not -o -");
  // The rate is final by now, in whichever order --rate and --seconds were given.
  if (o.Seconds) {
    std::int64_t samples = 0;
    if (!ParseSeconds(*o.Seconds, o.Rate, samples)) {
      // The limit in the message is rounded down to whole seconds: 2^36 samples at 48000 Hz give
      // 1431655.
      Fail("--seconds takes a non-negative decimal number of seconds or m:ss, at most " +
           std::to_string(MaxSamples / o.Rate) + " at " + std::to_string(o.Rate) + " Hz, not '" + *o.Seconds + "'");
    }
    // From here on a length in seconds reads like one given with --samples; Seconds stays set
    // beside it.
    o.Samples = samples;
  }
  return o;
}

// The usage lines are kept by hand, the option list comes from the table: a new option may need a
// place in both.
std::string RenderUsage() {
  return "usage: vellomar-render [--song SONG] [--rate HZ] [--from-row N]\n"
         "                       [--seconds S | --samples N | --loops N | --to-row M]\n"
         "                       [--mute LIST | --solo LIST] [--stems]\n"
         "                       [-t TYPE] [-e ENC] [-c N] [--chunk N] [-q] -o FILE\n"
         "\n"
         "Renders the tune with the player's own synthesizer, exactly as the player streams it:\n"
         "its samples from the first sample after the voices are started.\n"
         "\n" +
         cli::OptionHelp(RenderOptionTable()) +
         "\n"
         "Everything is checked before anything is rendered; the outputs are written whole or\n"
         "not at all. Any failure prints a message and exits with code 2. See vellomar-render(1).\n";
}

}  // namespace render
