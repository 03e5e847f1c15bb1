#include "player/Player.h"

#include <charconv>
#include <chrono>
#include <random>

#include "audio/ResultCheck.h"
#include "audio/SoundOutput.h"
#include "player/Console.h"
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
// time of day.
void DrawProbeTitle() {
  std::mt19937 generator(static_cast<std::mt19937::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<std::uint32_t> probe(0, ProbeValues - 1);
  const std::to_chars_result end = std::to_chars(ProbeTitle, ProbeTitle + ProbeTitleSize - 1, probe(generator));
  *end.ptr = '\0';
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
