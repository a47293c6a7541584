/* FLUTE file delivery: the FLUTER task (queue 9) joins FLUTE sessions (ALC/LCT
 * over UDP multicast, Compact No-Code FEC), reads their FDT-Instances and
 * reassembles the described objects into files or memory. Sessions are
 * started and stopped with generic requests; answers and events go to the
 * requester's queue as the records below. The LCT/ALC packet reader is
 * exported on its own so that captures can be read from memory. */
#ifndef ZEMTA_PEMU_FLUTE_H
#define ZEMTA_PEMU_FLUTE_H

#include "pemu_base.h"
#include "pemu_msg.h"
#include "pemu_sdp.h"

PEMU_BEGIN_DECLS

/* ---- Session flags (start request) -------------------------------------- */

#define PEMU_FLUTE_FLAG_FIRST_FDT_ONLY 0x20u  /* only the first FDT-Instance is used */
#define PEMU_FLUTE_FLAG_RECEIVE_ALL 0x80u     /* every described object is received at once */
#define PEMU_FLUTE_FLAG_ANNOUNCE 0x100u       /* each newly described object is announced */
#define PEMU_FLUTE_FLAG_REPORT_AT_END 0x200u  /* objects are reported together at the end */
#define PEMU_FLUTE_FLAG_STORE_FILES 0x400u    /* objects become files in the session directory */
#define PEMU_FLUTE_FLAG_STORE_MEMORY 0x800u   /* objects stay in memory (wins over files) */
#define PEMU_FLUTE_FLAG_REQUESTED_ONLY 0x1000u /* only downloaded objects count toward the end */

/* ---- Storage kinds ------------------------------------------------------- */

#define PEMU_FLUTE_STORAGE_NONE 0u
#define PEMU_FLUTE_STORAGE_FILE 1u
#define PEMU_FLUTE_STORAGE_MEMORY 3u

/* ---- Object states -------------------------------------------------------- */

#define PEMU_FLUTE_OBJECT_DESCRIBED 0u  /* described by the FDT, not yet announced */
#define PEMU_FLUTE_OBJECT_REQUESTED 1u  /* downloaded before the FDT described it; packets ignored */
#define PEMU_FLUTE_OBJECT_ANNOUNCED 2u  /* waiting for packets */
#define PEMU_FLUTE_OBJECT_RECEIVING 3u
#define PEMU_FLUTE_OBJECT_RECEIVED 5u   /* every symbol is in */
#define PEMU_FLUTE_OBJECT_FINISHING 6u
#define PEMU_FLUTE_OBJECT_COMPLETE 7u
#define PEMU_FLUTE_OBJECT_WITHDRAWN 9u  /* left out of a complete FDT */

/* ---- Limits ---------------------------------------------------------------
 * A transfer length beyond the limit of the object's storage, or one that
 * needs more symbols than PEMU_FLUTE_MAX_SYMBOLS, is refused: the object's
 * packets are dropped. Decompressed data may not exceed the FDT's
 * Content-Length, or the storage limit when none is declared. */
#define PEMU_FLUTE_MEMORY_OBJECT_MAX (64u << 20)
#define PEMU_FLUTE_FILE_OBJECT_MAX (1u << 30)
#define PEMU_FLUTE_MAX_SYMBOLS (1u << 22)
/* Memory all unfinished memory receptions of one session may hold. */
#define PEMU_FLUTE_SESSION_MEMORY_MAX (256u << 20)
/* Objects one session keeps; further FDT entries are skipped. */
#define PEMU_FLUTE_MAX_OBJECTS 16384u
/* Bytes of one datagram; a longer datagram is dropped, never read cut. */
#define PEMU_FLUTE_DATAGRAM_MAX 2048u

/* The session handle of answers and events; only the task looks inside. */
typedef struct pemu_flute_session pemu_flute_session;

/* Connection block of a start request: copied into the session whole. */
typedef struct pemu_flute_connection {
  uint8_t reserved1[56];
  uint32_t session_number; /* names the session directory */
  char address[48];        /* destination (multicast group) address, numeric text */
  uint8_t reserved2[52];
} pemu_flute_connection;

