#include "synth/PlayerState.h"

#include <cstddef>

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

EnvRateTables EnvTables;

template <typename T, std::size_t N>
static void Zero(T (&values)[N]) {
  for (T& value : values) value = T{};
}

void ClearPlayerState() {
  Zero(EnvState);
  Zero(OscPhase);
  Zero(Note);
  Zero(PlayNote);
  Zero(OrderStep);
  Zero(OrderPos);
  Zero(PatternPos);
  Zero(ProgramPos);
  Zero(RowWait);
  Zero(TickSamples);
  Zero(VoiceOut);
  Zero(EnvLevel);
  Zero(EnvSamples);
  Zero(Instrument);
  Zero(ProgramIndex);
  Zero(PulseLow);
  Zero(Step);
  Zero(EnvParam);
  Zero(PeriodTable);
  SamplesPlayed = 0;
  SampleRate = 0;
  SongBase = 0;
  PatternTableOffset = 0;
  InstrumentTableOffset = 0;
  ProgramTableOffset = 0;
  OrderLength = 0;
  Speed = 0;
  PatternEnd = 0;
  EnvTables = EnvRateTables{};
}
