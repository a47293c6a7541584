// The process-wide registry of message queues, shared by the queue, socket
// watch and task modules.
#ifndef ZEMTA_TASK_QUEUE_REGISTRY_H
#define ZEMTA_TASK_QUEUE_REGISTRY_H

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "zemta/pemu_msg.h"
#include "zemta/pemu_task.h"

namespace zemta {

// A chain of messages linked through their list nodes (info stays null, so
// a received message is free to join any pemu_list).
struct MessageChain {
  pemu_message *head = nullptr;
  pemu_message *tail = nullptr;
  uint32_t count = 0;

  void append(pemu_message *message);
  pemu_message *pop_front();
  // Moves every message of other in front of this chain's messages.
  void prepend(MessageChain &other);
};

struct WatchSlot {
  int socket = -1;
  uint32_t user_value = 0;
  uint32_t deadline = 0;           // UTC seconds, 0 without time-out
  pemu_timeout *timeout = nullptr; // the owner task's timeout for the deadline
  bool connect_pending = false;    // a stream socket whose connection is not yet reported
};

constexpr int kWaitSlots = PEMU_MSG_MAX_WATCHED_SOCKETS + 1;  // slot 0 is the queue's event

struct MessageQueue {
  explicit MessageQueue(uint32_t queue_id) : id(queue_id) {}
  ~MessageQueue();
  MessageQueue(const MessageQueue &) = delete;
  MessageQueue &operator=(const MessageQueue &) = delete;

  const uint32_t id;
  std::mutex lock;  // guards everything below
  MessageChain pending;
  MessageChain deferred;
  int event_fd = -1;  // the queue's event: readable while set
  int epoll_fd = -1;  // waits on the event and the watched sockets
  bool event_set = false;
  bool removed = false;         // unregistered; a blocked receiver fails with 1
  bool wake_requested = false;  // a blocked receiver returns 37 once
  alignas(64) std::atomic<uint32_t> post_serial{0};  // raised on every post; read without the lock
  WatchSlot slots[kWaitSlots];
  uint32_t handle_count = 1;

  // Sets the event; the queue lock is held.
  void signal();
  // Clears the event; the queue lock is held.
  void clear_signal();
};

using QueuePtr = std::shared_ptr<MessageQueue>;

QueuePtr find_queue(uint32_t queue_id);

// Links a message at the end of the pending list and wakes the receiver;
// the queue lock is held.
void enqueue_locked(MessageQueue &queue, pemu_message *message);

// Frees a message handed to the queue code that cannot be delivered.
void discard_message(pemu_message *message);

// Turns the readiness of one watched socket into messages; the queue lock
// is held and the calling thread owns the queue.
void handle_socket_event(MessageQueue &queue, int socket, uint32_t events);

// Forgets a fired timeout that a socket slot of the task's queue holds.
void forget_socket_timeout(uint32_t queue_id, const pemu_timeout *timeout);

// Makes a blocked receive on the queue return 37 once.
void wake_queue(uint32_t queue_id);

// The event's tag in the epoll set; sockets are tagged with their number.
constexpr uint64_t kEventTag = ~0ull;

}  // namespace zemta

#endif
