// Core tasks started with the manager. Each entry of the table starts one
// task and stops it (stop request 4, then the thread is joined).
#include "manager/core_tasks.h"

#include "zemta/pemu_flute.h"
#include "zemta/pemu_http.h"
#include "zemta/pemu_task.h"
#include "zemta/pemu_tcp_server.h"

namespace zemta::manager {

namespace {

struct CoreTask {
  int (*start)();
  int (*stop)();
};

// Order of start; they stop in reverse.
const CoreTask kCoreTasks[] = {
    {pemu_flute_task_start, pemu_flute_task_stop},
    {pemu_http_client_task_start, pemu_http_client_task_stop},
    {pemu_tcp_server_task_start, pemu_tcp_server_task_stop},
};
constexpr int kCoreTaskCount = sizeof kCoreTasks / sizeof kCoreTasks[0];

}  // namespace

bool start_core_tasks() {
  for (int i = 0; i < kCoreTaskCount; ++i) {
    if (kCoreTasks[i].start() != 0) {
      for (int j = i - 1; j >= 0; --j) kCoreTasks[j].stop();
      return false;
    }
  }
  return true;
}

void stop_core_tasks() {
  for (int i = kCoreTaskCount - 1; i >= 0; --i) kCoreTasks[i].stop();
}

}  // namespace zemta::manager
