// The voices: the song's order rows name a pattern for each of three voices, and the
// synthesizer plays them as voices 0, 1, 2. What a tool that times, mixes, shows or leaves out
// voices needs to know of them, without the player state (synth/PlayerState.h).
#pragma once

#include <cstdint>

constexpr int VoiceCount = 3;  // voices of the song and the synthesizer, numbered 0, 1, 2

// The loudest output of a voice: the envelope's top level, of which an instrument's sustain
// level is in fifteenths.
constexpr std::int16_t FullLevel = 30000;

// A set of voices as bits: voice v is bit 1 << v.
using VoiceSet = std::uint8_t;
constexpr VoiceSet AllVoices = 7;
