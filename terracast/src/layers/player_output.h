/* Where a started video player's transport stream goes. The layer hands
 * every packet of the attached feeds, in arrival order, to one output per
 * player on the player's worker thread. The built-in output decodes
 * nothing: it follows the position from the PCR and, with
 * ZEMTA_PLAYER_TAP=<folder>, writes the stream to <folder>/player-<h>.ts.
 * A decoding output installs itself with zemta_player_output_set. */
#ifndef TERRACAST_PLAYER_OUTPUT_H
#define TERRACAST_PLAYER_OUTPUT_H

#include <stdint.h>

#include "terracast/zemta_player.h"

PEMU_BEGIN_DECLS

#define ZEMTA_PLAYER_PACKET_SIZE 188u

typedef struct zemta_player_output_ops {
  /* A new output for the player; null refuses the start. window is the
   * native window given at create. */
  void *(*open)(zemta_player_handle player, void *window);
  /* count packets of ZEMTA_PLAYER_PACKET_SIZE bytes each. */
  void (*write)(void *output, const uint8_t *packets, uint32_t count);
  /* Seconds played since the start; 0 when known. */
  int (*position)(void *output, uint32_t *seconds);
  void (*volume)(void *output, uint32_t level);
  void (*pause)(void *output, uint32_t paused);
  void (*close)(void *output);
} zemta_player_output_ops;

/* The output players started from now on use; null restores the
 * built-in one. */
PEMU_API void zemta_player_output_set(const zemta_player_output_ops *ops);
/* The built-in output. */
PEMU_API const zemta_player_output_ops *zemta_player_null_output(void);

PEMU_END_DECLS

#endif
