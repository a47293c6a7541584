/* The recorder layer: timers that record broadcast services, time-shift
 * recordings and the recordings made. Timers (type
 * ZEMTA_OBJECT_SCHEDULED_RECORDING) and recordings (ZEMTA_OBJECT_RECORDING)
 * are middleware objects on an external slot of the layer, read with the
 * zemta_attribute_get_* calls. Every call returns 0 on success. Usable
 * from C99 and C++. A ZEMTA_EVENT_RECORDER_DEVICE_FULL with timer id 0
 * tells that the recordings index could not be written: memory keeps what
 * it holds and writes it again when it can. */
#ifndef TERRACAST_ZEMTA_RECORDER_H
#define TERRACAST_ZEMTA_RECORDER_H

#include <stdint.h>

#include "zemta/zemta.h"

PEMU_BEGIN_DECLS

/* A recorder handle: numbered from 1, never handed out twice in a process. */
typedef uint32_t zemta_recorder_handle;

enum {
  ZEMTA_RECORDER_OK = 0,
  ZEMTA_RECORDER_ERROR = 1,
  ZEMTA_RECORDER_BAD_ARGUMENT = 2,
  ZEMTA_RECORDER_UNKNOWN_HANDLE = 3,
  ZEMTA_RECORDER_NOT_ACTIVE = 4,
  ZEMTA_RECORDER_UNKNOWN_OBJECT = 5,
  ZEMTA_RECORDER_NO_DISK_SPACE = 8,
  ZEMTA_RECORDER_CONFLICTING_TIMER = 9,
  ZEMTA_RECORDER_INVALID_TIME = 10
};

enum { ZEMTA_RECORDER_KIND_TIMER = 0, ZEMTA_RECORDER_KIND_TIMESHIFT = 1 };

/* Longest name a timer keeps, in bytes. */
#define ZEMTA_RECORDER_MAX_NAME 254u

/* The environment variable ZEMTA_RECORDER_FAIL_CREATE=1 makes create fail
 * (for tests of a machine without a recorder). */
PEMU_API int zemta_recorder_create(zemta_recorder_handle *handle);
PEMU_API int zemta_recorder_close(zemta_recorder_handle handle);
PEMU_API int zemta_recorder_activate(zemta_recorder_handle handle, const zemta_provider *provider);
PEMU_API int zemta_recorder_deactivate(zemta_recorder_handle handle, const zemta_provider *provider);

/* kind ZEMTA_RECORDER_KIND_TIMER: a timer from start to end (seconds since
 * 1970); ZEMTA_RECORDER_INVALID_TIME when end is not after start or not
 * after now. ZEMTA_RECORDER_KIND_TIMESHIFT: start 0, end 0 (no limit) or
 * the last second; out is a recording, refused like a timer when the
 * index cannot name it. margin: 30 for timers, 0 for time-shift. */
PEMU_API int zemta_recorder_add_timer(zemta_recorder_handle handle, uint32_t protocol,
                                      const zemta_esg_object *service, uint32_t kind, uint32_t start,
                                      uint32_t end, uint32_t margin, const char *name, zemta_esg_object *out);
PEMU_API int zemta_recorder_modify_timer(zemta_recorder_handle handle, const zemta_esg_object *timer,
                                         uint32_t start, uint32_t end, uint32_t margin, const char *name);
PEMU_API int zemta_recorder_remove_timer(zemta_recorder_handle handle, const zemta_esg_object *timer);
PEMU_API int zemta_recorder_remove_recording(zemta_recorder_handle handle, const zemta_esg_object *recording);

/* A new array (pemu_mem_free) of count objects; null and 0 when empty. */
PEMU_API int zemta_recorder_list_timers(zemta_recorder_handle handle, zemta_esg_object **objects,
                                        uint32_t *count);
PEMU_API int zemta_recorder_list_recordings(zemta_recorder_handle handle, zemta_esg_object **objects,
                                            uint32_t *count);
/* The recording a timer writes; ZEMTA_RECORDER_UNKNOWN_OBJECT until the
 * timer has started one. */
PEMU_API int zemta_recorder_get_recording(zemta_recorder_handle handle, const zemta_esg_object *timer,
                                          zemta_esg_object *out);

/* The context of the external slot that timers and recordings come from:
 * the player layer plays a recording's feeds (ZEMTA_OBJECT_FEED objects of
 * that slot) from the recording's file with it. */
#define ZEMTA_RECORDER_SLOT_MAGIC 0x7A525346u
typedef struct zemta_recorder_slot_context {
  uint32_t magic; /* ZEMTA_RECORDER_SLOT_MAGIC */
  /* 0 with the file of the recording the feed belongs to (a new text,
   * freed with pemu_mem_free), the feed's PID in it, *running 1 while the
   * file is still being written and *start the second writing began. */
  int (*feed_file)(uint32_t feed_id, char **path, uint32_t *pid, uint32_t *running, uint32_t *start);
} zemta_recorder_slot_context;

/* Adding a timer fails with ZEMTA_RECORDER_NO_DISK_SPACE while the
 * recordings folder has less than this many bytes free (64 MiB at start). */
PEMU_API void zemta_recorder_set_free_space_threshold(uint64_t bytes);

PEMU_END_DECLS

#endif
