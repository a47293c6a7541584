/*
 * Runs a real task on its own thread and checks its state changes, message queue and timeouts. The
 * test thread posts messages to the task's queue; the task thread passes each to the handler of
 * the current state, which records it in a shared Recorder and wakes the test thread waiting
 * there. Tests add states and set the Recorder's hooks before the task thread starts, because the
 * thread reads them without a lock. Most checks compare the recorded order of entries, messages
 * and exits with an expected list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zemta/pemu_task.h"

namespace {

using namespace std::chrono_literals;

// What a test task saw, in order: "entry 1", "exit 1", "msg 700" ...
struct Recorder {
  // Guards events and message_ids. The two hooks below are not covered, so they must be set before
  // the thread starts and left alone while it runs.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::vector<uint32_t> message_ids;
  // Runs on the task thread for each message; returns the next state.
  std::function<uint32_t(pemu_task *, uint32_t state)> on_message;
  // Runs on the task thread after the entry has been noted, for whichever state is entered.
  std::function<void(pemu_task *)> on_entry;

  void note(const std::string &event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
    changed.notify_all();
  }
  // Waits until at least count messages were handled.
  bool wait_for_messages(size_t count, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is tested before sleeping, so messages handled before this call count too.
    // Returns false when the limit passes first.
    return changed.wait_for(lock, limit, [&] { return message_ids.size() >= count; });
  }
  bool wait_for_events(size_t count, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [&] { return events.size() >= count; });
  }
  std::vector<uint32_t> ids() {
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy made under the lock, so the caller can compare it while the task thread goes
    // on appending.
    return message_ids;
  }
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

struct TestTask {
  pemu_task task;  // first: the task's data follows its descriptor
  Recorder *recorder;
};

Recorder &recorder_of(pemu_task *task) {
  // The cast holds because task is the first member and so shares the address of its TestTask.
  // Only a task embedded in a TestTask may be passed.
  return *reinterpret_cast<TestTask *>(task)->recorder;
}

// The callbacks take just the task, so the state number is fixed at compile time instead: entry<2>
// notes "entry 2".
template <uint32_t State>
void entry(pemu_task *task) {
  Recorder &recorder = recorder_of(task);
  recorder.note("entry " + std::to_string(State));
  if (recorder.on_entry) recorder.on_entry(task);
}

template <uint32_t State>
void exit_action(pemu_task *task) {
  recorder_of(task).note("exit " + std::to_string(State));
}

// Handles one message in three steps: run the hook, record the message, free it. The hook comes
// first so that it can still read the message, and so that its side effects are complete once a
// waiter sees the message counted. Without a hook the task stays in its state.
template <uint32_t State>
uint32_t handler(pemu_task *task) {
  Recorder &recorder = recorder_of(task);
  pemu_message *message = task->current_message;
  uint32_t next = recorder.on_message ? recorder.on_message(task, State) : State;
  {
    // Both lists grow under one lock, so a waiter on either count sees them agree. note() is not
    // used here because it takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.events.push_back("msg " + std::to_string(message->message_id));
    recorder.message_ids.push_back(message->message_id);
  }
  // The handler owns the message. It is freed only after its id has been copied out, and the block
  // count in the task-ending test relies on this.
  pemu_mem_free(message);
  recorder.changed.notify_all();
  return next;
}

pemu_message *new_message(uint32_t message_id) {
  auto *message = static_cast<pemu_message *>(pemu_mem_calloc(sizeof(pemu_message)));
  message->message_id = message_id;
  return message;
}

// Time in whole seconds, the unit of the timeout deadlines.
uint32_t utc_now() {
  uint32_t now = 0;
  pemu_time_get_system_time(&now);
  return now;
}

uint64_t blocks_in_use() {
  uint64_t blocks = 0;
  pemu_mem_usage(&blocks, nullptr);
  return blocks;
}

// Serves both as the task id and as the id of the task's queue.
constexpr uint32_t kTaskId = 24;

class Task : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the assignments below. The zeroed descriptor starts with empty state and
    // timeout lists.
    std::memset(&test_task_, 0, sizeof test_task_);
    test_task_.recorder = &recorder_;
    std::strcpy(test_task_.task.name, "TEST");
    // The main loop returns at once unless this is set, so it has to be in place before a thread
    // starts.
    test_task_.task.running = PEMU_TASK_RUNNING;
    test_task_.task.task_id = kTaskId;
  }
  // The order matters: stop and join first, so that no thread still uses the states when they are
  // freed. This also runs after tests that never started a thread or have already joined it, so
  // each call has to accept that.
  void TearDown() override {
    pemu_task_stop(task());
    pemu_task_join(task());
    pemu_task_free_states(task());
    pemu_msg_queue_remove(kTaskId);
  }
  pemu_task *task() { return &test_task_.task; }
  void add_states(uint32_t count) {
    // State 1 is added first and is the one the task enters when it starts, so the recorded lists
    // begin with "entry 1".
    ASSERT_EQ(0, pemu_task_add_state(task(), 1, "ONE", entry<1>, handler<1>, exit_action<1>));
    if (count > 1) {
      ASSERT_EQ(0, pemu_task_add_state(task(), 2, "TWO", entry<2>, handler<2>, exit_action<2>));
    }
  }
  void post(uint32_t message_id) { ASSERT_EQ(0, pemu_msg_post_with_task_id(kTaskId, new_message(message_id), 0)); }

  Recorder recorder_;
  TestTask test_task_;
};

TEST_F(Task, DuplicateStateIdIsRefusedAndTheFirstStaysInPlace) {
  ASSERT_EQ(0, pemu_task_add_state(task(), 1, "A_VERY_LONG_STATE_NAME", nullptr, nullptr, nullptr));
  EXPECT_EQ(1, pemu_task_add_state(task(), 1, "B", entry<1>, handler<1>, nullptr));
  ASSERT_NE(nullptr, task()->state_list);
  // No second link: the refused state was not appended.
  EXPECT_EQ(nullptr, task()->state_list->next);
  auto *state = reinterpret_cast<pemu_task_state *>(task()->state_list);
  // The name is cut to 15 characters. Had the refused call overwritten the state, the name would
  // be "B" and the handler set.
  EXPECT_STREQ("A_VERY_LONG_STA", state->name);
  EXPECT_EQ(nullptr, state->handler);
}

TEST_F(Task, MainLoopReturnsAtOnceWhenNotRunning) {
  add_states(1);
  task()->running = 0;
  // Called directly on the test thread, so a loop that ignored the flag would hang the test. Not
  // even the entry action may run.
  EXPECT_EQ(0, pemu_task_main_loop(task()));
  EXPECT_TRUE(recorder_.log().empty());
}

TEST_F(Task, HandlerReturningItsOwnStateRunsNoExitOrEntry) {
  add_states(1);
  ASSERT_EQ(0, pemu_task_req_create(task()));
  for (uint32_t id : {300u, 301u, 302u}) post(id);
  ASSERT_TRUE(recorder_.wait_for_messages(3));
  // Read before stopping: a stop that lands between the last handler and the
  // loop's check runs the exit action, as stopping should.
  EXPECT_EQ((std::vector<std::string>{"entry 1", "msg 300", "msg 301", "msg 302"}), recorder_.log());
  pemu_task_stop(task());
  pemu_task_join(task());
}

TEST_F(Task, StateChangeRunsExitThenEntry) {
  add_states(2);
  recorder_.on_message = [](pemu_task *task, uint32_t state) {
    // Message 500 toggles between states 1 and 2; other ids keep the state.
    return task->current_message->message_id == 500 ? (state == 1 ? 2u : 1u) : state;
  };
  ASSERT_EQ(0, pemu_task_req_create(task()));
  for (uint32_t id : {500u, 301u, 500u}) post(id);
  // Waits for events, not messages: the third message is counted before its "exit 2" and "entry 1"
  // are noted. Three messages and five state actions make 8.
  ASSERT_TRUE(recorder_.wait_for_events(8));
  pemu_task_stop(task());
  pemu_task_join(task());
  // The list ends in "entry 1" because a stop that finds the loop waiting for a message is
  // expected to run no exit action.
  EXPECT_EQ((std::vector<std::string>{"entry 1", "msg 500", "exit 1", "entry 2", "msg 301", "msg 500", "exit 2",
                                      "entry 1"}),
            recorder_.log());
}

TEST_F(Task, StoppingFromTheHandlerRunsExitOnceAndEndsTheLoop) {
  add_states(1);
  recorder_.on_message = [](pemu_task *task, uint32_t state) {
    // The handler returns its own state, which alone would run no exit; clearing the flag is what
    // brings on "exit 1".
    if (task->current_message->message_id == 99) task->running = 0;
    return state;
  };
  // Both wait in the queue before the thread starts, so the second is surely queued.
  ASSERT_EQ(0, pemu_msg_queue_create(kTaskId));
  post(99);
  post(300);  // never handled: the loop has ended
  ASSERT_EQ(0, pemu_task_req_create(task()));
  pemu_task_join(task());
  EXPECT_EQ((std::vector<std::string>{"entry 1", "msg 99", "exit 1"}), recorder_.log());
  EXPECT_EQ(0, pemu_msg_queue_exists(kTaskId));  // the thread removed its queue
}

TEST_F(Task, ReactsAtOnceToTheFirstMessageWithoutTimeouts) {
  add_states(1);
  ASSERT_EQ(0, pemu_task_req_create(task()));
  // Lets the thread settle into its receive with no timeout pending, so that the measured time is
  // that of waking up.
  std::this_thread::sleep_for(50ms);
  auto start = std::chrono::steady_clock::now();
  post(300);
  ASSERT_TRUE(recorder_.wait_for_messages(1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST_F(Task, TaskCreationReusesAnExistingQueueWithItsMessages) {
  ASSERT_EQ(0, pemu_msg_queue_create(kTaskId));
  post(301);
  add_states(1);
  ASSERT_EQ(0, pemu_task_req_create(task()));
  // Message 301 was queued before the task existed. If creation replaced the queue, it would be
  // lost and this wait would run out.
  ASSERT_TRUE(recorder_.wait_for_messages(1));
  EXPECT_EQ((std::vector<uint32_t>{301}), recorder_.ids());
}

// ---- Timeouts -------------------------------------------------------------

TEST_F(Task, PastDeadlineTimeoutIsDeliveredBeforeTheNextReceive) {
  add_states(1);
  recorder_.on_entry = [](pemu_task *task) {
    // Requested from the entry action, which runs before the first receive. Nothing is posted, so
    // 700 can only come from the timeout.
    ASSERT_EQ(0, pemu_timeout_req(task, utc_now() - 10, new_message(700), nullptr));
  };
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, pemu_task_req_create(task()));
  ASSERT_TRUE(recorder_.wait_for_messages(1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ((std::vector<uint32_t>{700}), recorder_.ids());
}

TEST_F(Task, TimeoutsDueTogetherArriveInRequestOrder) {
  add_states(1);
  recorder_.on_entry = [](pemu_task *task) {
    // One reading for all three requests, so 701 and 702 share a deadline even if the clock ticks
    // in between.
    uint32_t now = utc_now();
    ASSERT_EQ(0, pemu_timeout_req(task, now - 1, new_message(701), nullptr));
    ASSERT_EQ(0, pemu_timeout_req(task, now - 1, new_message(702), nullptr));
    ASSERT_EQ(0, pemu_timeout_req(task, now - 5, new_message(703), nullptr));
  };
  ASSERT_EQ(0, pemu_task_req_create(task()));
  ASSERT_TRUE(recorder_.wait_for_messages(3));
  // 703 has the earliest deadline but was requested last and arrives last: deadlines already past
  // keep the order of the requests.
  EXPECT_EQ((std::vector<uint32_t>{701, 702, 703}), recorder_.ids());
}

TEST_F(Task, FutureTimeoutFiresAtItsSecondAndCarriesTheTaskAsSender) {
  add_states(1);
  std::atomic<uint32_t> sender{0};
  recorder_.on_entry = [](pemu_task *task) {
    ASSERT_EQ(0, pemu_timeout_req(task, utc_now() + 1, new_message(704), nullptr));
  };
  recorder_.on_message = [&sender](pemu_task *task, uint32_t state) {
    sender = task->current_message->sender_task;
    return state;
  };
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, pemu_task_req_create(task()));
  ASSERT_TRUE(recorder_.wait_for_messages(1, 3000ms));
  auto waited = std::chrono::steady_clock::now() - start;
  // There is no lower bound because the clock counts whole seconds: a request made late in a
  // second is due almost at once, and at most one second later.
  EXPECT_LT(waited, 1500ms);
  EXPECT_EQ(kTaskId, sender.load());
}

TEST_F(Task, CancellingAPendingTimeoutFreesItAndAFiredOneGivesOne) {
  add_states(1);
  static pemu_timeout *fired;
  static pemu_timeout *pending;
  // -1 means the cancel never ran, which keeps it apart from the results 0 and 1.
  std::atomic<int> cancel_fired{-1}, cancel_pending{-1}, cancel_again{-1};
  recorder_.on_entry = [](pemu_task *task) {
    ASSERT_EQ(0, pemu_timeout_req(task, utc_now() - 1, new_message(705), &fired));
    ASSERT_EQ(0, pemu_timeout_req(task, utc_now() + 3600, new_message(706), &pending));
  };
  recorder_.on_message = [&](pemu_task *task, uint32_t state) {
    // This runs while the message of the fired timeout is being handled; by then the timeout has
    // left the list, so cancelling gives 1.
    cancel_fired = pemu_timeout_cancel(task, fired);
    cancel_pending = pemu_timeout_cancel(task, pending);
    cancel_again = pemu_timeout_cancel(task, pending);
    return state;
  };
  ASSERT_EQ(0, pemu_task_req_create(task()));
  ASSERT_TRUE(recorder_.wait_for_messages(1));
  EXPECT_EQ(1, cancel_fired.load());
  EXPECT_EQ(0, cancel_pending.load());
  EXPECT_EQ(1, cancel_again.load());
  // One timeout fired and the other was cancelled, so neither is left.
  EXPECT_EQ(nullptr, task()->timeout_list);
}

TEST_F(Task, EndingTaskFreesItsTimeoutsMessagesAndStates) {
  // Read before the states are added, so that they must be freed as well for the counts to match.
  uint64_t before = blocks_in_use();
  add_states(2);
  recorder_.on_entry = [](pemu_task *task) {
    // Due in an hour, so it is still pending at the end and must be freed together with its
    // message.
    pemu_timeout_req(task, utc_now() + 3600, new_message(707), nullptr);
  };
  recorder_.on_message = [](pemu_task *task, uint32_t state) {
    // Park a copy so the queue holds a parked message when the task ends.
    pemu_msg_queue_post(task->task_id, task->current_message, sizeof(pemu_message), 1);
    pemu_message *copy = nullptr;
    // A limit of 0 takes what is queued without waiting. That may be a later posted message and
    // not the copy; parking either serves the test.
    pemu_msg_recv(&copy, 0);
    pemu_msg_defer(copy);
    return state;
  };
  ASSERT_EQ(0, pemu_task_req_create(task()));
  post(300);
  ASSERT_TRUE(recorder_.wait_for_messages(1));
  post(301);
  post(302);
  // Stops right after posting, so 301 and 302 may be handled or still be queued. The block count
  // must balance either way.
  pemu_task_stop(task());
  pemu_task_join(task());
  EXPECT_EQ(nullptr, task()->timeout_list);
  // Checked before TearDown frees the states, so the ending thread must have done it.
  EXPECT_EQ(nullptr, task()->state_list);
  EXPECT_EQ(before, blocks_in_use());
}

TEST_F(Task, TaskWhoseQueueIsRemovedEnds) {
  add_states(1);
  std::atomic<bool> ended{false};
  ASSERT_EQ(0, pemu_msg_queue_create(kTaskId));  // before the loop looks for it
  std::thread runner([this, &ended] {
    // This thread is not made by pemu_task_req_create, so the test registers its identity itself.
    // The struct lives on this stack until the loop has returned.
    pemu_task_info identity{kTaskId, task()->name, task()};
    pemu_task_set_current_info(&identity);
    pemu_task_main_loop(task());
    pemu_task_deinit();
    ended = true;
  });
  post(300);
  EXPECT_TRUE(recorder_.wait_for_messages(1));
  ASSERT_EQ(0, pemu_msg_queue_remove(kTaskId));
  // Polls for up to 200 * 10 ms = 2 s instead of joining, which would hang if the loop did not
  // end.
  for (int i = 0; i < 200 && !ended; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended.load());
  if (!ended) pemu_task_stop(task());  // lets the thread go before failing
  runner.join();
  // The flag is still set, so the loop ended because of the missing queue and not because of a
  // stop.
  EXPECT_EQ(PEMU_TASK_RUNNING, task()->running);
}

}  // namespace
