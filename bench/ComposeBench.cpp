// Speed of the composer's tools on the built-in tune, each as vellomar-songc runs it: the report's
// rows (times at 44100 and 48000 Hz, loudness at 48000 Hz), the analysis, the piano roll and the
// MIDI export, every one tracing the tune through the player afresh. One core; the goal is under
// a second each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "song/SongImage.h"
#include "synth/FloatingPoint.h"
#include "tools/compose/Composer.h"
#include "tools/compose/Report.h"
#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongNotes.h"

namespace {

// The tune's notes (sections, chords, names), from its source.
const SongNotes& TuneNotes() {
  static const SongNotes notes = [] {
    std::ifstream in(std::string(VELLOMAR_SOURCE_DIR) + "/song/vellomar.song", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> image;
    std::string error;
    SongNotes n;
    if (!AssembleSong(text, "vellomar.song", image, error, &n)) n = SongNotes{};
    return n;
  }();
  return notes;
}

std::string Scratch(const char* name) {
  return (std::filesystem::temp_directory_path() / ("vellomar-bench-" + std::to_string(::getpid()) + name)).string();
}

void Report(benchmark::State& state) {
  SetExtendedPrecision();
  for (auto _ : state) {
    RowsReport report;
    std::string problem;
    if (!ReportRows(SongImage, SongImageSize, TuneNotes(), report, problem)) state.SkipWithError(problem.c_str());
    benchmark::DoNotOptimize(report);
  }
}

void Tool(benchmark::State& state, ComposerRequest request) {
  SetExtendedPrecision();
  request.Title = "vellomar";
  for (auto _ : state) {
    std::string analysis, problem;
    if (!RunComposerTools(SongImage, SongImageSize, TuneNotes(), request, analysis, problem)) {
      state.SkipWithError(problem.c_str());
    }
    benchmark::DoNotOptimize(analysis);
  }
  if (!request.RollPath.empty()) std::filesystem::remove(request.RollPath);
  if (!request.MidiPath.empty()) std::filesystem::remove(request.MidiPath);
}

void Analysis(benchmark::State& state) { Tool(state, ComposerRequest{true, "", "", ""}); }
void Roll(benchmark::State& state) { Tool(state, ComposerRequest{false, Scratch("roll.png"), "", ""}); }
void Midi(benchmark::State& state) { Tool(state, ComposerRequest{false, "", Scratch("tune.mid"), ""}); }

}  // namespace

BENCHMARK(Report)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Analysis)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Roll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Midi)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
