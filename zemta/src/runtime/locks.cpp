// Recursive mutex over pthreads and a manual-reset latch built from a
// mutex, a condition variable and a flag.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

#include "zemta/pemu_runtime.h"
#include "runtime/monotonic_clock.h"

// The owner is kept beside the pthread mutex so that an unlock by another
// thread is refused before it reaches pthreads (where it is undefined for
// tools that watch lock use, and a fault either way).
struct pemu_mutex_impl {
  pthread_mutex_t mutex;
  std::atomic<uintptr_t> owner{0};  // 0: unlocked
  uint32_t depth = 0;               // touched by the owner only
};

namespace {

uintptr_t this_thread() { return static_cast<uintptr_t>(pthread_self()); }

void took(pemu_mutex_impl *impl) {
  impl->owner.store(this_thread(), std::memory_order_relaxed);
  ++impl->depth;
}

}  // namespace

struct pemu_cond_impl {
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  bool set;
};

extern "C" {

PEMU_API int pemu_mutex_init(pemu_mutex *mutex) {
  if (!mutex) return 1;
  *mutex = nullptr;
  auto *impl = new (std::nothrow) pemu_mutex_impl;
  if (!impl) return 0;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  int failed = pthread_mutex_init(&impl->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (failed) {
    delete impl;
    return 0;
  }
  *mutex = impl;
  return 0;
}

PEMU_API int pemu_mutex_destroy(pemu_mutex *mutex) {
  if (!mutex || !*mutex) return 1;
  int failed = pthread_mutex_destroy(&(*mutex)->mutex);
  if (failed) return 1;
  delete *mutex;
  *mutex = nullptr;
  return 0;
}

PEMU_API int pemu_mutex_lock(pemu_mutex *mutex) {
  if (!mutex || !*mutex) return 1;
  if (pthread_mutex_lock(&(*mutex)->mutex) != 0) return 1;
  took(*mutex);
  return 0;
}

PEMU_API int pemu_mutex_trylock(pemu_mutex *mutex) {
  if (!mutex || !*mutex) return 1;
  if (pthread_mutex_trylock(&(*mutex)->mutex) != 0) return 1;
  took(*mutex);
  return 0;
}

PEMU_API int pemu_mutex_unlock(pemu_mutex *mutex) {
  if (!mutex || !*mutex) return 1;
  pemu_mutex_impl *impl = *mutex;
  // Only the owner reads its own id here, so relaxed order suffices.
  if (impl->owner.load(std::memory_order_relaxed) != this_thread()) return 1;
  if (--impl->depth == 0) impl->owner.store(0, std::memory_order_relaxed);
  return pthread_mutex_unlock(&impl->mutex) == 0 ? 0 : 1;
}

PEMU_API int pemu_cond_init(pemu_cond *cond) {
  if (!cond) return 1;
  *cond = nullptr;
  auto *impl = new (std::nothrow) pemu_cond_impl;
  if (!impl) return 0;
  impl->set = false;
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  bool failed = pthread_mutex_init(&impl->mutex, nullptr) != 0;
  if (!failed && pthread_cond_init(&impl->changed, &attributes) != 0) {
    pthread_mutex_destroy(&impl->mutex);
    failed = true;
  }
  pthread_condattr_destroy(&attributes);
  if (failed) {
    delete impl;
    return 0;
  }
  *cond = impl;
  return 0;
}

PEMU_API int pemu_cond_destroy(pemu_cond *cond) {
  if (!cond || !*cond) return 1;
  pthread_cond_destroy(&(*cond)->changed);
  pthread_mutex_destroy(&(*cond)->mutex);
  delete *cond;
  *cond = nullptr;
  return 0;
}

PEMU_API int pemu_cond_signal(pemu_cond *cond) {
  if (!cond || !*cond) return 1;
  pemu_cond_impl *impl = *cond;
  pthread_mutex_lock(&impl->mutex);
  impl->set = true;
  pthread_cond_broadcast(&impl->changed);
  pthread_mutex_unlock(&impl->mutex);
  return 0;
}

PEMU_API int pemu_cond_wait(pemu_cond *cond, uint32_t timeout_ms) {
  if (!cond || !*cond) return 1;
  pemu_cond_impl *impl = *cond;
  timespec deadline = zemta::monotonic_deadline(timeout_ms);
  int result = 0;
  pthread_mutex_lock(&impl->mutex);
  while (!impl->set) {
    int waited = timeout_ms == 0 ? pthread_cond_wait(&impl->changed, &impl->mutex)
                                 : pthread_cond_timedwait(&impl->changed, &impl->mutex, &deadline);
    if (waited == ETIMEDOUT) {
      result = PEMU_ERR_TIMEOUT;
      break;
    }
  }
  if (result == 0) impl->set = false;
  pthread_mutex_unlock(&impl->mutex);
  return result;
}

}  // extern "C"
