/* Sockets: a fixed record with text addresses over the system's TCP and UDP
 * sockets (IPv4 and IPv6, multicast receivers), socket sets and readiness
 * reported as messages of the calling task's queue. */
#ifndef ZEMTA_PEMU_SOCKET_H
#define ZEMTA_PEMU_SOCKET_H

#include <netinet/in.h>
#include <sys/socket.h>

#include "pemu_base.h"
#include "pemu_list.h"

PEMU_BEGIN_DECLS

/* Kinds of socket. */
#define PEMU_SOCKET_TCP 0u
#define PEMU_SOCKET_UDP 1u

/* States. */
#define PEMU_SOCKET_CLOSED 0u
#define PEMU_SOCKET_OPEN 1u

#define PEMU_SOCKET_ADDRESS_TEXT_SIZE 48
#define PEMU_SOCKET_SENDER_SIZE 128
/* "XX:XX:XX:XX:XX:XX" and its terminator. */
#define PEMU_SOCKET_MAC_TEXT_SIZE 18

/* Receive buffer the system is asked for when a socket opens. */
#define PEMU_SOCKET_DEFAULT_RCVBUF 131072
/* How long opening a TCP client waits for the connection. */
#define PEMU_SOCKET_CONNECT_WAIT_MS 2000
#define PEMU_SOCKET_LISTEN_BACKLOG 10

/* A resolved address; its family (AF_INET or AF_INET6) tells which member
 * holds it. 28 bytes, room for an IPv6 address with scope. */
typedef union pemu_socket_address {
  struct sockaddr generic;
  struct sockaddr_in v4;
  struct sockaddr_in6 v6;
} pemu_socket_address;

/* Owned by the caller. A cleared or closed record has state 0; its handle
 * is only used while the state is 1. */
typedef struct pemu_socket {
  char local_address[PEMU_SOCKET_ADDRESS_TEXT_SIZE];  /* "0.0.0.0" for a port without address; empty for a client */
  char remote_address[PEMU_SOCKET_ADDRESS_TEXT_SIZE];
  uint32_t local_port;                  /* after opening without a port: the port the system chose */
  int handle;                           /* file descriptor, -1 when closed */
  uint32_t reserved1[2];
  pemu_socket_address remote;           /* resolved remote address */
  pemu_socket_address local;            /* resolved local address; its family decides IPv4 or IPv6 */
  uint8_t *buffer;                      /* caller's receive buffer */
  uint32_t buffer_capacity;
  uint32_t received;                    /* bytes of the last read */
  uint32_t state;                       /* PEMU_SOCKET_OPEN or PEMU_SOCKET_CLOSED */
  uint32_t kind;                        /* PEMU_SOCKET_TCP or PEMU_SOCKET_UDP */
  uint32_t reserved2;
  uint8_t last_sender[PEMU_SOCKET_SENDER_SIZE]; /* struct sockaddr_storage of the last datagram's sender */
  uint32_t multicast;                   /* 1 when the local address is a multicast group */
  uint32_t watched;                     /* 1 while readiness is reported to the task's queue */
  uint32_t nonblocking;                 /* 1 in non-blocking mode */
  uint32_t watch_timeout;               /* seconds */
  uint32_t watch_user_value;
  uint32_t reserved3;
} pemu_socket;

/* One member of a socket set, also the element of the result lists of
 * pemu_socket_set_waitdata. */
typedef struct pemu_socket_set_member {
  pemu_list_node node;
  pemu_socket *socket;
  uint32_t user_value;
} pemu_socket_set_member;

/* A set of sockets waited on together. Start it zeroed. */
typedef struct pemu_socket_set {
  pemu_list_node *members;  /* pemu_socket_set_member nodes, in order of adding */
} pemu_socket_set;

/* Fills the record (kind PEMU_SOCKET_TCP or PEMU_SOCKET_UDP). Addresses and
 * ports are numeric texts; null or "" leaves one out. A local port makes a
 * server or bound UDP socket ("0": the system chooses), a remote host a
 * client. 0, or 1 when neither is given or an address does not resolve. */
PEMU_API int pemu_socket_init(pemu_socket *socket, uint32_t kind, const char *remote_host,
                              const char *remote_port, const char *local_address,
                              const char *local_port);
/* Creates the socket and binds, listens or connects as the record says;
 * joins a multicast group. 0, or 1 (the record is then closed). */
PEMU_API int pemu_socket_open(pemu_socket *socket);
/* Stops watching, leaves the multicast group, closes; state 0. 0. */
PEMU_API int pemu_socket_close(pemu_socket *socket);
/* Reads into the record's buffer (UDP: one datagram, its sender into the
 * last-sender field); the count goes into received (0 for a TCP peer that
 * closed). 0, or 1. */
