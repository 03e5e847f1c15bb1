// The stand-in for the Windows platform (win32/) on its own, through a real PulseAudio server
// and a real terminal: the console, the message box, and DirectSound's answers, as the
// program relies on them and as a user would get them on Windows for the same trouble. Each
// case runs in a child process whose controlling terminal is a new pseudo-terminal; the
// child's failures come back in the terminal's text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <dsound.h>

#include "tests/e2e/Processes.h"

namespace {

// Replaces the whole environment of the calling process, so it belongs in the child. putenv keeps
// the pointer it is given instead of copying the text, hence a strdup of each entry that must stay
// allocated as long as the variable is in use.
void UseEnvironment(const std::vector<std::string>& env) {
  clearenv();
  for (const std::string& entry : env) putenv(strdup(entry.c_str()));
}

// 8000 Hz in 16-bit mono makes 16000 bytes, one second and so one lap of the loop. BufferBytes
// must stay equal to what Format computes for this rate, since the tests wrap positions and
// offsets with it.
constexpr DWORD Rate = 8000;
constexpr DWORD BufferBytes = 2 * Rate;

// Runs a case in a terminal of its own, with an environment of its own if one is given; it
// passes when the child saw no failure.
TerminalRun InTerminal(const std::function<void()>& body, const std::vector<std::string>& env = {}) {
  const TerminalRun run = ForkInTerminal(
      [&]() -> int {
        // An empty list means that the child keeps the environment it inherited; it cannot be used
        // to ask for an empty one.
        if (!env.empty()) UseEnvironment(env);
        // A failed ASSERT returns from the body only, so the exit below is still reached. The
        // failure is recorded in the child's copy of the test state, and the exit code is what
        // carries it to the parent.
        body();
        // The stand-in's own end of the process, which passes the console's text on first.
        ExitProcess(testing::Test::HasFailure() ? 1 : 0);
      },
      Milliseconds(20000));
  // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. The run
  // is returned after a failure too, and callers may still look at its text.
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  return run;
}

struct Device {
  HWND Window = nullptr;
  IDirectSound8* Sound = nullptr;
};

// Gives a device that is ready for CreateBuffer. The title has to be set before the window is
// looked up, because the console window is found by its last title. Failures here do not stop the
// case, so callers assert that Sound is not null before they use it.
Device OpenDevice() {
  Device device;
  SetConsoleTitleA("stand-in");
  device.Window = FindWindowA(nullptr, "stand-in");
  EXPECT_NE(device.Window, nullptr);
  EXPECT_EQ(DirectSoundCreate8(nullptr, &device.Sound, nullptr), DS_OK);
  if (device.Sound != nullptr) {
    // Without a cooperative level CreateSoundBuffer answers DSERR_PRIOLEVELNEEDED, so this comes
    // before any buffer is made.
    EXPECT_EQ(device.Sound->SetCooperativeLevel(device.Window, DSSCL_PRIORITY), DS_OK);
  }
  return device;
}

// A consistent wave format and buffer description for one second of sound. For 8000 Hz mono at 16
// bits: a block of 1 * 16 / 8 = 2 bytes, 16000 bytes a second, and a buffer of 16000 bytes. Cases
// that want a wrong record change single fields afterwards.
struct Format {
  WAVEFORMATEX Wave{};
  DSBUFFERDESC Desc{};
  explicit Format(DWORD rate, WORD channels = 1, WORD bits = 16) {
    Wave.wFormatTag = WAVE_FORMAT_PCM;
    Wave.nChannels = channels;
    Wave.wBitsPerSample = bits;
    Wave.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    Wave.nSamplesPerSec = rate;
    Wave.nAvgBytesPerSec = Wave.nBlockAlign * rate;
    Desc.dwSize = sizeof Desc;
    Desc.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    Desc.dwBufferBytes = Wave.nAvgBytesPerSec;
    // Points into this same object. A copied or assigned Format still points at the Wave of its
    // source, so the pointer must be set again after an assignment.
    Desc.lpwfxFormat = &Wave;
  }
};

// Makes a one-second buffer in two steps, as DirectSound has it: the plain interface first, then
// version 8 asked of it. The result is null when either step fails, so callers check it.
IDirectSoundBuffer8* CreateBuffer(IDirectSound8* sound, DWORD rate) {
  Format format(rate);
  IDirectSoundBuffer* secondary = nullptr;
  EXPECT_EQ(sound->CreateSoundBuffer(&format.Desc, &secondary, nullptr), DS_OK);
  if (secondary == nullptr) return nullptr;
  IDirectSoundBuffer8* buffer = nullptr;
  EXPECT_EQ(secondary->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer)), DS_OK);
  return buffer;
}

