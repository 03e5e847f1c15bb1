// Where the rendered samples go: one writer per kind of output behind this interface, each in
// a file of its own (RawWriter.cpp; SoundFileWriter.cpp through the sound-file library, or
// NoSoundFileWriter.cpp in a build without one).
#pragma once

#include <cstdint>
#include <memory>

#include "tools/cli/Files.h"
#include "tools/render/OutputTypes.h"

// What is written: the type (RF64 for a WAV too large for its header), the encoding, the
// channels, the rate and the number of samples.
struct OutputSpec {
  const OutputType* Type = nullptr;
  Encoding SampleEncoding = Encoding::S16;
  int Channels = 1;
  std::uint32_t Rate = 0;
  std::int64_t Samples = 0;
};

class SampleWriter {
 public:
  virtual ~SampleWriter() = default;
  // Writes count (at most MaxChunk) samples; Fail on a failed write.
  virtual void Write(const std::int16_t* samples, std::int32_t count) = 0;
  // Completes the data (sizes in the header, the encoder's last pages); Fail on a failure.
  virtual void Finish() = 0;
};

// Raw samples, little-endian, channels interleaved.
std::unique_ptr<SampleWriter> OpenRawWriter(cli::OutputFile& file, const OutputSpec& spec);

// Checks, before anything is created, that the sound-file library writes this spec: it opens
// the type on a scratch file in memory and writes a few samples. Fail, naming output and the
// library's reason, if not.
void CheckSoundFile(const OutputSpec& spec, const std::string& output);

// A sound file of spec's type, with the title and artist where the type carries tags.
std::unique_ptr<SampleWriter> OpenSoundFileWriter(cli::OutputFile& file, const OutputSpec& spec);
