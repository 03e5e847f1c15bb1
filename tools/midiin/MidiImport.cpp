/*
 * Turns the notes of a parsed MIDI file into the source text of a song for a player of three
 * voices. Importer::Run fixes the sources, the grid of units and the bar length in that order,
 * because each step reads what the one before stored. PlaceVoice then thins each voice to one note
 * at a time, Timeline turns those notes into gapless segments, and WriteSource cuts the segments
 * into patterns and an order list. The text must pass AssembleSong before the import succeeds.
 * Warnings are gathered along the way and worded at the end. The parsers after the class read the
 * user's choice of voices and drums.
 */
#include "tools/midiin/MidiImport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongFormat.h"

namespace midiin {

using songlib::SongAnnotations;
using songlib::SpelledNoteName;

using songlib::AssembleSong;

namespace {

// A key becomes a note by subtracting 69 and adding 60, so the note range 1 to 97 stands for keys
// 10 to 106.
constexpr int KeyOfA4 = 69;            // the player's note 60 sounds at 440 Hz, MIDI's key 69
constexpr int FirstNote = 1, LastNote = 97;
constexpr int MaxDuration = 255;       // the longest event a duration byte holds
constexpr int MaxRows = 85;            // the most rows an order list plays
constexpr int WarningsOfAKind = 12;    // then one line counts the rest
constexpr int MaxImageBytes = 65536;
// The division comes first: 65536 / 6 gives 10922 two-byte events for each of three voices, and
// 255 units apiece make 2785110 units.
constexpr std::int64_t MaxSongUnits = std::int64_t{MaxImageBytes} / (3 * 2) * MaxDuration;
constexpr int Candidates[] = {4, 8, 6, 12, 16};  // grids tried, coarsest first: units a quarter note
constexpr int Toms[] = {41, 43, 45, 47, 48, 50};  // General MIDI's toms, low floor to high

// General MIDI's percussion keys 35 to 81, for the messages.
constexpr const char* PercussionNames[] = {
    "acoustic bass drum", "bass drum", "side stick", "acoustic snare", "hand clap", "electric snare", "low floor tom",
    "closed hi-hat", "high floor tom", "pedal hi-hat", "low tom", "open hi-hat", "low-mid tom", "hi-mid tom",
    "crash cymbal", "high tom", "ride cymbal", "chinese cymbal", "ride bell", "tambourine", "splash cymbal", "cowbell",
    "crash cymbal 2", "vibraslap", "ride cymbal 2", "hi bongo", "low bongo", "mute hi conga", "open hi conga",
    "low conga", "high timbale", "low timbale", "high agogo", "low agogo", "cabasa", "maracas", "short whistle",
    "long whistle", "short guiro", "long guiro", "claves", "hi wood block", "low wood block", "mute cuica",
    "open cuica", "mute triangle", "open triangle"};

std::string KeyText(int key) {
  std::string text = "key " + std::to_string(key);
  // The table's first entry is key 35, so key 56 reads entry 21, "cowbell". Keys outside 35 to 81
  // have no entry and are shown by number alone.
  if (key >= 35 && key <= 81) text += std::string(" (") + PercussionNames[key - 35] + ")";
  return text;
}

// These words are also the instrument names in the written source, and DrumInstrument finds an
// existing drum by them, so they must stay distinct from the names that ToneInstrument gives.
const char* DrumName(DrumChoice d) {
  switch (d) {
    case DrumChoice::Kick: return "kick";
    case DrumChoice::Snare: return "snare";
    case DrumChoice::Hat: return "hat";
    case DrumChoice::Tom: return "tom";
    case DrumChoice::None: break;
  }
  return "none";
}

// Of drum hits that start together, the one kept: kick, snare, tom, hat.
int DrumRank(DrumChoice d) {
  // Better compares only the order of these ranks. They are all different, so two hits tie only
  // when they are the same kind of drum.
  switch (d) {
    case DrumChoice::Kick: return 4;
    case DrumChoice::Snare: return 3;
    case DrumChoice::Tom: return 2;
    case DrumChoice::Hat: return 1;
    case DrumChoice::None: break;
  }
  return 0;
}

// The player notes of the drum instruments: the pitch that each strikes from.
constexpr int KickNote = 48, SnareNote = 39, HatNote = 51;
int TomNote(int key) {
  // Pitched as the MIDI export reads a tom back: one of six heights.
  int best = 0;
  // The nearest tom wins, and the strict comparison leaves a tie with the lower one: key 42 lies
  // between 41 and 43 and takes 41, note 30. Keys that are no tom can come here through the user's
  // drum choices; key 60 takes the highest, note 50.
  for (int i = 1; i < 6; ++i) {
    if (std::abs(Toms[i] - key) < std::abs(Toms[best] - key)) best = i;
  }
  return 30 + 4 * best;  // key 39 + 4i
}

// A note of a voice on the grid of units.
struct Placed {
  std::size_t Source = 0;   // index in MidiFileData::Notes
  int Key = 0;
  bool Drum = false;
  DrumChoice Choice = DrumChoice::None;
  // In units, with End one past the last. PlaceVoice makes End at least Start + 1 and later cuts
  // it back to the next note's start.
  std::int64_t Start = 0, End = 0;
  int Note = 0;             // the player's note
  int Instrument = 0;
};

struct Warning {
  // The place is kept as a unit and worded as bar and beat only in FinishWarnings, because
  // ChooseGrid already warns before the bar length is known.
  std::int64_t Unit = 0;
  int Kind = 0;
  std::string Text;
};

// The order must match KindPlural, which is indexed by these values. Kinds stays last: it sizes
// that table and the counters in FinishWarnings.
enum WarningKind { Together, Overlap, Range, Long, Tempo, Meter, Drum, Other, Kinds };

const char* const KindPlural[Kinds] = {"notes that start together", "notes that overlap", "notes out of range",
                                       "long notes", "tempo changes", "time-signature changes", "drum keys",
                                       "other things"};

// One stretch of a voice's events: a note, a key off or a rest, at a unit for so many units.
struct Segment {
  // Off is the gap after a pitched note and begins with its key off. Rest leaves the voice as it
  // is.
  enum class Kind { Note, Off, Rest } What = Kind::Rest;
  std::int64_t Start = 0, Length = 0;
  int Note = 0, Instrument = 0;
};

// Good for one Run: the placed notes, instruments and warnings pile up in the members and are not
// cleared. The file, options and result are held by reference and must outlive the object.
class Importer {
 public:
  Importer(const MidiFileData& file, const MidiImportOptions& options, MidiImportResult& result)
      : f_(file), o_(options), r_(result) {}

