/* Messages and message queues. Every task owns one queue, numbered by its
 * task id; any thread may post to any queue, only the owner receives. The
 * owner sleeps on the queue's event and on the sockets its task watches,
 * so socket readiness arrives as ordinary messages. */
#ifndef ZEMTA_PEMU_MSG_H
#define ZEMTA_PEMU_MSG_H

#include "pemu_base.h"
#include "pemu_list.h"
#include "pemu_msg_ids.h"

PEMU_BEGIN_DECLS

/* Flags of a message. */
#define PEMU_MSG_FLAG_COPY 1u   /* a copy made by the queue when posting */
#define PEMU_MSG_FLAG_STATIC 2u /* never freed by the queue code */

/* Response status of a generic response. */
#define PEMU_RESPONSE_SUCCEEDED 0u
#define PEMU_RESPONSE_FAILED 1u
#define PEMU_RESPONSE_BUSY 2u
#define PEMU_RESPONSE_ERROR 3u

/* Time-out of a receive that waits without limit. */
#define PEMU_WAIT_FOREVER 0xFFFFFFFFu

/* The header every message begins with; the payload follows it. */
typedef struct pemu_message {
  pemu_list_node node;      /* queue membership; node.size is the posted size */
  uint32_t message_id;      /* PEMU_MSG_GENERIC_* or an id of pemu_msg_ids.h */
  uint32_t flags;           /* PEMU_MSG_FLAG_* */
  uint32_t owner_task;      /* task allowed to free it; 0 = any */
  uint32_t sender_task;     /* queue that answers go to; 0 outside any task */
  uint32_t post_count;      /* raised by one on every post */
  uint32_t request_number;  /* generic request or response */
  uint32_t response_status; /* PEMU_RESPONSE_* */
  uint32_t reserved;
  uint32_t event_number;    /* generic event */
} pemu_message;

/* PEMU_SOCKET_DATA_AVAILABLE_EVENT: the socket can be read, accepted on, or
 * was closed by the peer. */
typedef struct pemu_socket_data_available_event {
  pemu_message header;
  uint32_t user_value;
} pemu_socket_data_available_event;

/* PEMU_SOCKET_TIMEOUT_EVENT: the watch of the socket expired. */
typedef struct pemu_socket_timeout_event {
  pemu_message header;
  uint32_t user_value;
} pemu_socket_timeout_event;

/* PEMU_SOCKET_CONNECT_EVENT: a connection attempt finished. */
typedef struct pemu_socket_connect_event {
  pemu_message header;
  uint32_t user_value;
  uint32_t failed; /* 1 when the connection failed, 0 when it succeeded */
} pemu_socket_connect_event;

/* PEMU_STATISTICS_RECEIVER_PRESENT_EVENT: a tuner frontend came or went. */
typedef struct pemu_statistics_receiver_present_event {
  pemu_message header;
  uint32_t present;      /* 1 present, 0 gone */
  uint32_t frontend;     /* frontend number */
  uint32_t protocol;     /* 0 from the tuner plug-in; the DVB task fills it in */
  uint32_t network_type; /* 1 DVB-T, 2 DVB-C, 3 DVB-S, 4 ATSC, 5 ISDB-T */
  char name[256];        /* tuner name, cut to 255 bytes and terminated */
} pemu_statistics_receiver_present_event;

/* Most sockets one queue may watch (the queue's event takes the 64th slot). */
#define PEMU_MSG_MAX_WATCHED_SOCKETS 63

/* ---- Queues ------------------------------------------------------------- */

/* Readies the registry; 0. The registry also works without it. */
PEMU_API int pemu_queues_init(void);
/* 0 when a queue of that id exists (it is kept with its messages) or was
 * made; 1 when its event cannot be made. */
PEMU_API int pemu_msg_queue_create(uint32_t queue_id);
/* Frees the pending and parked messages (except static ones), wakes a
 * receiver blocked on it (its receive then fails with 1) and unregisters
 * the queue; 1 when there is no such queue. */
PEMU_API int pemu_msg_queue_remove(uint32_t queue_id);
/* 1 when a queue of that id exists, else 0. */
PEMU_API int pemu_msg_queue_exists(uint32_t queue_id);

/* ---- Posting ------------------------------------------------------------
 * Ownership: with copy 1 the caller keeps its message whatever the result.
 * Without copy the message is handed over whatever the result: when it
 * cannot be queued (no such queue) it is freed, unless it is static. */

/* copy 1: a new block of size bytes (at least sizeof(pemu_message)) gets a
 * copy with flags PEMU_MSG_FLAG_COPY and owner 0. Otherwise the message
 * itself is queued. The queued node size is size; the post count rises.
 * 0; 1 when the queue does not exist or the copy cannot be made; 2 for a
 * null message or a copy smaller than the header. */
