// Where the rendered samples go: one writer per kind of output behind this interface, each in
// a file of its own (RawWriter.cpp; SoundFileWriter.cpp through the sound-file library, or
// NoSoundFileWriter.cpp in a build without one), with the gathering of blocks they share in
// SampleWriter.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/cli/Files.h"
#include "tools/render/OutputTypes.h"

namespace render {

// What is written: the type (RF64 for a WAV too large for its header), the encoding, the
// channels, the rate and the number of samples.
struct OutputLayout {
  const OutputType* Type = nullptr;
  Encoding SampleEncoding = Encoding::S16;
  int Channels = 1;
  std::uint32_t Rate = 0;
  std::int64_t Samples = 0;
};

// The samples of the render's calls (4096 each unless --chunk says otherwise) are gathered into
// blocks of this many before a writer gets them, so that the file gets few large writes: for a
// raw file or a WAV, the system's cost of each write is most of the cost of writing.
constexpr std::int32_t WriteBlockSamples = 65536;

class SampleWriter {
 public:
  virtual ~SampleWriter() = default;
  // Takes count (at most MaxChunk) samples; Fail on a failed write.
  void Write(const std::int16_t* samples, std::int32_t count);
  // Writes what is gathered and completes the data (sizes in the header, the encoder's last
  // pages); Fail on a failure.
  void Finish();

 protected:
  // Writes count samples, at most MaxChunk (which is above WriteBlockSamples); Fail on a failure.
  virtual void WriteBlock(const std::int16_t* samples, std::int32_t count) = 0;
  // Completes the data after the last block.
  virtual void Complete() = 0;

 private:
  std::vector<std::int16_t> gathered_ = std::vector<std::int16_t>(WriteBlockSamples);
  std::int32_t count_ = 0;  // samples in gathered_
};

// Raw samples, little-endian, channels interleaved.
std::unique_ptr<SampleWriter> OpenRawWriter(cli::OutputFile& file, const OutputLayout& layout);

// Checks, before anything is created, that the sound-file library writes this layout: it opens
// the type on a scratch file in memory and writes a few samples. Fail, naming output and the
// library's reason, if not.
void CheckSoundFile(const OutputLayout& layout, const std::string& output);

// A sound file of layout's type, with the title and artist where the type carries tags.
std::unique_ptr<SampleWriter> OpenSoundFileWriter(cli::OutputFile& file, const OutputLayout& layout);

}  // namespace render
