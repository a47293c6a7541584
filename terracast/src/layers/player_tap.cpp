/*
 * Opens a player's tap file, named by its handle; "wb" empties one already there, and the caller
 * closes the result.
 */
#include "layers/player_tap.h"

#include <cstdlib>
#include <string>

namespace terracast {

std::FILE *openPlayerTap(zemta_player_handle player) {
  const char *folder = std::getenv("ZEMTA_PLAYER_TAP");
  if (folder == nullptr || *folder == '\0') return nullptr;
  const std::string path = std::string(folder) + "/player-" + std::to_string(player) + ".ts";
  return std::fopen(path.c_str(), "wb");
}

}  // namespace terracast
