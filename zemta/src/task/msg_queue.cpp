// Message queues: the process-wide registry, posting, receiving, parking
// and recall. A queue waits on an eventfd (set by posters) and on its
// watched sockets through one epoll set.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "runtime/monotonic_clock.h"
#include "task/queue_registry.h"
#include "zemta/pemu_runtime.h"

namespace zemta {

// Overwrites the node's links, so the message must not be in another chain. data is pointed at the
// first byte after the node.
void MessageChain::append(pemu_message *message) {
  pemu_list_node &node = message->node;
  node.next = nullptr;
  node.prev = tail ? &tail->node : nullptr;
  node.info = nullptr;
  node.data = &node + 1;
  if (tail) {
    tail->node.next = &node;
  } else {
    head = message;
  }
  tail = message;
  ++count;
}

// Gives null on an empty chain. The links of the removed message are cleared, so it can be chained
// again at once.
pemu_message *MessageChain::pop_front() {
  pemu_message *message = head;
  if (!message) return nullptr;
  // The node is the message's first member, so a node is its message.
  head = reinterpret_cast<pemu_message *>(message->node.next);
  if (head) {
    head->node.prev = nullptr;
  } else {
    tail = nullptr;
  }
  --count;
  message->node.next = nullptr;
  message->node.prev = nullptr;
  return message;
}

// Splices in constant time and keeps the order of both chains: deferred 1, 2 put before pending 4,
// 5 gives 1, 2, 4, 5 with a count of 4. other ends up empty, so no message is linked twice.
void MessageChain::prepend(MessageChain &other) {
  if (!other.head) return;
  if (head) {
    other.tail->node.next = &head->node;
    head->node.prev = &other.tail->node;
  } else {
    tail = other.tail;
  }
  head = other.head;
  count += other.count;
  other = MessageChain{};
}

// Also cleans up after make_queue when only one of the descriptors could be opened; the other is
// still -1.
MessageQueue::~MessageQueue() {
  if (epoll_fd >= 0) close(epoll_fd);
  if (event_fd >= 0) close(event_fd);
}

void MessageQueue::signal() {
  // Many posts before the receiver wakes cost one write, as the descriptor stays readable until
  // clear_signal reads it.
  if (event_set) return;
  uint64_t one = 1;
  // The counter cannot overflow: it is read back before it is written again.
  ssize_t written = write(event_fd, &one, sizeof one);
  (void)written;
  event_set = true;
}

void MessageQueue::clear_signal() {
  if (!event_set) return;
  uint64_t value = 0;
  // Reading an eventfd resets its counter to 0, so epoll no longer reports it.
  ssize_t got = read(event_fd, &value, sizeof value);
  (void)got;
  event_set = false;
}

namespace {

// The lock guards the list only; what is inside a queue has its own lock. The list holds one
// reference to each queue, so an erased queue lives on while a thread still uses it.
struct Registry {
  std::mutex lock;
  std::vector<QueuePtr> queues;
};

Registry &registry() {
  static Registry *instance = new Registry;  // outlives every task thread
  return *instance;
}

// Raised whenever a queue is registered or removed. Each thread keeps the
// last two queues it looked up, valid while the generation stays, so a
// busy sender or receiver does not take the registry lock per message.
std::atomic<uint64_t> g_generation{0};

struct CachedQueue {
  uint64_t generation = 0;
  QueuePtr queue;
};

struct QueueCache {
  CachedQueue entries[2];
  unsigned next = 0;
  ~QueueCache();
};

// Trivially destructible, so it can still be read by thread-exit
// destructors that run after the cache itself is gone and post on their
// way out.
thread_local bool t_cache_gone = false;
thread_local QueueCache t_cache;

// The body runs before the entries are destroyed, so the flag is already up when their queue
// references are dropped.
QueueCache::~QueueCache() { t_cache_gone = true; }

QueuePtr make_queue(uint32_t queue_id) {
  auto queue = std::make_shared<MessageQueue>(queue_id);
  queue->event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  queue->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  // Returning here drops the only reference, and the destructor closes whatever was opened.
  if (queue->event_fd < 0 || queue->epoll_fd < 0) return nullptr;
  epoll_event event{};
  event.events = EPOLLIN;
  // The tag is all ones, which no socket number equals, so wait_for_message can tell the event
  // from a socket.
  event.data.u64 = kEventTag;
  if (epoll_ctl(queue->epoll_fd, EPOLL_CTL_ADD, queue->event_fd, &event) != 0) return nullptr;
  return queue;
}

void free_chain(MessageChain &chain) {
  while (pemu_message *message = chain.pop_front()) discard_message(message);
}

// A thread that is not a task gets 0. The flag tells this apart from a task's own id, which
// own_queue_id needs in order to fail.
uint32_t own_task_id(bool *has_identity) {
  pemu_task_info *info = nullptr;
  *has_identity = pemu_task_current_info(&info) == 0 && info;
  return *has_identity ? info->id : 0;
}

// Only copy == 1 leaves the message with the caller. With any other value the queue takes it over,
// and it is discarded even when the post fails, so the caller must not touch it afterwards. The
// exception is a null message, which is refused at once.
int post_message(uint32_t queue_id, pemu_message *message, uint32_t size, int copy) {
  if (!message) return PEMU_ERR_ARGUMENT;
  const bool copying = copy == 1;
  // The header fields are written in the copy below, so it must hold at least a whole
  // pemu_message.
  if (copying && size < sizeof(pemu_message)) return PEMU_ERR_ARGUMENT;
  QueuePtr queue = find_queue(queue_id);
  if (!queue) {
    if (!copying) discard_message(message);
    return PEMU_ERR_FAIL;
  }
  pemu_message *queued = message;
  if (copying) {
    queued = static_cast<pemu_message *>(pemu_mem_calloc(size));
    if (!queued) return PEMU_ERR_FAIL;
    std::memcpy(queued, message, size);
    // Replaces the source's flags, so a copy of a static message can still be freed. Owner 0 lets
    // any task free it through pemu_message_free.
    queued->flags = PEMU_MSG_FLAG_COPY;
    queued->owner_task = 0;
  }
  queued->node.size = size;
  queued->post_count++;
  std::lock_guard<std::mutex> guard(queue->lock);
  // find_queue holds no queue lock, so the queue may have been removed since the lookup. A message
  // linked now would miss the clean-up in pemu_msg_queue_remove.
  if (queue->removed) {
    discard_message(queued);
    return PEMU_ERR_FAIL;
  }
  enqueue_locked(*queue, queued);
  return 0;
}

// Milliseconds to wait in one epoll round: -1 without limit, else what is
// left of the time-out (at most INT_MAX).
int wait_round_ms(bool forever, uint64_t deadline_ms) {
  if (forever) return -1;
  uint64_t now = monotonic_ms();
  if (now >= deadline_ms) return 0;
  // epoll_wait takes an int. A time-out of 3000000000 ms first waits 2147483647 ms, and the
  // caller's loop then asks for the remaining 852516353.
  return static_cast<int>(std::min<uint64_t>(deadline_ms - now, INT_MAX));
}

// A receiver that finds its queue empty watches for a post for a few
// microseconds before it sleeps: a busy sender then costs no sleep and
// wake-up per message, and an idle receiver pays the spin once per wake.
void spin_for_post(MessageQueue &queue, std::unique_lock<std::mutex> &guard) {
  constexpr int64_t kSpinNs = 20000;
  // Read while the lock is still held: posts raise the serial under that lock, so one that comes
  // right after the unlock is seen as a change.
  const uint32_t seen = queue.post_serial.load(std::memory_order_relaxed);
  guard.unlock();
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (unsigned i = 1;; ++i) {
    __builtin_ia32_pause();
    if (queue.post_serial.load(std::memory_order_relaxed) != seen) break;
    // The clock is read only every 16th round, which keeps most rounds down to a pause and one
    // load. The spin ends after about 20 microseconds.
    if (i % 16 == 0) {
      clock_gettime(CLOCK_MONOTONIC, &now);
      int64_t spent = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
      if (spent >= kSpinNs) break;
    }
  }
  guard.lock();
}

// Waits until the queue has a pending message; the queue lock is held on
// entry and on return. 0, 37 or 1.
int wait_for_message(MessageQueue &queue, std::unique_lock<std::mutex> &guard, uint32_t timeout_ms) {
  // Pending messages win over a wake request, which then stays set until a receive finds the queue
  // empty.
  if (queue.pending.count != 0) return 0;
  const bool forever = timeout_ms == PEMU_WAIT_FOREVER;
  const uint64_t deadline_ms = forever ? 0 : monotonic_ms() + timeout_ms;
  // A time-out of 0 is a plain poll and skips the spin.
  bool spun = timeout_ms == 0;
  epoll_event events[kWaitSlots];
  while (queue.pending.count == 0) {
    if (queue.removed) return PEMU_ERR_FAIL;
    // Taken back here, so several wakes before this point end just one receive.
    if (queue.wake_requested) {
      queue.wake_requested = false;
      return PEMU_ERR_TIMEOUT;
    }
    if (!spun) {
      // The lock was let go meanwhile: look at the queue again before sleeping.
      spun = true;
      spin_for_post(queue, guard);
      continue;
    }
    // Posters set the event under the lock after linking, so clearing it
    // here with the count still 0 loses no wake-up.
    queue.clear_signal();
    int round_ms = wait_round_ms(forever, deadline_ms);
    guard.unlock();
    int ready = epoll_wait(queue.epoll_fd, events, kWaitSlots, round_ms);
    // Saved before the lock is taken again, since that call may change errno.
    int wait_error = errno;
    guard.lock();
    // An interrupted wait is no failure: the loop goes round and works out the time left from the
    // same deadline.
    if (ready < 0 && wait_error != EINTR) return PEMU_ERR_FAIL;
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.u64 == kEventTag) {
        queue.clear_signal();
      } else {
        handle_socket_event(queue, static_cast<int>(events[i].data.u64), events[i].events);
      }
    }
    // Checked after the events are handled, so even a time-out of 0 looks at the sockets once and
    // delivers what they produce.
    if (queue.pending.count == 0 && round_ms == 0 && !forever) return PEMU_ERR_TIMEOUT;
  }
  return 0;
}

