// Every command line that the documentation shows is run, so that a documented command that
// stops working fails the build. The commands are found afresh in the files each time:
//
//   - in README.md, song/FORMAT.md and every docs/*.md, each fenced code block marked as shell
//     (sh, shell, bash, console) or that names one of the project's programs or scripts (or
//     cmake, ctest, cpack) as a command is a block of commands; each of its lines (with its "\"
//     continuations) is a command, "#" lines and comments after a command aside;
//   - in each man page (docs/man/*.scd), the bold lines of EXAMPLES.
//
// The commands of one block, or of one man page, run in order in one scratch folder, which holds
// what they name: the tune's source as song/vellomar.song, tune.song, my.song and SONG, its image
// as tune.bin and IMAGE, its MIDI file as sketch.mid, a song begun that does not assemble yet as new.song, an
// empty docs/, and build/ (this build, which is also first on PATH);
// and every song that the page shows before the block in a fence marked with its file name
// (```song loop.song), under that name.
// The installed documentation folder /usr/share/doc/vellomar/ stands for a copy of it in the
// scratch folder. Standard input is empty, and a sound server of the test's own (PulseAudio as
// Debian configures it, with a null sink) is the default output.
//
// A command must end with exit code 0 within a minute, except for:
//   - the player and the studio, which play until they are stopped: each runs in tmux, must show
//     its screen and still play two seconds later, and end on Ctrl+C, the player as the signal
//     ends it (exit status 130), the studio with 0;
//   - a synopsis (a word in [ ]), which is not a command;
//   - the commands that set up the machine, build or run the other test scripts, and the
//     Windows build's: NotRun below says why each is left to scripts/test.sh. A new kind of
//     command is run unless it is added there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/Processes.h"

namespace {

namespace fs = std::filesystem;

const std::string SourceDir = VELLOMAR_SOURCE_DIR;
const std::string BuildDir = VELLOMAR_BUILD_DIR;
const std::string InstalledDocs = "/usr/share/doc/vellomar/";

struct Command {
  int Line = 0;
  std::string Text;
};

// The commands of one code block or of one man page's EXAMPLES, run in order.
struct Block {
  std::string File;  // relative to the sources
  int Line = 0;      // where the block starts
  std::vector<Command> Commands;
  std::vector<std::pair<std::string, std::string>> Songs;  // file name and text, shown before it
};

void PrintTo(const Block& b, std::ostream* out) { *out << b.File << ":" << b.Line; }

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a command line that stand first in a pipeline or list: "a | b && c" gives a, b, c.
std::vector<std::string> CommandWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  bool first = true;
  for (std::string word; in >> word;) {
    if (word[0] == '#') break;
    if (first && words.empty() && word == "$") continue;  // a prompt
    if (word == "|" || word == "&&" || word == "||" || word == ";") {
      first = true;
      continue;
    }
    if (first) words.push_back(word);
    first = false;
  }
  return words;
}

// One of the project's programs or scripts, or the build's commands.
bool ProjectCommand(const std::string& word) {
  static const std::regex project(R"(^(\S*/)?vellomar(-[a-z]+)?(\.exe)?$|^(\./)?(scripts|tests|\.ci)/\S+$|^(cmake|ctest|cpack)$)");
  return std::regex_search(word, project);
}

bool IsBlockOfCommands(const std::vector<Command>& lines) {
  for (const Command& c : lines) {
    for (const std::string& word : CommandWords(c.Text)) {
      if (ProjectCommand(word)) return true;
    }
  }
  return false;
}

// The commands of a block's lines: comment lines dropped, continuations joined.
std::vector<Command> JoinCommands(const std::vector<Command>& lines) {
  std::vector<Command> commands;
  bool continued = false;
  for (Command c : lines) {
    std::string text = c.Text;
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || (!continued && text[start] == '#')) {
      continued = false;
      continue;
    }
    text = text.substr(start);
    if (!continued && text.rfind("$ ", 0) == 0) text = text.substr(2);  // a prompt
    const bool continues = !text.empty() && text.back() == '\\';
    if (continues) text.pop_back();
    if (continued) {
      commands.back().Text += " " + text;
    } else {
      commands.push_back({c.Line, text});
    }
    continued = continues;
  }
  return commands;
}

