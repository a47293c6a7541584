/*
 * Brings up a caller's task descriptor with a single state and its thread, and takes it down by a
 * stop request followed by a join.
 */
#include "task/core_task.h"

#include <cstdio>

#include "zemta/pemu_msg.h"
#include "zemta/pemu_msg_ids.h"

namespace zemta {

bool core_task_start(pemu_task *task, uint32_t task_id, const char *name, uint32_t state_id,
                     const char *state_name, pemu_task_handler handler) {
  std::snprintf(task->name, sizeof task->name, "%s", name);
  // Filled in before pemu_task_req_create, so that the new thread finds a complete descriptor.
  task->running = PEMU_TASK_RUNNING;
  task->task_id = task_id;
  if (pemu_task_add_state(task, state_id, state_name, nullptr, handler, nullptr) != 0 ||
      pemu_task_req_create(task) != 0) {
    pemu_task_free_states(task);
    return false;
  }
  return true;
}

void core_task_stop(pemu_task *task) {
  if (pemu_request_post(task->task_id, PEMU_QUEUE_MANAGER, PEMU_GENERIC_REQUEST_STOP) != 0) pemu_task_stop(task);
  pemu_task_join(task);
}

}  // namespace zemta
