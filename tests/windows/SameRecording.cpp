// vellomar-same-recording: checks that a recording of the player holds the offline render of
// the tune sample for sample, where the sound system passed the stream on unchanged (no
// resampling, no mixing, no change of level).
//
//   vellomar-same-recording REFERENCE RECORDING MIN_SECONDS RATE
//
// Both files hold raw signed 16-bit little-endian mono samples at RATE. The reference starts at
// the tune's first sample; the recording holds silence first (the player's start-up and the
// buffer's first, silent lap). The two are aligned at their first samples that are not 0, and
// from there every sample of the recording must equal the reference's, up to the recording's
// end, which must lie at least MIN_SECONDS into the tune. Prints what it found and exits 0 when
// the recording passes, 1 when it does not, 2 on a usage or file error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::int16_t> ReadSamples(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vellomar-same-recording: cannot open %s\n", path);
    std::exit(2);
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                           static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return samples;
}

std::size_t FirstSound(const std::vector<std::int16_t>& samples) {
  std::size_t i = 0;
  while (i < samples.size() && samples[i] == 0) ++i;
  return i;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: vellomar-same-recording REFERENCE RECORDING MIN_SECONDS RATE\n");
    return 2;
  }
  const std::vector<std::int16_t> reference = ReadSamples(argv[1]);
  const std::vector<std::int16_t> recording = ReadSamples(argv[2]);
  const double minSeconds = std::atof(argv[3]);
  const double rate = std::atof(argv[4]);
  if (!(minSeconds > 0) || !(rate > 0)) {
    std::fprintf(stderr, "vellomar-same-recording: MIN_SECONDS and RATE must be positive\n");
    return 2;
  }
  const std::size_t referenceStart = FirstSound(reference);
  const std::size_t recordingStart = FirstSound(recording);
  if (referenceStart == reference.size() || recordingStart == recording.size()) {
    std::printf("vellomar-same-recording: %s is silent\n",
                referenceStart == reference.size() ? "the reference" : "the recording");
    return referenceStart == reference.size() ? 2 : 1;
  }
  const std::size_t recorded = recording.size() - recordingStart;
  if (recorded > reference.size() - referenceStart) {
    std::fprintf(stderr, "vellomar-same-recording: the reference is shorter than the recording\n");
    return 2;
  }
  std::size_t same = 0;
  while (same < recorded && recording[recordingStart + same] == reference[referenceStart + same]) ++same;
  std::printf("vellomar-same-recording: sound from sample %zu of the recording (%.3f s), %zu samples (%.3f s) after it,"
              " the first %zu (%.3f s) equal to the render's\n",
              recordingStart, recordingStart / rate, recorded, recorded / rate, same, same / rate);
  if (same < recorded) {
    std::printf("vellomar-same-recording: sample %zu of the tune differs: %d recorded, %d rendered\n", same,
                recording[recordingStart + same], reference[referenceStart + same]);
    return 1;
  }
  if (recorded < minSeconds * rate) {
    std::printf("vellomar-same-recording: less than %.1f s of the tune recorded\n", minSeconds);
    return 1;
  }
  return 0;
}
