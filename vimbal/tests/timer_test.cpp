/*
 * Runs CeTimer and CeTcpServer against the real clock and real loopback sockets. A test queues a
 * timeout or opens a connection, then blocks on a CeCondition that the callback signals, with long
 * bounds so that a loaded machine slows a test down instead of failing it. What the timer thread
 * records is read back under a lock, as copies. Timer listeners are declared before their timer,
 * so they are destroyed after it.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "vimbal/ce_condition.h"
#include "vimbal/ce_tcp_server.h"
#include "vimbal/ce_timer.h"

namespace {

// Only the addresses matter: each one is a distinct cookie, and the values are not read.
int cookieA, cookieB, cookieC;

class RecordingListener : public TimerListener {
 public:
  void timerExpired(CeTimer *timer, void *cookie) override {
    std::lock_guard<std::mutex> hold(lock_);
    expiries_.push_back(cookie);
    threads_.push_back(std::this_thread::get_id());
    timers_.push_back(timer);
    fired_.signal();
  }
  // Waits until count expiries arrived (generous bound: machines are loaded).
  bool waitFor(size_t count) {
    // The count is read again on each turn, so one signal that stands for several expiries does no
    // harm. The loop gives up after 200 waits.
    for (int i = 0; i < 200 && size() < count; ++i) fired_.wait(100);
    return size() >= count;
  }
  size_t size() {
    std::lock_guard<std::mutex> hold(lock_);
    return expiries_.size();
  }
  std::vector<void *> expiries() {
    std::lock_guard<std::mutex> hold(lock_);
    return expiries_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> hold(lock_);
    return threads_;
  }

 private:
  std::mutex lock_;
  std::vector<void *> expiries_;
  std::vector<std::thread::id> threads_;
  std::vector<CeTimer *> timers_;
  CeCondition fired_;
};

}  // namespace

TEST(CeTimerTest, RefusesPresentAndFarTimesAndFiresAnEarlierOneWhileALaterWaits) {
  RecordingListener listener;  // outlives the timer
  CeTimer timer;
  timer.addTimerListener(&listener);
  const int64_t now = CeTimer::now();
  // A present or past time returns 1, while the too distant one returns 0 just as a queued one
  // does. Only the pending count tells those two apart.
  EXPECT_EQ(1u, timer.addTimeout(now, &cookieC));
  EXPECT_EQ(1u, timer.addTimeout(now - 10, &cookieC));
  EXPECT_EQ(0u, timer.addTimeout(now + CeTimer::kMaxAheadSeconds + 1, &cookieC));
  EXPECT_EQ(0u, timer.getPendingCount());
  EXPECT_EQ(0u, timer.addTimeout(now + CeTimer::kMaxAheadSeconds, &cookieB));
  EXPECT_EQ(0u, timer.addTimeout(now + 3600, &cookieB));
  EXPECT_EQ(2u, timer.getPendingCount());

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, timer.addTimeout(CeTimer::now() + 2, &cookieA));
  ASSERT_TRUE(listener.waitFor(1));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // Due times are whole seconds, so now() + 2 can be little more than one second away: added at
  // 10.9, it is due at 12, 1.1 seconds later. Hence a bound of 1000 ms and not 2000.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_EQ(std::vector<void *>{&cookieA}, listener.expiries());
  EXPECT_NE(std::this_thread::get_id(), listener.threads()[0]);
  // Firing takes out only the entry that was due; the two distant ones stay queued.
  EXPECT_EQ(2u, timer.getPendingCount());
}

TEST(CeTimerTest, EqualDueTimesFireInOnePassAndATwiceRegisteredListenerHearsTwice) {
  RecordingListener once, twice;
  CeTimer timer;
  timer.addTimerListener(&once);
  timer.addTimerListener(&twice);
  timer.addTimerListener(&twice);
  const int64_t due = CeTimer::now() + 1;
  timer.addTimeout(due + 1, &cookieC);
  timer.addTimeout(due, &cookieA);
  timer.addTimeout(due, &cookieB);
  ASSERT_TRUE(once.waitFor(3));
  ASSERT_TRUE(twice.waitFor(6));
  std::vector<void *> heard = once.expiries();
  // A and B share a due time, so their order is left open. C was queued first but is due a second
  // later, so it must come third.
  EXPECT_EQ(&cookieC, heard[2]);  // due order
  // Three timeouts times two registrations.
  EXPECT_EQ(6u, twice.size());
}

TEST(CeTimerTest, RemovesByCookieOrByCookieAndTime) {
  CeTimer timer;
  const int64_t now = CeTimer::now();
  timer.addTimeout(now + 1000, &cookieA);
  timer.addTimeout(now + 2000, &cookieA);
  timer.addTimeout(now + 1000, &cookieB);
  // Both the time and the cookie must match: A at now + 2000 and B at now + 1000 stay, which makes
  // two. Removing by cookie alone then leaves just B.
  timer.removeTimeout(now + 1000, &cookieA);
  EXPECT_EQ(2u, timer.getPendingCount());
  timer.removeTimeout(&cookieA);
  EXPECT_EQ(1u, timer.getPendingCount());
  timer.clear();
  EXPECT_EQ(0u, timer.getPendingCount());
}

TEST(CeTimerTest, StopEndsTheThreadAndDropsEverything) {
  RecordingListener listener;
  CeTimer timer;
  timer.addTimerListener(&listener);
  timer.addTimeout(CeTimer::now() + 1, &cookieA);
  EXPECT_TRUE(timer.isStarted());
  timer.stop();
  EXPECT_FALSE(timer.isStarted());
  EXPECT_EQ(0u, timer.getPendingCount());
  // Queued after the stop: kept, but no thread is left to fire it.
  timer.addTimeout(CeTimer::now() + 1, &cookieB);
  EXPECT_EQ(1u, timer.getPendingCount());
  EXPECT_FALSE(timer.isStarted());
  EXPECT_EQ(0u, listener.size());
}

namespace {
// A timer subclass whose own run() must be the one its thread runs.
class OwnLoopTimer : public CeTimer {
 public:
  // Passing false leaves the start to this constructor. During the base constructor a virtual call
  // still reaches CeTimer's own run(), and ran does not exist yet.
  OwnLoopTimer() : CeTimer(false) { start(); }
  // Stops here, while ran and this class's run() still exist; by the time the base destructor
  // runs, both are gone.
  ~OwnLoopTimer() override { stop(); }
  void run(void *) override { ran.signal(); }
  CeCondition ran;
};
}  // namespace

TEST(CeTimerTest, SubclassThreadRunsTheSubclassLoop) {
  OwnLoopTimer timer;
  EXPECT_FALSE(timer.ran.wait(20000));
}

namespace {
class AcceptingListener : public CeTcpListener {
 public:
  int connectionAccepted(pemu_socket *client) override {
    port = client->local_port;
    accepted.signal();
    return 1;
  }
  CeCondition accepted;
  uint32_t port = 0;
};

// True only says that the connection was made, which the system can grant before the server
// accepts it, so callers also wait for the listener's signal. An empty port string makes stoi
// throw.
bool connectTo(const std::string &port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}
}  // namespace

TEST(CeTcpServerTest, RefusesBadArgumentsAndHandsOverALoopbackConnection) {
  CeTcpServer server;
  AcceptingListener listener;
  // A range whose first port is above its last is refused, and so is a null listener; neither
  // attempt leaves a port assigned.
  EXPECT_FALSE(server.InitServer(5000, 4999, &listener));
  EXPECT_FALSE(server.InitServer(0, 0, nullptr));
  EXPECT_EQ("", server.GetAssignedPort());
  ASSERT_TRUE(server.InitServer(0, 0, &listener));
  const std::string port = server.GetAssignedPort();
  ASSERT_NE("0", port);
  EXPECT_TRUE(server.IsRunning());
  // The same reversed range that was refused above now returns true, because a running server
  // keeps its port and ignores the new one.
  EXPECT_TRUE(server.InitServer(5000, 4999, &listener));  // running: unchanged
  EXPECT_EQ(port, server.GetAssignedPort());
  ASSERT_TRUE(connectTo(port));
  EXPECT_FALSE(listener.accepted.wait(20000));
  server.CloseServer();
  EXPECT_FALSE(server.IsRunning());
  // Opened again on the port it has, it accepts again.
  server.OpenServer();
  EXPECT_TRUE(server.IsRunning());
  EXPECT_EQ(port, server.GetAssignedPort());
  ASSERT_TRUE(connectTo(port));
  EXPECT_FALSE(listener.accepted.wait(20000));
  server.CloseServer();
  ASSERT_TRUE(server.InitServer(0, 0, &listener));  // a new port after a close
  ASSERT_TRUE(connectTo(server.GetAssignedPort()));
  EXPECT_FALSE(listener.accepted.wait(20000));
}
