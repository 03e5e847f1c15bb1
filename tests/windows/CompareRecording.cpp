// vellomar-compare-recording: measures how well a recording of the player matches the offline
// render of the tune at the same rate, when the two cannot agree sample for sample (the sound
// system resampled the stream on its way to the recording).
//
//   vellomar-compare-recording REFERENCE RECORDING RATE [MIN_SECONDS]
//
// Both files hold raw signed 16-bit little-endian mono samples at RATE. The reference starts at
// the tune's first sample; the recording holds some silence first. The recording is aligned to
// the reference by cross-correlation, then compared over the stretch where both have sound:
// the correlation over the whole stretch, the signal-to-noise ratio after the best gain, and
// the correlation in every 100 ms window (so that a gap, a repeated or lost stretch or a
// change of pitch anywhere fails, not only a stream that is wrong throughout). Prints the
// figures and exits 0 when they pass, 1 when they do not, 2 on a usage or file error.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr double MinCorrelation = 0.99;        // over the whole compared stretch
constexpr double MinWindowCorrelation = 0.90;  // in every 100 ms window with sound
constexpr double MinSnrDb = 20.0;              // after the best gain
constexpr double WindowSeconds = 0.1;
constexpr double QuietRms = 300.0;             // windows of the reference below this are not judged
constexpr double MaxLeadSeconds = 8.0;         // the tune starts within this much of the recording
constexpr double TailSeconds = 0.25;           // the recording's end may be cut off mid-block
constexpr double SilentLevel = 64.0;           // samples below this after the last sound are its end

std::vector<double> ReadSamples(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vellomar-compare-recording: cannot open %s\n", path);
    std::exit(2);
  }
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<double> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
  return samples;
}

// Normalised correlation of a[0..n) and b[0..n); 0 when either is silent.
double Correlation(const double* a, const double* b, std::size_t n) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

std::vector<double> Decimate(const std::vector<double>& s, std::size_t factor) {
  std::vector<double> out(s.size() / factor);
  for (std::size_t i = 0; i < out.size(); ++i) {
    double sum = 0;
    for (std::size_t k = 0; k < factor; ++k) sum += s[i * factor + k];
    out[i] = sum / static_cast<double>(factor);
  }
  return out;
}

// The offset of the reference's first sample in the recording: the best-correlating lag of a
// three-second stretch of the reference, first on both signals decimated by 8, then at full
// rate around it. (A shorter stretch of a tune that repeats itself can fit a wrong lag.)
long FindLag(const std::vector<double>& ref, const std::vector<double>& rec, double rate) {
  constexpr std::size_t D = 8;
  const std::size_t from = static_cast<std::size_t>(0.25 * rate) / D * D;
  const std::size_t length = static_cast<std::size_t>(3.0 * rate) / D * D;
  const std::size_t maxLag = static_cast<std::size_t>(MaxLeadSeconds * rate);
  if (ref.size() < from + length || rec.size() < from + length) return -1;
  const std::vector<double> r = Decimate(ref, D), c = Decimate(rec, D);
  long best = -1;
  double bestCorr = -2;
  for (std::size_t lag = 0; lag <= maxLag / D && lag + (from + length) / D <= c.size(); ++lag) {
    const double k = Correlation(&r[from / D], &c[lag + from / D], length / D);
    if (k > bestCorr) bestCorr = k, best = static_cast<long>(lag * D);
  }
  if (best < 0) return -1;
  const long coarse = best;
  bestCorr = -2;
  for (long lag = std::max(0L, coarse - 3 * long{D}); lag <= coarse + 3 * long{D}; ++lag) {
    if (static_cast<std::size_t>(lag) + from + length > rec.size()) break;
    const double k = Correlation(&ref[from], &rec[static_cast<std::size_t>(lag) + from], length);
    if (k > bestCorr) bestCorr = k, best = lag;
  }
  return best;
}

// The reference at a fraction of a sample later: ref(i + delay) for every i, by windowed-sinc
// (Lanczos) interpolation. The sound system's resampler starts at some phase between two of
// its output samples, which a whole-sample lag cannot match; for a pulse wave with its sharp
// edges, half a sample off at 48000 Hz already leaves an error of a few percent.
std::vector<double> Delayed(const std::vector<double>& ref, double delay) {
  constexpr int A = 16;
  constexpr double Pi = 3.14159265358979323846;
  double taps[2 * A];
  for (int k = -A + 1; k <= A; ++k) {
    const double x = k - delay;
    taps[k + A - 1] = std::fabs(x) < 1e-12 ? 1.0 : A * std::sin(Pi * x) * std::sin(Pi * x / A) / (Pi * Pi * x * x);
  }
  std::vector<double> out(ref.size());
  for (std::size_t i = 0; i < ref.size(); ++i) {
    double sum = 0;
    for (int k = -A + 1; k <= A; ++k) {
      const long j = static_cast<long>(i) + k;
      if (j >= 0 && j < static_cast<long>(ref.size())) sum += ref[static_cast<std::size_t>(j)] * taps[k + A - 1];
    }
    out[i] = sum;
  }
  return out;
}

