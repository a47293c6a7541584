// Threads over pthreads. A thread is never killed: pemu_thread_destroy sets
// a stop request that the routine polls, then joins.
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <new>

#include "zemta/pemu_runtime.h"

// The record behind a pemu_thread handle, shared by its creator and the running thread. A join
// frees it once the thread has ended; after a detach the releases count decides who does.
struct pemu_thread_impl {
  pthread_t thread;
  pemu_thread_routine routine;
  void *argument;
  std::atomic<bool> stop_requested{false};
  // A detached thread: the routine's end and the detach each count one;
  // whichever comes second frees the record.
  std::atomic<int> releases{0};
};

namespace {

// Set only while thread_main runs a routine, so pemu_thread_stop_requested gives 0 on a thread
// that was not started here.
thread_local pemu_thread_impl *t_current_thread = nullptr;

void *thread_main(void *raw) {
  auto *impl = static_cast<pemu_thread_impl *>(raw);
  t_current_thread = impl;
  impl->routine(impl->argument);
  t_current_thread = nullptr;
  // fetch_add gives the old value: 1 means the detach has already counted. Without a detach the
  // count stops at 1 and the join frees the record.
  if (impl->releases.fetch_add(1) == 1) delete impl;
  return nullptr;
}

pemu_thread start_thread(pemu_thread_routine routine, void *argument) {
  if (!routine) return nullptr;
  auto *impl = new (std::nothrow) pemu_thread_impl;
  if (!impl) return nullptr;
  impl->routine = routine;
  impl->argument = argument;
  if (pthread_create(&impl->thread, nullptr, thread_main, impl) != 0) {
    delete impl;
    return nullptr;
  }
  return impl;
}

}  // namespace

extern "C" {

PEMU_API pemu_thread pemu_thread_create(pemu_thread_routine routine, void *argument) {
  return start_thread(routine, argument);
}

PEMU_API pemu_thread pemu_thread_create_lowprio(pemu_thread_routine routine, void *argument) {
  return start_thread(routine, argument);
}

PEMU_API void pemu_thread_set_name(const char *name) {
  if (!name) return;
  char cut[16] = {};
  // Linux takes at most 15 characters plus the terminator; the zeroed last byte ends a cut name.
  std::strncpy(cut, name, sizeof cut - 1);
  pthread_setname_np(pthread_self(), cut);
}

PEMU_API int pemu_thread_join(pemu_thread *thread) {
  if (!thread || !*thread) return 0;
  pemu_thread_impl *impl = *thread;
  if (pthread_equal(impl->thread, pthread_self())) return 1;  // would deadlock
  pthread_join(impl->thread, nullptr);
  delete impl;
  *thread = nullptr;
  return 0;
}

PEMU_API int pemu_thread_detach(pemu_thread *thread) {
  if (!thread || !*thread) return 0;
  pemu_thread_impl *impl = *thread;
  *thread = nullptr;
  // Must precede the count: after it the ending thread may free the record.
  pthread_detach(impl->thread);
  if (impl->releases.fetch_add(1) == 1) delete impl;
  return 0;
}

PEMU_API int pemu_thread_destroy(pemu_thread *thread) {
  if (!thread || !*thread) return 0;
  (*thread)->stop_requested.store(true);
  // Called from the thread itself, this returns 1 and keeps the handle, with the stop request set.
  return pemu_thread_join(thread);
}

PEMU_API int pemu_thread_stop_requested(void) {
  return t_current_thread && t_current_thread->stop_requested.load() ? 1 : 0;
}

}  // extern "C"
