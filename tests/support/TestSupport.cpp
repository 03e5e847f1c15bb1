/*
 * Builds small song images byte by byte for the tests, plays them through the real player and puts
 * its state into words when a check fails. A TestSong is measured by LayoutOf and then written out
 * by Build, and the bytes go to StartSong before Render pulls samples. The player is global state,
 * so a song must be started before rendering, and CaptureState and DescribeSample see whatever was
 * played last. Snapshots are compared as flat lists of named integers, so that a mismatch can name
 * the exact field.
 */
#include "tests/support/TestSupport.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "synth/PlayerState.h"
#include "synth/Render.h"
#include "tools/playback/OfflinePlayer.h"

using playback::RowChangedInLastSample;
using playback::StartOfflinePlayer;

// Packs one program step into four bytes: the offset biased by 128, waveform and hold sharing a
// byte, and the 12-bit width split over the last two. MakeStep(-12, 4, 3, 0x123, 2) gives 116,
// 0x43, 0x12, 0x23. Nothing masks hold or control, so a hold above 15 would run into the
// waveform's bits.
StepBytes MakeStep(int offset, int waveform, int hold, int width, int control) {
  return {static_cast<std::uint8_t>(offset + 128), static_cast<std::uint8_t>((waveform << 4) | hold),
          static_cast<std::uint8_t>(width >> 4), static_cast<std::uint8_t>((control << 4) | (width & 15))};
}

// Each envelope value is a nibble, 0 to 15: attack 0, decay 9, sustain 15, release 4 pack to 0x09,
// 0xF4.
InstrumentBytes MakeInstrument(int program, int attack, int decay, int sustain, int release) {
  return {static_cast<std::uint8_t>(program), static_cast<std::uint8_t>((attack << 4) | decay),
          static_cast<std::uint8_t>((sustain << 4) | release)};
}

// Offsets count from the image's first byte, in the order Build writes the parts. The 12 is the
// load address, four table words, the order length and the speed; with two order rows of three
// bytes the pattern table starts at 18, and with three patterns their data starts at 24.
TestSongLayout LayoutOf(const TestSong& song) {
  TestSongLayout l{};
  std::size_t at = 12 + 3 * song.Order.size();
  l.PatternTable = static_cast<std::uint16_t>(at);
  at += 2 * song.Patterns.size();
  l.Patterns = static_cast<std::uint16_t>(at);
  for (const auto& p : song.Patterns) {
    l.PatternStart.push_back(static_cast<std::uint16_t>(at));
    at += p.size();
  }
  l.InstrumentTable = static_cast<std::uint16_t>(at);
  at += 3 * song.Instruments.size();
  l.ProgramTable = static_cast<std::uint16_t>(at);
  at += 2 * song.Programs.size();
  l.Steps = static_cast<std::uint16_t>(at);
  for (const auto& p : song.Programs) {
    l.ProgramStart.push_back(static_cast<std::uint16_t>(at));
    at += 4 * p.size();
  }
  l.End = static_cast<std::uint16_t>(at);
  return l;
}

std::vector<std::uint8_t> TestSong::Build() const {
  const TestSongLayout l = LayoutOf(*this);
  // The load address takes up the image's first two bytes, so the byte at offset 2 is the one that
  // sits at LoadAddress. Every pointer is an offset plus this base, low byte first.
  const std::uint16_t base = static_cast<std::uint16_t>(LoadAddress - 2);
  std::vector<std::uint8_t> image;
  auto word = [&](std::uint16_t offset) {
    const std::uint16_t address = static_cast<std::uint16_t>(offset + base);
    image.push_back(static_cast<std::uint8_t>(address & 0xFF));
    image.push_back(static_cast<std::uint8_t>(address >> 8));
  };
  image.push_back(static_cast<std::uint8_t>(LoadAddress & 0xFF));
  image.push_back(static_cast<std::uint8_t>(LoadAddress >> 8));
  word(l.PatternTable);
  word(l.InstrumentTable);
  word(l.ProgramTable);
  word(l.End);
  image.push_back(OrderLength);
  image.push_back(Speed);
  for (const auto& row : Order) image.insert(image.end(), row.begin(), row.end());
  for (auto start : l.PatternStart) word(start);
  for (const auto& p : Patterns) image.insert(image.end(), p.begin(), p.end());
  for (const auto& i : Instruments) image.insert(image.end(), i.begin(), i.end());
  for (auto start : l.ProgramStart) word(start);
  for (const auto& p : Programs)
    for (const auto& s : p) image.insert(image.end(), s.begin(), s.end());
  // Catches a part added or resized here but not in LayoutOf, which would leave the pointers aimed
  // at the wrong bytes.
  if (image.size() != l.End) throw std::logic_error("song layout mismatch");
  return image;
}

void StartSong(const std::vector<std::uint8_t>& image, std::uint32_t rate) { StartOfflinePlayer(image.data(), rate); }

// Goes on from wherever the player stands. The last chunk may be shorter: 10 samples by 4 are
// rendered as 4, 4 and 2. chunk must be at least 1, or the loop would not advance.
std::vector<std::int16_t> Render(std::size_t count, std::size_t chunk) {
  std::vector<std::int16_t> out(count);
  for (std::size_t at = 0; at < count; at += chunk) {
    const std::size_t n = std::min(chunk, count - at);
    RenderSamples(out.data() + at, static_cast<std::int32_t>(n));
  }
  return out;
}

PlayerSnapshot CaptureState() {
  PlayerSnapshot s;
  SavePlayerState(s);
  return s;
}

