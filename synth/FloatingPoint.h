// The floating-point unit's mode for the whole program: extended precision (a 64-bit
// significand) with rounding to nearest, ties to even, on every operation and on every
// conversion to an integer. The sound depends on it bit for bit.
#pragma once

#include <cstdint>

// Sets that mode. Called first thing in main(), before the period table is built. On Linux the
// unit already starts in it; a 64-bit Windows process starts with the x87 unit in 53-bit
// precision (control word 0x27F), which some C runtimes change at start-up and others leave,
// and in 53-bit precision every long double operation rounds like a double.
void SetExtendedPrecision();

// True when the unit is in that mode: the x87 precision control at 64 bits and rounding to
// nearest on the x87 unit and, where there is one, in the SSE control register.
bool ExtendedPrecisionIsSet();

// The x87 control word as it stands (0 where there is no x87 unit).
std::uint16_t X87ControlWord();