/* PEMU_FLUTE_REQUEST_SESSION_START (generic request to queue 9). */
typedef struct pemu_flute_session_start_request {
  pemu_message header;
  uint32_t reply_queue;     /* answers and events go here */
  uint32_t tsi;             /* checked against every packet; with flags and TSI 0
                               the first packet's TSI is taken and then checked */
  char port[8];             /* destination port, numeric text */
  uint32_t flags;           /* PEMU_FLUTE_FLAG_* */
  uint32_t early_reception; /* 1: an object downloaded before the FDT describes it is received at once */
  pemu_flute_connection connection;
  uint32_t idle_timeout_ms; /* the session finishes after this long without packets */
  uint32_t reserved;
  uint32_t user_value;      /* returned in every answer and event */
} pemu_flute_session_start_request;

/* PEMU_FLUTE_REQUEST_SESSION_STOP. */
typedef struct pemu_flute_session_stop_request {
  pemu_message header;
  pemu_flute_session *session;
} pemu_flute_session_stop_request;

/* Generic response to PEMU_FLUTE_REQUEST_SESSION_START: status 0 with the
 * session, or 1 (FAILED) with a null session. */
typedef struct pemu_flute_session_start_response {
  pemu_message header;
  pemu_flute_session *session;
  uint32_t user_value;
} pemu_flute_session_start_response;

/* Generic response to PEMU_FLUTE_REQUEST_SESSION_STOP. A stop without a
 * known session comes back as the request itself with status 1. */
typedef struct pemu_flute_session_stop_response {
  pemu_message header;
  uint32_t user_value;
  pemu_flute_session *session;
} pemu_flute_session_stop_response;

/* Generic event PEMU_FLUTE_EVENT_SESSION_FINISHED. */
typedef struct pemu_flute_session_finished_event {
  pemu_message header;
  uint32_t user_value;
  pemu_flute_session *session;
} pemu_flute_session_finished_event;

#define PEMU_FLUTE_CONTENT_TYPE_SIZE 64
#define PEMU_FLUTE_CONTENT_LOCATION_SIZE 256
#define PEMU_FLUTE_FILE_PATH_SIZE 256

/* An object's description, posted as the generic event PEMU_FLUTE_EVENT_OBJECT
 * and taken by PEMU_FLUTE_REQUEST_OBJECT_DOWNLOAD (toi, storage, session and
 * the descriptions the requester sets).
 *
 * Memory data: the first event that carries a complete memory object hands
 * its data to the requester, who frees it with pemu_mem_free; later events
 * for the same object (withdrawal, the report at the end) carry a null data
 * pointer, so nothing is ever freed twice. */
typedef struct pemu_flute_object_message {
  pemu_message header;
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t toi;
  uint32_t status;          /* 0; for a complete object whose data could not be
                               kept: 1 damaged gzip data, 28 larger than declared,
                               36 or 46 the data could not be written */
  uint32_t fdt_instance_id; /* of the FDT-Instance that described the object */
  uint32_t fdt_complete;    /* session's FDT object only: Complete of the last FDT */
  uint32_t fdt_full;        /* session's FDT object only: FullFDT of the last FDT */
  uint32_t expires;
  uint32_t version_id_length;
  uint32_t data_length;     /* bytes of the complete object (in memory or in its file) */
  uint8_t *data;            /* memory storage, see above */
  uint32_t accepting;       /* 1: packets of the object are stored */
  uint32_t state;           /* PEMU_FLUTE_OBJECT_* */
  uint32_t storage;         /* PEMU_FLUTE_STORAGE_* */
  uint32_t withdrawal_mark; /* internal */
  char content_type[PEMU_FLUTE_CONTENT_TYPE_SIZE];
  char content_location[PEMU_FLUTE_CONTENT_LOCATION_SIZE];
  char file_path[PEMU_FLUTE_FILE_PATH_SIZE]; /* file storage; the decompressed file once unpacked */
  pemu_flute_session *session;
  uint32_t user_value;
} pemu_flute_object_message;

/* ---- Task ------------------------------------------------------------------ */

/* Where session directories are made: <directory>/<session number>/flute/
 * <address>_<port>_<tsi>/. Set before sessions with file storage start. */
PEMU_API int pemu_flute_set_data_directory(const char *directory);
/* Creates the FLUTER task (queue 9); 0, or 1 when it runs already or
 * cannot be created. pemu_flute_task_start is the same call, paired with
 * pemu_flute_task_stop for the manager. */
PEMU_API int pemu_flute_task_create(void);
PEMU_API int pemu_flute_task_start(void);
/* Stops the task, waits for its thread, closes the sessions it left open
 * and frees its record; 0 (also when it does not run). */
PEMU_API int pemu_flute_task_stop(void);

