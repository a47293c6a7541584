#include <gtest/gtest.h>

#include <atomic>

#include "vimbal/ce_condition.h"
#include "vimbal/ce_thread.h"

namespace {
// Runs until stop() asks it to end (or finishes at once when told to).
class Worker : public CeThread {
 public:
  explicit Worker(void *argument) : CeThread(argument) {}
  ~Worker() override { join(); }
  void run(void *argument) override {
    seen = argument;
    running.signal();
    while (!CeThread::stopRequested() && !finish) release.wait(10);
    ended = true;
  }
  void *seen = nullptr;
  std::atomic<bool> finish{false}, ended{false};
  CeCondition running, release;
};
}  // namespace

TEST(CeThreadTest, RunsWithItsArgumentAndStopAsksAndJoins) {
  int argument = 0;
  const unsigned before = CeThread::getThreadCount();
  Worker worker(&argument);
  EXPECT_EQ("Unknown", worker.getName());
  worker.setName("worker");
  EXPECT_EQ("worker", worker.getName());
  ASSERT_TRUE(worker.start());
  EXPECT_FALSE(worker.start());  // one thread at a time
  EXPECT_FALSE(worker.running.wait(20000));
  EXPECT_EQ(&argument, worker.seen);
  EXPECT_EQ(before + 1, CeThread::getThreadCount());
  EXPECT_TRUE(worker.stop());
  EXPECT_TRUE(worker.ended);
  EXPECT_FALSE(worker.isStarted());
  EXPECT_EQ(before, CeThread::getThreadCount());
  EXPECT_TRUE(worker.join());  // nothing held: still fine
  EXPECT_EQ(before, CeThread::getThreadCount());
}

namespace {
struct Shared {
  CeCondition running, release;
  std::atomic<bool> ended{false};
};
// Touches only its argument, so the base destructor alone must wait for it.
class PlainThread : public CeThread {
 public:
  using CeThread::CeThread;
  void run(void *argument) override {
    Shared *shared = static_cast<Shared *>(argument);
    shared->running.signal();
    shared->release.wait(0);
    pemu_time_sleep(50);
    shared->ended = true;
  }
};
}  // namespace

TEST(CeThreadTest, DestructionWaitsForARunningThread) {
  Shared shared;
  auto *thread = new PlainThread(&shared);
  ASSERT_TRUE(thread->start());
  ASSERT_FALSE(shared.running.wait(20000));
  shared.release.signal();
  delete thread;
  EXPECT_TRUE(shared.ended);
}
