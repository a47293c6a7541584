/* Big-endian field readers, a bit-field extractor, bit arrays, a byte ring
 * and a blocking ring of fixed-size records for passing data between a
 * writer thread and a reader thread. */
#ifndef ZEMTA_PEMU_BITS_H
#define ZEMTA_PEMU_BITS_H

#include "pemu_base.h"
#include "pemu_runtime.h"

PEMU_BEGIN_DECLS

/* ---- Field readers (most significant bit first) ------------------------- */

PEMU_API uint8_t pemu_bit_get8(const uint8_t *bytes);
PEMU_API uint16_t pemu_bit_get16(const uint8_t *bytes);
PEMU_API uint32_t pemu_bit_get24(const uint8_t *bytes);
PEMU_API uint32_t pemu_bit_get32(const uint8_t *bytes);

/* The count bits (0 to 32) starting at bit_offset of the buffer, most
 * significant first; 0. 4 for a null buffer or out pointer or a count
 * above 32. Reads the bytes that hold the field and no others. */
PEMU_API int pemu_get_bits_c(const uint8_t *buffer, uint32_t bit_offset, uint32_t count,
                             uint32_t *value);

/* Number of up to four 7-bit groups, most significant first; bit 0x80 of a
 * byte means another byte follows. 0 with the value and the bytes used; 1
 * when the fourth byte still has 0x80 set (28 bits kept, 4 bytes counted);
 * 4 for a null pointer. Reads at most 4 bytes. */
PEMU_API int pemu_bit_get_vluint8(const uint8_t *buffer, uint32_t *value, uint32_t *bytes_used);

/* Reverse the byte order in place; null is ignored. */
PEMU_API void pemu_bit_swap16(uint16_t *value);
PEMU_API void pemu_bit_swap32(uint32_t *value);

/* ---- Bit arrays: bit n is 1 << (n % 8) of byte n / 8 ----------------------- */

PEMU_API void pemu_bit_array_set(uint8_t *array, uint32_t n);
/* 1 when bits 0 to n - 1 are all set (n = 0 gives 1), else 0. */
PEMU_API int pemu_bit_array_all(const uint8_t *array, uint32_t n);
/* 1 when any of bits 0 to n - 1 is set, else 0. */
PEMU_API int pemu_bit_array_any(const uint8_t *array, uint32_t n);

/* Quotient rounded up; 0 when the divisor is 0. */
PEMU_API uint32_t pemu_div_ceil(uint32_t dividend, uint32_t divisor);

/* ---- Byte ring (owned by the caller, no lock) ------------------------------ */

/* Empty when the indexes are equal; holds at most capacity - 1 bytes. */
typedef struct pemu_circular_buffer {
  uint32_t capacity;    /* storage size in bytes */
  uint8_t *storage;
  uint32_t write_index;
  uint32_t read_index;
} pemu_circular_buffer;

/* Empty ring with a storage of capacity bytes; 0. 2 for a null ring or a
 * capacity of 0, 1 when memory runs out. */
PEMU_API int pemu_circular_buffer_init(pemu_circular_buffer *ring, uint32_t capacity);
/* Frees the storage and zeroes the record; 0. */
PEMU_API int pemu_circular_buffer_free(pemu_circular_buffer *ring);
/* Appends all count bytes, or nothing and 1 when they do not fit. */
PEMU_API int pemu_circular_buffer_write(pemu_circular_buffer *ring, const void *bytes,
                                        uint32_t count);
/* Takes up to count bytes in order: 0 with the number taken; 1 with 0 when
 * the ring is empty. */
PEMU_API int pemu_circular_buffer_read(pemu_circular_buffer *ring, void *buffer, uint32_t count,
                                       uint32_t *count_read);
/* Number of bytes held; 0. */
PEMU_API int pemu_circular_buffer_size(const pemu_circular_buffer *ring, uint32_t *count);

/* ---- Blocking ring of fixed-size records ---------------------------------- */

#define PEMU_RING_BUFFER_NAME_SIZE 128

struct pemu_ring_buffer;

