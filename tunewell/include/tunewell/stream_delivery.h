/* Stream delivery: hands whole transport-stream packets of the PIDs that
 * carry PES filters to the listeners of their feeds. A feed maps
 * (frontend, PID) to a feed id; a listener maps a feed id to a callback. */
#ifndef TUNEWELL_STREAM_DELIVERY_H
#define TUNEWELL_STREAM_DELIVERY_H

#include <zemta/pemu_base.h>

PEMU_BEGIN_DECLS

#define PEMU_MPEG2_STREAM_FEEDS 50
#define PEMU_MPEG2_STREAM_LISTENERS 50
/* Name of the stream-delivery interface the tuner plug-in registers. */
#define PEMU_MPEG2_STREAM_INTERFACE_NAME "BDA DVB"

/* Called with one 188-byte packet; the packet is only valid during the call.
 * Runs on the frontend's writer thread with the stream-delivery lock held. */
typedef void (*pemu_mpeg2_stream_listener)(const uint8_t *packet, int32_t length, void *user);

/* 0, or 1 when the lock cannot be created. */
PEMU_API int pemu_mpeg2_stream_init(void);
PEMU_API int pemu_mpeg2_stream_deinit(void);

/* 0; 1 when the table is full; 2 for feed id 0 (marks a free entry). */
PEMU_API int pemu_mpeg2_stream_feed_add(uint32_t frontend, uint32_t feed_id, uint16_t pid);
/* 0, also when no entry matches. */
PEMU_API int pemu_mpeg2_stream_feed_remove(uint32_t frontend, uint32_t feed_id, uint16_t pid);
/* Every feed loses one reference; feeds without references are removed. */
PEMU_API int pemu_mpeg2_clear_feeds(void);
PEMU_API int pemu_mpeg2_clear_listeners(void);

/* 0; 1 when the table is full (the listeners already held stay);
 * 2 for a null callback. */
PEMU_API int pemu_mpeg2_stream_listener_add(uint32_t feed_id, pemu_mpeg2_stream_listener callback, void *user);
/* 0, or 1 when no entry matches. */
PEMU_API int pemu_mpeg2_stream_listener_remove(uint32_t feed_id, pemu_mpeg2_stream_listener callback, void *user);

/* Calls every listener of every feed of (frontend, PID) with the packet; 0. */
PEMU_API int pemu_mpeg2_stream_dispatch_packet(uint32_t frontend, uint16_t pid, const uint8_t *packet,
                                               int32_t length);

/* Operations of the stream-delivery interface. Attach adds a listener for
 * each feed id in order: 0, or 1 when any of them was refused. */
PEMU_API int pemu_mpeg2_stream_interface_attach(const uint32_t *feed_ids, uint32_t count,
                                                pemu_mpeg2_stream_listener callback, void *user);
PEMU_API void pemu_mpeg2_stream_interface_detach(const uint32_t *feed_ids, uint32_t count,
                                                 pemu_mpeg2_stream_listener callback, void *user);

PEMU_END_DECLS

#endif
