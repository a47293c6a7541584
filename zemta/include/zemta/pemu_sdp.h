/* SDP session descriptions (RFC 4566): a line reader that walks the text
 * in place, classifies each line by its type letter, splits the lines it
 * knows into fields and offers getters for the current line's fields.
 * Every getter is bounded by the current line and by the caller's buffer. */
#ifndef ZEMTA_PEMU_SDP_H
#define ZEMTA_PEMU_SDP_H

#include "pemu_base.h"
#include "pemu_file.h"

PEMU_BEGIN_DECLS

/* Line types, by the line's first letter. */
enum {
  PEMU_SDP_LINE_VERSION = 0,     /* v */
  PEMU_SDP_LINE_ORIGIN = 1,      /* o */
  PEMU_SDP_LINE_SESSION_NAME = 2,/* s */
  PEMU_SDP_LINE_INFORMATION = 3, /* i */
  PEMU_SDP_LINE_URI = 4,         /* u */
  PEMU_SDP_LINE_EMAIL = 5,       /* e */
  PEMU_SDP_LINE_PHONE = 6,       /* p */
  PEMU_SDP_LINE_CONNECTION = 7,  /* c */
  PEMU_SDP_LINE_BANDWIDTH = 8,   /* b */
  PEMU_SDP_LINE_TIME_ZONE = 9,   /* z */
  PEMU_SDP_LINE_ATTRIBUTE = 11,  /* a */
  PEMU_SDP_LINE_TIMING = 12,     /* t */
  PEMU_SDP_LINE_REPEAT = 13,     /* r */
  PEMU_SDP_LINE_MEDIA = 14,      /* m */
  PEMU_SDP_LINE_OTHER = 15       /* any other letter, k included */
};

/* Media types of an m= line, from its first word (either case). */
enum {
  PEMU_SDP_MEDIA_VIDEO = 1,
  PEMU_SDP_MEDIA_AUDIO = 2,
  PEMU_SDP_MEDIA_APPLICATION = 3,
  PEMU_SDP_MEDIA_DATA = 4,
  PEMU_SDP_MEDIA_CONTROL = 8,
  PEMU_SDP_MEDIA_OTHER = 9
};

/* Stream kinds of pemu_sdp_get_media_info. The media types 1 to 4 find the
 * first media section of that type; the kinds 5 to 8 look for the
 * attribute that carries their value. */
enum {
  PEMU_SDP_STREAM_STKM = 5,      /* a=stkmstream:<n>; value: uint32_t* */
  PEMU_SDP_STREAM_STKM_FMTP = 6, /* a=fmtp:<fmt> vnd.oma.bcast.stkm streamid=<n>; value: uint32_t* */
  PEMU_SDP_STREAM_FLUTE = 7,     /* a=flute-tsi:<n>; value: uint32_t* */
  PEMU_SDP_STREAM_CONTROL = 8    /* a=control:<text>; value: the const char* text to match */
};

/* Bytes of an address that pemu_sdp_get_media_info uses at most. */
#define PEMU_SDP_ADDRESS_SIZE 48

/* Reader state, owned by the caller; zero it or load it before use. A null
 * position means "not known". */
typedef struct pemu_sdp_document {
  const char *text;        /* first byte of the text */
  const char *text_end;    /* just past the last byte */
  size_t text_length;
  const char *line;        /* current line; null before the first line */
  const char *cursor;      /* where the next line is searched from */
  const char *line_end;    /* the line's first CR or LF, or the text's end */
  const char *value;       /* after "=" and blanks; null without "=" */
  const char *field;       /* first field (c=, m=) or attribute name (a=) */
  const char *field_end;
  const char *attribute_value; /* a= lines: after ":" and blanks */
  const char *attribute_value_end;
  uint32_t media_type;     /* of the last m= line */
  uint32_t line_type;      /* PEMU_SDP_LINE_*; meaningful while line is set */
  pemu_file file;          /* mapped file of pemu_sdp_load_file */
  uint32_t mapped;         /* 1 when text is the mapped file */
} pemu_sdp_document;

/* Maps the file read-only and sets the document before its first line; 0.
 * 1 for a null path, 36 when mapping fails, 4 for a null document. */
PEMU_API int pemu_sdp_load_file(pemu_sdp_document *doc, const char *path);
/* Sets the document on the caller's text (not copied); 0 (4 for a null
 * document or a null text with a length). */
