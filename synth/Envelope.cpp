#include "synth/Envelope.h"

#include "synth/EnvelopeDefinition.h"
#include "synth/PlayerState.h"

const std::int32_t AttackTimes[16] = {2, 8, 16, 24, 38, 56, 68, 80, 100, 240, 500, 800, 1000, 3000, 5000, 8000};
const std::int32_t DecayReleaseTimes[16] = {6,   24,  48,   72,   114,  168,  204,   240,
                                            300, 750, 1500, 2400, 3000, 9000, 15000, 24000};

void ResetEnvelope(int voice) {
  EnvState[voice] = Idle;
  EnvLevel[voice] = 0;
}

void StartNoteEnvelope(int voice) {
  EnvState[voice] = Attack;
  EnvSamples[voice] = 0;
}

void KeyOffEnvelope(int voice) {
  if (EnvState[voice] != Sustain) return;
  EnvState[voice] = Release;
  EnvSamples[voice] = 0;
}

void CountEnvelopeSample(int voice) {
  if (EnvState[voice] != Idle) EnvSamples[voice] += 1;
}

// The definition (synth/EnvelopeDefinition.cpp) applied to the voice's player state. RunEnvelope
// (synth/EnvelopeRun.cpp) gives the same levels and transitions over many samples at once; the
// render loop by spans uses that.
void UpdateEnvelope(int voice) {
  EnvelopeValue envelope{EnvState[voice], EnvSamples[voice], EnvLevel[voice]};
  UpdateEnvelopeAsDefined(envelope, EnvParam[voice], SampleRate);
  EnvState[voice] = envelope.State;
  EnvSamples[voice] = envelope.Samples;
  EnvLevel[voice] = envelope.Level;
}
