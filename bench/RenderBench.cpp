// Render speed of the built-in tune: one loop at a sample rate, in calls of 4096 samples as
// the renderer makes them. The counter "realtime" is the multiple of real time: seconds of
// audio rendered per second of processor time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "song/SongImage.h"
#include "synth/Render.h"
#include "tools/offline/OfflinePlayer.h"

namespace {

constexpr std::int32_t Chunk = 4096;
std::int16_t Block[Chunk];

template <void (*Renderer)(std::int16_t*, std::int32_t)>
void RenderOneLoop(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const std::int64_t loopSamples = MeasureLoops(SongImage, rate, 1, std::int64_t{1} << 34);
  for (auto _ : state) {
    state.PauseTiming();
    StartOfflinePlayer(SongImage, rate);
    state.ResumeTiming();
    for (std::int64_t done = 0; done < loopSamples; done += Chunk) {
      Renderer(Block, static_cast<std::int32_t>(std::min<std::int64_t>(Chunk, loopSamples - done)));
      benchmark::DoNotOptimize(Block);
    }
  }
  const double audioSeconds = static_cast<double>(loopSamples) / rate;
  state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
  state.SetItemsProcessed(state.iterations() * loopSamples);  // samples per second
}

}  // namespace

BENCHMARK(RenderOneLoop<RenderSamples>)->Name("RenderOneLoop")->Arg(44100)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderOneLoop<RenderSamplesPlain>)->Name("RenderOneLoopPlain")->Arg(44100)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