/* Fills the start request's destination address, port and TSI from the
 * FLUTE stream of the description; 0 found, 1 not found (2 bad argument). */
PEMU_API int pemu_flute_sdp_to_session(pemu_sdp_document *sdp, pemu_flute_session_start_request *request);
/* 1 when both requests exist, their flags are equal and their destination
 * addresses agree in the first 48 characters; 0 otherwise. */
PEMU_API int pemu_flute_compare_sessions(const pemu_flute_session_start_request *a,
                                         const pemu_flute_session_start_request *b);

/* Runs a session over a recorded capture instead of a socket: each datagram
 * is a 2-byte big-endian length and that many bytes. Events go to the
 * request's reply queue as they would from the task; the session is stopped
 * at the end of the capture (the report at the end included). 0, or 1 when
 * the session cannot be made. */
PEMU_API int pemu_flute_session_replay(const pemu_flute_session_start_request *request, const uint8_t *capture,
                                       size_t length);

/* ---- LCT/ALC packets ------------------------------------------------------- */

/* FEC Object Transmission Information of EXT_FTI (Compact No-Code). */
typedef struct pemu_flute_fti {
  uint64_t transfer_length;  /* 48 bits */
  uint32_t symbol_length;    /* E */
  uint32_t max_block_length; /* B */
} pemu_flute_fti;

/* Source blocks of an object (blocking algorithm of RFC 5052). */
typedef struct pemu_flute_blocking {
  uint32_t symbols;      /* T */
  uint32_t blocks;       /* N */
  uint32_t large_length; /* A_large */
  uint32_t small_length; /* A_small */
  uint32_t large_blocks; /* I; the other N - I blocks are small */
} pemu_flute_blocking;

/* Why a packet is dropped. */
#define PEMU_FLUTE_DROP_SHORT 1u     /* shorter than its fixed header or payload id */
#define PEMU_FLUTE_DROP_VERSION 2u   /* LCT version other than 1 */
#define PEMU_FLUTE_DROP_LENGTH 3u    /* header length outside the packet or the fixed header */
#define PEMU_FLUTE_DROP_EXTENSION 4u /* an extension of length 0, past the header or too short */
#define PEMU_FLUTE_DROP_TOI 5u       /* a TOI wider than 32 bits */
#define PEMU_FLUTE_DROP_ENCODING 6u  /* a content encoding other than none or gzip */

/* TSI of a packet that carries none. */
#define PEMU_FLUTE_TSI_ABSENT 0x0FFFFFFEu

typedef struct pemu_flute_lct_header {
  uint32_t version;
  uint32_t tsi;              /* PEMU_FLUTE_TSI_ABSENT without a 2- or 4-byte TSI */
  uint32_t toi;              /* 0 without a TOI field */
  uint32_t codepoint;        /* the FEC Encoding ID in FLUTE */
  uint32_t close_session;    /* A flag */
  uint32_t close_object;     /* B flag */
  uint32_t header_length;    /* bytes */
  uint32_t has_fti;
  pemu_flute_fti fti;
  uint32_t has_fdt_instance;
  uint32_t fdt_instance_id;  /* 20 bits */
  uint32_t has_content_encoding;
  uint32_t content_encoding; /* 0 none, 3 gzip */
  const uint8_t *payload;    /* the bytes behind the header */
  uint32_t payload_length;
} pemu_flute_lct_header;

/* Reads the LCT header and its extensions; 0 with the header filled, or a
 * PEMU_FLUTE_DROP_* reason. Never reads outside the packet. */
PEMU_API int pemu_flute_lct_parse(const uint8_t *packet, size_t length, pemu_flute_lct_header *header);
/* Splits an object into source blocks; 0, or 2 when the transfer length,
 * E or B is 0, the length exceeds 32 bits or needs more than
 * PEMU_FLUTE_MAX_SYMBOLS symbols. */
PEMU_API int pemu_flute_blocking_compute(const pemu_flute_fti *fti, pemu_flute_blocking *blocking);
/* Places the symbol (SBN, ESI) of a Compact No-Code payload in the object:
 * its index, byte offset and the length it must have (E, or less for the
 * object's last symbol); 0, or 1 when the block or symbol lies outside the
 * object. */
PEMU_API int pemu_flute_symbol_locate(const pemu_flute_fti *fti, const pemu_flute_blocking *blocking, uint32_t sbn,
                                      uint32_t esi, uint32_t *index, uint32_t *offset, uint32_t *length);

PEMU_END_DECLS

#endif
