// Tasks: a thread that runs a state machine over its own queue, firing its
// due timeouts before every receive and sleeping until the earliest one.
#include <algorithm>
#include <cstring>

#include "task/queue_registry.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"

namespace zemta {

namespace {

// Stands for an empty timeout list. The minimum in fire_due_timeouts starts here, and run_state
// turns the value into an unlimited wait.
constexpr uint32_t kNoDeadline = 2147483647u;

// The acquire load pairs with the release store in pemu_task_stop, so a task that sees the stop
// also sees what the stopping thread wrote before it.
uint32_t load_running(const pemu_task *task) {
  return __atomic_load_n(&task->running, __ATOMIC_ACQUIRE);
}

bool is_running(const pemu_task *task) {
  return load_running(task) == PEMU_TASK_RUNNING;
}

// The cast relies on the list node being at the start of pemu_task_state. A null result is normal:
// callers treat an unknown state as one without actions.
pemu_task_state *find_state(pemu_task *task, uint32_t state_id) {
  for (pemu_list_node *node = task->state_list; node; node = node->next) {
    auto *state = reinterpret_cast<pemu_task_state *>(node);
    if (state->state_id == state_id) return state;
  }
  return nullptr;
}

// Compares addresses only and reads nothing through the handle, so a handle whose timeout has
// already fired and been freed can be looked up and simply is not found.
bool holds_timeout(const pemu_task *task, const pemu_timeout *handle) {
  for (pemu_list_node *node = task->timeout_list; node; node = node->next) {
    if (node == &handle->node) return true;
  }
  return false;
}

// Posts every timeout due at now to the task's queue, in request order.
// Returns the smallest deadline of the list as it was, kNoDeadline when empty.
uint32_t fire_due_timeouts(pemu_task *task, uint32_t now) {
  uint32_t earliest = kNoDeadline;
  pemu_list_node *node = task->timeout_list;
  while (node) {
    // Taken before the node can be removed and freed below.
    pemu_list_node *next = node->next;
    auto *timeout = reinterpret_cast<pemu_timeout *>(node);
    // Counts timeouts that fire in this very pass. With deadlines 100 and 160 at now = 100 the
    // result is 100, so run_state waits 0 ms and picks up the message just posted; the next pass
    // sees only 160.
    earliest = std::min(earliest, timeout->deadline);
    if (timeout->deadline <= now) {
      pemu_message *message = timeout->message;
      pemu_list_remove(&task->timeout_list, node);
      // A socket slot may still hold this handle. It is cleared before the free, so that a later
      // pemu_msg_aio_clear_notify does not cancel through a dead pointer.
      forget_socket_timeout(task->task_id, timeout);
      pemu_mem_free(timeout);
      pemu_msg_queue_post(task->task_id, message, message->node.size, 0);
    }
    node = next;
  }
  return earliest;
}

void free_timeouts(pemu_task *task) {
  // Starts from the head each round, since removing a node changes the list. Messages not yet due
  // are discarded instead of posted.
  while (pemu_list_node *node = task->timeout_list) {
    auto *timeout = reinterpret_cast<pemu_timeout *>(node);
    pemu_list_remove(&task->timeout_list, node);
    discard_message(timeout->message);
    pemu_mem_free(timeout);
  }
}

// Milliseconds until the start of the deadline's second; deadlines count in
// whole seconds, so waking at the boundary fires them at once.
uint32_t wait_until(uint32_t deadline) {
  timespec now{};
  // Without a clock the task sleeps one second and tries again, which neither spins nor misses the
  // deadline for good.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 1000;
  // Cutting the nanoseconds rounds now down and the wait up, so the task does not wake just short
  // of the second. Deadline 100 at 98.2509 s gives 100000 - 98250 = 1750 ms.
  int64_t now_ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  int64_t wait_ms = static_cast<int64_t>(deadline) * 1000 - now_ms;
  if (wait_ms <= 0) return 0;
  // Compared in 64 bits, before the cast could cut a long wait down to a short one.
  if (wait_ms >= static_cast<int64_t>(PEMU_WAIT_FOREVER)) return PEMU_WAIT_FOREVER;
  return static_cast<uint32_t>(wait_ms);
}

uint32_t task_thread(void *argument) {
  auto *task = static_cast<pemu_task *>(argument);
  // Lives on this thread's stack for the whole run. It must be set before the loop starts, because
  // the socket watch calls made from handlers find their queue and task through it.
  pemu_task_info identity{task->task_id, task->name, task};
  pemu_task_set_current_info(&identity);
  pemu_thread_set_name(task->name);
  pemu_task_main_loop(task);
  // What the task leaves behind: its queue's messages, its timeouts, its states.
  pemu_msg_queue_remove(task->task_id);
  free_timeouts(task);
  pemu_task_free_states(task);
  pemu_task_deinit();
  return 0;
}

// Receives and handles messages in one state until the state changes or
// the task stops. Returns true to enter state *current (again), false to
// end the loop with *result.
bool run_state(pemu_task *task, uint32_t *current, int *result) {
  // Starting from 0 means that, until the clock has been read once, only a deadline of 0 counts as
  // due.
  uint32_t now = 0;
  pemu_time_get_system_time(&now);
  for (;;) {
    pemu_time_get_system_time(&now);  // keeps the previous value on failure
    uint32_t earliest = fire_due_timeouts(task, now);
    uint32_t wait_ms = earliest == kNoDeadline ? PEMU_WAIT_FOREVER : wait_until(earliest);
    *result = pemu_msg_queue_recv(task->task_id, &task->current_message, wait_ms);
    // No message came, so the loop goes round and fires the deadline that ended the wait.
    if (*result == PEMU_ERR_TIMEOUT) {
      if (is_running(task)) continue;
      return false;
    }
    // If the queue still exists, returning true makes pemu_task_main_loop run the state's entry
    // action again before the next receive.
    if (*result != 0) {
      // Without its queue the task can receive nothing more: it ends.
      return is_running(task) && pemu_msg_queue_exists(task->task_id);
    }
    pemu_task_state *state = find_state(task, *current);
    // A message that arrives in an unknown state, or in one without a handler, leaves the state as
    // it is.
    uint32_t next = state && state->handler ? state->handler(task) : *current;
    // Read once, so both tests below judge the same value even if another thread stops the task in
    // between.
    uint32_t running = load_running(task);
    // A stop (0) falls through so that the exit action still runs. Another value that is neither 0
    // nor PEMU_TASK_RUNNING ends the loop without it.
    if (next == *current && running != 0) {
      if (running == PEMU_TASK_RUNNING) continue;
      return false;
    }
    // Looked up again because the handler has the task and may have changed its state list.
    state = find_state(task, *current);
    if (state && state->exit) state->exit(task);
    // The exit action may itself stop the task; the next state is then not entered.
    if (!is_running(task)) return false;
    *current = next;
    return true;
  }
}

}  // namespace

}  // namespace zemta