  // On failure problem is set and the result gets no summary and no warnings, since both are
  // filled in after the last check. Voices are placed in the order 0, 1, 2, which also settles the
  // numbering of the instruments.
  bool Run(std::string& problem) {
    if (!ChooseSources(problem)) return false;
    ChooseGrid();
    ChooseBars();
    for (int v = 0; v < 3; ++v) PlaceVoice(v);
    // The song lasts to the end of the file, silence included. The notes are looked at as well
    // because a note is at least one unit long: one that starts in the last unit's rounding can
    // end a unit past the file's end.
    std::int64_t end = UnitOf(f_.EndTick);
    for (int v = 0; v < 3; ++v) {
      for (const Placed& p : placed_[v]) end = std::max(end, p.End);
    }
    // Every note takes two bytes of the image at least.
    if (notes_ > MaxImageBytes / 2) {
      problem = std::to_string(notes_) + " notes in the voices, more than a song image holds (two bytes a note, 65536 bytes): "
                "choose fewer voices (--voices) or a shorter file";
      return false;
    }
    // Rounds up to whole bars: 33 units in bars of 16 give (33 + 15) / 16 = 3 bars. An empty file
    // still gets one bar, so the order list has a row.
    bars_ = std::max<std::int64_t>(1, (end + barUnits_ - 1) / barUnits_);
    // Every 255 units of a voice take an event of two bytes at least: past this length the
    // song's rests alone would fill an image, and nothing is written.
    if (bars_ * barUnits_ > MaxSongUnits) {
      problem = "the file lasts " + std::to_string(bars_) + " bars of " + std::to_string(barUnits_) +
                " units, longer than a song image holds (its rests alone would take over 65536 bytes)";
      return false;
    }
    // The fewest bars a row that keep the order list within 85 rows: 85 bars go one to a row, 86
    // go two to a row and make 43 rows.
    barsPerRow_ = static_cast<int>((bars_ + MaxRows - 1) / MaxRows);
    songEnd_ = bars_ * barUnits_;
    // Must follow songEnd_, up to which Timeline fills each voice.
    for (int v = 0; v < 3; ++v) timelines_[v] = Timeline(v);
    WriteSource();
    // What is written must assemble: a source that does not is the importer's fault or an image
    // over the format's size.
    std::vector<std::uint8_t> image;
    std::string error;
    // The assembled image is used only for its size in the summary. If assembly fails, the result
    // already holds the source text, so a caller must go by the return value.
    if (!AssembleSong(r_.Source, "the imported song", image, error)) {
      problem = "the song made from it does not assemble (" + error + ")";
      if (error.find("65536") != std::string::npos) problem += ": choose fewer or shorter voices";
      return false;
    }
    FinishWarnings();
    std::ostringstream s;
    s << o_.Name << ": " << notes_ << (notes_ == 1 ? " note" : " notes") << " in " << bars_ << (bars_ == 1 ? " bar" : " bars")
      << " of " << barUnits_ << " units, " << grid_ << " units a quarter note, speed " << speed_ << " (" << Bpm(speed_)
      << " bpm); voices: " << VoiceList() << "; " << image.size() << " bytes";
    r_.Summary = s.str();
    return true;
  }

 private:
  // The sources: those given, or the three busiest tracks (in a type 0 file, or one of a single
  // track, channels), in the file's order.
  bool ChooseSources(std::string& problem) {
    sources_ = o_.Voices;
    if (sources_.empty()) {
      // In a type 0 file or a single track the tracks tell nothing apart, so channels are counted
      // instead.
      const bool byChannel = f_.Format == 0 || f_.Tracks == 1;
      std::vector<std::pair<int, int>> counts;  // (source number, notes)
      const int n = byChannel ? 16 : f_.Tracks;
      for (int s = 0; s < n; ++s) counts.push_back({s, 0});
      for (const MidiFileNote& note : f_.Notes) ++counts[static_cast<std::size_t>(byChannel ? note.Channel : note.Track)].second;
      // The sort is stable, so of equally busy sources the lower number comes first. Tracks with
      // 0, 120, 80, 120 and 40 notes rank 1, 3, 2, and tracks 1, 2 and 3 are chosen.
      std::stable_sort(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second > b.second; });
      std::vector<int> chosen;
      for (const auto& [s, count] : counts) {
        if (count > 0 && chosen.size() < 3) chosen.push_back(s);
      }
      // Back into the file's order, which decides the voices: the lowest number chosen becomes
      // voice 0, the one that keeps the lowest of simultaneous notes.
      std::sort(chosen.begin(), chosen.end());
      for (int s : chosen) {
        MidiVoiceSource source;
        (byChannel ? source.Channel : source.Track) = s;
        sources_.push_back(source);
      }
    }
    if (sources_.size() > 3) {
      problem = "the player has three voices, and " + std::to_string(sources_.size()) + " are given";
      return false;
    }
    while (sources_.size() < 3) sources_.push_back(MidiVoiceSource{true, -1, -1});
    // SourceText uses the track number as an index into TrackNames, so a track the file lacks must
    // be refused here. A channel without notes is no error: its voice stays silent.
    for (const MidiVoiceSource& s : sources_) {
      if (!s.None && s.Track >= f_.Tracks) {
        problem = "there is no track " + std::to_string(s.Track) + ": the file has " + std::to_string(f_.Tracks) +
                  (f_.Tracks == 1 ? " track (0)" : " tracks (0 to " + std::to_string(f_.Tracks - 1) + ")");
        return false;
      }
    }
    return true;
  }

