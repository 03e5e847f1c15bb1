#include "tools/compose/Midi.h"

#include <algorithm>
#include <map>

#include "song/SongImage.h"
#include "synth/StepProgram.h"

namespace compose {

using songlib::BarChords;
using songlib::ChordsOfRow;
using songlib::InstrumentName;
using songlib::SectionOf;
using songlib::SongAnnotations;

namespace {

// General MIDI programs, counted from 0.
constexpr int SynthBass = 38;
constexpr int SquareLead = 80;
constexpr int SawLead = 81;
constexpr int WarmPad = 89;
constexpr int Pizzicato = 45;
// General MIDI percussion keys.
constexpr int BassDrum = 36, Snare = 38, ClosedHat = 42;
constexpr int Toms[] = {41, 43, 45, 47, 48, 50};  // low floor to high

constexpr int KeyOfA4 = 69;  // note 60 sounds at 440 Hz

int KeyOf(int note) { return note - 60 + KeyOfA4; }

// The score's grid: each row playing begins its length in units after the one before, and a
// sample falls on the nearest unit of its row.
class ScoreGrid {
 public:
  explicit ScoreGrid(const Trace& trace) : trace_(trace) {
    std::int64_t unit = 0;
    for (const TracedRow& row : trace.Rows) {
      rowUnit_.push_back(unit);
      unit += trace.UnitsPerRow(row);
    }
    rowUnit_.push_back(unit);
  }
  std::int64_t RowStart(std::size_t playing) const { return rowUnit_[playing]; }
  // Where a note of a row playing begins: on its row's units, the last one at the latest (a
  // note that the order advance reads belongs to the new row, though it is read in the last
  // sample of the old one).
  std::int64_t StartUnit(const TracedNote& note) const {
    const std::int64_t units = rowUnit_[note.Playing + 1] - rowUnit_[note.Playing];
    return rowUnit_[note.Playing] + std::min(Into(trace_.Rows[note.Playing], note.Start), units - 1);
  }
  // Where a sample falls that ends a note: on the units of its row, its end at the latest.
  std::int64_t EndUnit(std::int64_t sample) const {
    for (std::size_t p = 0; p < trace_.Rows.size(); ++p) {
      if (sample < trace_.Rows[p].End || p + 1 == trace_.Rows.size()) {
        return rowUnit_[p] + std::min(Into(trace_.Rows[p], sample), rowUnit_[p + 1] - rowUnit_[p]);
      }
    }
    return 0;
  }

 private:
  // The unit of a row nearest to a sample.
  std::int64_t Into(const TracedRow& row, std::int64_t sample) const {
    const std::int64_t unitSamples = static_cast<std::int64_t>(trace_.TickLength) * trace_.TicksPerUnit();
    return std::max<std::int64_t>(0, sample - row.Start + unitSamples / 2) / unitSamples;
  }

