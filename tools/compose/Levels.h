// The levels of a traced render: per row playing and for the whole loop, of the mix and of each
// voice alone (its share of the mix, as a solo render gives it): integrated loudness (EBU R128,
// measured by libebur128), peak and RMS; the mix's RMS in short windows; the first and the last
// bar of the loop.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "song/Voices.h"
#include "tools/compose/Trace.h"

namespace compose {

constexpr double Silence = -std::numeric_limits<double>::infinity();

// The levels of one stretch of one signal. Levels in dB are relative to full scale, a square
// wave of amplitude 32768: a peak of 30000, the loudest a voice sounds, is -0.8 dBFS.
struct SignalLevels {
  double Lufs = Silence;        // integrated loudness, LUFS; Silence when too short or quiet to gate
  std::int32_t Peak = 0;        // largest magnitude of a sample
  double SumOfSquares = 0;
  std::int64_t Samples = 0;

  double PeakDbfs() const;
  double RmsDbfs() const;
};

struct StretchLevels {
  SignalLevels Mix;
  SignalLevels Voice[VoiceCount];
};

struct LoopLevels {
  std::vector<StretchLevels> Rows;     // by row playing, as in Trace::Rows
  StretchLevels Loop;                  // the whole trace (its loudness gathered from the rows' blocks)
  StretchLevels FirstBar, LastBar;     // of the mix: the first bar's worth of samples and the last
  std::uint32_t WindowSamples = 0;     // the length of a level window
  std::vector<double> Windows;         // the mix's RMS in dBFS, window by window from the first sample
};

// A length of time in samples at a rate: 50 ms windows; a bar of bar units.
constexpr std::uint32_t LevelWindowMilliseconds = 50;

// Measures the samples of a trace as they come; Finish gives the levels.
class LevelMeter : public TraceSink {
 public:
  // barSamples: the length of a bar at the trace's rate (the first and last bar are measured).
  // Without loudness, only the peaks, RMS and windows are measured (the integrated loudness
  // stays Silence): all that the piano roll needs, at a fraction of the cost.
  LevelMeter(std::uint32_t rate, std::int64_t barSamples, bool loudness = true);
  ~LevelMeter() override;
  void BeginRow(int playing) override;
  void Samples(const std::int16_t* mix, const std::int32_t* const voices[VoiceCount], std::int32_t count) override;
  LoopLevels Finish();

 private:
  void AddTo(int signal, const std::int16_t* samples, std::int32_t count);  // signal 0: the mix, 1 + v: voice v
  struct Meters;
  std::unique_ptr<Meters> m_;
};

// A quiet stretch: at least minSamples of consecutive windows below a level.
struct QuietStretch {
  std::int64_t Start = 0, End = 0;  // samples
};
std::vector<QuietStretch> QuietStretches(const LoopLevels& levels, double belowDbfs, std::int64_t minSamples,
                                         std::int64_t traceSamples);

}  // namespace compose
