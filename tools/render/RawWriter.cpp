// Raw samples: little-endian whatever the machine's own order, channels interleaved.
#include <cstring>
#include <vector>

#include "tools/render/SampleWriter.h"

namespace {

class RawWriter : public SampleWriter {
 public:
  RawWriter(cli::OutputFile& file, const OutputSpec& spec)
      : file_(file),
        spec_(spec),
        bytes_(static_cast<std::size_t>(MaxChunk) * static_cast<std::size_t>(spec.Channels) *
               static_cast<std::size_t>(BytesPerSample(spec.SampleEncoding))) {}

  void Write(const std::int16_t* samples, std::int32_t count) override {
    unsigned char* out = bytes_.data();
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint32_t bits = Bits(samples[i]);
      for (int c = 0; c < spec_.Channels; ++c) {
        for (int b = 0; b < BytesPerSample(spec_.SampleEncoding); ++b) *out++ = static_cast<unsigned char>(bits >> (8 * b));
      }
    }
    file_.Write(bytes_.data(), static_cast<std::size_t>(out - bytes_.data()));
  }

  void Finish() override {}

 private:
  // The sample's bits in the encoding, lowest byte first.
  std::uint32_t Bits(std::int16_t sample) const {
    switch (spec_.SampleEncoding) {
      case Encoding::S16: return static_cast<std::uint16_t>(sample);
      case Encoding::S24: return static_cast<std::uint32_t>(sample * 256) & 0xFFFFFF;
      case Encoding::F32: {
        const float value = static_cast<float>(sample) / 32768.0f;  // exact: a 16-bit integer over a power of two
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
      }
    }
    return 0;
  }

  cli::OutputFile& file_;
  OutputSpec spec_;
  std::vector<unsigned char> bytes_;
};

}  // namespace

std::unique_ptr<SampleWriter> OpenRawWriter(cli::OutputFile& file, const OutputSpec& spec) {
  file.Open(false);
  return std::make_unique<RawWriter>(file, spec);
}
