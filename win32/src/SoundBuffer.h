// The stand-in's secondary buffer: DirectSound's rules for one looping buffer, over any output
// stream of the back-end seam.
#pragma once

#include <dsound.h>
#include <memory>

#include "OutputBackEnd.h"

namespace win32 {

// A buffer of size bytes in format (16-bit mono PCM, already checked) playing on device:
// DS_OK with *buffer set, or the failure with *buffer untouched.
HRESULT CreateSecondaryBuffer(const std::shared_ptr<OutputDevice>& device, const WAVEFORMATEX& format, DWORD size,
                              IDirectSoundBuffer** buffer);

}  // namespace win32