// The device and a one-second buffer at Rate, set up as the program sets them up; null, with
// the failure recorded, where a step fails.
IDirectSoundBuffer8* OpenBuffer() {
  const Device device = OpenDevice();
  return device.Sound == nullptr ? nullptr : CreateBuffer(device.Sound, Rate);
}

// The two regions that a Lock hands out, for the Unlock that gives them back.
struct Regions {
  LPVOID First = nullptr, Second = nullptr;
  DWORD FirstBytes = 0, SecondBytes = 0;

  HRESULT Lock(IDirectSoundBuffer8* buffer, DWORD offset, DWORD bytes, DWORD flags = 0) {
    return buffer->Lock(offset, bytes, &First, &FirstBytes, &Second, &SecondBytes, flags);
  }
  HRESULT Unlock(IDirectSoundBuffer8* buffer) const { return buffer->Unlock(First, FirstBytes, Second, SecondBytes); }
};

class StandIn : public testing::Test {
 protected:
  // The server is started when the fixture is constructed, anew for each test. A fatal failure
  // here keeps the test body from running against a server that is not there.
  void SetUp() override { ASSERT_TRUE(server_.Ready()) << server_.Log(); }
  SoundServer server_{48000};
};

TEST(StandInConsole, ConsoleIsTheControllingTerminalFoundByItsLastTitle) {
  const TerminalRun run = InTerminal([] {
    EXPECT_EQ(SetConsoleTitleA("first"), TRUE);
    EXPECT_NE(FindWindowA(nullptr, "first"), nullptr);
    EXPECT_EQ(SetConsoleTitleA("Vellomar"), TRUE);
    // Only the latest title counts: once it is replaced, the earlier one finds nothing.
    EXPECT_EQ(FindWindowA(nullptr, "first"), nullptr);
    EXPECT_EQ(FindWindowA(nullptr, "Vellomar"), FindWindowA("ConsoleWindowClass", "Vellomar"));
    EXPECT_EQ(FindWindowA("SomeOtherClass", "Vellomar"), nullptr);
    // X is 3 and Y is 2, both counted from 0. The terminal counts from 1 and takes the row first,
    // so the output must hold row 3, column 4.
    const COORD cell = {3, 2};
    EXPECT_EQ(SetConsoleCursorPosition(GetStdHandle(STD_OUTPUT_HANDLE), cell), TRUE);
  });
  // A console of its own: the terminal's title kept on its title stack and a clear screen
  // first, then the titles and the move to column 3, row 2; at the end the cursor below the
  // text (none here) and the title given back.
  EXPECT_EQ(run.Output.rfind("\x1b[22;0t\x1b[H\x1b[2J", 0), 0u) << run.Output;
  EXPECT_EQ(Titles(run.Output), (std::vector<std::string>{"first", "Vellomar"}));
  EXPECT_NE(run.Output.find("\x1b[3;4H"), std::string::npos);
  EXPECT_TRUE(run.Output.ends_with("\x1b[3;4H\x1b[1;1H\x1b[23;0t")) << run.Output;
}

