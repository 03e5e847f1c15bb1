/*
 * Defines the one pointer that ReadByte and ReadWord index.
 */
#include "song/SongImage.h"

// Null until assigned; the reads make no test.
const std::uint8_t* SongData;
