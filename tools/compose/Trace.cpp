#include "tools/compose/Trace.h"

#include <algorithm>

#include "song/SongImage.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "synth/Sequencer.h"
#include "synth/StepProgram.h"
#include "tools/playback/VoiceRender.h"
#include "tools/playback/OfflinePlayer.h"
#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongTiming.h"

namespace compose {

using playback::RenderCapturing;
using playback::RowChangedInLastSample;
using playback::StartOfflinePlayer;

using songlib::LoopEnd;
using songlib::LoopLength;
using songlib::LoopSamples;

std::uint8_t TracedNote::BaseNote() const { return static_cast<std::uint8_t>(Clamp(Note, FirstNote, LastNote)); }

int Trace::UnitsPerRow(const TracedRow& row) const { return (row.Ticks + TicksPerUnit() - 1) / TicksPerUnit(); }

namespace {

constexpr std::int32_t BlockSize = 4096;

// A program walked from its first step by the rule of how a program ends
// (songfmt::WalkProgramSteps, the rule StepProgram follows). The checker has walked every
// program a played note can reach; the bound only keeps the walk inside the image whatever it
// holds.
struct ProgramShape {
  bool Loops = false;
  int Steps = 0;                 // steps decoded before it stays or loops
  std::uint16_t StayPos = 0;     // image offset of the step it stays on
  std::int8_t StayOffset = 0;    // that step's note offset
  int LowestOffset = 0;          // the lowest and highest note offsets of the steps decoded
  int HighestOffset = 0;
};

ProgramShape WalkProgram(std::uint8_t program, std::size_t size) {
  ProgramShape shape;
  const std::uint16_t start = ProgramStart(program);
  auto at = [&](int step) { return static_cast<std::uint16_t>(start + songfmt::StepSize * step); };
  auto offsetOf = [&](int step) { return ReadByte(at(step)) - songfmt::NoteOffsetBias; };
  auto controlOf = [&](int step, bool decoded) {
    const std::uint16_t pos = at(step);
    if (pos + songfmt::StepSize > size) return -1;
    if (decoded) {
      const int offset = offsetOf(step);
      shape.LowestOffset = step == 0 ? offset : std::min(shape.LowestOffset, offset);
      shape.HighestOffset = step == 0 ? offset : std::max(shape.HighestOffset, offset);
    }
    return ReadByte(static_cast<std::uint16_t>(pos + 3)) >> 4;
  };
  const songfmt::ProgramWalk walk = songfmt::WalkProgramSteps(controlOf, static_cast<int>(size / songfmt::StepSize));
  shape.Steps = walk.Steps;
  shape.Loops = walk.End == songfmt::ProgramEnd::Loops;
  if (walk.End == songfmt::ProgramEnd::Stays) {
    shape.StayPos = at(walk.Steps - 1);
    shape.StayOffset = static_cast<std::int8_t>(offsetOf(walk.Steps - 1));
  }
  return shape;
}

// An instrument's entry, and what its program does.
TracedInstrument DescribeInstrument(std::uint8_t number, std::size_t size) {
  TracedInstrument t;
  const auto entry = static_cast<std::uint16_t>(InstrumentTableOffset + songfmt::InstrumentSize * number);
  t.Program = ReadByte(entry);
  t.Attack = static_cast<std::uint8_t>(ReadByte(static_cast<std::uint16_t>(entry + 1)) >> 4);
  t.Decay = static_cast<std::uint8_t>(ReadByte(static_cast<std::uint16_t>(entry + 1)) & 15);
  t.Sustain = static_cast<std::uint8_t>(ReadByte(static_cast<std::uint16_t>(entry + 2)) >> 4);
  t.Release = static_cast<std::uint8_t>(ReadByte(static_cast<std::uint16_t>(entry + 2)) & 15);
  const std::uint16_t first = ProgramStart(t.Program);
  t.FirstOffset = ReadByte(first) - songfmt::NoteOffsetBias;
  t.FirstWidth = static_cast<std::uint16_t>(ReadByte(static_cast<std::uint16_t>(first + 2)) << 4 |
                                            (ReadByte(static_cast<std::uint16_t>(first + 3)) & 15));
  const ProgramShape walk = WalkProgram(t.Program, size);
  t.Loops = walk.Loops;
  t.StepCount = walk.Steps;
  t.LowestOffset = walk.LowestOffset;
  t.HighestOffset = walk.HighestOffset;
  return t;
}

// The event at a pattern position, as ReadPatternEvent takes it: an instrument change before
// it (its operand replaces instrument), then whether the event starts a note.
bool StartsNote(std::uint16_t pos, std::uint8_t& instrument) {
  if (ReadByte(pos) == SetInstrumentEvent) {
    instrument = ReadByte(static_cast<std::uint16_t>(pos + 1));
    pos = static_cast<std::uint16_t>(pos + 2);
  }
  const songfmt::EventKind kind = songfmt::KindOf(ReadByte(pos));
  return kind == songfmt::EventKind::Note || kind == songfmt::EventKind::Relative;
}

std::string LoopTooLong(const TraceOptions& options) {
  return "the loop lasts longer than " + std::to_string(options.MaxSeconds / 60) + " minutes, which the tools do not follow";
}

class Tracer {
 public:
  Tracer(std::size_t size, const TraceOptions& options, Trace& trace) : size_(size), options_(options), t_(trace) {}

