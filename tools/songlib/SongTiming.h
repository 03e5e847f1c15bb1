// How long a song's order list takes to come back to row 0, found from the pattern bytes and
// the sample rate alone, without synthesis: the tick and row rules of the player's render loop
// and sequencer, followed from one event boundary to the next instead of sample by sample. The
// renderer sizes its output with it before it renders anything, and the report gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
LoopLength RowChangeSamples(const std::uint8_t* bytes, std::size_t size, std::uint32_t rate, std::int64_t changes,
                            std::int64_t limit, std::vector<std::int64_t>* starts = nullptr);
