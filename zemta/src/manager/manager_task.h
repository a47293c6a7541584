// The MANAGER task (queue 1): attaches and detaches the plug-ins' tasks and
// routes every other message to the module that handles it.
#ifndef ZEMTA_MANAGER_MANAGER_TASK_H
#define ZEMTA_MANAGER_MANAGER_TASK_H

#include "manager/manager_state.h"
#include "zemta/pemu_task.h"

namespace zemta::manager {

pemu_task *manager_task();

// Starts the MANAGER thread; false when it cannot be made.
bool start_manager_task();
// Asks the MANAGER to stop at once (an abandoned wait ends early) and
// waits for its thread.
void stop_manager_task();
// Waits for the MANAGER thread to end by itself.
void join_manager_task();

// Asks every ESG task, then every provider task, to detach, with the
// answers coming to the reply queue, and empties the registry. The MANAGER
// runs it at a detach; a failed start runs it on the starting thread.
void detach_interfaces(uint32_t reply_queue);

// Number of attach and detach waits the MANAGER may make (one per
// provider and ESG interface with a task).
uint32_t attachable_interface_count();

}  // namespace zemta::manager

#endif
