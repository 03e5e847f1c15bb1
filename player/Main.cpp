// vellomar: plays the built-in tune on the default sound device, looping it for ever, with the
// credits and a running clock on the console. It takes no arguments.
#include "player/Player.h"
#include "synth/FloatingPoint.h"

#ifndef _WIN32

int main() {
  SetExtendedPrecision();  // the sound depends bit for bit on the floating-point unit's mode
  RunPlayer();
}

#else

// On Windows the program has no C or C++ runtime: the process starts here, at the entry that
// the linker looks for in a console program, with nothing to set up but the floating-point
// unit. The program has no constructors, no exceptions and no heap, and ends only by
// ExitProcess or by the system.
extern "C" {

// On 32-bit Windows the stack may come 4-byte aligned; the entry aligns it for the code below.
[[noreturn]] __attribute__((force_align_arg_pointer)) void mainCRTStartup() {
  SetExtendedPrecision();  // the sound depends bit for bit on the floating-point unit's mode
  RunPlayer();
}

// The two memory routines that the compiler may call for a copy or a fill, as the C library
// defines them. rep movsb and rep stosb: the compiler would turn a loop into a call of the very
// routine it is in.
void* memcpy(void* to, const void* from, decltype(sizeof 0) bytes) {
  void* start = to;
  __asm__ __volatile__("rep movsb" : "+D"(to), "+S"(from), "+c"(bytes) : : "memory");
  return start;
}

void* memset(void* to, int value, decltype(sizeof 0) bytes) {
  void* start = to;
  __asm__ __volatile__("rep stosb" : "+D"(to), "+c"(bytes) : "a"(value) : "memory");
  return start;
}

}  // extern "C"

#endif
