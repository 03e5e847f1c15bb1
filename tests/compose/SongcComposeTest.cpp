// The composer's options of vellomar-songc, as a user runs them: the analysis, the report, the
// piano roll, the MIDI file and the names of a disassembly; every refusal with exit code 2.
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


namespace {

namespace fs = std::filesystem;

using composetest::Folder;
using composetest::ReadText;
using composetest::RunTool;
using composetest::ToolRun;

// A small song with sections and chords, three voices over two rows.
const char* const SmallSource =
    "load 0x1500\nspeed 12\norderlength 6\n"
    "program steady\n  0 pulse hold 0 width 2048 stay\nend\n"
    "instrument tone program steady attack 0 decay 0 sustain 15 release 0\n"
    "pattern bass\n  chords Em\n  E2 16\nend\n"
    "pattern lead\n  inst tone\n  G4 8\n  F4 8\nend\n"
    "pattern high\n  inst tone\n  B4 16\nend\n"
    "order\n  section intro\n  bass lead high\n  section coda\n  bass high high  chords C\nend\n";

TEST(SongcComposer, AnalyzesReportsDrawsAndExports) {
  const fs::path dir = Folder();
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the tool reads it.
  std::ofstream(dir / "small.song") << SmallSource;
  const std::string song = (dir / "small.song").string();
  const ToolRun analysis = RunTool("vellomar-songc", song + " --analyze");
  ASSERT_EQ(analysis.ExitCode, 0) << analysis.Err;
  // A star marks a note struck on that beat, not a wrong one: in row 1 E2 belongs to C and has a
  // star, while at 0.1.3 the bass still holds its E2 and has none. F4 enters at unit 8, the third
  // beat, and clashes with E2 and B4. In row 1 the second voice plays pattern high, yet the remark
  // calls it lead, so that word names the voice.
  for (const char* part : {"Sections:\n  intro, row 0 (1 bar)\n", "  coda, row 1 (1 bar)\n",
                           "  0.1.3    Em      E2 tone              *F4 tone",
                           "! m9 E2/F4 (bass, lead); TT F4/B4 (lead, voice 2); lead F4 outside Em\n",
                           "  1.1.1    C      *E2 tone              *B4 tone              *B4 tone                  ! lead B4 outside C\n"}) {
    EXPECT_NE(analysis.Out.find(part), std::string::npos) << part << "\n" << analysis.Out;
  }
  const ToolRun report = RunTool("vellomar-songc", song + " --report");
  ASSERT_EQ(report.ExitCode, 0) << report.Err;
  // Row 0 lasts 16 units of 12 ticks, 192 ticks. At 48000 Hz they take 600 samples each, 115200 in
  // all or 2.400 s; at 44100 Hz 551 whole samples each, 105792 or 2.399 s. The two columns
  // therefore differ by a millisecond.
  for (const char* part : {"Loop playtime, as the player plays it:\n  at  44100 Hz:", "    0     0:00.000     0:00.000  intro             Em\n",
                           "    1     0:02.399     0:02.400  coda              C\n", "Loudness at 48000 Hz", "Loop point:"}) {
    EXPECT_NE(report.Out.find(part), std::string::npos) << part << "\n" << report.Out;
  }
  // Both files are asked of one run, so the exit code stands for the two together.
  const ToolRun files = RunTool("vellomar-songc", song + " --roll " + (dir / "roll.png").string() + " --midi " +
                                                       (dir / "song.mid").string());
  ASSERT_EQ(files.ExitCode, 0) << files.Err;
  EXPECT_EQ(ReadText(dir / "roll.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(ReadText(dir / "song.mid").substr(0, 4), "MThd");
  // From an image, by --check: the same tools, without the source's names.
  ASSERT_EQ(RunTool("vellomar-songc", song + " -o " + (dir / "small.bin").string()).ExitCode, 0);
  const ToolRun checked = RunTool("vellomar-songc", "--check " + (dir / "small.bin").string() + " --analyze");
  ASSERT_EQ(checked.ExitCode, 0) << checked.Err;
  // The image carries no names, so the instrument called tone in the source appears under its
  // number, 0.
  EXPECT_NE(checked.Out.find("*F4 instrument_0"), std::string::npos) << checked.Out;
  fs::remove_all(dir);
}

TEST(SongcComposer, DisassemblesWithTheNamesOfASource) {
  const fs::path dir = Folder();
  std::ofstream(dir / "small.song") << SmallSource;
  ASSERT_EQ(RunTool("vellomar-songc", (dir / "small.song").string() + " -o " + (dir / "small.bin").string()).ExitCode, 0);
  const ToolRun named = RunTool("vellomar-songc", "--disassemble " + (dir / "small.bin").string() + " --names " +
                                                        (dir / "small.song").string());
  ASSERT_EQ(named.ExitCode, 0) << named.Err;
  // The names, chords and sections looked for here come from the source given with --names; the
  // last part also shows that a chord set in the order returns on its own row.
  for (const char* part : {"\npattern bass", "  chords Em\n", "\ninstrument tone ", "  section intro\n",
                           "  bass        high        high        chords C  # row 1\n"}) {
    EXPECT_NE(named.Out.find(part), std::string::npos) << part << "\n" << named.Out;
  }
  // The round trip: the disassembly is itself a source, and assembling it must give the first
  // image byte for byte, so names and chord remarks may not alter what is played.
  std::ofstream(dir / "again.song") << named.Out;
  ASSERT_EQ(RunTool("vellomar-songc", (dir / "again.song").string() + " -o " + (dir / "again.bin").string()).ExitCode, 0);
  EXPECT_EQ(ReadText(dir / "again.bin"), ReadText(dir / "small.bin"));
  fs::remove_all(dir);
}

TEST(SongcComposer, RefusesWithExitCode2) {
  const fs::path dir = Folder();
  std::ofstream(dir / "small.song") << SmallSource;
  std::ofstream(dir / "bad.song") << "load 1\nspeed 12\norderlength 3\npattern p\n  chords Q\nend\n";
  const std::string song = (dir / "small.song").string();
  struct Case { std::string Arguments, Message; };
  // Each case breaks one rule: options that do not go together, an output that cannot be written,
  // an output that is the input or is given twice, a missing value, or a bad source. In the -o
  // case only the roll's folder is missing, yet small.bin must not appear either.
  const Case cases[] = {
      {song + " --names " + song, "--names goes with --disassemble"},
      {"--disassemble x.bin --analyze", "--disassemble takes only -o, --names and --long"},
      // The outputs of a run are written all or none: the image neither.
      {song + " -o " + (dir / "small.bin").string() + " --roll " + (dir / "missing" / "roll.png").string(), "roll.png: "},
      {song + " --midi " + dir.string(), "is a folder"},
      {song + " --roll " + song, "small.song: is the input; give another output"},
      {song + " --roll - --midi -", "--roll - and --midi - would both write to standard output"},
      {song + " --midi " + (dir / "x.mid").string() + " --roll " + (dir / "x.mid").string(), "x.mid: given for both --roll and --midi"},
      {song + " --roll", "--roll needs a value"},
      {(dir / "bad.song").string() + " --analyze", "bad.song:5: 'Q' is no chord symbol"},
      {"--disassemble " + song + " --names " + (dir / "bad.song").string(), ""},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool("vellomar-songc", c.Arguments);
    EXPECT_EQ(run.ExitCode, 2) << c.Arguments;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << c.Arguments << " said: " << run.Err;
  }
  std::size_t files = 0;
  // Only the two sources written above may remain. The walk goes into subfolders and adds one for
  // each regular file, so an image, a roll or a temporary file left by any case raises the count
  // above 2.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u) << "an output was left behind";
  fs::remove_all(dir);
}

}  // namespace
