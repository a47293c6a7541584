/* TCP server: the TCP_SERVER task (queue 21) runs small request/answer
 * servers on the loopback interface for other tasks. It collects each
 * request of a connection up to the server's terminator text, forwards it
 * to the asking task's queue and writes that task's answer back. Idle
 * connections are closed after the server's time-out. */
#ifndef ZEMTA_PEMU_TCP_SERVER_H
#define ZEMTA_PEMU_TCP_SERVER_H

#include "pemu_base.h"
#include "pemu_msg.h"

PEMU_BEGIN_DECLS

/* The only address the servers listen on. */
#define PEMU_TCP_SERVER_ADDRESS "127.0.0.1"
/* Room of a terminator text with its zero. */
#define PEMU_TCP_SERVER_TERMINATOR_SIZE 20
/* Longest request (terminator included) and longest inline answer. */
#define PEMU_TCP_SERVER_REQUEST_SIZE 1880

/* PEMU_TCP_SERVER_OPEN_REQUEST to queue 21: listen on 127.0.0.1:port. A
 * second open of a port that is served already is ignored; a request that
 * cannot be served is dropped without answer. */
typedef struct pemu_tcp_server_open_request {
  pemu_message header;
  uint32_t owner_value;                           /* names the server in later requests and events */
  char terminator[PEMU_TCP_SERVER_TERMINATOR_SIZE]; /* ends each request, e.g. "\r\n\r\n"; "" = every read */
  uint32_t connection_timeout;                    /* seconds a connection may idle; 0 = no limit */
  uint32_t forward_queue;                         /* receives the requests and closed events */
  uint16_t port;                                  /* not 0 */
} pemu_tcp_server_open_request;

/* PEMU_TCP_SERVER_CLOSE_REQUEST to queue 21: closes the server of that
 * owner value and every connection of it. */
typedef struct pemu_tcp_server_close_request {
  pemu_message header;
  uint32_t owner_value;
} pemu_tcp_server_close_request;

/* PEMU_TCP_SERVER_DATA_EVENT to the forward queue: one whole request. */
typedef struct pemu_tcp_server_data_event {
  pemu_message header;
  uint32_t connection; /* number of the connection, for the answer; never reused while the task runs */
  uint32_t length;     /* bytes of data, terminator included */
  uint8_t data[PEMU_TCP_SERVER_REQUEST_SIZE];
} pemu_tcp_server_data_event;

/* PEMU_TCP_SERVER_RESPONSE to queue 21: the answer to one request.
 *
 * Ownership: the server frees an answer only when it is a copy made by the
 * queue (posted with copy 1). An answer posted without copy stays its
 * sender's: the sender frees it once external_written is not 0, which the
 * server sets (with release order) when it is done with the answer,
 * whether the bytes went out or the connection had gone. */
typedef struct pemu_tcp_server_response {
  pemu_message header;
  uint32_t connection; /* from the data event */
  uint32_t length;     /* bytes of the answer */
  uint8_t data[PEMU_TCP_SERVER_REQUEST_SIZE]; /* inline answer (length at most 1880) */
  const void *external_data; /* null: the answer is inline; else length bytes here */
  uint32_t external_written;
} pemu_tcp_server_response;

/* PEMU_TCP_SERVER_CONNECTION_CLOSED_EVENT to the forward queue: the
 * connection has gone (peer closed, idle time-out, failed write, server
 * closed). Answers for it are dropped from now on. */
typedef struct pemu_tcp_server_connection_closed_event {
  pemu_message header;
  uint32_t connection;
  uint32_t owner_value; /* of its server */
} pemu_tcp_server_connection_closed_event;

/* PEMU_TCP_SERVER_CONNECTION_TIMEOUT_EVENT, scheduled by the task for itself. */
typedef struct pemu_tcp_server_connection_timeout_event {
  pemu_message header;
  uint32_t connection;
} pemu_tcp_server_connection_timeout_event;

/* Creates the TCP_SERVER task (queue 21) and starts its thread; 0, or 1
 * (also when it runs already). */
PEMU_API int pemu_tcpserver_req_create(void);
/* Asks the task to stop (generic request 4); every server and connection
 * is closed. 0, or 1 when the request cannot be posted. */
PEMU_API int pemu_tcpserver_req_close(void);
/* Start and stop for the manager: stop asks the task to end, waits for its
 * thread and releases it; 0 (also when it was not running). */
PEMU_API int pemu_tcp_server_task_start(void);
PEMU_API int pemu_tcp_server_task_stop(void);

PEMU_END_DECLS

#endif
