// The composer's tools in a build without their libraries (the Windows build of vellomar-songc,
// which the Windows program does not need): the report gives its times, measured by rendering,
// and no loudness; the analysis, the piano roll and the MIDI export are refused.
#include "tools/compose/Composer.h"
#include "tools/compose/Report.h"
#include "tools/offline/OfflinePlayer.h"

bool ReportRows(const std::uint8_t* image, std::size_t size, const SongNotes& notes, RowsReport& report,
                std::string& problem) {
  static_cast<void>(size);
  static_cast<void>(notes);
  static_cast<void>(problem);
  report = RowsReport{};
  for (std::uint32_t rate : ReportRates) report.LoopTimes.push_back({rate, MeasureLoops(image, rate, 1, std::int64_t{3600} * rate)});
  return true;
}

bool RunComposerTools(const std::uint8_t* image, std::size_t size, const SongNotes& notes, const ComposerRequest& request,
                      std::string& analysis, std::string& problem) {
  static_cast<void>(image);
  static_cast<void>(size);
  static_cast<void>(notes);
  static_cast<void>(analysis);
  if (!request.Analyze && request.RollPath.empty() && request.MidiPath.empty()) return true;
  problem = "this build of vellomar-songc has no analysis, piano roll or MIDI export (build it on Linux)";
  return false;
}
