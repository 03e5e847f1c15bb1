// The assembler: sources to exact bytes, and every refusal with its file and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/SongTestUtil.h"

using songlib::AssembleSong;

namespace {

TEST(SongAssemble, SmallSongGivesEveryByte) {
  const Bytes expected = {
      0x00, 0x15, 0x0D, 0x15, 0x14, 0x15, 0x1D, 0x15, 0x23, 0x15, 0x03, 0x0C,  // header
      0x00, 0x00, 0x00,                                                        // order row 0
      0x0F, 0x15,                                                              // pattern table
      0x64, 0x00, 0x1F, 0x08, 0x62,                                            // pattern 0
      0x00, 0x00, 0xA6, 0x00, 0x12, 0x34, 0x00, 0x78, 0xAA,                    // instruments
      0x1F, 0x15,                                                              // program table
      0x80, 0x40, 0x80, 0xE0,                                                  // program 0
  };
  EXPECT_EQ(MustAssemble(SmallSong()), expected);
}

// The statements may come in any order (names are resolved at the end); the numbering follows
// the order of definition within each kind, and the bytes do not change.
TEST(SongAssemble, DefinitionsMayFollowTheirUse) {
  const std::string reordered =
      "load 0x1500\r\nspeed 12\norderlength 3\n"
      "order\n  tune 0 tune   # by name and by number\nend\n"
      "pattern tune\n  inst plain\n  E2 8\nend\n"
      "instrument plain program beep attack 0 decay 0 sustain 10 release 6\n"
      "instrument second release 4 sustain 3 decay 2 attack 1 program beep\n"
      "instrument lead program 0 attack 7 decay 8 sustain 10 release 10\n"
      "program beep\n\t0 stay width 0x800 hold 0 pulse\nend\n";
  EXPECT_EQ(MustAssemble(reordered), MustAssemble(SmallSong()));
}

TEST(SongAssemble, HeaderAddressesWrapWithTheSongBase) {
  struct Case {
    const char* Load;
    Bytes Header;
  };
  const std::vector<Case> cases = {
      {"0", {0x00, 0x00, 0x0D, 0x00, 0x14, 0x00, 0x1D, 0x00, 0x23, 0x00, 0x03, 0x0C}},  // SongBase 65534
      {"1", {0x01, 0x00, 0x0E, 0x00, 0x15, 0x00, 0x1E, 0x00, 0x24, 0x00, 0x03, 0x0C}},  // SongBase 65535
      {"65535", {0xFF, 0xFF, 0x0C, 0x00, 0x13, 0x00, 0x1C, 0x00, 0x22, 0x00, 0x03, 0x0C}},
  };
  for (const Case& c : cases) {
    const Bytes image = MustAssemble(SmallSong("  inst plain\n  E2 8\n", "  0 pulse hold 0 width 2048 stay\n",
                                               std::string("load ") + c.Load + "\nspeed 12\norderlength 3\n"));
    ASSERT_GE(image.size(), 12u);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 12), c.Header) << "load " << c.Load;
  }
}

TEST(SongAssemble, PatternEventsGiveTheirBytes) {
  struct Case {
    const char* Body;
    Bytes Pattern;
  };
  const std::vector<Case> cases = {
      // Note 31 for 8 units, 4 down for 8, note 26 for 16, 5 up for 8.
      {"E2 8\n -4 8\n note 26 16\n +5 8\n", {0x1F, 0x08, 0xF3, 0x1A, 0x10, 0xFC, 0x62}},
      // Instrument 2, note 67 for 16 units, key off for 48.
      {"inst lead\n E5 16\n off 48\n", {0x64, 0x02, 0x43, 0x10, 0x66, 0x30, 0x62}},
      {"rest 64\n", {0x00, 0x40, 0x62}},
      // Note names: A4 is 60; the lowest and highest notes; sharps and flats; durations 0, 255.
      {"A#-1 1\n A#7 255\n C4 0\n C#5 1\n Db5 1\n A4 2\n B3 3\n",
       {0x01, 0x01, 0x61, 0xFF, 0x33, 0x00, 0x40, 0x01, 0x40, 0x01, 0x3C, 0x02, 0x32, 0x03, 0x62}},
      // Relative notes: repeat, lowest, highest, -0 is +0 (from note 0, and one note higher in
      // each loop, so they are marked as meant to leave the notes 1 to 97).
      {"+0 1 wrap\n -7 1 wrap\n +8 8 wrap\n -0 2 wrap\n", {0x87, 0x80, 0xFF, 0x97, 0x62}},
      // Instruments by number; hexadecimal durations; a comment right after a sharp note.
      {"inst 1\n C#5 0x10 # comment\n inst 0\n rest 0\n", {0x64, 0x01, 0x40, 0x10, 0x64, 0x00, 0x00, 0x00, 0x62}},
      {"", {0x62}},
  };
  for (const Case& c : cases) {
    const Bytes image = MustAssemble(SmallSong(std::string(" ") + c.Body));
    EXPECT_EQ(FirstPattern(image), c.Pattern) << c.Body;
  }
}