  // A negative track or channel matches any. Sources may overlap, and a note that matches several
  // is then played in each of those voices.
  static bool Matches(const MidiVoiceSource& s, const MidiFileNote& n) {
    return !s.None && (s.Track < 0 || s.Track == n.Track) && (s.Channel < 0 || s.Channel == n.Channel);
  }

  std::string SourceText(const MidiVoiceSource& s) const {
    if (s.None) return "none";
    std::string text;
    if (s.Track >= 0) {
      text = "track " + std::to_string(s.Track);
      const std::string& name = f_.TrackNames[static_cast<std::size_t>(s.Track)];
      if (!name.empty()) text += " \"" + Printable(name) + "\"";
    }
    // Channels are stored from 0 and shown from 1, as ParseMidiVoices reads them; tracks are
    // counted from 0 in both places.
    if (s.Channel >= 0) text += (text.empty() ? "" : " ") + std::string("channel ") + std::to_string(s.Channel + 1);
    return text.empty() ? "every note" : text;
  }

  std::string VoiceList() const {
    std::string text;
    for (int v = 0; v < 3; ++v) text += (v ? ", " : "") + std::to_string(v) + " " + SourceText(sources_[static_cast<std::size_t>(v)]);
    return text;
  }

  // A name from the file, as a comment or a message may show it.
  static std::string Printable(const std::string& text) {
    // A line break in a name would end the '#' comment that WriteSource puts it in, and a quote
    // would end the quoted name. Each byte outside printable ASCII becomes one '?', so an accented
    // letter in UTF-8 shows as two.
    std::string out;
    for (char c : text.substr(0, 40)) out += c >= 0x20 && c < 0x7F && c != '"' ? c : '?';
    return out;
  }

  // The tempo at the start, and the grid: the coarsest of sixteenths, thirty-seconds, sixteenth
  // triplets, thirty-second triplets and sixty-fourths on which every note of the voices starts
  // exactly and whose unit lasts a tick or more; sixteenths when none does.
  void ChooseGrid() {
    // If several tempos stand at tick 0 the last one counts; with none there the default of 120
    // bpm stays.
    for (const MidiTempoChange& t : f_.Tempos) {
      if (t.Tick == 0) tempo_ = t.MicrosecondsPerQuarter;
    }
    // Only the starts of notes that some voice plays decide the grid. Ends do not count and are
    // simply rounded to it.
    std::vector<std::int64_t> starts;
    for (const MidiFileNote& n : f_.Notes) {
      for (const MidiVoiceSource& s : sources_) {
        if (Matches(s, n)) {
          starts.push_back(n.On);
          break;
        }
      }
    }
    grid_ = o_.Grid;
    if (grid_ == 0) {
      grid_ = 4;
      for (int g : Candidates) {
        // A start is exact when tick * grid divides by the ticks of a quarter. With 480 ticks a
        // quarter, tick 160 (an eighth triplet) fails at 4 (640) and at 8 (1280) but fits at 6
        // (960). With no notes at all the first grid passes.
        const bool exact = std::all_of(starts.begin(), starts.end(), [&](std::int64_t t) { return t * g % f_.TicksPerQuarter == 0; });
        if (exact && SpeedOf(g) >= 1) {
          grid_ = g;
          break;
        }
      }
    }
    // A grid given by the user has not been checked against the tempo, so its speed may round to
    // 0. The lower bound also keeps Bpm from dividing by zero.
    speed_ = std::clamp<std::int64_t>(SpeedOf(grid_), 1, 255);
    const double wanted = 60e6 / tempo_, played = Bpm(speed_);
    // Rounding to whole ticks shifts the tempo. At 140 bpm on grid 4 a unit is 8.57 ticks, becomes
    // 9 and plays at 133.3 bpm, which is reported; a shift within one percent is not.
    if (std::abs(played - wanted) > wanted * 0.01) {
      Warn(0, Tempo, "the tempo of " + Fixed(wanted) + " bpm becomes " + Fixed(played) + " bpm: a unit (1/" +
                         std::to_string(4 * grid_) + " note) lasts a whole number of the player's 12.5 ms ticks (speed " +
                         std::to_string(speed_) + ")");
    }
    for (const MidiTempoChange& t : f_.Tempos) {
      // A later return to the first tempo needs no warning, since that is the tempo the song
      // keeps.
      if (t.Tick == 0 || t.MicrosecondsPerQuarter == tempo_) continue;
      Warn(UnitOf(t.Tick), Tempo, "a tempo change to " + Fixed(60e6 / t.MicrosecondsPerQuarter) + " bpm: a song has one speed, and keeps " +
                                      Fixed(60e6 / tempo_) + " bpm; the notes keep their places in the bars");
    }
  }

