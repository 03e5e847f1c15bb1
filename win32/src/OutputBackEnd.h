// The seam between the stand-in's DirectSound and the sound library that plays its buffers.
//
// DirectSound's own rules live above it: the records the program passes and their checks
// (SoundDevice.cpp), and the secondary buffer with its Lock and Unlock, its looping play
// cursor and when it counts as lost (SoundBuffer.cpp). A back end only opens the default
// output device and, for each buffer, one stream that it keeps fed from the buffer on its own
// thread. PortAudioOutput.cpp is the back end the stand-in is built with; another sound library
// would stand behind the same rules with a file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <dsound.h>
#include <memory>

namespace win32 {

// What a stream plays: the buffer, read from its play cursor on. Read is called on the back
// end's thread, whenever the device wants more, with a whole number of sample frames.
class StreamSource {
 public:
  virtual void Read(std::uint8_t* out, std::size_t bytes) = 0;

 protected:
  ~StreamSource() = default;
};

// One output stream: 16-bit mono PCM at a fixed rate, reading its source once started.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Starts reading the source; DS_OK, or the failure when the stream cannot run.
  virtual HRESULT Start() = 0;
  // True once the stream has ended or failed for good: its device was removed, its sound
  // server went away, or the library reports the stream stopped. A stream that is merely
  // not read for a while (a device waking up, a server that pauses) is not gone.
  virtual bool IsGone() = 0;
  // The stream's output latency in sample frames: how long a frame it has read takes to be
  // heard, as the library reports it once the stream is open.
  virtual DWORD LatencyFrames() const = 0;
};

// The default output device of the sound library.
class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // The highest and lowest rates at which the device plays 16-bit mono, in Hz.
  virtual DWORD MaxRate() const = 0;
  virtual DWORD MinRate() const = 0;
  // A stream at rate Hz, not yet started, that reads source; DS_OK or the failure.
  virtual HRESULT OpenStream(DWORD rate, StreamSource& source, std::unique_ptr<OutputStream>& stream) = 0;
};

// Opens the default output device: DS_OK, or DSERR_NODRIVER when there is none that plays
// 16-bit mono, or when the sound server does not answer within a few seconds.
HRESULT OpenDefaultOutput(std::shared_ptr<OutputDevice>& device);

}  // namespace win32
