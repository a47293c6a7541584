// The MANAGER task.
#include "manager/manager_task.h"

#include <cstring>

#include "manager/client_events.h"
#include "manager/discovery.h"
#include "manager/interface_registry.h"
#include "manager/statistics_timer.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_interfaces.h"

namespace zemta::manager {

namespace {

// Runs the MANAGER as a task with a single state, whose handler offers each message to the
// lifecycle code, client events, statistics and discovery until one takes it. Attach and detach
// walk the interface registry and ask one plug-in task at a time, blocking for its answer. The run
// flag in the static task record is checked between those waits, so a stop is noticed there. After
// the thread has ended, a join clears what the modules kept.
constexpr uint32_t kRunningState = 0;

pemu_task g_manager_task;

bool still_running() {
  // Pairs with the release store in end_manager, as the flag may be read and cleared on different
  // threads.
  return __atomic_load_n(&g_manager_task.running, __ATOMIC_ACQUIRE) == PEMU_TASK_RUNNING;
}

// Posts a header-only request to the task and waits on the reply queue for
// the answer of that task; answers of others (a task that answered too
// late) are dropped. 0 with the answer's result word; 37 when none came; 1
// when the MANAGER waits and was told to stop meanwhile.
int ask_task(uint32_t task_id, uint32_t request_id, uint32_t answer_id, uint32_t reply_queue, uint32_t timeout_ms,
             uint32_t *result) {
  pemu_message request{};
  request.message_id = request_id;
  request.sender_task = reply_queue;
  if (pemu_msg_queue_post(task_id, &request, sizeof request, 1) != 0) return PEMU_ERR_FAIL;
  const bool for_manager = reply_queue == PEMU_QUEUE_MANAGER;
  uint32_t start = pemu_time_get_tick(nullptr);
  for (;;) {
    // Unsigned subtraction stays right when the tick wraps: from 0xFFFFFF00 to 0x00000100 gives
    // 512.
    uint32_t elapsed = pemu_time_get_tick(nullptr) - start;
    if (elapsed >= timeout_ms) return PEMU_ERR_TIMEOUT;
    pemu_message *answer = nullptr;
    // Waits only for the time left: if another task's late answer arrives after 4000 of 10000 ms,
    // the next wait is 6000 ms.
    int status = pemu_msg_recv_specific_with_task_id(&answer, answer_id, timeout_ms - elapsed, reply_queue);
    if (for_manager && !still_running()) {
      release_message(answer);
      return PEMU_ERR_FAIL;
    }
    if (status == PEMU_ERR_TIMEOUT) continue;  // re-checks the time left
    if (status != 0) return status;
    // Noted before the message is freed, since the loop still needs it afterwards.
    bool from_task = answer->sender_task == task_id;
    // An answer too short to hold a result word counts as 0, which is success.
    if (from_task && result) {
      *result = payload_extent(answer, sizeof(pemu_result_message)) == sizeof(pemu_result_message)
                    ? reinterpret_cast<pemu_result_message *>(answer)->result
                    : 0;
    }
    release_message(answer);
    if (from_task) return 0;
  }
}

// The run flag matters only to waits on the MANAGER's own queue; a detach with another reply queue
// goes on even when the task no longer runs.
bool may_go_on(uint32_t reply_queue) { return reply_queue != PEMU_QUEUE_MANAGER || still_running(); }

void answer_client(uint32_t answer_id, uint32_t result) {
  pemu_result_message answer{};
  answer.header.message_id = answer_id;
  answer.header.sender_task = PEMU_QUEUE_MANAGER;
  answer.result = result;
  pemu_msg_queue_post(PEMU_QUEUE_CLIENT, &answer.header, sizeof answer, 1);
}

// Asks every provider and ESG task to attach; those that do not answer, or
// refuse, lose their interface. 0 when an ESG interface attached.
uint32_t attach_interfaces() {
  // The loop walks a copy of the registry, so removing an interface inside it skips none of the
  // others.
  for (auto *provider : interfaces<pemu_provider_interface>(PEMU_INTERFACE_PROVIDER)) {
    if (provider->task_id == 0 || !still_running()) continue;
    uint32_t result = 1;
    if (ask_task(provider->task_id, PEMU_PROVIDER_ATTACH_REQUEST, PEMU_PROVIDER_ATTACH_RESPONSE, PEMU_QUEUE_MANAGER,
                 kAttachWaitMs, &result) != 0 ||
        result != 0) {
      PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, "provider %s did not attach", provider->name);
      remove_interface(provider);
    }
  }
  bool esg_attached = false;
  for (auto *esg : interfaces<pemu_esg_interface>(PEMU_INTERFACE_ESG)) {
    if (esg->task_id == 0 || !still_running()) continue;
    uint32_t result = 1;
    if (ask_task(esg->task_id, PEMU_ESG_ATTACH_REQUEST, PEMU_ESG_ATTACH_RESPONSE, PEMU_QUEUE_MANAGER, kAttachWaitMs,
                 &result) != 0 ||
        result != 0) {
      PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, "ESG %s did not attach", esg->name);
      remove_interface(esg);
    } else {
      esg_attached = true;
    }
  }
  // Providers do not count here: if they all refuse and one ESG attaches the result is 0, while
  // without an ESG it is 1.
  return esg_attached ? 0 : 1;
}

