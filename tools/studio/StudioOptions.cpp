/*
 * Describes the command line as one table, from which both the parsing and the option part of the
 * usage text are made, so an option added to the table appears in both. Each row carries a
 * function that checks its value and stores it in a StudioOptions. ParseStudioArgs then checks
 * what the table cannot: that exactly one song is named and that it is a file.
 */
#include "tools/studio/StudioOptions.h"

#include "tools/cli/Files.h"
#include "tools/cli/Voices.h"

namespace studio {

using cli::Fail;

// Built at the first call and kept to the program's end, so the returned reference stays valid.
const std::vector<cli::Option<StudioOptions>>& StudioOptionTable() {
  using O = StudioOptions;
  static const std::vector<cli::Option<O>> table = [] {
    std::vector<cli::Option<O>> rows = {
      {"--from-row", "", "N", "start at the first sample of order row N, as the song reaches it\nplaying from its start (default 0)",
       [](O& o, const std::string& v) {
         // The range is checked before the cast, so the value fits an int. Whether the song has
         // that row is known only once it is read, and main checks it then.
         o.FromRow = static_cast<int>(cli::WholeNumber("--from-row", v, 0, StudioMaxOrderRow, "an order row number"));
       }},
      {"--rate", "-r", "HZ",
       "play at this rate, " + std::to_string(StudioLowestRate) + " to " + std::to_string(StudioHighestRate) +
           " Hz (default: the sound output's\nown)",
       [](O& o, const std::string& v) {
         // Without this option Rate stays 0, which asks for the output's own rate.
         o.Rate = static_cast<std::uint32_t>(
             cli::WholeNumber("--rate", v, StudioLowestRate, StudioHighestRate, "a whole number of Hz"));
       }},
      {"--latency", "", "MS",
       "ask the sound output for MS milliseconds of latency, " + std::to_string(StudioLowestLatencyMs) + " to " +
           std::to_string(StudioHighestLatencyMs) + "\n(default " + std::to_string(StudioDefaultLatencyMs) +
           "): what a key or a save waits before it is heard",
       [](O& o, const std::string& v) {
         o.LatencyMs = static_cast<int>(cli::WholeNumber("--latency", v, StudioLowestLatencyMs, StudioHighestLatencyMs,
                                                         "a whole number of milliseconds"));
       }},
      {"--help", "-h", "", "show this text", [](O& o, const std::string&) { o.Help = true; }},
      {"--version", "", "", "show the version", [](O& o, const std::string&) { o.Version = true; }},
    };
    const std::vector<cli::Option<O>> heard = cli::HeardOptions<O>();
    // The insertion point counts on --from-row being the first row of the table: the order becomes
    // --from-row, the voice options, then --rate and the rest.
    rows.insert(rows.begin() + 1, heard.begin(), heard.end());  // after --from-row, as the usage lists them
    return rows;
  }();
  return table;
}

// Starts from the defaults in StudioOptions, which the table's functions overwrite for the options
// given. A fault leaves by cli::Fail, whose message main prints.
StudioOptions ParseStudioArgs(const std::vector<std::string>& args) {
  StudioOptions o;
  const std::vector<std::string> operands = cli::ParseCommandLine(args, StudioOptionTable(), o);
  // Returned before the song is looked for, so --help and --version work without one.
  if (o.Help || o.Version) return o;
  if (operands.empty()) Fail("no song given (see --help)");
  if (operands.size() > 1) Fail("give one song, not '" + operands[0] + "' and '" + operands[1] + "' (see --help)");
  if (cli::IsStandardStream(operands[0])) Fail("the song must be a file to watch, not standard input");
  o.Song = operands[0];
  return o;
}

// Only the options' part follows the table. The synopsis and the list of keys are fixed text, to
// be changed by hand along with the options and with what Studio::Act does.
std::string StudioUsage() {
  return "usage: vellomar-studio [--from-row N] [--mute LIST | --solo LIST] [--rate HZ] [--latency MS] SONG\n"
         "\n"
         "Plays SONG (a song source or a song image) on the default sound output, with the player's\n"
         "own synthesizer. A save that changes only what is still to come plays on and is heard when\n"
         "the playing reaches it; one that changes the playing row or anything before it is played at\n"
         "once from the start of the playing row. Every sample is the one that playing the song from\n"
         "its start gives there.\n"
         "\n" +
         cli::OptionHelp(StudioOptionTable()) +
         "\n"
         "Keys (voices are 0, 1 and 2, as in --mute and --solo): space pause and resume; left and\n"
         "right the previous and next row; Home row 0; 0, 1, 2 mute a voice; s then 0, 1, 2 solo it;\n"
         "g then 0, 1, 2 show its events or a grid of units; l loop the current row; b back to the\n"
         "version before; ? help; q or Ctrl+C quit.\n"
         "\n"
         "Bad options, or a song that cannot be read, print a message and exit with code 2; a song\n"
         "that does not assemble is shown with its message and played once a save assembles. See\n"
         "vellomar-studio(1).\n";
}

}  // namespace studio
