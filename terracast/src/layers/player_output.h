/* Where a started video player's stream goes. Live: the layer hands every
 * packet of the attached feeds, in arrival order, to one output per player
 * on the player's worker thread. A recording: the layer hands the output
 * the file and the output reads it itself (open_file); write is then not
 * called. The built-in output decodes nothing: it follows the position
 * from the PCR and, with ZEMTA_PLAYER_TAP=<folder>, writes a live stream to
 * <folder>/player-<h>.ts. A decoding output installs itself with
 * zemta_player_output_set; with none set, a start uses libmpv when a
 * display is present (DISPLAY) unless ZEMTA_PLAYER_OUTPUT=null, else the
 * built-in one.
 *
 * write and file_finished come from the player's worker thread, the other
 * operations from the callers' threads, some under the layer's lock: an
 * output guards its own state, and its threads hold no lock those
 * operations take while they report. close comes last, outside the
 * layer's lock, and ends the output's threads, so that no report follows
 * it. */
#ifndef TERRACAST_PLAYER_OUTPUT_H
#define TERRACAST_PLAYER_OUTPUT_H

#include <stdint.h>

#include "terracast/zemta_player.h"

PEMU_BEGIN_DECLS

#define ZEMTA_PLAYER_PACKET_SIZE 188u

/* The output raises ZEMTA_PLAYER_EVENT_STARTED and _FAILED of live
 * playback itself (at its first shown picture); without it the layer
 * raises them at the first packet or after 5 s without one. */
#define ZEMTA_PLAYER_OUTPUT_REPORTS_LIVE_START 1u

/* A recording to play from its file. */
typedef struct zemta_player_file {
  const char *path;
  /* 1 while a recording still writes the file (time-shift): its end is
   * then not the end of playback until file_finished. */
  uint32_t growing;
  /* The PIDs, within the file, of the player's feeds: what to show and
   * hear. */
  const uint16_t *pids;
  uint32_t pid_count;
} zemta_player_file;

typedef struct zemta_player_output_ops {
  /* A new output for the player; null refuses the start. window is the
   * native window given at create. */
  void *(*open)(zemta_player_handle player, void *window);
  /* count packets of ZEMTA_PLAYER_PACKET_SIZE bytes each. */
  void (*write)(void *output, const uint8_t *packets, uint32_t count);
  /* Seconds played: live since the start, a file from its beginning;
   * 0 when known. */
  int (*position)(void *output, uint32_t *seconds);
  void (*volume)(void *output, uint32_t level);
  void (*pause)(void *output, uint32_t paused);
  void (*close)(void *output);
  /* Plays the file from its beginning instead of written packets; 0 when
   * it opened. The output reports STARTED when it plays, FAILED when it
   * cannot, END_OF_MEDIA once at the end of a file that no longer grows
   * (zemta_player_output_report). */
  int (*open_file)(void *output, const zemta_player_file *file);
  /* Goes to seconds from the file's beginning (its end when past it);
   * 0 when done. */
  int (*seek)(void *output, uint32_t seconds);
  /* Seconds of the whole file; 0 when known. */
  int (*duration)(void *output, uint32_t *seconds);
  /* The recording stopped writing the file: its end now ends playback. */
  void (*file_finished)(void *output);
  /* The feeds shown and heard changed: their PIDs (live or file). */
  void (*tracks)(void *output, const uint16_t *pids, uint32_t count);
  uint32_t flags; /* ZEMTA_PLAYER_OUTPUT_* */
  /* Lets go what the output keeps for windows between starts (null: for
   * all of them); at the layer's deinit. Null when it keeps nothing. */
  void (*release)(void *window);
  /* 0: nobody sees the picture, so video is neither decoded nor drawn
   * while sound goes on; 1: the picture again. Outputs open with it
   * shown. Null when the output draws nothing. */
  void (*video)(void *output, uint32_t shown);
} zemta_player_output_ops;

/* The output players started from now on use; null restores the
 * built-in one. */
PEMU_API void zemta_player_output_set(const zemta_player_output_ops *ops);
/* The built-in output. */
PEMU_API const zemta_player_output_ops *zemta_player_null_output(void);
/* What a start uses when no output was set. */
PEMU_API const zemta_player_output_ops *zemta_player_default_output(void);

/* An output's report from any of its threads, output being what open
 * returned: ZEMTA_PLAYER_EVENT_STARTED, _FAILED (once per start, whichever
 * comes first) or _END_OF_MEDIA (a file's end; the player stays started).
 * Reports of an output the player no longer plays through are dropped. */
PEMU_API void zemta_player_output_report(zemta_player_handle player, void *output, uint32_t event);

PEMU_END_DECLS

#endif
