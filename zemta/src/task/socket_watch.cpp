// Socket watch: up to 63 sockets per queue whose readiness wakes the queue's
// owner as messages. Sockets sit in the queue's epoll set edge-triggered,
// so readiness is reported once until new data arrives or the socket is
// watched again; an owner that leaves data unread is not woken in a loop.
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "task/queue_registry.h"
#include "zemta/pemu_runtime.h"

namespace zemta {

namespace {

constexpr uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP | EPOLLET;
constexpr uint32_t kConnectEvents = kReadEvents | EPOLLOUT;

struct Caller {
  pemu_task_info *info = nullptr;
  QueuePtr queue;
};

// The identity and queue of the calling thread; false when it has none.
bool find_caller(Caller *caller) {
  if (pemu_task_current_info(&caller->info) != 0 || !caller->info) return false;
  caller->queue = find_queue(caller->info->id);
  return caller->queue != nullptr;
}

// A stream socket that is neither listening nor connected yet will report
// the end of a connection attempt.
bool expects_connect(int socket) {
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
  int listening = 0;
  length = sizeof listening;
  if (getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) return false;
  sockaddr_storage peer{};
  length = sizeof peer;
  return getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &length) != 0 && errno == ENOTCONN;
}

bool is_listening(int socket) {
  int listening = 0;
  socklen_t length = sizeof listening;
  return getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening;
}

bool is_connected(int socket) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  return getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &length) == 0;
}

int pending_error(int socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

// Adds the socket to the epoll set, or re-arms it when it is there, so
// that readiness it still has is reported once more.
bool arm_socket(MessageQueue &queue, int socket, uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = static_cast<uint64_t>(socket);
  if (epoll_ctl(queue.epoll_fd, EPOLL_CTL_MOD, socket, &event) == 0) return true;
  // A socket closed while watched left the set by itself.
  return errno == ENOENT && epoll_ctl(queue.epoll_fd, EPOLL_CTL_ADD, socket, &event) == 0;
}

int find_slot(const MessageQueue &queue, int socket) {
  for (int i = 1; i < kWaitSlots; ++i) {
    if (queue.slots[i].socket == socket) return i;
  }
  return -1;
}

template <typename Event>
Event *new_socket_message(uint32_t message_id, uint32_t user_value) {
  auto *message = static_cast<Event *>(pemu_mem_calloc(sizeof(Event)));
  if (!message) return nullptr;
  message->header.message_id = message_id;
  message->header.node.size = sizeof(Event);
  message->user_value = user_value;
  return message;
}

void post_data_available(MessageQueue &queue, const WatchSlot &slot) {
  auto *message = new_socket_message<pemu_socket_data_available_event>(PEMU_SOCKET_DATA_AVAILABLE_EVENT,
                                                                        slot.user_value);
  if (message) enqueue_locked(queue, &message->header);
}

void post_connect(MessageQueue &queue, const WatchSlot &slot, bool failed) {
  auto *message = new_socket_message<pemu_socket_connect_event>(PEMU_SOCKET_CONNECT_EVENT, slot.user_value);
  if (!message) return;
  message->failed = failed ? 1 : 0;
  enqueue_locked(queue, &message->header);
}

// The calling thread's task descriptor when it is the task that owns the
// queue: only that thread may touch the task's timeouts.
pemu_task *owning_task(const MessageQueue &queue) {
  pemu_task_info *info = nullptr;
  if (pemu_task_current_info(&info) != 0 || !info || !info->task) return nullptr;
  return info->id == queue.id ? info->task : nullptr;
}

void cancel_slot_timeout(MessageQueue &queue, WatchSlot &slot) {
  pemu_task *task = owning_task(queue);
  if (task && slot.timeout) pemu_timeout_cancel(task, slot.timeout);
  slot.timeout = nullptr;
  slot.deadline = 0;
}

// A connection attempt ended: report it once. A connected socket stops
// asking for writability, which would otherwise report every drained send
// buffer; re-arming it reports data that came with the connection. A failed
// one has nothing more to say and is left alone.
void finish_connect(MessageQueue &queue, WatchSlot &slot, bool failed) {
  slot.connect_pending = false;
  post_connect(queue, slot, failed);
  cancel_slot_timeout(queue, slot);
  if (!failed) arm_socket(queue, slot.socket, kReadEvents);
}

uint32_t deadline_after(uint32_t seconds) {
  uint32_t now = 0;
  pemu_time_get_system_time(&now);
  uint64_t deadline = static_cast<uint64_t>(now) + seconds;
  return static_cast<uint32_t>(std::min<uint64_t>(deadline, UINT32_MAX));
}

// Schedules the slot's PEMU_SOCKET_TIMEOUT_EVENT as a timeout of the task.
void request_slot_timeout(pemu_task *task, WatchSlot &slot, uint32_t timeout_seconds) {
  slot.deadline = deadline_after(timeout_seconds);
  auto *message = new_socket_message<pemu_socket_timeout_event>(PEMU_SOCKET_TIMEOUT_EVENT, slot.user_value);
  if (!message) return;
  pemu_timeout *handle = nullptr;
  if (pemu_timeout_req(task, slot.deadline, &message->header, &handle) == 0) slot.timeout = handle;
}

}  // namespace

