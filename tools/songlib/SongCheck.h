// The song image checker: a song image from outside (a file) is played only if this accepts
// it. For an accepted image the player never reads outside bytes[0..size), whatever the
// bytes hold: everything the player can reach through the header, the played order rows, the
// patterns they name, the instruments those patterns select (and instrument 0) and those
// instruments' step programs lies inside the image, every reachable pattern ends with its end
// byte and holds only events, and every reachable program stays or loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace songlib {

// True if the image is safe to play; otherwise false, with problem set to one sentence that
// names what is wrong and where ("pattern 7 at offset 1234 has no end byte ...").
bool CheckSongImage(const std::uint8_t* bytes, std::size_t size, std::string& problem);

}  // namespace songlib