/* Called with a record that is discarded unread (overwritten or flushed). */
typedef void (*pemu_ring_buffer_release_fn)(void *record);

typedef struct pemu_ring_buffer_ops {
  int (*write)(struct pemu_ring_buffer *ring, const void *record, int block, int *stopped);
  int (*read)(struct pemu_ring_buffer *ring, void *buffer, int block, int *end,
              uint32_t timeout_ms);
  int (*alloc)(struct pemu_ring_buffer **ring, uint32_t slot_count, uint32_t slot_size,
               const char *name, pemu_ring_buffer_release_fn release);
  int (*dealloc)(struct pemu_ring_buffer **ring);
} pemu_ring_buffer_ops;

/* Made for one writer thread and one reader thread; eof, stop_writing and
 * dealloc may come from any thread. The mutex guards every field below it. */
typedef struct pemu_ring_buffer {
  char name[PEMU_RING_BUFFER_NAME_SIZE];
  uint32_t slot_count;
  uint32_t slot_size;
  uint8_t *slots;          /* slot_count * slot_size bytes */
  uint8_t *full;           /* one flag per slot */
  uint32_t write_index;
  uint32_t read_index;
  pemu_cond data_available;  /* manual-reset, created unsignalled */
  pemu_cond space_available; /* manual-reset, created unsignalled */
  pemu_mutex mutex;
  int32_t end_of_stream;
  int32_t stop_writing;
  pemu_ring_buffer_release_fn release; /* optional */
  int32_t reader_waiting;
  int32_t writer_waiting;
  pemu_ring_buffer_ops ops;
} pemu_ring_buffer;

/* New empty ring; 1 when the name has 127 bytes or more or memory runs out
 * (nothing is left allocated), 2 for a null out pointer, no slots or an
 * empty slot size. A null name is the empty name. */
PEMU_API int pemu_ring_buffer_alloc(pemu_ring_buffer **ring, uint32_t slot_count,
                                    uint32_t slot_size, const char *name,
                                    pemu_ring_buffer_release_fn release);

/* Stores one record of slot_size bytes. When the stop-writing flag is set
 * it is cleared, *stopped becomes 1 and nothing is stored. When the ring is
 * full: without block the oldest record is released and replaced (the
 * reader then gets the remaining records in order), with block the call
 * waits for space or for the stop-writing flag. 1 for a null ring, 2 for a
 * null record; otherwise 0. stopped may be null. */
PEMU_API int pemu_ring_buffer_write(pemu_ring_buffer *ring, const void *record, int block,
                                    int *stopped);

/* Takes the oldest record into buffer: 0 with *end 0. Once the stream has
 * ended and every record is read: 0 with *end 1, and the ring is reset for
 * a new stream. 23 when not blocking and the ring is empty; 37 when the
 * time-out (ms, 0: no limit) passed; 1 for a null ring or when a wait
 * fails; 2 for a null buffer. end may be null. */
PEMU_API int pemu_ring_buffer_read(pemu_ring_buffer *ring, void *buffer, int block, int *end,
                                   uint32_t timeout_ms);

/* Marks the stream as ended and wakes a waiting reader; 0, or 1 when
 * signalling fails. */
PEMU_API int pemu_ring_buffer_eof(pemu_ring_buffer *ring);

/* The next write stores nothing and reports stopped; a writer that waits
 * for space returns at once the same way. 0. */
PEMU_API int pemu_ring_buffer_stop_writing(pemu_ring_buffer *ring);

/* Releases every record held, empties the ring, clears the end and stop
 * flags and wakes a waiting writer; 0, or 1 when the mutex fails. */
PEMU_API int pemu_ring_buffer_flush(pemu_ring_buffer *ring);

/* Ends the stream, waits until calls running on other threads have
 * returned, releases the records held, frees the ring and stores null.
 * 1 when a handle cannot be closed (the ring is freed all the same). */
PEMU_API int pemu_ring_buffer_dealloc(pemu_ring_buffer **ring);

PEMU_END_DECLS

#endif