  bool Run(std::string& problem) {
    t_.Rate = SampleRate;
    t_.TickLength = SampleRate / TickDivisor;
    t_.Speed = Speed;
    const std::int64_t rowChanges = static_cast<std::int64_t>(PlayedRows(OrderLength)) * options_.Loops;
    const std::int64_t maxSamples = options_.MaxSeconds * SampleRate;
    // The voices' first events were read when they started, before the first sample.
    for (int v = 0; options_.Notes && v < VoiceCount; ++v) {
      if (EnvState[v] != Idle) StartNoteOf(v, 0, Instrument[v], 0);
      wasSustain_[v] = EnvState[v] == Sustain;
    }
    BeginRow(0);
    std::int64_t seen = 0;
    while (seen < rowChanges) {
      if (i_ >= maxSamples) {
        problem = LoopTooLong(options_);
        return false;
      }
      if (PlayToTick()) continue;
      if (PlayOneSample()) {
        ++seen;
        EndRow();
        if (seen < rowChanges) BeginRow(i_);
      }
    }
    if (!t_.Rows.empty() && t_.Rows.back().End == 0) EndRow();
    t_.Samples = i_;
    // The notes that the last order advance read belong to the next loop.
    const int playings = static_cast<int>(t_.Rows.size());
    for (std::size_t n = 0; n < t_.Notes.size(); ++n) {
      if (t_.Notes[n].Playing >= playings) cut_.push_back(static_cast<std::int32_t>(n));
    }
    LeaveOutCutNotes();
    for (TracedNote& n : t_.Notes) {
      if (n.End == 0 || n.End > i_) n.End = i_;
      const TracedRow& row = t_.Rows[n.Playing];
      // A note starts at its voice's tick; the voices' ticks lie within a few samples of the
      // grid, which counts whole ticks from the row's first sample.
      const std::int64_t into = std::max<std::int64_t>(0, n.Start - row.Start + t_.TickLength / 2) / t_.TickLength;
      n.Tick = row.FirstTick + static_cast<int>(std::min<std::int64_t>(into, std::max(0, row.Ticks - 1)));
    }
    return true;
  }

 private:
  void StartNoteOf(int v, std::int64_t sample, std::uint8_t instrument, int playing) {
    // A note that the first note of a new row replaces within a tick is an event of the old row
    // read by a voice whose ticks run ahead of the voice that ended it: it never reached a
    // second tick, and it is left out.
    if (current_[v] >= 0) {
      TracedNote& last = t_.Notes[current_[v]];
      last.End = sample;
      if (sample - last.Start < t_.TickLength && last.Playing != playing) cut_.push_back(current_[v]);
    }
    TracedNote n;
    n.Voice = v;
    n.Playing = playing;
    n.Start = sample;
    n.Silent = sample;
    n.Note = Note[v];
    n.Instrument = instrument;
    current_[v] = static_cast<std::int32_t>(t_.Notes.size());
    t_.Notes.push_back(n);
    if (instrument >= t_.Instruments.size()) t_.Instruments.resize(instrument + 1u);
    if (!described_[instrument]) {
      t_.Instruments[instrument] = DescribeInstrument(instrument, size_);
      described_[instrument] = true;
    }
  }

