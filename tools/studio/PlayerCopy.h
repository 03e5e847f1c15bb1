// A copy of the whole player state, to be put back later: the studio plays one song while it
// measures another (or the same one from its start) with the one player there is, switching the
// player's state between them, and it goes back to the start of a row by putting back the state
// that playing the song from its start had there. A state put back plays on sample for sample
// as the state it was copied from.
#pragma once

#include <cstdint>

#include "synth/PlayerState.h"

// Every value of synth/PlayerState.h, and the image that the player reads. The envelope's
// remembered level stretches are not part of it: they are a pure function of the state and
// the rate, never stale.
struct PlayerCopy {
  std::uint8_t EnvState[VoiceCount];
  std::int64_t OscPhase[VoiceCount];
  std::uint8_t Note[VoiceCount];
  std::uint8_t PlayNote[VoiceCount];
  std::uint8_t OrderStep[VoiceCount];
  std::uint16_t OrderPos[VoiceCount];
  std::uint16_t PatternPos[VoiceCount];
  std::uint16_t ProgramPos[VoiceCount];
  std::uint16_t RowWait[VoiceCount];
  std::uint16_t TickSamples[VoiceCount];
  std::int32_t VoiceOut[VoiceCount];
  std::int16_t EnvLevel[VoiceCount];
  std::int64_t EnvSamples[VoiceCount];
  std::uint8_t Instrument[VoiceCount];
  std::uint8_t ProgramIndex[VoiceCount];
  std::uint8_t PulseLow[VoiceCount];
  ProgramStep Step[VoiceCount];
  EnvParams EnvParam[VoiceCount];
  std::int64_t SamplesPlayed;
  std::uint32_t SampleRate;
  std::int64_t PeriodTable[NoteCount + 1];
  std::uint16_t SongBase;
  std::uint16_t PatternTableOffset;
  std::uint16_t InstrumentTableOffset;
  std::uint16_t ProgramTableOffset;
  std::uint8_t OrderLength;
  std::uint8_t Speed;
  std::uint8_t PatternEnd;
  const std::uint8_t* SongData;
};

void SavePlayer(PlayerCopy& copy);
void RestorePlayer(const PlayerCopy& copy);

// True if every value of the two copies is the same.
bool SamePlayer(const PlayerCopy& a, const PlayerCopy& b);
