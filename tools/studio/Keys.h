// The studio's keys: what each key press asks for. Shift with 1, 2, 3 comes from the terminal
// as the character that the keyboard puts there (!, @, # on a US layout, " for Shift+2 on UK
// and German ones); s followed by 1, 2 or 3 solos on every layout.
#pragma once

#include "song/Voices.h"

enum class Action { None, PauseResume, PreviousRow, NextRow, FirstRow, Mute, Solo, LoopRow, Quit };

struct KeyAction {
  Action What = Action::None;
  int Voice = -1;  // for Mute and Solo: voice 0, 1 or 2 (keys 1, 2, 3)
};

// The terminal library's key codes for the arrows and Home, and the character of Ctrl+C.
struct KeyCodes {
  int Left, Right, Home;
};
constexpr int CtrlC = 3;
constexpr int Escape = 27;

class KeyReader {
 public:
  explicit KeyReader(KeyCodes codes) : codes_(codes) {}
  KeyAction Read(int key);
  bool SoloNext() const { return soloNext_; }  // an s is waiting for its voice

 private:
  KeyCodes codes_;
  bool soloNext_ = false;
};

// What a mute or solo key does to the set of voices heard: a mute takes the voice out or puts
// it back; a solo hears that voice alone, or, when it is heard alone already, every voice.
VoiceSet AfterMute(VoiceSet heard, int voice);
VoiceSet AfterSolo(VoiceSet heard, int voice);