void AddMarkdown(const std::string& file, std::vector<Block>& blocks) {
  const std::vector<std::string> lines = Lines(SourceDir + "/" + file);
  std::optional<std::string> fence;
  bool shell = false;  // the block is marked as shell commands
  int opened = 0;
  std::vector<Command> inside;
  std::string songFile;  // the file name that the open fence gives its song
  std::vector<std::pair<std::string, std::string>> songs;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent != std::string::npos && indent <= 3 &&
        (line.compare(indent, 3, "```") == 0 || line.compare(indent, 3, "~~~") == 0)) {
      const std::string marker = line.substr(indent, 3);
      if (!fence) {
        fence = marker;
        std::string info = line.substr(indent + 3);
        const std::size_t named = info.find(' ');
        songFile.clear();
        if (info.compare(0, 5, "song ") == 0 && named != std::string::npos) {
          songFile = info.substr(named + 1);
          songFile = songFile.substr(0, songFile.find_first_of(" \t"));
        }
        info = info.substr(0, info.find_first_of(" \t{"));
        shell = info == "sh" || info == "shell" || info == "bash" || info == "console";
        opened = static_cast<int>(i) + 1;
        inside.clear();
        continue;
      }
      if (marker == *fence && line.find_first_not_of(marker[0], indent) == std::string::npos) {
        fence.reset();
        if (!songFile.empty()) {
          std::string text;
          for (const Command& c : inside) text += c.Text + "\n";
          songs.emplace_back(songFile, text);
        } else if (shell || IsBlockOfCommands(inside)) {
          blocks.push_back({file, opened, JoinCommands(inside), songs});
        }
        continue;
      }
    }
    if (fence) inside.push_back({static_cast<int>(i) + 1, line});
  }
}

// scdoc's bold text, unescaped.
std::string Unescape(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

void AddManPage(const std::string& file, std::vector<Block>& blocks) {
  const std::vector<std::string> lines = Lines(SourceDir + "/" + file);
  Block block{file, 0, {}, {}};
  bool examples = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("# ", 0) == 0) {
      examples = line == "# EXAMPLES";
      if (examples) block.Line = static_cast<int>(i) + 1;
      continue;
    }
    if (examples && line.size() > 2 && line.front() == '*' && line.back() == '*') {
      block.Commands.push_back({static_cast<int>(i) + 1, Unescape(line.substr(1, line.size() - 2))});
    }
  }
  if (block.Line > 0) blocks.push_back(block);
}

