// Writing an output file so that a failure never leaves a broken file behind, nor clobbers the
// file that was there: the bytes go to a new file in the same folder, which then takes the
// name in one step (a rename).
#pragma once

#include <string>

// False, with problem set ("PATH: cannot be written: ..."), if the file could not be written;
// the file of that name is then as it was.
bool WriteFileSafely(const std::string& path, const std::string& bytes, std::string& problem);
