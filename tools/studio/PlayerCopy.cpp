/*
 * Moves the player's globals into a PlayerCopy and back, and compares two copies value by value.
 * Saving and restoring walk the same list in EachValue, with a flag for the direction, while
 * SamePlayer has a list of its own: a value added to the struct has to be added to both. The
 * globals are read and written without a lock, so the player must not run during a save or a
 * restore.
 */
#include "tools/studio/PlayerCopy.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "song/SongImage.h"

namespace {

// T and N are deduced from both arguments, so a kept array whose element type or length differs
// from the global's does not compile.
template <typename T, std::size_t N>
void CopyArray(const T (&from)[N], T (&to)[N]) {
  std::copy(std::begin(from), std::end(from), std::begin(to));
}

// One list of the state for both directions, so that saving and restoring cannot disagree.
void EachValue(PlayerCopy& copy, bool save) {
  // Taking both sides by reference keeps arrays from decaying to pointers. The test is made at
  // compile time because an array cannot be assigned, so the plain assignment must not be compiled
  // for one.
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
  // Just the pointer is kept, not the image's bytes: the image must still be there when the copy
  // is put back.
  both(::SongData, copy.SongData);
}

}  // namespace

void SavePlayer(PlayerCopy& copy) { EachValue(copy, true); }

bool SamePlayer(const PlayerCopy& a, const PlayerCopy& b) {
  bool same = true;
  // Once one pair differs, same stays false and the && skips the later comparisons.
  auto one = [&same](const auto& x, const auto& y) {
    if constexpr (std::is_array_v<std::remove_reference_t<decltype(x)>>) {
      same = same && std::equal(std::begin(x), std::end(x), std::begin(y));
    } else {
      same = same && x == y;
    }
  };
  one(a.EnvState, b.EnvState);
  one(a.OscPhase, b.OscPhase);
  one(a.Note, b.Note);
  one(a.PlayNote, b.PlayNote);
  one(a.OrderStep, b.OrderStep);
  one(a.OrderPos, b.OrderPos);
  one(a.PatternPos, b.PatternPos);
  one(a.ProgramPos, b.ProgramPos);
  one(a.RowWait, b.RowWait);
  one(a.TickSamples, b.TickSamples);
  one(a.VoiceOut, b.VoiceOut);
  one(a.EnvLevel, b.EnvLevel);
  one(a.EnvSamples, b.EnvSamples);
  one(a.Instrument, b.Instrument);
  one(a.ProgramIndex, b.ProgramIndex);
  one(a.PulseLow, b.PulseLow);
  // Step and EnvParam hold structs, which are compared member by member so that they need no
  // operator==. A member added to either struct needs a line here.
  for (int v = 0; v < VoiceCount; ++v) {
    one(a.Step[v].NoteOffset, b.Step[v].NoteOffset);
    one(a.Step[v].Waveform, b.Step[v].Waveform);
    one(a.Step[v].PulseWidth, b.Step[v].PulseWidth);
    one(a.Step[v].Hold, b.Step[v].Hold);
    one(a.EnvParam[v].AttackIndex, b.EnvParam[v].AttackIndex);
    one(a.EnvParam[v].DecayIndex, b.EnvParam[v].DecayIndex);
    one(a.EnvParam[v].SustainLevel, b.EnvParam[v].SustainLevel);
    one(a.EnvParam[v].ReleaseIndex, b.EnvParam[v].ReleaseIndex);
  }
  one(a.SamplesPlayed, b.SamplesPlayed);
  one(a.SampleRate, b.SampleRate);
  one(a.PeriodTable, b.PeriodTable);
  one(a.SongBase, b.SongBase);
  one(a.PatternTableOffset, b.PatternTableOffset);
  one(a.InstrumentTableOffset, b.InstrumentTableOffset);
  one(a.ProgramTableOffset, b.ProgramTableOffset);
  one(a.OrderLength, b.OrderLength);
  one(a.Speed, b.Speed);
  one(a.PatternEnd, b.PatternEnd);
  // Compares addresses: equal images held in two places count as different.
  one(a.SongData, b.SongData);
  return same;
}

// The cast is sound because with save false EachValue only reads from the copy.
void RestorePlayer(const PlayerCopy& copy) { EachValue(const_cast<PlayerCopy&>(copy), false); }