  // Ticks of the player (80 a second) a unit lasts at the first tempo, rounded.
  std::int64_t SpeedOf(int grid) const {
    // Worked in integers to round half up. At 500000 microseconds and grid 4, perUnit is 40000000
    // and whole is 4000000, which gives 10 ticks, or 125 ms. A unit shorter than half a tick gives
    // 0, which ChooseGrid takes as too fine.
    const std::int64_t perUnit = static_cast<std::int64_t>(tempo_) * 80;  // ticks a unit, times grid * 1e6
    const std::int64_t whole = static_cast<std::int64_t>(grid) * 1000000;
    return (2 * perUnit + whole) / (2 * whole);
  }
  // The reverse of SpeedOf: 4800 ticks a minute over the ticks of a quarter, so speed 10 on grid 4
  // gives 4800 / 40 = 120.
  double Bpm(std::int64_t speed) const { return 60.0 * 80.0 / (static_cast<double>(speed) * grid_); }
  static std::string Fixed(double bpm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", bpm);
    return text;
  }

  // The bar and beat of the first time signature.
  void ChooseBars() {
    MidiTimeSignature first;
    for (const MidiTimeSignature& s : f_.Signatures) {
      if (s.Tick == 0) first = s;
    }
    const int quarterUnits = grid_;
    const int beatTimesDenominator = 4 * quarterUnits;  // units of a whole note
    const int denominator = 1 << first.DenominatorPower;
    // The beat is the signature's own denominator and must be a whole number of units. On grid 4 a
    // whole note has 16 units: 6/8 gives beats of 2 and a bar of 12, while 7/32 does not divide
    // and falls to the other branch.
    if (beatTimesDenominator % denominator == 0 && first.Numerator * (beatTimesDenominator / denominator) <= MaxDuration) {
      beatUnits_ = beatTimesDenominator / denominator;
      barUnits_ = first.Numerator * beatUnits_;
    } else {
      barUnits_ = 4 * quarterUnits;
      beatUnits_ = quarterUnits;
      Warn(0, Meter, "a bar of " + std::to_string(first.Numerator) + "/" + std::to_string(denominator) +
                         " is no whole number of units up to 255: the song counts bars of 4/4");
    }
    for (const MidiTimeSignature& s : f_.Signatures) {
      // Signatures at tick 0 are passed over because the last of them was taken above. A repeat of
      // the first signature changes nothing.
      if (s.Tick == 0 || (s.Numerator == first.Numerator && s.DenominatorPower == first.DenominatorPower)) continue;
      Warn(UnitOf(s.Tick), Meter, "a change to " + std::to_string(s.Numerator) + "/" + std::to_string(1 << s.DenominatorPower) +
                                      ": the song counts its bars in the first time signature throughout");
    }
  }

  // The nearest unit, halves upward. With 480 ticks a quarter and grid 4 a unit is 120 ticks: tick
  // 59 goes to unit 0, tick 60 to unit 1. It needs grid_, so nothing may call it before ChooseGrid
  // has settled that.
  std::int64_t UnitOf(std::int64_t tick) const {
    const std::int64_t q = f_.TicksPerQuarter;
    return (2 * tick * grid_ + q) / (2 * q);
  }

  // Bars, beats and units are shown from 1, and the unit only when it is off the beat. With bars
  // of 16 and beats of 4, unit 37 is "bar 3 beat 2 unit 2".
  std::string Where(std::int64_t unit) const {
    const std::int64_t bar = unit / barUnits_, into = unit % barUnits_;
    std::string text = "bar " + std::to_string(bar + 1) + " beat " + std::to_string(into / beatUnits_ + 1);
    if (into % beatUnits_) text += " unit " + std::to_string(into % beatUnits_ + 1);
    return text;
  }

  void Warn(std::int64_t unit, int kind, const std::string& text) { warnings_.push_back({unit, kind, text}); }

  void FinishWarnings() {
    // Warnings arrive voice by voice, so they are sorted by place before they are counted;
    // otherwise the twelve shown of a kind would not be the earliest. Warnings at the same unit
    // keep the order they were made in.
    std::stable_sort(warnings_.begin(), warnings_.end(), [](const Warning& a, const Warning& b) { return a.Unit < b.Unit; });
    int shown[Kinds] = {};
    for (const Warning& w : warnings_) {
      // Counting goes on past the limit so that the closing line knows the rest: 17 overlaps show
      // 12 and then "and 5 more".
      if (++shown[w.Kind] > WarningsOfAKind) continue;
      r_.Warnings.push_back(o_.Name + ": " + Where(w.Unit) + ": warning: " + w.Text);
    }
    for (int k = 0; k < Kinds; ++k) {
      if (shown[k] > WarningsOfAKind) {
        r_.Warnings.push_back(o_.Name + ": warning: and " + std::to_string(shown[k] - WarningsOfAKind) + " more " + KindPlural[k] +
                              ", resolved by the same rule");
      }
    }
    if (f_.UnendedNotes > 0) {
      r_.Warnings.push_back(o_.Name + ": warning: " + std::to_string(f_.UnendedNotes) +
                            (f_.UnendedNotes == 1 ? " note is" : " notes are") + " still on at the end of its track: ended there");
    }
  }

  std::string Spelled(int note) const {
    SongAnnotations spelling;
    // A key signature with flats sets all twelve bits of the mask. The same spelling serves the
    // warnings and the pattern text, so a note named in a warning can be found in the source.
    spelling.FlatSpellings = f_.KeySharps < 0 ? 0xFFF : 0;
    return SpelledNoteName(spelling, note);
  }
  std::string NoteText(const Placed& p) const { return p.Drum ? DrumName(p.Choice) : Spelled(p.Note); }

