// Load and idle behaviour of queues between real tasks.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "zemta/pemu_task.h"

namespace {

using namespace std::chrono_literals;

// Both tasks post this one id, so a message is told apart only by its request_number and
// sender_task.
constexpr uint32_t kPingId = 5000;
constexpr uint32_t kPerTask = 500000;  // 1,000,000 messages in all
// Each peer opens with 1000 messages and then posts one for each message it receives. Sending
// reaches 500,000 after 499,000 receptions; the last 1000 receptions post nothing.
constexpr uint32_t kWindow = 1000;     // messages in flight per direction

// The task must stay the first member: the entry and handler get a pemu_task pointer and cast it
// back to Peer. The fields after it are plain integers touched by the peer's own task, so the test
// reads them only once that task is joined.
struct Peer {
  pemu_task task;
  uint32_t peer_queue;
  uint32_t sent;
  uint32_t expected;  // next sequence number from the peer
  uint32_t out_of_order;
  uint32_t wrong_sender;
  std::atomic<bool> *done;
};

void send_next(Peer *peer) {
  auto *message = static_cast<pemu_message *>(pemu_mem_calloc(sizeof(pemu_message)));
  message->message_id = kPingId;
  // Numbers run from 0 to kPerTask - 1 in posting order, which lets the receiver notice a lost,
  // repeated or swapped message.
  message->request_number = peer->sent++;
  pemu_msg_post(peer->peer_queue, message);
}

void peer_entry(pemu_task *task) {
  auto *peer = reinterpret_cast<Peer *>(task);
  while (peer->sent < kWindow) send_next(peer);
}

// Expected is set from the number that arrived, not just raised by one, so a single gap counts
// once: with 5 expected and 7 received, out_of_order grows by 1 and the next number expected is 8.
uint32_t peer_handler(pemu_task *task) {
  auto *peer = reinterpret_cast<Peer *>(task);
  pemu_message *message = task->current_message;
  if (message->request_number != peer->expected) peer->out_of_order++;
  // Works because each task's id is also the number of its queue: 26 posts to queue 27 and expects
  // sender 27.
  if (message->sender_task != peer->peer_queue) peer->wrong_sender++;
  peer->expected = message->request_number + 1;
  pemu_mem_free(message);
  if (peer->sent < kPerTask) send_next(peer);
  // Number 499999 is the last one and brings expected to 500000. By then this peer has also sent
  // its full share, so both counts are final.
  if (peer->expected == kPerTask) peer->done->store(true);
  return 1;
}

// The Peer comes in uninitialised. The task is cleared before its name, state and id are set, and
// the remaining fields are each assigned here. A failing ASSERT_EQ leaves this function only, not
// the test that called it.
void init_peer(Peer *peer, uint32_t id, uint32_t peer_queue, std::atomic<bool> *done) {
  std::memset(&peer->task, 0, sizeof peer->task);
  std::snprintf(peer->task.name, sizeof peer->task.name, "PEER%u", id);
  peer->task.running = PEMU_TASK_RUNNING;
  peer->task.task_id = id;
  peer->peer_queue = peer_queue;
  peer->sent = peer->expected = peer->out_of_order = peer->wrong_sender = 0;
  peer->done = done;
  ASSERT_EQ(0, pemu_task_add_state(&peer->task, 1, "RUN", peer_entry, peer_handler, nullptr));
}

bool wait_until(const std::atomic<bool> &flag, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!flag && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  // Reads the flag once more, so a flag raised during the last sleep still counts as success.
  return flag;
}

TEST(MsgLoad, MillionMessagesBetweenTwoTasksArriveCompleteAndInOrder) {
  uint64_t blocks_before = 0;
  pemu_mem_usage(&blocks_before, nullptr);
  std::atomic<bool> a_done{false}, b_done{false};
  Peer a, b;
  init_peer(&a, 26, 27, &a_done);
  init_peer(&b, 27, 26, &b_done);
  // Both queues exist before either task posts.
  ASSERT_EQ(0, pemu_msg_queue_create(26));
  ASSERT_EQ(0, pemu_msg_queue_create(27));
  ASSERT_EQ(0, pemu_task_req_create(&a.task));
  ASSERT_EQ(0, pemu_task_req_create(&b.task));
  // Neither task may be stopped before both have received everything, or the counts below would
  // fall short.
  EXPECT_TRUE(wait_until(a_done, std::chrono::seconds(120)));
  EXPECT_TRUE(wait_until(b_done, std::chrono::seconds(120)));
  pemu_task_stop(&a.task);
  pemu_task_stop(&b.task);
  pemu_task_join(&a.task);
  pemu_task_join(&b.task);

  for (const Peer *peer : {&a, &b}) {
    EXPECT_EQ(kPerTask, peer->sent);
    EXPECT_EQ(kPerTask, peer->expected);
    EXPECT_EQ(0u, peer->out_of_order);
    EXPECT_EQ(0u, peer->wrong_sender);
  }
  uint64_t blocks_after = 0;
  pemu_mem_usage(&blocks_after, nullptr);
  // Taken after both joins, when neither task can still hold or free a message. A single message
  // left over out of the million would show as a higher count.
  EXPECT_EQ(blocks_before, blocks_after);
}

// ---- An idle task watching sockets with unread data does not spin --------

struct Watcher {
  // First member for the same reason as in Peer: the callbacks cast the task pointer back to
  // Watcher.
  pemu_task task;
  std::vector<int> *sockets;
  std::atomic<uint32_t> *data_events;
};

// Runs in the watcher's own task, so the notifications are requested from there and not from the
// test's thread.
void watcher_entry(pemu_task *task) {
  auto *watcher = reinterpret_cast<Watcher *>(task);
  for (int &fd : *watcher->sockets) {
    EXPECT_EQ(0, pemu_msg_aio_set_notify(&fd, 3600, 1));
  }
}

uint32_t watcher_handler(pemu_task *task) {
  auto *watcher = reinterpret_cast<Watcher *>(task);
  if (task->current_message->message_id == PEMU_SOCKET_DATA_AVAILABLE_EVENT) watcher->data_events->fetch_add(1);
  pemu_mem_free(task->current_message);  // and leaves the data unread
  return 1;
}

// Sums the CPU time of all threads of the process, so a spinning helper thread is caught as well
// as a spinning task. 1 s and 500,000,000 ns give 1.5.
double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(MsgLoad, IdleTaskWithTenUnreadWatchedSocketsUsesAlmostNoCpu) {
  constexpr int kSockets = 10;
  std::vector<int> watched, peers;
  for (int i = 0; i < kSockets; ++i) {
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair));
    watched.push_back(pair[0]);
    peers.push_back(pair[1]);
  }
  std::atomic<uint32_t> data_events{0};
  Watcher watcher{};
  std::strcpy(watcher.task.name, "WATCHER");
  watcher.task.running = PEMU_TASK_RUNNING;
  watcher.task.task_id = 28;
  watcher.sockets = &watched;
  watcher.data_events = &data_events;
  ASSERT_EQ(0, pemu_task_add_state(&watcher.task, 1, "IDLE", watcher_entry, watcher_handler, nullptr));
  ASSERT_EQ(0, pemu_task_req_create(&watcher.task));
  // Gives the task time to run its entry and start watching before data arrives.
  std::this_thread::sleep_for(100ms);
  for (int fd : peers) ASSERT_EQ(4, write(fd, "data", 4));
  // Polls for up to 200 times 10 ms, about 2 s, and stops early once ten events are in.
  for (int i = 0; i < 200 && data_events < kSockets; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(static_cast<uint32_t>(kSockets), data_events.load());

  // Measured only after the ten events were handled, so the 5 s cover nothing but idling. The
  // limit of 0.02 allows about 0.1 s of CPU in that time.
  double cpu_before = process_cpu_seconds();
  auto wall_before = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(5s);
  double cpu = process_cpu_seconds() - cpu_before;
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  EXPECT_LT(cpu / wall, 0.02) << cpu << " s of CPU in " << wall << " s";
  EXPECT_EQ(static_cast<uint32_t>(kSockets), data_events.load());  // unread data was not reported again

  pemu_task_stop(&watcher.task);
  pemu_task_join(&watcher.task);
  // The sockets are closed after the join, so no task is still watching them.
  for (int fd : watched) close(fd);
  for (int fd : peers) close(fd);
}

}  // namespace
