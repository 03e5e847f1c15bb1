// Runs of samples in a voice's block: filled with one value, or negated in place, eight at a
// time with SSE2 (the baseline of every x86-64 processor, and of the Windows build).
#pragma once

#include <emmintrin.h>

#include <cstdint>

// Writes value to out[0..count). It stores eight values at a time and so may write up to 7
// values past out[count - 1]: only where the caller writes those later or owns them as slack.
inline void FillSamples(std::int16_t* out, std::int64_t count, std::int16_t value) {
  const __m128i v = _mm_set1_epi16(value);
  for (std::int64_t i = 0; i < count; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
}

// The same for the short runs of a pulse wave, most of which are below 32 samples: 32 values
// are written unconditionally, so it may write up to 31 values past out[count - 1].
inline void FillRun(std::int16_t* out, std::int64_t count, std::int16_t value) {
  const __m128i v = _mm_set1_epi16(value);
  __m128i* at = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(at, v);
  _mm_storeu_si128(at + 1, v);
  _mm_storeu_si128(at + 2, v);
  _mm_storeu_si128(at + 3, v);
  for (std::int64_t i = 32; i < count; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
}

// Negates out[0..count) in place (values in -30000..30000), and nothing past it.
inline void NegateSamples(std::int16_t* out, std::int64_t count) {
  const __m128i zero = _mm_setzero_si128();
  std::int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i* at = reinterpret_cast<__m128i*>(out + i);
    _mm_storeu_si128(at, _mm_sub_epi16(zero, _mm_loadu_si128(at)));
  }
  for (; i < count; ++i) out[i] = static_cast<std::int16_t>(-out[i]);
}
