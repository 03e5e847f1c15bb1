/*
 * Turns a voice's 4-byte program steps into its Step record and PlayNote: each tick first uses up
 * Hold, then decodes the step at ProgramPos, after which the position stays, moves on or returns
 * to ProgramStart.
 */
#include "synth/StepProgram.h"

#include "song/SongImage.h"
#include "synth/PlayerState.h"

std::uint16_t ProgramStart(std::uint8_t program) {
  return static_cast<std::uint16_t>(ReadWord(static_cast<std::uint16_t>(ProgramTableOffset + 2 * program)) - SongBase);
}

void StepProgram(int voice) {
  if (EnvState[voice] == Idle) return;
  ProgramStep& step = Step[voice];
  if (step.Hold > 0) {
    step.Hold = static_cast<std::uint8_t>(step.Hold - 1);
    return;
  }
  const std::uint16_t pos = ProgramPos[voice];
  const std::uint8_t b0 = ReadByte(pos);
  const std::uint8_t b1 = ReadByte(static_cast<std::uint16_t>(pos + 1));
  const std::uint8_t b2 = ReadByte(static_cast<std::uint16_t>(pos + 2));
  const std::uint8_t b3 = ReadByte(static_cast<std::uint16_t>(pos + 3));

  step.NoteOffset = static_cast<std::int8_t>(b0 - 128);
  PlayNote[voice] = static_cast<std::uint8_t>(
      Clamp(static_cast<std::int32_t>(Note[voice]) + static_cast<std::int32_t>(step.NoteOffset), 1, NoteCount));
  step.Waveform = static_cast<std::uint8_t>(b1 >> 4);
  step.Hold = static_cast<std::uint8_t>(b1 & 15);
  step.PulseWidth = static_cast<std::uint16_t>((b2 << 4) + (b3 & 15));

  // The position is kept, so this same step is decoded again once Hold runs out, with Note read
  // afresh.
  if ((b3 >> 4) == StayControl) return;
  const std::uint16_t next = static_cast<std::uint16_t>(pos + 4);
  ProgramPos[voice] = next;
  // The marker is looked for right after the advance, so the next decode starts at the program's
  // first step instead of at the marker.
  if ((ReadByte(static_cast<std::uint16_t>(next + 3)) >> 4) == MarkerControl) ProgramPos[voice] = ProgramStart(ProgramIndex[voice]);
}
