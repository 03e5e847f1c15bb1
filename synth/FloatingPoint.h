// The floating-point unit's mode for the whole program: extended precision (a 64-bit
// significand) with rounding to nearest, ties to even, on every operation and on every
// conversion to an integer. The sound depends on it bit for bit.
#pragma once

#include <cmath>
#include <cstdint>

// Sets that mode. Called first thing in the program's entry, before the period table is built.
// On Linux the unit already starts in it; a Windows process starts with the x87 unit in 53-bit
// precision (control word 0x27F), which some C runtimes change at start-up and others leave,
// and in 53-bit precision every long double operation rounds like a double.
void SetExtendedPrecision();

// True when the unit is in that mode: the x87 precision control at 64 bits and rounding to
// nearest on the x87 unit and, where there is one, in the SSE control register.
bool ExtendedPrecisionIsSet();

// The x87 control word as it stands (0 where there is no x87 unit).
std::uint16_t X87ControlWord();

// Rounding to the nearest integer, ties to even, in the unit's mode (set to nearest for the
// whole program): what std::llrint does for a long double, without the library call. fistp
// stores the 64-bit integer that the x87 unit rounds st(0) to.
inline std::int64_t RoundToNearest(long double x) {
#if defined(__x86_64__) || defined(__i386__)
  std::int64_t result;
  __asm__("fistpll %0" : "=m"(result) : "t"(x) : "st");
  return result;
#else
  return std::llrint(x);
#endif
}

#if defined(_WIN32) && (defined(__x86_64__) || defined(__i386__))
// e to the power x on the x87 unit, bit for bit the MinGW-w64 runtime's expl (its algorithm
// and constants) for every finite x of moderate size (|x| below 11355), without the runtime:
// the Windows program links no C library. The period table's exponents lie in -3..3.
long double ExtendedExp(long double x);
#endif
