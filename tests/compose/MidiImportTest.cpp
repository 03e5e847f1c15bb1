// The MIDI import (vellomar-songc --from-midi), in-process: small MIDI files built here, each
// planting one thing that does not fit the player, and what the song made from it plays, read
// back through the MIDI export; the round trip of the export's own files; the refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

#include "tools/compose/Composer.h"
#include "tools/midiin/MidiImport.h"
#include "tools/midiin/MidiRead.h"
#include "tools/songc/Songc.h"
#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongAssemble.h"

using songc::RunSongc;
using songc::SongcBadInput;

using compose::ComposerRequest;
using compose::ComposerResults;
using compose::RunComposerTools;

using midiin::MidiFileData;
using midiin::MidiFileNote;
using midiin::MidiPercussionChannel;
using midiin::ReadMidiFile;

using songlib::AssembleSong;
using songlib::SongAnnotations;

namespace {

namespace fs = std::filesystem;

// A track's events, each after a delta time in ticks.
class TrackBytes {
 public:
  TrackBytes& Event(std::uint32_t delta, std::initializer_list<int> bytes) {
    Delta(delta);
    for (int b : bytes) data_ += static_cast<char>(b);
    return *this;
  }
  TrackBytes& On(std::uint32_t delta, int channel, int key, int velocity = 100) { return Event(delta, {0x90 | channel, key, velocity}); }
  TrackBytes& Off(std::uint32_t delta, int channel, int key) { return Event(delta, {0x80 | channel, key, 64}); }
  TrackBytes& Tempo(std::uint32_t delta, int us) { return Event(delta, {0xFF, 0x51, 3, us >> 16 & 0xFF, us >> 8 & 0xFF, us & 0xFF}); }
  TrackBytes& Meter(std::uint32_t delta, int numerator, int power) { return Event(delta, {0xFF, 0x58, 4, numerator, power, 24, 8}); }
  TrackBytes& Program(std::uint32_t delta, int channel, int program) { return Event(delta, {0xC0 | channel, program}); }
  // A note of length ticks, after delta.
  TrackBytes& Note(std::uint32_t delta, int channel, int key, std::uint32_t length) { return On(delta, channel, key).Off(length, channel, key); }
  std::string Chunk(bool endOfTrack = true) const {
    std::string body = data_;
    if (endOfTrack) body += std::string("\x00\xFF\x2F\x00", 4);
    return "MTrk" + Big32(static_cast<std::uint32_t>(body.size())) + body;
  }
  static std::string Big32(std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
                       static_cast<char>(v & 0xFF)};
  }

 private:
  void Delta(std::uint32_t v) {
    char bytes[5];
    int n = 0;
    do {
      bytes[n++] = static_cast<char>(v & 0x7F);
      v >>= 7;
    } while (v);
    while (n > 1) data_ += static_cast<char>(bytes[--n] | 0x80);
    data_ += bytes[0];
  }
  std::string data_;
};

std::string Header(int format, int tracks, int division) {
  return std::string("MThd") + TrackBytes::Big32(6) + std::string{0, static_cast<char>(format), 0, static_cast<char>(tracks),
                                                                  static_cast<char>(division >> 8), static_cast<char>(division & 0xFF)};
}

std::string Smf(int format, int division, const std::vector<TrackBytes>& tracks) {
  std::string file = Header(format, static_cast<int>(tracks.size()), division);
  for (const TrackBytes& t : tracks) file += t.Chunk();
  return file;
}

constexpr int Q = 96;          // ticks a quarter note in the files made here
constexpr int Unit = Q / 4;    // a sixteenth

struct Imported {
  int Exit = 0;
  std::string Source, Err;
};