PEMU_API int pemu_msg_queue_post(uint32_t queue_id, pemu_message *message, uint32_t size, int copy);
/* Queues the message itself (size 0) with the caller's task id as sender. */
PEMU_API int pemu_msg_post(uint32_t queue_id, pemu_message *message);
PEMU_API int pemu_msg_post_with_task_id(uint32_t queue_id, pemu_message *message, uint32_t sender);
/* Queues the message itself with the given sender and its own node size. */
PEMU_API int pemu_message_post(uint32_t queue_id, uint32_t sender, pemu_message *message);
/* Turns a received request into its generic response in place and queues
 * it: id PEMU_MSG_GENERIC_RESPONSE, the given sender and status. */
PEMU_API int pemu_response_post(uint32_t queue_id, uint32_t sender, pemu_message *message, uint32_t status);
/* Posts a copy of a header-only generic request (owner and sender = sender). */
PEMU_API int pemu_request_post(uint32_t queue_id, uint32_t sender, uint32_t request_number);
/* Posts a copy of a header-only generic event. */
PEMU_API int pemu_event_post(uint32_t queue_id, uint32_t sender, uint32_t event_number);
/* Frees the message: 0; 1 (nothing freed) when it is static or owned by a
 * task other than task_id. A null message gives 0. */
PEMU_API int pemu_message_free(uint32_t task_id, pemu_message *message);

/* ---- Receiving ----------------------------------------------------------
 * Only the thread that owns a queue receives, parks and recalls on it.
 * Time-outs in ms; PEMU_WAIT_FOREVER waits without limit. The received
 * message belongs to the caller. */

/* 0 with the oldest pending message; 37 on time-out, 1 on failure (no
 * such queue, or the queue was removed while waiting), both with null. */
PEMU_API int pemu_msg_queue_recv(uint32_t queue_id, pemu_message **message, uint32_t timeout_ms);
/* The same on the caller's own queue; 1 outside any task. */
PEMU_API int pemu_msg_recv(pemu_message **message, uint32_t timeout_ms);
/* Waits for a message of the given id, parking the others; the parked
 * messages are recalled before it returns, whatever the result. */
PEMU_API int pemu_msg_recv_specific_with_task_id(pemu_message **message, uint32_t message_id,
                                                 uint32_t timeout_ms, uint32_t queue_id);
PEMU_API int pemu_msg_recv_specific(pemu_message **message, uint32_t message_id, uint32_t timeout_ms);
/* Parks a received message at the end of the queue's parked list. */
PEMU_API int pemu_msg_defer_with_task_id(pemu_message *message, uint32_t queue_id);
PEMU_API int pemu_msg_defer(pemu_message *message);
/* Puts the parked messages, in parking order, in front of the pending ones. */
PEMU_API int pemu_msg_recall_with_task_id(uint32_t queue_id);
PEMU_API int pemu_msg_recall(void);
/* Pending and parked message counts of a queue; 1 when there is no such queue. */
PEMU_API int pemu_msg_queue_counts(uint32_t queue_id, uint32_t *pending, uint32_t *deferred);

/* ---- Socket watch --------------------------------------------------------
 * Called by the owner of the queue (the thread that receives on it).
 *
 * A watched socket wakes its owner with PEMU_SOCKET_DATA_AVAILABLE_EVENT
 * when data, a connection or the peer's close arrives. Readiness is
 * reported once; it is reported again when new data arrives or when the
 * socket is watched again (pemu_msg_aio_set_notify on a watched socket
 * re-arms it and reports what is still unread), so an owner that leaves
 * data unread never spins. A stream socket that is not yet connected when
 * it is watched reports the end of its connection attempt once with
 * PEMU_SOCKET_CONNECT_EVENT; that also cancels the watch time-out. */

/* Adds the socket to the caller's queue (up to 63 sockets). When the caller
 * is a task and timeout_seconds is not 0, a PEMU_SOCKET_TIMEOUT_EVENT with
 * the user value is scheduled for now + timeout_seconds. Watching a watched
 * socket again keeps its time-out, takes the new user value and re-arms it.
 * 0; 1 without identity or queue, when all slots are taken or the socket
 * cannot be watched; 2 for a null pointer. */
PEMU_API int pemu_msg_aio_set_notify(int *socket_handle, uint32_t timeout_seconds, uint32_t user_value);
/* Stops watching the socket and cancels its time-out; 0; 1 when the caller
 * has no identity or queue or the socket is not watched. */
PEMU_API int pemu_msg_aio_clear_notify(int *socket_handle);

PEMU_END_DECLS

#endif
