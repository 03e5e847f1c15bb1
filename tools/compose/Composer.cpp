#include "tools/compose/Composer.h"

#include "tools/compose/Analysis.h"
#include "tools/compose/Levels.h"
#include "tools/compose/Midi.h"
#include "tools/compose/Report.h"
#include "tools/compose/Roll.h"
#include "tools/compose/SafeFile.h"
#include "tools/compose/Trace.h"

bool RunComposerTools(const std::uint8_t* image, std::size_t size, const SongNotes& notes, const ComposerRequest& request,
                      std::string& analysis, std::string& problem) {
  if (!request.Analyze && request.RollPath.empty() && request.MidiPath.empty()) return true;
  const std::uint8_t speed = image[11];
  const std::int64_t barSamples =
      static_cast<std::int64_t>(notes.BarUnits) * (speed == 0 ? 1 : speed) * (LoudnessRate / 80);
  // The roll's level curve needs no loudness.
  LevelMeter meter(LoudnessRate, barSamples, false);
  TraceOptions options;
  options.Rate = LoudnessRate;
  if (!request.RollPath.empty()) options.Sink = &meter;
  Trace trace;
  if (!TraceSong(image, size, options, trace, problem)) return false;
  if (request.Analyze) analysis = AnalysisText(AnalyzeTrace(trace, image, notes), trace, notes);
  if (!request.RollPath.empty()) {
    const LoopLevels levels = meter.Finish();
    const std::string title = request.Title + ": the loop, " + MinutesSeconds(trace.Samples, trace.Rate) + " at " +
                              std::to_string(trace.Rate) + " Hz";
    std::string png;
    if (!DrawRoll(trace, levels, image, notes, title, png, problem)) return false;
    if (!WriteFileSafely(request.RollPath, png, problem)) return false;
  }
  if (!request.MidiPath.empty()) {
    const std::string bytes = MidiFileBytes(MidiOfTrace(trace, image, notes, request.Title));
    if (!WriteFileSafely(request.MidiPath, bytes, problem)) return false;
  }
  return true;
}
