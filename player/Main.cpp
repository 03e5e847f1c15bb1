// vellomar: plays the built-in tune on the default sound device, looping it for ever, with the
// credits and a running clock on the console. It takes no arguments.
#include "player/Player.h"

int main() { RunPlayer(); }
