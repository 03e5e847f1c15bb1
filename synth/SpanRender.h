// The render loop by spans: between two pattern ends the voices share nothing, so each voice
// is rendered over a block of samples on its own (the voice step) and the blocks are then
// mixed (the mix step). RenderSamples (synth/Render.h) is built from these two steps.
#pragma once

#include <cstdint>

// The longest block a voice step renders at once.
constexpr std::int32_t VoiceBlockSamples = 2048;

// The voice step: advances voice 0..2 by count samples (0..VoiceBlockSamples) exactly as the
// render loop's voice pass does sample by sample, its ticks included, and writes its VoiceOut
// of each sample to out[0..count). No sample of them may be one in which the voice meets its
// pattern's end byte. out needs room for 32 values past out[count - 1], which may be written.
void RenderVoice(int voice, std::int16_t* out, std::int32_t count);

// A mix step: the output samples dest[0..count) from the three voices' outputs of a block.
// context is the caller's own, handed on as it was given: what the step keeps between blocks
// lives there, not in globals.
using MixStep = void (*)(void* context, std::int16_t* dest, const std::int16_t* v0, const std::int16_t* v1,
                         const std::int16_t* v2, std::int32_t count);

// The mix step of the player: dest[i] = (v0[i] + v1[i] + v2[i]) / 3, summed in 32 bits and divided with
// truncation toward zero, for i in 0..count; exactly that for every sum of three values in
// -30000..30000, eight samples at a time.
void MixVoices(std::int16_t* dest, const std::int16_t* v0, const std::int16_t* v1, const std::int16_t* v2,
               std::int32_t count);

// RenderSamples with another mix step in its place, which gets the three voices' outputs of each
// block, sample for sample each voice's VoiceOut: a mix that leaves voices out (mute, solo) or
// keeps them apart renders by the same spans. The blocks of a call reach the step in order, one
// after another. RenderSamples is RenderSamplesMixed with MixVoices.
void RenderSamplesMixed(std::int16_t* dest, std::int32_t count, MixStep mix, void* context);

// The same with any callable mix(dest, v0, v1, v2, count) as the step, such as a lambda that
// captures where the voices' outputs go.
template <class Mix>
void RenderSamplesMixed(std::int16_t* dest, std::int32_t count, Mix& mix) {
  RenderSamplesMixed(
      dest, count,
      [](void* context, std::int16_t* d, const std::int16_t* v0, const std::int16_t* v1, const std::int16_t* v2,
         std::int32_t n) { (*static_cast<Mix*>(context))(d, v0, v1, v2, n); },
      &mix);
}

// Looking ahead from the player state without changing it: the number of samples before the
// one in which a voice next meets its pattern's end byte (so that the order list advances in
// sample number that + 1), or -1 when that is not within the next horizon samples. The voice
// that meets it goes to *voice, when voice is not null.
std::int64_t SamplesBeforePatternEnd(std::int64_t horizon, int* voice = nullptr);
