/*
 * Turns key codes into actions and works out which voices are heard after a mute or a solo. The
 * reader keeps two things between keys: a prefix waiting for its voice digit, and whether the
 * audition's keyboard is on. A key is tried against the prefix first, then the keyboard, then the
 * ordinary keys, and an empty action means that there is nothing to do.
 */
#include "tools/studio/Keys.h"

namespace studio {

namespace {

int VoiceOfDigit(int key) { return key >= '0' && key < '0' + VoiceCount ? key - '0' : -1; }

// The audition's two octaves: the lower from C on the bottom row, the upper on the top row,
// the sharps on the row above each.
int NoteOfKey(int key) {
  // A key's place in the string is its note in semitones above the lower C: z gives 0, m 11, q 12
  // and u 23. Capitals do not match.
  static const char Keys[] = "zsxdcvgbhnjmq2w3er5t6y7u";
  for (int i = 0; Keys[i] != 0; ++i) {
    if (key == Keys[i]) return i;
  }
  return -1;
}

const char* const Help[] = {
    "space      pause and resume",
    "<- ->      the previous and the next row",
    "Home       row 0",
    "0 1 2      mute voice 0, 1, 2 (again: heard again)",
    "s 0 1 2    solo voice 0, 1, 2 (again: every voice)",
    "l          loop the row (again: play on)",
    "g 0 1 2    voice 0, 1, 2 as events or as a grid of units",
    "b          back to the version played before the last save",
    "a          the audition's keyboard (Esc or a leaves it):",
    "           z s x d c v g b h n j m  C to B, q 2 w 3 e r 5 t 6 y 7 u  an octave up",
    "           - =  octave down, up   [ ]  instrument   Tab  voice",
    "?          this help (any key leaves it)",
    "q Ctrl+C   quit",
    nullptr,
};

}  // namespace

// The list has no count: its end is the null entry.
const char* const* KeyHelp() { return Help; }

KeyAction KeyReader::Read(int key) {
  if (prefix_ != Prefix::None) {
    const Prefix prefix = prefix_;
    // Cleared before the key is looked at, so a prefix lasts for one key, whatever that key turns
    // out to be.
    prefix_ = Prefix::None;
    const int voice = VoiceOfDigit(key);
    if (voice >= 0) return {prefix == Prefix::Solo ? Action::Solo : Action::Grid, voice};
    if (key == Escape || key == 's' || key == 'S' || key == 'g' || key == 'G') return {};
    // Any other key is itself.
  }
  if (keyboard_) {
    // Notes are tried first, so s, g, b, q and the digits 2, 3, 5, 6 and 7 lose their ordinary
    // meanings while the keyboard is on. Ctrl+C still quits.
    if (const int note = NoteOfKey(key); note >= 0) return {Action::Note, -1, note};
    switch (key) {
      case '-': return {Action::OctaveDown};
      case '=':
      case '+': return {Action::OctaveUp};
      case '[': return {Action::PreviousInstrument};
      case ']': return {Action::NextInstrument};
      case '\t': return {Action::NextVoice};
      case Escape:
      case 'a':
      case 'A': keyboard_ = false; return {Action::Audition};
      case ' ':
      case '?':
      case 'l':
      case CtrlC: break;  // as everywhere
      default:
        // The row keys work as usual; other keys are swallowed, so that a slip onto 0 or 1 mutes
        // no voice.
        if (key == codes_.Left || key == codes_.Right || key == codes_.Home) break;
        return {};
    }
  }
  if (key == codes_.Left) return {Action::PreviousRow};
  if (key == codes_.Right) return {Action::NextRow};
  if (key == codes_.Home) return {Action::FirstRow};
  if (const int voice = VoiceOfDigit(key); voice >= 0) return {Action::Mute, voice};
  switch (key) {
    case ' ': return {Action::PauseResume};
    case 's':
    case 'S': prefix_ = Prefix::Solo; return {};
    case 'g':
    case 'G': prefix_ = Prefix::Grid; return {};
    case 'l':
    case 'L': return {Action::LoopRow};
    case 'b':
    case 'B': return {Action::PreviousVersion};
    case '?': return {Action::Help};
    case 'a':
    case 'A': keyboard_ = true; return {Action::Audition};
    case 'q':
    case 'Q':
    case CtrlC: return {Action::Quit};
    default: return {};
  }
}

// Flips the voice's bit: with 5 heard (voices 0 and 2), voice 1 gives 7, and the same again gives
// 5.
VoiceSet AfterMute(VoiceSet heard, int voice) { return static_cast<VoiceSet>(heard ^ (1 << voice)); }

// With 5 heard, voice 2 gives 4; asked again, it is already alone, so every voice comes back, not
// the earlier 5.
VoiceSet AfterSolo(VoiceSet heard, int voice) {
  const auto alone = static_cast<VoiceSet>(1 << voice);
  return heard == alone ? AllVoices : alone;
}

}  // namespace studio