  // A voice's notes on the grid, one at a time, in the player's range.
  void PlaceVoice(int v) {
    const MidiVoiceSource& source = sources_[static_cast<std::size_t>(v)];
    const std::string voice = "voice " + std::to_string(v);
    std::vector<Placed> all;
    for (std::size_t i = 0; i < f_.Notes.size(); ++i) {
      const MidiFileNote& n = f_.Notes[i];
      if (!Matches(source, n)) continue;
      Placed p;
      p.Source = i;
      p.Key = n.Key;
      p.Drum = n.Channel == MidiPercussionChannel;
      p.Start = UnitOf(n.On);
      // A note whose two ends round to the same unit would have no length; it gets one unit, so a
      // note at unit 8 ends at 9.
      p.End = std::max(p.Start + 1, UnitOf(n.Off));
      if (p.Drum) {
        // The user's choice comes before the default. A drum set to none is dropped here, before
        // notes are compared, so it can neither displace nor cut short another note.
        auto it = o_.Drums.find(n.Key);
        p.Choice = it != o_.Drums.end() ? it->second : DefaultDrum(n.Key);
        if (p.Choice == DrumChoice::None) continue;
        // The insertion stands last in the condition so that only keys falling back to the hat
        // enter the set. Each is reported once for the whole file, even when several voices play
        // it. Keys 42, 44 and 46 are real hi-hats and need no word.
        if (it == o_.Drums.end() && p.Choice == DrumChoice::Hat && n.Key != 42 && n.Key != 44 && n.Key != 46 &&
            unmapped_.insert(n.Key).second) {
          Warn(p.Start, Drum, voice + ": " + KeyText(n.Key) + " has no instrument of its own: it is played on the hat (--drums " +
                                  std::to_string(n.Key) + "=snare, or =none, to choose)");
        }
        p.Note = p.Choice == DrumChoice::Kick ? KickNote : p.Choice == DrumChoice::Snare ? SnareNote
                 : p.Choice == DrumChoice::Hat ? HatNote : TomNote(n.Key);
        p.Instrument = DrumInstrument(p.Choice);
      } else {
        p.Note = n.Key - KeyOfA4 + 60;
        const std::string was = Spelled(p.Note);
        // Moving by whole octaves keeps the note's name. Key 5 is note -4 and becomes 8; key 127
        // is note 118 and drops two octaves to 94. The range is far wider than an octave, so
        // neither loop can step over it.
        if (p.Note < FirstNote || p.Note > LastNote) {
          const int original = p.Note;
          while (p.Note < FirstNote) p.Note += 12;
          while (p.Note > LastNote) p.Note -= 12;
          Warn(p.Start, Range, voice + ": key " + std::to_string(n.Key) + " is " + (original < FirstNote ? "below" : "above") +
                                   " the player's notes (A#-1 to A#7, keys 10 to 106): played " +
                                   (std::abs(original - p.Note) > 12 ? std::to_string(std::abs(original - p.Note) / 12) + " octaves" : "an octave") +
                                   " " + (original < FirstNote ? "higher" : "lower") +
                                   ", as " + Spelled(p.Note));
        }
        p.Instrument = ToneInstrument(v, n);
      }
      all.push_back(p);
    }
    // One note at a time: of notes that start on the same unit, one is kept; a note still
    // sounding when the next begins ends there.
    std::stable_sort(all.begin(), all.end(), [](const Placed& a, const Placed& b) { return a.Start < b.Start; });
    std::vector<Placed>& kept = placed_[v];
    // Each round takes the notes [i, j) that share a start and keeps one, so the starts in kept
    // strictly increase.
    for (std::size_t i = 0; i < all.size();) {
      std::size_t j = i;
      while (j < all.size() && all[j].Start == all[i].Start) ++j;
      std::size_t best = i;
      for (std::size_t k = i + 1; k < j; ++k) {
        // Better is strict, so of equals, such as the same key twice, the first in the file stays.
        if (Better(v, all[k], all[best])) best = k;
      }
      if (j - i > 1) {
        std::string names;
        for (std::size_t k = i; k < j; ++k) names += (k == i ? "" : k + 1 == j ? " and " : ", ") + NoteText(all[k]);
        const bool melodic = !all[best].Drum;
        Warn(all[i].Start, Together, voice + ": " + names + " start together; a voice plays one note at a time: " +
                                         NoteText(all[best]) + " is kept (" +
                                         (melodic ? (v == 0 ? "voice 0 keeps the lowest" : "the highest") : "kick, snare, tom, hat") +
                                         (melodic ? ", before a drum" : "") + ")");
      }
      kept.push_back(all[best]);
      i = j;
    }
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
      Placed& a = kept[i];
      const Placed& b = kept[i + 1];
      // A drum is cut without a word, as its written length runs to the next event anyway. Since
      // starts strictly increase, a note that is cut keeps at least one unit.
      if (a.End > b.Start && !a.Drum) {
        Warn(b.Start, Overlap, voice + ": " + NoteText(a) + " still sounds when " + NoteText(b) + " begins: it ends there, " +
                                   std::to_string(a.End - b.Start) + (a.End - b.Start == 1 ? " unit" : " units") + " early");
      }
      a.End = std::min(a.End, b.Start);
    }
    // Comes after the cutting, so a note is reported only if it is still too long once its
    // successor has ended it.
    for (const Placed& p : kept) {
      if (!p.Drum && p.End - p.Start > MaxDuration) {
        Warn(p.Start, Long, voice + ": " + NoteText(p) + " lasts " + std::to_string(p.End - p.Start) +
                                " units, more than an event's 255: it is written as a note of 255 units held on by rests");
      }
    }
    notes_ += static_cast<int>(kept.size());
  }

  // Whether a should replace b. A pitched note beats a drum, drums go by rank, and among pitched
  // notes voice 0 takes the lowest and the others the highest.
  bool Better(int v, const Placed& a, const Placed& b) const {
    if (a.Drum != b.Drum) return !a.Drum;
    if (a.Drum) return DrumRank(a.Choice) > DrumRank(b.Choice);
    return v == 0 ? a.Note < b.Note : a.Note > b.Note;
  }