void handle_socket_event(MessageQueue &queue, int socket, uint32_t events) {
  int index = find_slot(queue, socket);
  if (index < 0) return;
  WatchSlot &slot = queue.slots[index];
  const bool readable = events & (EPOLLIN | EPOLLRDHUP);
  if (slot.connect_pending && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
    if (pending_error(socket) != 0) {
      finish_connect(queue, slot, true);
      return;
    }
    if (is_connected(socket)) {
      finish_connect(queue, slot, false);
      return;
    }
    if (!is_listening(socket)) return;  // no connection attempt started yet
    slot.connect_pending = false;
    arm_socket(queue, socket, kReadEvents);
  }
  if (readable || (events & (EPOLLHUP | EPOLLERR))) post_data_available(queue, slot);
}

void forget_socket_timeout(uint32_t queue_id, const pemu_timeout *timeout) {
  QueuePtr queue = find_queue(queue_id);
  if (!queue) return;
  std::lock_guard<std::mutex> guard(queue->lock);
  if (queue->removed) return;
  for (WatchSlot &slot : queue->slots) {
    if (slot.timeout == timeout) {
      slot.timeout = nullptr;
      slot.deadline = 0;
    }
  }
}

}  // namespace zemta

extern "C" {

PEMU_API int pemu_msg_aio_set_notify(int *socket_handle, uint32_t timeout_seconds, uint32_t user_value) {
  if (!socket_handle || *socket_handle < 0) return PEMU_ERR_ARGUMENT;
  zemta::Caller caller;
  if (!zemta::find_caller(&caller)) return PEMU_ERR_FAIL;
  zemta::MessageQueue &queue = *caller.queue;
  const int socket = *socket_handle;
  std::lock_guard<std::mutex> guard(queue.lock);
  if (queue.removed) return PEMU_ERR_FAIL;
  int index = zemta::find_slot(queue, socket);
  if (index > 0) {
    zemta::WatchSlot &slot = queue.slots[index];
    slot.user_value = user_value;
    return zemta::arm_socket(queue, socket, slot.connect_pending ? zemta::kConnectEvents : zemta::kReadEvents)
               ? 0
               : PEMU_ERR_FAIL;
  }
  index = zemta::find_slot(queue, -1);
  if (index < 0) return PEMU_ERR_FAIL;
  zemta::WatchSlot slot;
  slot.socket = socket;
  slot.user_value = user_value;
  slot.connect_pending = zemta::expects_connect(socket);
  epoll_event event{};
  event.events = slot.connect_pending ? zemta::kConnectEvents : zemta::kReadEvents;
  event.data.u64 = static_cast<uint64_t>(socket);
  if (epoll_ctl(queue.epoll_fd, EPOLL_CTL_ADD, socket, &event) != 0) {
    // The slot table lost this socket (closed and reused number): take it over.
    if (errno != EEXIST || !zemta::arm_socket(queue, socket, event.events)) return PEMU_ERR_FAIL;
  }
  if (caller.info->task && timeout_seconds != 0) zemta::request_slot_timeout(caller.info->task, slot, timeout_seconds);
  queue.slots[index] = slot;
  queue.handle_count++;
  return 0;
}

PEMU_API int pemu_msg_aio_clear_notify(int *socket_handle) {
  if (!socket_handle) return PEMU_ERR_ARGUMENT;
  zemta::Caller caller;
  if (!zemta::find_caller(&caller)) return PEMU_ERR_FAIL;
  zemta::MessageQueue &queue = *caller.queue;
  std::lock_guard<std::mutex> guard(queue.lock);
  if (queue.removed) return PEMU_ERR_FAIL;
  int index = zemta::find_slot(queue, *socket_handle);
  if (index < 0 || *socket_handle < 0) return PEMU_ERR_FAIL;
  epoll_ctl(queue.epoll_fd, EPOLL_CTL_DEL, *socket_handle, nullptr);  // fails harmlessly once closed
  if (caller.info->task && queue.slots[index].timeout) pemu_timeout_cancel(caller.info->task, queue.slots[index].timeout);
  std::move(queue.slots + index + 1, queue.slots + zemta::kWaitSlots, queue.slots + index);
  queue.slots[zemta::kWaitSlots - 1] = zemta::WatchSlot{};
  queue.handle_count--;
  return 0;
}

}  // extern "C"
