// Reading the studio's song: sources and images told apart, and what a save brings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "song/SongImage.h"
#include "tools/studio/SongFile.h"

using studio::LoadSong;
using studio::Reread;
using studio::RereadSong;
using studio::SectionName;
using studio::SongTitle;
using studio::StudioSong;

namespace {

// A folder for one test, removed with all it holds when the object goes out of scope. Don't copy
// it: the first copy destroyed would delete the folder under the other.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/vellomar-studio-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next call reads it. Earlier contents are replaced.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string TuneSource() {
  std::ifstream in(VELLOMAR_SOURCE_DIR "/song/vellomar.song", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The size is passed because the image is binary: a zero byte must not end the string.
std::string TuneImage() { return std::string(reinterpret_cast<const char*>(SongImage), SongImageSize); }

TEST(StudioSongFile, ASourceIsAssembledAndAnImageChecked) {
  TempFolder dir;
  Write(dir / "tune.song", TuneSource());
  Write(dir / "tune.bin", TuneImage());
  for (const char* name : {"tune.song", "tune.bin"}) {
    StudioSong song;
    std::string problem;
    ASSERT_TRUE(LoadSong(dir / name, song, problem)) << problem;
    // Both files must give the built-in image byte for byte, which also ties the source in the
    // tree to that image.
    EXPECT_EQ(song.Image, std::vector<std::uint8_t>(SongImage, SongImage + SongImageSize)) << name;
  }
}

// The order list's section names come from the source: the row a section line comes before and
// the rows after it up to the next; none before the first, and none in an image.
TEST(StudioSongFile, SectionsAreTheSourcesOwn) {
  TempFolder dir;
  Write(dir / "tune.song", TuneSource());
  Write(dir / "tune.bin", TuneImage());
  StudioSong source, image;
  std::string problem;
  ASSERT_TRUE(LoadSong(dir / "tune.song", source, problem)) << problem;
  ASSERT_TRUE(LoadSong(dir / "tune.bin", image, problem)) << problem;
  // Byte 10 of the image is the order length, which PlayedRows turns into the number of rows that
  // play.
  const int rows = PlayedRows(SongImage[10]);
  std::vector<std::string> names;
  for (int r = 0; r < rows; ++r) {
    names.push_back(SectionName(source, r));
    EXPECT_EQ(SectionName(image, r), "") << r;
  }
  EXPECT_EQ(names.front(), "intro");
  EXPECT_EQ(std::count(names.begin(), names.end(), "verse 2"), 2) << "a section goes on up to the next";
  EXPECT_NE(std::find(names.begin(), names.end(), "chorus 2"), names.end());
  // The first row past the end and a negative row both give an empty name, so callers need no
  // range check.
  EXPECT_EQ(SectionName(source, rows), "");
  EXPECT_EQ(SectionName(source, -1), "");
}

TEST(StudioSongFile, ProblemsNameTheFileAndForASourceTheLine) {
  TempFolder dir;
  std::string broken = TuneSource();
  const std::size_t speed = broken.find("speed 12");
  broken.replace(speed, 8, "speed 1200");
  const std::string speedLine = std::to_string(std::count(broken.begin(), broken.begin() + static_cast<std::ptrdiff_t>(speed), '\n') + 1);
  std::string badImage = TuneImage();
  badImage.resize(100);
  struct Case {
    std::string Name, Bytes, Problem;
  };
  // Each Problem is only the start of the expected message. A source's goes on with a line number,
  // an image's with a space straight after the colon.
  const Case cases[] = {
      {"broken.song", broken, dir / "broken.song:" + speedLine + ": "},
      {"bad.bin", badImage, dir / "bad.bin: "},
      {"empty.song", "", dir / "empty.song:"},
      {"folder", "", dir / "folder: is a folder, not a file"},
      {"missing.song", "", dir / "missing.song: cannot open: No such file or directory"},
  };
  mkdir((dir / "folder").c_str(), 0700);
  for (const Case& c : cases) {
    // These two must not be written: one is already a directory, the other has to stay absent.
    if (c.Name != "folder" && c.Name != "missing.song") Write(dir / c.Name, c.Bytes);
    StudioSong song;
    std::string problem;
    EXPECT_FALSE(LoadSong(dir / c.Name, song, problem)) << c.Name;
    EXPECT_EQ(problem.substr(0, c.Problem.size()), c.Problem) << problem;
  }
}

TEST(StudioSongFile, ASaveBringsANewVersionNothingNewOrAProblem) {
  TempFolder dir;
  const std::string path = dir / "tune.song";
  Write(path, TuneSource());
  StudioSong last;
  // Set before loading: the check for version 4 below relies on LoadSong leaving this 3 alone.
  last.Version = 3;
  last.Path = path;
  std::string problem;
  ASSERT_TRUE(LoadSong(path, last, problem));

  std::shared_ptr<const StudioSong> next;
  // A comment changes the file but neither the assembled image nor the sections, so nothing is
  // handed over and next stays null.
  Write(path, TuneSource() + "\n# only a comment more\n");
  EXPECT_EQ(RereadSong(last, next, problem), Reread::Unchanged);
  EXPECT_FALSE(next);

  std::string renamed = TuneSource();
  // 13 is the length of "section intro". Section names are not in the image, so only they differ
  // after this save.
  renamed.replace(renamed.find("section intro"), 13, "section opening");
  Write(path, renamed);
  ASSERT_EQ(RereadSong(last, next, problem), Reread::NewSections) << problem;
  EXPECT_EQ(next->Version, last.Version) << "the same image plays on";
  EXPECT_EQ(next->Image, last.Image);
  EXPECT_EQ(SectionName(*next, 0), "opening");
  // Cleared so that the next step can't pass on the song left from this one.
  next.reset();

  // last is never updated, so each save is compared with the first load and not with the save
  // before it. The unused instrument makes the image three bytes longer, which is enough for a new
  // version, 3 + 1 = 4.
  Write(path, TuneSource() + "\ninstrument extra program 0 attack 0 decay 0 sustain 0 release 0\n");
  ASSERT_EQ(RereadSong(last, next, problem), Reread::NewVersion) << problem;
  EXPECT_EQ(next->Version, 4u);
  EXPECT_EQ(next->Path, path);
  EXPECT_EQ(next->Image.size(), last.Image.size() + 3);

  Write(path, TuneSource() + "\nnonsense here\n");
  EXPECT_EQ(RereadSong(last, next, problem), Reread::Refused);
  const std::string source = TuneSource();
  const int lines = static_cast<int>(std::count(source.begin(), source.end(), '\n'));
  EXPECT_EQ(problem, path + ":" + std::to_string(lines + 2) + ": unknown statement 'nonsense': a line outside a block begins with load, speed, "
                     "orderlength, bar, beat, program, instrument, pattern or order");
}

TEST(StudioSongFile, TheTitleIsTheFilesName) {
  EXPECT_EQ(SongTitle("song/vellomar.song"), "vellomar");
  // Only a dot in the last part of the path starts an extension; the one in the folder's name
  // doesn't count.
  EXPECT_EQ(SongTitle("/a.b/tune"), "tune");
  // A leading dot belongs to the name, as cutting there would leave an empty title.
  EXPECT_EQ(SongTitle(".hidden"), ".hidden");
}

}  // namespace