int own_queue_id(uint32_t *queue_id) {
  bool has_identity = false;
  *queue_id = own_task_id(&has_identity);
  return has_identity ? 0 : PEMU_ERR_FAIL;
}

}  // namespace

// Linear search under the registry lock. The caller must not hold that lock already, as std::mutex
// is not recursive.
QueuePtr registered_queue(uint32_t queue_id) {
  Registry &queues = registry();
  std::lock_guard<std::mutex> guard(queues.lock);
  for (const QueuePtr &queue : queues.queues) {
    if (queue->id == queue_id) return queue;
  }
  return nullptr;
}

// Looks in this thread's two cached entries first and goes to the registry only on a miss. The
// result may be removed at any moment, so callers check removed under the queue lock before they
// link anything.
QueuePtr find_queue(uint32_t queue_id) {
  if (t_cache_gone) return registered_queue(queue_id);
  // Read before the registry is searched. If a queue is added or removed in between, the new entry
  // carries the older number and the next lookup merely misses.
  const uint64_t generation = g_generation.load(std::memory_order_acquire);
  for (const CachedQueue &cached : t_cache.entries) {
    // A fresh entry has generation 0, like the counter before the first queue is created, so the
    // null check is needed.
    if (cached.generation == generation && cached.queue && cached.queue->id == queue_id) return cached.queue;
  }
  // Stale entries would keep removed queues (and their descriptors) alive.
  for (CachedQueue &cached : t_cache.entries) {
    if (cached.generation != generation) cached.queue.reset();
  }
  QueuePtr found = registered_queue(queue_id);
  if (found) {
    // Flips between 0 and 1, so the entry stored before this one is kept. Ids that are not found
    // are not cached.
    t_cache.next ^= 1u;
    t_cache.entries[t_cache.next] = CachedQueue{generation, found};
  }
  return found;
}

