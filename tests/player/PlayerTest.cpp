// Start-up in its fixed order, and the refill step, against the fake platform and the fake
// synthesizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "audio/SoundOutput.h"
#include "player/Player.h"
#include "song/Tune.h"
#include "synth/PlayerState.h"
#include "tests/audio/FakePlatform.h"
#include "tests/player/FakeSynth.h"

namespace {

using Log = std::vector<std::string>;

// Runs the player's start-up and refill code with the platform calls and the synthesizer faked,
// and judges it mostly by the text log those fakes write. A test sets what the fake is to answer,
// calls StartUp, RefillStep or RunPlayer, and then compares log entries, their order and the
// player's globals. The globals and the fake outlive a single call, so the fixture resets them
// before a test, and a loop that needs a fresh fake resets it itself. Refill builds on this
// fixture: it starts up with a small buffer and then places the write position and play cursor by
// hand.
class Player : public testing::Test {
 protected:
  void SetUp() override {
    ResetFake();
    // The log then writes these two addresses by name, which the refill tests expect in the
    // GetCurrentPosition entry.
    Fake.Names[&PlayCursor] = "&PlayCursor";
    Fake.Names[&WriteCursor] = "&WriteCursor";
    ClearPlayerState();
    // Any value but zero will do: StartUpRunsInItsOrder expects 0 afterwards, which shows that
    // StartUp itself sets the position.
    WritePosition = 12345;
  }
  void TearDown() override { ReleaseFake(); }

