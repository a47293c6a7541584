/* HTTP client: the HTTP_CLIENT task (queue 20), which performs plain
 * HTTP/1.1 GET and POST exchanges for other tasks over watched non-blocking
 * sockets, a blocking one-shot GET, and the response reader both use, which
 * turns received bytes into a status code, a header list and a body. */
#ifndef ZEMTA_PEMU_HTTP_H
#define ZEMTA_PEMU_HTTP_H

#include "pemu_base.h"
#include "pemu_list.h"
#include "pemu_msg.h"
#include "pemu_socket.h"

PEMU_BEGIN_DECLS

#define PEMU_HTTP_URL_SIZE 256
#define PEMU_HTTP_PATH_SIZE 256

/* Results of a response message. */
#define PEMU_HTTP_RESULT_OK 0u
#define PEMU_HTTP_RESULT_FAILED 1u
#define PEMU_HTTP_RESULT_TIMEOUT 37u

/* The header buffer grows in steps of this size; a header that has not
 * ended after PEMU_HTTP_HEADER_LIMIT bytes fails the exchange. */
#define PEMU_HTTP_HEADER_STEP 1500u
#define PEMU_HTTP_HEADER_LIMIT 15000u
/* Seconds the task's socket watch waits for the connection. */
#define PEMU_HTTP_CONNECT_TIMEOUT 20u

/* PEMU_HTTP_GET_REQUEST or PEMU_HTTP_POST_REQUEST to queue 20. The answer,
 * one pemu_http_response_message, goes to the sender task. */
typedef struct pemu_http_request_message {
  pemu_message header;
  char url[PEMU_HTTP_URL_SIZE];        /* "http://host[:port]/path"; port 80 by default */
  uint32_t request_id;                 /* echoed in the response */
  char file_path[PEMU_HTTP_PATH_SIZE]; /* GET: body into this file when not empty; POST: the file sent */
  uint32_t session_timeout;            /* seconds for the whole exchange; 0 = none */
  uint32_t header_only;                /* 1: answer once the header is read and hand the connection over */
} pemu_http_request_message;

/* One response header; name and value point into the raw header buffer. */
typedef struct pemu_http_header {
  pemu_list_node node;
  char *name;
  char *value;
} pemu_http_header;

/* PEMU_HTTP_GET_RESPONSE, for GET and POST. Free it with
 * pemu_http_response_free and then pemu_mem_free. */
typedef struct pemu_http_response_message {
  pemu_message header;
  uint32_t request_id;
  uint32_t result;                     /* PEMU_HTTP_RESULT_* */
  uint32_t status_code;                /* HTTP status of the reply (result 0) */
  pemu_list_node *headers;             /* pemu_http_header nodes in header order */
  uint32_t body_length;                /* bytes of the body */
  uint8_t *body;                       /* memory mode: the body, zero-terminated */
  char file_path[PEMU_HTTP_PATH_SIZE]; /* file mode: the file that holds the body */
  char *raw_header;                    /* the received header the header texts point into */
  /* Header-only mode: the connection, no longer watched, for the requester
   * to read on; its buffer holds the body bytes that came with the header
   * (their count in received) and is the same block as body. */
  pemu_socket *socket;
} pemu_http_response_message;

/* PEMU_HTTP_SESSION_TIMEOUT_EVENT, scheduled by the task for itself. */
typedef struct pemu_http_session_timeout_event {
  pemu_message header;
  uint32_t session; /* number of the session */
} pemu_http_session_timeout_event;

/* ---- The task -------------------------------------------------------------- */

/* Creates the HTTP_CLIENT task (queue 20) and starts its thread; 0, or 1
 * (also when it runs already). */
PEMU_API int pemu_http_req_create(void);
/* Asks the task to stop (generic request 4); 0, or 1 when it cannot be
 * posted. Exchanges still open are answered with result 1. */
PEMU_API int pemu_http_req_close(void);
/* Start and stop for the manager: stop asks the task to end, waits for its
 * thread and releases it; 0 (also when it was not running). */
PEMU_API int pemu_http_client_task_start(void);
PEMU_API int pemu_http_client_task_stop(void);

/* Releases what a response holds: header list, body, raw header; a
 * connection still in it (header-only mode) is closed and freed, so take
 * it out (set socket to null) to keep it. The message itself stays. */
PEMU_API int pemu_http_response_free(pemu_http_response_message *message);

/* ---- Parsing ---------------------------------------------------------------- */

/* Parses a status line ("HTTP/x.y code reason") and the header lines of a
 * zero-terminated text in place: line ends and the colons become zeros,
 * the nodes appended to *headers point into the text; *text moves past the
 * blank line. Lines that are not "name: value" (no colon, empty name,
 * blanks in the name, folded lines) are left out. 0; 1 for a text without
 * a blank line or a status line that is not "HTTP/x.y" and a 3-digit code
 * (the text is left as it was), or when memory runs out (the list is
 * emptied then). */
