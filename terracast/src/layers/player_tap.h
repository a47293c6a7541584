// A copy of the live stream an output is given, for looking at what
// reached it: with ZEMTA_PLAYER_TAP=<folder>, <folder>/player-<h>.ts.
#ifndef TERRACAST_PLAYER_TAP_H
#define TERRACAST_PLAYER_TAP_H

#include <cstdio>

#include "terracast/zemta_player.h"

namespace terracast {

// Null when no tap is asked for or the file does not open.
std::FILE *openPlayerTap(zemta_player_handle player);

}  // namespace terracast

#endif
