// The MIDI export, read back by an independent reader (mido, through tests/compose/midi_notes.py)
// and compared with the tracer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "song/SongImage.h"
#include "tests/compose/ComposeTestUtil.h"
#include "tests/support/ShellRun.h"
#include "tools/compose/Midi.h"

using compose::DrumKey;
using compose::MelodicProgram;
using compose::MidiFileBytes;
using compose::MidiOfTrace;
using compose::MidiSong;
using compose::PercussionChannel;
using compose::Trace;
using compose::TracedInstrument;
using compose::TracedNote;
using compose::TracedRow;
using compose::TraceOptions;
using compose::TraceSong;

using songlib::SongAnnotations;

namespace {

namespace fs = std::filesystem;

struct ReadNote {
  int Track, Channel, Key;
  long On, Off;
  double OnSeconds, OffSeconds;
};

struct ReadBack {
  std::vector<std::string> Lines;   // everything but the notes
  std::vector<ReadNote> Notes;
  std::map<long, std::string> Markers;
};

// Writes the MIDI song to a file and reads it back with mido.
ReadBack WriteAndRead(const MidiSong& song) {
  const fs::path path = fs::temp_directory_path() / ("vellomar-midi-" + std::to_string(::getpid()) + ".mid");
  const std::string bytes = MidiFileBytes(song);
  EXPECT_TRUE(std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
  const std::string command = std::string(VELLOMAR_PYTHON) + " " + VELLOMAR_SOURCE_DIR + "/tests/compose/midi_notes.py " +
                              path.string() + " 2>&1";
  const ShellRun run = RunShell(command);
  const std::string& out = run.Out;
  EXPECT_EQ(run.ExitCode, 0) << out;
  fs::remove(path);
  ReadBack r;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "note") {
      ReadNote note;
      words >> note.Track >> note.Channel >> note.Key >> note.On >> note.Off >> note.OnSeconds >> note.OffSeconds;
      r.Notes.push_back(note);
    } else {
      if (kind == "marker") {
        long tick;
        std::string text;
        words >> tick;
        std::getline(words, text);
        r.Markers[tick] = text.substr(1);
      }
      r.Lines.push_back(line);
    }
  }
  return r;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Midi, ASmallSongReadsBackNoteForNote) {
  const TestSongImage song = AssembleTestSong(RowsSong({
      {{"  inst tone\n  C3 4\n  off 4\n  D3 8\n", "  inst pad\n  E4 16\n", "  inst drum\n  E2 2\n  +0 2\n  rest 12\n"},
       "C | ", "intro"},
      {{"  inst tone\n  F3 16\n", "  rest 16\n", "  inst arp\n  G4 16\n"}, "F G", "verse"},
  }));
  const Trace trace = TraceOf(song);
  const ReadBack r = WriteAndRead(MidiOfTrace(trace, song.Image.data(), song.Notes, "test"));
  for (const char* line : {"header 1 4 48", "tempo 600000", "meter 4 4", "track 0 test", "track 1 voice 0 (bass)",
                           "track 2 voice 1 (lead)", "track 3 voice 2", "marker 0 row 0 intro", "marker 192 row 1 verse",
                           "text 0 C", "text 192 F", "text 288 G", "instrument 1 0 tone", "instrument 2 0 pad",
                           "instrument 3 0 drum", "instrument 3 192 arp", "program 1 0 80", "program 2 1 89",
                           "program 3 2 80"}) {
    EXPECT_TRUE(Has(r.Lines, line)) << line;
  }
  // Key = note + 9 (note 60 is A4, key 69); a key off ends a note, so does the voice's next note;
  // a drum goes to the percussion channel (a strike of +40 is a snare, 38) and lasts while heard.
  std::vector<std::string> got;
  for (const ReadNote& n : r.Notes) {
    got.push_back(std::to_string(n.Track) + " " + std::to_string(n.Channel) + " " + std::to_string(n.Key) + " " +
                  std::to_string(n.On) + "-" + std::to_string(n.Off));
  }
  const std::vector<std::string> expected = {"1 0 48 0-48",    "1 0 50 96-192", "1 0 53 192-384",
                                             "2 1 64 0-384",   "3 9 38 0-12",   "3 9 38 24-36",
                                             "3 2 67 192-384"};
  EXPECT_EQ(got, expected);
}

