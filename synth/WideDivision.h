// Division of an unsigned 64-bit value by an unsigned 32-bit divisor, exactly as the 64-bit
// operators / and % give it, for every value and every divisor but 0. On 32-bit x86 the
// compiler would call the 64-bit division routines of its runtime, which the small Windows
// program does without (and which take more of it than all its sequencer); two 32-bit
// divisions do it there: the high word by the divisor, then the 64-bit number of that
// remainder and the low word, whose quotient fits 32 bits because the remainder is below the
// divisor (the long division of school, with 32-bit digits).
#pragma once

#include <cstdint>

struct WideQuotient {
  std::uint64_t Quotient;
  std::uint32_t Remainder;
};

inline WideQuotient DivideWide(std::uint64_t value, std::uint32_t divisor) {
#if defined(__i386__)
  const auto high = static_cast<std::uint32_t>(value >> 32);
  std::uint32_t low = static_cast<std::uint32_t>(value);
  std::uint32_t remainder = high % divisor;
  __asm__("divl %[divisor]" : "+a"(low), "+d"(remainder) : [divisor] "rm"(divisor) : "cc");
  return {static_cast<std::uint64_t>(high / divisor) << 32 | low, remainder};
#else
  return {value / divisor, static_cast<std::uint32_t>(value % divisor)};
#endif
}
