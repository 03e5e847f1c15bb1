#include "synth/Sequencer.h"

#include "song/SongImage.h"
#include "synth/Envelope.h"
#include "synth/PlayerState.h"
#include "synth/StepProgram.h"

std::uint16_t PatternStart(std::uint8_t pattern) {
  return static_cast<std::uint16_t>(ReadWord(static_cast<std::uint16_t>(PatternTableOffset + 2 * pattern)) - SongBase);
}

void LoadInstrumentParams(int voice) {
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
  Step[voice].Hold = 0;
}

PatternEvent DecodePatternEvent(std::uint16_t pos) {
  PatternEvent e{};
  if (ReadByte(pos) == SetInstrumentEvent) {
    e.SetsInstrument = true;
    e.Instrument = ReadByte(static_cast<std::uint16_t>(pos + 1));
    pos = static_cast<std::uint16_t>(pos + 2);
  }
  const std::uint8_t b = ReadByte(pos);
  e.Kind = b;
  e.Next = pos;
  if (b >= FirstRelativeNote) {  // one byte: the duration in the high nibble, the step in the low
    e.IsEvent = true;
    e.Length = static_cast<std::uint16_t>(((b >> 4) - 7) * Speed);
    e.Next = static_cast<std::uint16_t>(pos + 1);
  } else if (b == RestEvent || (b >= FirstNote && b <= LastNote) || b == KeyOffEvent) {
    e.IsEvent = true;
    e.Length = static_cast<std::uint16_t>(ReadByte(static_cast<std::uint16_t>(pos + 1)) * Speed);
    e.Next = static_cast<std::uint16_t>(pos + 2);
  }
  return e;
}

void ReadPatternEvent(int voice) {
  const PatternEvent e = DecodePatternEvent(PatternPos[voice]);
  if (e.SetsInstrument) {
    Instrument[voice] = e.Instrument;
    LoadInstrument(voice);
  }
  PatternPos[voice] = e.Next;
  if (!e.IsEvent) return;  // 98..101, 103..127: no event
  RowWait[voice] = e.Length;
  if (e.Kind >= FirstRelativeNote) {
    Note[voice] = static_cast<std::uint8_t>(Note[voice] + (e.Kind & 15) - 7);
    StartNote(voice);
  } else if (e.Kind >= FirstNote && e.Kind <= LastNote) {
    Note[voice] = e.Kind;
    StartNote(voice);
  } else if (e.Kind == KeyOffEvent) {
    KeyOffEnvelope(voice);
  }
}

std::int64_t TicksToPatternEnd(int voice, std::int64_t maxTicks) {
  std::uint16_t wait = RowWait[voice];
  std::uint16_t pos = PatternPos[voice];
  std::int64_t tick = 0;
  for (;;) {
    // RowWait is counted down once a tick and tested when it reaches 0: after `wait` ticks,
    // or after 65536 from 0, which the next tick turns into 65535.
    tick += wait != 0 ? wait : 65536;
    if (tick > maxTicks) return 0;
    if (ReadByte(pos) == EndOfPattern) return tick;
    const PatternEvent e = DecodePatternEvent(pos);
    pos = e.Next;
    wait = e.IsEvent ? e.Length : 0;  // a byte with no event leaves RowWait at 0
  }
}

void AdvanceOrder() {
  for (int v = 0; v < VoiceCount; ++v) {
    OrderStep[v] = static_cast<std::uint8_t>(OrderStep[v] + 3);
    if (OrderStep[v] < OrderLength) {
      OrderPos[v] = static_cast<std::uint16_t>(OrderPos[v] + 3);
    } else {
      OrderStep[v] = 0;
      OrderPos[v] = static_cast<std::uint16_t>(OrderListOffset + v);
    }
    PatternPos[v] = PatternStart(ReadByte(OrderPos[v]));
    Instrument[v] = 0;
    ReadPatternEvent(v);
    StepProgram(v);
    PatternEnd = 0;
  }
}
