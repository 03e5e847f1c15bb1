// The output types that vellomar-render writes, chosen by the output's name or by --format,
// with what each can hold: its sample encodings, its tags, and the most data its header can
// give a size for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/render/RenderOptions.h"

namespace render {

enum class Container { Raw, Wav, Rf64, W64, Flac, Ogg, Opus, Aiff, Au };

struct OutputType {
  Container Kind;
  std::string Name;                     // as --format takes it: "wav"
  std::string Title;                    // as messages name it: "WAV"
  std::vector<std::string> Extensions;  // ".wav"
  std::vector<Encoding> Encodings;      // empty for a lossy codec, which takes the samples as they are
  bool Tags = false;                    // carries the title and artist
  std::uint64_t MaxDataBytes = 0;       // the header's size fields hold no more; 0 for no limit
  std::int64_t MaxFrames = 0;           // the header counts no more samples; 0 for no limit
};

const std::vector<OutputType>& OutputTypes();
const OutputType* OutputTypeNamed(std::string_view name);
const OutputType* OutputTypeOfPath(const std::string& path);  // by the name's extension
std::string OutputTypeNames();                                 // "wav, rf64, ..." for messages

constexpr char TagTitle[] = "Vellomar";
constexpr char TagArtist[] = "Tarnquist/Oxbel";

}  // namespace render