  // The instruments, numbered in the order they are first needed.
  struct InstrumentDef {
    // Line is the whole definition as it goes into the source. Program repeats the program's name
    // so that WriteSource can tell which programs to write. An instrument's number is its index in
    // instruments_, so entries must not be moved or removed once notes refer to them.
    std::string Name, Line;
    bool Drum = false;
    std::string Program;
  };

  // The drums are shared by all voices: the first hit of a kind makes the instrument, and later
  // ones find it by name.
  int DrumInstrument(DrumChoice d) {
    const std::string name = DrumName(d);
    for (std::size_t i = 0; i < instruments_.size(); ++i) {
      if (instruments_[i].Name == name) return static_cast<int>(i);
    }
    // Drums die away by themselves (sustain 0); a kick falls two octaves from its note, a snare
    // and a hat are noise an octave and a half and more above it, the hat shorter; a tom falls
    // an octave onto its note.
    InstrumentDef def;
    def.Name = name;
    def.Drum = true;
    const char* program = d == DrumChoice::Kick ? "kick_fall" : d == DrumChoice::Tom ? "tom_fall" : "noise";
    const char* envelope = d == DrumChoice::Kick ? "attack 0 decay 5 sustain 0 release 0"
                           : d == DrumChoice::Snare ? "attack 0 decay 6 sustain 0 release 0"
                           : d == DrumChoice::Hat ? "attack 0 decay 2 sustain 0 release 0"
                                                  : "attack 0 decay 6 sustain 0 release 0";
    def.Program = program;
    def.Line = "instrument " + name + " program " + program + " " + envelope;
    instruments_.push_back(def);
    return static_cast<int>(instruments_.size()) - 1;
  }

  // A voice's pitched instrument, with the General MIDI program of its source's first program
  // change (before or at its first note) where the file gives one.
  int ToneInstrument(int v, const MidiFileNote& first) {
    // One pitched instrument serves a voice for the whole song, made at its first pitched note;
    // program changes after that note have no effect.
    if (tone_[v] >= 0) return tone_[v];
    const char* const names[3] = {"bass", "lead", "voice2"};
    InstrumentDef def;
    def.Name = names[v];
    def.Program = "square";
    def.Line = std::string("instrument ") + names[v] + " program square attack 0 decay 0 sustain 10 release 4";
    int program = -1;
    // Later entries overwrite earlier ones, so the last that fits is taken. The first pass wants
    // the note's own track as well as its channel. The second accepts the channel on any track,
    // for files that keep their program changes on a separate one.
    for (const MidiProgramChange& c : f_.Programs) {
      if (c.Channel == first.Channel && c.Track == first.Track && c.Tick <= first.On) program = c.Program;
    }
    if (program < 0) {
      for (const MidiProgramChange& c : f_.Programs) {
        if (c.Channel == first.Channel && c.Tick <= first.On) program = c.Program;
      }
    }
    if (program >= 0) def.Line += " midi " + std::to_string(program);
    instruments_.push_back(def);
    tone_[v] = static_cast<int>(instruments_.size()) - 1;
    return tone_[v];
  }

  // The voice's events over the whole song: rests before and between, each note up to its end
  // and a key off after it (a drum up to the next event: it dies away by itself).
  std::vector<Segment> Timeline(int v) const {
    std::vector<Segment> out;
    const std::vector<Placed>& kept = placed_[v];
    std::int64_t at = 0;
    bool releasing = false;  // the last note needs a key off
    // The extra round after the last note only fills the tail. For a pitched note at 4 to 8 in a
    // song of 16 units: rest 0 to 4, note 4 to 8, off 8 to 16.
    for (std::size_t i = 0; i <= kept.size(); ++i) {
      const std::int64_t next = i < kept.size() ? kept[i].Start : songEnd_;
      // Drums reach to the next event and pitched notes are followed by a key off, so a Rest
      // segment arises only before the voice's first note. Notes that touch get no key off between
      // them.
      if (next > at) out.push_back({releasing ? Segment::Kind::Off : Segment::Kind::Rest, at, next - at, 0, 0});
      if (i == kept.size()) break;
      const Placed& p = kept[i];
      const std::int64_t nextStart = i + 1 < kept.size() ? kept[i + 1].Start : songEnd_;
      const std::int64_t end = p.Drum ? nextStart : std::min(p.End, nextStart);
      out.push_back({Segment::Kind::Note, p.Start, end - p.Start, p.Note, p.Instrument});
      at = end;
      releasing = !p.Drum;
    }
    return out;
  }

  // A row's pattern of a voice: its events within [start, end), a note held over from the row
  // before continued by a rest, events past 255 units by rests.
  // The rows come in order: cursor is the first segment that the row may hold, moved on.
  std::string PatternText(const std::vector<Segment>& timeline, std::size_t& cursor, std::int64_t start, std::int64_t end) const {
    std::string text;
    // Starting afresh in each pattern makes its text independent of what played before, so equal
    // patterns can be shared between rows and voices.
    int instrument = 0;  // every pattern starts with instrument 0
    auto put = [&](const std::string& head, std::int64_t length) {
      // An event holds at most 255 units and rests carry on the remainder: a note of 600 units is
      // written as 255, then rests of 255 and 90.
      text += "  " + head + " " + std::to_string(std::min<std::int64_t>(length, MaxDuration)) + "\n";
      for (length -= MaxDuration; length > 0; length -= MaxDuration) {
        text += "  rest " + std::to_string(std::min<std::int64_t>(length, MaxDuration)) + "\n";
      }
    };
    while (cursor < timeline.size() && timeline[cursor].Start + timeline[cursor].Length <= start) ++cursor;
    // A separate index walks the row, while cursor passes only segments that have ended by the
    // row's start. A segment reaching into the next row must still be found there.
    for (std::size_t i = cursor; i < timeline.size() && timeline[i].Start < end; ++i) {
      const Segment& s = timeline[i];
      const std::int64_t from = std::max(s.Start, start), to = std::min(s.Start + s.Length, end);
      if (from >= to) continue;
      // A note or key off that began in an earlier row must not be started again; a rest lets it
      // go on.
      if (s.Start < start || s.What == Segment::Kind::Rest) {
        put("rest", to - from);
      } else if (s.What == Segment::Kind::Off) {
        put("off", to - from);
      } else {
        if (s.Instrument != instrument) {
          text += "  inst " + instruments_[static_cast<std::size_t>(s.Instrument)].Name + "\n";
          instrument = s.Instrument;
        }
        put(Spelled(s.Note), to - from);
      }
    }
    return text;
  }

