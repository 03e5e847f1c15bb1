/*
 * Fills the global player state that the render loop starts from. The period table depends on the
 * sample rate alone, while the header's addresses become offsets into the song image, from which
 * each voice then takes its first event.
 */
#include "synth/PlayerInit.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "song/SongImage.h"
#include "synth/FloatingPoint.h"
#include "synth/Envelope.h"
#include "synth/PlayerState.h"
#include "synth/Sequencer.h"
#include "synth/StepProgram.h"

void BuildPeriodTable() {
  const long double ln2 = std::numbers::ln2_v<long double>;
  const long double phaseUnits = static_cast<long double>(static_cast<std::uint32_t>(SampleRate * 256u));
  for (int n = 1; n <= NoteCount; ++n) {
    const long double e = static_cast<long double>(n - 60) / 12.0L;
    const long double x = ln2 * e;
#ifdef _WIN32
    const long double r = ExtendedExp(x);  // the toolchain's expl, bit for bit, without its runtime
#else
    const long double r = std::exp(x);
#endif
    const long double f = r * 440.0L;
    const long double q = phaseUnits / f;
    // For n = 60 at 44100 Hz, e is 0 and r is 1, so q = 11289600 / 440 = 25658.18, stored as
    // 25658.
    PeriodTable[n] = RoundToNearest(q);
  }
}

void ResolveSongHeader() {
  // Word 0 holds the address of image offset 2: 0x1002 gives base 0x1000, and a table address
  // 0x1040 then becomes offset 0x40.
  SongBase = static_cast<std::uint16_t>(ReadWord(0) - 2);
  PatternTableOffset = static_cast<std::uint16_t>(ReadWord(2) - SongBase);
  InstrumentTableOffset = static_cast<std::uint16_t>(ReadWord(4) - SongBase);
  ProgramTableOffset = static_cast<std::uint16_t>(ReadWord(6) - SongBase);
  OrderLength = ReadByte(10);
  Speed = ReadByte(11);
}

void StartVoices() {
  for (int v = 0; v < VoiceCount; ++v) {
    OscPhase[v] = 0;
    Instrument[v] = 0;
    LoadInstrumentParams(v);  // instrument 0's program and envelope; the program stays unstarted
    ResetEnvelope(v);         // Idle, level 0
    OrderPos[v] = static_cast<std::uint16_t>(OrderListOffset + v);
    PatternPos[v] = PatternStart(ReadByte(OrderPos[v]));
    OrderStep[v] = 0;
    // The render loop reads an event only once RowWait runs out, so the first is read here.
    ReadPatternEvent(v);
    StepProgram(v);
    UpdateEnvelope(v);
  }
}
