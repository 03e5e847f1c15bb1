// The compact notation assembles to the bytes of the long form; the assembler's warnings; the
// disassembler's two forms come back to the same bytes, for random images too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/SongTestUtil.h"
#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongDisassemble.h"

using songlib::AssembleSong;
using songlib::DisassembleSong;
using songlib::DisassemblyOptions;
using songlib::SongAnnotations;
using songlib::SongWarning;

namespace {

// A song of three drum instruments with hit notes and one pattern per voice.
std::string Kit(const std::string& bass, const std::string& lead, const std::string& drums, const std::string& header = "speed 12\n") {
  return header +
         "program p\n  0 pulse hold 0 width 2048 stay\nend\n"
         "instrument bass  program p attack 0 decay 6 sustain 7 release 3\n"
         "instrument lead  program p attack 1 decay 7 sustain 9 release 7\n"
         "instrument kick  program p attack 0 decay 6 sustain 0 release 3 hit C4\n"
         "instrument hat   program p attack 0 decay 3 sustain 0 release 1 hit C6\n"
         "pattern bass\n" + bass + "\nend\npattern lead\n" + lead + "\nend\npattern drums\n" + drums + "\nend\n"
         "order\n  bass lead drums\nend\n";
}

std::vector<SongWarning> WarningsOf(const std::string& source) {
  Bytes image;
  std::string error;
  SongAnnotations notes;
  EXPECT_TRUE(AssembleSong(source, "w.song", image, error, &notes)) << error;
  return notes.Warnings;
}

// Each compact construct against the long form it stands for, in one pattern of SmallSong.
TEST(SongNotation, CompactFormsGiveTheLongFormsBytes) {
  struct Case {
    const char* Compact;
    const char* Long;
  };
  const std::vector<Case> cases = {
      {"inst plain E2 8 -4 8 B1 16 +5 8", "inst plain\n E2 8\n -4 8\n B1 16\n +5 8"},
      {"len 4 inst lead E5 G5 8 rest off 2 +2 wrap", "inst lead\n E5 4\n G5 8\n rest 4\n off 2\n +2 4 wrap"},
      {"len 2 [ E2 +7 [ -7 ]2 ]3", "E2 2\n +7 2\n -7 2\n -7 2\n E2 2\n +7 2\n -7 2\n -7 2\n E2 2\n +7 2\n -7 2\n -7 2"},
      {"E2 4 | +12 4 -12 8 | E2 16 -4 16 +19 2", "E2 4\n E3 4\n E2 8\n E2 16\n C2 16\n G3 2"},
      {"note 26 4 +5 9 | -0 1", "note 26 4\n E2 9\n +0 1"},
      {"E2 0 | [ rest 1 ]2", "E2 0\n rest 1\n rest 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MustAssemble(SmallSong(std::string(" ") + c.Compact + "\n")), MustAssemble(SmallSong(std::string(" ") + c.Long + "\n")))
        << c.Compact;
  }
}

// Drum hits change instrument only where the pattern is not on it; copies move notes, not moves,
// and on another instrument take out the pattern's own changes.
TEST(SongNotation, HitsAndCopiesAreWrittenOut) {
  const std::string drums = "  len 2 kick hat hat kick 4 [ hat ]3 inst hat C6 kick 2";
  // A hit on the note the pattern is on already is +0.
  const std::string drumsLong = "  inst kick\n C4 2\n inst hat\n C6 2\n +0 2\n inst kick\n C4 4\n inst hat\n C6 2\n +0 2\n +0 2\n"
                                "  inst hat\n C6 2\n inst kick\n C4 2";
  EXPECT_EQ(MustAssemble(Kit("  inst bass E2 64", "  inst lead E5 64", drums)),
            MustAssemble(Kit("  inst bass E2 64", "  inst lead E5 64", drumsLong)));
  const std::string copies =
      Kit("  inst bass E2 8 +3 8 inst lead A2 48", "  rest 64", "  rest 64") +
      "pattern up = bass +12\npattern other = bass -2 inst kick\npattern same = up\n";
  const std::string written = Kit("  inst bass E2 8 +3 8 inst lead A2 48", "  rest 64", "  rest 64") +
                              "pattern up\n inst bass E3 8 +3 8 inst lead A3 48\nend\n"
                              "pattern other\n inst kick D2 8 +3 8 G2 48\nend\n"
                              "pattern same\n inst bass E3 8 +3 8 inst lead A3 48\nend\n";
  EXPECT_EQ(MustAssemble(copies), MustAssemble(written));
}

TEST(SongNotation, HeaderDefaults) {
  // load 0x1500 and the order length of every row.
  EXPECT_EQ(MustAssemble(SmallSong("  inst plain\n  E2 8\n", "  0 pulse hold 0 width 2048 stay\n", "speed 12\n")),
            MustAssemble(SmallSong()));
}

TEST(SongNotation, RefusalsSayWhatToWrite) {
  struct Case {
    std::string Body, Message;
  };
  const std::vector<Case> cases = {
      {"E5", "t.song:12: a note needs a duration: E5 8 (or set one for the events after it: len 8)"},
      {"inst plain rest", "t.song:12: a rest needs a duration: rest 8 (or set one for the events after it: len 8)"},
      {"+12 4", "t.song:12: the relative note +12 4 is more than one relative note holds (-7 to +8 semitones, 1 to 8 units), "
                "and tune has no note before it to count from: begin the pattern with the note itself"},
      {"A#7 4 +12 4", "t.song:12: the relative note +12 4 takes the note from A#7 to 109, outside the notes 1 to 97 (A#-1 to A#7): "
                     "write a note inside them instead"},
      {"E2 4 ]2", "t.song:12: a ] without its [: a repeat is written [ E2 4 G2 4 ]2"},
      {"[ E2 4 ] 2", "t.song:12: a repeat closes with the times it plays, on the bracket: ]2"},
      {"[ E2 4", "t.song:12: this [ in pattern tune has no ]: close the repeat with ]N, N the times it plays"},
      {"plain 4", "t.song:12: 'plain' is an instrument without a hit note, so it is no drum hit: give it one (instrument plain ... hit C4), "
                  "or write inst plain and a note"},
      {"kick 4", "t.song:12: unknown event 'kick': an event is a note (E5 8), a relative note (+3 8), rest D, off D, inst NAME or "
                 "note N D, and a drum hit names an instrument that has a hit note"},
      {"E2 8 9", "t.song:12: '9' is no event: a duration follows its event (E5 8), a relative note needs its sign (+3, -2, +0), "
                 "and note N writes note number N"},
  };
  for (const Case& c : cases) {
    Bytes image;
    std::string error;
    EXPECT_FALSE(AssembleSong(SmallSong(" " + c.Body + "\n", "  0 pulse hold 0 width 2048 stay\n", "speed 12\n"), "t.song", image, error));
    EXPECT_EQ(error, c.Message) << c.Body;
  }
  Bytes image;
  std::string error;
  const std::string copies = SmallSong() + "pattern a = b\npattern b = a\n";
  EXPECT_FALSE(AssembleSong(copies, "t.song", image, error));
  EXPECT_NE(error.find("is a copy of itself, through its copies"), std::string::npos) << error;
  // A pattern that begins with an octave move, where the order list tells the note it comes in on.
  std::string rows = SmallSong("  inst plain\n  E2 8\n", "  0 pulse hold 0 width 2048 stay\n", "speed 12\n") + "pattern up\n  +12 8\nend\n";
  rows.replace(rows.find("  tune tune tune\n"), 17, "  tune tune tune\n  up up up\n");
  EXPECT_FALSE(AssembleSong(rows, "t.song", image, error));
  EXPECT_EQ(error, "t.song:21: the relative note +12 8 is more than one relative note holds (-7 to +8 semitones, 1 to 8 units): "
                   "every row that plays up comes in on E2, so write E3 8");
  EXPECT_FALSE(AssembleSong(SmallSong() + "pattern high = tune +90\n", "t.song", image, error));
  EXPECT_EQ(error, "t.song:21: moved by +90, the note E2 (line 15) leaves the notes A#-1 to A#7: move the copy less far");
}

// Every warning, with its whole text; a song without slips has none.
TEST(SongNotation, WarningsNameTheSlipAndTheMend) {
  struct Case {
    const char* What;
    std::string Source;
    std::vector<std::string> Texts;
  };
  const std::string even = "  inst bass E2 64", evenLead = "  inst lead E5 64", evenDrums = "  len 4 [ kick hat ]8";
  const std::string ended0 = "w.song:19: warning: row 0: voice 0 (bass) ends the row, so voice 1 (lead) and voice 2 (drums) "
                             "play order row 0 a tick (12.5 ms) early; let voice 2 end the row: make bass and lead at least "
                             "65 units, one longer than drums (their last note a unit longer costs no byte)";
  const std::string ended1 = "w.song:19: warning: row 0: voice 1 (lead) ends the row, so voice 2 (drums) plays order row 0 a "
                             "tick (12.5 ms) early; let voice 2 end the row: make bass and lead at least 65 units, one longer "
                             "than drums (their last note a unit longer costs no byte)";
  const std::vector<Case> cases = {
      // Equally long patterns: voice 0 meets its end first, and at 48000 Hz the voices after it
      // were due to tick in that sample.
      {"equal, ended by voice 0", Kit(even, evenLead, evenDrums), {ended0}},
      {"the mend: voices 0 and 1 a unit longer", Kit("  inst bass E2 65", "  inst lead E5 65", evenDrums), {}},
      {"a note that never plays",
       Kit("  inst bass E2 64 G2 4", evenLead, evenDrums),
       {"w.song:19: warning: row 0: voice 0 (bass) lasts 68 units, but the row ends after 64, its shortest pattern: G2 (line 10) "
        "never plays; make the patterns of the row equally long (or voices 0 and 1 longer only inside their last note), or move "
        "those events to the next pattern, or say that the cut is meant: bass cut",
        ended1}},
      {"a lead that cuts the row",
       Kit("  inst bass E2 65", "  inst lead E5 60", evenDrums),
       {"w.song:19: warning: row 0: voice 2 (drums) lasts 64 units, but the row ends after 60, its shortest pattern: C6 "
        "(line 16) never plays; make the patterns of the row equally long (or voices 0 and 1 longer only inside their last "
        "note), or move those events to the next pattern, or say that the cut is meant: drums cut",
        "w.song:19: warning: row 0: voice 1 (lead) is the shortest at 60 units, so it ends the row and cuts voice 0 (bass) by "
        "5 units and voice 2 (drums) by 4 units; make lead 65 units (a unit longer than voice 2's drums, so that voice 2 ends "
        "the row), or shorten the others to 60",
        ended1}},
      {"instrument 0 unasked, and asked for",
       Kit("  E2 65", "  inst lead E5 65", evenDrums) + "pattern meant on bass\n  E2 64\nend\n",
       {"w.song:10: warning: pattern bass plays E2 before any inst, so on instrument 0 (bass), which every pattern starts with: "
        "write the instrument before it (inst bass E2 ...), or say that it is meant: pattern bass on bass"}},
      {"a bar line off the bar",
       Kit("  inst bass E2 12 | E2 53", "  inst lead E5 65", evenDrums),
       {"w.song:10: warning: the bar line falls 12 units into bar 1 of bass (a bar is 16 units): the bar before it is 12 units "
        "too long, or 4 too short"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts;
    for (const SongWarning& w : WarningsOf(c.Source)) texts.push_back(w.Text);
    EXPECT_EQ(texts, c.Texts) << c.What;
  }

  // Two rows, the order length playing one; a row that voice 0 ends leaves voice 1 early.
  std::string two = Kit(even, evenLead, evenDrums, "speed 12\norderlength 2\n");
  two.replace(two.find("end\n", two.find("\norder\n")), 4, "  bass lead drums\nend\n");
  std::vector<std::string> texts;
  for (const SongWarning& w : WarningsOf(two)) texts.push_back(w.Text);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "w.song:2: warning: orderlength 2 plays 1 row (those with 3 x row below it), but the order list has 2: "
                      "row 1 never plays; write orderlength 6, or leave it out");
  // A warning about a row names it, for the studio.
  const std::vector<SongWarning> early = WarningsOf(Kit(even, evenLead, evenDrums));
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].Row, 0);
  EXPECT_EQ(early[0].Line, 19);
}

// The kit with its one order row written otherwise.
std::string WithRow(const std::string& kit, const std::string& row) {
  std::string source = kit;
  source.replace(source.find("  bass lead drums\n"), 17, "  " + row);
  return source;
}

// cut after a pattern says that its row plays only its start, as meant: it silences the
// warning of events that never play, for that voice in that row alone; a cut where the row cuts
// nothing is a slip of its own; the timing faults of a row still warn.
TEST(SongNotation, ACutSaidInTheRowIsMeant) {
  struct Case {
    const char* What;
    std::string Row;
    std::vector<std::string> Texts;
  };
  // Voice 2 ends the row after 64 units; the bass's G2 at 65 never plays.
  const std::string kit = Kit("  inst bass E2 65 G2 4", "  inst lead E5 65", "  len 4 [ kick hat ]8");
  const std::string neverPlays = "w.song:19: warning: row 0: voice 0 (bass) lasts 69 units, but the row ends after 64, its "
                                 "shortest pattern: G2 (line 10) never plays; make the patterns of the row equally long (or "
                                 "voices 0 and 1 longer only inside their last note), or move those events to the next "
                                 "pattern, or say that the cut is meant: bass cut";
  const std::vector<Case> cases = {
      {"meant", "bass cut lead drums chords Em", {}},
      {"meant, the pattern named by its number", "0 cut 1 2", {}},
      {"not said", "bass lead drums", {neverPlays}},
      {"said of another voice: that one is stale, this one still warns", "bass lead cut drums",
       {neverPlays, "w.song:19: warning: row 0: voice 1 (lead) is marked cut, but the row cuts none of its events: each "
                    "begins before the row ends after 64 units (lead lasts 65); leave out the cut after lead"}},
      {"said of the pattern that ends the row", "bass cut lead drums cut",
       {"w.song:19: warning: row 0: voice 2 (drums) is marked cut, but the row cuts none of its events: it is the row's "
        "shortest pattern, so it ends the row; leave out the cut after drums"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts;
    for (const SongWarning& w : WarningsOf(WithRow(kit, c.Row + "\n"))) texts.push_back(w.Text);
    EXPECT_EQ(texts, c.Texts) << c.What;
  }

  // The same pattern cut in two rows, one of them meant: the other warns alone.
  EXPECT_EQ(WarningsOf(WithRow(kit, "bass cut lead drums\n  bass lead drums\n")).size(), 1u);
  // cut does not mend a row that voice 0 or 1 ends, nor voices out of step.
  const std::string ended = WithRow(Kit("  inst bass E2 65", "  inst lead E5 60", "  len 4 [ kick hat ]8"), "bass lead drums cut\n");
  std::vector<std::string> texts;
  for (const SongWarning& w : WarningsOf(ended)) texts.push_back(w.Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("voice 1 (lead) is the shortest at 60 units, so it ends the row and cuts"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("voice 1 (lead) ends the row, so voice 2 (drums) plays order row 0 a tick"), std::string::npos) << texts[1];

  // cut is a word of the format: no name, and it follows the pattern it marks.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {kit + "pattern cut\n  rest 4\nend\n", "w.song:21: 'cut' is a word of the format, not a pattern name: call it cut_1"},
      {WithRow(kit, "cut bass lead drums\n"),
       "w.song:19: cut follows the name of a pattern that the row plays only the start of, once: bass_intro cut lead drums"},
      {WithRow(kit, "bass cut cut lead drums\n"),
       "w.song:19: cut follows the name of a pattern that the row plays only the start of, once: bass_intro cut lead drums"},
      {WithRow(kit, "bass lead drums cut cut\n"),
       "w.song:19: cut follows the name of a pattern that the row plays only the start of, once: bass_intro cut lead drums"},
  };
  for (const auto& [source, message] : refused) {
    Bytes image;
    std::string error;
    EXPECT_FALSE(AssembleSong(source, "w.song", image, error));
    EXPECT_EQ(error, message);
  }
  // No byte: the image is the one without it.
  EXPECT_EQ(MustAssemble(WithRow(kit, "bass cut lead drums\n")), MustAssemble(kit));
}

// Where a played row cuts a pattern, the disassembly says so, in both forms, with the source's
// names or without: it assembles to the same bytes with no warning. Unplayed rows are left be.
TEST(SongNotation, TheDisassemblySaysWhereARowCuts) {
  const std::string kit = Kit("  inst bass E2 65 G2 4", "  inst lead E5 65", "  len 4 [ kick hat ]8", "speed 12\norderlength 3\n");
  const std::string source = WithRow(kit, "bass lead drums\n  bass lead drums\n");
  Bytes image;
  std::string error;
  SongAnnotations notes;
  ASSERT_TRUE(AssembleSong(source, "w.song", image, error, &notes)) << error;
  const SongAnnotations* const sources[] = {nullptr, &notes};
  for (const SongAnnotations* names : sources) {
    for (bool longForm : {false, true}) {
      std::string text, problem;
      DisassemblyOptions options;
      options.Long = longForm;
      options.Notes = names;
      ASSERT_TRUE(DisassembleSong(image.data(), image.size(), "w.bin", text, problem, options)) << problem;
      const std::string played = names ? "  bass cut    lead" : "  pattern_0 cut pattern_1";
      const std::string unplayed = names ? "  bass        lead" : "  pattern_0   pattern_1";
      EXPECT_NE(text.find(played), std::string::npos) << text;
      EXPECT_NE(text.find(unplayed), std::string::npos) << text;
      Bytes again;
      SongAnnotations back;
      ASSERT_TRUE(AssembleSong(text, "d.song", again, error, &back)) << error;
      EXPECT_EQ(again, image);
      // Only the unplayed row is left to warn of.
      ASSERT_EQ(back.Warnings.size(), 1u) << text;
      EXPECT_NE(back.Warnings[0].Text.find("orderlength 3 plays 1 row"), std::string::npos) << back.Warnings[0].Text;
    }
  }
}

// Every song example of the format guide assembles without a warning: whole songs as they
// stand, parts (```song-part) with what they leave out (a speed, an instrument, an order row).
TEST(SongNotation, TheGuidesExamplesAssemble) {
  const std::string guide = ReadText(std::filesystem::path(VELLOMAR_SOURCE_DIR) / "song" / "FORMAT.md");
  int examples = 0;
  for (std::size_t at = guide.find("```song"); at != std::string::npos; at = guide.find("```song", at)) {
    const std::size_t body = guide.find('\n', at) + 1;
    const bool part = guide.compare(at, 12, "```song-part") == 0;
    const std::size_t end = guide.find("```\n", body);
    ASSERT_NE(end, std::string::npos);
    std::string source = guide.substr(body, end - body);
    at = end + 4;
    if (part) {
      if (source.find("speed ") == std::string::npos) source = "speed 12\n" + source;
      source += "program harness_p\n  0 pulse hold 0 width 2048 stay\nend\n"
                "instrument harness_i program harness_p attack 0 decay 0 sustain 0 release 0\n";
      if (source.find("\norder\n") == std::string::npos) {
        source += "pattern harness_a\n  rest 17\nend\npattern harness_b\n  rest 16\nend\n"
                  "order\n  harness_a harness_a harness_b\nend\n";
      }
    }
    ++examples;
    const std::vector<SongWarning> warnings = WarningsOf(source);
    for (const SongWarning& w : warnings) ADD_FAILURE() << w.Text << "\n" << source;
  }
  EXPECT_GE(examples, 12);
}

TEST(SongNotation, SixteenBarsInBothForms) {
  const auto dir = std::filesystem::path(VELLOMAR_SOURCE_DIR) / "tests" / "tools" / "songs";
  const std::string compact = ReadText(dir / "sixteen_bars.song"), written = ReadText(dir / "sixteen_bars_long.song");
  EXPECT_EQ(MustAssemble(compact), MustAssemble(written));
  EXPECT_TRUE(WarningsOf(compact).empty());
}

// Random songs, with repeated groups and transposed copies for the compact form to find: both
// forms of their disassembly give back the same bytes.
TEST(SongNotation, RandomImagesComeBackInBothForms) {
  std::mt19937 random(20270103);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int song = 0; song < 200; ++song) {
    std::ostringstream s;
    s << "load " << pick(0, 65535) << "\nspeed " << pick(0, 20) << "\n";
    const int programs = pick(1, 3), instruments = pick(1, 4), patterns = pick(1, 6), rows = pick(1, 5);
    s << "orderlength " << pick(0, 3 * rows) << "\n";
    for (int q = 0; q < programs; ++q) {
      s << "program p" << q << "\n";
      for (int k = pick(0, 3); k > 0; --k) s << "  " << pick(-128, 127) << " wave " << pick(0, 15) << " hold " << pick(0, 15) << " width " << pick(0, 4095) << "\n";
      s << (pick(0, 1) ? "  0 pulse hold 0 width 2048 stay\n" : "  0 mute hold 1 width 0\n  loop\n") << "end\n";
    }
    for (int i = 0; i < instruments; ++i) {
      s << "instrument i" << i << " program " << pick(0, programs - 1) << " attack " << pick(0, 15) << " decay " << pick(0, 15)
        << " sustain " << pick(0, 15) << " release " << pick(0, 15) << "\n";
    }
    std::vector<std::vector<std::string>> bodies;
    for (int p = 0; p < patterns; ++p) {
      std::vector<std::string> events;
      if (p > 0 && pick(0, 3) == 0) {
        // A copy of an earlier pattern, its notes moved.
        const int move = pick(-3, 3);
        for (std::string e : bodies[pick(0, p - 1)]) {
          if (e.rfind("note ", 0) == 0) {
            const int n = std::stoi(e.substr(5)) + move;
            e = "note " + std::to_string(std::clamp(n, 1, 97)) + e.substr(e.find(' ', 5));
          }
          events.push_back(e);
        }
      } else {
        for (int k = pick(0, 12); k > 0; --k) {
          std::vector<std::string> group;
          for (int g = pick(1, 3); g > 0; --g) {
            switch (pick(0, 4)) {
              case 0: group.push_back("note " + std::to_string(pick(1, 97)) + " " + std::to_string(pick(0, 40))); break;
              case 1: {
                const int move = pick(-7, 8);
                group.push_back((move < 0 ? "" : "+") + std::to_string(move) + " " + std::to_string(pick(1, 8)) + " wrap");
                break;
              }
              case 2: group.push_back(std::string(pick(0, 1) ? "rest " : "off ") + std::to_string(pick(0, 20))); break;
              default: group.push_back("inst " + std::to_string(pick(0, instruments - 1)) + " note " + std::to_string(pick(1, 97)) + " " + std::to_string(pick(1, 16))); break;
            }
          }
          for (int t = pick(1, 3); t > 0; --t) events.insert(events.end(), group.begin(), group.end());
        }
      }
      bodies.push_back(events);
      s << "pattern t" << p << "\n";
      for (const std::string& e : events) s << "  " << e << "\n";
      s << "end\n";
    }
    s << "order\n";
    for (int r = 0; r < rows; ++r) s << "  " << pick(0, patterns - 1) << " " << pick(0, patterns - 1) << " " << pick(0, patterns - 1) << "\n";
    s << "end\n";
    const std::string source = s.str();
    const Bytes image = MustAssemble(source);
    ASSERT_FALSE(image.empty()) << source;
    for (bool longForm : {false, true}) {
      std::string text, problem;
      DisassemblyOptions options;
      options.Long = longForm;
      ASSERT_TRUE(DisassembleSong(image.data(), image.size(), "random.bin", text, problem, options)) << problem << "\n" << source;
      Bytes again;
      std::string error;
      SongAnnotations back;
      ASSERT_TRUE(AssembleSong(text, "random.song", again, error, &back)) << error << "\n" << text;
      EXPECT_EQ(again, image) << text;
      // Every cut is said, and none where nothing is cut.
      for (const SongWarning& w : back.Warnings) {
        EXPECT_EQ(w.Text.find("say that the cut is meant"), std::string::npos) << w.Text << "\n" << text;
        EXPECT_EQ(w.Text.find("is marked cut"), std::string::npos) << w.Text << "\n" << text;
      }
    }
  }
}

}  // namespace
