/*
 * Holds the storage for the player's global state and handles it as a whole: zeroing it, copying
 * it out, putting it back and comparing two copies. Zeroing names each variable by hand, while the
 * other three expand the lists in the header, so a new value has to be added in both places.
 * SongData travels with a snapshot, but zeroing leaves it alone.
 */
#include "synth/PlayerState.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "song/SongImage.h"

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

// Taking the array by reference keeps its length N, so the loop covers every element; T{} zeroes
// struct elements too.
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

namespace {

template <typename T>
void CopyValue(const T& from, T& to) {
  // For a per-voice field T is the whole array type, which = cannot copy; copying bytes is valid
  // only for trivially copyable types.
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(&to, &from, sizeof(T));
}

template <typename T>
bool SameValue(const T& a, const T& b) {
  if constexpr (std::is_array_v<T>) {
    // == on two arrays would compare addresses, so the elements are compared instead; struct
    // elements use their own ==, which ignores padding.
    return std::equal(std::begin(a), std::end(a), std::begin(b));
  } else {
    return a == b;
  }
}

}  // namespace

// Only the image's address is saved, so its bytes must still be there when the state is restored.
void SavePlayerState(PlayerSnapshot& snapshot) {
#define VELLOMAR_SAVE(name) CopyValue(::name, snapshot.name);
  VELLOMAR_PLAYER_VALUES(VELLOMAR_SAVE)
  VELLOMAR_PLAYER_CACHES(VELLOMAR_SAVE)
#undef VELLOMAR_SAVE
  snapshot.SongData = ::SongData;
}

void RestorePlayerState(const PlayerSnapshot& snapshot) {
#define VELLOMAR_RESTORE(name) CopyValue(snapshot.name, ::name);
  VELLOMAR_PLAYER_VALUES(VELLOMAR_RESTORE)
  VELLOMAR_PLAYER_CACHES(VELLOMAR_RESTORE)
#undef VELLOMAR_RESTORE
  ::SongData = snapshot.SongData;
}

bool SamePlayerState(const PlayerSnapshot& a, const PlayerSnapshot& b) {
  // Images compare by address: equal bytes at two addresses count as different.
  bool same = a.SongData == b.SongData;
#define VELLOMAR_SAME(name) same = same && SameValue(a.name, b.name);
  VELLOMAR_PLAYER_VALUES(VELLOMAR_SAME)
#undef VELLOMAR_SAME
  return same;
}
