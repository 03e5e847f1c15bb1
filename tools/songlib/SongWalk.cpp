#include "tools/songlib/SongWalk.h"

#include "tools/songlib/SongFormat.h"

namespace songlib {

using namespace songfmt;

namespace {

// Ticks of an event of d units at a speed, as the player counts them: RowWait is d * Speed
// in 16 bits, and a RowWait of 0 is counted down to 65535, so it lasts 65536 ticks.
constexpr std::uint64_t WrappedEventTicks = 65536;

std::uint64_t EventTicks(int units, std::uint8_t speed, bool& zero) {
  const std::uint64_t ticks = static_cast<std::uint64_t>(units) * speed;
  if (ticks != 0) return ticks;
  zero = true;
  return WrappedEventTicks;
}

std::uint16_t Plus(std::uint16_t offset, int delta) { return static_cast<std::uint16_t>(offset + delta); }

// True if bytes offset .. offset + count - 1, each taken modulo 65536, lie inside the image;
// otherwise outside is the first offset that does not.
bool Inside(std::size_t size, std::uint16_t offset, int count, std::uint16_t& outside) {
  for (int i = 0; i < count; ++i) {
    const std::uint16_t at = Plus(offset, i);
    if (at >= size) {
      outside = at;
      return false;
    }
  }
  return true;
}

std::string At(std::size_t offset) { return "offset " + std::to_string(offset); }

std::string Describe(std::uint8_t b) {
  switch (KindOf(b)) {
    case EventKind::End: return "the end byte";
    case EventKind::SetInstrument: return "another instrument change";
    default: return "byte " + std::to_string(b) + ", which is no event";
  }
}

}  // namespace

SongHeader ReadSongHeader(const std::uint8_t* bytes) {
  SongHeader h;
  h.LoadAddress = Word(bytes, 0);
  h.SongBase = static_cast<std::uint16_t>(h.LoadAddress - 2);
  h.PatternTableOffset = static_cast<std::uint16_t>(Word(bytes, 2) - h.SongBase);
  h.InstrumentTableOffset = static_cast<std::uint16_t>(Word(bytes, 4) - h.SongBase);
  h.ProgramTableOffset = static_cast<std::uint16_t>(Word(bytes, 6) - h.SongBase);
  h.EndOffset = static_cast<std::uint16_t>(Word(bytes, 8) - h.SongBase);
  h.OrderLength = bytes[10];
  h.Speed = bytes[11];
  return h;
}

bool ParsePattern(const std::uint8_t* bytes, std::size_t size, std::uint8_t speed, int number,
                  std::uint16_t start, ReachedPattern& pattern, std::string& problem, std::size_t& problemOffset) {
  pattern = ReachedPattern();
  pattern.Start = start;
  const std::string name = "pattern " + std::to_string(number) + " at " + At(start);
  std::uint16_t pos = start;
  std::uint16_t outside = 0;
  // An image of 65536 bytes has no outside: there a pattern without an end byte shows as
  // events that run round the whole image.
  while (pattern.Bytes <= MaxImageSize) {
    if (!Inside(size, pos, 1, outside)) break;
    const std::uint8_t b = bytes[pos];
    EventKind kind = KindOf(b);
    if (kind == EventKind::End) {
      pattern.Bytes += 1;
      return true;
    }
    if (kind == EventKind::None) {
      problem = name + ": byte " + std::to_string(b) + " at " + At(pos) + " is no event";
      problemOffset = pos;
      return false;
    }
    if (kind == EventKind::SetInstrument) {
      if (!Inside(size, pos, 3, outside)) break;
      // The player reads the prefix and the event after it in one go: an end byte, a second
      // prefix or a byte with no event there would stall the voice for 65536 ticks.
      const std::uint8_t next = bytes[Plus(pos, 2)];
      const EventKind nextKind = KindOf(next);
      if (nextKind == EventKind::End || nextKind == EventKind::SetInstrument || nextKind == EventKind::None) {
        problem = name + ": the instrument change at " + At(pos) + " is followed by " + Describe(next) +
                  ", not by a note, rest or key off";
        problemOffset = pos;
        return false;
      }
      pattern.Instruments.push_back(bytes[Plus(pos, 1)]);
      pos = Plus(pos, 2);
      pattern.Bytes += 2;
      continue;
    }
    if (kind == EventKind::Relative) {
      pattern.Ticks += EventTicks(RelativeUnits(b), speed, pattern.ZeroLength);
      pos = Plus(pos, 1);
      pattern.Bytes += 1;
      continue;
    }
    if (!Inside(size, pos, 2, outside)) break;
    pattern.Ticks += EventTicks(bytes[Plus(pos, 1)], speed, pattern.ZeroLength);
    pos = Plus(pos, 2);
    pattern.Bytes += 2;
  }
  if (pattern.Bytes > MaxImageSize) {
    problem = name + " has no end byte: its events run round the whole image";
    problemOffset = start;
  } else {
    problem = name + " has no end byte: it runs off the image at " + At(outside);
    problemOffset = outside;
  }
  return false;
}

namespace {

// Walks a program as StepProgram does (songfmt::WalkProgramSteps), inside the image: a step
// that is decoded must lie inside it whole, a step that is only looked at for a marker must
// have its control byte inside it.
bool WalkProgram(const std::uint8_t* bytes, std::size_t size, const std::string& name, std::uint16_t start,
                 ReachedProgram& program, std::string& problem, std::size_t& problemOffset) {
  program = ReachedProgram();
  program.Start = start;
  std::uint16_t outside = 0;
  auto controlOf = [&](int step, bool decoded) {
    const std::uint16_t pos = Plus(start, static_cast<int>(StepSize) * step);
    if (decoded ? !Inside(size, pos, static_cast<int>(StepSize), outside) : !Inside(size, Plus(pos, 3), 1, outside)) {
      return -1;
    }
    return bytes[Plus(pos, 3)] >> 4;
  };
  constexpr int MostSteps = static_cast<int>(MaxImageSize / StepSize);
  const ProgramWalk walk = WalkProgramSteps(controlOf, MostSteps);
  program.Steps = walk.Steps;
  program.Loops = walk.End == ProgramEnd::Loops;
  switch (walk.End) {
    case ProgramEnd::Stays:
    case ProgramEnd::Loops:
      return true;
    case ProgramEnd::RunsOff:
      problem = name + " runs off the image at " + At(outside) + " without a stay step or an end marker";
      problemOffset = outside;
      return false;
    case ProgramEnd::RunsRound:
      break;
  }
  problem = name + " never stays or loops: its steps run round the whole image";
  problemOffset = start;
  return false;
}

}  // namespace

bool WalkSongImage(const std::uint8_t* bytes, std::size_t size, SongReach& reach, std::string& problem,
                   std::size_t& problemOffset) {
  reach = SongReach();
  problemOffset = 0;
  if (size < HeaderSize) {
    problem = "the image is " + std::to_string(size) + " bytes, shorter than its 12-byte header";
    return false;
  }
  if (size > MaxImageSize) {
    problem = "the image is " + std::to_string(size) + " bytes, over the 65536 that 16-bit offsets reach";
    return false;
  }
  const SongHeader h = ReadSongHeader(bytes);
  reach.Header = h;
  reach.PlayedRows = PlayedRows(h.OrderLength);

  // Where each instrument was first named, for the messages.
  std::map<int, std::string> namedBy;
  namedBy[0] = "which every pattern starts with";

  // The played rows first: the order list is read at fixed offsets behind the header.
  const std::size_t orderEnd = OrderListOffset + 3 * static_cast<std::size_t>(reach.PlayedRows);
  if (orderEnd > size) {
    const std::size_t row = (size - OrderListOffset) / 3;
    problem = "order row " + std::to_string(row) + " (OrderLength " + std::to_string(h.OrderLength) + " plays " +
              std::to_string(reach.PlayedRows) + (reach.PlayedRows == 1 ? " row" : " rows") +
              ") lies outside the image at " + At(size);
    problemOffset = size;
    return false;
  }
  for (int row = 0; row < reach.PlayedRows; ++row) {
    for (int voice = 0; voice < 3; ++voice) {
      const std::size_t at = OrderListOffset + 3 * row + voice;
      const int number = bytes[at];
      if (reach.Patterns.count(number)) continue;
      const std::uint16_t entry = Plus(h.PatternTableOffset, 2 * number);
      std::uint16_t outside = 0;
      if (!Inside(size, entry, 2, outside)) {
        problem = "pattern " + std::to_string(number) + " (order row " + std::to_string(row) + ", voice " +
                  std::to_string(voice) + ") has no entry: its pattern table entry at " + At(entry) +
                  " lies outside the image";
        problemOffset = at;
        return false;
      }
      const std::uint16_t start = static_cast<std::uint16_t>(Word(bytes, entry) - h.SongBase);
      ReachedPattern pattern;
      if (!ParsePattern(bytes, size, h.Speed, number, start, pattern, problem, problemOffset)) return false;
      for (int instrument : pattern.Instruments) {
        namedBy.emplace(instrument, "named by pattern " + std::to_string(number));
      }
      reach.Patterns[number] = pattern;
    }
  }

  std::map<int, std::string> programOf;  // program number -> the instrument that reached it first
  for (const auto& [instrument, by] : namedBy) {
    const std::uint16_t entry = Plus(h.InstrumentTableOffset, static_cast<int>(InstrumentSize) * instrument);
    std::uint16_t outside = 0;
    if (!Inside(size, entry, static_cast<int>(InstrumentSize), outside)) {
      problem = "instrument " + std::to_string(instrument) + ", " + by + ", has no entry: its bytes at " +
                At(entry) + " lie outside the image";
      problemOffset = outside;
      return false;
    }
    const std::uint8_t program = bytes[entry];
    reach.Instruments[instrument] = program;
    programOf.emplace(program, "instrument " + std::to_string(instrument));
  }

  for (const auto& [number, owner] : programOf) {
    const std::uint16_t entry = Plus(h.ProgramTableOffset, 2 * number);
    std::uint16_t outside = 0;
    if (!Inside(size, entry, 2, outside)) {
      problem = "program " + std::to_string(number) + " of " + owner + " has no entry: its program table entry at " +
                At(entry) + " lies outside the image";
      problemOffset = outside;
      return false;
    }
    const std::uint16_t start = static_cast<std::uint16_t>(Word(bytes, entry) - h.SongBase);
    ReachedProgram program;
    const std::string name = "program " + std::to_string(number) + " at " + At(start);
    if (!WalkProgram(bytes, size, name, start, program, problem, problemOffset)) return false;
    reach.Programs[number] = program;
  }
  return true;
}

}  // namespace songlib
