// The player state: every value the synthesizer keeps between samples.
//
// All of it is global, statically allocated and zero when the program starts. Player
// initialisation (synth/PlayerInit) sets it up once; from then on only RenderSamples and the
// operations it calls change it. Per-voice values live in parallel arrays indexed by the voice
// number 0, 1, 2, and the voices are always visited in that order. Every integer has the exact
// width given here and wraps at it.
#pragma once

#include <cstdint>
#include <limits>

#include "song/Voices.h"  // VoiceCount, FullLevel

// The floating-point work (period table, envelope, the oscillator's switch point) is done in
// extended precision with a 64-bit significand. The sound depends on it bit for bit.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 extended format with a 64-bit significand");

constexpr int NoteCount = 97;  // notes 1..97 have a period

// Envelope states (EnvState values). A voice leaves Idle with its first note and never returns.
constexpr std::uint8_t Attack = 0;   // level rising from 0 to FullLevel
constexpr std::uint8_t Decay = 1;    // level falling from FullLevel toward the sustain level
constexpr std::uint8_t Sustain = 2;  // level held at the sustain level
constexpr std::uint8_t Release = 3;  // level falling from the sustain level after a key off
constexpr std::uint8_t Idle = 5;     // no note read yet: phase, envelope and program stand still

constexpr std::uint8_t PulseFlag = 4;  // the Waveform flag that makes the oscillator run

// The decoded current step of a voice's instrument program.
struct ProgramStep {
  std::int8_t NoteOffset;   // -128..127  semitones added to Note to give PlayNote
  std::uint8_t Waveform;    // 0..15      flag nibble; only PulseFlag is ever tested
  std::uint16_t PulseWidth; // 0..4095    duty cycle in 1/4095 of the period
  std::uint8_t Hold;        // 0..15      ticks left before the next step is decoded

  bool operator==(const ProgramStep&) const = default;
};

// Envelope parameters of a voice's current instrument, each a nibble 0..15.
struct EnvParams {
  std::uint8_t AttackIndex;   // index into AttackTimes
  std::uint8_t DecayIndex;    // index into DecayReleaseTimes, for the decay
  std::uint8_t SustainLevel;  // sustain level in fifteenths of FullLevel
  std::uint8_t ReleaseIndex;  // index into DecayReleaseTimes, for the release

  bool operator==(const EnvParams&) const = default;
};

// Per-voice state, indexed by voice 0..2. EnvState, EnvSamples and EnvLevel change only through
// the envelope's operations (synth/Envelope.h).
extern std::uint8_t EnvState[VoiceCount];        // Attack, Decay, Sustain, Release or Idle
extern std::int64_t OscPhase[VoiceCount];        // 1/256 sample; +256 a sample, reduced mod the period at each cycle end
extern std::uint8_t Note[VoiceCount];            // pattern note, wraps mod 256; base of relative notes
extern std::uint8_t PlayNote[VoiceCount];        // sounding note 1..97 (0 only while Idle)
extern std::uint8_t OrderStep[VoiceCount];       // bytes from the first order row: 0, 3, 6, ...
extern std::uint16_t OrderPos[VoiceCount];       // image offset of the voice's byte in the order row: 12 + OrderStep + voice
extern std::uint16_t PatternPos[VoiceCount];     // image offset of the next unread pattern byte
extern std::uint16_t ProgramPos[VoiceCount];     // image offset of the next program step to decode
extern std::uint16_t RowWait[VoiceCount];        // ticks until the next pattern event; 0 counted down is 65535
extern std::uint16_t TickSamples[VoiceCount];    // samples since the voice's last tick, 0..SampleRate div 80
extern std::int32_t VoiceOut[VoiceCount];        // latest oscillator output, -30000..30000; held while the pulse flag is off
extern std::int16_t EnvLevel[VoiceCount];        // envelope level 0..30000
extern std::int64_t EnvSamples[VoiceCount];      // samples since the current envelope phase began
extern std::uint8_t Instrument[VoiceCount];      // instrument the next note loads
extern std::uint8_t ProgramIndex[VoiceCount];    // program of the loaded instrument, for the jump to its first step
extern std::uint8_t PulseLow[VoiceCount];        // 0 in the positive half of the pulse cycle, 1 in the negative half
extern ProgramStep Step[VoiceCount];             // decoded current program step
extern EnvParams EnvParam[VoiceCount];           // envelope nibbles of the loaded instrument

