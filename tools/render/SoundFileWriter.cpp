// Sound files through libsndfile: WAV, RF64, Wave64, FLAC, Ogg Vorbis, Ogg Opus, AIFF and AU.
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tools/render/SampleWriter.h"

namespace render {

using cli::Fail;

static_assert(std::is_same_v<std::int16_t, short>, "the library's 16-bit samples are the player's");

namespace {

int MajorFormat(Container kind) {
  switch (kind) {
    case Container::Wav: return SF_FORMAT_WAV;
    case Container::Rf64: return SF_FORMAT_RF64;
    case Container::W64: return SF_FORMAT_W64;
    case Container::Flac: return SF_FORMAT_FLAC;
    // Vorbis and Opus share the Ogg container; Subtype tells them apart.
    case Container::Ogg:
    case Container::Opus: return SF_FORMAT_OGG;
    case Container::Aiff: return SF_FORMAT_AIFF;
    case Container::Au: return SF_FORMAT_AU;
    case Container::Raw: break;
  }
  return SF_FORMAT_RAW;
}

// For the two Ogg types the codec settles the subtype, and SampleEncoding has no say.
int Subtype(const OutputLayout& layout) {
  if (layout.Type->Kind == Container::Ogg) return SF_FORMAT_VORBIS;
  if (layout.Type->Kind == Container::Opus) return SF_FORMAT_OPUS;
  switch (layout.SampleEncoding) {
    case Encoding::S16: return SF_FORMAT_PCM_16;
    case Encoding::S24: return SF_FORMAT_PCM_24;
    case Encoding::F32: return SF_FORMAT_FLOAT;
  }
  return SF_FORMAT_PCM_16;
}

// The braces zero the fields not set here. No byte order is put into format, which leaves the
// container's default.
SF_INFO InfoOf(const OutputLayout& layout) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(layout.Rate);
  info.channels = layout.Channels;
  info.format = MajorFormat(layout.Type->Kind) | Subtype(layout);
  return info;
}

// An empty Encodings list marks a type without a choice of sample encoding; it is written from
// floats, and Describe leaves the encoding out.
bool Lossy(const OutputLayout& layout) { return layout.Type->Encodings.empty(); }

std::string Describe(const OutputLayout& layout) {
  std::string what = layout.Type->Title + " (" + (Lossy(layout) ? "" : std::string(EncodingName(layout.SampleEncoding)) + ", ") +
                     (layout.Channels == 1 ? "mono" : "stereo") + ", " + std::to_string(layout.Rate) + " Hz)";
  return what;
}

// A file in memory, for trying a type out before anything is created on disk.
struct MemoryFile {
  std::string Data;
  // May stand past the end of Data after a seek: a read there gives 0 bytes, a write fills the gap
  // with zeros.
  sf_count_t Pos = 0;
};

sf_count_t MemoryLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->Data.size()); }
// A target before the start is held at 0: from position 10, an offset of -20 with SEEK_CUR gives
// 0.
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->Pos : static_cast<sf_count_t>(m->Data.size());
  m->Pos = std::max<sf_count_t>(0, base + offset);
  return m->Pos;
}
sf_count_t MemoryRead(void* to, sf_count_t count, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  const sf_count_t size = static_cast<sf_count_t>(m->Data.size());
  // With 30 bytes left, a request for 100 gives 30; the max covers a position past the end, where
  // the difference is negative.
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->Pos));
  if (n > 0) std::memcpy(to, m->Data.data() + m->Pos, static_cast<std::size_t>(n));
  m->Pos += n;
  return n;
}
sf_count_t MemoryWrite(const void* from, sf_count_t count, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  const auto end = static_cast<std::size_t>(m->Pos + count);
  // Grows only when the write passes the end, so a header rewritten after a seek back keeps the
  // data behind it.
  if (m->Data.size() < end) m->Data.resize(end);
  std::memcpy(m->Data.data() + m->Pos, from, static_cast<std::size_t>(count));
  m->Pos += count;
  return count;
}
sf_count_t MemoryTell(void* user) { return static_cast<MemoryFile*>(user)->Pos; }

// Owns the library's handle, but only refers to the output file, which must outlive it. The
// constructor sizes the one buffer that the layout needs, and WriteBlock picks its conversion by
// which buffer is not empty.
class SoundFileWriter : public SampleWriter {
 public:
  SoundFileWriter(cli::OutputFile& out, const OutputLayout& layout, SNDFILE* file) : out_(out), layout_(layout), file_(file) {
    // Sized for MaxChunk frames, not WriteBlockSamples, because Write passes a large block
    // straight through. Stereo takes 2097152 values. Mono S16 needs no buffer.
    const std::size_t values = static_cast<std::size_t>(MaxChunk) * static_cast<std::size_t>(layout.Channels);
    if (Lossy(layout) || layout.SampleEncoding == Encoding::F32) {
      floats_.resize(values);
    } else if (layout.SampleEncoding == Encoding::S24) {
      ints_.resize(values);
    } else if (layout.Channels > 1) {
      shorts_.resize(values);
    }
  }

