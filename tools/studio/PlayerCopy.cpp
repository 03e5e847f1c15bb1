#include "tools/studio/PlayerCopy.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "song/SongImage.h"

namespace {

template <typename T, std::size_t N>
void CopyArray(const T (&from)[N], T (&to)[N]) {
  std::copy(std::begin(from), std::end(from), std::begin(to));
}

// One list of the state for both directions, so that saving and restoring cannot disagree.
void EachValue(PlayerCopy& copy, bool save) {
  auto both = [save](auto& global, auto& kept) {
    if (save) {
      if constexpr (std::is_array_v<std::remove_reference_t<decltype(global)>>) CopyArray(global, kept);
      else kept = global;
    } else {
      if constexpr (std::is_array_v<std::remove_reference_t<decltype(global)>>) CopyArray(kept, global);
      else global = kept;
    }
  };
  both(::EnvState, copy.EnvState);
  both(::OscPhase, copy.OscPhase);
  both(::Note, copy.Note);
  both(::PlayNote, copy.PlayNote);
  both(::OrderStep, copy.OrderStep);
  both(::OrderPos, copy.OrderPos);
  both(::PatternPos, copy.PatternPos);
  both(::ProgramPos, copy.ProgramPos);
  both(::RowWait, copy.RowWait);
  both(::TickSamples, copy.TickSamples);
  both(::VoiceOut, copy.VoiceOut);
  both(::EnvLevel, copy.EnvLevel);
  both(::EnvSamples, copy.EnvSamples);
  both(::Instrument, copy.Instrument);
  both(::ProgramIndex, copy.ProgramIndex);
  both(::PulseLow, copy.PulseLow);
  both(::Step, copy.Step);
  both(::EnvParam, copy.EnvParam);
  both(::SamplesPlayed, copy.SamplesPlayed);
  both(::SampleRate, copy.SampleRate);
  both(::PeriodTable, copy.PeriodTable);
  both(::SongBase, copy.SongBase);
  both(::PatternTableOffset, copy.PatternTableOffset);
  both(::InstrumentTableOffset, copy.InstrumentTableOffset);
  both(::ProgramTableOffset, copy.ProgramTableOffset);
  both(::OrderLength, copy.OrderLength);
  both(::Speed, copy.Speed);
  both(::PatternEnd, copy.PatternEnd);
  both(::SongData, copy.SongData);
}

}  // namespace

void SavePlayer(PlayerCopy& copy) { EachValue(copy, true); }

void RestorePlayer(const PlayerCopy& copy) { EachValue(const_cast<PlayerCopy&>(copy), false); }
