// The assembler's entry: parse (SongParser.cpp, SongEvents.cpp), build (SongBuild.cpp), and
// judge (SongChecks.cpp), with every refusal turned into "FILE:LINE: message".
#include "tools/songlib/SongAssemble.h"

#include "tools/songlib/SongAnnotations.h"
#include "tools/songlib/SongBuild.h"
#include "tools/songlib/SongChecks.h"
#include "tools/songlib/SongFormat.h"
#include "tools/songlib/SongLexer.h"
#include "tools/songlib/SongModel.h"
#include "tools/songlib/SongWalk.h"

namespace songlib {

// For callers that want the bytes without the annotations.
bool AssembleSong(const std::string& text, const std::string& fileName, std::vector<std::uint8_t>& image,
                  std::string& error) {
  return AssembleSong(text, fileName, image, error, nullptr);
}

bool AssembleSong(const std::string& text, const std::string& fileName, std::vector<std::uint8_t>& image,
                  std::string& error, SongAnnotations* notes) {
  using namespace songsrc;
  try {
    const Song song = ParseSong(text);
    BuiltSong built = BuildSong(song);
    SongAnnotations collected = CollectAnnotations(song, built);
    // The same walk that judges images from outside: whatever the checks above let through,
    // an image the player could read outside of is never written.
    SongReach reach;
    std::string problem;
    std::size_t offset = 0;
    if (!WalkSongImage(built.Image.data(), built.Image.size(), reach, problem, offset)) {
      Fail(offset < built.LineOf.size() ? built.LineOf[offset] : song.LastLine, problem);
    }
    CheckRelativeNotes(built);
    for (const Slip& slip : FindSlips(song, built)) {
      collected.Warnings.push_back(
          {slip.Line, slip.Row, songfmt::Visible(fileName + ":" + std::to_string(slip.Line) + ": warning: " + slip.Text)});
    }
    image = std::move(built.Image);
    if (notes) *notes = std::move(collected);
    return true;
  } catch (const SourceError& e) {
    // The words quoted in a message are shown with their control characters escaped.
    error = songfmt::Visible(fileName + ":" + std::to_string(e.Line) + ": " + e.Message);
    return false;
  }
}

}  // namespace songlib
