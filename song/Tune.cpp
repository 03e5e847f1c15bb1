// The built-in tune: the song image that the build assembled from song/vellomar.song (the
// generated definitions of SongImage and SongImageSize, included here), held at compile time to
// the size that the program announces.
#include "song/Tune.h"
#include "song/TuneImage.inc"

static_assert(sizeof SongImage == TuneImageSize, "the assembled tune is not the size that song/Tune.cmake gives");