  const Trace& trace_;
  std::vector<std::int64_t> rowUnit_;
};

void Put16(std::string& out, int v) {
  out += static_cast<char>(v >> 8 & 0xFF);
  out += static_cast<char>(v & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, static_cast<int>(v >> 16));
  Put16(out, static_cast<int>(v & 0xFFFF));
}
// A variable-length quantity: seven bits a byte, most significant first, the high bit set on
// every byte but the last.
void PutVarLength(std::string& out, std::uint32_t v) {
  char bytes[5];
  int n = 0;
  do {
    bytes[n++] = static_cast<char>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out += static_cast<char>(bytes[--n] | 0x80);
  out += bytes[0];
}

// A track's events before they are written: at a tick, in the order they were added.
struct Event {
  std::int64_t Tick;
  int Order;        // note offs before anything else at the same tick, then in the order added
  std::string Bytes;
};

class Track {
 public:
  void Meta(std::int64_t tick, int type, const std::string& data) {
    std::string e;
    e += static_cast<char>(0xFF);
    e += static_cast<char>(type);
    PutVarLength(e, static_cast<std::uint32_t>(data.size()));
    Add(tick, 1, e + data);
  }
  void Channel(std::int64_t tick, int order, int status, int a, int b, bool twoBytes = true) {
    std::string e;
    e += static_cast<char>(status);
    e += static_cast<char>(a);
    if (twoBytes) e += static_cast<char>(b);
    Add(tick, order, e);
  }
  std::string Chunk() {
    std::stable_sort(events_.begin(), events_.end(), [](const Event& x, const Event& y) {
      return x.Tick != y.Tick ? x.Tick < y.Tick : x.Order < y.Order;
    });
    std::string body;
    std::int64_t at = 0;
    for (const Event& e : events_) {
      PutVarLength(body, static_cast<std::uint32_t>(e.Tick - at));
      body += e.Bytes;
      at = e.Tick;
    }
    body += std::string("\x00\xFF\x2F\x00", 4);  // end of track
    std::string chunk = "MTrk";
    Put32(chunk, static_cast<std::uint32_t>(body.size()));
    return chunk + body;
  }

 private:
  void Add(std::int64_t tick, int order, const std::string& bytes) {
    events_.push_back({tick, order, bytes});
  }
  std::vector<Event> events_;
};

}  // namespace

int DrumKey(const TracedInstrument& instrument, int baseNote) {
  // A fall of two octaves and more from the note is a bass drum's thump. Pitches jumping about
  // an octave and a half and more above the note, round and round, are noise: a hat when it
  // dies within a few ticks (decay 4 or less, 24 ms or less to silence), a snare otherwise.
  if (instrument.HighestOffset <= 0 && instrument.LowestOffset <= -24) return BassDrum;
  if (instrument.Loops && instrument.LowestOffset >= 18) return instrument.Decay <= 4 ? ClosedHat : Snare;
  // Otherwise a drum strikes from above its note: a strike of four octaves or more is a hat,
  // three a snare, one and a half a bass drum; lower strikes are toms, pitched by their note.
  if (instrument.FirstOffset >= 48) return ClosedHat;
  if (instrument.FirstOffset >= 32) return Snare;
  if (instrument.FirstOffset >= 18) return BassDrum;
  const int key = KeyOf(baseNote);
  const int index = std::clamp((key - 39) / 4, 0, 5);
  return Toms[index];
}

int MelodicProgram(const TracedInstrument& instrument, int typicalNote) {
  if (KeyOf(typicalNote) < 48) return SynthBass;  // mostly below C3
  if (instrument.Attack >= 5) return WarmPad;     // a slow swell, 56 ms and more
  if (instrument.Sustain <= 4) return Pizzicato;  // plucked: it falls to a third of its level or less
  const bool narrow = instrument.FirstWidth < 1536 || instrument.FirstWidth > 2560;
  return narrow ? SawLead : SquareLead;           // a reedy narrow pulse, or a square
}

MidiSong MidiOfTrace(const Trace& trace, const std::uint8_t* image, const SongAnnotations& notes, const std::string& title) {
  MidiSong song;
  const ScoreGrid grid(trace);
  song.Title = title;
  const int ticksPerUnit = trace.TicksPerUnit();
  song.TicksPerQuarter = 4 * ticksPerUnit;
  song.MicrosecondsPerQuarter =
      static_cast<std::int64_t>(4) * ticksPerUnit * trace.TickLength * 1000000 / trace.Rate;
  // The time signature: beats of a sixteenth, eighth, quarter, half or whole note.
  const int beat = notes.BeatUnits;
  int power = -1;
  for (int p = 0; p <= 4; ++p) {
    if (16 >> p == beat) power = p;
  }
  if (power >= 0 && notes.BarUnits % beat == 0) {
    song.Numerator = notes.BarUnits / beat;
    song.DenominatorPower = power;
  } else {
    song.Numerator = notes.BarUnits;  // so many sixteenths
    song.DenominatorPower = 4;
  }

  for (std::size_t i = 0; i < trace.Instruments.size(); ++i) song.InstrumentNames.push_back(InstrumentName(notes, static_cast<int>(i)));
  // An instrument's typical note: the median of the base notes it plays.
  std::map<int, std::vector<int>> played;
  for (const TracedNote& n : trace.Notes) played[n.Instrument].push_back(n.BaseNote());
  song.Programs.assign(trace.Instruments.size(), SquareLead);
  for (auto& [instrument, bases] : played) {
    std::nth_element(bases.begin(), bases.begin() + static_cast<std::ptrdiff_t>(bases.size() / 2), bases.end());
    song.Programs[instrument] = MelodicProgram(trace.Instruments[instrument], bases[bases.size() / 2]);
  }
  // The source's own choice (midi N on the instrument) before the guess.
  for (std::size_t i = 0; i < song.Programs.size() && i < notes.InstrumentMidiPrograms.size(); ++i) {
    if (notes.InstrumentMidiPrograms[i] >= 0) song.Programs[i] = notes.InstrumentMidiPrograms[i];
  }

  for (const TracedNote& n : trace.Notes) {
    const TracedInstrument& instrument = trace.Instruments[n.Instrument];
    MidiNote m;
    m.Voice = n.Voice;
    m.Instrument = n.Instrument;
    m.On = grid.StartUnit(n) * ticksPerUnit;
    // A note ends at the next note of its voice, at the key off that releases it, or where it
    // falls below hearing (a drum's hit, a plucked note), whichever comes first.
    std::int64_t end = n.End;
    if (n.Release >= 0) end = std::min(end, n.Release);
    if (instrument.Drum() || instrument.Sustain * FullLevel / 15 < HeardLevel) end = std::min(end, std::max(n.Silent, n.Start));
    m.Off = std::max(m.On + ticksPerUnit, grid.EndUnit(end) * ticksPerUnit);
    if (instrument.Drum()) {
      m.Channel = PercussionChannel;
      m.Key = DrumKey(instrument, n.BaseNote());
    } else {
      m.Channel = n.Voice;
      m.Key = KeyOf(n.BaseNote());
    }
    song.Notes.push_back(m);
  }
  std::stable_sort(song.Notes.begin(), song.Notes.end(), [](const MidiNote& a, const MidiNote& b) {
    return a.Voice != b.Voice ? a.Voice < b.Voice : a.On < b.On;
  });
  // A note of a voice ends before the voice's next note on the same key begins.
  for (std::size_t i = 0; i + 1 < song.Notes.size(); ++i) {
    MidiNote& a = song.Notes[i];
    for (std::size_t j = i + 1; j < song.Notes.size() && song.Notes[j].Voice == a.Voice && song.Notes[j].On < a.Off; ++j) {
      if (song.Notes[j].Key == a.Key && song.Notes[j].Channel == a.Channel) a.Off = std::max(a.On, song.Notes[j].On);
    }
  }

  for (std::size_t p = 0; p < trace.Rows.size(); ++p) {
    const TracedRow& row = trace.Rows[p];
    const std::string section = SectionOf(notes, row.Row);
    const std::int64_t rowTick = grid.RowStart(p) * ticksPerUnit;
    song.Markers.push_back({rowTick, "row " + std::to_string(row.Row) + (section.empty() ? "" : " " + section)});
    const int patterns[3] = {image[OrderListOffset + 3 * row.Row], image[OrderListOffset + 3 * row.Row + 1],
                             image[OrderListOffset + 3 * row.Row + 2]};
    const std::vector<BarChords>* chords = ChordsOfRow(notes, row.Row, patterns);
    if (!chords) continue;
    for (std::size_t b = 0; b < chords->size(); ++b) {
      const BarChords& bar = (*chords)[b];
      for (std::size_t c = 0; c < bar.size(); ++c) {
        const std::int64_t unit = static_cast<std::int64_t>(b) * notes.BarUnits +
                                  static_cast<std::int64_t>(c) * notes.BarUnits / static_cast<std::int64_t>(bar.size());
        if (unit < trace.UnitsPerRow(row)) song.Chords.push_back({rowTick + unit * ticksPerUnit, bar[c].Text});
      }
    }
  }
  return song;
}

std::string MidiFileBytes(const MidiSong& song) {
  std::string file = "MThd";
  Put32(file, 6);
  Put16(file, 1);                        // format 1: tracks played together
  Put16(file, 1 + VoiceCount);
  Put16(file, song.TicksPerQuarter);

  Track conductor;
  conductor.Meta(0, 0x03, song.Title);   // track name
  std::string tempo;
  tempo += static_cast<char>(song.MicrosecondsPerQuarter >> 16 & 0xFF);
  tempo += static_cast<char>(song.MicrosecondsPerQuarter >> 8 & 0xFF);
  tempo += static_cast<char>(song.MicrosecondsPerQuarter & 0xFF);
  conductor.Meta(0, 0x51, tempo);
  // Numerator, denominator as a power of two, 24 clocks a click, 8 thirty-seconds a quarter.
  conductor.Meta(0, 0x58, std::string{static_cast<char>(song.Numerator), static_cast<char>(song.DenominatorPower), 24, 8});
  for (const auto& [tick, text] : song.Markers) conductor.Meta(tick, 0x06, text);
  for (const auto& [tick, text] : song.Chords) conductor.Meta(tick, 0x01, text);
  file += conductor.Chunk();

  const char* const roles[VoiceCount] = {"voice 0 (bass)", "voice 1 (lead)", "voice 2"};
  for (int v = 0; v < VoiceCount; ++v) {
    Track track;
    track.Meta(0, 0x03, roles[v]);
    int lastInstrument = -1;
    for (const MidiNote& n : song.Notes) {
      if (n.Voice != v) continue;
      if (n.Instrument != lastInstrument) {
        // The instrument's name, and its program on the voice's own channel (the percussion
        // channel has none).
        track.Meta(n.On, 0x04, song.InstrumentNames[n.Instrument]);
        if (n.Channel != PercussionChannel) track.Channel(n.On, 1, 0xC0 | n.Channel, song.Programs[n.Instrument], 0, false);
        lastInstrument = n.Instrument;
      }
      track.Channel(n.On, 2, 0x90 | n.Channel, n.Key, 100);
      track.Channel(n.Off, 0, 0x80 | n.Channel, n.Key, 64);
    }
    file += track.Chunk();
  }
  return file;
}

}  // namespace compose
