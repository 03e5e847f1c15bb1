/*
 * Traces the song once and hands that one trace to each tool asked for. The level meters hang on
 * the trace as sinks, so they fill while TraceSong runs and are read only after it. The first step
 * that fails ends the run with false.
 */
#include "tools/compose/Composer.h"

#include "tools/compose/Analysis.h"
#include "tools/compose/Hearing.h"
#include "tools/compose/Levels.h"
#include "tools/compose/Midi.h"
#include "tools/compose/Report.h"
#include "tools/songlib/SongReport.h"
#include "tools/compose/Roll.h"
#include "tools/compose/Trace.h"

namespace compose {

using songlib::MinutesSecondsMillis;
using songlib::SongAnnotations;

bool RunComposerTools(const std::uint8_t* image, std::size_t size, const SongAnnotations& notes,
                      const ComposerRequest& request, ComposerResults& results, std::string& problem) {
  results = ComposerResults{};
  // With nothing asked for, this succeeds before the image is read.
  if (!request.Analyze && !request.Roll && !request.Midi) return true;
  const std::uint8_t speed = image[11];
  // A speed byte of 0 counts as 1, so it can't bring the bar down to no length. A bar of 16 units
  // at speed 6 is 96 ticks of LoudnessRate / 80 samples.
  const std::int64_t barSamples =
      static_cast<std::int64_t>(notes.BarUnits) * (speed == 0 ? 1 : speed) * (LoudnessRate / 80);
  // The roll's level curve needs no loudness.
  LevelMeter meter(LoudnessRate, barSamples, false);
  // The analysis's bar levels, tick by tick.
  TickMeter ticks(LoudnessRate / 80);
  TeeSink both(&meter, &ticks);
  TraceOptions options;
  options.Rate = LoudnessRate;
  if (request.Roll) options.Sink = &meter;
  // Asked for together, the analysis and the roll share the trace through the tee. The MIDI export
  // alone sets no sink.
  if (request.Analyze) options.Sink = request.Roll ? static_cast<TraceSink*>(&both) : &ticks;
  Trace trace;
  if (!TraceSong(image, size, options, trace, problem)) return false;
  if (request.Analyze) {
    const Analysis analysis = AnalyzeTrace(trace, image, notes);
    const Hearing hearing = HearTrace(trace, analysis, image, size, notes, ticks.Blocks());
    results.Analysis = HearingText(hearing, analysis, trace, notes) + "\n" + AnalysisText(analysis, trace, notes);
  }
  if (request.Roll) {
    const LoopLevels levels = meter.Finish();
    const std::string title = request.Title + ": the loop, " + MinutesSecondsMillis(trace.Samples, trace.Rate) +
                              " at " + std::to_string(trace.Rate) + " Hz";
    if (!DrawRoll(trace, levels, image, notes, title, results.RollPng, problem)) return false;
  }
  if (request.Midi) results.MidiFile = MidiFileBytes(MidiOfTrace(trace, image, notes, request.Title));
  return true;
}

}  // namespace compose
