/*
 * Turns pattern bytes into notes, waits and key offs, and moves the voices through the order list.
 * An event sets RowWait, the ticks until the next one, and moves PatternPos past what it read. A
 * note also restarts the envelope and reloads the instrument.
 */
#include "synth/Sequencer.h"

#include "song/SongImage.h"
#include "synth/Envelope.h"
#include "synth/PlayerState.h"
#include "synth/StepProgram.h"

std::uint16_t PatternStart(std::uint8_t pattern) {
  // For example, entry 0x1050 with SongBase 0x1000 gives offset 0x0050.
  return static_cast<std::uint16_t>(ReadWord(static_cast<std::uint16_t>(PatternTableOffset + 2 * pattern)) - SongBase);
}

void LoadInstrumentParams(int voice) {
  // Entries are three bytes: program, attack/decay, sustain/release. An ad of 0x29 gives
  // AttackIndex 2 and DecayIndex 9.
  const std::uint16_t t = static_cast<std::uint16_t>(InstrumentTableOffset + 3 * Instrument[voice]);
  const std::uint8_t ad = ReadByte(static_cast<std::uint16_t>(t + 1));
  const std::uint8_t sr = ReadByte(static_cast<std::uint16_t>(t + 2));
  ProgramIndex[voice] = ReadByte(t);
  EnvParam[voice].AttackIndex = static_cast<std::uint8_t>(ad >> 4);
  EnvParam[voice].DecayIndex = static_cast<std::uint8_t>(ad & 15);
  EnvParam[voice].SustainLevel = static_cast<std::uint8_t>(sr >> 4);
  EnvParam[voice].ReleaseIndex = static_cast<std::uint8_t>(sr & 15);
}

void LoadInstrument(int voice) {
  LoadInstrumentParams(voice);
  ProgramPos[voice] = ProgramStart(ProgramIndex[voice]);
}

static void StartNote(int voice) {
  StartNoteEnvelope(voice);
  LoadInstrument(voice);
  // Drops the ticks left from the old program's step, which would otherwise delay the new first
  // step.
  Step[voice].Hold = 0;
}

void ReadPatternEvent(int voice) {
  std::uint16_t pos = PatternPos[voice];
  if (ReadByte(pos) == SetInstrumentEvent) {
    Instrument[voice] = ReadByte(static_cast<std::uint16_t>(pos + 1));
    LoadInstrument(voice);
    pos = static_cast<std::uint16_t>(pos + 2);
    // Stored now because the return for a non-event byte below would otherwise lose the move past
    // the prefix.
    PatternPos[voice] = pos;
  }
  const std::uint8_t b = ReadByte(pos);
  if (b >= FirstRelativeNote) {
    // With Speed 6, byte 0x9A raises Note by 10 - 7 = 3 and waits (9 - 7) * 6 = 12 ticks.
    Note[voice] = static_cast<std::uint8_t>(Note[voice] + (b & 15) - 7);
    RowWait[voice] = static_cast<std::uint16_t>(((b >> 4) - 7) * Speed);
    PatternPos[voice] = static_cast<std::uint16_t>(pos + 1);
    StartNote(voice);
    return;
  }
  const bool isNote = b >= FirstNote && b <= LastNote;
  if (b != RestEvent && !isNote && b != KeyOffEvent) return;  // 98..101, 103..127: no event

  const std::uint8_t d = ReadByte(static_cast<std::uint16_t>(pos + 1));
  if (isNote) Note[voice] = b;
  // At most 255 * 255 = 65025, so it fits; a wait of 0 wraps to 65535 at the next tick.
  RowWait[voice] = static_cast<std::uint16_t>(d * Speed);
  PatternPos[voice] = static_cast<std::uint16_t>(pos + 2);
  if (isNote) {
    StartNote(voice);
  } else if (b == KeyOffEvent) {
    KeyOffEnvelope(voice);
  }
}

void AdvanceOrder() {
  for (int v = 0; v < VoiceCount; ++v) {
    OrderStep[v] = static_cast<std::uint8_t>(OrderStep[v] + 3);
    // With OrderLength 9 the steps run 0, 3, 6, then back to 0.
    if (OrderStep[v] < OrderLength) {
      OrderPos[v] = static_cast<std::uint16_t>(OrderPos[v] + 3);
    } else {
      OrderStep[v] = 0;
      OrderPos[v] = static_cast<std::uint16_t>(OrderListOffset + v);
    }
    PatternPos[v] = PatternStart(ReadByte(OrderPos[v]));
    // Must precede the event read, so that a pattern without an instrument prefix plays its notes
    // with instrument 0.
    Instrument[v] = 0;
    ReadPatternEvent(v);
    StepProgram(v);
    PatternEnd = 0;
  }
}
