#include "tools/songlib/SongTiming.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <vector>

#include "song/SongImage.h"
#include "song/Tick.h"
#include "song/Voices.h"
#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongWalk.h"

namespace songlib {

using namespace songfmt;

namespace {

constexpr std::uint64_t WrappedWait = 65536;  // a RowWait of 0 is counted down to 65535 first
constexpr std::uint64_t Endless = std::numeric_limits<std::uint64_t>::max();

// Ticks from a RowWait value to the tick at which it is 0 again.
std::uint64_t Span(std::uint16_t rowWait) { return rowWait == 0 ? WrappedWait : rowWait; }

// The image's bytes as the sequencer reads them (offsets wrap at 16 bits). A read outside the
// image cannot happen in an image that the checker accepts; it is taken as an end byte.
struct Bytes {
  const std::uint8_t* Data;
  std::size_t Size;
  std::uint8_t At(std::uint16_t offset) const { return offset < Size ? Data[offset] : EndOfPattern; }
};

// One ReadPatternEvent as far as timing goes: where PatternPos ends up, and the RowWait it
// sets, if it sets one.
struct Read {
  std::uint16_t Pos = 0;
  bool Sets = false;
  std::uint16_t Wait = 0;
};

Read ReadEvent(const Bytes& image, std::uint16_t pos, std::uint8_t speed) {
  Read r;
  if (image.At(pos) == SetInstrumentEvent) pos = static_cast<std::uint16_t>(pos + 2);
  r.Pos = pos;
  const std::uint8_t b = image.At(pos);
  if (KindOf(b) == EventKind::Relative) {
    r.Sets = true;
    r.Wait = static_cast<std::uint16_t>(RelativeUnits(b) * speed);
    r.Pos = static_cast<std::uint16_t>(pos + 1);
  } else if (b == RestEvent || b == KeyOffEvent || (b >= FirstNote && b <= LastNote)) {
    r.Sets = true;
    r.Wait = static_cast<std::uint16_t>(image.At(static_cast<std::uint16_t>(pos + 1)) * speed);
    r.Pos = static_cast<std::uint16_t>(pos + 2);
  }
  return r;
}

// A pattern's timing within a row: the first read at the row change (which leaves RowWait
// alone when the pattern starts with its end byte), then the spans in ticks between the
// moments at which RowWait reaches 0 again, up to the one at which the end byte is met.
struct PatternTiming {
  bool FirstSets = false;
  std::uint16_t FirstWait = 0;
  std::vector<std::uint64_t> Ends;  // Ends[k]: ticks from the first span's end to the end of span k + 1
  bool Stuck = false;               // the voice stops on a byte that is no event and never meets the end
};

PatternTiming TimePattern(const Bytes& image, std::uint16_t start, std::uint8_t speed) {
  PatternTiming t;
  const Read first = ReadEvent(image, start, speed);
  t.FirstSets = first.Sets;
  t.FirstWait = first.Wait;
  std::uint16_t pos = first.Pos;
  std::uint64_t total = 0;
  // Every read moves on by at least one byte, so a pattern has at most 65536 of them.
  for (std::size_t reads = 0; reads <= MaxImageSize; ++reads) {
    if (image.At(pos) == EndOfPattern) return t;
    const Read next = ReadEvent(image, pos, speed);
    if (!next.Sets && next.Pos == pos) break;  // it reads the same byte again and again
    total += next.Sets ? Span(next.Wait) : WrappedWait;
    t.Ends.push_back(total);
    pos = next.Pos;
  }
  t.Stuck = true;
  return t;
}

// One voice in the current row: the ticks of its first span, and where its ticks fall.
struct VoiceInRow {
  const PatternTiming* Pattern = nullptr;
  std::uint64_t FirstSpan = 0;
  std::int64_t FirstTick = 0;  // the sample of the voice's first tick in this row
};

// Ticks from the row change to the tick at which the voice meets its end byte.
std::uint64_t TicksToEnd(const VoiceInRow& v) {
  if (v.Pattern->Stuck) return Endless;
  return v.FirstSpan + (v.Pattern->Ends.empty() ? 0 : v.Pattern->Ends.back());
}

// The voice's RowWait after n ticks of the row, n below its TicksToEnd.
std::uint16_t RowWaitAfter(const VoiceInRow& v, std::uint64_t n) {
  if (n < v.FirstSpan) return static_cast<std::uint16_t>(v.FirstSpan - n);
  const std::uint64_t m = n - v.FirstSpan;
  const std::vector<std::uint64_t>& ends = v.Pattern->Ends;
  const auto next = std::upper_bound(ends.begin(), ends.end(), m);
  if (next != ends.end()) return static_cast<std::uint16_t>(*next - m);
  // Stuck: RowWait went 0 at the last read and counts down from 65535 since.
  const std::uint64_t since = m - (ends.empty() ? 0 : ends.back());
  return static_cast<std::uint16_t>(WrappedWait - since % WrappedWait);
}

}  // namespace

LoopLength LoopSamples(const std::uint8_t* bytes, std::size_t size, std::uint32_t rate, int loops, std::int64_t limit) {
  if (size < HeaderSize || loops < 1) return LoopLength{};
  const std::int64_t rows = PlayedRows(ReadSongHeader(bytes).OrderLength);
  return RowChangeSamples(bytes, size, rate, rows * loops, limit);
}

LoopLength RowChangeSamples(const std::uint8_t* bytes, std::size_t size, std::uint32_t rate, std::int64_t changes,
                            std::int64_t limit, std::vector<std::int64_t>* starts,
                            std::vector<RowStart>* rowStarts) {
  LoopLength result;
  const std::uint32_t tickLength = rate / TickDivisor;
  // TickSamples is a 16-bit count compared with the tick length: a longer tick never comes.
  if (size < HeaderSize || tickLength == 0 || tickLength > 65535 || changes < 0) return result;
  const Bytes image{bytes, size};
  const SongHeader h = ReadSongHeader(bytes);
  const auto L = static_cast<std::int64_t>(tickLength);
  const int rows = PlayedRows(h.OrderLength);

  std::map<std::uint16_t, PatternTiming> timings;  // by the pattern's first byte
  auto timing = [&](int row, int voice) -> const PatternTiming& {
    const std::uint8_t number = image.At(static_cast<std::uint16_t>(OrderListOffset + 3 * row + voice));
    const auto entry = static_cast<std::uint16_t>(h.PatternTableOffset + 2 * number);
    const auto word = static_cast<std::uint16_t>(image.At(entry) | image.At(static_cast<std::uint16_t>(entry + 1)) << 8);
    const auto start = static_cast<std::uint16_t>(word - h.SongBase);
    auto it = timings.find(start);
    if (it == timings.end()) it = timings.emplace(start, TimePattern(image, start, h.Speed)).first;
    return it->second;
  };

  // The state that a row change hands to the next row: each voice's TickSamples after the
  // sample of the change, and its RowWait; the voices start in step with both at 0.
  std::array<std::int64_t, VoiceCount> tickSamples{};
  std::array<std::uint16_t, VoiceCount> rowWait{};
  std::int64_t change = -1;  // the sample of the last row change; the voices start "after sample -1"
  int lastEnder = -1;
  // The start of the row about to play: each voice's first tick, from the state the change left.
  auto recordStart = [&](int row) {
    if (!rowStarts) return;
    RowStart s;
    s.Row = row;
    s.Sample = change + 1;
    s.EndedBy = lastEnder;
    for (int v = 0; v < VoiceCount; ++v) s.FirstTick[v] = L - tickSamples[v];
    const std::int64_t latest = *std::max_element(s.FirstTick.begin(), s.FirstTick.end());
    for (int v = 0; v < VoiceCount; ++v) s.TickEarly[v] = (latest - s.FirstTick[v]) * 4 > L;
    rowStarts->push_back(s);
  };
  recordStart(0);

  for (std::int64_t done = 0; done < changes; ++done) {
    const int row = static_cast<int>(done % rows);
    std::array<VoiceInRow, VoiceCount> voice;
    int ender = -1;
    std::int64_t endSample = 0;
    for (int v = 0; v < VoiceCount; ++v) {
      VoiceInRow& in = voice[v];
      in.Pattern = &timing(row, v);
      in.FirstSpan = Span(in.Pattern->FirstSets ? in.Pattern->FirstWait : rowWait[v]);
      // TickSamples counts up to the tick length from the value it had after the change.
      in.FirstTick = change + 1 + (L - tickSamples[v]);
      const std::uint64_t ticks = TicksToEnd(in);
      if (ticks == Endless) continue;
      const std::int64_t sample = in.FirstTick + static_cast<std::int64_t>(ticks - 1) * L;
      // On the same sample the lowest voice meets its end byte first and ends the row.
      if (ender < 0 || sample < endSample) {
        ender = v;
        endSample = sample;
      }
    }
    if (ender < 0) return result;  // Never
    if (endSample + 1 > limit) {
      result.End = LoopEnd::OverLimit;
      return result;
    }
    // The voices before the ender had their whole sample of the change; the voices after it
    // got nothing of it; the ender's tick count starts again from 0.
    for (int v = 0; v < VoiceCount; ++v) {
      if (v == ender) {
        tickSamples[v] = 0;
        rowWait[v] = 0;
        continue;
      }
      const std::int64_t last = v < ender ? endSample : endSample - 1;
      if (last >= voice[v].FirstTick) {
        const std::int64_t sinceFirst = last - voice[v].FirstTick;
        tickSamples[v] = sinceFirst % L + 1;
        rowWait[v] = RowWaitAfter(voice[v], static_cast<std::uint64_t>(sinceFirst / L + 1));
      } else {
        tickSamples[v] += last - change;
        rowWait[v] = RowWaitAfter(voice[v], 0);
      }
    }
    change = endSample;
    lastEnder = ender;
    if (starts) starts->push_back(change + 1);
    recordStart(static_cast<int>((done + 1) % rows));
  }
  result.End = LoopEnd::Within;
  result.Samples = change + 1;
  return result;
}

std::int64_t RowStart::Spread() const {
  const auto [low, high] = std::minmax_element(FirstTick.begin(), FirstTick.end());
  return *high - *low;
}

std::vector<RowStart> RowStarts(const std::uint8_t* bytes, std::size_t size, std::uint32_t rate, std::int64_t rows,
                                std::int64_t limit) {
  std::vector<RowStart> starts;
  if (rows <= 0) return starts;
  RowChangeSamples(bytes, size, rate, rows - 1, limit, nullptr, &starts);
  return starts;
}

}  // namespace songlib
