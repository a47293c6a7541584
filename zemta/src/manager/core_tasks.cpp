// Core tasks started with the manager. Each entry of the table starts one
// task and stops it (stop request 4, then the thread is joined). Until the
// full tasks exist, small tasks hold their queues and answer the stop.
#include "manager/core_tasks.h"

#include <cstring>

#include "zemta/pemu_task.h"

namespace zemta::manager {

namespace {

struct StandInTask {
  pemu_task task;  // first: the handler receives the descriptor
};

StandInTask g_fluter;
StandInTask g_http_client;
StandInTask g_tcp_server;

uint32_t stand_in_handler(pemu_task *task) {
  pemu_message *message = task->current_message;
  task->current_message = nullptr;
  if (message->message_id == PEMU_MSG_GENERIC_REQUEST && message->request_number == PEMU_GENERIC_REQUEST_STOP) {
    __atomic_store_n(&task->running, 0u, __ATOMIC_RELEASE);
  }
  pemu_mem_free(message);
  return 0;
}

bool start_stand_in(StandInTask &stand_in, uint32_t task_id, const char *name) {
  pemu_task &task = stand_in.task;
  if (task.thread) return false;  // runs already
  std::memset(&task, 0, sizeof task);
  std::strncpy(task.name, name, PEMU_TASK_NAME_SIZE - 1);
  task.task_id = task_id;
  task.running = PEMU_TASK_RUNNING;
  if (pemu_task_add_state(&task, 0, "RUNNING", nullptr, stand_in_handler, nullptr) != 0) return false;
  if (pemu_task_req_create(&task) != 0) {
    pemu_task_free_states(&task);
    return false;
  }
  return true;
}

void stop_stand_in(StandInTask &stand_in) {
  pemu_task &task = stand_in.task;
  if (!task.thread) return;
  if (pemu_request_post(task.task_id, PEMU_QUEUE_MANAGER, PEMU_GENERIC_REQUEST_STOP) != 0) pemu_task_stop(&task);
  pemu_task_join(&task);
}

int fluter_start() { return start_stand_in(g_fluter, PEMU_QUEUE_FLUTER, "FLUTER") ? 0 : 1; }
int fluter_stop() { stop_stand_in(g_fluter); return 0; }
int http_client_start() { return start_stand_in(g_http_client, PEMU_QUEUE_HTTP_CLIENT, "HTTP_CLIENT") ? 0 : 1; }
int http_client_stop() { stop_stand_in(g_http_client); return 0; }
int tcp_server_start() { return start_stand_in(g_tcp_server, PEMU_QUEUE_TCP_SERVER, "TCP_SERVER") ? 0 : 1; }
int tcp_server_stop() { stop_stand_in(g_tcp_server); return 0; }

struct CoreTask {
  int (*start)();
  int (*stop)();
};

// Order of start; they stop in reverse.
const CoreTask kCoreTasks[] = {
    {fluter_start, fluter_stop},
    {http_client_start, http_client_stop},
    {tcp_server_start, tcp_server_stop},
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
