// Start and stop of the core's own one-state tasks (HTTP client, TCP
// server, file delivery), so each keeps only what is its own.
#ifndef ZEMTA_TASK_CORE_TASK_H
#define ZEMTA_TASK_CORE_TASK_H

#include <stdint.h>

#include "zemta/pemu_task.h"

namespace zemta {

// Fills the descriptor (name, id, running, one state running handler) and
// starts the task's thread. On failure the states are freed again.
bool core_task_start(pemu_task *task, uint32_t task_id, const char *name, uint32_t state_id,
                     const char *state_name, pemu_task_handler handler);

// Asks the task to stop with generic request 4 (or, when that cannot be
// posted, by clearing its running flag) and joins its thread.
void core_task_stop(pemu_task *task);

}  // namespace zemta

#endif
