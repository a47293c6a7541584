// The core tasks the manager starts beside its own: FLUTER, HTTP_CLIENT and
// TCP_SERVER.
#ifndef ZEMTA_MANAGER_CORE_TASKS_H
#define ZEMTA_MANAGER_CORE_TASKS_H

namespace zemta::manager {

// Starts the core tasks in order; on a failure the ones started are stopped
// again and false is returned.
bool start_core_tasks();
// Asks every running core task to stop and waits until its thread ended.
void stop_core_tasks();

}  // namespace zemta::manager

#endif
