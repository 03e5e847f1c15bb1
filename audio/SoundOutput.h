// The sound output: one DirectSound 8 device on the default playback device, and one looping
// secondary buffer holding one second of 16-bit mono PCM at the player's rate. Every tested result goes
// through CheckResult.
#pragma once

#include <cstdint>
#include <windows.h>
#include <dsound.h>

// The entry DirectSoundCreate8 of DSound.dll, as GetProcAddress finds it.
typedef HRESULT(WINAPI* DirectSoundCreate8Proc)(LPCGUID pcGuidDevice, LPDIRECTSOUND8* ppDS8, LPUNKNOWN pUnkOuter);

extern HMODULE SoundLibrary;                            // DSound.dll, loaded when the program starts
extern DirectSoundCreate8Proc DirectSoundCreate8Entry;  // its DirectSoundCreate8 entry; null if not found

extern IDirectSound8* SoundDevice;                      // the device; null until DirectSoundCreate8 fills it
extern IDirectSoundBuffer* SecondaryBuffer;             // the buffer as created; used only to query StreamBuffer
extern IDirectSoundBuffer8* StreamBuffer;               // the same buffer's 8 interface: Lock, Unlock, Play, cursor
extern DSCAPS DeviceCaps;                               // the device's capabilities; only dwMaxSecondarySampleRate is read
extern WAVEFORMATEX WaveFormat;                         // 16-bit mono PCM at the rate of CreateStreamBuffer
extern DSBUFFERDESC BufferDesc;                         // the stream buffer: dwBufferBytes = one second, 2 x the rate
extern LPVOID AudioPtr1;                                // start of the first region of the last Lock
extern DWORD AudioBytes1;                               // its length in bytes
extern LPVOID AudioPtr2;                                // start of the second region; null when the stretch does not wrap
extern DWORD AudioBytes2;                               // its length in bytes

// {6825A449-7524-4D82-920F-50E36AB3AB1E}, the interface of StreamBuffer. The platform's own
// IID_IDirectSoundBuffer8 lives in a library the program does not link, so it has its own.
extern const GUID StreamBufferInterface;

constexpr DWORD DeviceCapsSize = 96;                    // bytes of DSCAPS: 24 unsigned 32-bit fields

// Loads DSound.dll and finds its DirectSoundCreate8 entry; makes no test of either.
void LoadSoundLibrary();

// Creates SoundDevice on the default playback device, sets its cooperative level for window
// and fills DeviceCaps.
void OpenSoundDevice(HWND window);

// Creates the one-second looping buffer for a rate in Hz (the player passes its SampleRate) as
// SecondaryBuffer and StreamBuffer, and fills it with silence.
void CreateStreamBuffer(std::uint32_t rate);
