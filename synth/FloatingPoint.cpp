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
#ifdef VELLOMAR_X87
#ifdef __SSE__
  // Rounding to nearest in the SSE control register too, as fesetround would set it, without
  // the C library that the Windows program does without.
  _mm_setcsr(_mm_getcsr() & ~SseRoundingMask);
#endif
  // The precision control has no portable interface, and on 64-bit Windows the C runtime's
  // _controlfp_s refuses to change it while _control87 sets only the SSE unit; so the x87
  // control word is loaded directly. The exception masks and the other bits stay as they are.
  std::uint16_t word = X87ControlWord();
  word = static_cast<std::uint16_t>((word & ~(PrecisionMask | RoundingMask)) | Precision64 | RoundNearest);
  __asm__ __volatile__("fldcw %0" : : "m"(word));
#else
  std::fesetround(FE_TONEAREST);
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

#if defined(_WIN32) && defined(VELLOMAR_X87)
// The runtime's expl: n = x log2(e) and the integer part of x, both truncated; the fraction
// f = (x - int x) c0 + (int x c0 - n) + x c1, with log2(e) split into c0 + c1 for the accuracy
// of the first product; then 2^f by f2xm1, scaled by 2^n. Not inlined: the sequence needs six
// of the unit's eight registers, which an empty stack at a call leaves it.
__attribute__((noinline)) long double ExtendedExp(long double x) {
  // The two parts of log2(e) as ten-byte extended values: 1.44268798828125 (its first 16 bits)
  // and 7.0526077134e-6 (the rest).
  static const unsigned char c0[10] = {0, 0, 0, 0, 0, 0, 0xaa, 0xb8, 0xff, 0x3f};
  static const unsigned char c1[10] = {0x20, 0xfa, 0xee, 0xc2, 0x5f, 0x70, 0xa5, 0xec, 0xed, 0x3f};
  std::uint16_t saved, chop;
  long double result;
  __asm__("fldl2e\n\t"
          "fmul %%st(1), %%st\n\t"
          "fnstcw %[saved]\n\t"
          "movzwl %[saved], %%eax\n\t"
          "orb $0x0c, %%ah\n\t"  // rounding toward zero for the two frndint
          "movw %%ax, %[chop]\n\t"
          "fldcw %[chop]\n\t"
          "frndint\n\t"
          "fld %%st(1)\n\t"
          "frndint\n\t"
          "fldcw %[saved]\n\t"
          "fld %%st(1)\n\t"
          "fldt %[c0]\n\t"
          "fld %%st(2)\n\t"
          "fmul %%st(1), %%st\n\t"
          "fsubp %%st, %%st(2)\n\t"
          "fld %%st(4)\n\t"
          "fsub %%st(3), %%st\n\t"
          "fmulp %%st, %%st(1)\n\t"
          "faddp %%st, %%st(1)\n\t"
          "fldt %[c1]\n\t"
          "fmul %%st(4), %%st\n\t"
          "faddp %%st, %%st(1)\n\t"
          "f2xm1\n\t"
          "fld1\n\t"
          "faddp %%st, %%st(1)\n\t"
          "fstp %%st(1)\n\t"
          "fscale\n\t"
          "fstp %%st(1)\n\t"
          "fstp %%st(1)"
          : "=t"(result), [saved] "=m"(saved), [chop] "=m"(chop)
          : "0"(x), [c0] "m"(c0), [c1] "m"(c1)
          : "eax");
  return result;
}
#endif