  // Removes the notes that were cut off, and renumbers the grid's references.
  void LeaveOutCutNotes() {
    std::vector<std::int32_t> renumbered(t_.Notes.size());
    std::vector<bool> cut(t_.Notes.size());
    for (std::int32_t n : cut_) cut[static_cast<std::size_t>(n)] = true;
    std::vector<TracedNote> kept;
    for (std::size_t n = 0; n < t_.Notes.size(); ++n) {
      renumbered[n] = cut[n] ? -1 : static_cast<std::int32_t>(kept.size());
      if (!cut[n]) kept.push_back(t_.Notes[n]);
    }
    t_.Notes = std::move(kept);
    for (auto& ticks : t_.Ticks) {
      for (VoiceTick& tick : ticks) {
        if (tick.Note >= 0) tick.Note = renumbered[static_cast<std::size_t>(tick.Note)];
      }
    }
  }

  // Whether the voice's program loops or has decoded the step it stays on (its note offset is in
  // force and the program rests there).
  bool Settled(int v) {
    const std::uint8_t program = ProgramIndex[v];
    if (!walked_[program]) {
      stays_[program] = WalkProgram(program, size_);
      walked_[program] = true;
    }
    const ProgramShape& walk = stays_[program];
    return walk.Loops || (ProgramPos[v] == walk.StayPos && Step[v].NoteOffset == walk.StayOffset);
  }

  // Renders, in one call, the samples before the next voice's tick (and up to the next grid
  // point): in them no event is read and no row can end. A voice ticks in the sample that it
  // begins with TickSamples at the tick length. False if a tick is due at once.
  bool PlayToTick() {
    std::int64_t ahead = t_.TickLength;
    for (int v = 0; v < VoiceCount; ++v) ahead = std::min<std::int64_t>(ahead, t_.TickLength - TickSamples[v]);
    if (options_.Notes) ahead = std::min(ahead, nextGridSample_ + 1 - i_);
    ahead = std::min<std::int64_t>(ahead, BlockSize - fill_);
    if (ahead <= 0) return false;
    Render(static_cast<std::int32_t>(ahead));
    if (options_.Notes) {
      NoteHeard(i_ - 1);
      if (i_ - 1 == nextGridSample_) TakeGridTick();
    }
    return true;
  }

  // Renders count samples into the block for the sink (or, without a sink, into the block all
  // the same, as the capturing render writes every voice's output).
  void Render(std::int32_t count) {
    std::int32_t* const voices[VoiceCount] = {voices_[0] + fill_, voices_[1] + fill_, voices_[2] + fill_};
    RenderCapturing(mix_ + fill_, voices, count);
    i_ += count;
    fill_ += count;
    if (fill_ == BlockSize) Flush();
  }

  // Notes heard at a sample: their last-heard sample moves on.
  void NoteHeard(std::int64_t sample) {
    for (int v = 0; v < VoiceCount; ++v) {
      if (current_[v] >= 0 && (Step[v].Waveform & PulseFlag) && EnvLevel[v] >= HeardLevel) {
        t_.Notes[current_[v]].Silent = sample + 1;
      }
    }
  }

  void TakeGridTick() {
    for (int v = 0; v < VoiceCount; ++v) {
      VoiceTick tick;
      tick.PlayNote = PlayNote[v];
      tick.Pulse = (Step[v].Waveform & PulseFlag) != 0;
      tick.PulseWidth = Step[v].PulseWidth;
      tick.Level = EnvLevel[v];
      tick.Note = current_[v];
      tick.Settled = Settled(v);
      t_.Ticks[v].push_back(tick);
    }
    ++t_.Rows.back().Ticks;
    nextGridSample_ += t_.TickLength;
  }

