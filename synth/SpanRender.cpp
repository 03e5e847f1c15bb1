// The render loop by spans. Its results are those of the loop that goes one sample at a time
// (RenderSamplesPlain): the same samples and the same player state after every call.
//
// Between two pattern ends the voices share nothing: a voice's ticks, events, program, phase
// and envelope read and write only its own fields. So the call is cut at the samples in which
// a voice meets its pattern's end byte, found ahead from the pattern bytes and RowWait; up to
// there each voice is rendered on its own, block by block, with its ticks where they fall, and
// the blocks are mixed. In the sample of a pattern end the player's rule is kept: the voices
// before the one that meets it have their whole sample, that voice only its tick's count, the
// voices after it nothing; then the order list advances.
//
// Within a voice, between two of its ticks, nothing but the envelope and the oscillator moves:
// the envelope gives its levels as runs (synth/EnvelopeRun.cpp), the oscillator its signs as
// runs (RunPulse), and a voice without the pulse flag holds its output.
#include "synth/SpanRender.h"

#include <emmintrin.h>

#include <algorithm>

#include "song/SongImage.h"
#include "synth/Envelope.h"
#include "synth/PlayerState.h"
#include "synth/PulseOscillator.h"
#include "synth/Render.h"
#include "synth/SampleRuns.h"
#include "synth/Sequencer.h"
#include "synth/StepProgram.h"

namespace {

constexpr std::int64_t Never = std::int64_t{1} << 62;

// Samples from the start of the current one to the start of the sample of the voice's next
// tick: 0 when it is due now. The tick comes when TickSamples, counting up by 1 a sample and
// wrapping at 65536, equals the tick length; a length of 65536 or more never comes.
inline std::int64_t SamplesToTick(int voice, std::uint32_t tickLength) {
  if (tickLength > 0xFFFF) return Never;
  return static_cast<std::uint16_t>(tickLength - TickSamples[voice]);
}

// Samples from one tick to the next: the tick length, or 65536 for a length of 0 (the count,
// reset to 0 and then counted, comes back to 0 only when it wraps).
inline std::int64_t TickInterval(std::uint32_t tickLength) { return tickLength == 0 ? 65536 : tickLength; }

// The voice's tick, in a sample in which it does not meet its pattern's end.
inline void Tick(int voice) {
  TickSamples[voice] = 0;
  RowWait[voice] = static_cast<std::uint16_t>(RowWait[voice] - 1);
  if (RowWait[voice] == 0) ReadPatternEvent(voice);
  StepProgram(voice);
}

// count samples of the voice with no tick at their start (or with that tick already taken):
// the counters, the envelope and the oscillator.
void RenderBetweenTicks(int voice, std::int16_t* out, std::int32_t count) {
  TickSamples[voice] = static_cast<std::uint16_t>(TickSamples[voice] + count);
  const bool pulse = (Step[voice].Waveform & PulseFlag) != 0;
  if (EnvState[voice] == Idle) {
    if (pulse) VoiceOut[voice] = 0;  // the oscillator of an Idle voice gives 0
  } else if (!pulse) {
    OscPhase[voice] += 256 * static_cast<std::int64_t>(count);
    RunEnvelope(voice, count, nullptr);
  } else {
    const std::int32_t level = RunEnvelope(voice, count, out);
    RunPulse(voice, count, level, out);
    VoiceOut[voice] = out[count - 1];
    return;
  }
  FillSamples(out, count, static_cast<std::int16_t>(VoiceOut[voice]));
}

// The order list's advance in the sample in which `voice` meets its pattern's end byte: its
// tick resets its count and counts RowWait down to 0, and nothing more happens to it.
void MeetPatternEnd(int voice) {
  TickSamples[voice] = 0;
  RowWait[voice] = static_cast<std::uint16_t>(RowWait[voice] - 1);
  PatternEnd = 1;
  AdvanceOrder();
}

alignas(16) std::int16_t VoiceBlock[VoiceCount][VoiceBlockSamples + 32];  // with the room a voice step writes past

// Renders count samples (1 or more) to dest, in blocks. endVoice is -1 when no voice meets its
// pattern's end in them; otherwise that voice meets it in the last of them.
void RenderSpan(std::int16_t* dest, std::int64_t count, int endVoice, MixStep mix, void* context) {
  while (count > 0) {
    const auto block = static_cast<std::int32_t>(std::min<std::int64_t>(count, VoiceBlockSamples));
    const bool ends = endVoice >= 0 && block == count;
    for (int v = 0; v < VoiceCount; ++v) {
      if (ends && v >= endVoice) {
        // The voice that meets the end and those after it are not served in its sample: their
        // last output goes into the mix once more.
        RenderVoice(v, VoiceBlock[v], block - 1);
        VoiceBlock[v][block - 1] = static_cast<std::int16_t>(VoiceOut[v]);
      } else {
        RenderVoice(v, VoiceBlock[v], block);
      }
    }
    if (ends) MeetPatternEnd(endVoice);
    mix(context, dest, VoiceBlock[0], VoiceBlock[1], VoiceBlock[2], block);
    dest += block;
    count -= block;
  }
}

}  // namespace

