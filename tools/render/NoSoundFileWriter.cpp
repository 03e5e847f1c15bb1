// A build without a sound-file library (the Windows build) writes raw samples only.
#include "tools/render/SampleWriter.h"

namespace render {

namespace {
[[noreturn]] void RawOnly(const std::string& output) {
  cli::Fail(output + ": this build writes raw samples only (use .raw, .s16, --format raw or -o -)");
}
}  // namespace

void CheckSoundFile(const OutputLayout&, const std::string& output) { RawOnly(output); }

std::unique_ptr<SampleWriter> OpenSoundFileWriter(cli::OutputFile& file, const OutputLayout&) { RawOnly(file.Name()); }

}  // namespace render