TEST(StandInConsole, WithoutATerminalThereIsNoConsoleWindowAndNoCursor) {
  TempDir dir;
  const pid_t pid = fork();
  if (pid == 0) {
    // A new session has no controlling terminal, even when the tests themselves were started from
    // one.
    setsid();
    const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    // Both outputs go to the file, so a title or cursor sequence written in spite of the refusal
    // would show up in it.
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    const COORD cell = {0, 0};
    const bool right = SetConsoleTitleA("probe") == FALSE && FindWindowA(nullptr, "probe") == nullptr &&
                       SetConsoleCursorPosition(GetStdHandle(STD_OUTPUT_HANDLE), cell) == FALSE;
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise be written a second time.
    _exit(right ? 0 : 1);
  }
  EXPECT_EQ(WaitFor(pid, Milliseconds(5000)), 0);
  EXPECT_EQ(ReadFile(dir / "out"), "");
}

TEST(StandInConsole, MessageBoxIsOneLineOnStandardErrorInTheTerminalsEncoding) {
  const TerminalRun run = InTerminal([] {
    // Fixes the encoding to UTF-8 whatever the caller's locale is, so that the expected bytes hold
    // everywhere.
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(MessageBoxA(nullptr, "complete the caller\xB4s request.", nullptr, MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "\x80 5", "Price", MB_OK), IDOK);
  });
  // A null caption becomes "Error". The texts are taken as Windows-1252: B4 is U+00B4, in UTF-8 C2
  // B4, and 80 is the euro sign U+20AC, in UTF-8 E2 82 AC. The terminal turns each line feed into
  // a carriage return and a line feed.
  EXPECT_EQ(PlainText(run.Output), "Error: complete the caller\xC2\xB4s request.\r\nPrice: \xE2\x82\xAC 5\r\n");
}

TEST(StandInLibrary, DSoundDllHasDirectSoundCreate8) {
  const HMODULE library = LoadLibraryA("DSound.dll");
  ASSERT_NE(library, nullptr);
  // Neither the folder nor the case of the letters matters, and a second load gives the same
  // handle.
  EXPECT_EQ(LoadLibraryA("C:\\Windows\\System32\\dsound.dll"), library);
  // Both sides are cast to one plain function pointer type, because GetProcAddress returns a
  // generic type that does not compare with the function's own.
  EXPECT_EQ(reinterpret_cast<void (*)()>(GetProcAddress(library, "DirectSoundCreate8")),
            reinterpret_cast<void (*)()>(&DirectSoundCreate8));
  EXPECT_EQ(GetProcAddress(library, "DirectSoundCreate"), nullptr);
  EXPECT_EQ(LoadLibraryA("winmm.dll"), nullptr);
}

TEST_F(StandIn, ReportsTheHighestRateUpTo200000AndPlaysTheBufferInALoop) {
  InTerminal([] {
    Device device = OpenDevice();
    ASSERT_NE(device.Sound, nullptr);
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(device.Sound->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwMaxSecondarySampleRate, 200000u);  // the pulse device takes every rate

    IDirectSoundBuffer8* buffer = CreateBuffer(device.Sound, Rate);
    ASSERT_NE(buffer, nullptr);
    // Started at 1, so that the 0 expected below can only come from the call.
    DWORD play = 1;
    DWORD write = 1;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);  // still until Play
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The cursor runs at the buffer's rate, by whole samples, and wraps at its end.
    const Clock::time_point start = Clock::now();
    DWORD last = 0;
    std::uint64_t travelled = 0;
    // Two and a half laps of the one-second buffer, so the cursor has to pass the end at least
    // twice.
    while (Clock::now() - start < Milliseconds(2500)) {
      std::this_thread::sleep_for(Milliseconds(50));
      ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
      EXPECT_LT(play, BufferBytes);
      EXPECT_EQ(play % 2, 0u);
      // The distance since the last reading, across the wrap if there was one: from 15000 to 600
      // it is (600 + 16000 - 15000) % 16000 = 1600. BufferBytes is added first because the values
      // are unsigned. It holds while less than a lap lies between readings; 50 ms is about 800
      // bytes.
      travelled += (play + BufferBytes - last) % BufferBytes;
      last = play;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Bytes over 16000 bytes a second give the seconds played, here about 40000 for 2.5 s. The
    // margin leaves room for the stream's start.
    EXPECT_NEAR(static_cast<double>(travelled) / (2.0 * Rate), seconds, 0.3);
  }, server_.ClientEnvironment());
}