  void WriteSource() {
    std::ostringstream out;
    out << "# Made by vellomar-songc --from-midi from " << Printable(o_.Name) << ": a MIDI file of type " << f_.Format << ", "
        << f_.Tracks << (f_.Tracks == 1 ? " track" : " tracks") << ", " << f_.TicksPerQuarter << " ticks a quarter note.\n";
    for (int v = 0; v < 3; ++v) out << "# voice " << v << ": " << SourceText(sources_[static_cast<std::size_t>(v)]) << "\n";
    out << "# A unit is a 1/" << 4 * grid_ << " note; speed " << speed_ << " plays " << Fixed(Bpm(speed_)) << " quarter notes a minute.\n\n";
    const std::int64_t rowUnits = static_cast<std::int64_t>(barsPerRow_) * barUnits_;
    // Rounded up, so the last row may be shorter: 87 bars at two a row make 44 rows, the last of
    // one bar.
    const std::int64_t rows = (songEnd_ + rowUnits - 1) / rowUnits;
    // The order list has an entry for each voice in each row, so the limit of 85 rows makes 255
    // entries.
    out << "load 5376\nspeed " << speed_ << "\norderlength " << 3 * rows << "\nbar " << barUnits_ << "\nbeat " << beatUnits_ << "\n\n";

    // Programs and instruments that the notes use; a song needs an instrument even when silent.
    if (instruments_.empty()) {
      InstrumentDef silent;
      silent.Name = "silent";
      silent.Program = "square";
      silent.Line = "instrument silent program square attack 0 decay 0 sustain 10 release 4";
      instruments_.push_back(silent);
    }
    auto uses = [&](const std::string& program) {
      return std::any_of(instruments_.begin(), instruments_.end(), [&](const InstrumentDef& d) { return d.Program == program; });
    };
    if (uses("square")) out << "program square\n  0 pulse hold 0 width 2048 stay\nend\n\n";
    if (uses("kick_fall")) {
      out << "program kick_fall\n";
      // Six steps from 0 down to -20, after which the program stays at -24: the kick's note 48
      // ends at 24.
      for (int offset = 0; offset > -24; offset -= 4) out << "  " << (offset ? std::to_string(offset) : "0") << " pulse hold 0 width 2048\n";
      out << "  -24 pulse hold 0 width 2048 stay\nend\n\n";
    }
    // Shared by snare and hat, which differ in note and decay. The offsets of 19 to 30 put the
    // snare at notes 58 to 69 and the hat at 70 to 81.
    if (uses("noise")) {
      out << "program noise\n  +30 pulse hold 0 width 2048\n  +19 pulse hold 0 width 1024\n  +27 pulse hold 0 width 3072\n"
          << "  +21 pulse hold 0 width 1536\n  loop\nend\n\n";
    }
    if (uses("tom_fall")) out << "program tom_fall\n  +12 pulse hold 1 width 2048\n  +6 pulse hold 1 width 2048\n  0 pulse hold 0 width 2048 stay\nend\n\n";
    for (const InstrumentDef& d : instruments_) out << d.Line << "\n";
    out << "\n";

    // Parallel lists: the pattern text at an index has its name at the same index.
    std::vector<std::string> names, texts;  // the patterns written, by their text
    std::vector<std::array<std::string, 3>> order;
    int silences = 0;
    std::size_t cursors[3] = {};
    for (std::int64_t r = 0; r < rows; ++r) {
      // The last row is cut at the song's end for all three voices alike, so their patterns in a
      // row last equally long.
      const std::int64_t start = r * rowUnits, end = std::min(songEnd_, start + rowUnits);
      std::array<std::string, 3> row;
      for (int v = 0; v < 3; ++v) {
        const std::string text = PatternText(timelines_[v], cursors[v], start, end);
        auto it = std::find(texts.begin(), texts.end(), text);
        if (it == texts.end()) {
          texts.push_back(text);
          // A pattern of rests alone is a silence; the others are named after where they first play.
          const bool silent = text.find_first_not_of(" rest0123456789\n") == std::string::npos;
          // The first is "silence", the next "silence2": the counter is raised in the test and
          // read afterwards. Several arise when the rests differ in length, as in a shorter last
          // row. A row that a held note fills completely is also rests alone and gets such a name.
          names.push_back(silent ? "silence" + (silences++ ? std::to_string(silences) : std::string())
                                 : "v" + std::to_string(v) + "_bar" + std::to_string(start / barUnits_ + 1));
          out << "pattern " << names.back() << "\n" << text << "end\n\n";
          // Adding to the vector may have moved its storage, so the iterator is taken anew.
          it = texts.end() - 1;
        }
        row[static_cast<std::size_t>(v)] = names[static_cast<std::size_t>(it - texts.begin())];
      }
      order.push_back(row);
    }
    out << "order\n";
    for (const auto& row : order) out << "  " << row[0] << "  " << row[1] << "  " << row[2] << "\n";
    out << "end\n";
    r_.Source = out.str();
  }

