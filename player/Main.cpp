// vellomar: plays the built-in tune on the default sound device, looping it for ever, with the
// credits and a running clock on the console. It takes no arguments.
#include "player/Player.h"
#include "synth/FloatingPoint.h"

int main() {
  SetExtendedPrecision();  // the sound depends bit for bit on the floating-point unit's mode
  RunPlayer();
}
