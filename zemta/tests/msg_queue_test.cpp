/*
 * Checks the message queues through their calls: time-outs, order, copying, ownership, parking and
 * recall, removal and the sender's identity. The fixture gives each of its tests a fresh kQueue,
 * and tests needing a second one create kOtherQueue, which the fixture also removes. Most tests
 * post messages with known ids and compare the list that drain returns, so order and loss are
 * checked together. Where ownership matters, the number of allocated blocks before and after shows
 * whether a message was freed exactly when it should be. The last test runs without the fixture,
 * on a queue of its own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"

namespace {

constexpr uint32_t kQueue = 40;
constexpr uint32_t kOtherQueue = 41;
// No test here may create this queue: the failure tests depend on its absence.
constexpr uint32_t kMissingQueue = 99;

// One message is one block, so tests can read a difference as the number of messages still held.
uint64_t blocks_in_use() {
  uint64_t blocks = 0;
  pemu_mem_usage(&blocks, nullptr);
  return blocks;
}

// The tests rely on the fields not set here being zero: no flags, no owner, and a post_count that
// becomes 1 with the first post.
pemu_message *new_message(uint32_t message_id) {
  auto *message = static_cast<pemu_message *>(pemu_mem_calloc(sizeof(pemu_message)));
  message->message_id = message_id;
  return message;
}

// Hands the message over without a copy, so the caller must not free it; the sender is given as
// task 0. A failing ASSERT_EQ ends this helper only, and the calling test runs on.
void post_id(uint32_t queue, uint32_t message_id) {
  ASSERT_EQ(0, pemu_msg_post_with_task_id(queue, new_message(message_id), 0));
}

// Receives every pending message without waiting and frees them.
std::vector<uint32_t> drain(uint32_t queue) {
  std::vector<uint32_t> ids;
  pemu_message *message = nullptr;
  // Ends on the first status other than 0, so a missing queue also gives an empty list, just like
  // an empty one.
  while (pemu_msg_queue_recv(queue, &message, 0) == 0) {
    ids.push_back(message->message_id);
    pemu_mem_free(message);
  }
  return ids;
}

class MsgQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, pemu_queues_init());
    ASSERT_EQ(0, pemu_msg_queue_create(kQueue));
    // Tests that free all their messages must come back to this count at the end.
    blocks_at_start_ = blocks_in_use();
  }
  // The results are ignored because kOtherQueue is often absent or already removed. The last call
  // drops the identity that some tests take with pemu_task_init, so it can't reach the next test
  // on this thread.
  void TearDown() override {
    pemu_msg_queue_remove(kQueue);
    pemu_msg_queue_remove(kOtherQueue);
    pemu_task_deinit();
  }
  uint64_t blocks_at_start_ = 0;
};

TEST_F(MsgQueue, ReceiveWithZeroTimeOutOnEmptyQueueReturnsAtOnce) {
  pemu_message *message = new_message(7);  // must be overwritten with null
  // The receive sets message to null, so this second pointer is what allows the block to be freed.
  pemu_message *const sentinel = message;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PEMU_ERR_TIMEOUT, pemu_msg_queue_recv(kQueue, &message, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(nullptr, message);
  pemu_mem_free(sentinel);
}

TEST_F(MsgQueue, ReceiveTimesOutAfterTheGivenTime) {
  pemu_message *message = nullptr;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PEMU_ERR_TIMEOUT, pemu_msg_queue_recv(kQueue, &message, 120));
  auto waited = std::chrono::steady_clock::now() - start;
  // Asks for 120 ms and accepts 115, leaving 5 ms for timer rounding. The upper bound only catches
  // a wait far longer than requested.
  EXPECT_GE(waited, std::chrono::milliseconds(115));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

TEST_F(MsgQueue, MessagesComeOutOldestFirst) {
  for (uint32_t id : {10u, 11u, 12u}) post_id(kQueue, id);
  EXPECT_EQ((std::vector<uint32_t>{10, 11, 12}), drain(kQueue));
}

TEST_F(MsgQueue, ReceiveOfMissingQueueFails) {
  pemu_message *message = nullptr;
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_queue_recv(kMissingQueue, &message, 0));
  EXPECT_EQ(nullptr, message);
}

TEST_F(MsgQueue, OwnQueueCallsFailOutsideAnyTask) {
  // Without an identity the calls below have no queue of their own to look up, so they must fail
  // at once instead of waiting.
  pemu_task_deinit();
  pemu_message *message = nullptr;
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_recv(&message, 0));
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_recv_specific(&message, 1, 0));
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_recall());
  // Lives on the stack, so the refused call must neither keep nor free it.
  pemu_message parked{};
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_defer(&parked));
}

TEST_F(MsgQueue, PostFromOtherThreadWakesBlockedReceiver) {
  std::thread poster([] {
    // The pause makes it likely that the receiver is already blocked when the post comes. If it
    // isn't, the receive finds the message waiting and the test still passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    post_id(kQueue, 77);
  });
  pemu_message *message = nullptr;
  ASSERT_EQ(0, pemu_msg_queue_recv(kQueue, &message, PEMU_WAIT_FOREVER));
  poster.join();
  EXPECT_EQ(77u, message->message_id);
  pemu_mem_free(message);
}

TEST_F(MsgQueue, CreatingAnExistingQueueKeepsItsMessages) {
  post_id(kQueue, 5);
  EXPECT_EQ(0, pemu_msg_queue_create(kQueue));
  EXPECT_EQ((std::vector<uint32_t>{5}), drain(kQueue));
}

TEST_F(MsgQueue, PostWithCopyQueuesAFlaggedCopyAndLeavesTheCallersMessage) {
  struct Payload {
    pemu_message header;
    uint32_t value;
  } original{};
  original.header.message_id = 300;
  // An owner and a count other than zero make the copy's changes visible: the owner must become 0
  // and the count go from 4 to 5, while the original keeps 8 and 4.
  original.header.owner_task = 8;
  original.header.post_count = 4;
  original.value = 0xABCD;
  Payload before = original;

  // The last argument asks for a copy, and the size spans header and value; with the header's size
  // alone, the value would not travel along.
  ASSERT_EQ(0, pemu_msg_queue_post(kQueue, &original.header, sizeof original, 1));
  EXPECT_EQ(0, std::memcmp(&before, &original, sizeof original));

  pemu_message *message = nullptr;
  ASSERT_EQ(0, pemu_msg_queue_recv(kQueue, &message, 0));
  auto *copy = reinterpret_cast<Payload *>(message);
  EXPECT_NE(&original, copy);
  EXPECT_EQ(PEMU_MSG_FLAG_COPY, copy->header.flags);
  EXPECT_EQ(0u, copy->header.owner_task);
  EXPECT_EQ(5u, copy->header.post_count);
  EXPECT_EQ(sizeof original, copy->header.node.size);
  EXPECT_EQ(300u, copy->header.message_id);
  EXPECT_EQ(0xABCDu, copy->value);
  // A received message is out of the queue's list, so its links must not point to a neighbour.
  EXPECT_EQ(nullptr, copy->header.node.next);
  EXPECT_EQ(nullptr, copy->header.node.info);
  pemu_mem_free(message);
}

TEST_F(MsgQueue, PostWithoutCopyQueuesTheMessageItself) {
  pemu_message *message = new_message(301);
  // 123 is not the message's real size. Without a copy the size is only stored in node.size, and
  // the same block comes out at the other end.
  ASSERT_EQ(0, pemu_msg_queue_post(kQueue, message, 123, 0));
  pemu_message *received = nullptr;
  ASSERT_EQ(0, pemu_msg_queue_recv(kQueue, &received, 0));
  EXPECT_EQ(message, received);
  EXPECT_EQ(123u, received->node.size);
  EXPECT_EQ(1u, received->post_count);
  EXPECT_EQ(0u, received->flags);
  // Posting it on raises the count again.
  ASSERT_EQ(0, pemu_message_post(kQueue, 3, received));
  ASSERT_EQ(0, pemu_msg_queue_recv(kQueue, &received, 0));
  // The count belongs to the message and not to the queue: two posts give 2. This second call
  // takes no size, so the 123 from the first one stays.
  EXPECT_EQ(2u, received->post_count);
  EXPECT_EQ(123u, received->node.size);
  EXPECT_EQ(3u, received->sender_task);
  pemu_mem_free(received);
}

TEST_F(MsgQueue, BadArgumentsAreRefused) {
  pemu_message small{};
  EXPECT_EQ(PEMU_ERR_ARGUMENT, pemu_msg_queue_post(kQueue, nullptr, sizeof small, 1));
  // One byte less than the header is refused, since such a copy could not hold a whole
  // pemu_message.
  EXPECT_EQ(PEMU_ERR_ARGUMENT, pemu_msg_queue_post(kQueue, &small, sizeof small - 1, 1));
  EXPECT_EQ(PEMU_ERR_ARGUMENT, pemu_msg_queue_recv(kQueue, nullptr, 0));
  // A refused post must not leave anything behind in the queue.
  EXPECT_EQ((std::vector<uint32_t>{}), drain(kQueue));
}

TEST_F(MsgQueue, PostingToAMissingQueueFailsAndLeaksNothing) {
  // Handed over without copy: freed by the queue code.
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_post_with_task_id(kMissingQueue, new_message(1), 0));
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_message_post(kMissingQueue, 0, new_message(1)));
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_response_post(kMissingQueue, 0, new_message(0), 0));
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_request_post(kMissingQueue, 0, 4));
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_event_post(kMissingQueue, 0, 12000));
  // Covers the five failed calls above together, including the request and event posts, where the
  // test never holds a message itself.
  EXPECT_EQ(blocks_at_start_, blocks_in_use());

  // With copy the caller keeps its message.
  pemu_message *mine = new_message(2);
  // Reading the id afterwards and freeing the message here both require that the failed post left
  // it alone.
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_queue_post(kMissingQueue, mine, sizeof *mine, 1));
  EXPECT_EQ(2u, mine->message_id);
  pemu_mem_free(mine);

  // A static message is never freed.
  pemu_message fixed{};
  // The flag is what protects this stack object: a failed post without copy frees an ordinary
  // message, and freeing this one would be invalid.
  fixed.flags = PEMU_MSG_FLAG_STATIC;
  fixed.message_id = 9;
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_queue_post(kMissingQueue, &fixed, 0, 0));
  EXPECT_EQ(9u, fixed.message_id);
  EXPECT_EQ(blocks_at_start_, blocks_in_use());
}

// A queue holds messages in two places, pending and parked, and removal has to empty both. Three
// posts add three blocks; one message is then received and parked, which gives 2 pending and 1
// deferred, and after the removal the count must be back at its start.
TEST_F(MsgQueue, RemovingAQueueFreesPendingAndParkedMessages) {
  ASSERT_EQ(0, pemu_msg_queue_create(kOtherQueue));
  uint64_t before = blocks_in_use();
  post_id(kOtherQueue, 1);
  post_id(kOtherQueue, 2);
  post_id(kOtherQueue, 3);
  pemu_message *parked = nullptr;
  ASSERT_EQ(0, pemu_msg_queue_recv(kOtherQueue, &parked, 0));
  ASSERT_EQ(0, pemu_msg_defer_with_task_id(parked, kOtherQueue));
  uint32_t pending = 0, deferred = 0;
  ASSERT_EQ(0, pemu_msg_queue_counts(kOtherQueue, &pending, &deferred));
  EXPECT_EQ(2u, pending);
  EXPECT_EQ(1u, deferred);

  EXPECT_EQ(0, pemu_msg_queue_remove(kOtherQueue));
  EXPECT_EQ(before, blocks_in_use());
  // A second removal reports failure, so a caller can tell that the queue was already gone.
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_queue_remove(kOtherQueue));
  EXPECT_EQ(0, pemu_msg_queue_exists(kOtherQueue));
}

TEST_F(MsgQueue, QueueMadeAgainUnderTheSameIdIsTheOneUsed) {
  ASSERT_EQ(0, pemu_msg_queue_create(kOtherQueue));
  post_id(kOtherQueue, 1);  // this thread now knows the first queue
  ASSERT_EQ(0, pemu_msg_queue_remove(kOtherQueue));
  // The thread has used this queue before, so the post must notice the removal and not follow what
  // it remembers to a queue that no longer exists.
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_post_with_task_id(kOtherQueue, new_message(2), 0));
  ASSERT_EQ(0, pemu_msg_queue_create(kOtherQueue));
  post_id(kOtherQueue, 3);
  std::vector<uint32_t> seen_elsewhere;
  // A thread that never touched the first queue has to look the id up afresh. Finding message 3
  // there shows that the poster used the new queue as well.
  std::thread other([&seen_elsewhere] { seen_elsewhere = drain(kOtherQueue); });
  other.join();
  EXPECT_EQ((std::vector<uint32_t>{3}), seen_elsewhere);
  // Message 1 went with the removed queue, 2 with the refused post and 3 with the drain.
  // kOtherQueue still exists here, so a queue's own storage must not show in this count.
  EXPECT_EQ(blocks_at_start_, blocks_in_use());
}

TEST_F(MsgQueue, RemovingAQueueWakesItsBlockedReceiverWithFailure) {
  ASSERT_EQ(0, pemu_msg_queue_create(kOtherQueue));
  int result = -1;
  std::thread receiver([&result] {
    pemu_message *message = nullptr;
    result = pemu_msg_queue_recv(kOtherQueue, &message, PEMU_WAIT_FOREVER);
  });
  // Lets the receiver block first. Should the removal win the race, the receive meets a missing
  // queue and fails with the same status.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(0, pemu_msg_queue_remove(kOtherQueue));
  receiver.join();
  EXPECT_EQ(PEMU_ERR_FAIL, result);
}

// A message is freed if it isn't static and its owner is 0 or the calling task; otherwise the call
// returns 1 and leaves it whole. Each case checks the return value against the block count, so a
// wrong status and a wrong free are both caught.
TEST_F(MsgQueue, MessageFreeRespectsStaticFlagAndOwner) {
  struct Case {
    uint32_t flags;
    uint32_t owner;
    uint32_t caller;
    int expected;
  };
  const Case cases[] = {
      {0, 0, 5, 0},                        // owned by any task
      {0, 5, 5, 0},                        // the caller owns it
      {PEMU_MSG_FLAG_COPY, 0, 1, 0},       // a queue's copy
      {PEMU_MSG_FLAG_STATIC, 0, 5, 1},     // static
      {0, 6, 5, 1},                        // owned by another task
  };
  for (const Case &c : cases) {
    pemu_message *message = new_message(1);
    message->flags = c.flags;
    message->owner_task = c.owner;
    uint64_t before = blocks_in_use();
    EXPECT_EQ(c.expected, pemu_message_free(c.caller, message)) << c.flags << " " << c.owner;
    if (c.expected == 0) {
      EXPECT_EQ(before - 1, blocks_in_use());
    } else {
      EXPECT_EQ(before, blocks_in_use());
      EXPECT_EQ(1u, message->message_id);
      // The refused message is still allocated, so the test frees it directly, past the flag and
      // owner checks.
      pemu_mem_free(message);
    }
  }
  // Null counts as success, so callers need no check of their own.
  EXPECT_EQ(0, pemu_message_free(1, nullptr));
}

TEST_F(MsgQueue, GenericRequestEventAndResponseCarryTheirNumbers) {
  ASSERT_EQ(0, pemu_request_post(kQueue, 9, 2001));
  ASSERT_EQ(0, pemu_event_post(kQueue, 9, 12003));
  pemu_message *request = nullptr;
  ASSERT_EQ(0, pemu_msg_queue_recv(kQueue, &request, 0));
  EXPECT_EQ(PEMU_MSG_GENERIC_REQUEST, request->message_id);
  EXPECT_EQ(2001u, request->request_number);
  EXPECT_EQ(0u, request->owner_task);  // the queued copy belongs to any task
  EXPECT_EQ(9u, request->sender_task);
  EXPECT_EQ(PEMU_MSG_FLAG_COPY, request->flags);
  EXPECT_EQ(sizeof(pemu_message), request->node.size);

  pemu_message *event = nullptr;
  ASSERT_EQ(0, pemu_msg_queue_recv(kQueue, &event, 0));
  EXPECT_EQ(PEMU_MSG_GENERIC_EVENT, event->message_id);
  EXPECT_EQ(12003u, event->event_number);
  EXPECT_EQ(0u, event->owner_task);
  EXPECT_EQ(9u, event->sender_task);
  pemu_mem_free(event);

  // The request is answered in place.
  ASSERT_EQ(0, pemu_response_post(kQueue, 2, request, PEMU_RESPONSE_BUSY));
  pemu_message *response = nullptr;
  ASSERT_EQ(0, pemu_msg_queue_recv(kQueue, &response, 0));
  EXPECT_EQ(request, response);
  EXPECT_EQ(PEMU_MSG_GENERIC_RESPONSE, response->message_id);
  EXPECT_EQ(2001u, response->request_number);
  EXPECT_EQ(PEMU_RESPONSE_BUSY, response->response_status);
  EXPECT_EQ(2u, response->sender_task);
  EXPECT_EQ(2u, response->post_count);
  pemu_mem_free(response);
}

TEST_F(MsgQueue, PostTakesTheSenderFromTheCallersIdentity) {
  // Makes sure the thread has no identity, so the first post must carry sender 0. After
  // pemu_task_init the same call must carry the client's id, which shows that the sender is looked
  // up at each post.
  pemu_task_deinit();
  ASSERT_EQ(0, pemu_msg_post(kQueue, new_message(1)));
  ASSERT_EQ(0, pemu_task_init());  // CLIENT, task 13
  ASSERT_EQ(0, pemu_msg_post(kQueue, new_message(2)));
  pemu_message *message = nullptr;
  ASSERT_EQ(0, pemu_msg_queue_recv(kQueue, &message, 0));
  EXPECT_EQ(0u, message->sender_task);
  EXPECT_EQ(0u, message->node.size);
  pemu_mem_free(message);
  ASSERT_EQ(0, pemu_msg_queue_recv(kQueue, &message, 0));
  EXPECT_EQ(PEMU_TASK_CLIENT_ID, message->sender_task);
  pemu_mem_free(message);
}

// ---- Parking and recall ----------------------------------------------------

TEST_F(MsgQueue, SpecificReceiveParksOthersAndRecallsThemFirst) {
  post_id(kQueue, 2050);
  post_id(kQueue, 530);
  post_id(kQueue, 4353);
  post_id(kQueue, 600);
  pemu_message *message = nullptr;
  // Takes 2050 and 530 off the front and parks them, then finds 4353. The two go back ahead of
  // 600, which was never touched, so the remaining order is the one they were posted in.
  ASSERT_EQ(0, pemu_msg_recv_specific_with_task_id(&message, 4353, 1000, kQueue));
  EXPECT_EQ(4353u, message->message_id);
  pemu_mem_free(message);
  EXPECT_EQ((std::vector<uint32_t>{2050, 530, 600}), drain(kQueue));
}

TEST_F(MsgQueue, SpecificReceiveWaitsWhileOthersArriveAndRecallsThemAheadOfLaterOnes) {
  std::thread poster([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    post_id(kQueue, 2050);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    post_id(kQueue, 530);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    post_id(kQueue, 4353);
  });
  pemu_message *message = nullptr;
  // The posts come at about 20, 40 and 60 ms, so one call has to keep waiting after each message
  // that doesn't match.
  ASSERT_EQ(0, pemu_msg_recv_specific_with_task_id(&message, 4353, PEMU_WAIT_FOREVER, kQueue));
  poster.join();
  EXPECT_EQ(4353u, message->message_id);
  pemu_mem_free(message);
  // Posted after the call returned, so 999 must come out behind the two recalled messages.
  post_id(kQueue, 999);
  EXPECT_EQ((std::vector<uint32_t>{2050, 530, 999}), drain(kQueue));
}

TEST_F(MsgQueue, SpecificReceiveThatTimesOutStillRecallsEveryParkedMessage) {
  post_id(kQueue, 2050);
  post_id(kQueue, 530);
  pemu_message *message = nullptr;
  auto start = std::chrono::steady_clock::now();
  // Both messages are parked right away and the rest of the 80 ms is spent on an empty queue.
  // Without a recall on this path they would stay deferred, where an ordinary receive doesn't find
  // them.
  EXPECT_EQ(PEMU_ERR_TIMEOUT, pemu_msg_recv_specific_with_task_id(&message, 4353, 80, kQueue));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(nullptr, message);
  uint32_t pending = 0, deferred = 0;
  ASSERT_EQ(0, pemu_msg_queue_counts(kQueue, &pending, &deferred));
  EXPECT_EQ(2u, pending);
  EXPECT_EQ(0u, deferred);
  EXPECT_EQ((std::vector<uint32_t>{2050, 530}), drain(kQueue));
}

TEST_F(MsgQueue, SpecificReceiveMatchesGenericResponsesById) {
  post_id(kQueue, 300);
  ASSERT_EQ(0, pemu_request_post(kQueue, 0, 7));
  pemu_message *request = nullptr;
  // A limit of 0 still has to look past 300: it rules out waiting, not searching the messages
  // already there.
  ASSERT_EQ(0, pemu_msg_recv_specific_with_task_id(&request, PEMU_MSG_GENERIC_REQUEST, 0, kQueue));
  ASSERT_EQ(0, pemu_response_post(kQueue, 0, request, PEMU_RESPONSE_SUCCEEDED));
  pemu_message *response = nullptr;
  ASSERT_EQ(0, pemu_msg_recv_specific_with_task_id(&response, PEMU_MSG_GENERIC_RESPONSE, 0, kQueue));
  EXPECT_EQ(7u, response->request_number);
  pemu_mem_free(response);
  EXPECT_EQ((std::vector<uint32_t>{300}), drain(kQueue));
}

TEST_F(MsgQueue, RecallPutsParkedMessagesInParkingOrderBeforePendingOnes) {
  post_id(kQueue, 1);
  post_id(kQueue, 2);
  post_id(kQueue, 3);
  // Parks 1 and 2, which leaves 3 pending; 4 then joins behind it. The recall must put 1 and 2
  // back in front without reversing them, giving 1, 2, 3, 4.
  for (int i = 0; i < 2; ++i) {
    pemu_message *message = nullptr;
    ASSERT_EQ(0, pemu_msg_queue_recv(kQueue, &message, 0));
    ASSERT_EQ(0, pemu_msg_defer_with_task_id(message, kQueue));
  }
  post_id(kQueue, 4);
  ASSERT_EQ(0, pemu_msg_recall_with_task_id(kQueue));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), drain(kQueue));
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_recall_with_task_id(kMissingQueue));
  // A stack message again: deferring to a missing queue fails without taking it over.
  pemu_message stray{};
  EXPECT_EQ(PEMU_ERR_FAIL, pemu_msg_defer_with_task_id(&stray, kMissingQueue));
}

TEST_F(MsgQueue, OwnQueueCallsUseTheCallersIdentity) {
  ASSERT_EQ(0, pemu_task_init());
  ASSERT_EQ(0, pemu_msg_queue_create(PEMU_TASK_CLIENT_ID));
  post_id(PEMU_TASK_CLIENT_ID, 1);
  post_id(PEMU_TASK_CLIENT_ID, 2);
  pemu_message *message = nullptr;
  // Parks 1 to reach 2, then recalls 1. Deferring 2 and recalling it puts it in front of 1, so the
  // next two receives give 2 and then 1.
  ASSERT_EQ(0, pemu_msg_recv_specific(&message, 2, 0));
  EXPECT_EQ(2u, message->message_id);
  ASSERT_EQ(0, pemu_msg_defer(message));
  ASSERT_EQ(0, pemu_msg_recall());
  ASSERT_EQ(0, pemu_msg_recv(&message, 0));
  EXPECT_EQ(2u, message->message_id);  // parked again, so ahead of 1
  pemu_mem_free(message);
  ASSERT_EQ(0, pemu_msg_recv(&message, 0));
  EXPECT_EQ(1u, message->message_id);
  pemu_mem_free(message);
  // The fixture doesn't know this queue, so the test removes it itself.
  EXPECT_EQ(0, pemu_msg_queue_remove(PEMU_TASK_CLIENT_ID));
}

// Posts to kQueue from a thread-exit destructor: it runs after the
// middleware's own per-thread state of the same thread is gone, as in a
// plug-in that says goodbye while its thread ends.
struct PostAtThreadExit {
  // An object that was never armed does nothing when its thread ends.
  bool armed = false;
  ~PostAtThreadExit() {
    if (!armed) return;
    pemu_msg_queue_create(kOtherQueue);  // a new queue outdates what threads cached
    post_id(kQueue, 77);
  }
};

TEST_F(MsgQueue, PostFromAThreadExitDestructorReachesTheQueueAndLeavesItWhole) {
  std::thread sender([] {
    // Must come before the thread's first queue call. Thread-local objects are destroyed in
    // reverse order of construction, so this one outlives the state that the post below sets up;
    // declared after that post, its destructor would run too early to test anything.
    thread_local PostAtThreadExit farewell;
    farewell.armed = true;
    post_id(kQueue, 1);  // the thread now has the queue cached
  });
  sender.join();
  // The join returns after the thread's destructors have run, so 77 is already queued behind 1.
  EXPECT_EQ((std::vector<uint32_t>{1, 77}), drain(kQueue));
  // The queue is still intact for others.
  post_id(kQueue, 2);
  EXPECT_EQ((std::vector<uint32_t>{2}), drain(kQueue));
}

// Messages of different senders may mix freely; only the order within one sender is checked. The
// sender numbers 0 to 3 double as indexes into next, which holds the number due from each.
TEST(MsgQueueRegistry, ManyThreadsPostingKeepPerSenderOrder) {
  constexpr uint32_t queue = 42;
  constexpr int kSenders = 4;
  constexpr uint32_t kEach = 5000;
  ASSERT_EQ(0, pemu_msg_queue_create(queue));
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([s] {
      for (uint32_t i = 0; i < kEach; ++i) {
        pemu_message *message = new_message(1000);
        message->request_number = i;
        ASSERT_EQ(0, pemu_msg_post_with_task_id(queue, message, static_cast<uint32_t>(s)));
      }
    });
  }
  std::vector<uint32_t> next(kSenders, 0);
  for (uint32_t received = 0; received < kSenders * kEach; ++received) {
    pemu_message *message = nullptr;
    // Expects 4 times 5000, so 20,000 messages. The limit of 5 s turns a lost message into a
    // failure instead of an endless wait.
    ASSERT_EQ(0, pemu_msg_queue_recv(queue, &message, 5000));
    ASSERT_EQ(next[message->sender_task], message->request_number);
    next[message->sender_task]++;
    pemu_mem_free(message);
  }
  for (auto &sender : senders) sender.join();
  EXPECT_EQ(0, pemu_msg_queue_remove(queue));
}

}  // namespace