TEST(SongAssemble, ProgramStepsGiveTheirBytes) {
  struct Case {
    const char* Body;
    Bytes Program;
  };
  const std::vector<Case> cases = {
      // A falling sweep that stays on its last step.
      {"+60 pulse hold 0 width 2048\n +48 pulse hold 0 width 2048\n +36 pulse hold 1 width 2048\n"
       " +24 pulse hold 1 width 2048\n +12 pulse hold 2 width 2048\n 0 pulse hold 0 width 2048 stay\n",
       {0xBC, 0x40, 0x80, 0x00, 0xB0, 0x40, 0x80, 0x00, 0xA4, 0x41, 0x80, 0x00, 0x98, 0x41, 0x80, 0x00, 0x8C, 0x42,
        0x80, 0x00, 0x80, 0x40, 0x80, 0xE0}},
      // A trill that loops.
      {"-1 pulse hold 0 width 2048\n 0 pulse hold 2 width 2048\n +1 pulse hold 0 width 2048\n"
       " 0 pulse hold 2 width 2048\n loop\n",
       {0x7F, 0x40, 0x80, 0x00, 0x80, 0x42, 0x80, 0x00, 0x81, 0x40, 0x80, 0x00, 0x80, 0x42, 0x80, 0x00, 0x80, 0x00,
        0x00, 0xF0}},
      {"0 pulse hold 0 width 1280 stay\n", {0x80, 0x40, 0x50, 0xE0}},
      // Extremes, a first step with control 15, words in any order, control 14 is stay.
      {"-128 mute hold 15 width 4095 control 15\n +127 width 0 wave 11 hold 3 control 14\n",
       {0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0xB3, 0x00, 0xE0}},
      // A marker with bytes of its own; control 0 is the same as none.
      {"+2 wave 12 hold 5 width 0x123 control 0\n marker 0x12 0x34 0x56 0xF7\n",
       {0x82, 0xC5, 0x12, 0x03, 0x12, 0x34, 0x56, 0xF7}},
      // Steps after the stay step are kept, though never reached.
      {"0 pulse hold 0 width 0 stay\n 0 mute hold 0 width 0 control 3\n", {0x80, 0x40, 0x00, 0xE0, 0x80, 0x00, 0x00, 0x30}},
  };
  for (const Case& c : cases) {
    const Bytes image = MustAssemble(SmallSong("  E2 8\n", std::string(" ") + c.Body));
    EXPECT_EQ(LastProgram(image), c.Program) << c.Body;
  }
}

TEST(SongAssemble, OrderRowsPastOrderLengthAreWrittenToo) {
  const std::string header = "load 0x1500\nspeed 12\norderlength 4\n";
  std::string source = SmallSong("  E2 8\n", "  0 pulse hold 0 width 2048 stay\n", header);
  source.replace(source.find("  tune tune tune\n"), 17, "  tune tune tune\n  0 0 0\n  tune 0 tune\n");
  const Bytes image = MustAssemble(source);
  EXPECT_EQ(image[10], 4);                 // OrderLength 4 plays rows 0 and 1
  EXPECT_EQ(Offset(image, 2), 12 + 9);     // all three rows are in the order list
}

// Every refusal names the file and the line. The prefix has lines 1 to 7; each case goes on
// from line 8.
const std::string Prefix =
    "load 0\nspeed 1\norderlength 3\nprogram p\n  0 pulse hold 0 width 0 stay\nend\n"
    "instrument i program p attack 0 decay 0 sustain 0 release 0\n";
const std::string Order = "order\n  x x x\nend\n";

