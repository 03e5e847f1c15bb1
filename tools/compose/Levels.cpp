#include "tools/compose/Levels.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace compose {

namespace {

constexpr double FullScale = 32768.0;

// Half of full scale, 16384, gives about -6.02 dB.
double Dbfs(double magnitude) { return magnitude > 0 ? 20.0 * std::log10(magnitude / FullScale) : Silence; }

// A loudness meter on one signal: an EBU R128 state and the sample statistics.
struct Signal {
  // Owned, and destroyed with the Signal, which is why copying is deleted. Null when loudness is
  // off; Lufs then stays Silence.
  ebur128_state* Meter = nullptr;
  SignalLevels Levels;

  Signal(std::uint32_t rate, bool loudness) : Meter(loudness ? ebur128_init(1, rate, EBUR128_MODE_I) : nullptr) {
    if (loudness && !Meter) std::abort();  // only when out of memory
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  ~Signal() {
    if (Meter) ebur128_destroy(&Meter);
  }

  void Add(const std::int16_t* samples, std::int32_t count) {
    if (Meter) ebur128_add_frames_short(Meter, samples, static_cast<std::size_t>(count));
    // Exact sums of squares: a pair of squares of samples (at most 30000) fits in 31 bits, and
    // a block's sum of 4096 in 64. Written so that the compiler may take several at a time.
    std::int32_t peak = Levels.Peak;
    std::int64_t squares = 0;
    std::int32_t i = 0;
    for (; i + 1 < count; i += 2) {
      const std::int32_t a = samples[i], b = samples[i + 1];
      peak = std::max(peak, std::max(a < 0 ? -a : a, b < 0 ? -b : b));
      squares += static_cast<std::uint32_t>(a * a + b * b);
    }
    // Takes the sample left over by an odd count: of 5 samples, the pairs start at 0 and 2 and
    // this loop adds the one at 4.
    for (; i < count; ++i) {
      const std::int32_t x = samples[i];
      peak = std::max(peak, x < 0 ? -x : x);
      squares += x * x;
    }
    Levels.Peak = peak;
    Levels.SumOfSquares += static_cast<double>(squares);
    Levels.Samples += count;
  }

  SignalLevels Result() const {
    SignalLevels result = Levels;
    double lufs;
    if (Meter && ebur128_loudness_global(Meter, &lufs) == EBUR128_SUCCESS && std::isfinite(lufs)) result.Lufs = lufs;
    return result;
  }
};

// One signal (the mix, or a voice alone) measured row by row.
struct SignalRows {
  std::uint32_t Rate;
  bool Loudness;
  std::vector<std::unique_ptr<Signal>> Rows;

  void Add(std::size_t row, const std::int16_t* samples, std::int32_t count) {
    while (Rows.size() <= row) Rows.push_back(std::make_unique<Signal>(Rate, Loudness));
    if (count > 0) Rows[row]->Add(samples, count);
  }
};

// The loudness meters of the four signals are independent of each other and most of the
// report's work: each runs on a thread of its own, fed copies of the blocks in order, so that
// every meter gets the calls it would get on one thread and measures the same.
class SignalThread {
 public:
  explicit SignalThread(SignalRows& signal) : signal_(signal), thread_([this] { Run(); }) {}
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;
  ~SignalThread() { Finish(); }

  void Add(std::size_t row, const std::int16_t* samples, std::int32_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < MaxQueued; });
    queue_.push_back({row, std::vector<std::int16_t>(samples, samples + count)});
    lock.unlock();
    ready_.notify_one();
  }

  // Waits until every block is measured.
  void Finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

 private:
  static constexpr std::size_t MaxQueued = 64;
  struct Block {
    std::size_t Row;
    std::vector<std::int16_t> Samples;
  };

  void Run() {
    while (true) {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return !queue_.empty() || done_; });
      if (queue_.empty()) return;
      const Block block = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      room_.notify_one();
      signal_.Add(block.Row, block.Samples.data(), static_cast<std::int32_t>(block.Samples.size()));
    }
  }

  SignalRows& signal_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Block> queue_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once everything above is in place
};

