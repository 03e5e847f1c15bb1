// Where the music stands, as the screen tells it: the row, the bar and beat, and the time into
// the song's loop. A unit of a pattern's durations is Speed ticks; the songs count sixteen units
// to a bar of four beats (the tune's sixteenth notes).
#pragma once

#include <cstdint>
#include <string>

namespace studio {

constexpr int UnitsPerBeat = 4;
constexpr int BeatsPerBar = 4;

struct SongPosition {
  int Row = 0;
  int Bar = 1;       // from 1, counted from the song's first sample
  int Beat = 1;      // 1 to BeatsPerBar
  std::int64_t SampleInLoop = 0;
};

// The samples of one unit at a rate and Speed (a tick for a Speed of 0).
std::int64_t UnitSamples(std::uint32_t rate, std::uint8_t speed);

// sample: counted from the song's first sample (a position past the loop's end is in a later
// playing); loopLength -1 while it is not known.
SongPosition PositionOf(int row, std::int64_t sample, std::uint32_t rate, std::uint8_t speed,
                        std::int64_t loopLength);

// "m:ss" for a count of samples at a rate, rounded down to the second.
std::string MinutesSeconds(std::int64_t samples, std::uint32_t rate);

// The row before and after a row, in a song that plays rows 0 to rows - 1 and then again from
// row 0.
int PreviousRow(int row, int rows);
int NextRow(int row, int rows);

// Where the row keys move from: the row being heard, or, while a row that was asked for is not
// heard yet (the keys come faster than the sound), that row, for at most HoldMilliseconds.
class RowKeys {
 public:
  static constexpr std::int64_t HoldMilliseconds = 500;
  int From(int heardRow, std::int64_t nowMilliseconds) const;
  void Asked(int row, std::int64_t nowMilliseconds);
  void Heard(int row);  // told of every row heard: once the row asked for is heard, it is let go

 private:
  int asked_ = -1;
  std::int64_t askedAt_ = 0;
};

}  // namespace studio
