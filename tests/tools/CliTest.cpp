// The tools' command-line conventions: the option table's parsing, inputs read only from
// regular files and only up to their limit, and outputs that replace their destination whole
// or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/SongTestUtil.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/Files.h"

namespace {

namespace fs = std::filesystem;

struct Picked {
  std::string Name;
  std::vector<std::string> Tags;
  bool Loud = false;
  bool Picking = false;
  std::string Pick;  // empty: the operand is the pick
};

const std::vector<cli::Option<Picked>> Table = {
    {"--name", "-n", "NAME", "a name\nover two lines", [](Picked& p, const std::string& v) { p.Name = v; }},
    {"--tag", "", "TAG", "may repeat", [](Picked& p, const std::string& v) { p.Tags.push_back(v); }, true},
    {"--loud", "-l", "", "a flag", [](Picked& p, const std::string&) { p.Loud = true; }},
    {"--pick", "", "FILE", "a value that may be the operand",
     [](Picked& p, const std::string& v) { p.Picking = true; p.Pick = v; }, false, true},
};

struct Parsed {
  Picked Options;
  std::vector<std::string> Operands;
  std::string Failure;
};

// On a failure Operands stays empty, because the assignment is never reached, while Options keeps
// whatever the setters stored before the throw.
Parsed Parse(const std::vector<std::string>& args) {
  Parsed p;
  try {
    p.Operands = cli::ParseCommandLine(args, Table, p.Options);
  } catch (const cli::Failure& f) {
    p.Failure = f.Message;
  }
  return p;
}

TEST(CommandLine, TakesEveryUsualSpelling) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--name", "x"}, {"--name=x"}, {"-n", "x"}, {"-nx"}}) {
    const Parsed p = Parse(args);
    EXPECT_EQ(p.Failure, "") << args[0];
    EXPECT_EQ(p.Options.Name, "x") << args[0];
  }
  EXPECT_EQ(Parse({"--name="}).Options.Name, "");
  EXPECT_EQ(Parse({"--name", "-"}).Options.Name, "-");  // standard input or output
  EXPECT_EQ(Parse({"--name", "-5"}).Options.Name, "-5");  // a number, for the option to judge
  EXPECT_EQ(Parse({"--name=-l"}).Options.Name, "-l");  // attached, it is the value
  EXPECT_EQ(Parse({"-n-l"}).Options.Name, "-l");
  const Parsed p = Parse({"a", "-", "--tag", "1", "-l", "--tag=2", "--", "--loud", "-n"});
  EXPECT_EQ(p.Operands, (std::vector<std::string>{"a", "-", "--loud", "-n"}));
  EXPECT_EQ(p.Options.Tags, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(p.Options.Loud);
}

// An option whose value may be the operand takes the next word only when it is no option word,
// and an attached value always: "--check IMAGE", "--check -q IMAGE", "--check=IMAGE".
TEST(CommandLine, AValueThatMayBeTheOperandLeavesOptionWordsAlone) {
  struct Case {
    std::vector<std::string> Args;
    std::string Pick;
    std::vector<std::string> Operands;
  };
  const Case cases[] = {
      {{"--pick", "a"}, "a", {}},
      {{"--pick", "-l", "a"}, "", {"a"}},
      {{"-l", "--pick"}, "", {}},
      {{"--pick=-l", "a"}, "-l", {"a"}},
      {{"--pick", "-", "-l"}, "-", {}},
      {{"--pick", "--", "-l"}, "", {"-l"}},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.Args);
    EXPECT_EQ(p.Failure, "") << c.Args[0] << " " << c.Args[1];
    EXPECT_TRUE(p.Options.Picking);
    EXPECT_EQ(p.Options.Pick, c.Pick) << c.Args[1];
    EXPECT_EQ(p.Operands, c.Operands) << c.Args[1];
  }
}

TEST(CommandLine, RefusesWithTheReason) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--nam", "x"}, "unknown option --nam (see --help)"},
      {{"-x"}, "unknown option -x (see --help)"},
      {{"--name"}, "--name needs a value (NAME)"},
      {{"-n"}, "-n needs a value (NAME)"},
      {{"--loud=yes"}, "--loud takes no value"},
      {{"-n", "a", "--name", "b"}, "--name is given twice"},
      {{"-l", "--loud"}, "--loud is given twice"},
      // An option word is never a value, unless it comes after --.
      {{"--name", "-l"}, "--name needs a value (NAME), not the option -l; a file of that name is ./-l"},
      {{"-n", "--loud", "x"}, "-n needs a value (NAME), not the option --loud; a file of that name is ./--loud"},
      {{"-n", "--", "x"}, "-n needs a value (NAME), not the option --; a file of that name is ./--"},
  };
  for (const auto& [args, failure] : cases) EXPECT_EQ(Parse(args).Failure, failure) << args[0];
  auto whole = [](const std::string& v) {
    try {
      return std::to_string(cli::WholeNumber("--n", v, 1, 99, "a count"));
    } catch (const cli::Failure& f) {
      return f.Message;
    }
  };
  EXPECT_EQ(whole("42"), "42");
  EXPECT_EQ(whole("0"), "--n takes a count from 1 to 99, not 0");
  EXPECT_EQ(whole("+5"), "--n takes a count from 1 to 99, not '+5'");
  EXPECT_EQ(whole("99999999999999999999"), "--n takes a count from 1 to 99, not '99999999999999999999'");
}

TEST(CommandLine, HelpComesFromTheTable) {
  EXPECT_EQ(cli::OptionHelp(Table),
            "  -n, --name NAME  a name\n"
            "                   over two lines\n"
            "      --tag TAG    may repeat\n"
            "  -l, --loud       a flag\n"
            "      --pick FILE  a value that may be the operand\n");
}

