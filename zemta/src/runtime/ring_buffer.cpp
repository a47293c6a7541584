// Blocking ring of fixed-size records between one writer and one reader
// thread. The waiting flags are set and tested under the ring's mutex and
// every wake-up is signalled while it is held, so no waiter is missed and no
// signal touches a ring that dealloc has already freed.
#include <cstring>

#include "zemta/pemu_bits.h"
#include "zemta/pemu_runtime.h"

namespace {

// The record handed out is the first member, so a ring pointer converts
// back to its state. The rest is bookkeeping that lets dealloc wait for
// calls still running on other threads.
struct ring_state {
  pemu_ring_buffer ring;
  uint32_t callers;  // read and write calls inside the ring
  bool closing;      // dealloc has begun
  pemu_cond drained; // signalled when the last caller leaves while closing
};

ring_state *state_of(pemu_ring_buffer *ring) { return reinterpret_cast<ring_state *>(ring); }

uint8_t *slot_at(pemu_ring_buffer *ring, uint32_t index) {
  return ring->slots + static_cast<size_t>(index) * ring->slot_size;
}

uint32_t next_index(const pemu_ring_buffer *ring, uint32_t index) {
  return index + 1 == ring->slot_count ? 0 : index + 1;
}

void enter(pemu_ring_buffer *ring) { ++state_of(ring)->callers; }

void leave(pemu_ring_buffer *ring) {
  ring_state *state = state_of(ring);
  --state->callers;
  if (state->closing && state->callers == 0) pemu_cond_signal(&state->drained);
}

// Caller holds the mutex.
void flush_locked(pemu_ring_buffer *ring) {
  for (uint32_t i = 0; i < ring->slot_count; ++i) {
    if (!ring->full[i]) continue;
    if (ring->release) ring->release(slot_at(ring, i));
    ring->full[i] = 0;
  }
  ring->write_index = 0;
  ring->read_index = 0;
  ring->end_of_stream = 0;
  ring->stop_writing = 0;
  if (ring->writer_waiting) pemu_cond_signal(&ring->space_available);
}

// Caller holds the mutex; the slot at the write index is free or is
// being overwritten.
void store_locked(pemu_ring_buffer *ring, const void *record) {
  uint32_t index = ring->write_index;
  std::memcpy(slot_at(ring, index), record, ring->slot_size);
  ring->full[index] = 1;
  ring->writer_waiting = 0;
  ring->write_index = next_index(ring, index);
  if (ring->reader_waiting) pemu_cond_signal(&ring->data_available);
}

// Caller holds the mutex; the ring is full, so the write index is also the
// read index. The oldest record is dropped and the reader moves on to the
// next one, keeping the order of the records it still gets.
void drop_oldest_locked(pemu_ring_buffer *ring) {
  uint32_t index = ring->write_index;
  if (ring->release) ring->release(slot_at(ring, index));
  ring->full[index] = 0;
  if (ring->read_index == index) ring->read_index = next_index(ring, index);
}

// Caller holds the mutex; the slot at the read index is full.
void take_locked(pemu_ring_buffer *ring, void *buffer) {
  uint32_t index = ring->read_index;
  std::memcpy(buffer, slot_at(ring, index), ring->slot_size);
  ring->full[index] = 0;
  ring->reader_waiting = 0;
  ring->read_index = next_index(ring, index);
  if (ring->writer_waiting) pemu_cond_signal(&ring->space_available);
}

// Milliseconds left of a time-out that began at start; 0 when it passed.
uint32_t time_left(uint32_t timeout_ms, uint32_t start) {
  uint32_t elapsed = pemu_time_get_tick(nullptr) - start;
  return elapsed >= timeout_ms ? 0 : timeout_ms - elapsed;
}

void release_handles(ring_state *state, int *result) {
  pemu_ring_buffer *ring = &state->ring;
  if (ring->mutex && pemu_mutex_destroy(&ring->mutex) != 0) *result = PEMU_ERR_FAIL;
  if (ring->data_available && pemu_cond_destroy(&ring->data_available) != 0)
    *result = PEMU_ERR_FAIL;
  if (ring->space_available && pemu_cond_destroy(&ring->space_available) != 0)
    *result = PEMU_ERR_FAIL;
  if (state->drained && pemu_cond_destroy(&state->drained) != 0) *result = PEMU_ERR_FAIL;
  pemu_mem_free(ring->slots);
  pemu_mem_free(ring->full);
  pemu_mem_free(state);
}

}  // namespace

