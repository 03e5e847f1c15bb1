// How long a song's order list takes to come back to row 0, found from the pattern bytes and
// the sample rate alone, without synthesis: the tick and row rules of the player's render loop
// and sequencer, followed from one event boundary to the next instead of sample by sample. The
// renderer sizes its output with it before it renders anything, and the report gives it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace songlib {

enum class LoopEnd {
  Within,     // the loops end within the limit, after Samples samples
  OverLimit,  // they would end, but later than the limit allows
  Never,      // some row never ends: every voice waits for ever on a byte that is no event
};

struct LoopLength {
  LoopEnd End = LoopEnd::Never;
  std::int64_t Samples = 0;  // for Within: samples from the first sample after the voices start
                             // up to and including the sample of the last row change
};

// The length of the first `loops` loops of the order list of an image that the checker
// accepts, at a rate of 80 Hz or more (so that a tick lasts at least one sample): exactly the
// number of samples that the player renders until its order list has returned to row 0 that
// many times. Samples past `limit` are not followed: the answer is then OverLimit. The work
// grows with the number of events read, not with the number of samples.
LoopLength LoopSamples(const std::uint8_t* bytes, std::size_t size, std::uint32_t rate, int loops, std::int64_t limit);

// The same for the first `changes` row changes (each move of the order list to its next row,
// or back to row 0), 0 or more: Samples counts up to and including the sample of the last of
// them, so that it is the first sample of the row playing that follows. When starts is given,
// it receives that first sample for every change, in order (as far as they were followed).
struct RowStart;
LoopLength RowChangeSamples(const std::uint8_t* bytes, std::size_t size, std::uint32_t rate, std::int64_t changes,
                            std::int64_t limit, std::vector<std::int64_t>* starts = nullptr,
                            std::vector<RowStart>* rowStarts = nullptr);

// The row rule, as it leaves the voices at the start of a row. In the sample in which a voice
// meets its end byte, that voice and the voices after it lose the sample, and the voice that met
// it starts its tick count again from 0, so that its first tick in the new row comes a whole tick
// after the change. Every other voice keeps its tick phase: its first tick in the new row is its
// next tick, which counts down the row's first event. So a voice whose ticks came a little before
// the ending voice's stays in step with it (a sample or a few apart), while a voice whose ticks
// came later in the tick (a voice after it that was due in that very sample, or one a few
// samples behind it) plays the whole new row up to a tick (12.5 ms) ahead. A row ended by voice
// 2, the last, while voices 0 and 1 tick at or a little before it, leaves every voice in step;
// each such change only puts voice 2 one sample further behind the others.
struct RowStart {
  int Row = 0;                        // the order row
  std::int64_t Sample = 0;            // its first sample, counted from the first after the voices start
  int EndedBy = -1;                   // the voice that ended the row before; -1 for the start of the song
  std::array<std::int64_t, 3> FirstTick{};  // samples from Sample to each voice's first tick in the row
  std::array<bool, 3> TickEarly{};    // the voice's first tick comes more than a quarter of a tick before
                                      // the latest voice's: it plays the row (nearly) a tick early

  // Samples between the earliest and the latest voice's ticks in the row: the onsets the score
  // puts on one unit lie this far apart in the voices.
  std::int64_t Spread() const;
  bool OutOfStep() const { return TickEarly[0] || TickEarly[1] || TickEarly[2]; }
};

// The starts of the first `rows` rows from the start of the song (the start of row 0 first,
// then each row that a change begins), as far as they are reached within `limit` samples.
std::vector<RowStart> RowStarts(const std::uint8_t* bytes, std::size_t size, std::uint32_t rate, std::int64_t rows,
                                std::int64_t limit);

}  // namespace songlib