// The fraction of a sample, -1 to 1 in steps of 1/32, by which the reference best matches the
// recording at the whole-sample lag, judged over the same stretch as the lag.
double FindFraction(const std::vector<double>& ref, const std::vector<double>& rec, long lag, double rate) {
  const std::size_t from = static_cast<std::size_t>(0.25 * rate), length = static_cast<std::size_t>(3.0 * rate);
  const std::vector<double> part(ref.begin() + static_cast<long>(from) - 32,
                                 ref.begin() + static_cast<long>(from + length) + 32);
  double best = 0, bestCorr = -2;
  for (int step = -32; step <= 32; ++step) {
    const double fraction = step / 32.0;
    const std::vector<double> shifted = Delayed(part, fraction);
    const double k = Correlation(&shifted[32], &rec[static_cast<std::size_t>(lag) + from], length);
    if (k > bestCorr) bestCorr = k, best = fraction;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: vellomar-compare-recording REFERENCE RECORDING RATE [MIN_SECONDS]\n");
    return 2;
  }
  const std::vector<double> ref = ReadSamples(argv[1]), rec = ReadSamples(argv[2]);
  const double rate = std::atof(argv[3]);
  const double minSeconds = argc == 5 ? std::atof(argv[4]) : 5.0;
  if (rate <= 0) return 2;

  const long lag = FindLag(ref, rec, rate);
  if (lag < 0) {
    std::printf("no alignment: the recording (%.2f s) is too short or silent\n", rec.size() / rate);
    return 1;
  }
  // The recording may go on after the player has stopped: it is compared up to its last sound,
  // less a little, as the player may have been stopped in the middle of a block.
  std::size_t end = rec.size();
  while (end > 0 && std::fabs(rec[end - 1]) < SilentLevel) --end;
  const std::size_t tail = static_cast<std::size_t>(TailSeconds * rate);
  const std::size_t available = end > static_cast<std::size_t>(lag) + tail ? end - lag - tail : 0;
  const std::size_t n = std::min(ref.size(), available);
  const double fraction = FindFraction(ref, rec, lag, rate);
  const std::vector<double> aligned = Delayed(ref, fraction);
  const double* a = aligned.data();
  const double* b = rec.data() + lag;

  double ab = 0, aa = 0;
  for (std::size_t i = 0; i < n; ++i) ab += a[i] * b[i], aa += a[i] * a[i];
  const double gain = aa > 0 ? ab / aa : 0;
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double e = b[i] - gain * a[i];
    signal += gain * a[i] * gain * a[i];
    noise += e * e;
  }
  const double snr = noise > 0 ? 10 * std::log10(signal / noise) : 200.0;
  const double correlation = Correlation(a, b, n);

  const std::size_t window = static_cast<std::size_t>(WindowSeconds * rate);
  std::size_t judged = 0, failed = 0;
  double worst = 1;
  double worstAt = 0;
  for (std::size_t at = 0; at + window <= n; at += window) {
    double energy = 0;
    for (std::size_t i = at; i < at + window; ++i) energy += a[i] * a[i];
    if (std::sqrt(energy / static_cast<double>(window)) < QuietRms) continue;
    ++judged;
    const double k = Correlation(a + at, b + at, window);
    if (k < MinWindowCorrelation) ++failed;
    if (k < worst) worst = k, worstAt = static_cast<double>(at) / rate;
  }

  const double seconds = static_cast<double>(n) / rate;
  std::printf("tune starts %.6f s into the recording; %.2f s compared\n", (lag - fraction) / rate, seconds);
  std::printf("correlation %.5f, gain %.4f, SNR %.1f dB\n", correlation, gain, snr);
  std::printf("100 ms windows: %zu judged, worst correlation %.4f at %.1f s, %zu below %.2f\n", judged, worst,
              worstAt, failed, MinWindowCorrelation);
  const bool pass = seconds >= minSeconds && correlation >= MinCorrelation && snr >= MinSnrDb && failed == 0 &&
                    judged >= static_cast<std::size_t>(0.5 * seconds / WindowSeconds);
  std::printf("%s (needs %.1f s, correlation %.2f, SNR %.0f dB, every window %.2f)\n", pass ? "agrees" : "DIFFERS",
              minSeconds, MinCorrelation, MinSnrDb, MinWindowCorrelation);
  return pass ? 0 : 1;
}
