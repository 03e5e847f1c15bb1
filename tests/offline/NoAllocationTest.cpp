// Rendering allocates nothing: the refill loop calls RenderSamples while the stream buffer is
// locked, and the player promises no heap work during playback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "song/SongImage.h"
#include "synth/Render.h"
#include "tools/playback/OfflinePlayer.h"

using playback::StartOfflinePlayer;

namespace {
std::atomic<long> Allocations{0};
}

void* operator new(std::size_t size) {
  ++Allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST(Rendering, AllocatesNothing) {
  static std::int16_t block[48000];
  StartOfflinePlayer(SongImage, 48000);
  const long before = Allocations.load();
  for (int second = 0; second < 240; ++second) RenderSamples(block, 48000);  // past the loop's end
  EXPECT_EQ(Allocations.load(), before);
}