  // The log with the probe title, checked for its form and for being the same each time, as
  // "<probe>".
  static Log WithoutProbe(const Log& log) {
    Log out;
    for (const std::string& entry : log) {
      std::string e = entry;
      for (const char* prefix : {"SetConsoleTitleA ", "FindWindowA (null) "}) {
        // rfind with position 0 tests for a prefix. The rest must equal the present ProbeTitle, so
        // "SetConsoleTitleA Vellomar" stays as it is, and a search for a title other than the one
        // set would show up in the comparison. Call this before another StartUp draws a new probe.
        if (e.rfind(prefix, 0) == 0 && e.substr(std::strlen(prefix)) == ProbeTitle) e = prefix + std::string("<probe>");
      }
      out.push_back(e);
    }
    return out;
  }
};

TEST_F(Player, StartUpRunsInItsOrder) {
  Fake.MaxRate = 48000;
  StartUp();
  // The order matters: the window is searched for while it still bears the probe title, and the
  // real title follows. The buffer is locked and unlocked once, and the voices are started, before
  // Play. At 48000 Hz with two bytes a sample the buffer is 96000 bytes, the length in the Lock
  // entry.
  const Log expected = {
      "LoadLibraryA DSound.dll",
      "GetProcAddress DSound.dll DirectSoundCreate8",
      "GetSystemTimeAsFileTime",
      "SetConsoleTitleA <probe>",
      "Sleep 40",
      "FindWindowA (null) <probe>",
      "SetConsoleTitleA Vellomar",
      "DirectSoundCreate8 null &SoundDevice null",
      "SetCooperativeLevel window 2",
      "GetCaps &DeviceCaps",
      "cout " + LineEnd,
      "cout " + LineEnd,
      "cout Tarnquist/Oxbel - Vellomar" + LineEnd,
      "cout " + LineEnd,
      std::string("cout Playtime:  ") + TunePlaytime + LineEnd,
      "cout Data size: " + std::to_string(TuneImageSize) + " bytes" + LineEnd,
      "cout Output:    48000 Hz" + LineEnd,
      "BuildPeriodTable at 48000",
      "CreateSoundBuffer &BufferDesc &SecondaryBuffer null",
      "QueryInterface IID_IDirectSoundBuffer8 &StreamBuffer",
      "Lock 0 96000 &AudioPtr1 &AudioBytes1 &AudioPtr2 &AudioBytes2 2",
      "Unlock buffer+0 96000 null 0",
      "ResolveSongHeader of SongImage",
      "StartVoices",
      "Play 0 0 1",
  };
  EXPECT_EQ(WithoutProbe(Fake.Log), expected);
  EXPECT_EQ(SampleRate, 48000u);
  EXPECT_EQ(WritePosition, 0u);
  EXPECT_EQ(Fake.Title, "Vellomar");
}

// The probe is drawn from the time of day: the decimal text of a number below 2000000 for any
// time, and another number for another time.
TEST_F(Player, ProbeTitleIsTheDecimalTextOfANumberBelow2000000DrawnFromTheTime) {
  std::vector<std::string> probes;
  for (const std::uint64_t time : {0ull, 1ull, 133000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x00000001FFFFFFFEull}) {
    ResetFake();
    Fake.SystemTime = time;
    StartUp();
    // Copied because the next StartUp writes a new probe into ProbeTitle.
    const std::string probe = ProbeTitle;
    SCOPED_TRACE(probe);
    // regex_match must match the whole text, so a sign, a space or a leading zero fails. Seven
    // digits would still allow 9999999; the next check sets the real limit.
    EXPECT_TRUE(std::regex_match(probe, std::regex("0|[1-9][0-9]{0,6}")));
    EXPECT_LT(std::stoul(probe), 2000000u);
    probes.push_back(probe);
  }
  EXPECT_NE(probes[0], probes[1]);
  EXPECT_NE(probes[1], probes[2]);
}

TEST_F(Player, NoConsoleWindowEndsWithExitCode1SilentlyAfterTheSearch) {
  Fake.HasConsole = false;
  EXPECT_EQ(ExitCodeOf(StartUp), 1u);
  const Log expected = {
      "LoadLibraryA DSound.dll", "GetProcAddress DSound.dll DirectSoundCreate8", "GetSystemTimeAsFileTime",
      "SetConsoleTitleA <probe>", "Sleep 40", "FindWindowA (null) <probe>", "ExitProcess 1",
  };
  // The list ends without the title "Vellomar" and without a MessageBoxA entry: the exit comes
  // straight after the search.
  EXPECT_EQ(WithoutProbe(Fake.Log), expected);
  EXPECT_EQ(Fake.Output, "");
}

// Before a failing device call nothing is on the console; before a failing buffer call the
// info block is.
TEST_F(Player, AFailingStepEndsStartUpWithTheConsoleAsFarAsItGot) {
  struct Case {
    const char* Method;
    bool InfoBlockShown;
  };
  for (const Case& c : {Case{"DirectSoundCreate8", false}, Case{"GetCaps", false}, Case{"CreateSoundBuffer", true},
                        Case{"Unlock", true}}) {
    SCOPED_TRACE(c.Method);
    // Takes back the failure set for the previous case. No rate is set afterwards, so the 48000 Hz
    // looked for below is the fake's own default.
    ResetFake();
    Fake.Results[c.Method] = {DSERR_GENERIC};
    EXPECT_EQ(ExitCodeOf(StartUp), 1u);
    // The output rate is the last line of the info block, so finding it means that the block was
    // written to its end.
    EXPECT_EQ(Fake.Output.find("Output:    48000 Hz") != std::string::npos, c.InfoBlockShown);
    EXPECT_EQ(Fake.Title, "Vellomar");
    // Guards the index below: with fewer than two entries the unsigned subtraction would wrap
    // round.
    ASSERT_GE(Fake.Log.size(), 2u);
    EXPECT_EQ(Fake.Log[Fake.Log.size() - 2],
              "MessageBoxA null An undetermined error occurred inside the DirectSound subsystem. (null) 0");
    EXPECT_EQ(std::count(Fake.Log.begin(), Fake.Log.end(), "Play 0 0 1"), 0);
  }
}

class Refill : public Player {
 protected:
  // Start-up with a buffer of 1000 bytes, then one refill from a write position to a cursor.
  void RefillFrom(std::uint32_t write, DWORD cursor) {
    Fake.MaxRate = 500;
    // StartUp sets WritePosition to 0, so the test's own position has to be stored after it.
    StartUp();
    ASSERT_EQ(BufferDesc.dwBufferBytes, 1000u);
    // Differs from both bytes of FakeSample (0x11), so bytes that the refill leaves alone can be
    // told from rendered ones.
    std::fill(Fake.Memory.begin(), Fake.Memory.end(), 0xEE);
    WritePosition = write;
    Fake.PlayCursor = cursor;
    Fake.Log.clear();
    RefillStep();
  }

