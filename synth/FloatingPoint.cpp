#include "synth/FloatingPoint.h"

#include <cfenv>

#if defined(__i386__) || defined(__x86_64__)
#define VELLOMAR_X87 1
#endif
#ifdef __SSE__
#include <xmmintrin.h>
#endif

namespace {

#ifdef VELLOMAR_X87
constexpr std::uint16_t PrecisionMask = 0x0300;  // x87 control word: the precision control bits
constexpr std::uint16_t Precision64 = 0x0300;    // 11 there: a 64-bit significand (extended)
constexpr std::uint16_t RoundingMask = 0x0C00;   // x87 control word: the rounding control bits
constexpr std::uint16_t RoundNearest = 0x0000;   // 00 there: to nearest, ties to even
#endif
#ifdef __SSE__
constexpr unsigned SseRoundingMask = 0x6000;  // SSE control register: the rounding control bits
#endif

}  // namespace

std::uint16_t X87ControlWord() {
#ifdef VELLOMAR_X87
  std::uint16_t word;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  return word;
#else
  return 0;
#endif
}

void SetExtendedPrecision() {
  // Rounding to nearest on every unit the C library knows (on x86: x87 and SSE).
  std::fesetround(FE_TONEAREST);
#ifdef VELLOMAR_X87
  // The precision control has no portable interface, and on 64-bit Windows the C runtime's
  // _controlfp_s refuses to change it while _control87 sets only the SSE unit; so the x87
  // control word is loaded directly. The exception masks and the other bits stay as they are.
  std::uint16_t word = X87ControlWord();
  word = static_cast<std::uint16_t>((word & ~(PrecisionMask | RoundingMask)) | Precision64 | RoundNearest);
  __asm__ __volatile__("fldcw %0" : : "m"(word));
#endif
}

bool ExtendedPrecisionIsSet() {
  if (std::fegetround() != FE_TONEAREST) return false;
#ifdef __SSE__
  if ((_mm_getcsr() & SseRoundingMask) != 0) return false;
#endif
#ifdef VELLOMAR_X87
  const std::uint16_t word = X87ControlWord();
  return (word & PrecisionMask) == Precision64 && (word & RoundingMask) == RoundNearest;
#else
  return true;
#endif
}