TEST(SongAssemble, RefusesWithFileAndLine) {
  struct Case {
    std::string Source;
    std::string Message;  // the whole message, or its start followed by "..."
  };
  const std::vector<Case> cases = {
      {Prefix + "tempo 5\n", "t.song:8: unknown statement 'tempo'..."},
      {Prefix + "speed 3\n", "t.song:8: speed is given twice (first at line 2)..."},
      {Prefix + "pattern x\n  C4 1\n  bogus 4\nend\n" + Order, "t.song:10: unknown event 'bogus'..."},
      {Prefix + "pattern x\n  5 8\nend\n" + Order, "t.song:9: '5' is no event: a duration follows its event (E5 8), a relative note needs its sign..."},
      {Prefix + "pattern x\n  inst lead\n  C4 1\nend\n" + Order, "t.song:9: unknown instrument 'lead'..."},
      {Prefix + "pattern x\n  C4 1\nend\norder\n  x y x\nend\n", "t.song:12: unknown pattern 'y'..."},
      {Prefix + "pattern x\n  C4 1\nend\norder\n  x x\nend\n", "t.song:12: an order row names three patterns..."},
      {Prefix + "instrument j program q attack 0 decay 0 sustain 0 release 0\npattern x\n  C4 1\nend\n" + Order,
       "t.song:8: unknown program 'q'..."},
      {Prefix + "instrument j program p attack 16 decay 0 sustain 0 release 0\n", "t.song:8: attack 16 is out of range (0 to 15)"},
      {Prefix + "instrument j program p attack 1 decay 0 sustain 0\n", "t.song:8: an instrument needs its program, attack..."},
      {Prefix + "pattern x\n  C4 256\nend\n" + Order, "t.song:9: duration 256 is out of range (0 to 255)"},
      {Prefix + "pattern x\n  C8 1\nend\n" + Order, "t.song:9: note C8 is out of range (A#-1 to A#7, notes 1 to 97)"},
      {Prefix + "pattern x\n  A-1 1\nend\n" + Order, "t.song:9: note A-1 is out of range..."},
      {Prefix + "pattern x\n  note 98 1\nend\n" + Order, "t.song:9: note 98 is out of range (1 to 97)"},
      {Prefix + "pattern x\n  Cb4 1\nend\n" + Order, "t.song:9: unknown event 'Cb4'..."},
      {Prefix + "pattern x\n  +9 1\nend\n" + Order, "t.song:9: the relative note +9 1 is more than one relative note holds (-7 to +8 semitones, 1 to 8 units), and x has no note before it to count from: begin the pattern with the note itself"},
      {Prefix + "pattern x\n  +1 9\nend\n" + Order, "t.song:9: the relative note +1 9 is more than one relative note holds..."},
      {Prefix + "pattern x\n  +1 0\nend\n" + Order, "t.song:9: the relative note +1 0 is more than one relative note holds..."},
      {Prefix + "pattern x\n  C4 1\n", "t.song:8: pattern x has no end..."},
      {Prefix + "pattern x\n  C4 1\npattern y\n  C4 1\nend\n" + Order, "t.song:8: pattern x has no end..."},
      {Prefix + "program q\n  0 pulse hold 0 width 0 stay\npattern x\n  C4 1\nend\n" + Order, "t.song:8: program q has no end..."},
      {Prefix + "pattern x\n  C4 1\nend\norder\n  x x x\n", "t.song:11: the order list has no end..."},
      {Prefix + "pattern x\n  inst 1\n  C4 1\nend\n" + Order, "t.song:9: instrument 1 has no entry: the song defines 1 instrument..."},
      {Prefix + "instrument j program 1 attack 0 decay 0 sustain 0 release 0\npattern x\n  C4 1\nend\n" + Order,
       "t.song:8: program 1 has no entry: the song defines 1 program..."},
      {Prefix + "pattern x\n  C4 1\nend\norder\n  x 1 x\nend\n", "t.song:12: pattern 1 has no entry: the song defines 1 pattern..."},
      {Prefix + "program q\n  0 pulse hold 0 width 0\n  0 pulse hold 0 width 0 control 13\nend\n",
       "t.song:8: program q neither stays nor loops: its last step goes on to the next step..."},
      {Prefix + "program q\n  loop\nend\n", "t.song:8: program q neither stays nor loops: a first step is played as a step..."},
      {Prefix + "program q\nend\n", "t.song:8: program q has no steps..."},
      {Prefix + "program q\n  0 pulse hold 16 width 0 stay\nend\n", "t.song:9: hold 16 is out of range (0 to 15)"},
      {Prefix + "program q\n  0 pulse hold 0 width 4096 stay\nend\n", "t.song:9: pulse width 4096 is out of range (0 to 4095)"},
      {Prefix + "program q\n  +128 pulse hold 0 width 0 stay\nend\n", "t.song:9: note offset +128 is out of range (-128 to +127)"},
      {Prefix + "program q\n  0 pulse hold 0 stay\nend\n", "t.song:9: a step needs its waveform (pulse, mute or wave N), hold H and width W..."},
      {Prefix + "program q\n  0 pulse pulse hold 0 width 0\nend\n", "t.song:9: the step gives its waveform twice..."},
      {Prefix + "program q\n  0 pulse hold 0 width 0\n  marker 0x80 0 0 0xE0\nend\n",
       "t.song:10: a marker's last byte must have the control nibble 15 (0xF0 to 0xFF)"},
      {Prefix + "pattern x\n  C4 1\n  inst i\nend\n" + Order, "t.song:10: an instrument change must be followed by a note, rest or key off, not by the end..."},
      {Prefix + "pattern x\n  inst i\n  inst i\n  C4 1\nend\n" + Order, "t.song:10: an instrument change must be followed by a note, rest or key off, not by another one..."},
      {Prefix + "pattern x\n  C4 1\nend\npattern x\n  C4 1\nend\n" + Order, "t.song:11: pattern x is defined twice (first at line 8)..."},
      {Prefix + "pattern end\n  C4 1\nend\n", "t.song:8: 'end' is a word of the format, not a pattern name..."},
      {Prefix + "pattern 2x\n  C4 1\nend\n", "t.song:8: '2x' is not a name for a pattern..."},
      {"load 0\nspeed 1\norderlength 4\nprogram p\n  0 pulse hold 0 width 0 stay\nend\n"
       "instrument i program p attack 0 decay 0 sustain 0 release 0\npattern x\n  C4 1\nend\n" + Order,
       "t.song:3: orderlength 4 plays 2 rows, but the order list has 1..."},
      {"load 0\norderlength 3\nprogram p\n  0 pulse hold 0 width 0 stay\nend\npattern x\n  C4 1\nend\n" + Order,
       "t.song:9: the song's speed must come before the order list: speed 12..."},
      {"load 0\nspeed 1\norderlength 3\nprogram p\n  0 pulse hold 0 width 0 stay\nend\npattern x\n  C4 1\nend\n" + Order,
       "t.song:12: the song defines no instrument: instrument 0, which every pattern starts with, needs an entry..."},
      {Prefix + "pattern x\n  C4 1\nend\n", "t.song:10: the song has no order list..."},
      {"load 65536\n", "t.song:1: load 65536 is out of range (0 to 65535)"},
      {"speed fast\n", "t.song:1: speed 'fast' is not a number"},
      // What is missing at the end of an empty text is missing at its line 1.
      {"", "t.song:1: the song needs its speed: speed 12 (ticks a unit)"},
      {"\n\n", "t.song:2: the song needs its speed: speed 12 (ticks a unit)"},
      // Control characters and a byte-order mark are shown, not written raw.
      {std::string("lo\0ad 5\n", 8), "t.song:1: unknown statement 'lo\\0ad'..."},
      {"speed 1\x1b[2J\n", "t.song:1: speed '1\\x1B[2J' is not a number"},
      {"\xEF\xBB\xBFload 5\n", "t.song:1: the text begins with a byte-order mark (U+FEFF): save it as plain UTF-8 without one"},
      {"load 5\n\xEF\xBB\xBFspeed 5\n", "t.song:2: unknown statement 'U+FEFFspeed'..."},
      // Note names as other notations write them.
      {Prefix + "pattern x\n  c#5 1\nend\n" + Order, "t.song:9: unknown event 'c#5': did you mean C#5?"},
      {Prefix + "pattern x\n  H5 1\nend\n" + Order, "t.song:9: unknown event 'H5': did you mean B5?"},
      {Prefix + "pattern x\n  h2 1\nend\n" + Order, "t.song:9: unknown event 'h2': did you mean B2?"},
      {Prefix + "pattern x\n  hold 1\nend\n" + Order, "t.song:9: unknown event 'hold'..."},
      // A relative note that leaves the notes 1 to 97: in its own pattern's chain, at the start
      // of the song (from note 0), from the note that the row before hands on, and in a later
      // loop only.
      {Prefix + "pattern x\n  E2 8\n  -7 8\n  -7 8\n  -7 8\n  -7 8\n  -7 8\n  +5 8\nend\n" + Order,
       "t.song:14: the relative note -7 takes voice 0's note from 3 to -4 (in order row 0), outside the notes 1 to 97; "
       "the player would carry it on as 252 and sound it clamped into 1 to 97. Write wrap after the event if that is "
       "meant (-7 D wrap)"},
      {Prefix + "pattern x\n  +0 8\nend\n" + Order, "t.song:9: the relative note +0 takes voice 0's note from 0 to 0..."},
      {"load 0\nspeed 1\norderlength 6\nprogram p\n  0 pulse hold 0 width 0 stay\nend\n"
       "instrument i program p attack 0 decay 0 sustain 0 release 0\n"
       "pattern a\n  A#7 4\nend\npattern b\n  +3 4\nend\norder\n  a a a\n  a a b\nend\n",
       "t.song:12: the relative note +3 takes voice 2's note from 97 to 100 (in order row 1)..."},
      {Prefix + "pattern x\n  +8 8 wrap\n  +8 1\nend\n" + Order,
       "t.song:10: the relative note +8 takes voice 0's note from 104 to 112 (in order row 0 of loop 7)..."},
  };
  for (const Case& c : cases) {
    Bytes image;
    std::string error;
    EXPECT_FALSE(AssembleSong(c.Source, "t.song", image, error)) << c.Source;
    if (c.Message.size() > 3 && c.Message.compare(c.Message.size() - 3, 3, "...") == 0) {
      const std::string start = c.Message.substr(0, c.Message.size() - 3);
      EXPECT_EQ(error.substr(0, start.size()), start) << c.Source;
    } else {
      EXPECT_EQ(error, c.Message) << c.Source;
    }
    EXPECT_TRUE(image.empty());
  }
}

