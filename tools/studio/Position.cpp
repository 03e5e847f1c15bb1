/*
 * Turns sample counts into the bar, beat and clock time that the screen tells, and picks the row a
 * row key moves to. PositionOf folds the sample into the loop, then counts whole units with
 * UnitSamples. RowKeys keeps the last row asked for: Asked stores it with its time, From prefers
 * it for a short while, and Heard drops it.
 */
#include "tools/studio/Position.h"

#include <algorithm>

#include "synth/Render.h"

namespace studio {

std::int64_t UnitSamples(std::uint32_t rate, std::uint8_t speed) {
  // A Speed of 0 makes an event last 65536 ticks, whatever its duration: the units are counted
  // as ticks then.
  return static_cast<std::int64_t>(rate / TickDivisor) * std::max<int>(speed, 1);
}

SongPosition PositionOf(int row, std::int64_t sample, std::uint32_t rate, std::uint8_t speed,
                        std::int64_t loopLength) {
  SongPosition position;
  position.Row = row;
  position.SampleInLoop = loopLength > 0 ? sample % loopLength : sample;
  const std::int64_t unit = UnitSamples(rate, speed);
  const std::int64_t units = unit > 0 ? position.SampleInLoop / unit : 0;
  position.Bar = static_cast<int>(units / (UnitsPerBeat * BeatsPerBar)) + 1;
  // Unit 37 is in bar 37 / 16 + 1 = 3 and on beat 37 / 4 % 4 + 1 = 2.
  position.Beat = static_cast<int>(units / UnitsPerBeat % BeatsPerBar) + 1;
  return position;
}

std::string MinutesSeconds(std::int64_t samples, std::uint32_t rate) {
  const std::int64_t seconds = rate > 0 ? samples / rate : 0;
  const std::int64_t s = seconds % 60;
  return std::to_string(seconds / 60) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
}

int PreviousRow(int row, int rows) { return row <= 0 ? rows - 1 : row - 1; }

int NextRow(int row, int rows) { return row + 1 >= rows ? 0 : row + 1; }

int RowKeys::From(int heardRow, std::int64_t nowMilliseconds) const {
  const bool recent = nowMilliseconds - askedAt_ < HoldMilliseconds;
  // With row 5 asked for at 1000 ms and row 4 still heard, a key at 1300 moves from 5; from 1500
  // on it moves from 4 again.
  return asked_ >= 0 && recent && heardRow != asked_ ? asked_ : heardRow;
}

void RowKeys::Asked(int row, std::int64_t nowMilliseconds) {
  asked_ = row;
  askedAt_ = nowMilliseconds;
}

void RowKeys::Heard(int row) {
  if (row == asked_) asked_ = -1;
}

}  // namespace studio