// Sums and counts are added rather than RMS values averaged, so a long row weighs more than a
// short one. Lufs can't be combined this way; Finish gathers it from the meters themselves.
void Merge(SignalLevels& into, const SignalLevels& part) {
  into.Peak = std::max(into.Peak, part.Peak);
  into.SumOfSquares += part.SumOfSquares;
  into.Samples += part.Samples;
}

}  // namespace

double SignalLevels::PeakDbfs() const { return Dbfs(Peak); }
double SignalLevels::RmsDbfs() const { return Samples > 0 ? Dbfs(std::sqrt(SumOfSquares / Samples)) : Silence; }

struct LevelMeter::Meters {
  std::uint32_t Rate;
  bool Loudness;
  std::int64_t BarSamples;
  SignalRows Signals[1 + VoiceCount];                  // the mix, then each voice alone
  std::vector<std::unique_ptr<SignalThread>> Threads;  // with loudness: one for each signal
  std::size_t Row = 0;                                 // the row playing
  std::unique_ptr<Signal> FirstBar;
  std::vector<std::int16_t> Tail;     // the last BarSamples of the mix, as a ring
  std::int64_t Seen = 0;              // samples so far
  std::uint32_t WindowSamples;
  double WindowSum = 0;
  std::uint32_t WindowFill = 0;
  std::vector<double> Windows;
  // Scratch for one block of each voice; its size is the limit on the block length in Samples.
  std::int16_t Shares[VoiceCount][4096];
};