std::string Refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const cli::Failure& failure) {
    return failure.Message;
  }
  return "";
}

TEST(Files, InputsAreRegularFilesReadUpToTheirLimit) {
  const fs::path dir = ScratchDir();
  WriteBytes(dir / "ten", "0123456789");
  // The limit is inclusive: ten bytes pass with a limit of 10 and are refused with 9.
  EXPECT_EQ(cli::ReadInput((dir / "ten").string(), 10, "too large"), "0123456789");
  EXPECT_EQ(Refusal([&] { cli::ReadInput((dir / "ten").string(), 9, "too large"); }), (dir / "ten").string() + ": too large");
  EXPECT_EQ(Refusal([&] { cli::ReadInput(dir.string(), 9, ""); }), dir.string() + ": is a folder, not a file");
  EXPECT_EQ(Refusal([&] { cli::ReadInput("/dev/zero", 9, ""); }),
            "/dev/zero: is not a regular file (a device, a pipe or a socket)");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // never opened: it would wait for a writer
  EXPECT_NE(Refusal([&] { cli::ReadInput((dir / "fifo").string(), 9, ""); }).find("is not a regular file"), std::string::npos);
  EXPECT_EQ(Refusal([&] { cli::ReadInput((dir / "none").string(), 9, ""); }),
            (dir / "none").string() + ": cannot open: No such file or directory");
}

TEST(Files, AnOutputReplacesItsFileWholeOrNotAtAll) {
  const fs::path dir = ScratchDir();
  const std::string path = (dir / "out.txt").string();
  WriteBytes(path, "old");
  {
    cli::OutputFile out(path);
    out.Open(false);
    out.Write("new and longer", 14);
    EXPECT_EQ(ReadText(path), "old");  // not yet
  }  // not committed: nothing changes, nothing is left
  EXPECT_EQ(ReadText(path), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  {
    cli::OutputFile out(path), other((dir / "second.txt").string());
    out.Open(false);
    other.Open(true);
    out.Write("new", 3);
    other.Write("2nd", 3);
    cli::CommitAll({&out, &other});
  }
  EXPECT_EQ(ReadText(path), "new");
  EXPECT_EQ(ReadText(dir / "second.txt"), "2nd");
  // A link is followed: the file it points to is replaced, the link stays.
  fs::create_symlink(dir / "out.txt", dir / "link.txt");
  {
    cli::OutputFile out((dir / "link.txt").string());
    out.Open(false);
    out.Write("via link", 8);
    out.Commit();
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(ReadText(path), "via link");
  // A link to a file not there yet is followed as well: the file is made where it points.
  fs::create_symlink("made.txt", dir / "dangling.txt");
  {
    cli::OutputFile out((dir / "dangling.txt").string());
    out.Open(false);
    out.Write("made", 4);
    out.Commit();
  }
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt"));
  EXPECT_EQ(ReadText(dir / "made.txt"), "made");
  fs::create_symlink(dir / "nowhere" / "x.txt", dir / "astray.txt");
  EXPECT_EQ(Refusal([&] { cli::OutputFile((dir / "astray.txt").string()).Check(); }),
            (dir / "astray.txt").string() + ": cannot be created: the folder " + (dir / "nowhere").string() + " does not exist");
  // One output that cannot be completed keeps every other from replacing its file.
  {
    cli::OutputFile out(path), full("/dev/full");
    out.Open(false);
    full.Open(true);  // written to an anonymous copy, sent to the device at the end
    out.Write("lost", 4);
    full.Write("x", 1);
    EXPECT_EQ(Refusal([&] { cli::CommitAll({&full, &out}); }), "/dev/full: cannot be written: No space left on device");
  }
  EXPECT_EQ(ReadText(path), "via link");
  EXPECT_EQ(Refusal([&] { cli::OutputFile(dir.string()).Check(); }), dir.string() + ": is a folder");
  EXPECT_EQ(Refusal([&] { cli::OutputFile((dir / "a" / "b").string()).Check(); }),
            (dir / "a" / "b").string() + ": cannot be created: the folder " + (dir / "a").string() + " does not exist");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 6);
}

TEST(Files, SameFileSeesThroughSpellings) {
  const fs::path dir = ScratchDir();
  WriteBytes(dir / "a", "x");
  fs::create_symlink(dir / "a", dir / "l");
  EXPECT_TRUE(cli::SameFile((dir / "a").string(), (dir / "." / "a").string()));
  EXPECT_TRUE(cli::SameFile((dir / "a").string(), (dir / "l").string()));
  EXPECT_TRUE(cli::SameFile((dir / "new").string(), (dir / "x" / ".." / "new").string()));
  EXPECT_FALSE(cli::SameFile((dir / "a").string(), (dir / "b").string()));
  EXPECT_FALSE(cli::SameFile("-", "-"));
  // Files not there yet: by their folder and name, links followed.
  fs::create_symlink("new", dir / "tonew");
  fs::create_directories(dir / "sub");
  fs::create_symlink(dir / "sub", dir / "lsub");
  EXPECT_TRUE(cli::SameFile((dir / "tonew").string(), (dir / "new").string()));
  EXPECT_TRUE(cli::SameFile((dir / "lsub" / "n").string(), (dir / "sub" / "." / "n").string()));
  EXPECT_FALSE(cli::SameFile((dir / "sub" / "n").string(), (dir / "n").string()));
  // Hard links are one file.
  fs::create_hard_link(dir / "a", dir / "hard");
  EXPECT_TRUE(cli::SameFile((dir / "a").string(), (dir / "hard").string()));
}

}  // namespace