std::vector<std::string> FilesIn(const std::string& folder, const std::string& extension) {
  std::vector<std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(SourceDir + "/" + folder)) {
    if (e.is_regular_file() && e.path().extension() == extension) files.push_back(folder + "/" + e.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<Block> DocumentedBlocks() {
  std::vector<Block> blocks;
  AddMarkdown("README.md", blocks);
  AddMarkdown("song/FORMAT.md", blocks);
  for (const std::string& page : FilesIn("docs", ".md")) AddMarkdown(page, blocks);
  for (const std::string& page : FilesIn("docs/man", ".scd")) AddManPage(page, blocks);
  return blocks;
}

// What is not run here, and why.
struct Verdict {
  enum Kind { Run, Plays, Synopsis, NotRun } What = Run;
  std::string Why;
};

Verdict Judge(const std::string& command) {
  static const std::vector<std::pair<std::regex, std::string>> NotRun = {
      {std::regex(R"(^(\./)?scripts/(play|test|setup)\.sh\b)"),
       "sets up the machine and builds; scripts/test.sh is what runs this test"},
      {std::regex(R"(^(\./)?\.ci/)"), "the continuous integration's command, scripts/test.sh"},
      {std::regex(R"(^(\./)?build-fuzz/)"), "a fuzz target of the fuzz build, which scripts/test.sh builds and runs"},
      {std::regex(R"(^(cmake|ctest|cpack)\b)"), "the build's own commands, which scripts/test.sh runs"},
      {std::regex(R"(^(\./)?tests/\S+\.sh\b)"), "a test script of its own, run by scripts/test.sh"},
      {std::regex(R"(\bwine(console)?\b|\.exe\b|build-windows)"), "the Windows build's, run by tests/windows/run.sh"},
      {std::regex(R"(^ssh\b)"), "needs a machine to log in to"},
  };
  const std::vector<std::string> words = CommandWords(command);
  std::istringstream in(command);
  for (std::string word; in >> word && word[0] != '#';) {
    if (word[0] == '[') return {Verdict::Synopsis, "a synopsis, not a command"};
  }
  for (const auto& [pattern, why] : NotRun) {
    if (std::regex_search(command, pattern)) return {Verdict::NotRun, why};
  }
  // The player takes no options: it always plays. The studio plays unless it is asked for its
  // help or version.
  static const std::regex player(R"(^(\S*/)?vellomar$)"), studio(R"(^(\S*/)?vellomar-studio$)");
  static const std::regex asks(R"(\s(-h|--help|--version)\b)");
  if (words.size() == 1 && (std::regex_search(words[0], player) ||
                            (std::regex_search(words[0], studio) && !std::regex_search(command, asks)))) {
    return {Verdict::Plays, ""};
  }
  return {};
}

std::string Describe(const Block& b, const Command& c) { return b.File + ":" + std::to_string(c.Line) + ": " + c.Text; }

// A sound server for every command of this process.
SoundServer& Server() {
  static SoundServer* server = new SoundServer(48000);
  return *server;
}

// The scratch folder of one block, with what the documented commands name.
std::vector<std::string> CommandEnvironment();

void Furnish(const TempDir& dir, const Block& block) {
  const std::string tune = SourceDir + "/song/vellomar.song";
  const std::string image = BuildDir + "/song/vellomar.bin";
  fs::create_directories(dir / "song");
  fs::create_directories(dir / "docs");
  fs::create_directories(dir / "share/doc/vellomar");
  for (const char* copy : {"song/vellomar.song", "tune.song", "my.song", "SONG", "share/doc/vellomar/vellomar.song"}) {
    fs::copy_file(tune, dir / copy);
  }
  fs::copy_file(SourceDir + "/song/FORMAT.md", dir / "share/doc/vellomar/FORMAT.md");
  for (const char* copy : {"tune.bin", "IMAGE"}) fs::copy_file(image, dir / copy);
  fs::create_directory_symlink(BuildDir, dir / "build");
  std::ofstream(dir / "new.song", std::ios::binary) << "speed 12\n\npattern bass\n  inst bass E2\n";
  const Finished midi = Run({BuildDir + "/vellomar-songc", tune, "-q", "--midi", dir / "sketch.mid"},
                            CommandEnvironment(), Milliseconds(60000));
  ASSERT_EQ(midi.ExitCode, 0) << "the tune's MIDI file for the scratch folder";
  for (const auto& [name, text] : block.Songs) std::ofstream(dir / name, std::ios::binary) << text;
}

// The command as the scratch folder has it: the installed documentation is its copy.
std::string InScratch(std::string command, const TempDir& dir) {
  for (std::size_t at; (at = command.find(InstalledDocs)) != std::string::npos;) {
    command.replace(at, InstalledDocs.size(), dir / "share/doc/vellomar/");
  }
  return command;
}

std::vector<std::string> CommandEnvironment() {
  const char* path = std::getenv("PATH");
  return Server().ClientEnvironment({{"PATH", BuildDir + ":" + (path ? path : "/usr/bin:/bin")}, {"TERM", "xterm"}});
}

void RunToItsEnd(const std::string& what, const std::string& command, const TempDir& dir) {
  const std::string script = "cd " + ShellQuote(dir.Path()) + " && exec 2>&1 && set -o pipefail\n" + command;
  const Finished run = Run({"bash", "-c", script}, CommandEnvironment(), Milliseconds(60000));
  EXPECT_EQ(run.ExitCode, 0) << what << "\n" << run.Out.substr(0, 4000);
}

bool ScreenShows(const TmuxSession& session, const std::string& text) {
  for (const std::string& row : session.Screen()) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

bool WaitForScreen(const TmuxSession& session, const std::string& text, Milliseconds timeout) {
  for (const Clock::time_point end = Clock::now() + timeout; Clock::now() < end;) {
    if (ScreenShows(session, text)) return true;
    std::this_thread::sleep_for(Milliseconds(50));
  }
  return ScreenShows(session, text);
}

// The player or the studio in a terminal: it shows its screen, plays on, and ends on Ctrl+C
// with the status its man page gives.
void PlayAndStop(const std::string& what, const std::string& command, const TempDir& dir) {
  const bool studio = command.find("vellomar-studio") != std::string::npos;
  // A handler for SIGINT (not an ignored one, which the program would inherit) keeps the shell
  // alive to tell how the program ended.
  const std::string script = "trap : INT\ncd " + ShellQuote(dir.Path()) + " && " + command +
                             "\necho \"[exit status $?]\"\nsleep 60";
  TmuxSession session(dir, "bash -c " + ShellQuote(script), CommandEnvironment());
  // The studio's title line, or the player's output rate in its info block.
  ASSERT_TRUE(WaitForScreen(session, studio ? "Vellomar studio:" : " Hz", Milliseconds(20000))) << what << ": no screen\n"
                                                                      << testing::PrintToString(session.Screen());
  std::this_thread::sleep_for(Milliseconds(2000));
  ASSERT_FALSE(ScreenShows(session, "[exit status")) << what << ": ended by itself\n"
                                                     << testing::PrintToString(session.Screen());
  session.SendKeys("C-c");
  const std::string ended = studio ? "[exit status 0]" : "[exit status 130]";
  EXPECT_TRUE(WaitForScreen(session, ended, Milliseconds(10000)))
      << what << ": Ctrl+C should end it with " << ended << "\n" << testing::PrintToString(session.Screen());
}

class DocCommands : public testing::TestWithParam<Block> {};

TEST_P(DocCommands, RunAsDocumented) {
  const Block& block = GetParam();
  ASSERT_TRUE(Server().Ready()) << Server().Log();
  TempDir dir;
  Furnish(dir, block);
  for (const Command& c : block.Commands) {
    const Verdict verdict = Judge(c.Text);
    const std::string what = Describe(block, c);
    const std::string command = InScratch(c.Text, dir);
    switch (verdict.What) {
      case Verdict::Run: RunToItsEnd(what, command, dir); break;
      case Verdict::Plays: PlayAndStop(what, command, dir); break;
      case Verdict::Synopsis:
      case Verdict::NotRun: std::cout << "not run: " << what << " (" << verdict.Why << ")\n"; break;
    }
  }
}

std::string BlockName(const testing::TestParamInfo<Block>& info) {
  std::string name = info.param.File + "_" + std::to_string(info.param.Line);
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Docs, DocCommands, testing::ValuesIn(DocumentedBlocks()), BlockName);

// The extraction itself: the commands that must be found are found, with their verdicts, and
// every man page has examples that run.
TEST(DocCommandList, FindsTheDocumentedCommands) {
  const std::vector<Block> blocks = DocumentedBlocks();
  std::map<std::string, std::vector<std::string>> found;  // file: the commands' texts
  std::map<std::string, int> runs;
  for (const Block& b : blocks) {
    for (const Command& c : b.Commands) {
      found[b.File].push_back(c.Text);
      const Verdict v = Judge(c.Text);
      if (v.What == Verdict::Run || v.What == Verdict::Plays) ++runs[b.File];
    }
  }
  auto has = [&](const std::string& file, const std::string& start) {
    for (const std::string& text : found[file]) {
      if (text.rfind(start, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("README.md", "scripts/play.sh")) << "the README's first command";
  EXPECT_TRUE(has("README.md", "scripts/test.sh"));
  EXPECT_TRUE(has("docs/man/vellomar-songc.1.scd", "vellomar-songc --check -q tune.bin && vellomar-render"));
  for (const std::string& page : FilesIn("docs/man", ".scd")) EXPECT_GT(runs[page], 0) << page << " has no example that runs";
  EXPECT_GT(runs["README.md"], 5);
  EXPECT_TRUE(has("README.md", "pactl suspend-sink")) << "a block marked sh is commands";
  EXPECT_EQ(Judge("scripts/play.sh     # installs").What, Verdict::NotRun);
  EXPECT_EQ(Judge("vellomar-songc SOURCE [-o IMAGE] [--cpp FILE]").What, Verdict::Synopsis);
  EXPECT_EQ(Judge("build/vellomar-studio my.song   # plays it").What, Verdict::Plays);
  EXPECT_EQ(Judge("vellomar").What, Verdict::Plays);
  EXPECT_EQ(Judge("vellomar-render -o vellomar.flac").What, Verdict::Run);
  EXPECT_EQ(Judge("vellomar --help").What, Verdict::Plays) << "the player reads no options";
  EXPECT_EQ(Judge("vellomar-studio --help").What, Verdict::Run);
  // Continuations are one command; a comment line is none; a block without a program of the
  // project is no block of commands.
  EXPECT_EQ(JoinCommands({{1, "  vellomar-render \\"}, {2, "    -o x.wav   # one"}, {3, "  # more"}})[0].Text,
            "vellomar-render  -o x.wav   # one");
  EXPECT_FALSE(IsBlockOfCommands({{1, "pattern bass_intro"}, {2, "  E2 8"}, {3, "Vellomar studio: vellomar"}}));
  EXPECT_TRUE(IsBlockOfCommands({{1, "cat tune.song | vellomar-songc - -o -"}}));
  EXPECT_TRUE(IsBlockOfCommands({{1, "$ vellomar-songc tune.song --report"}}));
  EXPECT_EQ(JoinCommands({{1, "$ vellomar-songc tune.song --report"}})[0].Text, "vellomar-songc tune.song --report");
  for (const Block& b : blocks) {
    for (const Command& c : b.Commands) {
      const Verdict v = Judge(c.Text);
      std::cout << (v.What == Verdict::Run ? "run:     " : v.What == Verdict::Plays ? "plays:   " : "not run: ") << Describe(b, c)
                << (v.Why.empty() ? "" : " (" + v.Why + ")") << "\n";
    }
  }
}

}  // namespace
