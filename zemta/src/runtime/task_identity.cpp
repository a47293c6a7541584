// The thread-local task identity: which task (and queue) the calling thread is.
#include "zemta/pemu_runtime.h"

namespace {

// Both variables are per thread, so they need no lock and each thread starts without an identity.
thread_local pemu_task_info t_identity{};
thread_local bool t_has_identity = false;

}  // namespace

extern "C" {

PEMU_API int pemu_task_init(void) {
  t_identity = pemu_task_info{PEMU_TASK_CLIENT_ID, PEMU_TASK_CLIENT_NAME, nullptr};
  t_has_identity = true;
  return 0;
}

PEMU_API int pemu_task_deinit(void) {
  t_identity = pemu_task_info{};
  t_has_identity = false;
  return 0;
}

// The pointer leads to the calling thread's own record, so later set or deinit calls change what
// it shows, and it must not be used after the thread ends.
PEMU_API int pemu_task_current_info(pemu_task_info **info) {
  if (!info) return 1;
  *info = t_has_identity ? &t_identity : nullptr;
  return t_has_identity ? 0 : 1;
}

PEMU_API int pemu_task_set_current_info(const pemu_task_info *info) {
  if (!info) return pemu_task_deinit();
  t_identity = *info;
  t_has_identity = true;
  return 0;
}

}  // extern "C"
