// The division of a 64-bit value by a 32-bit divisor: the quotient and the remainder of the
// 64-bit operators, at the edges of both words and on a spread of values (in the 32-bit
// Windows build it is two 32-bit divisions of its own).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "synth/WideDivision.h"

namespace {

TEST(DivideWide, GivesTheQuotientAndRemainderOfTheOperators) {
  const std::uint64_t values[] = {0, 1, 9, 10, 599, 600, 0xFFFFFFFFull, 0x100000000ull, 0x100000001ull,
                                  0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull,
                                  0xFFFFFFFF00000000ull, 0x00000000FFFFFFFFull * 600};
  const std::uint32_t divisors[] = {1, 2, 3, 10, 600, 44100, 48000, 200000, 774979, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  std::mt19937_64 random(23);
  for (int round = 0; round < 200000; ++round) {
    const std::uint64_t value = round < 14 * 12 ? values[round / 12] : random() >> (random() % 64);
    const std::uint32_t divisor = round < 14 * 12 ? divisors[round % 12]
                                                  : static_cast<std::uint32_t>(random() >> (32 + random() % 32)) | 1u;
    const WideQuotient q = DivideWide(value, divisor);
    ASSERT_EQ(q.Quotient, value / divisor) << value << " / " << divisor;
    ASSERT_EQ(q.Remainder, value % divisor) << value << " % " << divisor;
  }
}

}  // namespace
