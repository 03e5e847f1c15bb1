#include "player/Player.h"

#include "audio/ResultCheck.h"
#include "audio/SoundOutput.h"
#include "player/Console.h"
#include "player/ConsoleStream.h"
#include "song/SongImage.h"
#include "synth/PlayerInit.h"
#include "synth/PlayerState.h"
#include "synth/Render.h"

char ProbeTitle[ProbeTitleSize];
HWND ConsoleWindow;
std::uint32_t WritePosition;
DWORD PlayCursor;
DWORD WriteCursor;
std::uint32_t RefillBytes;

namespace {

constexpr LPCSTR PlayerTitle = "Vellomar";

// Draws the probe, a title that no other window carries, from a generator seeded from the
// time of day: one step of a linear congruential generator (the constants of Numerical
// Recipes) from the system time, whose high 32 bits, multiplied by 2000000, give n in their
// top word.
void DrawProbeTitle() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::uint32_t state = (now.dwLowDateTime ^ now.dwHighDateTime) * 1664525u + 1013904223u;
  const auto n = static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * ProbeValues) >> 32);
  DecimalText(ProbeTitle, n);
}

// Renders into one locked region: its byte length shifted right by one samples (an odd length
// leaves its last byte as it was), and moves WritePosition past the whole region.
void RenderRegion(LPVOID region, DWORD bytes) {
  RenderSamples(static_cast<std::int16_t*>(region), static_cast<std::int32_t>(bytes >> 1));
  WritePosition = (WritePosition + bytes) % BufferDesc.dwBufferBytes;
}

}  // namespace

void StartUp() {
  LoadSoundLibrary();
  DrawProbeTitle();
  SetConsoleTitleA(ProbeTitle);
  Sleep(ProbePause);
  ConsoleWindow = FindWindowA(nullptr, ProbeTitle);
  if (ConsoleWindow == nullptr) ExitProcess(FailureExitCode);
  SetConsoleTitleA(PlayerTitle);
  OpenSoundDevice(ConsoleWindow);
  ShowInfoBlock();
  SampleRate = DeviceCaps.dwMaxSecondarySampleRate;
  BuildPeriodTable();
  CreateStreamBuffer(SampleRate);
  SongData = SongImage;
  ResolveSongHeader();
  StartVoices();
  WritePosition = 0;
  StreamBuffer->Play(0, 0, DSBPLAY_LOOPING);
}

void RefillStep() {
  Sleep(RefillPause);
  StreamBuffer->GetCurrentPosition(&PlayCursor, &WriteCursor);
  // The stretch from the write position up to the play cursor, wrapping past the buffer end
  // when the cursor is behind; equal positions give 0, which Lock is asked for as it is.
  if (WritePosition > PlayCursor) {
    RefillBytes = BufferDesc.dwBufferBytes - WritePosition + PlayCursor;
  } else {
    RefillBytes = PlayCursor - WritePosition;
  }
  CheckResult(StreamBuffer->Lock(WritePosition, RefillBytes, &AudioPtr1, &AudioBytes1, &AudioPtr2, &AudioBytes2, 0));
  RenderRegion(AudioPtr1, AudioBytes1);
  if (AudioPtr2 != nullptr) RenderRegion(AudioPtr2, AudioBytes2);
  CheckResult(StreamBuffer->Unlock(AudioPtr1, AudioBytes1, AudioPtr2, AudioBytes2));
}

void RunPlayer() {
  StartUp();
  for (;;) RefillStep();
}
