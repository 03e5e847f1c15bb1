/*
 * Runs the vellomar-songc command line in three steps: ParseArgs fills Options and refuses
 * combinations that do not fit the mode, Run computes the results in memory, and Deliver writes
 * them out. Assembling a source and checking an image both end in an image and share the reports
 * at the end of Run; disassembling and importing MIDI yield a source text and return early. A
 * failure in any step travels as an exception to RunSongc, which turns it into a message and an
 * exit code.
 */
#include "tools/songc/Songc.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "tools/cli/CommandLine.h"
#include "tools/cli/Files.h"
#include "tools/cli/SongInput.h"
#include "tools/compose/Composer.h"
#include "tools/midiin/MidiImport.h"
#include "tools/compose/Report.h"
#include "tools/songc/TuneImage.h"
#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongCheck.h"
#include "tools/songlib/SongDisassemble.h"
#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongReport.h"
#include "tools/songlib/SongTiming.h"

namespace songc {

using compose::ComposerRequest;
using compose::ComposerResults;
using compose::ReportRates;
using compose::ReportRows;
using compose::RunComposerTools;

using midiin::ImportMidi;
using midiin::MaxMidiFileSize;
using midiin::MidiFileData;
using midiin::MidiImportOptions;
using midiin::MidiImportResult;
using midiin::ParseMidiDrums;
using midiin::ParseMidiVoices;
using midiin::ReadMidiFile;

using songlib::AssembleSong;
using songlib::CheckSongImage;
using songlib::DisassembleSong;
using songlib::DisassemblyOptions;
using songlib::LoopEnd;
using songlib::LoopLength;
using songlib::LoopSamples;
using songlib::LoopTime;
using songlib::MinutesSecondsMillis;
using songlib::ReportSongImage;
using songlib::RowLength;
using songlib::RowLengths;
using songlib::SongAnnotations;
using songlib::SongWarning;

namespace {

using cli::Fail;

// Filled by the rows of Table. The optional fields tell an option not given from one given as
// empty or 0, which the checks in ParseArgs rely on.
struct Options {
  // The words other than assemble double as option names: ParseArgs puts -- before Mode in a
  // message, so they must match the rows of Table.
  std::string Mode = "assemble";  // assemble, disassemble, check, from-midi
  // Comes from the value of a mode option or from the operand; - is standard input.
  std::string Input;
  std::optional<std::string> Output, Cpp;
  std::optional<long long> ExpectedSize;
  bool Report = false;
  bool Analyze = false;
  std::optional<std::string> Roll, Midi;  // the piano roll (PNG) and the MIDI file
  std::optional<std::string> Names;       // a source to take names, sections and chords from
  bool Long = false;                      // disassemble one event a line
  MidiImportOptions FromMidi;             // --voices, --grid and --drums
  // Kept apart from FromMidi, so that ParseArgs can refuse these options in another mode without
  // comparing values with their defaults.
  bool MidiChoices = false;               // one of them is given
  bool Quiet = false;
  bool Strict = false;  // warnings are errors
  bool Help = false;
  bool Version = false;
};

// Only the default mode can be replaced, so --check with --disassemble fails, and so does --check
// given twice. The input may be empty when the option came without a value; ParseArgs then takes
// the operand.
void SetMode(Options& o, const std::string& mode, const std::string& input) {
  if (o.Mode != "assemble") Fail("give one of --disassemble, --check and --from-midi");
  o.Mode = mode;
  o.Input = input;
}

// Built on the first call and shared by ParseArgs and Usage, so that what is parsed and what the
// help lists stay the same.
const std::vector<cli::Option<Options>>& Table() {
  static const std::vector<cli::Option<Options>> table = {
      {"--output", "-o", "FILE", "write the image (assembling) or the source (disassembling);\n- writes it to standard output",
       [](Options& o, const std::string& v) { o.Output = v; }},
      {"--cpp", "", "FILE", "write the image as C++ source defining SongImage and SongImageSize",
       [](Options& o, const std::string& v) { o.Cpp = v; }},
      {"--expect-size", "", "N", "refuse an image that is not N bytes long",
       [](Options& o, const std::string& v) { o.ExpectedSize = cli::WholeNumber("--expect-size", v, 0, 65536, "a byte count"); }},
      {"--report", "", "",
       "print the image's regions, counts, row lengths and the loop's\nplaytime at 44100 and 48000 Hz; then every row's start time, section,\n"
       "chords and loudness (LUFS, peak and RMS of the mix and of each voice),\nthe quiet stretches and the loop point",
       [](Options& o, const std::string&) { o.Report = true; }},
      {"--analyze", "", "",
       "print the harmony and rhythm analysis: each voice's notes beat by\nbeat, clashes and notes outside the chord on beats 1 and 3, a summary\nby section",
       [](Options& o, const std::string&) { o.Analyze = true; }},
      {"--roll", "", "FILE", "draw the piano roll of the loop as a PNG image",
       [](Options& o, const std::string& v) { o.Roll = v; }},
      {"--midi", "", "FILE", "write the loop as a standard MIDI file, one track per voice",
       [](Options& o, const std::string& v) { o.Midi = v; }},
      {"--names", "", "SOURCE", "(with --disassemble) take names, sections and chords from SOURCE",
       [](Options& o, const std::string& v) { o.Names = v; }},
      {"--disassemble", "", "IMAGE", "turn an image back into source that assembles to the same bytes",
       [](Options& o, const std::string& v) { SetMode(o, "disassemble", v); }, false, true},
      {"--long", "", "", "(with --disassemble) write one event a line instead of the compact form",
       [](Options& o, const std::string&) { o.Long = true; }},
      {"--check", "", "IMAGE", "check that an image is safe to play, as the offline tools do",
       [](Options& o, const std::string& v) { SetMode(o, "check", v); }, false, true},
      {"--from-midi", "", "FILE.mid", "write a song source made from a standard MIDI file (type 0 or 1)",
       [](Options& o, const std::string& v) { SetMode(o, "from-midi", v); }},
      {"--voices", "", "LIST",
       "(with --from-midi) the sources of voices 0 to 2: tN track N (from 0),\ncN channel N (1 to 16), tNcM, - none; the busiest three when not given",
       [](Options& o, const std::string& v) {
         std::string problem;
         // The parser leaves its reason in problem without naming the option, so the option is put
         // in front here.
         if (!ParseMidiVoices(v, o.FromMidi.Voices, problem)) Fail("--voices: " + problem);
         o.MidiChoices = true;
       }},
      {"--grid", "", "N", "(with --from-midi) duration units a quarter note (1 to 48);\nchosen from the file when not given",
       [](Options& o, const std::string& v) {
         o.FromMidi.Grid = static_cast<int>(cli::WholeNumber("--grid", v, 1, 48, "units a quarter note"));
         o.MidiChoices = true;
       }},
      {"--drums", "", "KEY=DRUM,...",
       "(with --from-midi) play percussion keys on kick, snare, hat or tom,\nor leave them out (none): 56=snare,49=none",
       [](Options& o, const std::string& v) {
         std::string problem;
         if (!ParseMidiDrums(v, o.FromMidi.Drums, problem)) Fail("--drums: " + problem);
         o.MidiChoices = true;
       },
       true},
      {"--quiet", "-q", "", "print nothing on success: no warnings, no verdict of --check, no summary\nof a source assembled without an output, nothing of what --from-midi resolved",
       [](Options& o, const std::string&) { o.Quiet = true; }},
      {"--strict", "-Werror", "", "make the assembler's warnings errors: print them and write nothing",
       [](Options& o, const std::string&) { o.Strict = true; }},
      {"--help", "-h", "", "show this text", [](Options& o, const std::string&) { o.Help = true; }},
      {"--version", "", "", "show the version", [](Options& o, const std::string&) { o.Version = true; }},
  };
  return table;
}

// The usage lines at the top are kept by hand, while the option list comes from Table: a new
// option needs its place in both.
std::string Usage() {
  return "usage: vellomar-songc SOURCE [-o IMAGE] [--cpp FILE] [--expect-size N] [--report]\n"
         "                      [--analyze] [--roll FILE.png] [--midi FILE.mid] [-Werror] [-q]\n"
         "       vellomar-songc --disassemble IMAGE [--names SOURCE] [-o SOURCE]\n"
         "       vellomar-songc --from-midi FILE.mid [--voices LIST] [--grid N] [--drums LIST]\n"
         "                      [-o SOURCE] [-q]\n"
         "       vellomar-songc --check IMAGE [--expect-size N] [--report] [--analyze]\n"
         "                      [--roll FILE.png] [--midi FILE.mid] [-q]\n"
         "\n"
         "Assembles a song source into the song image that the player reads, refusing with\n"
         "FILE:LINE and a message any song that the player could not play, and warning\n"
         "(FILE:LINE: warning: ...) of slips that still assemble. The song format is in\n" +
         cli::DocumentPath("FORMAT.md", "song/FORMAT.md") + ".\n" +
         "A SOURCE or IMAGE of - is read from standard input.\n"
         "\n" +
         cli::OptionHelp(Table()) +
         "\n"
         "Outputs are written whole or not at all. Any failure prints a message and exits with\n"
         "code 2. See vellomar-songc(1).\n";
}

// Parses first and judges afterwards, so the order of the options on the line does not matter to
// the checks. They go from the single input, through the options that fit the mode, to outputs
// that would overwrite an input or one another.
Options ParseArgs(const std::vector<std::string>& args) {
  Options o;
  const std::vector<std::string> operands = cli::ParseCommandLine(args, Table(), o);
  // Returns before the checks, so that --help and --version need no input.
  if (o.Help || o.Version) return o;
  for (const std::string& operand : operands) {
    // --check and --disassemble name their image, given with them or as the operand.
    if (o.Mode != "assemble" && !o.Input.empty()) Fail("--" + o.Mode + " takes the place of the source: give one input");
    // The first operand has filled Input when the second comes, so two sources fail here with both
    // named.
    if (!o.Input.empty()) Fail("one input only: '" + o.Input + "' and '" + operand + "'");
    o.Input = operand;
  }
  if (o.Input.empty()) Fail("no input given");
  if (o.Mode == "disassemble" && (o.Cpp || o.ExpectedSize || o.Report || o.Analyze || o.Roll || o.Midi || o.Strict)) {
    Fail("--disassemble takes only -o, --names and --long");
  }
  if (o.Long && o.Mode != "disassemble") Fail("--long goes with --disassemble");
  if (o.Strict && o.Mode == "check") Fail("--strict judges a source's warnings: --check takes an image");
  if (o.Names && o.Mode != "disassemble") Fail("--names goes with --disassemble");
  if (o.MidiChoices && o.Mode != "from-midi") Fail("--voices, --grid and --drums go with --from-midi");
  if (o.Mode == "from-midi" && (o.Cpp || o.ExpectedSize || o.Report || o.Analyze || o.Roll || o.Midi)) {
    Fail("--from-midi writes a song source: it takes only -o, --voices, --grid, --drums and -q (assemble the source for the rest)");
  }
  if (o.Mode == "check" && (o.Cpp || o.Output)) Fail("--check writes no image: no -o or --cpp");
  // Pairs the outputs with their option names for the messages. Pointers are enough, as o outlives
  // the array.
  const std::pair<const char*, const std::optional<std::string>*> outputs[] = {
      {"-o", &o.Output}, {"--cpp", &o.Cpp}, {"--roll", &o.Roll}, {"--midi", &o.Midi}};
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    const auto& [name, output] = outputs[i];
    if (!*output) continue;
    // An output that is one of the inputs would destroy it.
    if (cli::SameFile(**output, o.Input) || (cli::IsStandardStream(o.Input) && cli::NamesDescriptor(**output, 0))) {
      Fail(**output + ": is the input; give another output");
    }
    if (o.Names && cli::SameFile(**output, *o.Names)) Fail(**output + ": is the source of --names; give another output");
    // Compares with the earlier outputs only, so a pair is looked at once: --midi is held against
    // -o, --cpp and --roll, while -o is held against none.
    for (std::size_t j = 0; j < i; ++j) {
      const auto& [other, earlier] = outputs[j];
      if (!*earlier) continue;
      const auto isStandardOutput = [](const std::string& path) {
        return cli::IsStandardStream(path) || cli::NamesDescriptor(path, 1);
      };
      // Standard output can be spelled as - or as a path naming descriptor 1, so both spellings
      // are recognized before the paths are compared as files.
      if (isStandardOutput(**output) && isStandardOutput(**earlier)) {
        Fail(std::string(other) + " " + **earlier + " and " + name + " " + **output + " would both write to standard output");
      }
      if (cli::SameFile(**output, **earlier)) Fail(**output + ": given for both " + other + " and " + name);
    }
  }
  return o;
}

// Joins the report on the image with the table of its rows; a failure in either ends the run, so
// no half report is returned.
std::string Report(const std::vector<std::uint8_t>& image, const SongAnnotations& notes) {
  std::vector<LoopTime> times;
  for (std::uint32_t rate : ReportRates) {
    const LoopLength length = LoopSamples(image.data(), image.size(), rate, 1, INT64_MAX);
    // -1 stands for a loop whose end was not found, so the list still has an entry for each rate.
    times.push_back({rate, length.End == LoopEnd::Within ? length.Samples : -1});
  }
  std::string report, rows, problem;
  if (!ReportSongImage(image.data(), image.size(), times, report, problem)) Fail(problem);
  if (!ReportRows(image.data(), image.size(), notes, rows, problem)) Fail(problem);
  return report + rows;
}

// What a source assembled without an output was checked for, in one line.
std::string Summary(const std::vector<std::uint8_t>& image, const std::string& input, std::size_t warnings) {
  const std::vector<RowLength> rows = RowLengths(image.data(), image.size());
  // The speed is the number of ticks in a duration unit, as the division below uses it.
  const unsigned speed = image[11];
  std::uint64_t ticks = 0;
  // A speed of 0 counts as unknown from the start, which also keeps the division below from
  // dividing by zero.
  bool known = speed != 0;
  for (const RowLength& row : rows) {
    // One row of unknown length makes the total unknown for good; the ticks are still added up but
    // not shown.
    known = known && row.Known;
    ticks += row.Ticks;
  }
  std::ostringstream line;
  line << input << ": " << image.size() << " bytes, " << rows.size() << (rows.size() == 1 ? " row" : " rows") << " played, loop ";
  const LoopLength length = LoopSamples(image.data(), image.size(), 48000, 1, INT64_MAX);
  // 1536 ticks at speed 6 give 256 units; a remainder is dropped.
  if (known) line << ticks / speed << " units, ";
  if (length.End == LoopEnd::Within) {
    line << MinutesSecondsMillis(length.Samples, 48000) << " at 48000 Hz";
  } else {
    line << "without end";
  }
  line << ", " << warnings << (warnings == 1 ? " warning" : " warnings") << "\n";
  return line.str();
}

// The results of a run: files to write, and what goes to standard output.
struct Results {
  // Filled in the order of the Put calls, which is also the order in which Deliver opens and
  // writes the files.
  std::vector<std::pair<std::string, std::string>> Files;  // path, content
  std::string Out;
  std::vector<std::string> Warnings;  // the assembler's, "FILE:LINE: warning: ..."
  std::string Err;  // what is told besides the results: the MIDI import's warnings