extern "C" {

PEMU_API int pemu_ring_buffer_alloc(pemu_ring_buffer **ring, uint32_t slot_count,
                                    uint32_t slot_size, const char *name,
                                    pemu_ring_buffer_release_fn release) {
  if (!ring) return PEMU_ERR_ARGUMENT;
  *ring = nullptr;
  if (slot_count == 0 || slot_size == 0) return PEMU_ERR_ARGUMENT;
  if (!name) name = "";
  size_t name_length = strnlen(name, PEMU_RING_BUFFER_NAME_SIZE - 1);
  if (name_length >= PEMU_RING_BUFFER_NAME_SIZE - 1) return PEMU_ERR_FAIL;

  auto *state = static_cast<ring_state *>(pemu_mem_calloc(sizeof(ring_state)));
  if (!state) return PEMU_ERR_FAIL;
  pemu_ring_buffer *created = &state->ring;
  std::memcpy(created->name, name, name_length);
  created->slot_count = slot_count;
  created->slot_size = slot_size;
  created->release = release;
  created->ops.write = pemu_ring_buffer_write;
  created->ops.read = pemu_ring_buffer_read;
  created->ops.alloc = pemu_ring_buffer_alloc;
  created->ops.dealloc = pemu_ring_buffer_dealloc;

  size_t slot_bytes = static_cast<size_t>(slot_count) * slot_size;
  created->slots = static_cast<uint8_t *>(pemu_mem_calloc(slot_bytes));
  created->full = static_cast<uint8_t *>(pemu_mem_calloc(slot_count));
  pemu_mutex_init(&created->mutex);
  pemu_cond_init(&created->data_available);
  pemu_cond_init(&created->space_available);
  pemu_cond_init(&state->drained);
  if (!created->slots || !created->full || !created->mutex || !created->data_available ||
      !created->space_available || !state->drained) {
    int ignored = 0;
    release_handles(state, &ignored);
    return PEMU_ERR_FAIL;
  }
  *ring = created;
  return PEMU_OK;
}

PEMU_API int pemu_ring_buffer_write(pemu_ring_buffer *ring, const void *record, int block,
                                    int *stopped) {
  if (!ring) return PEMU_ERR_FAIL;
  if (stopped) *stopped = 0;
  if (!record) return PEMU_ERR_ARGUMENT;
  if (pemu_mutex_lock(&ring->mutex) != 0) return PEMU_ERR_FAIL;
  enter(ring);
  int result = PEMU_OK;
  for (;;) {
    if (ring->stop_writing) {
      ring->stop_writing = 0;
      ring->writer_waiting = 0;
      if (stopped) *stopped = 1;
      break;
    }
    if (state_of(ring)->closing) {
      ring->writer_waiting = 0;
      result = PEMU_ERR_FAIL;
      break;
    }
    if (!ring->full[ring->write_index]) {
      store_locked(ring, record);
      break;
    }
    if (!block) {
      drop_oldest_locked(ring);
      store_locked(ring, record);
      break;
    }
    ring->writer_waiting = 1;
    pemu_mutex_unlock(&ring->mutex);
    int waited = pemu_cond_wait(&ring->space_available, 0);
    pemu_mutex_lock(&ring->mutex);
    if (waited != 0) {
      ring->writer_waiting = 0;
      result = PEMU_ERR_FAIL;
      break;
    }
  }
  leave(ring);
  pemu_mutex_unlock(&ring->mutex);
  return result;
}

PEMU_API int pemu_ring_buffer_read(pemu_ring_buffer *ring, void *buffer, int block, int *end,
                                   uint32_t timeout_ms) {
  if (!ring) return PEMU_ERR_FAIL;
  if (end) *end = 0;
  if (!buffer) return PEMU_ERR_ARGUMENT;
  uint32_t start = pemu_time_get_tick(nullptr);
  if (pemu_mutex_lock(&ring->mutex) != 0) return PEMU_ERR_FAIL;
  enter(ring);
  int result = PEMU_OK;
  for (;;) {
    if (ring->full[ring->read_index]) {
      take_locked(ring, buffer);
      break;
    }
    // Records written before the end are all delivered first.
    if (ring->end_of_stream || state_of(ring)->closing) {
      if (end) *end = 1;
      ring->reader_waiting = 0;
      flush_locked(ring);
      break;
    }
    if (!block) {
      result = PEMU_ERR_WOULD_BLOCK;
      break;
    }
    uint32_t wait_ms = 0;
    if (timeout_ms != 0) {
      wait_ms = time_left(timeout_ms, start);
      if (wait_ms == 0) {
        result = PEMU_ERR_TIMEOUT;
        break;
      }
    }
    ring->reader_waiting = 1;
    pemu_mutex_unlock(&ring->mutex);
    int waited = pemu_cond_wait(&ring->data_available, wait_ms);
    pemu_mutex_lock(&ring->mutex);
    if (waited == PEMU_ERR_TIMEOUT) {
      result = PEMU_ERR_TIMEOUT;
      break;
    }
    if (waited != 0) {
      result = PEMU_ERR_FAIL;
      break;
    }
  }
  if (result != PEMU_OK) ring->reader_waiting = 0;
  leave(ring);
  pemu_mutex_unlock(&ring->mutex);
  return result;
}

PEMU_API int pemu_ring_buffer_eof(pemu_ring_buffer *ring) {
  if (!ring) return PEMU_ERR_FAIL;
  if (pemu_mutex_lock(&ring->mutex) != 0) return PEMU_ERR_FAIL;
  ring->end_of_stream = 1;
  int result = pemu_cond_signal(&ring->data_available) == 0 ? PEMU_OK : PEMU_ERR_FAIL;
  pemu_mutex_unlock(&ring->mutex);
  return result;
}

PEMU_API int pemu_ring_buffer_stop_writing(pemu_ring_buffer *ring) {
  if (!ring) return PEMU_ERR_FAIL;
  if (pemu_mutex_lock(&ring->mutex) != 0) return PEMU_ERR_FAIL;
  ring->stop_writing = 1;
  if (ring->writer_waiting) pemu_cond_signal(&ring->space_available);
  pemu_mutex_unlock(&ring->mutex);
  return PEMU_OK;
}

PEMU_API int pemu_ring_buffer_flush(pemu_ring_buffer *ring) {
  if (!ring) return PEMU_ERR_FAIL;
  if (pemu_mutex_lock(&ring->mutex) != 0) return PEMU_ERR_FAIL;
  flush_locked(ring);
  return pemu_mutex_unlock(&ring->mutex) == 0 ? PEMU_OK : PEMU_ERR_FAIL;
}

PEMU_API int pemu_ring_buffer_dealloc(pemu_ring_buffer **ring) {
  if (!ring) return PEMU_ERR_ARGUMENT;
  if (!*ring) return PEMU_OK;
  pemu_ring_buffer *doomed = *ring;
  ring_state *state = state_of(doomed);
  int result = PEMU_OK;
  if (pemu_mutex_lock(&doomed->mutex) == 0) {
    state->closing = true;
    doomed->end_of_stream = 1;
    if (pemu_cond_signal(&doomed->data_available) != 0) result = PEMU_ERR_FAIL;
    // A waiting reader returns with the end flag; a waiting writer is woken
    // by the flush and returns without storing.
    while (state->callers > 0) {
      flush_locked(doomed);
      pemu_mutex_unlock(&doomed->mutex);
      pemu_cond_wait(&state->drained, 0);
      pemu_mutex_lock(&doomed->mutex);
    }
    flush_locked(doomed);
    pemu_mutex_unlock(&doomed->mutex);
  } else {
    result = PEMU_ERR_FAIL;
  }
  release_handles(state, &result);
  *ring = nullptr;
  return result;
}

}  // extern "C"