  // The log without the clock that the fake RenderSamples has shown.
  static Log WithoutClock(const Log& log) {
    // Showing the clock logs two entries, the cursor move and the text. Both are dropped by their
    // prefix, and with them any other console output.
    Log out;
    for (const std::string& entry : log) {
      if (entry.rfind("cout ", 0) != 0 && entry.rfind("SetConsoleCursorPosition", 0) != 0) out.push_back(entry);
    }
    return out;
  }
};

TEST_F(Refill, LocksTheStretchUpToThePlayCursorAndRendersEachRegion) {
  struct Case {
    const char* Name;
    std::uint32_t Write;
    DWORD Cursor;
    DWORD Bytes;  // RefillBytes
    Log Renders;
    const char* Unlock;
    std::uint32_t WriteAfter;
  };
  // The length is cursor minus write position, modulo the 1000 bytes of the buffer. From 900 to
  // 100 that is -800 + 1000 = 200 bytes: 100 up to the end and 100 from the start, 50 samples
  // each. Equal positions give 0 bytes, not a full lap, yet the first region is still rendered
  // with 0 samples. From 998, 2 bytes reach 1000, which wraps to 0.
  const Case cases[] = {
      {"first refill", 0, 500, 500, {"RenderSamples buffer+0 250"}, "Unlock buffer+0 500 null 0", 500},
      {"wrapping stretch", 900, 100, 200, {"RenderSamples buffer+900 50", "RenderSamples buffer+0 50"},
       "Unlock buffer+900 100 buffer+0 100", 100},
      {"equal positions", 300, 300, 0, {"RenderSamples buffer+300 0"}, "Unlock buffer+300 0 null 0", 300},
      {"cursor two bytes behind", 500, 498, 998, {"RenderSamples buffer+500 250", "RenderSamples buffer+0 249"},
       "Unlock buffer+500 500 buffer+0 498", 498},
      {"cursor at the end of the lap", 998, 0, 2, {"RenderSamples buffer+998 1"}, "Unlock buffer+998 2 null 0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RefillFrom(c.Write, c.Cursor);
    Log expected = {"Sleep 250", "GetCurrentPosition &PlayCursor &WriteCursor",
                    "Lock " + std::to_string(c.Write) + " " + std::to_string(c.Bytes) +
                        " &AudioPtr1 &AudioBytes1 &AudioPtr2 &AudioBytes2 0"};
    // Rendering has to lie between Lock and Unlock, as the region pointers are valid only while
    // the buffer is locked.
    expected.insert(expected.end(), c.Renders.begin(), c.Renders.end());
    expected.push_back(c.Unlock);
    EXPECT_EQ(WithoutClock(Fake.Log), expected);
    EXPECT_EQ(RefillBytes, c.Bytes);
    EXPECT_EQ(WritePosition, c.WriteAfter);
  }
}

// A byte length is shifted right by one into samples: an odd region's last byte is not
// written, yet the write position moves past it.
TEST_F(Refill, AnOddRegionKeepsItsLastByteAndStillAdvancesByItsLength) {
  // 5 >> 1 is 2 samples, so bytes 0 to 3 are written. Byte 4 belongs to the region but keeps its
  // 0xEE, and byte 5 lies outside it.
  RefillFrom(0, 5);
  const std::vector<std::uint8_t> start(Fake.Memory.begin(), Fake.Memory.begin() + 6);
  EXPECT_EQ(start, (std::vector<std::uint8_t>{0x11, 0x11, 0x11, 0x11, 0xEE, 0xEE}));
  EXPECT_EQ(WritePosition, 5u);
}

TEST_F(Refill, ClockIsRewrittenAfterEachRegion) {
  // This stretch wraps, so there are two regions and two renderings.
  RefillFrom(900, 100);
  EXPECT_EQ(std::count(Fake.Log.begin(), Fake.Log.end(), "SetConsoleCursorPosition stdout 0 0"), 2);
}

TEST_F(Refill, AFailingLockEndsTheLoopBeforeAnythingIsRendered) {
  Fake.MaxRate = 500;
  // The cursor stays put: the first refill covers 0 to 200, and the later ones find both positions
  // at 200. That is why the failing lock is logged as "Lock 200 0".
  Fake.PlayCursor = 200;
  Fake.Results["Lock"] = {DS_OK, DS_OK, DS_OK, DSERR_BUFFERLOST};  // the clearing lock, two refills, the third
  EXPECT_EQ(ExitCodeOf(RunPlayer), 1u);
  EXPECT_EQ(std::count(Fake.Log.begin(), Fake.Log.end(), "Sleep 250"), 3);
  const Log tail(Fake.Log.end() - 3, Fake.Log.end());
  EXPECT_EQ(tail, (Log{"Lock 200 0 &AudioPtr1 &AudioBytes1 &AudioPtr2 &AudioBytes2 0",
                       "MessageBoxA null The buffer memory has been lost and must be restored. (null) 0",
                       "ExitProcess 1"}));
}

TEST_F(Refill, AFailingUnlockEndsTheLoopAfterItsRendering) {
  Fake.MaxRate = 500;
  Fake.PlayCursor = 200;
  Fake.Results["Unlock"] = {DS_OK, DSERR_BUFFERLOST};  // the clearing unlock, the first refill's
  EXPECT_EQ(ExitCodeOf(RunPlayer), 1u);
  EXPECT_EQ(std::count(Fake.Log.begin(), Fake.Log.end(), "Sleep 250"), 1);
  // Six entries are the rendering, the two of its clock, the unlock, the message and the exit;
  // without the clock four remain. A change in how the clock is logged changes this count.
  const Log tail = WithoutClock(Log(Fake.Log.end() - 6, Fake.Log.end()));
  EXPECT_EQ(tail, (Log{"RenderSamples buffer+0 100", "Unlock buffer+0 200 null 0",
                       "MessageBoxA null The buffer memory has been lost and must be restored. (null) 0",
                       "ExitProcess 1"}));
}

}  // namespace