  // Does nothing for an output that was not given, so callers need not test for it. Content for -
  // is appended to Out, behind what is already there.
  void Put(const std::optional<std::string>& path, const std::string& content) {
    if (!path) return;
    if (cli::IsStandardStream(*path)) {
      Out += content;
    } else {
      Files.emplace_back(*path, content);
    }
  }
};

// Failures leave by an exception, so the caller gets either complete Results or none.
Results Run(const Options& o) {
  // What can be told about the outputs is told before any work, and nothing is written
  // until everything is computed.
  for (const auto* output : {&o.Output, &o.Cpp, &o.Roll, &o.Midi}) {
    // A temporary made just for its Check; Deliver makes the objects that are written.
    if (*output) cli::OutputFile(**output).Check();
  }
  Results results;
  std::vector<std::uint8_t> image;
  SongAnnotations notes;  // a source's; for an image, none
  const std::string input = cli::InputName(o.Input);
  if (o.Mode == "disassemble") {
    image = cli::ReadSongImage(o.Input);
    std::string source, problem;
    // Only the last part of the path is passed on: songs/tune.bin gives tune.bin.
    const std::string name =
        cli::IsStandardStream(o.Input) ? std::string("standard input") : std::filesystem::path(o.Input).filename().string();
    // Declared outside the if because style.Notes points to it until DisassembleSong returns.
    SongAnnotations names;
    if (o.Names) {
      const std::string text = cli::ReadInput(*o.Names, cli::MaxSourceSize, "over 64 MiB, far larger than any song source");
      std::vector<std::uint8_t> named;
      std::string error;
      // The source is assembled in full just for its annotations, and the image in named is
      // dropped. The assembler was given the input's name for its messages, so error is passed on
      // without a prefix, unlike problem below.
      if (!AssembleSong(text, cli::InputName(*o.Names), named, error, &names)) Fail(error);
    }
    DisassemblyOptions style;
    style.Notes = o.Names ? &names : nullptr;
    style.Long = o.Long;
    if (!DisassembleSong(image.data(), image.size(), name, source, problem, style)) {
      Fail(input + ": " + problem);
    }
    // Put ignores an output not given, so the source needs a branch of its own to reach standard
    // output without -o.
    if (o.Output) {
      results.Put(o.Output, source);
    } else {
      results.Out += source;
    }
    return results;
  }
  if (o.Mode == "from-midi") {
    const std::string bytes = cli::ReadInput(o.Input, MaxMidiFileSize, "over 16 MiB, far larger than any MIDI sketch");
    MidiFileData file;
    std::string problem;
    if (!ReadMidiFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), file, problem)) Fail(input + ": " + problem);
    // A copy, because o is const and the name has still to be filled in.
    MidiImportOptions options = o.FromMidi;
    options.Name = input;
    MidiImportResult made;
    if (!ImportMidi(file, options, made, problem)) Fail(input + ": " + problem);
    if (o.Output) {
      results.Put(o.Output, made.Source);
    } else {
      results.Out += made.Source;
    }
    if (!o.Quiet) {
      for (const std::string& warning : made.Warnings) results.Err += songfmt::Visible(warning) + "\n";
      results.Err += songfmt::Visible(made.Summary) + "\n";
    }
    return results;
  }
  if (o.Mode == "check") {
    image = cli::ReadSongImage(o.Input);
    // Comes before the verdict, so that an image of the wrong size does not get one.
    ExpectSongImageSize(image, input, o.ExpectedSize);
    // With --report the report takes the place of this line.
    if (!o.Report && !o.Quiet) results.Out += input + ": " + std::to_string(image.size()) + " bytes, safe to play\n";
  } else {
    const std::string text = cli::ReadInput(o.Input, cli::MaxSourceSize, "over 64 MiB, far larger than any song source");
    std::string error;
    if (!AssembleSong(text, input, image, error, &notes)) {
      std::string problem;
      // An image given where a source belongs would get an assembler's error that says little. The
      // hint replaces it only when the text both looks like an image and passes CheckSongImage;
      // otherwise the assembler's own error stands.
      if (songfmt::LooksLikeSongImage(text) &&
          CheckSongImage(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), problem)) {
        Fail(input + ": is a song image, not a song source: --check, --report or --disassemble take images");
      }
      Fail(error);
    }
    ExpectSongImageSize(image, input, o.ExpectedSize);
    // Handed on as they are; RunSongc decides whether they are printed as warnings or as errors.
    for (const SongWarning& w : notes.Warnings) results.Warnings.push_back(w.Text);
    // The string serves as a container of bytes: built from iterators, it keeps zero bytes too.
    results.Put(o.Output, std::string(image.begin(), image.end()));
    if (o.Cpp) results.Put(o.Cpp, SongImageCpp(image, o.Input, "vellomar-songc"));
    // Only a run that asked for no output and no report gets the summary, so that a successful
    // assembly does not end in silence.
    if (!o.Output && !o.Cpp && !o.Report && !o.Analyze && !o.Roll && !o.Midi && !o.Quiet) {
      results.Out += Summary(image, input, notes.Warnings.size());
    }
  }
  // Out grows in a fixed order: an image or C++ source sent to -, then the report, the analysis,
  // and last a roll or MIDI file sent to -.
  if (o.Report) results.Out += Report(image, notes);
  // songs/tune.txt gives the title tune; standard input has no file name, so a fixed word is used.
  const std::string title = cli::IsStandardStream(o.Input) ? std::string("song") : std::filesystem::path(o.Input).stem().string();
  // Carries only whether a result is wanted, not its path: the contents come back in made, and Put
  // sends them to the right place.
  const ComposerRequest composer{o.Analyze, o.Roll.has_value(), o.Midi.has_value(), title};
  ComposerResults made;
  std::string problem;
  if (!RunComposerTools(image.data(), image.size(), notes, composer, made, problem)) Fail(problem);
  results.Out += made.Analysis;
  results.Put(o.Roll, made.RollPng);
  results.Put(o.Midi, made.MidiFile);
  return results;
}

