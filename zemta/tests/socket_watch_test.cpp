/*
 * Checks, with real sockets, how the pemu message layer turns socket readiness, connection
 * outcomes and watch time-outs into queued messages. One group of tests receives on the test
 * thread, which first needs an identity and a queue under the client id; the other runs a task
 * that sets up its watch on entry and records what its handler is given. Both reduce a message to
 * a small value before freeing it, then compare ids, user values and the failure flag. Silence is
 * tested too, by waiting a bounded time and expecting no message.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "zemta/pemu_task.h"

namespace {

using namespace std::chrono_literals;

// Plain copy of the fields the tests compare, so it stays valid after the message is freed. All
// zeros stands for "no message arrived".
struct Received {
  uint32_t id = 0;
  uint32_t user_value = 0;
  uint32_t failed = 0;
};

// Picks the event layout by message id. Other ids, such as a generic event, keep only their id and
// leave the rest zero. The message is not freed here; that stays with the caller.
Received describe(pemu_message *message) {
  Received out;
  out.id = message->message_id;
  // The time-out event is read through the data-available struct, so this relies on both keeping
  // user_value at the same place.
  if (out.id == PEMU_SOCKET_DATA_AVAILABLE_EVENT || out.id == PEMU_SOCKET_TIMEOUT_EVENT) {
    out.user_value = reinterpret_cast<pemu_socket_data_available_event *>(message)->user_value;
  } else if (out.id == PEMU_SOCKET_CONNECT_EVENT) {
    auto *connect = reinterpret_cast<pemu_socket_connect_event *>(message);
    out.user_value = connect->user_value;
    out.failed = connect->failed;
    // The queue entry must be as large as the connect event; a shorter one would mean the failed
    // field was not carried along.
    EXPECT_EQ(sizeof(pemu_socket_connect_event), message->node.size);
  }
  return out;
}

void set_nonblocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A TCP listener on 127.0.0.1 with a port the system chose.
int open_listener(uint16_t *port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address));
  // The backlog lets a client's connection complete before anyone calls accept, so tests can wait
  // for the connect event first and accept afterwards.
  EXPECT_EQ(0, listen(fd, 10));
  socklen_t length = sizeof address;
  // bind was given port zero, so the port actually assigned has to be read back.
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

// A loopback port with nothing listening on it.
uint16_t closed_port() {
  uint16_t port = 0;
  int fd = open_listener(&port);
  close(fd);
  return port;
}

void start_connect(int fd, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  int result = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  // All three results are fine: done at once, still in progress on a non-blocking socket, or
  // refused straight away. Tests judge the outcome from the event, not from here.
  ASSERT_TRUE(result == 0 || errno == EINPROGRESS || errno == ECONNREFUSED) << strerror(errno);
}

void send_byte(int fd) {
  char byte = 'x';
  ASSERT_EQ(1, write(fd, &byte, 1));
}

// ---- Watching from a thread with an identity but no task (CLIENT) --------

class AioWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, pemu_task_init());
    ASSERT_EQ(0, pemu_msg_queue_create(PEMU_TASK_CLIENT_ID));
  }
  // The queue goes first and the descriptors last, so no watched socket is closed while the queue
  // still exists, unless a test does so on purpose.
  void TearDown() override {
    pemu_msg_queue_remove(PEMU_TASK_CLIENT_ID);
    pemu_task_deinit();
    for (int fd : fds_) close(fd);
  }
  // A connected pair: [0] is watched, [1] is the peer.
  void make_pair(int pair[2]) {
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair));
    fds_.push_back(pair[0]);
    fds_.push_back(pair[1]);
  }
  int keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  // The next message within the time-out; id 0 on time-out.
  Received next(uint32_t timeout_ms = 2000) {
    pemu_message *message = nullptr;
    int result = pemu_msg_recv(&message, timeout_ms);
    // Only a time-out may count as silence; any other error fails the test instead of passing for
    // "nothing reported".
    if (result != 0) {
      EXPECT_EQ(PEMU_ERR_TIMEOUT, result);
      return Received{};
    }
    Received out = describe(message);
    pemu_mem_free(message);
    return out;
  }
  // Descriptors that TearDown closes. A test that closes one early must take it out or put a new
  // socket under the same number, or it would be closed twice.
  std::vector<int> fds_;
};

TEST_F(AioWatch, UnreadDataIsReportedOnceUntilNewDataOrRearm) {
  int pair[2];
  make_pair(pair);
  ASSERT_EQ(0, pemu_msg_aio_set_notify(&pair[0], 0, 77));
  EXPECT_EQ(0u, next(100).id);  // nothing to report yet

  send_byte(pair[1]);
  Received first = next();
  EXPECT_EQ(PEMU_SOCKET_DATA_AVAILABLE_EVENT, first.id);
  EXPECT_EQ(77u, first.user_value);
  EXPECT_EQ(0u, next(200).id);  // left unread: not reported again

  // The first byte is still unread, so this report comes from new data arriving, not from the
  // socket merely being readable.
  send_byte(pair[1]);
  EXPECT_EQ(PEMU_SOCKET_DATA_AVAILABLE_EVENT, next().id);

  // Watching again re-arms it and takes the new user value.
  ASSERT_EQ(0, pemu_msg_aio_set_notify(&pair[0], 0, 78));
  Received rearmed = next();
  EXPECT_EQ(PEMU_SOCKET_DATA_AVAILABLE_EVENT, rearmed.id);
  EXPECT_EQ(78u, rearmed.user_value);

  char buffer[8];
  // Both bytes sent above are drained here, so the re-arm that follows finds an empty socket.
  ASSERT_EQ(2, read(pair[0], buffer, sizeof buffer));
  ASSERT_EQ(0, pemu_msg_aio_set_notify(&pair[0], 0, 78));
  EXPECT_EQ(0u, next(100).id);  // all read: re-arming reports nothing
}

TEST_F(AioWatch, PeerCloseIsReportedAsDataAvailable) {
  int pair[2];
  make_pair(pair);
  ASSERT_EQ(0, pemu_msg_aio_set_notify(&pair[0], 0, 5));
  close(pair[1]);
  // The peer was the last descriptor added, so this drops exactly the one just closed.
  fds_.pop_back();
  EXPECT_EQ(PEMU_SOCKET_DATA_AVAILABLE_EVENT, next().id);
}

TEST_F(AioWatch, IncomingConnectionOnListenerIsReportedAsDataAvailable) {
  uint16_t port = 0;
  int listener = keep(open_listener(&port));
  set_nonblocking(listener);
  ASSERT_EQ(0, pemu_msg_aio_set_notify(&listener, 0, 9));
  int client = keep(socket(AF_INET, SOCK_STREAM, 0));
  start_connect(client, port);
  Received received = next();
  EXPECT_EQ(PEMU_SOCKET_DATA_AVAILABLE_EVENT, received.id);
  EXPECT_EQ(9u, received.user_value);
}

TEST_F(AioWatch, ConnectionAttemptIsReportedOnceWithItsOutcome) {
  // Pairs the situation with the failed value the connect event must carry: 0 with a listener, 1
  // when the port is closed.
  struct Case {
    bool listening;
    uint32_t failed;
  };
  for (Case c : {Case{true, 0}, Case{false, 1}}) {
    uint16_t port = 0;
    int listener = -1;
    if (c.listening) {
      listener = keep(open_listener(&port));
    } else {
      port = closed_port();
    }
    int client = keep(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    // Watched before connecting, the way the socket layer opens a client.
    ASSERT_EQ(0, pemu_msg_aio_set_notify(&client, 0, 31));
    start_connect(client, port);
    Received received = next();
    EXPECT_EQ(PEMU_SOCKET_CONNECT_EVENT, received.id);
    EXPECT_EQ(31u, received.user_value);
    EXPECT_EQ(c.failed, received.failed);
    if (c.listening) {
      int accepted = keep(accept(listener, nullptr, nullptr));
      EXPECT_EQ(0u, next(200).id);  // a writable socket is not reported again
      send_byte(accepted);
      EXPECT_EQ(PEMU_SOCKET_DATA_AVAILABLE_EVENT, next().id);
    } else {
      EXPECT_EQ(0u, next(200).id);
    }
    // Ends this watch so the next round can only receive messages about its own socket.
    ASSERT_EQ(0, pemu_msg_aio_clear_notify(&client));
  }
}

TEST_F(AioWatch, DatagramSocketReportsDataOnly) {
  int receiver = keep(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(receiver, reinterpret_cast<sockaddr *>(&address), sizeof address));
  socklen_t length = sizeof address;
  getsockname(receiver, reinterpret_cast<sockaddr *>(&address), &length);
  ASSERT_EQ(0, pemu_msg_aio_set_notify(&receiver, 0, 3));
  // An unconnected datagram socket is writable from the start; silence here shows that this is not
  // mistaken for a finished connection.
  EXPECT_EQ(0u, next(100).id);
  int sender = keep(socket(AF_INET, SOCK_DGRAM, 0));
  ASSERT_EQ(2, sendto(sender, "hi", 2, 0, reinterpret_cast<sockaddr *>(&address), sizeof address));
  EXPECT_EQ(PEMU_SOCKET_DATA_AVAILABLE_EVENT, next().id);
}

// Fills every slot with user values 0 to 62, so the limit is 63 and the next watch must fail
// without harming the queue or the watches already held.
TEST_F(AioWatch, SixtyFourthSocketIsRefusedAndTheQueueStaysUsable) {
  std::vector<int> watched;
  for (int i = 0; i < PEMU_MSG_MAX_WATCHED_SOCKETS; ++i) {
    int pair[2];
    make_pair(pair);
    ASSERT_EQ(0, pemu_msg_aio_set_notify(&pair[0], 0, static_cast<uint32_t>(i))) << i;
    watched.push_back(pair[1]);
  }
  int extra[2];
  make_pair(extra);
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_aio_set_notify(&extra[0], 0, 100));

  // An ordinary posted event must still get through while all slots are taken.
  ASSERT_EQ(0, pemu_event_post(PEMU_TASK_CLIENT_ID, 0, 1));
  EXPECT_EQ(PEMU_MSG_GENERIC_EVENT, next().id);
  send_byte(watched.back());
  Received last = next();
  EXPECT_EQ(PEMU_SOCKET_DATA_AVAILABLE_EVENT, last.id);
  EXPECT_EQ(62u, last.user_value);

  // A freed slot takes the socket that was refused.
  int first_watched = fds_[0];
  // The first pair's watched end, held in slot value 0. A copy of the number is passed, so the
  // watch is found by descriptor and not by the variable's address.
  ASSERT_EQ(0, pemu_msg_aio_clear_notify(&first_watched));
  ASSERT_EQ(0, pemu_msg_aio_set_notify(&extra[0], 0, 100));
  send_byte(extra[1]);
  EXPECT_EQ(100u, next().user_value);
}

// Removing the middle of three watches must move the socket and its user value together. If only
// the sockets moved down, c would report 2 instead of 3.
TEST_F(AioWatch, ClearingShiftsLaterSlotsWithTheirUserValues) {
  int a[2], b[2], c[2];
  make_pair(a);
  make_pair(b);
  make_pair(c);
  ASSERT_EQ(0, pemu_msg_aio_set_notify(&a[0], 0, 1));
  ASSERT_EQ(0, pemu_msg_aio_set_notify(&b[0], 0, 2));
  ASSERT_EQ(0, pemu_msg_aio_set_notify(&c[0], 0, 3));
  ASSERT_EQ(0, pemu_msg_aio_clear_notify(&b[0]));
  // A second clear fails because b is no longer in the set.
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_aio_clear_notify(&b[0]));

  send_byte(b[1]);
  EXPECT_EQ(0u, next(100).id);  // no longer watched
  send_byte(c[1]);
  EXPECT_EQ(3u, next().user_value);
  send_byte(a[1]);
  EXPECT_EQ(1u, next().user_value);
}

TEST_F(AioWatch, WatchNeedsAnIdentityAndAQueue) {
  int pair[2];
  make_pair(pair);
  EXPECT_EQ(PEMU_ERR_ARGUMENT, pemu_msg_aio_set_notify(nullptr, 0, 0));
  EXPECT_EQ(PEMU_ERR_ARGUMENT, pemu_msg_aio_clear_notify(nullptr));
  // First the identity without a queue, then, after the deinit below, a queue without an identity.
  // Either one alone is not enough for both calls.
  ASSERT_EQ(0, pemu_msg_queue_remove(PEMU_TASK_CLIENT_ID));
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_aio_set_notify(&pair[0], 0, 0));
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_aio_clear_notify(&pair[0]));
  pemu_task_deinit();
  ASSERT_EQ(0, pemu_msg_queue_create(PEMU_TASK_CLIENT_ID));
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_aio_set_notify(&pair[0], 0, 0));
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_aio_clear_notify(&pair[0]));
}

// The old watch, with value 1, is never cleared. Watching the reused number must replace it, so
// the report has to carry 2.
TEST_F(AioWatch, SocketClosedWhileWatchedLetsItsNumberBeWatchedAgain) {
  int pair[2];
  make_pair(pair);
  int number = pair[0];
  ASSERT_EQ(0, pemu_msg_aio_set_notify(&pair[0], 0, 1));
  close(pair[0]);
  // A new socket under the same number, as the system hands out numbers again.
  int again[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, again));
  if (again[0] != number) {
    // Forces the new socket onto the old number when the system picked another; the spare
    // descriptor is then closed.
    ASSERT_EQ(number, dup2(again[0], number));
    close(again[0]);
    again[0] = number;
  }
  // Only the peer is added, since the reused number is already in the list from make_pair.
  fds_.push_back(again[1]);
  ASSERT_EQ(0, pemu_msg_aio_set_notify(&again[0], 0, 2));
  send_byte(again[1]);
  EXPECT_EQ(2u, next().user_value);
}

// ---- Watching from a task: watch time-outs ---------------------------------

constexpr uint32_t kTaskId = 25;

// The task must stay the first member, because the callbacks cast the task pointer back to this
// type. The rest are pointers since start() zeroes the whole struct, which would corrupt a mutex
// or function object held inside it.
struct WatchTask {
  pemu_task task;
  std::atomic<bool> *timeouts_left;  // the task's own view after its last message
  std::function<void(pemu_task *)> *on_entry;
  std::mutex *mutex;
  std::vector<Received> *received;
};

// A plain function pointer cannot carry a test's captures, so the closure is reached through the
// struct around the task.
void watch_entry(pemu_task *task) {
  (*reinterpret_cast<WatchTask *>(task)->on_entry)(task);
}

uint32_t watch_handler(pemu_task *task) {
  auto *self = reinterpret_cast<WatchTask *>(task);
  Received received = describe(task->current_message);
  pemu_mem_free(task->current_message);
  // Stored before the message is recorded, so a test that sees the entry also sees the matching
  // flag.
  self->timeouts_left->store(task->timeout_list != nullptr);
  std::lock_guard<std::mutex> lock(*self->mutex);
  self->received->push_back(received);
  return 1;
}

class AioWatchTask : public ::testing::Test {
 protected:
  // Everything the callbacks use is filled in before the task is created, as its entry may run at
  // once. The closure is kept in a member so the pointer to it stays valid.
  void start(std::function<void(pemu_task *)> on_entry) {
    on_entry_ = std::move(on_entry);
    std::memset(&task_, 0, sizeof task_);
    std::strcpy(task_.task.name, "WATCHER");
    task_.task.running = PEMU_TASK_RUNNING;
    task_.task.task_id = kTaskId;
    task_.on_entry = &on_entry_;
    task_.mutex = &mutex_;
    task_.received = &received_;
    task_.timeouts_left = &timeouts_left_;
    ASSERT_EQ(0, pemu_task_add_state(&task_.task, 1, "WATCH", watch_entry, watch_handler, nullptr));
    ASSERT_EQ(0, pemu_task_req_create(&task_.task));
  }
  // The task is joined before sockets are closed and members destroyed, since its handler uses the
  // mutex and the list.
  void TearDown() override {
    pemu_task_stop(&task_.task);
    pemu_task_join(&task_.task);
    for (int fd : fds_) close(fd);
  }
  std::vector<Received> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  WatchTask task_{};
  std::function<void(pemu_task *)> on_entry_;
  std::mutex mutex_;
  std::vector<Received> received_;
  // Starts true, so reading false proves that the handler ran and found the time-out list empty.
  std::atomic<bool> timeouts_left_{true};
  std::vector<int> fds_;
};

TEST_F(AioWatchTask, QuietSocketGetsTimeoutEventWithItsUserValue) {
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair));
  fds_ = {pair[0], pair[1]};
  start([pair](pemu_task *) {
    // Captures are const in this lambda, so a modifiable copy is passed.
    int watched = pair[0];
    EXPECT_EQ(0, pemu_msg_aio_set_notify(&watched, 1, 55));
  });
  // Polls for up to 300 × 10 ms, about 3 s, and stops as soon as a message is recorded.
  for (int i = 0; i < 300 && received().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(1u, received().size());
  EXPECT_EQ(PEMU_SOCKET_TIMEOUT_EVENT, received()[0].id);
  EXPECT_EQ(55u, received()[0].user_value);
}

TEST_F(AioWatchTask, ConnectEventCancelsTheWatchTimeout) {
  uint16_t port = closed_port();
  int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  fds_ = {client};
  start([client, port](pemu_task *) {
    int watched = client;
    EXPECT_EQ(0, pemu_msg_aio_set_notify(&watched, 1, 66));
    start_connect(client, port);
  });
  std::this_thread::sleep_for(2500ms);  // past the watch's deadline
  std::vector<Received> got = received();
  // A time-out that had not been cancelled would show up here as a second entry.
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(PEMU_SOCKET_CONNECT_EVENT, got[0].id);
  EXPECT_EQ(1u, got[0].failed);
  EXPECT_EQ(66u, got[0].user_value);
  EXPECT_FALSE(timeouts_left_.load());
}

TEST_F(AioWatchTask, ClearingTheWatchCancelsItsTimeout) {
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair));
  fds_ = {pair[0], pair[1]};
  // Each flag starts at the opposite of its expected value, so the test fails if the entry never
  // ran.
  std::atomic<bool> had_timeout{false}, timeout_after_clear{true};
  start([pair, &had_timeout, &timeout_after_clear](pemu_task *task) {
    int watched = pair[0];
    EXPECT_EQ(0, pemu_msg_aio_set_notify(&watched, 1, 1));
    had_timeout = task->timeout_list != nullptr;
    EXPECT_EQ(0, pemu_msg_aio_clear_notify(&watched));
    timeout_after_clear = task->timeout_list != nullptr;
  });
  std::this_thread::sleep_for(2200ms);
  EXPECT_TRUE(had_timeout.load());
  EXPECT_FALSE(timeout_after_clear.load());
  EXPECT_TRUE(received().empty());
}

}  // namespace