LevelMeter::LevelMeter(std::uint32_t rate, std::int64_t barSamples, bool loudness) : m_(std::make_unique<Meters>()) {
  m_->Rate = rate;
  m_->Loudness = loudness;
  m_->BarSamples = std::max<std::int64_t>(1, barSamples);
  m_->FirstBar = std::make_unique<Signal>(rate, loudness);
  m_->Tail.assign(static_cast<std::size_t>(m_->BarSamples), 0);
  m_->WindowSamples = std::max<std::uint32_t>(1, rate / 1000 * LevelWindowMilliseconds);
  for (SignalRows& signal : m_->Signals) {
    signal.Rate = rate;
    signal.Loudness = loudness;
    if (loudness) m_->Threads.push_back(std::make_unique<SignalThread>(signal));
  }
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::BeginRow(int playing) {
  m_->Row = static_cast<std::size_t>(playing);
  AddTo(0, nullptr, 0);  // every row has its levels, whatever its length
  for (int v = 0; v < VoiceCount; ++v) AddTo(1 + v, nullptr, 0);
}

void LevelMeter::AddTo(int signal, const std::int16_t* samples, std::int32_t count) {
  if (m_->Threads.empty()) {
    m_->Signals[signal].Add(m_->Row, samples, count);
  } else {
    m_->Threads[static_cast<std::size_t>(signal)]->Add(m_->Row, samples, count);
  }
}

void LevelMeter::Samples(const std::int16_t* mix, const std::int32_t* const voices[VoiceCount], std::int32_t count) {
  Meters& m = *m_;
  for (std::int32_t done = 0; done < count;) {
    const std::int32_t n = std::min<std::int32_t>(4096, count - done);
    AddTo(0, mix + done, n);
    for (int v = 0; v < VoiceCount; ++v) {
      // A voice alone: the mix rule with the other voices counting as 0.
      for (std::int32_t i = 0; i < n; ++i) m.Shares[v][i] = static_cast<std::int16_t>(voices[v][done + i] / 3);
      AddTo(1 + v, m.Shares[v], n);
    }
    if (m.Seen < m.BarSamples) {
      m.FirstBar->Add(mix + done, static_cast<std::int32_t>(std::min<std::int64_t>(n, m.BarSamples - m.Seen)));
    }
    // The ring of the last bar, written in at most two runs.
    for (std::int32_t i = 0; i < n;) {
      const std::int64_t at = (m.Seen + i) % m.BarSamples;
      const auto run = static_cast<std::int32_t>(std::min<std::int64_t>(n - i, m.BarSamples - at));
      std::copy(mix + done + i, mix + done + i + run, m.Tail.begin() + at);
      i += run;
    }
    for (std::int32_t i = 0; i < n;) {
      const auto run = static_cast<std::int32_t>(std::min<std::uint32_t>(static_cast<std::uint32_t>(n - i), m.WindowSamples - m.WindowFill));
      std::int64_t squares = 0;
      for (std::int32_t k = 0; k < run; ++k) squares += static_cast<std::int64_t>(mix[done + i + k]) * mix[done + i + k];
      m.WindowSum += static_cast<double>(squares);
      m.WindowFill += static_cast<std::uint32_t>(run);
      i += run;
      if (m.WindowFill == m.WindowSamples) {
        m.Windows.push_back(Dbfs(std::sqrt(m.WindowSum / m.WindowFill)));
        m.WindowSum = 0;
        m.WindowFill = 0;
      }
    }
    m.Seen += n;
    done += n;
  }
}

LoopLevels LevelMeter::Finish() {
  Meters& m = *m_;
  for (const auto& thread : m.Threads) thread->Finish();
  LoopLevels levels;
  levels.WindowSamples = m.WindowSamples;
  if (m.WindowFill > 0) levels.Windows.push_back(Dbfs(std::sqrt(m.WindowSum / m.WindowFill)));
  levels.Windows.insert(levels.Windows.begin(), m.Windows.begin(), m.Windows.end());
  std::vector<ebur128_state*> mixes, voices[VoiceCount];
  for (std::size_t p = 0; p < m.Signals[0].Rows.size(); ++p) {
    StretchLevels row;
    row.Mix = m.Signals[0].Rows[p]->Result();
    Merge(levels.Loop.Mix, row.Mix);
    if (m.Loudness) mixes.push_back(m.Signals[0].Rows[p]->Meter);
    for (int v = 0; v < VoiceCount; ++v) {
      const Signal& voice = *m.Signals[1 + v].Rows[p];
      row.Voice[v] = voice.Result();
      Merge(levels.Loop.Voice[v], row.Voice[v]);
      if (m.Loudness) voices[v].push_back(voice.Meter);
    }
    levels.Rows.push_back(row);
  }
  auto gathered = [](std::vector<ebur128_state*>& states) {
    double lufs;
    if (states.empty() || ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS ||
        !std::isfinite(lufs)) {
      return Silence;
    }
    return lufs;
  };
  levels.Loop.Mix.Lufs = gathered(mixes);
  for (int v = 0; v < VoiceCount; ++v) levels.Loop.Voice[v].Lufs = gathered(voices[v]);
  levels.FirstBar.Mix = m.FirstBar->Result();
  // The last bar's worth of samples, oldest first.
  const std::int64_t tail = std::min(m.Seen, m.BarSamples);
  std::vector<std::int16_t> last(static_cast<std::size_t>(tail));
  for (std::int64_t i = 0; i < tail; ++i) {
    last[static_cast<std::size_t>(i)] = m.Tail[static_cast<std::size_t>((m.Seen - tail + i) % m.BarSamples)];
  }
  Signal lastBar(m.Rate, m.Loudness);
  for (std::size_t i = 0; i < last.size(); i += 4096) {
    lastBar.Add(last.data() + i, static_cast<std::int32_t>(std::min<std::size_t>(4096, last.size() - i)));
  }
  levels.LastBar.Mix = lastBar.Result();
  return levels;
}

std::vector<QuietStretch> QuietStretches(const LoopLevels& levels, double belowDbfs, std::int64_t minSamples,
                                         std::int64_t traceSamples) {
  std::vector<QuietStretch> stretches;
  const std::int64_t w = levels.WindowSamples;
  std::size_t i = 0;
  while (i < levels.Windows.size()) {
    // Written as a negated "less than" so that it is the exact opposite of the scan below. Each
    // pass then moves on by at least one window, even if a comparison involves NaN.
    if (!(levels.Windows[i] < belowDbfs)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < levels.Windows.size() && levels.Windows[j] < belowDbfs) ++j;
    // The last window may be partial, so the end is held to the trace's length: three quiet
    // windows of 2400 in a trace of 6000 samples end at 6000, not 7200.
    const QuietStretch s{static_cast<std::int64_t>(i) * w, std::min(static_cast<std::int64_t>(j) * w, traceSamples)};
    if (s.End - s.Start > minSamples) stretches.push_back(s);
    i = j;
  }
  return stretches;
}

}  // namespace compose