// Everything is computed; now the files are written whole (each to a temporary file renamed
// into place once all are complete), then standard output.
void Deliver(const Results& results, std::ostream& out) {
  std::vector<std::pair<std::string, std::uint64_t>> sizes;
  for (const auto& [path, content] : results.Files) sizes.emplace_back(path, content.size());
  // The contents are complete in memory, so the room for all of them can be checked before the
  // first file is opened.
  cli::CheckRoom(sizes);
  // Held by unique_ptr so that each OutputFile stays at its address while the vector grows;
  // outputs keeps plain pointers to them.
  std::vector<std::unique_ptr<cli::OutputFile>> files;
  std::vector<cli::OutputFile*> outputs;
  for (const auto& [path, content] : results.Files) {
    files.push_back(std::make_unique<cli::OutputFile>(path));
    files.back()->Open(false);
    files.back()->Write(content.data(), content.size());
    outputs.push_back(files.back().get());
  }
  // Reached only when all the files have been opened and written; a failure on the third leaves
  // the first two uncommitted.
  cli::CommitAll(outputs);
  // Cleared so that a value found after the flush belongs to this write; if it is still 0, the
  // message goes out without a system reason.
  errno = 0;
  out.write(results.Out.data(), static_cast<std::streamsize>(results.Out.size()));
  // Brings out a failure that buffering would otherwise hide until after the exit code is chosen.
  out.flush();
  if (!out) Fail(std::string("standard output: cannot be written") + (errno ? ": " + cli::SystemError(errno) : ""));
}

}  // namespace