void RenderVoice(int voice, std::int16_t* out, std::int32_t count) {
  const std::uint32_t tickLength = SampleRate / TickDivisor;
  for (std::int32_t i = 0; i < count;) {
    std::int64_t untilTick = SamplesToTick(voice, tickLength);
    if (untilTick == 0) {
      Tick(voice);
      untilTick = TickInterval(tickLength);
    }
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(untilTick, count - i));
    RenderBetweenTicks(voice, out + i, n);
    i += n;
  }
}

void MixVoices(std::int16_t* dest, const std::int16_t* v0, const std::int16_t* v1, const std::int16_t* v2,
               std::int32_t count) {
  // The sum, in -90000..90000, is exact in single precision; multiplied by the single-precision
  // value nearest 1/3 (a little above it) and truncated, it gives the truncated quotient: for
  // s = 3k + r the product is k + r/3 plus at most 9e-4 in size, rounded to within 2^-10, which
  // stays below k + 1 and at or above k (tests/synth/SpanRenderTest.cpp tries every sum).
  const __m128 third = _mm_set1_ps(1.0f / 3.0f);
  const __m128i ones = _mm_set1_epi16(1), zero = _mm_setzero_si128();
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v0 + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v1 + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v2 + i));
    // pmaddwd of (a, b) pairs and (c, 0) pairs with ones: 32-bit sums of the 16-bit values.
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), ones),
                                     _mm_madd_epi16(_mm_unpacklo_epi16(c, zero), ones));
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), ones),
                                     _mm_madd_epi16(_mm_unpackhi_epi16(c, zero), ones));
    const __m128i qlo = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(lo), third));
    const __m128i qhi = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(hi), third));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_packs_epi32(qlo, qhi));
  }
  for (; i < count; ++i) dest[i] = static_cast<std::int16_t>((v0[i] + v1[i] + v2[i]) / 3);
}

std::int64_t SamplesBeforePatternEnd(std::int64_t horizon, int* voice) {
  const std::uint32_t tickLength = SampleRate / TickDivisor;
  const std::int64_t interval = TickInterval(tickLength);
  std::int64_t endAt = -1;
  for (int v = 0; v < VoiceCount; ++v) {
    // The voice's tick numbered t (1 for the next) comes first + (t - 1) * interval samples ahead.
    const std::int64_t first = SamplesToTick(v, tickLength);
    if (first >= horizon) continue;
    const std::int64_t ticks = TicksToPatternEnd(v, (horizon - 1 - first) / interval + 1);
    if (ticks == 0) continue;
    const std::int64_t at = first + (ticks - 1) * interval;
    if (endAt < 0 || at < endAt) {  // at a tie the lowest voice meets it
      endAt = at;
      if (voice) *voice = v;
    }
  }
  return endAt;
}

void RenderSamples(std::int16_t* dest, std::int32_t count) {
  RenderSamplesMixed(
      dest, count,
      [](void*, std::int16_t* d, const std::int16_t* v0, const std::int16_t* v1, const std::int16_t* v2,
         std::int32_t n) { MixVoices(d, v0, v1, v2, n); },
      nullptr);
}

void RenderSamplesMixed(std::int16_t* dest, std::int32_t count, MixStep mix, void* context) {
  PatternEnd = 0;
  for (std::int64_t left = count; left > 0;) {
    int endVoice = -1;
    const std::int64_t endAt = SamplesBeforePatternEnd(left, &endVoice);
    const std::int64_t span = endAt < 0 ? left : endAt + 1;
    RenderSpan(dest, span, endVoice, mix, context);
    dest += span;
    left -= span;
  }
  ShowClock();
  SamplesPlayed += count;
}