// Global values.
extern std::int64_t SamplesPlayed;               // samples rendered since playback began; feeds the clock
extern std::uint32_t SampleRate;                 // output rate in Hz, fixed after start-up
extern std::int64_t PeriodTable[NoteCount + 1];  // 1/256 sample; period of note n at SampleRate, n = 1..97 (entry 0 unused)
extern std::uint16_t SongBase;                   // song address of image offset 0
extern std::uint16_t PatternTableOffset;         // image offset of the pattern address table
extern std::uint16_t InstrumentTableOffset;      // image offset of the instrument table
extern std::uint16_t ProgramTableOffset;         // image offset of the program address table
extern std::uint8_t OrderLength;                 // order list bound in bytes: rows with 3r < OrderLength play
extern std::uint8_t Speed;                       // ticks per duration unit
extern std::uint8_t PatternEnd;                  // 1 while a voice has met its end byte in the current sample

// The envelope's tables for its runs (synth/EnvelopeRun.cpp): pure functions of SampleRate and
// the envelope nibbles, kept so that a run of samples costs few divisions. Zero in every byte
// means "not made yet", and ClearPlayerState returns them to it with the rest.
struct EnvRateTables {
  bool Valid;                     // false until made; remade whenever Rate differs from SampleRate
  std::uint32_t Rate;             // Hz: the SampleRate the tables were made for
  long double AttackDen[16];      // (A / 1000) * r by AttackIndex, the attack's denominator
  long double DecayTestDen[16];   // D * (r / 16000) by DecayIndex, the decay's end test
  long double CurveDen[16];       // D * (r / 10000) by DecayIndex or ReleaseIndex, the decay and release levels
  double AttackScale[16];         // 30000 / AttackDen in double: the attack level's estimate
  double CurveDenFast[16];        // CurveDen in double: the decay and release levels' estimate
  std::int64_t AttackEnd[16];     // samples; the first n with q >= 1, by AttackIndex; -1 until needed
  std::int64_t DecayEnd[16][16];  // samples; the first n with v <= S, by DecayIndex, SustainLevel; -1 until needed
};

extern EnvRateTables EnvTables;                  // for the rate in use

// Returns every value above to zero, the program-start state, for tools and tests that render
// several images or rates in one process. The player never calls it.
void ClearPlayerState();

// A copy of the whole player state, to be put back later: a tool that plays one image while it
// measures another with the one player there is, or that goes back to a point it has played,
// saves the state there and restores it. A restored state plays on sample for sample as the
// state it was saved from. The copy holds every value above, under the same names, and SongData,
// the image the player reads (song/SongImage.h).
//
// The lists below are the one list of the player state for the copy: a value added above and
// not to them fails the player state's test. The values first; then the envelope's caches,
// which are copied too (a restored state finds them as they were) but never compared, since
// what they hold depends on what was played before, not on the state.
#define VELLOMAR_PLAYER_VALUES(X)                                                                 \
  X(EnvState) X(OscPhase) X(Note) X(PlayNote) X(OrderStep) X(OrderPos) X(PatternPos) X(ProgramPos) \
  X(RowWait) X(TickSamples) X(VoiceOut) X(EnvLevel) X(EnvSamples) X(Instrument) X(ProgramIndex)   \
  X(PulseLow) X(Step) X(EnvParam)                                                                 \
  X(SamplesPlayed) X(SampleRate) X(PeriodTable) X(SongBase) X(PatternTableOffset)                 \
  X(InstrumentTableOffset) X(ProgramTableOffset) X(OrderLength) X(Speed) X(PatternEnd)
#define VELLOMAR_PLAYER_CACHES(X) X(EnvTables)

struct PlayerSnapshot {
#define VELLOMAR_SNAPSHOT_MEMBER(name) decltype(::name) name;
  VELLOMAR_PLAYER_VALUES(VELLOMAR_SNAPSHOT_MEMBER)
  VELLOMAR_PLAYER_CACHES(VELLOMAR_SNAPSHOT_MEMBER)
#undef VELLOMAR_SNAPSHOT_MEMBER
  const std::uint8_t* SongData;  // the image the player reads
};

void SavePlayerState(PlayerSnapshot& snapshot);
void RestorePlayerState(const PlayerSnapshot& snapshot);

// True if the two copies hold the same values and image (the caches aside).
bool SamePlayerState(const PlayerSnapshot& a, const PlayerSnapshot& b);
