/*
 * Reads songs for the studio and works out how much of a playing song stays valid when its file
 * has changed. RereadSong loads the file again and sorts the result into refused, unchanged, new
 * sections or a new version. PlanCarry then compares two versions row by row: a row pulls in its
 * patterns, a pattern its instruments, an instrument its program. CarryPlanner remembers what
 * matched and records where each matched pattern and program starts in both images, since equal
 * bytes may have moved.
 */
#include "tools/studio/SongFile.h"

#include <algorithm>
#include <utility>

#include "tools/cli/CommandLine.h"
#include "tools/cli/SongInput.h"
#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongLayout.h"

namespace studio {

using songlib::FindSongLayout;
using songlib::ReachedPattern;
using songlib::SectionOf;
using songlib::SongHeader;
using songlib::SongLayout;

bool LoadSong(const std::string& path, StudioSong& song, std::string& problem) {
  try {
    cli::Song read = cli::ReadSong(path);
    song.Image = std::move(read.Image);
    song.Annotations = std::move(read.Annotations);
    return true;
  } catch (const cli::Failure& failure) {
    problem = songfmt::Visible(failure.Message);  // a name may hold control characters
    return false;
  }
}

std::string SongTitle(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes, so "tune.v2.song" gives "tune.v2"; a name whose only dot comes
  // first is kept whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string SectionName(const StudioSong& song, int row) { return SectionOf(song.Annotations, row); }

Reread RereadSong(const StudioSong& last, std::shared_ptr<const StudioSong>& next, std::string& problem) {
  auto song = std::make_shared<StudioSong>();
  // next is set only for NewSections and NewVersion; on the other results the caller's pointer
  // stays as it was.
  if (!LoadSong(last.Path, *song, problem)) return Reread::Refused;
  song->Path = last.Path;
  if (song->Image == last.Image) {
    if (song->Annotations.Sections == last.Annotations.Sections) return Reread::Unchanged;
    // The bytes to play are the same, so the version number stays; only a changed image counts it
    // up.
    song->Version = last.Version;
    next = std::move(song);
    return Reread::NewSections;
  }
  song->Version = last.Version + 1;
  next = std::move(song);
  return Reread::NewVersion;
}

namespace {

bool SameBytes(const std::vector<std::uint8_t>& a, std::size_t aStart, const std::vector<std::uint8_t>& b,
               std::size_t bStart, std::size_t count) {
  if (aStart + count > a.size() || bStart + count > b.size()) return false;
  return std::equal(a.begin() + static_cast<std::ptrdiff_t>(aStart),
                    a.begin() + static_cast<std::ptrdiff_t>(aStart + count),
                    b.begin() + static_cast<std::ptrdiff_t>(bStart));
}

// Both versions' layouts, and what has been compared so far.
struct CarryPlanner {
  const StudioSong& Old;
  const StudioSong& New;
  SongLayout OldLayout, NewLayout;
  SongCarry Carry;
  std::vector<bool> InstrumentSame;  // compared and found the same
  std::vector<bool> ProgramSeen;

  bool Instrument(int i) {
    if (i < static_cast<int>(InstrumentSame.size()) && InstrumentSame[static_cast<std::size_t>(i)]) return true;
    if (i >= OldLayout.InstrumentCount || i >= NewLayout.InstrumentCount) return false;
    const std::size_t oldAt = OldLayout.Header.InstrumentTableOffset + songfmt::InstrumentSize * static_cast<std::size_t>(i);
    const std::size_t newAt = NewLayout.Header.InstrumentTableOffset + songfmt::InstrumentSize * static_cast<std::size_t>(i);
    // This comparison also checks both ranges against the image sizes, so it must come before the
    // read of the program's number below. As the bytes are equal, that number holds for both
    // versions.
    if (!SameBytes(Old.Image, oldAt, New.Image, newAt, songfmt::InstrumentSize)) return false;
    const int q = Old.Image[oldAt];
    if (q >= static_cast<int>(OldLayout.ProgramStarts.size()) || q >= static_cast<int>(NewLayout.ProgramStarts.size())) {
      return false;
    }
    if (!ProgramSeen[static_cast<std::size_t>(q)]) {
      const int steps = OldLayout.ProgramSteps[static_cast<std::size_t>(q)];
      if (steps != NewLayout.ProgramSteps[static_cast<std::size_t>(q)]) return false;
      const std::size_t bytes = songfmt::StepSize * static_cast<std::size_t>(steps);
      const std::uint16_t oldStart = OldLayout.ProgramStarts[static_cast<std::size_t>(q)];
      const std::uint16_t newStart = NewLayout.ProgramStarts[static_cast<std::size_t>(q)];
      if (!SameBytes(Old.Image, oldStart, New.Image, newStart, bytes)) return false;
      ProgramSeen[static_cast<std::size_t>(q)] = true;
      // The range's end is exclusive and 32 bits wide, as a program that reaches the end of a 64
      // KB image ends at 65536. An entry stays even if the pattern that led here fails on a later
      // instrument.
      Carry.Programs.push_back({oldStart, static_cast<std::uint32_t>(oldStart + bytes), newStart, true});
    }
    InstrumentSame.resize(std::max(InstrumentSame.size(), static_cast<std::size_t>(i) + 1), false);
    InstrumentSame[static_cast<std::size_t>(i)] = true;
    return true;
  }

  bool Pattern(int p) {
    if (p < static_cast<int>(Carry.Patterns.size()) && Carry.Patterns[static_cast<std::size_t>(p)].Used) return true;
    if (p >= static_cast<int>(OldLayout.Patterns.size()) || p >= static_cast<int>(NewLayout.Patterns.size())) return false;
    const ReachedPattern& a = OldLayout.Patterns[static_cast<std::size_t>(p)];
    const ReachedPattern& b = NewLayout.Patterns[static_cast<std::size_t>(p)];
    if (a.Bytes != b.Bytes || !SameBytes(Old.Image, a.Start, New.Image, b.Start, a.Bytes)) return false;
    for (int i : a.Instruments) {
      if (!Instrument(i)) return false;
    }
    // Patterns is indexed by pattern number, so matching pattern 5 first leaves entries 0 to 4 as
    // gaps. They must read as not Used, or the test at the top would take them for matched.
    Carry.Patterns.resize(std::max(Carry.Patterns.size(), static_cast<std::size_t>(p) + 1));
    Carry.Patterns[static_cast<std::size_t>(p)] = {a.Start, static_cast<std::uint32_t>(a.Start + a.Bytes), b.Start, true};
    return true;
  }
};

}  // namespace

SongCarry PlanCarry(const StudioSong& last, const StudioSong& next) {
  CarryPlanner plan{last, next, {}, {}, {}, {}, {}};
  // Set before the first return, so that even a plan that carries nothing names the version it
  // starts from.
  plan.Carry.FromVersion = last.Version;
  std::string why;
  if (!FindSongLayout(last.Image.data(), last.Image.size(), plan.OldLayout, why) ||
      !FindSongLayout(next.Image.data(), next.Image.size(), plan.NewLayout, why)) {
    return plan.Carry;
  }
  const SongHeader& a = plan.OldLayout.Header;
  const SongHeader& b = plan.NewLayout.Header;
  if (a.OrderLength != b.OrderLength || a.Speed != b.Speed) return plan.Carry;
  // Instrument indexes ProgramSeen by program number without growing it, so it needs its full size
  // before the first call.
  plan.ProgramSeen.assign(plan.OldLayout.ProgramStarts.size(), false);
  // Every pattern starts with instrument 0 selected: its program may sound from the first note.
  if (!plan.Instrument(0)) return plan.Carry;
  const int rows = PlayedRows(a.OrderLength);
  // The loop stops at the first row that differs, even if later rows match again: UpToRow promises
  // that row and all before it. Patterns of the failing row that matched stay in the plan.
  for (int row = 0; row < rows; ++row) {
    const std::size_t at = OrderListOffset + 3 * static_cast<std::size_t>(row);
    if (!SameBytes(last.Image, at, next.Image, at, 3)) break;
    bool same = true;
    for (int v = 0; v < 3 && same; ++v) same = plan.Pattern(last.Image[at + static_cast<std::size_t>(v)]);
    if (!same) break;
    plan.Carry.UpToRow = row;
  }
  return plan.Carry;
}

}  // namespace studio