// Runs vellomar-songc --from-midi on the bytes, with more arguments.
Imported Import(const std::string& midi, const std::vector<std::string>& more = {}) {
  const fs::path dir = fs::temp_directory_path() / ("vellomar-midi-in-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "in.mid", std::ios::binary) << midi;
  std::vector<std::string> args = {"--from-midi", (dir / "in.mid").string(), "-o", (dir / "out.song").string()};
  args.insert(args.end(), more.begin(), more.end());
  std::ostringstream out, err;
  Imported r;
  r.Exit = RunSongc(args, out, err);
  r.Err = err.str();
  std::ifstream in(dir / "out.song");
  r.Source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  fs::remove_all(dir);
  return r;
}

// A note as the MIDI export gives it back: the voice (track 1 to 3 is voice 0 to 2), channel,
// key, start and end in units (drums' ends, their sound's length, left out).
using Heard = std::tuple<int, int, int, long, long>;

std::vector<Heard> NotesOfMidi(const std::string& bytes) {
  MidiFileData file;
  std::string problem;
  EXPECT_TRUE(ReadMidiFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), file, problem)) << problem;
  const int unit = file.TicksPerQuarter / 4;
  std::vector<Heard> notes;
  for (const MidiFileNote& n : file.Notes) {
    const bool drum = n.Channel == MidiPercussionChannel;
    notes.emplace_back(n.Track - 1, n.Channel, n.Key, n.On / unit, drum ? 0 : n.Off / unit);
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

// What a song source plays, through the MIDI export.
std::string MidiOfSource(const std::string& source) {
  std::vector<std::uint8_t> image;
  SongAnnotations notes;
  std::string error;
  EXPECT_TRUE(AssembleSong(source, "imported.song", image, error, &notes)) << error << "\n" << source;
  ComposerResults made;
  std::string problem;
  EXPECT_TRUE(RunComposerTools(image.data(), image.size(), notes, ComposerRequest{false, false, true, "t"}, made, problem)) << problem;
  return made.MidiFile;
}
std::vector<Heard> NotesOfSource(const std::string& source) { return NotesOfMidi(MidiOfSource(source)); }

std::vector<Heard> OfVoice(const std::vector<Heard>& notes, int voice) {
  std::vector<Heard> of;
  for (const Heard& h : notes) {
    if (std::get<0>(h) == voice) of.push_back(h);
  }
  return of;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A song that shows what the export writes: a bass with a held note across a row change, a lead
// with key offs and a plucked note, and drums of every kind.
const char* const ExportedSong = R"(load 5376
speed 12
orderlength 6
program steady
  0 pulse hold 0 width 2048 stay
end
program fall
  0 pulse hold 0 width 2048
  -12 pulse hold 0 width 2048
  -24 pulse hold 0 width 2048 stay
end
program noise
  +30 pulse hold 0 width 2048
  +20 pulse hold 0 width 2048
  loop
end
program tom
  +12 pulse hold 1 width 2048
  0 pulse hold 0 width 2048 stay
end
instrument tone program steady attack 0 decay 0 sustain 12 release 2 midi 33
instrument pluck program steady attack 0 decay 6 sustain 0 release 0
instrument kick program fall attack 0 decay 5 sustain 0 release 0
instrument snare program noise attack 0 decay 7 sustain 0 release 0
instrument hat program noise attack 0 decay 2 sustain 0 release 0
instrument lowtom program tom attack 0 decay 6 sustain 0 release 0
pattern bass
  E2 8
  G2 20
  rest 4
end
pattern bass2
  rest 8
  off 8
  Bb1 16
end
pattern lead
  inst tone
  Bb4 4
  off 4
  inst pluck
  D5 8
  inst tone
  Eb5 12
  off 4
end
pattern drums
  inst kick
  C3 4
  inst hat
  C5 4
  inst snare
  C4 4
  inst hat
  C5 4
  inst lowtom
  C2 8
  inst kick
  C3 8
end
order
  bass lead drums
  bass2 lead drums
end
)";

TEST(MidiImport, TheExportsFileComesBackAsTheSameNotes) {
  for (const std::string& source : {std::string(ExportedSong), [] {
         std::ifstream in(std::string(VELLOMAR_SOURCE_DIR) + "/song/vellomar.song");
         return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
       }()}) {
    const std::string exported = MidiOfSource(source);
    const Imported back = Import(exported);
    ASSERT_EQ(back.Exit, 0) << back.Err;
    // Nothing of the export's file needs resolving.
    EXPECT_FALSE(Has(back.Err, "warning")) << back.Err;
    const std::vector<Heard> before = NotesOfMidi(exported), after = NotesOfSource(back.Source);
    ASSERT_GT(before.size(), 10u);
    EXPECT_EQ(before, after);
  }
  // The instruments' General MIDI programs come back too: midi 33 on the tone.
  const Imported back = Import(MidiOfSource(ExportedSong));
  EXPECT_TRUE(Has(back.Source, "instrument bass program square attack 0 decay 0 sustain 10 release 4 midi 33\n")) << back.Source;
  // And the lead's flats stay flats only where the source says so: the export has no key, so sharps.
  EXPECT_TRUE(Has(back.Source, "  A#4 4\n")) << back.Source;
}

TEST(MidiImport, ANoteAtATimeInAVoice) {
  // Voice 0 (track 0) a chord: the lowest kept. Voice 1 a chord: the highest; then a note held
  // into the next.
  TrackBytes bass, lead;
  bass.On(0, 0, 40).On(0, 0, 47).On(0, 0, 52).Off(4 * Unit, 0, 40).Off(0, 0, 47).Off(0, 0, 52);
  lead.On(0, 1, 64).On(0, 1, 67).On(0, 1, 72).Off(4 * Unit, 1, 64).Off(0, 1, 67).Off(0, 1, 72);
  lead.On(0, 1, 60).On(4 * Unit, 1, 62).Off(2 * Unit, 1, 60).Off(2 * Unit, 1, 62);
  const Imported r = Import(Smf(1, Q, {bass, lead}));
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_TRUE(Has(r.Err, "in.mid: bar 1 beat 1: warning: voice 0: E2, B2 and E3 start together; a voice plays one note at a time: "
                         "E2 is kept (voice 0 keeps the lowest, before a drum)\n"))
      << r.Err;
  EXPECT_TRUE(Has(r.Err, "in.mid: bar 1 beat 1: warning: voice 1: E4, G4 and C5 start together; a voice plays one note at a time: "
                         "C5 is kept (the highest, before a drum)\n"))
      << r.Err;
  EXPECT_TRUE(Has(r.Err, "in.mid: bar 1 beat 3: warning: voice 1: C4 still sounds when D4 begins: it ends there, 2 units early\n")) << r.Err;
  const std::vector<Heard> notes = NotesOfSource(r.Source);
  EXPECT_EQ(OfVoice(notes, 0), (std::vector<Heard>{{0, 0, 40, 0, 4}}));
  EXPECT_EQ(OfVoice(notes, 1), (std::vector<Heard>{{1, 1, 60, 4, 8}, {1, 1, 62, 8, 12}, {1, 1, 72, 0, 4}}));
}

TEST(MidiImport, NotesOutOfRangeMoveByOctaves) {
  TrackBytes t;
  t.Note(0, 0, 5, Unit).Note(0, 0, 120, Unit).Note(0, 0, 106, Unit);
  const Imported r = Import(Smf(0, Q, {t}));
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_TRUE(Has(r.Err, "bar 1 beat 1: warning: voice 0: key 5 is below the player's notes (A#-1 to A#7, keys 10 to 106): "
                         "played an octave higher, as F0\n"))
      << r.Err;
  EXPECT_TRUE(Has(r.Err, "bar 1 beat 1 unit 2: warning: voice 0: key 120 is above the player's notes (A#-1 to A#7, keys 10 to 106): "
                         "played 2 octaves lower, as C7\n"))
      << r.Err;
  EXPECT_FALSE(Has(r.Err, "key 106")) << r.Err;  // the highest note fits
  const std::vector<Heard> notes = NotesOfSource(r.Source);
  EXPECT_EQ(notes, (std::vector<Heard>{{0, 0, 17, 0, 1}, {0, 0, 96, 1, 2}, {0, 0, 106, 2, 3}}));
}

TEST(MidiImport, TheFirstTempoHoldsAndChangesAreReported) {
  // 100 bpm (600000 us a quarter) is speed 12; a change to 150 bpm in bar 2, and one to 3/4.
  TrackBytes t;
  t.Tempo(0, 600000).Meter(0, 4, 2).Note(0, 0, 69, 4 * Q).Tempo(0, 400000).Meter(0, 3, 2).Note(0, 0, 71, Q);
  const Imported r = Import(Smf(0, Q, {t}));
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_TRUE(Has(r.Err, "in.mid: bar 2 beat 1: warning: a tempo change to 150 bpm: a song has one speed, and keeps 100 bpm; "
                         "the notes keep their places in the bars\n"))
      << r.Err;
  EXPECT_TRUE(Has(r.Err, "in.mid: bar 2 beat 1: warning: a change to 3/4: the song counts its bars in the first time signature throughout\n"))
      << r.Err;
  EXPECT_TRUE(Has(r.Source, "\nspeed 12\n")) << r.Source;
  EXPECT_EQ(NotesOfSource(r.Source), (std::vector<Heard>{{0, 0, 69, 0, 16}, {0, 0, 71, 16, 20}}));
  // 120 bpm, the default, does not fit the ticks: a unit of 125 ms is 10 ticks, at 120 bpm; 130
  // bpm becomes 133.3.
  TrackBytes fast;
  fast.Tempo(0, 461538).Note(0, 0, 69, Q);
  const Imported f = Import(Smf(0, Q, {fast}));
  EXPECT_TRUE(Has(f.Err, "in.mid: bar 1 beat 1: warning: the tempo of 130 bpm becomes 133.3 bpm: a unit (1/16 note) lasts a whole number "
                         "of the player's 12.5 ms ticks (speed 9)\n"))
      << f.Err;
}

TEST(MidiImport, NotesPast255UnitsAreHeldOnByRests) {
  // One note of 20 bars (320 units) with a bass note under it at bar 17.
  TrackBytes lead, bass;
  lead.Note(0, 0, 69, 80 * Q);
  bass.Note(64 * Q, 1, 45, Q);
  const Imported r = Import(Smf(1, Q, {lead, bass}));
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_TRUE(Has(r.Err, "in.mid: bar 1 beat 1: warning: voice 0: A4 lasts 320 units, more than an event's 255: it is written as a "
                         "note of 255 units held on by rests\n"))
      << r.Err;
  EXPECT_EQ(NotesOfSource(r.Source), (std::vector<Heard>{{0, 0, 69, 0, 320}, {1, 1, 45, 256, 260}}));
}

TEST(MidiImport, ThePercussionChannelPlaysOnDrumInstruments) {
  TrackBytes drums;
  for (int key : {36, 38, 42, 45, 56}) drums.Note(key == 36 ? 0 : Unit, 9, key, Unit);  // every other sixteenth
  const std::string file = Smf(0, Q, {drums});
  const Imported r = Import(file);
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_TRUE(Has(r.Err, "in.mid: bar 1 beat 3: warning: voice 0: key 56 (cowbell) has no instrument of its own: it is played on the hat "
                         "(--drums 56=snare, or =none, to choose)\n"))
      << r.Err;
  for (const char* instrument : {"instrument kick ", "instrument snare ", "instrument hat ", "instrument tom "}) {
    EXPECT_TRUE(Has(r.Source, instrument)) << r.Source;
  }
  // Read back by the export as the kit it is: kick, snare, hat, a tom, and the cowbell as a hat.
  EXPECT_EQ(NotesOfSource(r.Source),
            (std::vector<Heard>{{0, 9, 36, 0, 0}, {0, 9, 38, 2, 0}, {0, 9, 42, 4, 0}, {0, 9, 42, 8, 0}, {0, 9, 45, 6, 0}}));
  // The composer's choice: the cowbell on the snare, the hat left out.
  const Imported chosen = Import(file, {"--drums", "56=snare,42=none"});
  ASSERT_EQ(chosen.Exit, 0) << chosen.Err;
  EXPECT_FALSE(Has(chosen.Err, "cowbell")) << chosen.Err;
  EXPECT_EQ(NotesOfSource(chosen.Source), (std::vector<Heard>{{0, 9, 36, 0, 0}, {0, 9, 38, 2, 0}, {0, 9, 38, 8, 0}, {0, 9, 45, 6, 0}}));
  // Drums that start together: the kick is kept.
  TrackBytes together;
  together.On(0, 9, 42).On(0, 9, 36).Off(Unit, 9, 42).Off(0, 9, 36);
  const Imported both = Import(Smf(0, Q, {together}));
  EXPECT_TRUE(Has(both.Err, "voice 0: hat and kick start together; a voice plays one note at a time: kick is kept (kick, snare, tom, hat)\n"))
      << both.Err;
}

TEST(MidiImport, TheComposerChoosesTheVoicesOrTheBusiestThreeAreTaken) {
  // Four tracks of 1, 4, 2 and 3 notes: the busiest three are tracks 1, 2 and 3, in their order.
  std::vector<TrackBytes> tracks(4);
  const int counts[4] = {1, 4, 2, 3};
  for (int t = 0; t < 4; ++t) {
    for (int n = 0; n < counts[t]; ++n) tracks[static_cast<std::size_t>(t)].Note(0, t, 48 + 12 * t / 2 + n, Unit);
  }
  const std::string file = Smf(1, Q, tracks);
  const Imported r = Import(file);
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_TRUE(Has(r.Source, "# voice 0: track 1\n# voice 1: track 2\n# voice 2: track 3\n")) << r.Source;
  const Imported chosen = Import(file, {"--voices", "t3,-,c1"});
  ASSERT_EQ(chosen.Exit, 0) << chosen.Err;
  EXPECT_TRUE(Has(chosen.Source, "# voice 0: track 3\n# voice 1: none\n# voice 2: channel 1\n")) << chosen.Source;
  const std::vector<Heard> notes = NotesOfSource(chosen.Source);
  EXPECT_EQ(OfVoice(notes, 0).size(), 3u);
  EXPECT_EQ(OfVoice(notes, 1).size(), 0u);
  EXPECT_EQ(OfVoice(notes, 2), (std::vector<Heard>{{2, 2, 48, 0, 1}}));
  // A type 0 file: the voices are its channels.
  TrackBytes one;
  one.Note(0, 3, 50, Unit).Note(0, 5, 62, Unit).Note(0, 5, 64, Unit);
  const Imported type0 = Import(Smf(0, Q, {one}));
  EXPECT_TRUE(Has(type0.Source, "# voice 0: channel 4\n# voice 1: channel 6\n# voice 2: none\n")) << type0.Source;
  for (const auto& [voices, message] : std::vector<std::pair<std::string, std::string>>{
           {"t9", "in.mid: there is no track 9: the file has 4 tracks (0 to 3)"},
           {"t1,t2,t3,t0", "'t1,t2,t3,t0' names 4 voices; the player has three"},
           {"x1", "--voices: 'x1' in 'x1' is no voice source"},
           {"c17", "'c17' in 'c17' is no voice source"}}) {
    const Imported bad = Import(file, {"--voices", voices});
    EXPECT_EQ(bad.Exit, SongcBadInput) << voices;
    EXPECT_TRUE(Has(bad.Err, message)) << bad.Err;
  }
}

TEST(MidiImport, TheGridIsTheCoarsestTheNotesStartOnOrTheOneGiven) {
  // Notes on thirty-seconds: a grid of 8 units a quarter.
  TrackBytes t;
  t.Note(0, 0, 60, Q / 8).Note(0, 0, 62, Q / 8).Note(0, 0, 64, Q / 4);
  const std::string file = Smf(0, Q, {t});
  const Imported fine = Import(file);
  ASSERT_EQ(fine.Exit, 0) << fine.Err;
  EXPECT_TRUE(Has(fine.Source, "# A unit is a 1/32 note; speed 5 plays 120 quarter notes a minute.\n")) << fine.Source;
  EXPECT_TRUE(Has(fine.Source, "\nbar 32\nbeat 8\n")) << fine.Source;
  // Given sixteenths, the thirty-seconds round to the nearest (half up).
  const Imported coarse = Import(file, {"--grid", "4"});
  ASSERT_EQ(coarse.Exit, 0) << coarse.Err;
  // D4 at a thirty-second rounds up onto the second sixteenth, where E4 begins too.
  EXPECT_TRUE(Has(coarse.Err, "in.mid: bar 1 beat 1 unit 2: warning: voice 0: D4 and E4 start together")) << coarse.Err;
  EXPECT_EQ(Import(file, {"--grid", "0"}).Exit, SongcBadInput);
  EXPECT_EQ(Import(file, {"--grid", "4", "--report"}).Exit, SongcBadInput);
}

// Bad files: a message that says what is wrong and where, exit code 2, no output.
TEST(MidiImport, BadFilesAreRefusedWithTheReason) {
  TrackBytes note;
  note.Note(0, 0, 60, Q);
  const std::string good = note.Chunk();
  const std::string header = Header(1, 1, Q);
  std::string runningStatusLess = header + "MTrk" + TrackBytes::Big32(4) + std::string("\x00\x3C\x40\x00", 4);
  std::string longVarLength = header + "MTrk" + TrackBytes::Big32(6) + std::string("\xFF\xFF\xFF\xFF\x7F\x00", 6);
  std::string systemCommon = header + "MTrk" + TrackBytes::Big32(2) + std::string("\x00\xF4", 2);
  std::string shortTempo = header + "MTrk" + TrackBytes::Big32(6) + std::string("\x00\xFF\x51\x02\x07\xA1", 6);
  std::string cutEvent = header + "MTrk" + TrackBytes::Big32(3) + std::string("\x00\x90\x3C", 3);
  std::string sysex = header + "MTrk" + TrackBytes::Big32(4) + std::string("\x00\xF0\x7F\x01", 4);
  std::string cutTrack = header + good.substr(0, good.size() - 3);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "not a standard MIDI file: it does not begin with a MThd header chunk"},
      {"RIFF....", "not a standard MIDI file"},
      {std::string("MThd") + TrackBytes::Big32(4) + std::string(8, '\0'), "the header chunk holds 4 bytes, not 6"},
      {Header(2, 1, Q) + good, "a type 2 file"},
      {Header(1, 1, 0xE728) + good, "its times count SMPTE frames"},
      {Header(1, 1, 0) + good, "its resolution is 0 ticks a quarter note"},
      {Header(1, 0, Q), "the file holds no track"},
      {cutTrack, "track 0 at byte 14 says"},
      {runningStatusLess, "track 0, byte 23 of the file: a data byte with no status before it"},
      {longVarLength, "track 0, byte 26 of the file: a delta time runs over four bytes"},
      {systemCommon, "track 0, byte 23 of the file: the status byte 0xF4, which a MIDI file does not hold"},
      {shortTempo, "track 0, byte 26 of the file: a tempo event holds 2 bytes, not 3"},
      {cutEvent, "track 0, byte 25 of the file: the track ends inside an event's data"},
      {sysex, "track 0, byte 25 of the file: the track ends inside a system-exclusive message"},
  };
  for (const auto& [bytes, message] : cases) {
    const Imported r = Import(bytes);
    EXPECT_EQ(r.Exit, SongcBadInput) << message;
    EXPECT_TRUE(Has(r.Err, "vellomar-songc: ") && Has(r.Err, "in.mid: " + message)) << message << "\n" << r.Err;
    EXPECT_TRUE(r.Source.empty());
  }
  // A note a day later, at 1 tick a quarter note: longer than any image.
  const Imported far = Import(Smf(1, 1, {TrackBytes().Note(0x0FFFFFFF, 0, 60, 1)}));
  EXPECT_EQ(far.Exit, SongcBadInput);
  EXPECT_TRUE(Has(far.Err, "in.mid: the file lasts 67108864 bars of 16 units, longer than a song image holds")) << far.Err;
  // A note never ended, and a stray chunk and bytes after the tracks: read, and said.
  const Imported open = Import(header + TrackBytes().On(0, 0, 60).Event(Q, {0xFF, 0x01, 0}).Chunk() + "XFIL" + TrackBytes::Big32(1) + "x" + "ab");
  EXPECT_EQ(open.Exit, 0) << open.Err;
  EXPECT_TRUE(Has(open.Err, "in.mid: warning: 1 note is still on at the end of its track: ended there\n")) << open.Err;
}

}  // namespace
