// Speed of the composer's tools on the built-in tune, each as vellomar-songc runs it: the report's
// rows (times at 44100 and 48000 Hz, loudness at 48000 Hz), the analysis, the piano roll and the
// MIDI export, every one tracing the tune through the player afresh (the files' bytes are made;
// writing them is vellomar-songc's). One core; the goal is under a second each.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "song/SongImage.h"
#include "synth/FloatingPoint.h"
#include "tools/compose/Composer.h"
#include "tools/compose/Report.h"
#include "tools/songlib/SongAssemble.h"
#include "tools/songlib/SongAnnotations.h"

using compose::ComposerRequest;
using compose::ComposerResults;
using compose::ReportRows;
using compose::RunComposerTools;

using songlib::AssembleSong;
using songlib::SongAnnotations;

namespace {

// The tune's notes (sections, chords, names), from its source.
const SongAnnotations& TuneNotes() {
  static const SongAnnotations notes = [] {
    std::ifstream in(std::string(VELLOMAR_SOURCE_DIR) + "/song/vellomar.song", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> image;
    std::string error;
    SongAnnotations n;
    if (!AssembleSong(text, "vellomar.song", image, error, &n)) n = SongAnnotations{};
    return n;
  }();
  return notes;
}

void Report(benchmark::State& state) {
  SetExtendedPrecision();
  for (auto _ : state) {
    std::string report, problem;
    if (!ReportRows(SongImage, SongImageSize, TuneNotes(), report, problem)) state.SkipWithError(problem.c_str());
    benchmark::DoNotOptimize(report);
  }
}

void Tool(benchmark::State& state, ComposerRequest request) {
  SetExtendedPrecision();
  request.Title = "vellomar";
  for (auto _ : state) {
    ComposerResults made;
    std::string problem;
    if (!RunComposerTools(SongImage, SongImageSize, TuneNotes(), request, made, problem)) state.SkipWithError(problem.c_str());
    benchmark::DoNotOptimize(made);
  }
}

void Analysis(benchmark::State& state) { Tool(state, ComposerRequest{true, false, false, ""}); }
void Roll(benchmark::State& state) { Tool(state, ComposerRequest{false, true, false, ""}); }
void Midi(benchmark::State& state) { Tool(state, ComposerRequest{false, false, true, ""}); }

}  // namespace

BENCHMARK(Report)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Analysis)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Roll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Midi)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
