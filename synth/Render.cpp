#include "synth/Render.h"

#include "song/SongImage.h"
#include "synth/Envelope.h"
#include "synth/PlayerState.h"
#include "synth/PulseOscillator.h"
#include "synth/Sequencer.h"
#include "synth/StepProgram.h"

void RenderSamplesPlain(std::int16_t* dest, std::int32_t count) {
  PatternEnd = 0;
  const std::uint32_t tickLength = SampleRate / TickDivisor;
  for (std::int32_t i = 0; i < count; ++i) {
    for (int v = 0; v < VoiceCount; ++v) {
      if (static_cast<std::uint32_t>(TickSamples[v]) == tickLength) {
        TickSamples[v] = 0;
        RowWait[v] = static_cast<std::uint16_t>(RowWait[v] - 1);
        if (RowWait[v] == 0) {
          if (ReadByte(PatternPos[v]) == EndOfPattern) {
            PatternEnd = 1;
            break;
          }
          ReadPatternEvent(v);
        }
        StepProgram(v);
      }
      if (EnvState[v] != Idle) OscPhase[v] += 256;
      CountEnvelopeSample(v);
      TickSamples[v] = static_cast<std::uint16_t>(TickSamples[v] + 1);
      UpdateEnvelope(v);
      if (Step[v].Waveform & PulseFlag) VoiceOut[v] = PulseSample(v);
    }
    if (PatternEnd == 1) AdvanceOrder();
    const std::int32_t sum = VoiceOut[0] + VoiceOut[1] + VoiceOut[2];
    *dest++ = static_cast<std::int16_t>(sum / 3);
  }
  ShowClock();
  SamplesPlayed += count;
}

#ifdef VELLOMAR_PLAIN_RENDER
// The small Windows program renders sample by sample: there the plain loop is RenderSamples.
// It has the same samples as the render by spans and a fraction of its code, and runs far
// faster than real time at every device rate.
void RenderSamples(std::int16_t* dest, std::int32_t count) { RenderSamplesPlain(dest, count); }
#endif
