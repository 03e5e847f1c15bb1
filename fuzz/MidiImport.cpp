// Fuzz target for the MIDI import: any bytes at all go to the MIDI file reader, and every file it
// reads is made into a song source, which must assemble (the importer checks that it does, and
// refuses with a message otherwise). AddressSanitizer watches that no read leaves the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/midiin/MidiImport.h"
#include "tools/midiin/MidiRead.h"

using midiin::ImportMidi;
using midiin::MidiFileData;
using midiin::MidiImportOptions;
using midiin::MidiImportResult;
using midiin::ReadMidiFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the file's size, so that a read past its end is caught.
  const std::vector<std::uint8_t> bytes(data, data + size);
  MidiFileData file;
  std::string problem;
  if (!ReadMidiFile(bytes.data(), bytes.size(), file, problem)) return 0;
  MidiImportResult result;
  ImportMidi(file, MidiImportOptions{}, result, problem);
  return 0;
}
