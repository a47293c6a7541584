/* The libmpv output: decodes the player's transport stream and draws it
 * into the native (X11) window given at create. One mpv handle per window,
 * made at the first start in it and kept across starts until no player
 * uses the window. Live streams reach mpv over the stream protocol
 * "terracast://<player>".
 *
 * Environment: ZEMTA_PLAYER_VO and ZEMTA_PLAYER_AO replace mpv's video
 * output ("gpu,x11") and audio output (mpv's default);
 * ZEMTA_PLAYER_AUDIO_FILE=<path> writes the decoded sound as PCM to the
 * file instead (ao=pcm); ZEMTA_PLAYER_TAP=<folder> keeps the live stream
 * mpv was given in <folder>/player-<h>.ts, as the built-in output does. */
#ifndef TERRACAST_PLAYER_OUTPUT_MPV_H
#define TERRACAST_PLAYER_OUTPUT_MPV_H

#include <stddef.h>
#include <stdint.h>

#include "layers/player_output.h"

PEMU_BEGIN_DECLS

PEMU_API const zemta_player_output_ops *zemta_player_mpv_output(void);

/* mpv handles alive now, and live streams mpv holds open. */
PEMU_API uint32_t zemta_player_mpv_handle_count(void);
PEMU_API uint32_t zemta_player_mpv_stream_count(void);
/* mpv's reads of live streams that now wait for bytes. */
PEMU_API uint32_t zemta_player_mpv_waiting_reads(void);

/* One property of the mpv handle that plays the player's current start,
 * as mpv's text form, into text (size bytes with the terminating zero).
 * 0; 1 when the player plays nothing through mpv or mpv has no value. */
PEMU_API int zemta_player_mpv_property(zemta_player_handle player, const char *name, char *text, size_t size);

PEMU_END_DECLS

#endif
