// Byte ring over a caller-owned record; one byte stays unused so that equal
// indexes always mean empty.
#include <cstring>

#include "zemta/pemu_bits.h"
#include "zemta/pemu_runtime.h"

namespace {

// Stores bytes in a ring whose storage is allocated by init and released by free. Writes advance
// write_index and reads advance read_index, both wrapping at capacity, and the fill level is
// derived from the two. With capacity 8, write_index 2 and read_index 6, (2 + 8 - 6) % 8 = 4 bytes
// are held; adding capacity first keeps the difference from going below zero.
uint32_t bytes_held(const pemu_circular_buffer *ring) {
  if (ring->capacity == 0) return 0;
  return static_cast<uint32_t>(
      (uint64_t{ring->write_index} + ring->capacity - ring->read_index) % ring->capacity);
}

uint32_t bytes_free(const pemu_circular_buffer *ring) {
  if (ring->capacity == 0) return 0;
  return ring->capacity - 1 - bytes_held(ring);
}

}  // namespace

extern "C" {

// The ring can hold capacity - 1 bytes, so a capacity of 1 is accepted but has no room for data.
// An earlier storage block is not released here.
PEMU_API int pemu_circular_buffer_init(pemu_circular_buffer *ring, uint32_t capacity) {
  if (!ring || capacity == 0) return PEMU_ERR_ARGUMENT;
  auto *storage = static_cast<uint8_t *>(pemu_mem_calloc(capacity));
  if (!storage) return PEMU_ERR_FAIL;
  ring->capacity = capacity;
  ring->storage = storage;
  ring->write_index = 0;
  ring->read_index = 0;
  return PEMU_OK;
}

PEMU_API int pemu_circular_buffer_free(pemu_circular_buffer *ring) {
  if (!ring) return PEMU_ERR_ARGUMENT;
  pemu_mem_free(ring->storage);
  // Zeroing the record leaves capacity 0 and no storage, so later reads and non-empty writes fail
  // until init is called again.
  std::memset(ring, 0, sizeof *ring);
  return PEMU_OK;
}

PEMU_API int pemu_circular_buffer_write(pemu_circular_buffer *ring, const void *bytes,
                                        uint32_t count) {
  if (!ring || (!bytes && count > 0)) return PEMU_ERR_ARGUMENT;
  if (count == 0) return PEMU_OK;
  // A write is all or nothing: if count does not fit, no byte is stored.
  if (!ring->storage || count > bytes_free(ring)) return PEMU_ERR_FAIL;
  const auto *source = static_cast<const uint8_t *>(bytes);
  uint32_t up_to_end = ring->capacity - ring->write_index;
  // With capacity 8, write_index 6 and count 3, 2 bytes go to the end and 1 to the start, and the
  // index becomes 9 % 8 = 1.
  uint32_t first = count < up_to_end ? count : up_to_end;
  std::memcpy(ring->storage + ring->write_index, source, first);
  std::memcpy(ring->storage, source + first, count - first);
  ring->write_index = static_cast<uint32_t>((uint64_t{ring->write_index} + count) % ring->capacity);
  return PEMU_OK;
}

PEMU_API int pemu_circular_buffer_read(pemu_circular_buffer *ring, void *buffer, uint32_t count,
                                       uint32_t *count_read) {
  if (!ring || !count_read || (!buffer && count > 0)) return PEMU_ERR_ARGUMENT;
  *count_read = 0;
  uint32_t held = bytes_held(ring);
  // An empty ring is a failure even for count 0. Otherwise a read may return fewer bytes than
  // asked for, and count_read tells how many.
  if (held == 0) return PEMU_ERR_FAIL;
  uint32_t taken = count < held ? count : held;
  auto *target = static_cast<uint8_t *>(buffer);
  uint32_t up_to_end = ring->capacity - ring->read_index;
  uint32_t first = taken < up_to_end ? taken : up_to_end;
  if (taken > 0) {
    std::memcpy(target, ring->storage + ring->read_index, first);
    std::memcpy(target + first, ring->storage, taken - first);
  }
  ring->read_index = static_cast<uint32_t>((uint64_t{ring->read_index} + taken) % ring->capacity);
  *count_read = taken;
  return PEMU_OK;
}

PEMU_API int pemu_circular_buffer_size(const pemu_circular_buffer *ring, uint32_t *count) {
  if (!ring || !count) return PEMU_ERR_ARGUMENT;
  *count = bytes_held(ring);
  return PEMU_OK;
}

}  // extern "C"
