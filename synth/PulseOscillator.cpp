#include "synth/PulseOscillator.h"

#include "synth/PlayerState.h"
#include "synth/SampleRuns.h"
#include "synth/WideDivision.h"

std::int16_t PulseSample(int voice) {
  if (EnvState[voice] == Idle) return 0;
  const std::int64_t period = PeriodTable[PlayNote[voice]];
  const std::int64_t phase = OscPhase[voice];
  if (PulseLow[voice] == 0) {
    // OscPhase >= (P * W) / 4095 in extended precision, taken in its exact integer form
    // OscPhase * 4095 >= P * W. A phase at or past P has reached every switch point
    // (W <= 4095); below P the product cannot overflow.
    const std::int64_t width = Step[voice].PulseWidth;
    if (phase >= period || phase * 4095 >= period * width) PulseLow[voice] = 1;
  } else if (phase >= period) {
    PulseLow[voice] = 0;
    // Both are non-negative, and every period is below 2^32 (those of the table below 2^29: a
    // rate times 256 is a 32-bit product), so the remainder is the unsigned one by 32 bits.
    OscPhase[voice] = DivideWide(static_cast<std::uint64_t>(phase), static_cast<std::uint32_t>(period)).Remainder;
  }
  const std::int16_t level = EnvLevel[voice];
  return PulseLow[voice] ? static_cast<std::int16_t>(-level) : level;
}

#ifndef VELLOMAR_PLAIN_RENDER  // the program that renders with the plain loop has no runs
void RunPulse(int voice, std::int32_t count, std::int32_t level, std::int16_t* out) {
  const std::int64_t period = PeriodTable[PlayNote[voice]];
  const std::int64_t width = Step[voice].PulseWidth;
  // OscPhase * 4095 >= P * W holds, for whole phases, exactly from ceil(P * W / 4095) on.
  const std::int64_t switchPoint = (period * width + 4094) / 4095;
  std::int64_t phase = OscPhase[voice];  // the phase of the sample before sample i
  std::uint8_t low = PulseLow[voice];
  // Samples from `from` on have the sign of `low` up to the next switch: a run, written in one
  // go once it ends. A fill may write past the run, into samples that the next run writes.
  std::int64_t from = 0;
  auto emit = [&](std::int64_t end) {
    if (level >= 0) {
      FillRun(out + from, end - from, static_cast<std::int16_t>(low ? -level : level));
    } else if (low) {
      NegateSamples(out + from, end - from);
    }
  };
  for (std::int64_t i = 0;;) {
    // The sample j (1, 2, ...) from sample i on whose phase, phase + 256 j, first reaches the
    // point that the current part tests: the switch point, or the period in the negative part.
    const std::int64_t ahead = (low ? period : switchPoint) - phase;
    const std::int64_t j = ahead <= 256 ? 1 : (ahead + 255) >> 8;
    if (j > count - i) {
      phase += 256 * (count - i);
      break;
    }
    const std::int64_t at = i + j - 1;  // the sample whose test succeeds: it has the new sign
    emit(at);
    from = at;
    phase += 256 * j;
    if (low) {  // the end of the cycle: the remainder keeps the phase's fraction of a period
      low = 0;
      phase = phase < 2 * period ? phase - period : phase % period;
    } else {
      low = 1;
    }
    i = at + 1;
  }
  emit(count);
  OscPhase[voice] = phase;
  PulseLow[voice] = low;
}
#endif