PEMU_API int pemu_socket_read(pemu_socket *socket);
/* UDP: one datagram to the remote address. TCP: every byte, or 1. */
PEMU_API int pemu_socket_write(pemu_socket *socket, const void *data, uint32_t length);
/* One datagram to the given IPv4 address. 0, or 1. */
PEMU_API int pemu_socket_writeto(pemu_socket *socket, const struct sockaddr_in *address,
                                 const void *data, uint32_t length);
/* Accepts a connection into the new record (peer address into its
 * last-sender field). A watched listener makes the new socket non-blocking
 * and watched with the given user value. 0, or 1. */
PEMU_API int pemu_socket_accept(pemu_socket *listener, pemu_socket *accepted, uint32_t user_value);
/* Waits up to ms (0xFFFFFFFF: no limit) until the open socket is readable:
 * 0 readable, 37 time-out, 1 error. */
PEMU_API int pemu_socket_waitdata(pemu_socket *socket, uint32_t ms);
/* 4 for a null buffer; 0. */
PEMU_API int pemu_socket_set_buffer(pemu_socket *socket, void *buffer, uint32_t capacity);
/* The system's receive buffer size; 0. */
PEMU_API int pemu_socket_set_buffer_size(pemu_socket *socket, uint32_t size);
/* Switch the mode (applied when the socket opens if it is not open yet);
 * the flag changes only when the switch succeeds. 0. */
PEMU_API int pemu_socket_set_nonblocking_mode(pemu_socket *socket);
PEMU_API int pemu_socket_set_blocking_mode(pemu_socket *socket);
/* Disables send coalescing of an open TCP socket. 0, or 1. */
PEMU_API int pemu_socket_set_tcp_nodelay(pemu_socket *socket);
/* Reports the socket's readiness to the calling task's queue (messages
 * 1536 data available, 1537 time-out, 1538 connect) from now on, or from
 * pemu_socket_open when it is not open yet (the socket is then made
 * non-blocking). Each read or accept arms it again, so a socket with unread
 * data is reported once more. Closing, or a failed open, ends the watch.
 * Call it from the task that receives the messages. 0, or 1. */
PEMU_API int pemu_socket_set_notify(pemu_socket *socket, uint32_t timeout_seconds, uint32_t user_value);
/* Stops reporting; 0. */
PEMU_API int pemu_socket_clear_notify(pemu_socket *socket);
/* Copies the 128-byte last-sender field (a struct sockaddr_storage). */
PEMU_API int pemu_socket_get_last_readaddr(pemu_socket *socket, struct sockaddr_storage *out);
/* 1 in *multicast when the local address is a multicast group. 1 for an
 * empty local address or another family. */
PEMU_API int pemu_socket_is_multicast(pemu_socket *socket, uint32_t *multicast);

/* Appends a member; 0. */
PEMU_API int pemu_socket_set_add(pemu_socket_set *set, pemu_socket *socket, uint32_t user_value);
/* Removes and frees the socket's first member; 0, or 1 when absent. */
PEMU_API int pemu_socket_set_remove(pemu_socket_set *set, pemu_socket *socket);
/* Waits up to ms for any member to be readable or to fail (closed member
 * sockets are skipped; there is no limit on the count). Both result
 * lists are emptied first (they must be valid heads, null when empty); then
 * copies of the ready members are appended in set order, to *readable or
 * *failed. The caller frees them with pemu_list_clear (or the members with
 * pemu_mem_free). 0, 37 on time-out, 1 on failure. */
PEMU_API int pemu_socket_set_waitdata(pemu_socket_set *set, uint32_t ms, pemu_list_node **readable,
                                      pemu_list_node **failed);
/* Frees every member of the set; 0. */
PEMU_API int pemu_socket_set_clear(pemu_socket_set *set);

/* Numeric text to binary: version 4 gives 4 bytes, version 6 gives 16. */
PEMU_API int pemu_socket_str_to_addr(uint32_t version, const char *text, void *address);
/* Binary (4 or 16 bytes) to numeric text. 0, or 1. */
PEMU_API int pemu_socket_addr_to_str(uint32_t version, const void *address, char *text, uint32_t size);
/* Hardware address of the adapter whose IPv4 network holds the socket's
 * remote address, as "XX:XX:XX:XX:XX:XX" into a buffer of
 * PEMU_SOCKET_MAC_TEXT_SIZE bytes. 0, or 1. */
PEMU_API int pemu_socket_local_mac_address(pemu_socket *socket, char *text);
PEMU_API int pemu_socket_debug_init(void);

PEMU_END_DECLS

#endif
