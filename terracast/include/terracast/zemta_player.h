/* The player layer: shows the feeds of a broadcast service in a native
 * window and renders teletext pages. Every call returns 0 on success and a
 * non-zero status on failure. Usable from C99 and C++. */
#ifndef TERRACAST_ZEMTA_PLAYER_H
#define TERRACAST_ZEMTA_PLAYER_H

#include <stdint.h>

#include "zemta/zemta.h"

PEMU_BEGIN_DECLS

/* A player handle: numbered from 1, never handed out twice in a process. */
typedef uint32_t zemta_player_handle;

enum {
  ZEMTA_PLAYER_OK = 0,
  ZEMTA_PLAYER_ERROR = 1,
  ZEMTA_PLAYER_BAD_ARGUMENT = 2,
  ZEMTA_PLAYER_UNKNOWN_HANDLE = 3,
  ZEMTA_PLAYER_NOT_INITIALISED = 4
};

enum { ZEMTA_PLAYER_KIND_VIDEO = 0, ZEMTA_PLAYER_KIND_TELETEXT = 1 };

/* Teletext page commands of zemta_player_teletext_change_page. */
enum {
  ZEMTA_PLAYER_PAGE_NEXT = 0,
  ZEMTA_PLAYER_PAGE_PREVIOUS = 1,
  ZEMTA_PLAYER_SUBPAGE_NEXT = 2,
  ZEMTA_PLAYER_SUBPAGE_PREVIOUS = 3
};

#define ZEMTA_PLAYER_MAX_VOLUME 100u

/* Receives a rendered picture (an OvPic of the catalogue) on the layer's
 * thread; the receiver releases it. */
typedef void (*zemta_player_picture_callback)(void *picture, void *user);

/* What create and render_data_set take. The picture callback and its user
 * word are only for teletext players (null otherwise). */
typedef struct zemta_player_params {
  uintptr_t kind; /* ZEMTA_PLAYER_KIND_* */
  void *window;   /* native window handle */
  zemta_player_picture_callback picture;
  void *user;
} zemta_player_params;

/* Once at start after zemta_init; once at the end before zemta_deinit.
 * Players still open at deinit are destroyed. */
PEMU_API int zemta_player_init(void);
PEMU_API int zemta_player_deinit(void);

/* listener is carried opaquely for the creator. On failure *handle is 0. */
PEMU_API int zemta_player_create(zemta_player_handle *handle, const zemta_player_params *params, void *listener);
PEMU_API int zemta_player_destroy(zemta_player_handle handle);
/* The output lets go of what it keeps for a native window between starts
 * (mpv's handle and its drawing in it), before the window is destroyed; a
 * player still started in it keeps it. */
PEMU_API int zemta_player_release_window(void *window);

/* Feeds are middleware objects of type ZEMTA_OBJECT_FEED; a feed is held
 * once. */
PEMU_API int zemta_player_feed_add(zemta_player_handle handle, const zemta_esg_object *feed);
PEMU_API int zemta_player_feed_remove(zemta_player_handle handle, const zemta_esg_object *feed);

/* timeshift: 1 for time-shift playback, else 0. */
PEMU_API int zemta_player_start(zemta_player_handle handle, uint32_t timeshift);
PEMU_API int zemta_player_stop(zemta_player_handle handle);
PEMU_API int zemta_player_pause(zemta_player_handle handle, uint32_t paused);
PEMU_API int zemta_player_seek(zemta_player_handle handle, uint32_t seconds);
PEMU_API int zemta_player_get_position(zemta_player_handle handle, uint32_t *seconds);
PEMU_API int zemta_player_get_duration(zemta_player_handle handle, uint32_t *seconds);

/* Opens live feeds ahead of their start and keeps their latest packets,
 * when a live player plays their multiplex now: the next video start whose
 * feeds include them all takes them over and begins at their latest random
 * access point instead of waiting for the next one. One at a time: a new
 * call (count 0 for none) lets the previous feeds go, as does a live start
 * that does not take them. ZEMTA_PLAYER_ERROR when no live player is on
 * their multiplex; nothing is held then. */
PEMU_API int zemta_player_prepare(const zemta_esg_object *feeds, uint32_t count);

/* 0 silences; levels above ZEMTA_PLAYER_MAX_VOLUME are taken as the most. */
PEMU_API int zemta_player_volume_set(zemta_player_handle handle, uint32_t level);
/* shown 0: the picture is covered, only the sound plays (video is not
 * decoded); 1 (the default) shows it again from its next full frame.
 * Kept across starts. */
PEMU_API int zemta_player_video_set(zemta_player_handle handle, uint32_t shown);
PEMU_API int zemta_player_size_set(zemta_player_handle handle, uint32_t width, uint32_t height);
PEMU_API int zemta_player_render_data_set(zemta_player_handle handle, const zemta_player_params *params);

PEMU_API int zemta_player_teletext_set_page(zemta_player_handle handle, uint32_t page, uint32_t subpage);
PEMU_API int zemta_player_teletext_change_page(zemta_player_handle handle, uint32_t command);

PEMU_END_DECLS

#endif
