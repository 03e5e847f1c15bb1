/*
 * Gathers the samples of many short calls into blocks of WriteBlockSamples for WriteBlock; Finish
 * hands on the remainder and then calls Complete.
 */
#include "tools/render/SampleWriter.h"

#include <algorithm>

namespace render {

static_assert(WriteBlockSamples <= MaxChunk, "a writer takes blocks of up to MaxChunk samples");

void SampleWriter::Write(const std::int16_t* samples, std::int32_t count) {
  // Only with nothing gathered, or this block would overtake earlier samples still waiting in
  // gathered_.
  if (count_ == 0 && count >= WriteBlockSamples) {
    WriteBlock(samples, count);  // a block already
    return;
  }
  while (count > 0) {
    const std::int32_t n = std::min(count, WriteBlockSamples - count_);
    std::copy_n(samples, n, gathered_.data() + count_);
    count_ += n;
    samples += n;
    count -= n;
    if (count_ == WriteBlockSamples) {
      WriteBlock(gathered_.data(), count_);
      count_ = 0;
    }
  }
}

void SampleWriter::Finish() {
  if (count_ > 0) WriteBlock(gathered_.data(), count_);
  count_ = 0;
  Complete();
}

}  // namespace render
