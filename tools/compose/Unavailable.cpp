// The composer's tools in a build without their libraries (the Windows build of vellomar-songc,
// which the Windows program does not need): the report gives no rows' loudness; the analysis,
// the piano roll and the MIDI export are refused.
#include "tools/compose/Composer.h"
#include "tools/compose/Report.h"

namespace compose {

using songlib::SongAnnotations;

bool ReportRows(const std::uint8_t* image, std::size_t size, const SongAnnotations& notes, std::string& text,
                std::string& problem) {
  static_cast<void>(image);
  static_cast<void>(size);
  static_cast<void>(notes);
  static_cast<void>(problem);
  text.clear();
  return true;
}

bool RunComposerTools(const std::uint8_t* image, std::size_t size, const SongAnnotations& notes,
                      const ComposerRequest& request, ComposerResults& results, std::string& problem) {
  static_cast<void>(image);
  static_cast<void>(size);
  static_cast<void>(notes);
  results = ComposerResults{};
  if (!request.Analyze && !request.Roll && !request.Midi) return true;
  problem = "this build of vellomar-songc has no analysis, piano roll or MIDI export (build it on Linux)";
  return false;
}

}  // namespace compose