extern "C" {

PEMU_API int pemu_task_add_state(pemu_task *task, uint32_t state_id, const char *name,
                                 pemu_task_action entry, pemu_task_handler handler,
                                 pemu_task_action exit) {
  if (!task) return PEMU_ERR_ARGUMENT;
  // State ids are unique within a task, since find_state stops at the first match.
  if (zemta::find_state(task, state_id)) return PEMU_ERR_FAIL;
  auto *state = static_cast<pemu_task_state *>(pemu_mem_calloc(sizeof(pemu_task_state)));
  if (!state) return PEMU_ERR_FAIL;
  state->state_id = state_id;
  // The record comes zeroed and the last byte is not copied over, so a long name is cut and still
  // terminated.
  if (name) std::strncpy(state->name, name, PEMU_TASK_NAME_SIZE - 1);
  state->entry = entry;
  state->handler = handler;
  state->exit = exit;
  if (pemu_list_add(&task->state_list, state, sizeof(pemu_task_state), nullptr, 0) != 0) {
    pemu_mem_free(state);
    return PEMU_ERR_FAIL;
  }
  return 0;
}

PEMU_API int pemu_task_free_states(pemu_task *task) {
  if (!task) return PEMU_ERR_ARGUMENT;
  pemu_list_clear(&task->state_list);
  // It points into the list just cleared.
  task->initial_state = nullptr;
  return 0;
}

PEMU_API int pemu_task_req_create(pemu_task *task) {
  if (!task) return PEMU_ERR_ARGUMENT;
  // Remembered so that a failed thread start removes only a queue made by this call, not one that
  // others already use.
  const bool queue_existed = pemu_msg_queue_exists(task->task_id) == 1;
  // The queue has to be there before the thread, whose first receive would otherwise find none.
  if (pemu_msg_queue_create(task->task_id) != 0) return PEMU_ERR_FAIL;
  task->thread = pemu_thread_create(zemta::task_thread, task);
  if (!task->thread) {
    if (!queue_existed) pemu_msg_queue_remove(task->task_id);
    return PEMU_ERR_FAIL;
  }
  return 0;
}

PEMU_API int pemu_task_main_loop(pemu_task *task) {
  if (!task) return PEMU_ERR_ARGUMENT;
  task->initial_state = reinterpret_cast<pemu_task_state *>(task->state_list);
  // A task without states still runs, in state 0 with no actions, receiving messages until it is
  // stopped.
  uint32_t current = task->initial_state ? task->initial_state->state_id : 0;
  int result = 0;
  if (!zemta::is_running(task)) return result;
  for (;;) {
    pemu_task_state *state = zemta::find_state(task, current);
    if (state && state->entry) state->entry(task);
    // An entry action that stops the task ends the loop here, and the state's exit action does not
    // run.
    if (!zemta::is_running(task)) return result;
    if (!zemta::run_state(task, &current, &result)) return result;
  }
}

PEMU_API int pemu_task_stop(pemu_task *task) {
  if (!task) return PEMU_ERR_ARGUMENT;
  // Stored before the wake: a thread woken first could still read the old value and go back to
  // sleep. The call does not wait for the thread; pemu_task_join does.
  __atomic_store_n(&task->running, 0u, __ATOMIC_RELEASE);
  zemta::wake_queue(task->task_id);
  return 0;
}

PEMU_API int pemu_task_join(pemu_task *task) {
  if (!task) return PEMU_ERR_ARGUMENT;
  return pemu_thread_join(&task->thread);
}

// Once the arguments pass, the message belongs to this call and is discarded on failure, so the
// caller must not free it. When the task is null the message stays with the caller. The list is
// changed without a lock, so a running task's timeouts are to be requested on its own thread.
PEMU_API int pemu_timeout_req(pemu_task *task, uint32_t deadline, pemu_message *message,
                              pemu_timeout **handle) {
  if (handle) *handle = nullptr;
  if (!task || !message) return PEMU_ERR_ARGUMENT;
  message->sender_task = task->task_id;
  auto *timeout = static_cast<pemu_timeout *>(pemu_mem_calloc(sizeof(pemu_timeout)));
  if (!timeout) {
    zemta::discard_message(message);
    return PEMU_ERR_FAIL;
  }
  timeout->deadline = deadline;
  timeout->message = message;
  if (pemu_list_add(&task->timeout_list, timeout, sizeof(pemu_timeout), nullptr, 0) != 0) {
    pemu_mem_free(timeout);
    zemta::discard_message(message);
    return PEMU_ERR_FAIL;
  }
  if (handle) *handle = timeout;
  return 0;
}

PEMU_API int pemu_timeout_cancel(pemu_task *task, pemu_timeout *handle) {
  // A timeout that has already fired is no longer in the list, so cancelling it late fails without
  // touching the handle.
  if (!task || !handle || !zemta::holds_timeout(task, handle)) return PEMU_ERR_FAIL;
  pemu_list_remove(&task->timeout_list, &handle->node);
  zemta::discard_message(handle->message);
  pemu_mem_free(handle);
  return 0;
}

}  // extern "C"
