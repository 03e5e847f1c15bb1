#include "audio/SoundOutput.h"

#include <cstdint>
#include <cstring>

#include "audio/ResultCheck.h"

HMODULE SoundLibrary;
DirectSoundCreate8Proc DirectSoundCreate8Entry;

IDirectSound8* SoundDevice;
IDirectSoundBuffer* SecondaryBuffer;
IDirectSoundBuffer8* StreamBuffer;
DSCAPS DeviceCaps;
WAVEFORMATEX WaveFormat;
DSBUFFERDESC BufferDesc;
LPVOID AudioPtr1;
DWORD AudioBytes1;
LPVOID AudioPtr2;
DWORD AudioBytes2;

const GUID StreamBufferInterface = {0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};

static_assert(sizeof(DSCAPS) == DeviceCapsSize, "DSCAPS is 24 unsigned 32-bit fields");
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is packed, 18 bytes");
static_assert(sizeof(void*) != 4 || sizeof(DSBUFFERDESC) == 36, "DSBUFFERDESC is 36 bytes in a 32-bit process");

namespace {

constexpr WORD MonoChannels = 1;
constexpr WORD SampleBits = 16;
constexpr DWORD StreamBufferFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;  // audible without focus, accurate cursor

}  // namespace

void LoadSoundLibrary() {
  SoundLibrary = LoadLibraryA("DSound.dll");
  // FARPROC is the generic entry type; the detour through void (*)() tells the compiler that
  // the entry really has the type it is cast to.
  DirectSoundCreate8Entry = reinterpret_cast<DirectSoundCreate8Proc>(
      reinterpret_cast<void (*)()>(GetProcAddress(SoundLibrary, "DirectSoundCreate8")));
}

void OpenSoundDevice(HWND window) {
  CheckResult(DirectSoundCreate8Entry(nullptr, &SoundDevice, nullptr));
  CheckResult(SoundDevice->SetCooperativeLevel(window, DSSCL_PRIORITY));
  DeviceCaps.dwSize = DeviceCapsSize;
  CheckResult(SoundDevice->GetCaps(&DeviceCaps));
}

void CreateStreamBuffer(std::uint32_t rate) {
  std::memset(&WaveFormat, 0, sizeof WaveFormat);
  WaveFormat.wFormatTag = WAVE_FORMAT_PCM;
  WaveFormat.nChannels = MonoChannels;
  WaveFormat.wBitsPerSample = SampleBits;
  WaveFormat.nBlockAlign = static_cast<WORD>(WaveFormat.nChannels * WaveFormat.wBitsPerSample / 8);
  WaveFormat.nSamplesPerSec = rate;
  WaveFormat.nAvgBytesPerSec = static_cast<DWORD>(static_cast<std::uint32_t>(WaveFormat.nBlockAlign) * rate);

  std::memset(&BufferDesc, 0, sizeof BufferDesc);
  // The record's own size: 36 bytes in a 32-bit process, 40 in a 64-bit one, where the pointer
  // is wider; the device refuses any other size.
  BufferDesc.dwSize = sizeof(DSBUFFERDESC);
  BufferDesc.dwFlags = StreamBufferFlags;
  BufferDesc.dwBufferBytes = WaveFormat.nAvgBytesPerSec;
  BufferDesc.lpwfxFormat = &WaveFormat;

  CheckResult(SoundDevice->CreateSoundBuffer(&BufferDesc, &SecondaryBuffer, nullptr));
  CheckResult(SecondaryBuffer->QueryInterface(StreamBufferInterface, reinterpret_cast<void**>(&StreamBuffer)));
  CheckResult(StreamBuffer->Lock(0, BufferDesc.dwBufferBytes, &AudioPtr1, &AudioBytes1, &AudioPtr2, &AudioBytes2,
                                 DSBLOCK_ENTIREBUFFER));
  // With the whole-buffer flag the first region is the whole buffer; only it is cleared.
  std::memset(AudioPtr1, 0, AudioBytes1);
  CheckResult(StreamBuffer->Unlock(AudioPtr1, AudioBytes1, nullptr, 0));
}
