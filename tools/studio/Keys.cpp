#include "tools/studio/Keys.h"

namespace {

int VoiceOfDigit(int key) { return key >= '1' && key <= '3' ? key - '1' : -1; }

// Shift with 1, 2, 3: ! @ # on a US layout, and " for Shift+2 on UK and German ones. Shifted
// digits that come as more than one byte (the pound and section signs) are left to s.
int VoiceOfShiftedDigit(int key) {
  switch (key) {
    case '!': return 0;
    case '@':
    case '"': return 1;
    case '#': return 2;
    default: return -1;
  }
}

}  // namespace

KeyAction KeyReader::Read(int key) {
  if (soloNext_) {
    soloNext_ = false;
    const int voice = VoiceOfDigit(key);
    if (voice >= 0) return {Action::Solo, voice};
    if (key == Escape || key == 's' || key == 'S') return {};
    // Any other key is itself.
  }
  if (key == codes_.Left) return {Action::PreviousRow};
  if (key == codes_.Right) return {Action::NextRow};
  if (key == codes_.Home) return {Action::FirstRow};
  if (const int voice = VoiceOfDigit(key); voice >= 0) return {Action::Mute, voice};
  if (const int voice = VoiceOfShiftedDigit(key); voice >= 0) return {Action::Solo, voice};
  switch (key) {
    case ' ': return {Action::PauseResume};
    case 's':
    case 'S': soloNext_ = true; return {};
    case 'l':
    case 'L': return {Action::LoopRow};
    case 'q':
    case 'Q':
    case CtrlC: return {Action::Quit};
    default: return {};
  }
}

VoiceSet AfterMute(VoiceSet heard, int voice) { return static_cast<VoiceSet>(heard ^ (1 << voice)); }

VoiceSet AfterSolo(VoiceSet heard, int voice) {
  const auto alone = static_cast<VoiceSet>(1 << voice);
  return heard == alone ? AllVoices : alone;
}