// A relative note marked wrap may leave the notes 1 to 97; after a row that its shortest
// pattern cuts short, the note handed on is not known, and the next row's leading relative
// notes are not judged.
TEST(SongAssemble, RelativeNotesMeantToWrapOrNotKnown) {
  EXPECT_FALSE(MustAssemble(Prefix + "pattern x\n  A#-1 8\n  -1 8 wrap\n  +2 1\nend\n" + Order).empty());
  const std::string cut =
      "load 0\nspeed 1\norderlength 6\nprogram p\n  0 pulse hold 0 width 0 stay\nend\n"
      "instrument i program p attack 0 decay 0 sustain 0 release 0\n"
      "pattern a\n  A#-1 8\nend\npattern s\n  rest 4\nend\npattern b\n  -3 4\nend\n"
      "order\n  a s s\n  b s s\nend\n";
  EXPECT_FALSE(MustAssemble(cut).empty());
  std::string whole = cut;
  whole.replace(whole.find("rest 4"), 6, "rest 8");
  Bytes image;
  std::string error;
  EXPECT_FALSE(AssembleSong(whole, "t.song", image, error));
  EXPECT_EQ(error.substr(0, 68), "t.song:15: the relative note -3 takes voice 0's note from 1 to -2 (i");
}

// 16-bit offsets reach 65536 bytes: a pattern that grows past them is refused at the event
// whose bytes cross the limit, and one that fills the image exactly is accepted.
TEST(SongAssemble, RefusesAnImageOver65536Bytes) {
  // Header 12, order row 3 and pattern table 2 put the pattern at offset 17; the instrument
  // table (3), program table (2) and the step (4) follow it with the end byte.
  auto song = [](int notes, int relatives) {
    std::string body;
    for (int i = 0; i < notes; ++i) body += "  C4 1\n";
    for (int i = 0; i < relatives; ++i) body += "  +0 1\n";
    return Prefix + "pattern x\n" + body + "end\n" + Order;
  };
  // 17 + 2 * 32750 + 1 (end) + 3 + 2 + 4 = 65527: nine relative notes make it exactly 65536.
  Bytes image;
  std::string error;
  EXPECT_TRUE(AssembleSong(song(32750, 9), "t.song", image, error)) << error;
  EXPECT_EQ(image.size(), 65536u);
  const std::string tooLarge = ": the image grows past 65536 bytes here, more than 16-bit offsets reach: shorten the song "
                               "(copies and repeats of patterns that the order list plays again take no bytes)";
  // One byte more: the program steps come last, and the last byte of the step on line 5 is
  // the 65537th.
  EXPECT_FALSE(AssembleSong(song(32750, 10), "t.song", image, error));
  EXPECT_EQ(error, "t.song:5" + tooLarge);
  // A pattern that crosses the limit itself: note k has its bytes at 17 + 2k and 18 + 2k, so
  // note 32759, on line 8 + 1 + 32759, is the one that crosses.
  EXPECT_FALSE(AssembleSong(song(32760, 0), "t.song", image, error));
  EXPECT_EQ(error, "t.song:" + std::to_string(8 + 1 + 32759) + tooLarge);
}

}  // namespace