namespace {

// One value of the state as integers with their names: an element of an array under its index,
// a program step or envelope nibbles field by field.
using NamedValues = std::vector<std::pair<std::string, std::int64_t>>;

void Flatten(const std::string& name, std::int64_t value, NamedValues& out) { out.emplace_back(name, value); }

void Flatten(const std::string& name, const ProgramStep& step, NamedValues& out) {
  out.emplace_back(name + ".NoteOffset", step.NoteOffset);
  out.emplace_back(name + ".Waveform", step.Waveform);
  out.emplace_back(name + ".PulseWidth", step.PulseWidth);
  out.emplace_back(name + ".Hold", step.Hold);
}

void Flatten(const std::string& name, const EnvParams& env, NamedValues& out) {
  out.emplace_back(name + ".AttackIndex", env.AttackIndex);
  out.emplace_back(name + ".DecayIndex", env.DecayIndex);
  out.emplace_back(name + ".SustainLevel", env.SustainLevel);
  out.emplace_back(name + ".ReleaseIndex", env.ReleaseIndex);
}

// Stays below the other overloads: a call on a plain integer element finds only those declared
// before the template.
template <typename T, std::size_t N>
void Flatten(const std::string& name, const T (&values)[N], NamedValues& out) {
  for (std::size_t i = 0; i < N; ++i) Flatten(name + "[" + std::to_string(i) + "]", values[i], out);
}

NamedValues Values(const PlayerSnapshot& s) {
  NamedValues out;
#define VELLOMAR_FLATTEN(name) Flatten(#name, s.name, out);
  // The list macro applies Flatten to each player value, with the field's own name as text.
  VELLOMAR_PLAYER_VALUES(VELLOMAR_FLATTEN)
#undef VELLOMAR_FLATTEN
  return out;
}

}  // namespace

// Both lists come from the same fields in the same order, so equal indexes hold the same value.
// Returns an empty string when the snapshots agree.
std::string FirstDifference(const PlayerSnapshot& a, const PlayerSnapshot& b) {
  const NamedValues x = Values(a), y = Values(b);
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i].second != y[i].second)
      return x[i].first + ": " + std::to_string(x[i].second) + " vs " + std::to_string(y[i].second);
  return "";
}

// Replays the song from its start, one sample at a time, so the player's earlier state is lost.
// Sample 0 renders one sample, and the state described is the one just after the sample asked for.
std::string DescribeSample(const std::vector<std::uint8_t>& image, std::uint32_t rate, std::size_t sample) {
  StartSong(image, rate);
  int rowChanges = 0;
  int ticks[VoiceCount] = {0, 0, 0};  // each voice's ticks since its row began
  std::int16_t out = 0;
  for (std::size_t i = 0; i <= sample; ++i) {
    const std::uint16_t before[VoiceCount] = {TickSamples[0], TickSamples[1], TickSamples[2]};
    RenderSamples(&out, 1);
    if (RowChangedInLastSample()) {
      ++rowChanges;
      for (int& t : ticks) t = 0;  // the tick that ended the row, and the ticks before it, were the old row's
    } else {
      // Within a row, a voice's tick shows as its TickSamples falling below the value before this
      // sample.
      for (int v = 0; v < VoiceCount; ++v)
        if (TickSamples[v] < before[v]) ++ticks[v];
    }
  }
  auto stateName = [](std::uint8_t state) -> std::string {
    switch (state) {
      case Attack: return "Attack";
      case Decay: return "Decay";
      case Sustain: return "Sustain";
      case Release: return "Release";
      case Idle: return "Idle";
      default: return std::to_string(state);
    }
  };
  // OrderStep moves through the order in bytes, three to a row, so a value of 9 is row 3.
  std::string text = "sample " + std::to_string(sample) + " (rendered " + std::to_string(out) + ") at " +
                     std::to_string(rate) + " Hz lies in order row " + std::to_string(OrderStep[0] / 3) + " (after " +
                     std::to_string(rowChanges) + " row changes); after it:";
  for (int v = 0; v < VoiceCount; ++v) {
    text += "\n  voice " + std::to_string(v) + ": tick " + std::to_string(ticks[v]) + " of the row, TickSamples " +
            std::to_string(TickSamples[v]) + ", RowWait " + std::to_string(RowWait[v]) + ", PatternPos " +
            std::to_string(PatternPos[v]) + ", Note " + std::to_string(Note[v]) + ", PlayNote " +
            std::to_string(PlayNote[v]) + ", Instrument " + std::to_string(Instrument[v]) + ", ProgramPos " +
            std::to_string(ProgramPos[v]) + ", Hold " + std::to_string(Step[v].Hold) + ", Waveform " +
            std::to_string(Step[v].Waveform) + ", PulseWidth " + std::to_string(Step[v].PulseWidth) + ", EnvState " +
            stateName(EnvState[v]) + ", EnvSamples " +
            std::to_string(EnvSamples[v]) + ", EnvLevel " + std::to_string(EnvLevel[v]) + ", OscPhase " +
            std::to_string(OscPhase[v]) + ", PulseLow " + std::to_string(PulseLow[v]) + ", VoiceOut " +
            std::to_string(VoiceOut[v]);
  }
  return text;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, bool gzip) {
  if (!gzip) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[1 << 16];
  int n;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + n);
  // gzread returns 0 at the end and a negative number on an error. The result is kept so that the
  // file is closed before the throw.
  const bool failed = n < 0;
  gzclose(f);
  if (failed) throw std::runtime_error("cannot decompress " + path);
  return out;
}
