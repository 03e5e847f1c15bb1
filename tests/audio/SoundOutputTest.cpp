// Opening the sound device and creating the stream buffer: every record field by field, every
// call with its arguments and in its order, and the end of the program at each failing result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/ResultCheck.h"
#include "audio/SoundOutput.h"
#include "tests/audio/FakePlatform.h"

namespace {

using Log = std::vector<std::string>;

class SoundOutput : public testing::Test {
 protected:
  void SetUp() override {
    ResetFake();
    SoundDevice = nullptr;
    SecondaryBuffer = nullptr;
    StreamBuffer = nullptr;
    std::memset(&DeviceCaps, 0, sizeof DeviceCaps);
    LoadSoundLibrary();
    Fake.Log.clear();
  }
  void TearDown() override { ReleaseFake(); }

  // The console window's handle, as FindWindowA gives it.
  static HWND Window() {
    SetConsoleTitleA("probe");
    const HWND window = FindWindowA(nullptr, "probe");
    Fake.Log.clear();
    return window;
  }

  // Opens the device for a rate and creates the buffer, as start-up does.
  static void CreateBufferAt(DWORD rate) {
    Fake.MaxRate = rate;
    OpenSoundDevice(Window());
    Fake.Log.clear();
    CreateStreamBuffer(DeviceCaps.dwMaxSecondarySampleRate);
  }
};

TEST_F(SoundOutput, LoadingFindsDirectSoundCreate8InDSound) {
  Fake.Log.clear();
  LoadSoundLibrary();
  EXPECT_EQ(Fake.Log, (Log{"LoadLibraryA DSound.dll", "GetProcAddress DSound.dll DirectSoundCreate8"}));
  EXPECT_NE(DirectSoundCreate8Entry, nullptr);
}

TEST_F(SoundOutput, OpeningCreatesTheDefaultDeviceSetsPriorityAndReadsTheCaps) {
  Fake.MaxRate = 48000;
  OpenSoundDevice(Window());
  EXPECT_EQ(Fake.Log, (Log{"DirectSoundCreate8 null &SoundDevice null", "SetCooperativeLevel window 2",
                           "GetCaps &DeviceCaps"}));
  // Before the call only dwSize is set.
  DSCAPS expected{};
  expected.dwSize = 96;
  EXPECT_EQ(std::memcmp(&Fake.CapsAtCall, &expected, sizeof expected), 0);
  EXPECT_EQ(DeviceCaps.dwMaxSecondarySampleRate, 48000u);
  EXPECT_NE(SoundDevice, nullptr);
}

TEST_F(SoundOutput, EachFailingOpeningStepShowsItsMessageAndEndsTheProgram) {
  struct Case {
    const char* Method;
    HRESULT Result;
    Log Expected;
  };
  const Case cases[] = {
      {"DirectSoundCreate8", DSERR_NODRIVER,
       {"DirectSoundCreate8 null &SoundDevice null", "MessageBoxA null No sound driver is available for use. (null) 0",
        "ExitProcess 1"}},
      {"SetCooperativeLevel", DSERR_PRIOLEVELNEEDED,
       {"DirectSoundCreate8 null &SoundDevice null", "SetCooperativeLevel window 2",
        "MessageBoxA null The caller does not have the priority level required for the function to succeed. (null) 0",
        "ExitProcess 1"}},
      {"GetCaps", DSERR_INVALIDPARAM,
       {"DirectSoundCreate8 null &SoundDevice null", "SetCooperativeLevel window 2", "GetCaps &DeviceCaps",
        "MessageBoxA null An invalid parameter was passed to the returning function. (null) 0", "ExitProcess 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Method);
    const HWND window = Window();
    Fake.Results[c.Method] = {c.Result};
    EXPECT_EQ(ExitCodeOf([&] { OpenSoundDevice(window); }), 1u);
    EXPECT_EQ(Fake.Log, c.Expected);
    Fake.Log.clear();
  }
}

TEST_F(SoundOutput, ADeviceReporting48000HzGetsAOneSecondBufferOf96000Bytes) {
  CreateBufferAt(48000);
  EXPECT_EQ(Fake.Log, (Log{"CreateSoundBuffer &BufferDesc &SecondaryBuffer null",
                           "QueryInterface IID_IDirectSoundBuffer8 &StreamBuffer",
                           "Lock 0 96000 &AudioPtr1 &AudioBytes1 &AudioPtr2 &AudioBytes2 2",
                           "Unlock buffer+0 96000 null 0"}));

  // WAVEFORMATEX in its published layout: tag, channels, rate, bytes a second, block, bits, cbSize.
  const std::uint8_t format[18] = {1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0x00, 0x77, 0x01, 0, 2, 0, 16, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&Fake.FormatAtCall, format, sizeof format), 0);
  EXPECT_EQ(WaveFormat.nSamplesPerSec, 48000u);
  EXPECT_EQ(WaveFormat.nBlockAlign, 2u);
  EXPECT_EQ(WaveFormat.nAvgBytesPerSec, 96000u);

  const DSBUFFERDESC& desc = Fake.DescAtCall;
  EXPECT_EQ(desc.dwSize, sizeof(DSBUFFERDESC));
  EXPECT_EQ(desc.dwFlags, 0x18000u);
  EXPECT_EQ(desc.dwBufferBytes, 96000u);
  EXPECT_EQ(desc.dwReserved, 0u);
  EXPECT_EQ(desc.lpwfxFormat, &WaveFormat);
  const GUID none{};
  EXPECT_EQ(std::memcmp(&desc.guid3DAlgorithm, &none, sizeof none), 0);

  EXPECT_EQ(Fake.Memory, std::vector<std::uint8_t>(96000, 0));  // silence
  EXPECT_NE(StreamBuffer, nullptr);
}

// The record's size is its own: 36 bytes in a 32-bit process, as the Windows program has it;
// the pointer makes it 40 in a 64-bit one, and DirectSound refuses any size but the real one.
TEST_F(SoundOutput, BufferDescSizeIsTheRecordsOwnSize) {
  CreateBufferAt(44100);
  EXPECT_EQ(Fake.DescAtCall.dwSize, sizeof(void*) == 4 ? 36u : 40u);
}

TEST_F(SoundOutput, ClearingZeroesOnlyTheFirstRegionAndUnlocksWithoutASecond) {
  Fake.SecondRegionOnEntireLock = true;
  CreateBufferAt(8000);
  EXPECT_EQ(Fake.Memory, std::vector<std::uint8_t>(16000, 0));
  EXPECT_EQ(Fake.SecondRegion, std::vector<std::uint8_t>(16, 0xEE));
  EXPECT_EQ(Fake.Log.back(), "Unlock buffer+0 16000 null 0");
}

TEST_F(SoundOutput, EachFailingBufferStepShowsItsMessageAndEndsTheProgram) {
  struct Case {
    const char* Method;
    HRESULT Result;
    std::size_t CallsBefore;  // calls of CreateStreamBuffer up to the failing one
    const char* Text;
  };
  const Case cases[] = {
      {"CreateSoundBuffer", DSERR_BADFORMAT, 1, "The specified wave format is not supported."},
      {"QueryInterface", E_NOINTERFACE, 2, "The requested COM interface is not available."},
      {"Lock", DSERR_BUFFERLOST, 3, "The buffer memory has been lost and must be restored."},
      {"Unlock", DSERR_INVALIDCALL, 4, "This function is not valid for the current state of this object."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Method);
    Fake.Results[c.Method] = {c.Result};
    EXPECT_EQ(ExitCodeOf([] { CreateBufferAt(48000); }), 1u);
    ASSERT_EQ(Fake.Log.size(), c.CallsBefore + 2);
    EXPECT_EQ(Fake.Log[c.CallsBefore], std::string("MessageBoxA null ") + c.Text + " (null) 0");
    EXPECT_EQ(Fake.Log.back(), "ExitProcess 1");
    Fake.Results.clear();
  }
}

}  // namespace
