#include "tools/songlib/SongLayout.h"

#include "song/Voices.h"
#include "tools/songlib/SongFormat.h"

namespace songlib {

using namespace songfmt;

namespace {

std::string At(std::size_t offset) { return "offset " + std::to_string(offset); }

// True if the steps of a program stay or loop before they run past the last one.
bool ProgramEndsInside(const std::uint8_t* steps, int count) {
  // A step past the last reports -1, which ends the walk as RunsOff, so a program cannot borrow
  // steps from its neighbour.
  auto controlOf = [&](int step, bool) { return step < count ? steps[step * StepSize + 3] >> 4 : -1; };
  const ProgramEnd end = WalkProgramSteps(controlOf, count).End;
  return end == ProgramEnd::Stays || end == ProgramEnd::Loops;
}

// The image and its header, as the steps below read them. Each step finds one region after
// the regions before it and fills its part of the layout; false, with why set, where the image
// departs from the assembler's layout.
struct LayoutReader {
  const std::uint8_t* Bytes;
  std::size_t Size;
  SongHeader H;

  // The image offset that the address word at `at` gives.
  std::size_t Word(std::size_t at) const {
    return static_cast<std::uint16_t>(songfmt::Word(Bytes, static_cast<std::uint16_t>(at)) - H.SongBase);
  }
};

// The order list: whole rows from the header up to the pattern table, holding the played rows.
bool FindOrderList(const LayoutReader& r, SongLayout& layout, std::string& why) {
  const std::size_t pto = r.H.PatternTableOffset;
  const int played = PlayedRows(r.H.OrderLength);
  if (pto < OrderListOffset + 3 * static_cast<std::size_t>(played) || (pto - OrderListOffset) % 3 != 0) {
    why = "its pattern table at " + At(pto) + " does not follow an order list of whole rows that holds the " +
          std::to_string(played) + " played rows";
    return false;
  }
  layout.OrderRows = static_cast<int>((pto - OrderListOffset) / 3);
  return true;
}

// The pattern table and the patterns: the table runs up to the first pattern, each pattern
// follows the one before it, and the instrument table follows the last. The source names every
// row's patterns, played or not, so each must have an entry.
bool FindPatterns(const LayoutReader& r, SongLayout& layout, std::string& why) {
  const std::size_t pto = r.H.PatternTableOffset, ito = r.H.InstrumentTableOffset;
  if (pto + 2 > r.Size) {
    why = "its pattern table at " + At(pto) + " lies outside it";
    return false;
  }
  const std::size_t first = r.Word(pto);
  if (first < pto + 2 || (first - pto) % 2 != 0 || (first - pto) / 2 > MaxTableEntries || first > r.Size) {
    why = "its first pattern at " + At(first) + " does not follow the pattern table at " + At(pto);
    return false;
  }
  const int patternCount = static_cast<int>((first - pto) / 2);
  layout.PatternsStart = first;
  std::size_t at = first;
  for (int p = 0; p < patternCount; ++p) {
    const std::size_t start = r.Word(pto + 2 * p);
    if (start != at) {
      why = "pattern " + std::to_string(p) + " starts at " + At(start) + ", not right after the pattern before it at " + At(at);
      return false;
    }
    ReachedPattern pattern;
    std::string problem;
    std::size_t problemOffset = 0;
    if (!ParsePattern(r.Bytes, r.Size, r.H.Speed, p, static_cast<std::uint16_t>(start), pattern, problem,
                      problemOffset)) {
      why = problem;
      return false;
    }
    at += pattern.Bytes;
    layout.Patterns.push_back(pattern);
  }
  layout.PatternsEnd = at;
  for (int row = 0; row < layout.OrderRows; ++row) {
    for (int v = 0; v < VoiceCount; ++v) {
      const int number = r.Bytes[OrderListOffset + 3 * row + v];
      if (number >= patternCount) {
        why = "order row " + std::to_string(row) + " names pattern " + std::to_string(number) +
              ", which has no entry in its pattern table";
        return false;
      }
    }
  }
  if (ito != at) {
    why = "its instrument table at " + At(ito) + " does not follow the last pattern, which ends at " + At(at);
    return false;
  }
  return true;
}

// The instrument table: whole entries up to the program table, one for every instrument that
// a pattern names.
bool FindInstruments(const LayoutReader& r, SongLayout& layout, std::string& why) {
  const std::size_t ito = r.H.InstrumentTableOffset, prto = r.H.ProgramTableOffset;
  if (prto < ito + InstrumentSize || (prto - ito) % InstrumentSize != 0 || (prto - ito) / InstrumentSize > MaxTableEntries) {
    why = "its program table at " + At(prto) + " does not follow an instrument table of whole entries at " + At(ito);
    return false;
  }
  layout.InstrumentCount = static_cast<int>((prto - ito) / InstrumentSize);
  for (const ReachedPattern& pattern : layout.Patterns) {
    for (int instrument : pattern.Instruments) {
      if (instrument >= layout.InstrumentCount) {
        why = "a pattern at " + At(pattern.Start) + " names instrument " + std::to_string(instrument) +
              ", which has no entry in its instrument table";
        return false;
      }
    }
  }
  return true;
}

// The program table and the steps: the table runs up to the first step, each program follows
// the one before it and stays or loops within its own steps, the last runs up to the image's
// end, and every instrument's program has an entry.
bool FindPrograms(const LayoutReader& r, SongLayout& layout, std::string& why) {
  const std::size_t ito = r.H.InstrumentTableOffset, prto = r.H.ProgramTableOffset;
  if (prto + 2 > r.Size) {
    why = "its program table at " + At(prto) + " lies outside it";
    return false;
  }
  const std::size_t firstStep = r.Word(prto);
  if (firstStep < prto + 2 || (firstStep - prto) % 2 != 0 || (firstStep - prto) / 2 > MaxTableEntries ||
      firstStep > r.Size) {
    why = "its first program step at " + At(firstStep) + " does not follow the program table at " + At(prto);
    return false;
  }
  const int programCount = static_cast<int>((firstStep - prto) / 2);
  layout.StepsStart = firstStep;
  for (int q = 0; q < programCount; ++q) {
    const std::size_t start = r.Word(prto + 2 * q);
    const std::size_t end = q + 1 < programCount ? r.Word(prto + 2 * (q + 1)) : r.Size;
    if (q > 0 && start != layout.ProgramStarts.back() + StepSize * layout.ProgramSteps.back()) {
      why = "program " + std::to_string(q) + " starts at " + At(start) + ", not right after the program before it";
      return false;
    }
    if (end <= start || end > r.Size || (end - start) % StepSize != 0) {
      why = "program " + std::to_string(q) + " at " + At(start) + " is not a run of whole 4-byte steps up to the next program";
      return false;
    }
    const int steps = static_cast<int>((end - start) / StepSize);
    if (!ProgramEndsInside(r.Bytes + start, steps)) {
      why = "program " + std::to_string(q) + " at " + At(start) + " neither stays nor loops within its own steps";
      return false;
    }
    layout.ProgramStarts.push_back(static_cast<std::uint16_t>(start));
    layout.ProgramSteps.push_back(steps);
  }
  for (int i = 0; i < layout.InstrumentCount; ++i) {
    const int program = r.Bytes[ito + InstrumentSize * i];
    if (program >= programCount) {
      why = "instrument " + std::to_string(i) + " names program " + std::to_string(program) +
            ", which has no entry in its program table";
      return false;
    }
  }
  return true;
}

}  // namespace

bool FindSongLayout(const std::uint8_t* bytes, std::size_t size, SongLayout& layout, std::string& why) {
  layout = SongLayout();
  const LayoutReader reader{bytes, size, ReadSongHeader(bytes)};
  layout.Header = reader.H;
  if (static_cast<std::uint16_t>(size) != reader.H.EndOffset) {
    why = "its end address gives " + At(reader.H.EndOffset) + " as its end, but it is " + std::to_string(size) +
          " bytes long";
    return false;
  }
  return FindOrderList(reader, layout, why) && FindPatterns(reader, layout, why) &&
         FindInstruments(reader, layout, why) && FindPrograms(reader, layout, why);
}

}  // namespace songlib