  ~SoundFileWriter() override {
    // Still open only if Complete was not reached, as after a failed write; the result is dropped,
    // since a destructor should not throw.
    if (file_) sf_close(file_);
  }

 private:
  void WriteBlock(const std::int16_t* samples, std::int32_t count) override {
    const int channels = layout_.Channels;
    sf_count_t written = 0;
    // Cleared so that Failed does not report an error left by some earlier call.
    errno = 0;
    if (!floats_.empty()) {
      // Exact: a 16-bit integer over a power of two.
      for (std::int32_t i = 0; i < count; ++i) {
        // -32768 becomes -1.0 and 32767 just under 1.0. The mono sample is repeated for each
        // channel.
        for (int c = 0; c < channels; ++c) floats_[static_cast<std::size_t>(i * channels + c)] = samples[i] / 32768.0f;
      }
      written = sf_writef_float(file_, floats_.data(), count);
    } else if (!ints_.empty()) {
      // The library keeps the top 24 of 32 bits: the sample times 256.
      for (std::int32_t i = 0; i < count; ++i) {
        // Fits an int even at the lowest sample: -32768 * 65536 is -2^31. A sample of 1 becomes
        // 65536, whose top 24 bits hold 256.
        for (int c = 0; c < channels; ++c) ints_[static_cast<std::size_t>(i * channels + c)] = samples[i] * 65536;
      }
      written = sf_writef_int(file_, ints_.data(), count);
    } else if (channels == 1) {
      // The player's own samples, as they are: the library converts them to the file's order.
      written = sf_writef_short(file_, samples, count);
    } else {
      for (std::int32_t i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) shorts_[static_cast<std::size_t>(i * channels + c)] = samples[i];
      }
      written = sf_writef_short(file_, shorts_.data(), count);
    }
    // The sf_writef calls count frames, not values, so the comparison holds for stereo too.
    if (written != count) Failed();
  }

  void Complete() override {
    errno = 0;
    SNDFILE* file = file_;
    // Cleared before the close, so that the destructor does not close the handle again when Failed
    // throws.
    file_ = nullptr;
    // The handle is gone once closed: the library's reason comes from the code the close gave.
    const int closing = sf_close(file);
    if (closing != 0) Failed(sf_error_number(closing));
  }

  // The system's reason when there is one, else the library's: the one given, or that of the
  // open file.
  [[noreturn]] void Failed(const char* libraryReason = nullptr) {
    // Read first, before building the message can change it. Complete has cleared file_ by the
    // time it calls here, so it passes the library's reason itself.
    const int error = errno;
    const std::string why = error           ? cli::SystemError(error)
                            : libraryReason ? std::string(libraryReason)
                                            : std::string(sf_strerror(file_));
    Fail(out_.Name() + ": cannot be written: " + why);
  }

  cli::OutputFile& out_;
  OutputLayout layout_;
  SNDFILE* file_;
  std::vector<short> shorts_;
  std::vector<int> ints_;
  std::vector<float> floats_;
};

}  // namespace

void CheckSoundFile(const OutputLayout& layout, const std::string& output) {
  SF_INFO info = InfoOf(layout);
  if (!sf_format_check(&info)) Fail(output + ": the sound-file library cannot write " + Describe(layout));
  MemoryFile memory;
  // In the order of the library's struct: length, seek, read, write, tell. The last argument of
  // sf_open_virtual comes back to them as user.
  SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  // There is no handle to ask after a failed open; a null one gives the reason of that failure.
  if (!file) Fail(output + ": " + Describe(layout) + " cannot be written: " + sf_strerror(nullptr));
  // Some encoders refuse a rate only when the first samples come.
  constexpr int Frames = 256;
  const std::vector<short> silence(static_cast<std::size_t>(Frames * layout.Channels), 0);
  const bool wrote = sf_writef_short(file, silence.data(), Frames) == Frames;
  // Copied before the close, which frees the handle; the close runs even after a failed write.
  const std::string why = sf_strerror(file);
  const bool closed = sf_close(file) == 0;
  if (!wrote || !closed) Fail(output + ": " + Describe(layout) + " cannot be written: " + why);
}

std::unique_ptr<SampleWriter> OpenSoundFileWriter(cli::OutputFile& out, const OutputLayout& layout) {
  out.Open(true);  // the header is written again at the end, with the sizes
  SF_INFO info = InfoOf(layout);
  // SF_FALSE keeps sf_close from closing the descriptor, which belongs to out.
  SNDFILE* file = sf_open_fd(out.Descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (!file) Fail(out.Name() + ": " + Describe(layout) + " cannot be written: " + sf_strerror(nullptr));
  if (layout.Type->Tags) {
    // Set before any samples, while the header can still take them.
    sf_set_string(file, SF_STR_TITLE, TagTitle);
    sf_set_string(file, SF_STR_ARTIST, TagArtist);
  }
  return std::make_unique<SoundFileWriter>(out, layout, file);
}

}  // namespace render