void end_manager() { __atomic_store_n(&g_manager_task.running, 0u, __ATOMIC_RELEASE); }

Handled handle_lifecycle_message(pemu_message *message) {
  switch (message->message_id) {
    case PEMU_MANAGER_ATTACH_REQUEST:
      // The client is answered only after the tasks were asked in turn. Three silent ones hold the
      // MANAGER for about 30 seconds, and its other messages wait meanwhile.
      answer_client(PEMU_MANAGER_ATTACH_RESPONSE, attach_interfaces());
      return Handled::kDone;
    case PEMU_MANAGER_DETACH_REQUEST:
      detach_interfaces(PEMU_QUEUE_MANAGER);
      answer_client(PEMU_MANAGER_DETACH_RESPONSE, 0);
      // Must follow the detach: with the flag cleared, may_go_on would refuse and no plug-in would
      // be asked.
      end_manager();
      return Handled::kDone;
    case PEMU_MANAGER_CLOSE_REQUEST:
      // The plug-ins are let go as at a detach, then the task ends: a
      // MANAGER that only stopped listening would leave its peers waiting.
      detach_interfaces(PEMU_QUEUE_MANAGER);
      end_manager();
      return Handled::kDone;
    case PEMU_ESG_ACTIVATE_RESPONSE:
      return Handled::kDone;
    default:
      return Handled::kNotMine;
  }
}

uint32_t manager_handler(pemu_task *task) {
  pemu_message *message = task->current_message;
  // The handler takes the message over from the task, so no pointer to it stays there once it is
  // freed below.
  task->current_message = nullptr;
  if (!message) return kRunningState;
  Handled handled = handle_lifecycle_message(message);
  if (handled == Handled::kNotMine) handled = handle_client_event_message(message);
  if (handled == Handled::kNotMine) handled = handle_statistics_message(message);
  if (handled == Handled::kNotMine) handled = handle_discovery_message(message);
  // A kept message now belongs to its module, which would be left with a dangling pointer if it
  // were freed here.
  if (handled != Handled::kKept) release_message(message);
  return kRunningState;
}

}  // namespace

pemu_task *manager_task() { return &g_manager_task; }

// Asks the ESG tasks before the providers, the reverse of the attach. Answers are not looked at: a
// silent task costs its wait and loses its entry like the rest.
void detach_interfaces(uint32_t reply_queue) {
  for (auto *esg : interfaces<pemu_esg_interface>(PEMU_INTERFACE_ESG)) {
    if (esg->task_id != 0 && may_go_on(reply_queue)) {
      ask_task(esg->task_id, PEMU_ESG_DETACH_REQUEST, PEMU_ESG_DETACH_RESPONSE, reply_queue, kDetachWaitMs, nullptr);
    }
  }
  for (auto *provider : interfaces<pemu_provider_interface>(PEMU_INTERFACE_PROVIDER)) {
    if (provider->task_id != 0 && may_go_on(reply_queue)) {
      ask_task(provider->task_id, PEMU_PROVIDER_DETACH_REQUEST, PEMU_PROVIDER_DETACH_RESPONSE, reply_queue,
               kDetachWaitMs, nullptr);
    }
  }
  truncate_registry(0);
}

bool start_manager_task() {
  // A second start is refused while a thread is recorded, because the memset below would wipe the
  // record of a live task.
  if (g_manager_task.thread) return false;
  std::memset(&g_manager_task, 0, sizeof g_manager_task);
  std::strncpy(g_manager_task.name, "MANAGER", PEMU_TASK_NAME_SIZE - 1);
  g_manager_task.task_id = PEMU_QUEUE_MANAGER;
  g_manager_task.running = PEMU_TASK_RUNNING;
  // Done before the thread exists, since the discovery state has no lock and belongs to the
  // MANAGER thread from then on.
  reset_statistics_timer();
  reset_discovery();
  if (pemu_task_add_state(&g_manager_task, kRunningState, "RUNNING", nullptr, manager_handler, nullptr) != 0) {
    return false;
  }
  if (pemu_task_req_create(&g_manager_task) != 0) {
    pemu_task_free_states(&g_manager_task);
    return false;
  }
  pemu_debug_register_task(PEMU_QUEUE_MANAGER, "MANAGER");
  return true;
}

void stop_manager_task() {
  pemu_task_stop(&g_manager_task);
  join_manager_task();
}

// Enough by itself when the MANAGER ended through a detach or close request; stop_manager_task
// first asks it to end.
void join_manager_task() {
  pemu_task_join(&g_manager_task);
  // The task's timeouts went with it; what the modules kept goes now.
  reset_statistics_timer();
  // Also saves and closes a provider database that an unfinished discovery left open.
  reset_discovery();
}

uint32_t attachable_interface_count() {
  uint32_t count = 0;
  // Adds 1 for an interface with a task and 0 for one without, the same test attach_interfaces
  // uses to choose whom to ask.
  for (auto *provider : interfaces<pemu_provider_interface>(PEMU_INTERFACE_PROVIDER)) count += provider->task_id != 0;
  for (auto *esg : interfaces<pemu_esg_interface>(PEMU_INTERFACE_ESG)) count += esg->task_id != 0;
  return count;
}

}  // namespace zemta::manager
