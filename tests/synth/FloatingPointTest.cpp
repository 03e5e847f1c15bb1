// The floating-point unit's mode: SetExtendedPrecision brings the x87 unit into extended
// precision with rounding to nearest from whatever mode it is in, and the sound depends on it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "synth/Envelope.h"
#include "synth/FloatingPoint.h"
#include "synth/PlayerState.h"

namespace {

#if defined(__i386__) || defined(__x86_64__)
constexpr bool HasX87 = true;

void LoadPrecisionControl(std::uint16_t bits) {
  std::uint16_t word;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  word = static_cast<std::uint16_t>((word & ~0x0300) | bits);
  __asm__ __volatile__("fldcw %0" : : "m"(word));
}
#else
constexpr bool HasX87 = false;

void LoadPrecisionControl(std::uint16_t) {}
#endif

constexpr std::uint16_t Precision24 = 0x0000;  // x87 precision control: single
constexpr std::uint16_t Precision53 = 0x0200;  // double, as a 64-bit Windows process starts
constexpr std::uint16_t Precision64 = 0x0300;  // extended

// A decay level that double precision gets wrong: at 44100 Hz, decay nibble 8 (300 ms) and
// 117 samples in, the curve (1 / (117 / (300 * 4.41) + 1)) * 30000 lies within a hair of
// 27562.5; extended precision with the program's grouping gives 27563, double precision 27562.
// The envelope's definition keeps nothing, so every step of the level is computed in the mode
// in force.
int DecayLevelAt117() {
  constexpr int V = 0;
  ClearPlayerState();
  SampleRate = 44100;
  EnvParam[V] = {0, 8, 0, 0};
  EnvState[V] = Decay;
  EnvSamples[V] = 117;
  UpdateEnvelope(V);
  return EnvLevel[V];
}

long double OneThird() {
  volatile long double one = 1.0L, three = 3.0L;
  return one / three;
}

constexpr long double ExtendedThird = 1.0L / 3.0L;  // rounded by the compiler to 64 bits

struct StartMode {
  const char* Name;
  std::uint16_t Precision;
  int Rounding;
};

const StartMode StartModes[] = {
    {"double precision, to nearest", Precision53, FE_TONEAREST},
    {"double precision, downward", Precision53, FE_DOWNWARD},
    {"single precision, upward", Precision24, FE_UPWARD},
    {"extended precision, toward zero", Precision64, FE_TOWARDZERO},
    {"extended precision, to nearest", Precision64, FE_TONEAREST},
};

class FloatingPoint : public ::testing::Test {
 protected:
  void TearDown() override { SetExtendedPrecision(); }
};

TEST_F(FloatingPoint, DoublePrecisionChangesTheSound) {
  if (!HasX87) GTEST_SKIP() << "no x87 unit";
  SetExtendedPrecision();
  EXPECT_EQ(DecayLevelAt117(), 27563);
  LoadPrecisionControl(Precision53);
  EXPECT_FALSE(ExtendedPrecisionIsSet());
  EXPECT_EQ(DecayLevelAt117(), 27562);
  EXPECT_NE(OneThird(), ExtendedThird);
}

TEST_F(FloatingPoint, SetExtendedPrecisionFromEveryMode) {
  if (!HasX87) GTEST_SKIP() << "no x87 unit";
  for (const StartMode& mode : StartModes) {
    SCOPED_TRACE(mode.Name);
    ASSERT_EQ(std::fesetround(mode.Rounding), 0);
    LoadPrecisionControl(mode.Precision);
    const std::uint16_t before = X87ControlWord();
    EXPECT_EQ(ExtendedPrecisionIsSet(), mode.Precision == Precision64 && mode.Rounding == FE_TONEAREST);

    SetExtendedPrecision();
    const std::uint16_t after = X87ControlWord();
    EXPECT_TRUE(ExtendedPrecisionIsSet());
    EXPECT_EQ(after & 0x0F00, 0x0300) << std::hex << after;            // 64 bits, to nearest
    EXPECT_EQ(after & ~0x0F00 & 0xFFFF, before & ~0x0F00 & 0xFFFF);    // exception masks kept
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(OneThird(), ExtendedThird);
    EXPECT_EQ(DecayLevelAt117(), 27563);
  }
}

TEST_F(FloatingPoint, SetExtendedPrecisionTwiceChangesNothing) {
  SetExtendedPrecision();
  const std::uint16_t once = X87ControlWord();
  SetExtendedPrecision();
  EXPECT_EQ(X87ControlWord(), once);
  EXPECT_TRUE(ExtendedPrecisionIsSet());
}

}  // namespace

#if defined(_WIN32) && (defined(__i386__) || defined(__x86_64__))
namespace {

// The program's own exponential on Windows gives the toolchain's expl bit for bit (all ten
// bytes of the extended value): for every exponent the period table takes, ln 2 x (n - 60) / 12
// for n = 1..97, formed as the table forms it, and on a fine sweep of -12..12 besides, which
// covers every power of two the fraction can be split from.
TEST(ExtendedExp, IsTheToolchainsExplBitForBit) {
  SetExtendedPrecision();
  auto same = [](long double x) {
    const long double mine = ExtendedExp(x);
    const long double library = std::exp(x);
    return std::memcmp(&mine, &library, 10) == 0;
  };
  const long double ln2 = std::numbers::ln2_v<long double>;
  for (int n = 1; n <= NoteCount; ++n) {
    const long double x = ln2 * (static_cast<long double>(n - 60) / 12.0L);
    EXPECT_TRUE(same(x)) << "note " << n;
  }
  int differing = 0;
  for (int k = -1200000; k <= 1200000; ++k) differing += same(static_cast<long double>(k) / 100000.0L) ? 0 : 1;
  EXPECT_EQ(differing, 0);
}

}  // namespace
#endif
