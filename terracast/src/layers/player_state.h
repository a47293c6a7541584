/* What the player layer holds for one player, for tests and diagnostics. */
#ifndef TERRACAST_PLAYER_STATE_H
#define TERRACAST_PLAYER_STATE_H

#include "terracast/zemta_player.h"

PEMU_BEGIN_DECLS

typedef struct zemta_player_state {
  zemta_player_params params;
  void *listener;
  uint32_t feed_count;
  uint32_t started;
  uint32_t timeshift;
  uint32_t paused;
  uint32_t position;
  uint32_t volume;
  uint32_t width;
  uint32_t height;
  uint32_t page;
  uint32_t subpage;
  uint32_t attached_count; /* feeds taking packets from stream delivery */
  uint32_t teletext;       /* 1 with a teletext player of teleframe behind it */
  uint32_t dropped;        /* packets the full ring turned away */
} zemta_player_state;

/* The recorder layer's word: the multiplexes its recordings hold now (-1
 * entries unknown). A live player on another multiplex stops, with
 * ZEMTA_PLAYER_EVENT_CLOSED, when recordings hold every tuner, and no live
 * start on one succeeds then. */
PEMU_API void zemta_player_recordings_hold(const int32_t *multiplexes, uint32_t count);

/* What the feeds opened ahead of a start (zemta_player_prepare) hold now:
 * how many take packets from stream delivery, and the packets gathered;
 * both 0 when none are open. */
PEMU_API void zemta_player_prepared_get(uint32_t *feeds, uint32_t *packets);

/* 0 with the state copied; ZEMTA_PLAYER_UNKNOWN_HANDLE. */
PEMU_API int zemta_player_state_get(zemta_player_handle handle, zemta_player_state *state);

PEMU_END_DECLS

#endif