  const MidiFileData& f_;
  const MidiImportOptions& o_;
  MidiImportResult& r_;
  // Exactly three once ChooseSources succeeds, indexed by voice; unused voices are marked None.
  std::vector<MidiVoiceSource> sources_;
  int tempo_ = 500000;  // microseconds a quarter note: 120 bpm when the file gives none
  int grid_ = 4;
  std::int64_t speed_ = 12;
  int barUnits_ = 16, beatUnits_ = 4;
  std::int64_t bars_ = 1, songEnd_ = 16;
  int barsPerRow_ = 1;
  // Counts the notes kept, not those dropped as simultaneous or set to none.
  int notes_ = 0;
  std::vector<Placed> placed_[3];
  std::vector<Segment> timelines_[3];
  std::vector<InstrumentDef> instruments_;
  int tone_[3] = {-1, -1, -1};
  std::set<int> unmapped_;
  std::vector<Warning> warnings_;
};

bool WholeNumber(const std::string& text, int lo, int hi, int& value) {
  // Digits only, so signs and blanks are refused. The limit of three digits keeps std::stoi from
  // overflowing. A number outside lo to hi is still stored in value, so callers must heed the
  // return value.
  if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  value = std::stoi(text);
  return value >= lo && value <= hi;
}

// Empty items are kept: "t1,,c10" gives three items, the middle one empty, and an empty text gives
// one empty item. Both callers refuse these instead of passing over them.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> items;
  std::size_t i = 0;
  while (true) {
    const std::size_t comma = std::min(text.find(',', i), text.size());
    items.push_back(text.substr(i, comma - i));
    if (comma == text.size()) return items;
    i = comma + 1;
  }
}

}  // namespace

// Does not return None: a key that is no kick, snare or tom goes to the hat, and PlaceVoice warns
// of it where it is not a hi-hat.
DrumChoice DefaultDrum(int key) {
  if (key == 35 || key == 36) return DrumChoice::Kick;
  if (key >= 37 && key <= 40) return DrumChoice::Snare;
  if (std::find(std::begin(Toms), std::end(Toms), key) != std::end(Toms)) return DrumChoice::Tom;
  return DrumChoice::Hat;
}

// Only the form is checked; whether a track exists is found out in ChooseSources, which also fills
// a list of fewer than three with silent voices. On failure voices holds the items read before the
// bad one.
bool ParseMidiVoices(const std::string& text, std::vector<MidiVoiceSource>& voices, std::string& problem) {
  voices.clear();
  const std::string form = "a voice list is up to three of tN (track N, from 0), cN (channel 1 to 16), tNcM and - (none), "
                           "separated by commas, such as t1,t2,c10";
  const std::vector<std::string> items = Split(text);
  if (items.size() > 3) {
    problem = "'" + text + "' names " + std::to_string(items.size()) + " voices; the player has three: " + form;
    return false;
  }
  for (const std::string& item : items) {
    MidiVoiceSource s;
    if (item == "-") {
      s.None = true;
      voices.push_back(s);
      continue;
    }
    std::size_t i = 0;
    bool ok = !item.empty();
    if (ok && item[0] == 't') {
      std::size_t j = 1;
      while (j < item.size() && item[j] >= '0' && item[j] <= '9') ++j;
      ok = WholeNumber(item.substr(1, j - 1), 0, 999, s.Track);
      // What follows the track's digits must be a channel: "t2c10" gives track 2 and channel 9,
      // counted from 0.
      i = j;
    }
    if (ok && i < item.size()) {
      ok = item[i] == 'c' && WholeNumber(item.substr(i + 1), 1, 16, s.Channel);
      --s.Channel;
    }
    if (!ok || (s.Track < 0 && s.Channel < 0)) {
      problem = "'" + item + "' in '" + text + "' is no voice source: " + form;
      return false;
    }
    voices.push_back(s);
  }
  return true;
}

// Adds to the map without clearing it. A key given twice takes the later choice, and after a
// failure the items before the bad one remain in it.
bool ParseMidiDrums(const std::string& text, std::map<int, DrumChoice>& drums, std::string& problem) {
  const std::string form = "drums are KEY=INSTRUMENT separated by commas, a key 0 to 127 and one of kick, snare, hat, tom "
                           "and none, such as 56=snare,49=none";
  for (const std::string& item : Split(text)) {
    const std::size_t eq = item.find('=');
    int key = 0;
    if (eq == std::string::npos || !WholeNumber(item.substr(0, eq), 0, 127, key)) {
      problem = "'" + item + "' in '" + text + "': " + form;
      return false;
    }
    const std::string name = item.substr(eq + 1);
    DrumChoice choice;
    if (name == "kick") {
      choice = DrumChoice::Kick;
    } else if (name == "snare") {
      choice = DrumChoice::Snare;
    } else if (name == "hat") {
      choice = DrumChoice::Hat;
    } else if (name == "tom") {
      choice = DrumChoice::Tom;
    } else if (name == "none") {
      choice = DrumChoice::None;
    } else {
      problem = "'" + name + "' is no drum instrument: " + form;
      return false;
    }
    drums[key] = choice;
  }
  return true;
}

bool ImportMidi(const MidiFileData& file, const MidiImportOptions& options, MidiImportResult& result, std::string& problem) {
  // Cleared first, so nothing of an earlier import is left in it, even when this one fails.
  result = MidiImportResult{};
  Importer importer(file, options, result);
  return importer.Run(problem);
}

}  // namespace midiin
