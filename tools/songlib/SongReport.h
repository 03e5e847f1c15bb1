// The song report: what an image holds and how long its loop lasts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace songlib {

// The length of the order list's loop at a sample rate, as the player plays it: samples from
// the first sample after the voices start until, and including, the sample in which the order
// list returns to row 0 (LoopSamples, SongTiming.h); -1 if it never does.
struct LoopTime {
  std::uint32_t Rate = 0;
  std::int64_t Samples = 0;
};

// A row's length in ticks at the song's Speed: the ticks of its shortest pattern. Known is
// false for a row whose three patterns all begin with their end byte (their length then
// depends on the row before).
struct RowLength {
  bool Known = false;
  std::uint64_t Ticks = 0;
};

// The lengths of the played rows of an image that the checker accepts.
std::vector<RowLength> RowLengths(const std::uint8_t* bytes, std::size_t size);

// The report of an image: header, regions with offsets and sizes, counts, the length of every
// played order row in units, the loop's total, and the loop's playtime at each measured rate.
// Returns false, with problem set, for an image that the checker refuses.
bool ReportSongImage(const std::uint8_t* bytes, std::size_t size, const std::vector<LoopTime>& times,
                     std::string& report, std::string& problem);

// "3:05.250": a sample count at a rate as minutes, seconds and milliseconds (rounded).
std::string MinutesSecondsMillis(std::int64_t samples, std::uint32_t rate);

}  // namespace songlib
