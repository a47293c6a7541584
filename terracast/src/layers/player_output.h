/* Where a started video player's transport stream goes. The layer hands
 * every packet of the attached feeds, in arrival order, to one output per
 * player on the player's worker thread. The built-in output decodes
 * nothing: it follows the position from the PCR and, with
 * ZEMTA_PLAYER_TAP=<folder>, writes the stream to <folder>/player-<h>.ts.
 * A decoding output installs itself with zemta_player_output_set; with
 * none set, a start uses libmpv when a display is present (DISPLAY) unless
 * ZEMTA_PLAYER_OUTPUT=null, else the built-in one. */
#ifndef TERRACAST_PLAYER_OUTPUT_H
#define TERRACAST_PLAYER_OUTPUT_H

#include <stdint.h>

#include "terracast/zemta_player.h"

PEMU_BEGIN_DECLS

#define ZEMTA_PLAYER_PACKET_SIZE 188u

/* One attached feed: its PID and its stream type. */
typedef struct zemta_player_stream {
  uint16_t pid;
  uint8_t type;
} zemta_player_stream;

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
  /* The feeds now attached; called again whenever they change. */
  void (*streams)(void *output, const zemta_player_stream *streams, uint32_t count);
  /* Lets go what the output keeps for windows between starts (null: for
   * all of them); at the layer's deinit. Null when it keeps nothing. */
  void (*release)(void *window);
  /* 1 when the output raises the started and failed events itself through
   * zemta_player_output_event, 0 when the layer raises them from packets. */
  uint32_t announces;
} zemta_player_output_ops;

/* The output players started from now on use; null restores the
 * built-in one. */
PEMU_API void zemta_player_output_set(const zemta_player_output_ops *ops);
/* The built-in output. */
PEMU_API const zemta_player_output_ops *zemta_player_null_output(void);
/* What a start uses when no output was set. */
PEMU_API const zemta_player_output_ops *zemta_player_default_output(void);
/* An announcing output's started (38) or failed (40) event for the start
 * it was opened for: raised once per start, dropped when the output is no
 * longer the player's. Never call with locks of the output held that its
 * operations take. */
PEMU_API void zemta_player_output_event(zemta_player_handle player, void *output, uint32_t event);

PEMU_END_DECLS

#endif
