// Raw samples: little-endian whatever the machine's own order, channels interleaved.
#include <bit>
#include <cstring>
#include <vector>

#include "tools/render/SampleWriter.h"

namespace render {

namespace {

// The sample's bits in each encoding, lowest byte first.
std::uint32_t S16Bits(std::int16_t sample) { return static_cast<std::uint16_t>(sample); }
std::uint32_t S24Bits(std::int16_t sample) { return static_cast<std::uint32_t>(sample * 256) & 0xFFFFFF; }
std::uint32_t F32Bits(std::int16_t sample) {
  const float value = static_cast<float>(sample) / 32768.0f;  // exact: a 16-bit integer over a power of two
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

class RawWriter : public SampleWriter {
 public:
  RawWriter(cli::OutputFile& file, const OutputLayout& layout)
      : file_(file),
        layout_(layout),
        bytes_(static_cast<std::size_t>(MaxChunk) * static_cast<std::size_t>(layout.Channels) *
               static_cast<std::size_t>(BytesPerSample(layout.SampleEncoding))) {}

 private:
  void WriteBlock(const std::int16_t* samples, std::int32_t count) override {
    if (std::endian::native == std::endian::little && layout_.SampleEncoding == Encoding::S16 && layout_.Channels == 1) {
      // The player's own samples are the file's bytes already.
      file_.Write(samples, static_cast<std::size_t>(count) * sizeof *samples);
      return;
    }
    std::size_t bytes = 0;
    switch (layout_.SampleEncoding) {
      case Encoding::S16: bytes = Convert<2, S16Bits>(samples, count); break;
      case Encoding::S24: bytes = Convert<3, S24Bits>(samples, count); break;
      case Encoding::F32: bytes = Convert<4, F32Bits>(samples, count); break;
    }
    file_.Write(bytes_.data(), bytes);
  }

  void Complete() override {}

  // Each sample's bits, Width bytes lowest first, once for each channel, into bytes_; returns
  // the number of bytes.
  template <int Width, std::uint32_t (*Bits)(std::int16_t)>
  std::size_t Convert(const std::int16_t* samples, std::int32_t count) {
    unsigned char* out = bytes_.data();
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint32_t bits = Bits(samples[i]);
      for (int c = 0; c < layout_.Channels; ++c) {
        for (int b = 0; b < Width; ++b) *out++ = static_cast<unsigned char>(bits >> (8 * b));
      }
    }
    return static_cast<std::size_t>(out - bytes_.data());
  }

  cli::OutputFile& file_;
  OutputLayout layout_;
  std::vector<unsigned char> bytes_;
};

}  // namespace

std::unique_ptr<SampleWriter> OpenRawWriter(cli::OutputFile& file, const OutputLayout& layout) {
  file.Open(false);
  return std::make_unique<RawWriter>(file, layout);
}

}  // namespace render