// The order matters to the receiver: once the event is set, the message is already linked and
// counted.
void enqueue_locked(MessageQueue &queue, pemu_message *message) {
  queue.pending.append(message);
  queue.post_serial.fetch_add(1, std::memory_order_relaxed);
  queue.signal();
}

// Static messages are left alone, as their memory does not belong to the message heap.
void discard_message(pemu_message *message) {
  if (message && !(message->flags & PEMU_MSG_FLAG_STATIC)) pemu_mem_free(message);
}

// Does not raise post_serial, so a receiver that is spinning notices the request only when its
// spin ends and it checks the queue again.
void wake_queue(uint32_t queue_id) {
  QueuePtr queue = find_queue(queue_id);
  if (!queue) return;
  std::lock_guard<std::mutex> guard(queue->lock);
  queue->wake_requested = true;
  queue->signal();
}

}  // namespace zemta

using zemta::MessageQueue;
using zemta::QueuePtr;

extern "C" {

PEMU_API int pemu_queues_init(void) {
  zemta::find_queue(0);  // builds the registry
  return 0;
}

// Creating an id that exists succeeds and changes nothing. The registry lock is held from the
// search to the insertion, so two threads cannot both add the same id.
PEMU_API int pemu_msg_queue_create(uint32_t queue_id) {
  zemta::Registry &queues = zemta::registry();
  std::lock_guard<std::mutex> guard(queues.lock);
  for (const QueuePtr &queue : queues.queues) {
    if (queue->id == queue_id) return 0;
  }
  QueuePtr queue = zemta::make_queue(queue_id);
  if (!queue) return PEMU_ERR_FAIL;
  queues.queues.push_back(std::move(queue));
  // Makes every thread's cached lookups stale.
  zemta::g_generation.fetch_add(1, std::memory_order_release);
  return 0;
}

PEMU_API int pemu_msg_queue_remove(uint32_t queue_id) {
  // Declared ahead of the guards so that it is destroyed last: the queue's mutex must outlive the
  // guard that unlocks it.
  QueuePtr queue;
  {
    zemta::Registry &queues = zemta::registry();
    std::lock_guard<std::mutex> guard(queues.lock);
    auto found = std::find_if(queues.queues.begin(), queues.queues.end(),
                              [queue_id](const QueuePtr &q) { return q->id == queue_id; });
    if (found == queues.queues.end()) return PEMU_ERR_FAIL;
    // Keeps the record alive past the erase. The registry lock is released before the queue lock
    // is taken, so this function never holds both.
    queue = *found;
    queues.queues.erase(found);
    zemta::g_generation.fetch_add(1, std::memory_order_release);
  }
  // The descriptors close when the last user lets go of the record.
  std::lock_guard<std::mutex> guard(queue->lock);
  queue->removed = true;
  zemta::free_chain(queue->pending);
  zemta::free_chain(queue->deferred);
  // Wakes a blocked receiver, which finds removed set and fails.
  queue->signal();
  return 0;
}

PEMU_API int pemu_msg_queue_exists(uint32_t queue_id) {
  return zemta::find_queue(queue_id) ? 1 : 0;
}

PEMU_API int pemu_msg_queue_post(uint32_t queue_id, pemu_message *message, uint32_t size, int copy) {
  return zemta::post_message(queue_id, message, size, copy);
}

PEMU_API int pemu_msg_post(uint32_t queue_id, pemu_message *message) {
  bool has_identity = false;
  // A thread without a task identity posts with sender 0.
  uint32_t sender = zemta::own_task_id(&has_identity);
  return pemu_msg_post_with_task_id(queue_id, message, sender);
}

PEMU_API int pemu_msg_post_with_task_id(uint32_t queue_id, pemu_message *message, uint32_t sender) {
  if (!message) return PEMU_ERR_ARGUMENT;
  message->sender_task = sender;
  // Hands the message over; the size 0 is what ends up in node.size. pemu_message_post differs in
  // keeping the size already stored there.
  return zemta::post_message(queue_id, message, 0, 0);
}

PEMU_API int pemu_message_post(uint32_t queue_id, uint32_t sender, pemu_message *message) {
  if (!message) return PEMU_ERR_ARGUMENT;
  message->sender_task = sender;
  return zemta::post_message(queue_id, message, message->node.size, 0);
}

// Turns the given message itself into the response and hands it over, so the rest of its content
// travels back with it.
PEMU_API int pemu_response_post(uint32_t queue_id, uint32_t sender, pemu_message *message, uint32_t status) {
  if (!message) return PEMU_ERR_ARGUMENT;
  message->sender_task = sender;
  message->response_status = status;
  message->message_id = PEMU_MSG_GENERIC_RESPONSE;
  return zemta::post_message(queue_id, message, message->node.size, 0);
}

PEMU_API int pemu_request_post(uint32_t queue_id, uint32_t sender, uint32_t request_number) {
  pemu_message request{};
  request.message_id = PEMU_MSG_GENERIC_REQUEST;
  request.node.size = sizeof request;
  request.owner_task = sender;
  request.sender_task = sender;
  request.request_number = request_number;
  // The request lives on this stack frame, so it has to be posted as a copy. The copy's owner is
  // reset to 0, whatever was set above.
  return zemta::post_message(queue_id, &request, sizeof request, 1);
}

PEMU_API int pemu_event_post(uint32_t queue_id, uint32_t sender, uint32_t event_number) {
  pemu_message event{};
  event.message_id = PEMU_MSG_GENERIC_EVENT;
  event.node.size = sizeof event;
  event.sender_task = sender;
  event.event_number = event_number;
  return zemta::post_message(queue_id, &event, sizeof event, 1);
}

PEMU_API int pemu_message_free(uint32_t task_id, pemu_message *message) {
  if (!message) return 0;
  if (message->flags & PEMU_MSG_FLAG_STATIC) return PEMU_ERR_FAIL;
  // An owner of 0 means that any task may free the message.
  if (message->owner_task != 0 && message->owner_task != task_id) return PEMU_ERR_FAIL;
  pemu_mem_free(message);
  return 0;
}

PEMU_API int pemu_msg_queue_recv(uint32_t queue_id, pemu_message **message, uint32_t timeout_ms) {
  if (!message) return PEMU_ERR_ARGUMENT;
  *message = nullptr;
  // This reference keeps the record and its descriptors valid while the receiver sleeps, even if
  // the queue is removed meanwhile.
  QueuePtr queue = zemta::find_queue(queue_id);
  if (!queue) return PEMU_ERR_FAIL;
  std::unique_lock<std::mutex> guard(queue->lock);
  // The lock stays held from here to the pop, so no other receiver can take the message that ended
  // the wait. The caller owns it afterwards.
  int result = zemta::wait_for_message(*queue, guard, timeout_ms);
  if (result != 0) return result;
  *message = queue->pending.pop_front();
  return 0;
}

PEMU_API int pemu_msg_recv(pemu_message **message, uint32_t timeout_ms) {
  uint32_t queue_id = 0;
  if (zemta::own_queue_id(&queue_id) != 0) {
    if (message) *message = nullptr;
    return PEMU_ERR_FAIL;
  }
  return pemu_msg_queue_recv(queue_id, message, timeout_ms);
}

// Receives until the wanted id turns up, parks the others in the deferred chain and recalls them
// at the end. Looking for id 7 with 5, 6, 7, 8 pending returns 7 and leaves 5, 6, 8. The recall
// also brings back messages that were deferred before the call.
PEMU_API int pemu_msg_recv_specific_with_task_id(pemu_message **message, uint32_t message_id,
                                                 uint32_t timeout_ms, uint32_t queue_id) {
  if (!message) return PEMU_ERR_ARGUMENT;
  *message = nullptr;
  const bool forever = timeout_ms == PEMU_WAIT_FOREVER;
  const uint64_t deadline_ms = zemta::monotonic_ms() + timeout_ms;
  for (;;) {
    uint32_t remaining = PEMU_WAIT_FOREVER;
    if (!forever) {
      uint64_t now = zemta::monotonic_ms();
      // The deadline covers the whole search, not each message: with a deadline of 5000, at 4700
      // only 300 ms are left. At 0 the loop still goes through what is already pending.
      remaining = now < deadline_ms ? static_cast<uint32_t>(deadline_ms - now) : 0;
    }
    pemu_message *received = nullptr;
    int result = pemu_msg_queue_recv(queue_id, &received, remaining);
    if (result != 0) {
      // On a time-out too, the parked messages go back in their old order.
      pemu_msg_recall_with_task_id(queue_id);
      return result;
    }
    if (received->message_id == message_id) {
      *message = received;
      pemu_msg_recall_with_task_id(queue_id);
      return 0;
    }
    if (pemu_msg_defer_with_task_id(received, queue_id) != 0) {
      zemta::discard_message(received);  // the queue went away meanwhile
      return PEMU_ERR_FAIL;
    }
  }
}

PEMU_API int pemu_msg_recv_specific(pemu_message **message, uint32_t message_id, uint32_t timeout_ms) {
  uint32_t queue_id = 0;
  if (zemta::own_queue_id(&queue_id) != 0) {
    if (message) *message = nullptr;
    return PEMU_ERR_FAIL;
  }
  return pemu_msg_recv_specific_with_task_id(message, message_id, timeout_ms, queue_id);
}

// Unlike a post, a failed defer leaves the message with the caller, who must still free it.
PEMU_API int pemu_msg_defer_with_task_id(pemu_message *message, uint32_t queue_id) {
  if (!message) return PEMU_ERR_ARGUMENT;
  QueuePtr queue = zemta::find_queue(queue_id);
  if (!queue) return PEMU_ERR_FAIL;
  std::lock_guard<std::mutex> guard(queue->lock);
  if (queue->removed) return PEMU_ERR_FAIL;
  queue->deferred.append(message);
  return 0;
}

PEMU_API int pemu_msg_defer(pemu_message *message) {
  uint32_t queue_id = 0;
  if (zemta::own_queue_id(&queue_id) != 0) return PEMU_ERR_FAIL;
  return pemu_msg_defer_with_task_id(message, queue_id);
}

PEMU_API int pemu_msg_recall_with_task_id(uint32_t queue_id) {
  QueuePtr queue = zemta::find_queue(queue_id);
  if (!queue) return PEMU_ERR_FAIL;
  std::lock_guard<std::mutex> guard(queue->lock);
  if (queue->removed) return PEMU_ERR_FAIL;
  // Deferred messages are older than the pending ones, so they go in front. The event is not set:
  // a receive checks the pending count before it sleeps.
  queue->pending.prepend(queue->deferred);
  return 0;
}

PEMU_API int pemu_msg_recall(void) {
  uint32_t queue_id = 0;
  if (zemta::own_queue_id(&queue_id) != 0) return PEMU_ERR_FAIL;
  return pemu_msg_recall_with_task_id(queue_id);
}

// Both counts are read under one lock and so belong to the same moment; either pointer may be
// null.
PEMU_API int pemu_msg_queue_counts(uint32_t queue_id, uint32_t *pending, uint32_t *deferred) {
  QueuePtr queue = zemta::find_queue(queue_id);
  if (!queue) return PEMU_ERR_FAIL;
  std::lock_guard<std::mutex> guard(queue->lock);
  if (queue->removed) return PEMU_ERR_FAIL;
  if (pending) *pending = queue->pending.count;
  if (deferred) *deferred = queue->deferred.count;
  return 0;
}

}  // extern "C"
