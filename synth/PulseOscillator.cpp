#include "synth/PulseOscillator.h"

#include "synth/PlayerState.h"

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
    OscPhase[voice] = phase % period;
  }
  const std::int16_t level = EnvLevel[voice];
  return PulseLow[voice] ? static_cast<std::int16_t>(-level) : level;
}