PEMU_API int pemu_sdp_load_string(pemu_sdp_document *doc, const char *text, size_t length);
/* Unmaps a mapped file and zeroes the document; 0. 4 for a null document,
 * 1 when unmapping fails. */
PEMU_API int pemu_sdp_release_document(pemu_sdp_document *doc);
/* Back before the first line; 0. */
PEMU_API int pemu_sdp_rewind(pemu_sdp_document *doc);
/* Moves to the next line, classifies and splits it; 0, or 45 when there is
 * no further line. Lines end in LF or CR LF. */
PEMU_API int pemu_sdp_descriptor_next(pemu_sdp_document *doc);

/* The current line's value (after "=" and blanks, up to the line end), cut
 * to size - 1 bytes and terminated; 0. 1 when there is no current line, no
 * "=" or no room. */
PEMU_API int pemu_sdp_get_descriptor_value(pemu_sdp_document *doc, char *buffer, size_t size);
/* 1 when the current line is an a= line whose attribute name is `name`. */
PEMU_API int pemu_sdp_attribute_is(pemu_sdp_document *doc, const char *name);
/* The attribute value of an a= line, cut to size - 1 bytes; 0. 1 for other
 * lines or a size of 0. */
PEMU_API int pemu_sdp_attribute_get_value(pemu_sdp_document *doc, char *buffer, size_t size);
/* For a=rtpmap:<pt> <name>/<rate>[/<params>]: the payload type, the
 * encoding name (cut to size - 1) and the clock rate; 0. 1 for other lines,
 * a missing or non-numeric field, or a field longer than 127 bytes. */
PEMU_API int pemu_sdp_attribute_get_rtpmap_info(pemu_sdp_document *doc, uint32_t *payload_type, char *name,
                                                size_t size, uint32_t *clock_rate);
/* For a c= line: the address (third field) without its "/" suffix (TTL or
 * count), cut to size - 1; 0. 1 for other lines or a missing address. */
PEMU_API int pemu_sdp_connection_get_dst_addr(pemu_sdp_document *doc, char *buffer, size_t size);
/* For an m= line: the port field (second field, count suffix included)
 * whole; 0. 28 (buffer emptied) when it does not fit; 1 for other lines. */
PEMU_API int pemu_sdp_media_get_port(pemu_sdp_document *doc, char *buffer, size_t size);
/* For an o= line: a new text (free with pemu_mem_free) joining username,
 * session id, network type, address type and address without separators;
 * 0. 1 for other lines or when a field is missing. */
PEMU_API int pemu_sdp_get_session_id(pemu_sdp_document *doc, char **id);
/* For an o= line: the session version (third field), cut to size - 1; 0.
 * 1 otherwise. */
PEMU_API int pemu_sdp_get_session_version(pemu_sdp_document *doc, char *buffer, size_t size);
/* For a t= line: start and stop as seconds since 1970 (NTP seconds less
 * 2208988800; 0 stays 0, unbounded). Either output may be null; 0. 1 for
 * other lines, a value that is not a decimal of at most 11 digits, or a
 * time outside 1970 to 2106. */
PEMU_API int pemu_sdp_get_times(pemu_sdp_document *doc, uint32_t *start, uint32_t *stop);
/* For an r= line of at least three fields: interval, active duration and
 * a new array (free with pemu_mem_free) of the *count offsets, in seconds;
 * 0. 1 otherwise, also for a field that is not a typed time. */
PEMU_API int pemu_sdp_get_repeat(pemu_sdp_document *doc, uint32_t *interval, uint32_t *duration,
                                 uint32_t **offsets, uint32_t *count);
/* A typed time: a decimal followed by nothing (seconds) or by "d", "h" or
 * "m" (days, hours, minutes); 0, or 1 when it is malformed or exceeds 32
 * bits. */
PEMU_API int pemu_sdp_typed_time(const char *text, size_t length, uint32_t *seconds);

/* Scans the whole description for a stream of the kind (PEMU_SDP_STREAM_*
 * or a media type 1 to 4) and gives its multicast address, its port field
 * and for the kinds 5 to 7 its number in *(uint32_t *)value; for kind 8,
 * value is the control text to match. 0 when found; 1 when not found or a
 * c= line cannot be read; 28 when the address or port does not fit the
 * caller's buffer; 2 for a bad kind or argument. The document is left
 * before its first line. */
PEMU_API int pemu_sdp_get_media_info(pemu_sdp_document *doc, uint32_t kind, char *address,
                                     size_t address_size, char *port, size_t port_size, void *value);

PEMU_END_DECLS

#endif
