/*
 * Recovers the bounds of an image's regions and requires each to begin exactly where the one
 * before it ends. No table stores its own length: the length follows from where the next region
 * starts, so the regions are settled in image order and each step relies on the offsets proved
 * before it. Cross references, such as an instrument's program number, are tested once the table
 * they point into has a known size.
 */
#include "tools/songlib/SongLayout.h"

#include "tools/songlib/SongFormat.h"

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

}  // namespace

// The header is read before size is looked at, so the caller must know that a whole header is
// there; DisassembleSong runs WalkSongImage first. On refusal the layout stays filled up to the
// point of failure.
bool FindSongLayout(const std::uint8_t* bytes, std::size_t size, SongLayout& layout, std::string& why) {
  layout = SongLayout();
  const SongHeader h = ReadSongHeader(bytes);
  layout.Header = h;
  const std::size_t pto = h.PatternTableOffset, ito = h.InstrumentTableOffset, prto = h.ProgramTableOffset;
  // Table entries are song addresses; taking off SongBase modulo 65536 gives an image offset. With
  // a base of 4096, entry 5000 becomes 904, while entry 4000 wraps to 65440.
  auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(Word(bytes, static_cast<std::uint16_t>(at)) - h.SongBase); };

  // The end offset is compared in 16 bits, so a full image of 65536 bytes matches an end offset of
  // 0.
  if (static_cast<std::uint16_t>(size) != h.EndOffset) {
    why = "its end address gives " + At(h.EndOffset) + " as its end, but it is " + std::to_string(size) + " bytes long";
    return false;
  }
  // Order list.
  const int played = PlayedRows(h.OrderLength);
  // The first test also keeps the subtraction in the second from wrapping below zero.
  if (pto < OrderListOffset + 3 * static_cast<std::size_t>(played) || (pto - OrderListOffset) % 3 != 0) {
    why = "its pattern table at " + At(pto) + " does not follow an order list of whole rows that holds the " +
          std::to_string(played) + " played rows";
    return false;
  }
  // Rows come from the space taken, not from the header's order length: 24 bytes make 8 rows even
  // if only 6 are played.
  layout.OrderRows = static_cast<int>((pto - OrderListOffset) / 3);

  // Pattern table and patterns: the table runs up to the first pattern.
  if (pto + 2 > size) {
    why = "its pattern table at " + At(pto) + " lies outside it";
    return false;
  }
  const std::size_t first = word(pto);
  // The first entry fixes the table's length: a table at 40 whose first pattern is at 50 has 5
  // entries. At least one entry is required, and first <= size keeps the whole table inside the
  // image.
  if (first < pto + 2 || (first - pto) % 2 != 0 || (first - pto) / 2 > MaxTableEntries || first > size) {
    why = "its first pattern at " + At(first) + " does not follow the pattern table at " + At(pto);
    return false;
  }
  const int patternCount = static_cast<int>((first - pto) / 2);
  layout.PatternsStart = first;
  std::size_t at = first;
  for (int p = 0; p < patternCount; ++p) {
    const std::size_t start = word(pto + 2 * p);
    if (start != at) {
      why = "pattern " + std::to_string(p) + " starts at " + At(start) + ", not right after the pattern before it at " + At(at);
      return false;
    }
    ReachedPattern pattern;
    std::string problem;
    std::size_t problemOffset = 0;
    // Patterns that no played row names are parsed here as well, since the disassembler writes
    // them all out.
    if (!ParsePattern(bytes, size, h.Speed, p, static_cast<std::uint16_t>(start), pattern, problem, problemOffset)) {
      why = problem;
      return false;
    }
    // The parsed length sets where the next pattern must start, which rules out gaps, overlaps and
    // two entries sharing one pattern.
    at += pattern.Bytes;
    layout.Patterns.push_back(pattern);
  }
  layout.PatternsEnd = at;
  // The source names every row's patterns, played or not, so each must have an entry.
  for (int r = 0; r < layout.OrderRows; ++r) {
    for (int v = 0; v < 3; ++v) {
      const int number = bytes[OrderListOffset + 3 * r + v];
      if (number >= patternCount) {
        why = "order row " + std::to_string(r) + " names pattern " + std::to_string(number) +
              ", which has no entry in its pattern table";
        return false;
      }
    }
  }
  if (ito != at) {
    why = "its instrument table at " + At(ito) + " does not follow the last pattern, which ends at " + At(at);
    return false;
  }

  // Instrument table: it runs up to the program table.
  if (prto < ito + InstrumentSize || (prto - ito) % InstrumentSize != 0 || (prto - ito) / InstrumentSize > MaxTableEntries) {
    why = "its program table at " + At(prto) + " does not follow an instrument table of whole entries at " + At(ito);
    return false;
  }
  layout.InstrumentCount = static_cast<int>((prto - ito) / InstrumentSize);
  // This has to wait until here, because the instrument count is known only from the program
  // table's offset.
  for (const ReachedPattern& pattern : layout.Patterns) {
    for (int instrument : pattern.Instruments) {
      if (instrument >= layout.InstrumentCount) {
        why = "a pattern at " + At(pattern.Start) + " names instrument " + std::to_string(instrument) +
              ", which has no entry in its instrument table";
        return false;
      }
    }
  }

  // Program table and steps: the table runs up to the first step; the last program runs up to
  // the image end.
  if (prto + 2 > size) {
    why = "its program table at " + At(prto) + " lies outside it";
    return false;
  }
  const std::size_t firstStep = word(prto);
  if (firstStep < prto + 2 || (firstStep - prto) % 2 != 0 || (firstStep - prto) / 2 > MaxTableEntries ||
      firstStep > size) {
    why = "its first program step at " + At(firstStep) + " does not follow the program table at " + At(prto);
    return false;
  }
  const int programCount = static_cast<int>((firstStep - prto) / 2);
  layout.StepsStart = firstStep;
  for (int q = 0; q < programCount; ++q) {
    const std::size_t start = word(prto + 2 * q);
    // Each program is taken to run up to the next entry's start, so starts of 200 and 212 give the
    // first one three steps.
    const std::size_t end = q + 1 < programCount ? word(prto + 2 * (q + 1)) : size;
    if (q > 0 && start != layout.ProgramStarts.back() + StepSize * layout.ProgramSteps.back()) {
      why = "program " + std::to_string(q) + " starts at " + At(start) + ", not right after the program before it";
      return false;
    }
    // Two entries with the same start, or entries in falling order, leave no steps between them
    // and are refused here, before the step count is worked out.
    if (end <= start || end > size || (end - start) % StepSize != 0) {
      why = "program " + std::to_string(q) + " at " + At(start) + " is not a run of whole 4-byte steps up to the next program";
      return false;
    }
    const int steps = static_cast<int>((end - start) / StepSize);
    // Each program is written out as a block of its own, so it must stay or loop without running
    // on into the next one's steps.
    if (!ProgramEndsInside(bytes + start, steps)) {
      why = "program " + std::to_string(q) + " at " + At(start) + " neither stays nor loops within its own steps";
      return false;
    }
    layout.ProgramStarts.push_back(static_cast<std::uint16_t>(start));
    layout.ProgramSteps.push_back(steps);
  }
  // Checked last, when the program count is known.
  for (int i = 0; i < layout.InstrumentCount; ++i) {
    const int program = bytes[ito + InstrumentSize * i];
    if (program >= programCount) {
      why = "instrument " + std::to_string(i) + " names program " + std::to_string(program) +
            ", which has no entry in its program table";
      return false;
    }
  }
  return true;
}
