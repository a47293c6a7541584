/* Runtime base: counted memory, locks, latches, threads, the thread-local
 * task identity, dynamic libraries, clocks and broadcast time conversions. */
#ifndef ZEMTA_PEMU_RUNTIME_H
#define ZEMTA_PEMU_RUNTIME_H

#include <time.h>

#include "pemu_base.h"

PEMU_BEGIN_DECLS

/* ---- Memory ---------------------------------------------------------- */

/* Zero-filled block; null when the heap is exhausted. */
PEMU_API void *pemu_mem_calloc(size_t size);
/* Resizes a block of pemu_mem_calloc (null acts like calloc). */
PEMU_API void *pemu_mem_realloc(void *block, size_t size);
/* Releases a block of the runtime; null is allowed. Returns 0. */
PEMU_API int pemu_mem_free(void *block);
/* Blocks and bytes currently handed out by the counted allocator. */
PEMU_API void pemu_mem_usage(uint64_t *blocks, uint64_t *bytes);

/* ---- Recursive mutex and manual-reset latch ----------------------------- */

typedef struct pemu_mutex_impl *pemu_mutex;
typedef struct pemu_cond_impl *pemu_cond;

PEMU_API int pemu_mutex_init(pemu_mutex *mutex);
PEMU_API int pemu_mutex_destroy(pemu_mutex *mutex);
PEMU_API int pemu_mutex_lock(pemu_mutex *mutex);
PEMU_API int pemu_mutex_trylock(pemu_mutex *mutex);
/* 1 when the caller does not own the mutex. */
PEMU_API int pemu_mutex_unlock(pemu_mutex *mutex);

PEMU_API int pemu_cond_init(pemu_cond *cond);
PEMU_API int pemu_cond_destroy(pemu_cond *cond);
/* Sets the latch; it stays set until a successful wait clears it. */
PEMU_API int pemu_cond_signal(pemu_cond *cond);
/* Waits until set (timeout_ms 0: no limit), then clears it: 0; 37 on time-out. */
PEMU_API int pemu_cond_wait(pemu_cond *cond, uint32_t timeout_ms);

/* ---- Threads ------------------------------------------------------------ */

typedef struct pemu_thread_impl *pemu_thread;
typedef uint32_t (*pemu_thread_routine)(void *argument);

/* Starts a thread at once; null on failure. */
PEMU_API pemu_thread pemu_thread_create(pemu_thread_routine routine, void *argument);
/* Same as pemu_thread_create; the priority is left as it is. */
PEMU_API pemu_thread pemu_thread_create_lowprio(pemu_thread_routine routine, void *argument);
/* Names the calling thread for tools that list threads (ps, top, gdb,
 * the benchmarks' wake-up counts); cut to 15 characters. */
PEMU_API void pemu_thread_set_name(const char *name);
/* Waits for the thread's end, releases the handle and stores null; 0.
 * A null handle returns 0 at once. */
PEMU_API int pemu_thread_join(pemu_thread *thread);
/* Asks the thread to stop (see pemu_thread_stop_requested) and joins it.
 * A thread is never killed: one killed by force would keep its locks, so
 * a thread that ignores the request is waited for until it ends. */
PEMU_API int pemu_thread_destroy(pemu_thread *thread);
/* Lets the thread run to its end without anyone joining it; the handle is
 * released then and null is stored. For an owner that ends on the thread
 * itself. 0. */
PEMU_API int pemu_thread_detach(pemu_thread *thread);
/* 1 when pemu_thread_destroy has asked the calling thread to stop, else 0. */
PEMU_API int pemu_thread_stop_requested(void);

/* ---- Thread-local task identity ----------------------------------------- */

struct pemu_task;

typedef struct pemu_task_info {
  uint32_t id;            /* task id, also the id of the task's queue */
  const char *name;       /* task name */
  struct pemu_task *task; /* task descriptor; null outside a task */
} pemu_task_info;

/* Id and name of the thread that starts the middleware. */
#define PEMU_TASK_CLIENT_ID 13u
#define PEMU_TASK_CLIENT_NAME "CLIENT"

/* Gives the calling thread the identity {13, "CLIENT", null}; 0. */
PEMU_API int pemu_task_init(void);
/* Frees the calling thread's identity, if any. */
PEMU_API int pemu_task_deinit(void);
/* Stores the caller's identity (or null); 0 when there is one, else 1. */
PEMU_API int pemu_task_current_info(pemu_task_info **info);
/* Gives the calling thread an identity (a copy is kept); null clears it.
 * Used by task threads when they start. */
PEMU_API int pemu_task_set_current_info(const pemu_task_info *info);

/* ---- Dynamic libraries -------------------------------------------------- */

typedef void *pemu_dl_handle;

PEMU_API int pemu_dl_open(const char *path, pemu_dl_handle *handle);
PEMU_API int pemu_dl_sym(pemu_dl_handle handle, const char *name, void **function);
PEMU_API int pemu_dl_close(pemu_dl_handle handle);
/* Whether a library offers a symbol, read from its file without loading it
 * (loading runs its initialisers and brings in all it links): 0 when its
 * dynamic symbol table defines name, 1 when it does not, 2 when that cannot
 * be read (no such file, not a 64-bit ELF file of this machine's byte
 * order, no section table): only loading it can tell then. */
PEMU_API int pemu_dl_offers(const char *path, const char *name);
/* The same for an ELF image in memory. */
PEMU_API int pemu_dl_image_offers(const uint8_t *image, size_t size, const char *name);

/* ---- Clocks ------------------------------------------------------------- */

/* Current UTC seconds since 1970; 1 when the clock cannot be read. */
PEMU_API int pemu_time_get_system_time(uint32_t *seconds);
/* Monotonic milliseconds, 32 bits (wraps after about 49.7 days). */
PEMU_API uint32_t pemu_time_get_tick(uint32_t *ms);
PEMU_API void pemu_time_sleep(uint32_t ms);

/* ---- Calendar and broadcast time conversions ------------------------------ */

#define PEMU_DATE_TIME_STR_SIZE 22

/* Writes "YYYY-MM-DDThh:mm:ss" (UTC) into a buffer of 22 bytes. */
PEMU_API int pemu_time_to_date_time_str(uint32_t seconds, char *buffer);
PEMU_API int64_t pemu_mkgmtime(struct tm *utc);
PEMU_API int64_t pemu_mktime(struct tm *local);
PEMU_API int pemu_gmtime_s(struct tm *out, int64_t seconds);
PEMU_API int pemu_localtime_s(struct tm *out, int64_t seconds);

/* DVB UTC_time: MJD in host byte order, then hour, minute, second in BCD. */
typedef struct pemu_utc_time {
  uint16_t mjd;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
} pemu_utc_time;

PEMU_API int pemu_utc_time_to_pemu_time(const pemu_utc_time *utc, uint32_t *seconds);
PEMU_API int pemu_convert_ntp_time_to_utc_time(uint32_t ntp_seconds, uint32_t *seconds);
PEMU_API int pemu_convert_esg_time_to_utc_time(const char *text, uint32_t *seconds);
PEMU_API int pemu_convert_esg_time_to_epoch(const char *text, uint32_t *seconds);

PEMU_END_DECLS

#endif
