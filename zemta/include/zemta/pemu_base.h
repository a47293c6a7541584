/* Common definitions of the middleware runtime: export marks and status codes. */
#ifndef ZEMTA_PEMU_BASE_H
#define ZEMTA_PEMU_BASE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define PEMU_EXPORT __attribute__((visibility("default")))
#else
#define PEMU_EXPORT
#endif

#ifdef __cplusplus
#define PEMU_BEGIN_DECLS extern "C" {
#define PEMU_END_DECLS }
#else
#define PEMU_BEGIN_DECLS
#define PEMU_END_DECLS
#endif

/* Every exported runtime function is declared with PEMU_API. */
#define PEMU_API PEMU_EXPORT

/* Status codes: 0 is success, small positive numbers are failures. */
enum {
  PEMU_OK = 0,
  PEMU_ERR_FAIL = 1,          /* generic failure */
  PEMU_ERR_ARGUMENT = 2,      /* bad argument */
  PEMU_ERR_NO_RECORD = 3,     /* no manager record or no ESG interface */
  PEMU_ERR_BAD_ARGS = 4,      /* provider not usable (client API) or bad arguments (readers, lists) */
  PEMU_ERR_NOT_FOUND = 5,     /* nothing found */
  PEMU_ERR_UNKNOWN_EVENT = 7, /* unknown event id */
  PEMU_ERR_NOT_OFFERED = 11,  /* operation not offered */
  PEMU_ERR_WOULD_BLOCK = 23,  /* nothing available without blocking */
  PEMU_ERR_TOO_BIG = 28,      /* value does not fit */
  PEMU_ERR_MAP = 36,          /* mapping or file open failure */
  PEMU_ERR_TIMEOUT = 37,      /* time-out of a queue, latch or socket */
  PEMU_ERR_NO_ROW = 45,       /* no row found, or end of text */
  PEMU_ERR_DISK_FULL = 46     /* a write failed because the disk is full */
};

#endif
