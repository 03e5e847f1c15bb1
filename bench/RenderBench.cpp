// Render speed, by spans (RenderSamples) and one sample at a time (RenderSamplesPlain, the
// definition), in calls of 4096 samples as the renderer makes them:
// - RenderOneLoop: the built-in tune's loop at a sample rate;
// - RenderVectors: the sixteen conformance images, each at its own rate for 20 seconds of
//   audio (argument 0), or the same in calls of each image's own chunk size (argument 1), the
//   sizes of 1 to 556 samples that the conformance test renders in.
// The counter "realtime" is the multiple of real time: seconds of audio rendered per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "song/SongImage.h"
#include "synth/Render.h"
#include "tools/playback/OfflinePlayer.h"

using playback::MeasureLoops;
using playback::StartOfflinePlayer;

namespace {

using Renderer = void (*)(std::int16_t*, std::int32_t);

constexpr std::int32_t Chunk = 4096;
std::int16_t Block[Chunk];

void Render(Renderer render, std::int64_t samples, std::int32_t chunk) {
  for (std::int64_t done = 0; done < samples; done += chunk) {
    render(Block, static_cast<std::int32_t>(std::min<std::int64_t>(chunk, samples - done)));
    benchmark::DoNotOptimize(Block);
  }
}

template <Renderer render>
void RenderOneLoop(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const std::int64_t loopSamples = MeasureLoops(SongImage, rate, 1, std::int64_t{1} << 34);
  for (auto _ : state) {
    state.PauseTiming();
    StartOfflinePlayer(SongImage, rate);
    state.ResumeTiming();
    Render(render, loopSamples, Chunk);
  }
  const double audioSeconds = static_cast<double>(loopSamples) / rate;
  state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
  state.SetItemsProcessed(state.iterations() * loopSamples);  // samples per second
}

struct Vector {
  std::vector<std::uint8_t> Image;
  std::uint32_t Rate;
  std::int32_t Chunk;
};

const std::vector<Vector>& Vectors() {
  static std::vector<Vector> vectors = [] {
    const std::string dir = std::string(VELLOMAR_SOURCE_DIR) + "/tests/data/vectors/";
    std::vector<Vector> all;
    std::ifstream manifest(dir + "MANIFEST.tsv");
    std::string line, name;
    std::getline(manifest, line);  // column names
    while (std::getline(manifest, line)) {
      std::istringstream fields(line);
      Vector v;
      std::int64_t samples;
      if (!(fields >> name >> v.Rate >> samples >> v.Chunk)) continue;
      std::ifstream file(dir + name, std::ios::binary);
      v.Image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      all.push_back(std::move(v));
    }
    return all;
  }();
  return vectors;
}

template <Renderer render>
void RenderVectors(benchmark::State& state) {
  const bool ownChunks = state.range(0) == 1;
  constexpr std::int64_t Seconds = 20;
  std::int64_t samples = 0;
  for (const Vector& v : Vectors()) samples += Seconds * v.Rate;
  if (Vectors().size() != 16) state.SkipWithError("tests/data/vectors should hold sixteen images");
  for (auto _ : state) {
    for (const Vector& v : Vectors()) {
      state.PauseTiming();
      StartOfflinePlayer(v.Image.data(), v.Rate);
      state.ResumeTiming();
      Render(render, Seconds * v.Rate, ownChunks ? v.Chunk : Chunk);
    }
  }
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(Seconds * 16), benchmark::Counter::kIsIterationInvariantRate);
  state.SetItemsProcessed(state.iterations() * samples);
}

}  // namespace

BENCHMARK(RenderOneLoop<RenderSamples>)->Name("RenderOneLoop")->Arg(44100)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderVectors<RenderSamples>)->Name("RenderVectors")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderOneLoop<RenderSamplesPlain>)->Name("RenderOneLoopPlain")->Arg(44100)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderVectors<RenderSamplesPlain>)->Name("RenderVectorsPlain")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