// Takes its streams as parameters, so that a caller can collect the output instead of using the
// process's own. Returns 0, or SongcBadInput for a failure or for warnings under --strict.
int RunSongc(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    const Options o = ParseArgs(args);
    if (o.Help || o.Version) {
      Results text;
      text.Out = o.Help ? Usage() : std::string("vellomar-songc ") + cli::Version() + "\n";
      // Goes through Deliver too, so that a failed write of the help or the version is reported
      // like any other.
      Deliver(text, out);
      return 0;
    }
    const Results results = Run(o);
    // Warnings are printed as the compiler prints them; with --strict they are errors and
    // nothing is written.
    for (const std::string& warning : results.Warnings) {
      // --strict overrides --quiet, since the warnings are then the reason for the failing exit
      // code.
      if (!o.Quiet || o.Strict) {
        std::string line = warning;
        const std::size_t at = line.find(": warning: ");
        // The text replaced is 11 characters long, and only its first occurrence changes: tune:3:
        // warning: x becomes tune:3: error: x [-Werror].
        if (o.Strict && at != std::string::npos) line.replace(at, 11, ": error: ");
        err << line << (o.Strict ? " [-Werror]" : "") << "\n";
      }
    }
    if (o.Strict && !results.Warnings.empty()) return SongcBadInput;
    Deliver(results, out);
    // Comes after Deliver, so that the import's warnings and summary are not shown for a source
    // that could not be written.
    err << results.Err;
    return 0;
  } catch (const cli::Failure& f) {
    err << "vellomar-songc: " << songfmt::Visible(f.Message) << "\n";
    // A run without any arguments fails for want of an input; the usage then follows the message.
    if (args.empty()) err << Usage();
    return SongcBadInput;
  } catch (const std::exception& e) {
    // Exceptions of the standard library, such as std::bad_alloc, end in the same exit code
    // instead of leaving the function.
    err << "vellomar-songc: " << e.what() << "\n";
    return SongcBadInput;
  }
}

}  // namespace songc