// The tune: every traced note is in the file, on its voice's track, at its base pitch, where the
// player starts it within its row.
TEST(Midi, TheTuneReadsBackAsTheTracerPlaysIt) {
  Trace trace;
  std::string problem;
  ASSERT_TRUE(TraceSong(SongImage, SongImageSize, TraceOptions{}, trace, problem)) << problem;
  const MidiSong midi = MidiOfTrace(trace, SongImage, SongAnnotations{}, "vellomar");
  const ReadBack r = WriteAndRead(midi);
  ASSERT_EQ(r.Notes.size(), trace.Notes.size());
  ASSERT_EQ(r.Markers.size(), trace.Rows.size());
  std::vector<double> rowSeconds;  // each row's start in the file
  for (const auto& [tick, text] : r.Markers) rowSeconds.push_back(tick * 0.6 / 48);
  // The file's notes by track and start, and the tracer's.
  std::multimap<std::pair<int, long>, ReadNote> byStart;
  for (const ReadNote& n : r.Notes) byStart.insert({{n.Track, n.On}, n});
  int matched = 0;
  for (const TracedNote& n : trace.Notes) {
    const TracedRow& row = trace.Rows[static_cast<std::size_t>(n.Playing)];
    const double intoRow = static_cast<double>(n.Start - row.Start) / trace.Rate;
    const bool drum = trace.Instruments[n.Instrument].Drum();
    bool found = false;
    for (const auto& [key, m] : byStart) {
      if (key.first != n.Voice + 1 || m.Channel != (drum ? PercussionChannel : n.Voice)) continue;
      if (!drum && m.Key != n.BaseNote() + 9) continue;
      // Within a row the file's grid and the player differ by less than half a unit (75 ms).
      if (std::abs((m.OnSeconds - rowSeconds[static_cast<std::size_t>(n.Playing)]) - intoRow) < 0.075) {
        found = true;
        break;
      }
    }
    matched += found;
    EXPECT_TRUE(found) << "voice " << n.Voice << " note " << int{n.Note} << " at sample " << n.Start;
    if (!found) break;
  }
  EXPECT_EQ(matched, static_cast<int>(trace.Notes.size()));
  // The whole file lasts the loop's units: 1440 sixteenths at 150 ms.
  long last = 0;
  for (const ReadNote& n : r.Notes) last = std::max(last, n.Off);
  EXPECT_LE(last, 1440 * 12);
}

// Any song the tools accept: every conformance image (speeds of 0 and 1, durations of 0,
// relative notes that wrap, rows ended by each voice) gives a file that mido reads whole, with
// every traced note in it.
TEST(Midi, EveryConformanceImageGivesAFileThatReadsBack) {
  const fs::path vectors = fs::path(VELLOMAR_SOURCE_DIR) / "tests" / "data" / "vectors";
  int images = 0;
  for (const auto& entry : fs::directory_iterator(vectors)) {
    if (entry.path().extension() != ".bin") continue;
    ++images;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Trace trace;
    std::string problem;
    ASSERT_TRUE(TraceSong(image.data(), image.size(), TraceOptions{}, trace, problem)) << entry.path() << ": " << problem;
    const ReadBack r = WriteAndRead(MidiOfTrace(trace, image.data(), SongAnnotations{}, entry.path().stem().string()));
    EXPECT_EQ(r.Notes.size(), trace.Notes.size()) << entry.path();
    EXPECT_EQ(r.Markers.size(), trace.Rows.size()) << entry.path();
  }
  EXPECT_EQ(images, 16);
}

TEST(Midi, DrumsAndInstrumentsAreMappedByWhatTheySound) {
  TracedInstrument hat, snare, kick, tom, bass, pad, pluck, lead, reed;
  hat.FirstOffset = 57;
  snare.FirstOffset = 44;
  kick.FirstOffset = 28;
  tom.FirstOffset = 12;
  EXPECT_EQ(DrumKey(hat, 31), 42);
  EXPECT_EQ(DrumKey(snare, 31), 38);
  EXPECT_EQ(DrumKey(kick, 31), 36);
  EXPECT_EQ(DrumKey(tom, 20), 41);
  EXPECT_EQ(DrumKey(tom, 60), 50);
  // The tune's drums: a kick that falls three octaves from its note; noise that jumps about two
  // octaves and more above it, a hat when short, a snare when longer; a tom that falls into a
  // note an octave below.
  TracedInstrument fall, noise, fallingTom;
  fall.LowestOffset = -36;
  noise.Loops = true;
  noise.FirstOffset = noise.LowestOffset = 20;
  noise.HighestOffset = 35;
  fallingTom.FirstOffset = fallingTom.HighestOffset = -5;
  fallingTom.LowestOffset = -15;
  for (TracedInstrument* drum : {&fall, &noise, &fallingTom}) {
    drum->Sustain = 0;
    EXPECT_TRUE(drum->Drum());
  }
  EXPECT_EQ(DrumKey(fall, 31), 36);
  noise.Decay = 3;
  EXPECT_EQ(DrumKey(noise, 31), 42);
  noise.Decay = 7;
  EXPECT_EQ(DrumKey(noise, 31), 38);
  EXPECT_EQ(DrumKey(fallingTom, 20), 41);
  // A tone that stays on its note is no drum, whatever its sustain.
  TracedInstrument blip;
  blip.Sustain = 0;
  blip.LowestOffset = -7;
  EXPECT_FALSE(blip.Drum());
  bass.Sustain = pad.Sustain = lead.Sustain = reed.Sustain = 10;
  pad.Attack = 6;
  pluck.Sustain = 3;
  lead.FirstWidth = pluck.FirstWidth = 2048;
  reed.FirstWidth = 1280;
  EXPECT_EQ(MelodicProgram(bass, 31), 38);
  EXPECT_EQ(MelodicProgram(pad, 60), 89);
  EXPECT_EQ(MelodicProgram(pluck, 60), 45);
  EXPECT_EQ(MelodicProgram(lead, 60), 80);
  EXPECT_EQ(MelodicProgram(reed, 60), 81);
}

}  // namespace
