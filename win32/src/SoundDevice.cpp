// DirectSound's device object over the back end's default output: the cooperative level, the
// capabilities, and the checks of the records that CreateSoundBuffer takes. Only what the
// program uses is here: 16-bit mono PCM in a looping secondary buffer, with the results a
// program would get on Windows for the records it could pass.

#include <cstring>
#include <dsound.h>
#include <memory>
#include <new>

#include "ComObject.h"
#include "Console.h"
#include "OutputBackEnd.h"
#include "SoundBuffer.h"

extern "C" const GUID IID_IDirectSoundBuffer8 = {0x6825A449, 0x7524, 0x4D82,
                                                 {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};

namespace {

// A buffer plays whatever window has the focus, and its cursor is always the accurate one:
// these two flags ask for nothing else.
constexpr DWORD SupportedBufferFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;

bool IsZero(const GUID& guid) {
  static const GUID Zero{};
  return guid == Zero;
}

// The checks of CreateSoundBuffer's records, in the order Windows makes them.
HRESULT CheckBufferRecords(const DSBUFFERDESC& desc) {
  if (desc.dwSize != sizeof(DSBUFFERDESC) || (desc.dwFlags & ~SupportedBufferFlags) != 0 || desc.dwReserved != 0 ||
      desc.lpwfxFormat == nullptr || !IsZero(desc.guid3DAlgorithm) || desc.dwBufferBytes < DSBSIZE_MIN ||
      desc.dwBufferBytes > DSBSIZE_MAX) {
    return DSERR_INVALIDPARAM;
  }
  const WAVEFORMATEX& format = *desc.lpwfxFormat;
  if (format.wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
  if (format.nChannels == 0 || format.wBitsPerSample == 0 || format.wBitsPerSample % 8 != 0 ||
      format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8 ||
      format.nAvgBytesPerSec != format.nBlockAlign * format.nSamplesPerSec || format.cbSize != 0) {
    return DSERR_INVALIDPARAM;
  }
  if (format.nChannels != 1 || format.wBitsPerSample != 16 || format.nSamplesPerSec < DSBFREQUENCY_MIN ||
      format.nSamplesPerSec > DSBFREQUENCY_MAX) {
    return DSERR_BADFORMAT;
  }
  return DS_OK;
}

class SoundDevice final : public win32::ComObject<IDirectSound8> {
 public:
  explicit SoundDevice(std::shared_ptr<win32::OutputDevice> output) : output_(std::move(output)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC pcDSBufferDesc, LPDIRECTSOUNDBUFFER* ppDSBuffer,
                                              LPUNKNOWN pUnkOuter) override {
    if (pcDSBufferDesc == nullptr || ppDSBuffer == nullptr) return DSERR_INVALIDPARAM;
    *ppDSBuffer = nullptr;
    if (pUnkOuter != nullptr) return DSERR_NOAGGREGATION;
    if (!cooperative_) return DSERR_PRIOLEVELNEEDED;
    const HRESULT checked = CheckBufferRecords(*pcDSBufferDesc);
    if (checked != DS_OK) return checked;
    return win32::CreateSecondaryBuffer(output_, *pcDSBufferDesc->lpwfxFormat, pcDSBufferDesc->dwBufferBytes,
                                        ppDSBuffer);
  }

  HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS pDSCaps) override {
    if (pDSCaps == nullptr || pDSCaps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    const DWORD size = pDSCaps->dwSize;
    std::memset(pDSCaps, 0, sizeof(DSCAPS));
    pDSCaps->dwSize = size;
    pDSCaps->dwFlags = DSCAPS_SECONDARYMONO | DSCAPS_SECONDARY16BIT;
    pDSCaps->dwMinSecondarySampleRate = output_->MinRate();
    pDSCaps->dwMaxSecondarySampleRate = output_->MaxRate();
    return DS_OK;
  }

  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND hwnd, DWORD dwLevel) override {
    if (!win32::IsConsoleWindow(hwnd) || dwLevel < DSSCL_NORMAL || dwLevel > DSSCL_WRITEPRIMARY) {
      return DSERR_INVALIDPARAM;
    }
    cooperative_ = true;
    return DS_OK;
  }

 private:
  ~SoundDevice() override = default;

  const std::shared_ptr<win32::OutputDevice> output_;  // held by every buffer too
  bool cooperative_ = false;
};

}  // namespace

extern "C" HRESULT WINAPI DirectSoundCreate8(LPCGUID pcGuidDevice, LPDIRECTSOUND8* ppDS8, LPUNKNOWN pUnkOuter) {
  if (ppDS8 == nullptr) return DSERR_INVALIDPARAM;
  *ppDS8 = nullptr;
  if (pUnkOuter != nullptr) return DSERR_NOAGGREGATION;
  if (pcGuidDevice != nullptr) return DSERR_INVALIDPARAM;  // only the default playback device
  std::shared_ptr<win32::OutputDevice> output;
  const HRESULT opened = win32::OpenDefaultOutput(output);
  if (opened != DS_OK) return opened;
  SoundDevice* sound = new (std::nothrow) SoundDevice(std::move(output));
  if (sound == nullptr) return DSERR_OUTOFMEMORY;
  *ppDS8 = sound;
  return DS_OK;
}
