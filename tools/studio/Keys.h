// The studio's keys: what each key press asks for. Every action is on a plain key or a plain
// key after a prefix, so that every terminal sends it: voices are 0, 1 and 2, on the screen, in
// the keys and in the options alike; s then a voice solos it, g then a voice switches its
// column between the event list and the grid. a turns the letters into the audition's keyboard
// of two octaves, as trackers lay it out: z s x d c v g b h n j m from C, q 2 w 3 e r 5 t 6 y 7
// u an octave up; Esc or a again leaves it.
#pragma once

#include "song/Voices.h"

namespace studio {

enum class Action {
  None,
  PauseResume,
  PreviousRow,
  NextRow,
  FirstRow,
  Mute,
  Solo,
  Grid,
  LoopRow,
  PreviousVersion,
  Help,
  Audition,        // into the audition's keyboard, or out of it
  Note,            // on the audition's keyboard: Note semitones above its lowest C
  OctaveDown,
  OctaveUp,
  PreviousInstrument,
  NextInstrument,
  NextVoice,       // the voice the audition plays on
  Quit,
};

struct KeyAction {
  Action What = Action::None;
  int Voice = -1;  // for Mute, Solo and Grid: voice 0, 1 or 2 (keys 0, 1, 2)
  int Note = -1;   // for Note: 0 to 23
};

// The terminal library's key codes for the arrows and Home, and the character of Ctrl+C.
struct KeyCodes {
  int Left, Right, Home;
};
constexpr int CtrlC = 3;
constexpr int Escape = 27;

class KeyReader {
 public:
  // What a prefix waits for, for the screen.
  enum class Prefix { None, Solo, Grid };

  explicit KeyReader(KeyCodes codes) : codes_(codes) {}
  KeyAction Read(int key);
  Prefix Waiting() const { return prefix_; }
  bool Keyboard() const { return keyboard_; }  // the letters are the audition's notes

 private:
  KeyCodes codes_;
  Prefix prefix_ = Prefix::None;
  bool keyboard_ = false;
};

// The keys as the help screen lists them, one "KEYS  what they do" a line.
const char* const* KeyHelp();

// What a mute or solo key does to the set of voices heard: a mute takes the voice out or puts
// it back; a solo hears that voice alone, or, when it is heard alone already, every voice.
VoiceSet AfterMute(VoiceSet heard, int voice);
VoiceSet AfterSolo(VoiceSet heard, int voice);

}  // namespace studio