TEST_F(StandIn, LockHandsOutTheStretchAsAtMostTwoRegions) {
  InTerminal([] {
    IDirectSoundBuffer8* buffer = OpenBuffer();
    ASSERT_NE(buffer, nullptr);
    LPVOID start = nullptr;
    DWORD whole = 0;
    LPVOID none = &whole;
    DWORD noBytes = 1;
    ASSERT_EQ(buffer->Lock(5, 7, &start, &whole, &none, &noBytes, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(whole, BufferBytes);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(noBytes, 0u);
    std::memset(start, 0, whole);  // the memory is the buffer's, all of it writable
    EXPECT_EQ(buffer->Unlock(start, whole, nullptr, 0), DS_OK);
    std::uint8_t* const base = static_cast<std::uint8_t*>(start);

    struct Case {
      DWORD Offset, Bytes;
      DWORD First;
      bool Wraps;
      DWORD Second;
    };
    for (const Case& c : {Case{0, 500, 500, false, 0}, Case{BufferBytes - 100, 200, 100, true, 100},
                          Case{300, 0, 0, false, 0}, Case{1, BufferBytes, BufferBytes - 1, true, 1},
                          Case{BufferBytes - 2, 2, 2, false, 0}}) {
      SCOPED_TRACE(testing::Message() << "offset " << c.Offset << ", " << c.Bytes << " bytes");
      LPVOID p1 = nullptr;
      LPVOID p2 = &whole;
      DWORD b1 = 99;
      DWORD b2 = 99;
      ASSERT_EQ(buffer->Lock(c.Offset, c.Bytes, &p1, &b1, &p2, &b2, 0), DS_OK);
      EXPECT_EQ(p1, base + c.Offset);
      EXPECT_EQ(b1, c.First);
      EXPECT_EQ(p2, c.Wraps ? base : nullptr);
      EXPECT_EQ(b2, c.Second);
      EXPECT_EQ(buffer->Unlock(p1, b1, p2, b2), DS_OK);
    }

    Regions regions;
    EXPECT_EQ(regions.Lock(buffer, BufferBytes, 1), DSERR_INVALIDPARAM);
    EXPECT_EQ(regions.Lock(buffer, 0, BufferBytes + 1), DSERR_INVALIDPARAM);
    EXPECT_EQ(regions.Lock(buffer, 0, 4, 4), DSERR_INVALIDPARAM);  // no such flag
    EXPECT_EQ(buffer->Unlock(base + BufferBytes - 1, 2, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Unlock(base, 2, nullptr, 2), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Unlock(&whole, 2, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Play(0, 0, 2), DSERR_INVALIDPARAM);  // no such flag
    EXPECT_EQ(buffer->Play(0, 1, DSBPLAY_LOOPING), DSERR_INVALIDPARAM);  // a priority, for deferred buffers only
  }, server_.ClientEnvironment());
}

// The cursors as the platform documents them: the write cursor ahead of the play cursor by the
// stream's latency while the buffer plays, on it while it is stopped; DSBLOCK_FROMWRITECURSOR
// locks from the write cursor; a Play without DSBPLAY_LOOPING plays the buffer once and stops
// at its end with the play cursor at 0, and a looping Play starts it again.
TEST_F(StandIn, CursorsAndPlayingOnceAreAsThePlatformDocumentsThem) {
  InTerminal([] {
    Device device = OpenDevice();
    ASSERT_NE(device.Sound, nullptr);
    IDirectSoundBuffer8* buffer = CreateBuffer(device.Sound, Rate);
    ASSERT_NE(buffer, nullptr);
    auto cursors = [&] {
      DWORD play = 1;
      DWORD write = 1;
      EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
      return std::pair<DWORD, DWORD>(play, write);
    };
    auto ahead = [](DWORD from, DWORD to) { return (to + BufferBytes - from) % BufferBytes; };
    EXPECT_EQ(cursors(), (std::pair<DWORD, DWORD>(0, 0))) << "stopped: the write cursor stands on the play cursor";

    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    std::this_thread::sleep_for(Milliseconds(300));
    const auto [play, write] = cursors();
    const DWORD lead = ahead(play, write);
    EXPECT_GT(lead, 0u) << "the stream has a latency";
    EXPECT_LT(lead, BufferBytes);
    EXPECT_EQ(lead % 2, 0u);
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(Milliseconds(20));
      const auto [p, w] = cursors();
      if (p == 0) break;  // stopped already
      EXPECT_EQ(ahead(p, w), lead) << "the lead is the latency, whatever the cursor";
    }

    // From the write cursor, whatever the offset; with the whole buffer, all of it from there.
    LPVOID p1 = nullptr;
    LPVOID p2 = nullptr;
    DWORD b1 = 0;
    DWORD b2 = 0;
    const auto before = cursors();
    ASSERT_EQ(buffer->Lock(123, 100, &p1, &b1, &p2, &b2, DSBLOCK_FROMWRITECURSOR), DS_OK);
    const auto after = cursors();
    LPVOID base = nullptr;
    DWORD whole = 0;
    ASSERT_EQ(buffer->Lock(0, 0, &base, &whole, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    const DWORD offset = static_cast<DWORD>(static_cast<std::uint8_t*>(p1) - static_cast<std::uint8_t*>(base));
    EXPECT_LE(ahead(before.second, offset), ahead(before.second, after.second)) << "locked at " << offset;
    EXPECT_EQ(b1 + b2, 100u);
    EXPECT_EQ(buffer->Unlock(p1, b1, p2, b2), DS_OK);
    EXPECT_EQ(buffer->Unlock(base, whole, nullptr, 0), DS_OK);
    ASSERT_EQ(buffer->Lock(0, 0, &p1, &b1, &p2, &b2, DSBLOCK_ENTIREBUFFER | DSBLOCK_FROMWRITECURSOR), DS_OK);
    EXPECT_EQ(b1 + b2, BufferBytes);
    EXPECT_EQ(buffer->Unlock(p1, b1, p2, b2), DS_OK);

    // Played once, the buffer (one second) stops at its end, and stays stopped.
    std::this_thread::sleep_for(Milliseconds(1500));
    EXPECT_EQ(cursors(), (std::pair<DWORD, DWORD>(0, 0)));
    std::this_thread::sleep_for(Milliseconds(200));
    EXPECT_EQ(cursors(), (std::pair<DWORD, DWORD>(0, 0)));

    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(Milliseconds(1500));
    const auto looping = cursors();
    EXPECT_EQ(ahead(looping.first, looping.second), lead);
    std::this_thread::sleep_for(Milliseconds(700));
    EXPECT_NE(cursors().first, 0u) << "a looping buffer plays on past its end";
  }, server_.ClientEnvironment());
}

TEST_F(StandIn, RefusesRecordsAndFormatsTheProgramWouldNeverPass) {
  InTerminal([] {
    IDirectSound8* sound = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DS_OK);
    IDirectSoundBuffer* buffer = nullptr;
    Format good(Rate);
    EXPECT_EQ(sound->CreateSoundBuffer(&good.Desc, &buffer, nullptr), DSERR_PRIOLEVELNEEDED);  // no level set yet
    SetConsoleTitleA("w");
    // The address of a local variable stands for a handle that is not the console's window.
    EXPECT_EQ(sound->SetCooperativeLevel(reinterpret_cast<HWND>(&buffer), DSSCL_PRIORITY), DSERR_INVALIDPARAM);
    EXPECT_EQ(sound->SetCooperativeLevel(FindWindowA(nullptr, "w"), 7), DSERR_INVALIDPARAM);
    ASSERT_EQ(sound->SetCooperativeLevel(FindWindowA(nullptr, "w"), DSSCL_PRIORITY), DS_OK);
    DSCAPS caps{};
    caps.dwSize = 92;
    EXPECT_EQ(sound->GetCaps(&caps), DSERR_INVALIDPARAM);

    struct Case {
      const char* Name;
      void (*Change)(Format&);
      HRESULT Result;
    };
    // Each case spoils a format that is otherwise good. Records that are malformed or contradict
    // themselves give DSERR_INVALIDPARAM, such as 16002 bytes a second where 16000 follow from the
    // rate; well-formed descriptions of sound that is not supported give DSERR_BADFORMAT. Stereo,
    // 8-bit and the high rate rebuild the whole Format so that their derived fields still agree.
    const Case cases[] = {
        {"record size of a 32-bit process", [](Format& f) { f.Desc.dwSize = 36; }, DSERR_INVALIDPARAM},
        {"volume control", [](Format& f) { f.Desc.dwFlags |= DSBCAPS_CTRLVOLUME; }, DSERR_INVALIDPARAM},
        {"a 3D algorithm", [](Format& f) { f.Desc.guid3DAlgorithm.Data1 = 1; }, DSERR_INVALIDPARAM},
        {"no format", [](Format& f) { f.Desc.lpwfxFormat = nullptr; }, DSERR_INVALIDPARAM},
        {"bytes a second that do not match", [](Format& f) { f.Wave.nAvgBytesPerSec += 2; }, DSERR_INVALIDPARAM},
        {"stereo", [](Format& f) { f = Format(Rate, 2, 16); }, DSERR_BADFORMAT},
        {"8-bit", [](Format& f) { f = Format(Rate, 1, 8); }, DSERR_BADFORMAT},
        {"not PCM", [](Format& f) { f.Wave.wFormatTag = 3; }, DSERR_BADFORMAT},
        {"above 200000 Hz", [](Format& f) { f = Format(200002); }, DSERR_BADFORMAT},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      Format format(Rate);
      c.Change(format);
      // A case that assigned a new Format left the pointer at the temporary's Wave, which is gone
      // by now. The null of the "no format" case has to be kept.
      format.Desc.lpwfxFormat = format.Desc.lpwfxFormat == nullptr ? nullptr : &format.Wave;
      // Any non-null pointer will do: it shows that a refused call sets the result to null.
      buffer = reinterpret_cast<IDirectSoundBuffer*>(&caps);
      EXPECT_EQ(sound->CreateSoundBuffer(&format.Desc, &buffer, nullptr), c.Result);
      EXPECT_EQ(buffer, nullptr);
    }
    // The description is a good one, so the outer object is the only reason left to refuse.
    EXPECT_EQ(sound->CreateSoundBuffer(&good.Desc, &buffer, reinterpret_cast<IUnknown*>(sound)),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(sound->CreateSoundBuffer(&good.Desc, &buffer, nullptr), DS_OK);
    void* other = nullptr;
    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(buffer->QueryInterface(unknown, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
  }, server_.ClientEnvironment());
}

// A server that crashes ends the stream at once: the buffer is lost at the next Lock. Unlock,
// whose results do not include a lost buffer, takes the regions locked before back.
TEST(StandInFaults, AServerThatDiesLosesTheBufferAtTheNextLock) {
  SoundServer server(48000);
  ASSERT_TRUE(server.Ready()) << server.Log();
  InTerminal(
      [&] {
        IDirectSoundBuffer8* buffer = OpenBuffer();
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        std::this_thread::sleep_for(Milliseconds(300));
        Regions regions;
        ASSERT_EQ(regions.Lock(buffer, 0, 100), DS_OK);
        server.Kill();
        const Clock::time_point fault = Clock::now();
        HRESULT locked = DS_OK;
        LPVOID q1 = nullptr;
        LPVOID q2 = nullptr;
        DWORD c1 = 0;
        DWORD c2 = 0;
        while (locked == DS_OK && Clock::now() - fault < Milliseconds(3000)) {
          std::this_thread::sleep_for(Milliseconds(10));
          locked = buffer->Lock(200, 100, &q1, &c1, &q2, &c2, 0);
          if (locked == DS_OK) {
            EXPECT_EQ(buffer->Unlock(q1, c1, q2, c2), DS_OK);
          }
        }
        EXPECT_EQ(locked, DSERR_BUFFERLOST);
        EXPECT_LT(Clock::now() - fault, Milliseconds(500));
        EXPECT_EQ(regions.Unlock(buffer), DS_OK);
        EXPECT_EQ(buffer->Unlock(regions.First, regions.FirstBytes, reinterpret_cast<LPVOID>(&c2), 2), DSERR_INVALIDPARAM);
        EXPECT_EQ(regions.Lock(buffer, 0, 100), DSERR_BUFFERLOST);
        EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
      },
      server.ClientEnvironment());
}

// A server that stops answering for a while (stopped, then continued) leaves the cursor
// standing, and a cursor that stands is no lost buffer: Lock and Unlock go on succeeding, and
// the cursor moves on when the server runs again.
TEST(StandInFaults, AServerThatPausesLeavesTheCursorStandingAndTheBufferPlaysOn) {
  SoundServer server(48000);
  ASSERT_TRUE(server.Ready()) << server.Log();
  InTerminal(
      [&] {
        IDirectSoundBuffer8* buffer = OpenBuffer();
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        std::this_thread::sleep_for(Milliseconds(500));
        server.Pause();
        std::this_thread::sleep_for(Milliseconds(200));  // what was on its way has been read
        DWORD before = 0;
        DWORD write = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&before, &write), DS_OK);
        const Clock::time_point paused = Clock::now();
        while (Clock::now() - paused < Milliseconds(3000)) {
          std::this_thread::sleep_for(Milliseconds(250));
          Regions regions;
          ASSERT_EQ(regions.Lock(buffer, 0, 0), DS_OK);
          ASSERT_EQ(regions.Unlock(buffer), DS_OK);
        }
        DWORD during = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&during, &write), DS_OK);
        EXPECT_EQ(during, before) << "the cursor moved while the server was stopped";
        server.Resume();
        DWORD after = during;
        const Clock::time_point resumed = Clock::now();
        while (after == during && Clock::now() - resumed < Milliseconds(5000)) {
          std::this_thread::sleep_for(Milliseconds(50));
          ASSERT_EQ(buffer->GetCurrentPosition(&after, &write), DS_OK);
        }
        EXPECT_NE(after, during) << "the cursor did not move again once the server ran";
        Regions regions;
        EXPECT_EQ(regions.Lock(buffer, 0, 100), DS_OK);
        EXPECT_EQ(regions.Unlock(buffer), DS_OK);
      },
      server.ClientEnvironment());
}

// No server and no sound card: the user gets "no driver", and the audio libraries, which
// complain at length while they look for devices, print nothing.
TEST(StandInWithoutSound, NoDeviceGivesNoDriverAndNothingOnTheConsole) {
  const std::string cards = ReadFile("/proc/asound/cards");
  // The test needs a machine without sound: with a card, a device could be found even though no
  // server runs.
  if (!cards.empty() && cards.find("no soundcards") == std::string::npos) {
    GTEST_SKIP() << "this machine has a sound card";
  }
  TempDir dir;
  const TerminalRun run = InTerminal([] {
    // Starts as its own address, which is not null, so that the null expected below must have been
    // written by the failed call.
    IDirectSound8* sound = reinterpret_cast<IDirectSound8*>(&sound);
    EXPECT_EQ(DirectSoundCreate8(nullptr, &sound, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(sound, nullptr);
  }, NoServerEnvironment(dir));
  // The case never touches the console, so not even the title and clear-screen sequences are
  // expected, and any text here would come from the search for devices.
  EXPECT_EQ(run.Output, "");
}

}  // namespace