PEMU_API int pemu_http_response_header_parse(char **text, uint32_t *status_code, pemu_list_node **headers);
/* First header of that name (case-insensitive); null when absent. */
PEMU_API const char *pemu_http_header_find(pemu_list_node *headers, const char *name);

/* Phases of a response reader. */
#define PEMU_HTTP_READER_HEADER 0u /* collecting the header */
#define PEMU_HTTP_READER_BODY 1u   /* header parsed, body bytes expected */
#define PEMU_HTTP_READER_DONE 2u   /* the response is complete */
#define PEMU_HTTP_READER_FAILED 3u

/* How the end of the body is found. */
#define PEMU_HTTP_FRAMING_NONE 0u    /* no body (HEAD-like statuses 1xx, 204, 304) */
#define PEMU_HTTP_FRAMING_LENGTH 1u  /* Content-Length bytes */
#define PEMU_HTTP_FRAMING_CLOSE 2u   /* until the server closes the connection */
#define PEMU_HTTP_FRAMING_CHUNKED 3u /* chunked transfer coding */

/* Receives body bytes in file mode; non-zero fails the reader. */
typedef int (*pemu_http_body_sink)(void *context, const uint8_t *data, uint32_t length);

/* Turns the bytes of one response, fed as they arrive, into status code,
 * header list and body. Owned by the caller; start it with
 * pemu_http_reader_init, end it with pemu_http_reader_free. */
typedef struct pemu_http_reader {
  uint32_t phase;           /* PEMU_HTTP_READER_* */
  uint32_t keep_body;       /* 1: the body is collected in body; 0: handed to the sink */
  uint32_t header_only;     /* 1: done once the header is parsed; later bytes stay in header */
  pemu_http_body_sink sink;
  void *sink_context;
  char *header;             /* received header (zero-terminated); the header nodes point into it */
  uint32_t header_used;     /* bytes in header, including bytes after the blank line */
  uint32_t header_capacity;
  uint32_t header_length;   /* bytes of the header up to and including the blank line */
  uint32_t status_code;
  pemu_list_node *headers;  /* pemu_http_header nodes */
  uint32_t framing;         /* PEMU_HTTP_FRAMING_* */
  uint32_t content_length;  /* with PEMU_HTTP_FRAMING_LENGTH */
  uint32_t body_length;     /* body bytes received so far */
  uint8_t *body;            /* keep_body: the body, zero-terminated */
  uint32_t body_capacity;
  /* Chunk decoding state, private to the reader. */
  uint32_t chunk_state;
  uint32_t chunk_remaining;
  uint32_t chunk_line_used;
  char chunk_line[64];
} pemu_http_reader;

/* Clears the reader for a new response. 0. */
PEMU_API int pemu_http_reader_init(pemu_http_reader *reader, uint32_t keep_body, pemu_http_body_sink sink,
                                   void *sink_context);
/* Feeds received bytes; bytes beyond the end of the response are ignored.
 * 0 while the reader is collecting or done, 1 once it failed: a header
 * longer than PEMU_HTTP_HEADER_LIMIT, a header that does not parse, an
 * invalid Content-Length or chunk, no memory, or a sink that refused. */
PEMU_API int pemu_http_reader_feed(pemu_http_reader *reader, const void *data, uint32_t length);
/* The server closed the connection: a body read until the close is
 * complete (0); any other unfinished response fails (1). */
PEMU_API int pemu_http_reader_end(pemu_http_reader *reader);
/* Releases header, header list and body still held by the reader; take a
 * field (set it to null) to keep it. */
PEMU_API void pemu_http_reader_free(pemu_http_reader *reader);

/* ---- One-shot GET --------------------------------------------------------- */

typedef struct pemu_http_response {
  char *header;             /* raw header; the header texts point into it */
  uint8_t *body;            /* zero-terminated */
  uint32_t body_length;
  pemu_list_node *headers;  /* pemu_http_header nodes */
  uint32_t status_code;
} pemu_http_response;

/* Waits this long for each read of the one-shot GET. */
#define PEMU_HTTP_GET_READ_WAIT_MS 20000u

/* Blocking exchange on the caller's thread: opens the initialised socket,
 * sends the request text, reads the whole response into *response and
 * closes the socket. 0, or 1 (the response is then empty). */
PEMU_API int pemu_http_get(pemu_socket *socket, const char *request, pemu_http_response *response);
/* Frees header and body and empties the header list. */
PEMU_API int pemu_http_free_response(pemu_http_response *response);

PEMU_END_DECLS

#endif