  // Plays one sample; true if the order list moved on in it.
  bool PlayOneSample() {
    const std::uint32_t tickLength = t_.TickLength;
    bool willRead[VoiceCount] = {};
    std::uint16_t readAt[VoiceCount] = {};
    std::uint8_t instrumentBefore[VoiceCount] = {};
    for (int v = 0; options_.Notes && v < VoiceCount; ++v) {
      // The render loop reads an event for the voice if it ticks with its wait running out in
      // front of anything but the end byte.
      willRead[v] = TickSamples[v] == tickLength && RowWait[v] == 1 && ReadByte(PatternPos[v]) != EndOfPattern;
      readAt[v] = PatternPos[v];
      instrumentBefore[v] = Instrument[v];
    }
    const std::int64_t sample = i_;
    Render(1);
    const bool changed = RowChangedInLastSample();
    // In a row change only the voices before the one that met its end byte were served.
    int served = VoiceCount;
    if (changed) {
      for (int v = 0; v < VoiceCount; ++v) {
        if (TickSamples[v] == 0) {
          served = v;
          break;
        }
      }
    }
    const int oldRow = static_cast<int>(t_.Rows.size()) - 1;
    for (int v = 0; options_.Notes && v < VoiceCount; ++v) {
      if (willRead[v] && v < served) {
        // Note[v] is this note's value unless the order advance starts another note in the
        // same sample, which replaces it.
        std::uint8_t instrument = instrumentBefore[v];
        if (StartsNote(readAt[v], instrument)) StartNoteOf(v, sample, instrument, oldRow);
      }
      if (changed) {
        std::uint8_t instrument = 0;  // the order advance selects instrument 0
        if (StartsNote(PatternStart(ReadByte(OrderPos[v])), instrument)) StartNoteOf(v, sample, instrument, oldRow + 1);
      }
      if (wasSustain_[v] && EnvState[v] == Release && current_[v] >= 0) t_.Notes[current_[v]].Release = sample;
      wasSustain_[v] = EnvState[v] == Sustain;
    }
    if (options_.Notes) NoteHeard(sample);
    if (options_.Notes && sample == nextGridSample_) TakeGridTick();
    return changed;
  }

  void BeginRow(std::int64_t start) {
    Flush();
    TracedRow row;
    row.Row = OrderStep[0] / 3;
    row.Start = start;
    row.FirstTick = static_cast<int>(t_.Ticks[0].size());
    t_.Rows.push_back(row);
    nextGridSample_ = start + t_.TickLength / 2;
    if (options_.Sink) options_.Sink->BeginRow(static_cast<int>(t_.Rows.size()) - 1);
  }

  void EndRow() {
    Flush();
    t_.Rows.back().End = i_;
  }

  void Flush() {
    if (fill_ > 0 && options_.Sink) {
      const std::int32_t* const voices[VoiceCount] = {voices_[0], voices_[1], voices_[2]};
      options_.Sink->Samples(mix_, voices, fill_);
    }
    fill_ = 0;
  }

  std::size_t size_;
  const TraceOptions& options_;
  Trace& t_;
  std::int64_t i_ = 0;                    // samples rendered
  std::int64_t nextGridSample_ = 0;       // the sample after which the next grid tick is taken
  std::int32_t current_[VoiceCount] = {-1, -1, -1};
  bool wasSustain_[VoiceCount] = {};
  std::vector<std::int32_t> cut_;         // notes to leave out
  bool described_[256] = {};
  bool walked_[256] = {};
  ProgramShape stays_[256];
  std::int16_t mix_[BlockSize];
  std::int32_t voices_[VoiceCount][BlockSize];
  std::int32_t fill_ = 0;
};

}  // namespace

bool TraceSong(const std::uint8_t* image, std::size_t size, const TraceOptions& options, Trace& trace,
               std::string& problem) {
  trace = Trace{};
  // The loop's length is known from the pattern bytes: a loop too long is refused before a
  // sample of it is played.
  const LoopLength length = LoopSamples(image, size, options.Rate, options.Loops,
                                        options.MaxSeconds * static_cast<std::int64_t>(options.Rate));
  if (length.End != LoopEnd::Within) {
    problem = LoopTooLong(options);
    return false;
  }
  StartOfflinePlayer(image, options.Rate);
  Tracer tracer(size, options, trace);
  return tracer.Run(problem);
}

}  // namespace compose
