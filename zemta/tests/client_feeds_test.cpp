// Feed requests: what reaches the guide's task, the limit of one request,
// the answers as client events, and the interfaces' own feed operations
// and external slots.
#include <gtest/gtest.h>

#include <cstring>

#include "client_test_support.h"

namespace {

using namespace std::chrono_literals;
using client_test::ClientTest;
using client_test::kGuideProtocol;
using client_test::kObserverQueue;
using manager_test::EventLog;
using manager_test::SeenEvent;

// Gives each test a running middleware with one mounted provider, and two views of a request: the
// message the guide's task saw, through next_request(), and the client event that answers it,
// through seen().
class FeedTest : public ClientTest {
 protected:
  // The base set-up has to come first, since the helpers used here belong to it. A failed ASSERT
  // leaves provider_ null, and GoogleTest then skips the test body.
  void SetUp() override {
    ClientTest::SetUp();
    install_guide();
    // Only the open and closed answers are registered, so the start and stop requests are checked
    // by their messages alone.
    ASSERT_EQ(0, start({{ZEMTA_EVENT_FEEDS_OPEN, EventLog::record}, {ZEMTA_EVENT_FEEDS_CLOSED, EventLog::record}}));
    add_provider("One");
    auto providers = bind();
    ASSERT_EQ(1u, providers.size());
    provider_ = providers[0];
    ASSERT_EQ(0, zemta_provider_mount(provider_));
  }

  // Builds feed objects with ids counting up from 500, so feeds(2) gives 500 and 501. All share
  // the mounted provider's slot, which is what lets them travel in one request.
  std::vector<zemta_esg_object> feeds(uint32_t count) {
    std::vector<zemta_esg_object> made;
    for (uint32_t i = 0; i < count; ++i) made.push_back(zemta_esg_object{ZEMTA_OBJECT_FEED, 500 + i, provider_->slot});
    return made;
  }

  // The next feed request the guide's task saw (a copy), or empty.
  bool next_request(pemu_esg_feeds_request *request, uint32_t wait_ms = 3000) {
    // The received message belongs to the caller: it is copied out and then freed. Tests that
    // expect silence pass a short wait, because the whole wait is spent when nothing arrives.
    pemu_message *message = nullptr;
    if (pemu_msg_queue_recv(kObserverQueue, &message, wait_ms) != 0) return false;
    std::memcpy(request, message, sizeof *request);
    pemu_mem_free(message);
    return true;
  }

  // Reads the 32-bit word at the given index of the event's data, so index 1 covers bytes 4 to 7.
  // In the answers checked here word 0 is the result and word 1 the caller's user value.
  static uint32_t word(const SeenEvent &seen, unsigned index) {
    uint32_t value = 0;
    std::memcpy(&value, seen.event.data + 4 * index, sizeof value);
    return value;
  }

  // Keeps the order of the log and returns an empty list when nothing matches, so wait for the
  // event before indexing the result.
  std::vector<SeenEvent> seen(uint32_t id) {
    std::vector<SeenEvent> found;
    for (const SeenEvent &event : log_.events()) {
      if (event.id == id) found.push_back(event);
    }
    return found;
  }

  zemta_provider *provider_ = nullptr;
};

TEST_F(FeedTest, SixteenFeedsMakeOneRequestAndTheAnswerArrivesAsEvent19) {
  auto list = feeds(ZEMTA_FEEDS_MAX_PER_REQUEST);
  ASSERT_EQ(0, zemta_feeds_open(list.data(), static_cast<uint32_t>(list.size()), 77));
  pemu_esg_feeds_request request{};
  ASSERT_TRUE(next_request(&request));
  EXPECT_EQ(PEMU_ESG_FEEDS_OPEN_REQUEST, request.header.message_id);
  EXPECT_EQ(kGuideProtocol, request.protocol);
  EXPECT_EQ(provider_->provider_id, request.provider_id);
  ASSERT_EQ(16u, request.count);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(500 + i, request.feed_ids[i]);
  EXPECT_EQ(database_of(provider_), request.database);
  EXPECT_EQ(77u, request.user_value);
  // All sixteen ids, 500 to 515, came in the first message; a second one within 100 ms would mean
  // the request had been split.
  pemu_esg_feeds_request extra{};
  EXPECT_FALSE(next_request(&extra, 100));

  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_FEEDS_OPEN, 1));
  auto opened = seen(ZEMTA_EVENT_FEEDS_OPEN);
  EXPECT_EQ(0u, word(opened[0], 0));
  EXPECT_EQ(77u, word(opened[0], 1));
}

TEST_F(FeedTest, MoreFeedsThanOneRequestHoldsAreRefused) {
  // Seventeen feeds, one more than fits. The list is refused whole by all four operations and not
  // cut to sixteen.
  auto list = feeds(ZEMTA_FEEDS_MAX_PER_REQUEST + 1);
  uint32_t count = static_cast<uint32_t>(list.size());
  EXPECT_EQ(2, zemta_feeds_open(list.data(), count, 1));
  EXPECT_EQ(2, zemta_feeds_close(list.data(), count, 1));
  EXPECT_EQ(2, zemta_feeds_start(list.data(), count, 1));
  EXPECT_EQ(2, zemta_feeds_stop(list.data(), count, 1));
  EXPECT_EQ(2, zemta_feeds_open(list.data(), 0, 1));
  EXPECT_EQ(2, zemta_feeds_open(nullptr, 1, 1));
  // Feeds of two providers cannot share one request.
  zemta_provider_slot other = *provider_->slot;
  // The copy has the same contents at another address, so slots are told apart by pointer. It sits
  // in the last of the four entries passed, so a check of the first entries alone would miss it.
  list[3].slot = &other;
  EXPECT_EQ(2, zemta_feeds_open(list.data(), 4, 1));
  pemu_esg_feeds_request request{};
  EXPECT_FALSE(next_request(&request, 200));
  EXPECT_EQ(0u, log_.count(ZEMTA_EVENT_FEEDS_OPEN));
}

TEST_F(FeedTest, SingleFeedOpenCloseAndTheStartRequestsWordOrder) {
  auto list = feeds(2);
  pemu_esg_feeds_request request{};
  ASSERT_EQ(0, zemta_feed_open(&list[1], 5));
  ASSERT_TRUE(next_request(&request));
  EXPECT_EQ(PEMU_ESG_FEEDS_OPEN_REQUEST, request.header.message_id);
  EXPECT_EQ(1u, request.count);
  EXPECT_EQ(501u, request.feed_ids[0]);
  EXPECT_EQ(5u, request.user_value);

  // Closing a single feed takes no user value, so the request carries 0 where the open before it
  // carried 5.
  ASSERT_EQ(0, zemta_feed_close(&list[1]));
  ASSERT_TRUE(next_request(&request));
  EXPECT_EQ(PEMU_ESG_FEEDS_CLOSE_REQUEST, request.header.message_id);
  EXPECT_EQ(0u, request.user_value);
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_FEEDS_CLOSED, 1));

  ASSERT_EQ(0, zemta_feeds_start(list.data(), 2, 9));
  ASSERT_TRUE(next_request(&request));
  EXPECT_EQ(PEMU_ESG_FEEDS_START_REQUEST, request.header.message_id);
  EXPECT_EQ(provider_->provider_id, request.protocol);  // the start request swaps the two words
  EXPECT_EQ(kGuideProtocol, request.provider_id);
  ASSERT_EQ(0, zemta_feeds_stop(list.data(), 2, 9));
  ASSERT_TRUE(next_request(&request));
  EXPECT_EQ(PEMU_ESG_FEEDS_STOP_REQUEST, request.header.message_id);
  // Only the start request has the two words swapped; stop keeps the order of open and close.
  EXPECT_EQ(kGuideProtocol, request.protocol);

  ASSERT_EQ(0, zemta_provider_unmount(provider_));
  // An unmounted provider gives 4, while a feed without a slot or a null feed gives 2.
  EXPECT_EQ(4, zemta_feed_open(&list[0], 1));
  EXPECT_EQ(4, zemta_feeds_open(list.data(), 2, 1));
  zemta_esg_object unbound{ZEMTA_OBJECT_FEED, 1, nullptr};
  EXPECT_EQ(2, zemta_feed_open(&unbound, 1));
  EXPECT_EQ(2, zemta_feed_close(nullptr));
}

// The feed_open signature has no user pointer, so the call count and the answer to give are kept
// in globals.
int g_open_calls = 0;
int g_open_answer = 0;
int own_feed_open(pemu_db *, uint32_t, uint32_t) {
  ++g_open_calls;
  return g_open_answer;
}

TEST_F(FeedTest, InterfaceFeedOperationsAndMissingTasks) {
  // The interface and the slot are changed as local copies, so the provider's own ones stay as
  // they were.
  pemu_esg_interface esg = *provider_->slot->esg;
  esg.feed_open = own_feed_open;
  zemta_provider_slot slot = *provider_->slot;
  slot.esg = &esg;
  zemta_esg_object feed{ZEMTA_OBJECT_FEED, 1, &slot};
  EXPECT_EQ(0, zemta_feed_open(&feed, 1));
  g_open_answer = 3;
  // The operation's own 3 is not passed on: a non-zero answer becomes 1. Both calls reached the
  // function, and the queue check below shows that no message was posted for them.
  EXPECT_EQ(1, zemta_feed_open(&feed, 1));
  EXPECT_EQ(2, g_open_calls);
  pemu_esg_feeds_request request{};
  EXPECT_FALSE(next_request(&request, 100));

  esg.task_id = 77;  // no such queue: the request cannot be posted
  // Opening a list goes through the task's queue even though the interface has its own feed_open,
  // so the unknown task makes it fail.
  EXPECT_EQ(1, zemta_feeds_open(&feed, 1, 1));
  EXPECT_EQ(1, zemta_feed_close(&feed));
  slot.esg = nullptr;
  EXPECT_EQ(3, zemta_feeds_open(&feed, 1, 1));
}

TEST_F(FeedTest, ExternalSlotsAnswerOpenAndCloseAtOnce) {
  zemta_external_getter_table table{};
  zemta_external_slot external{ZEMTA_SLOT_KIND_EXTERNAL, &table, nullptr};
  // The cast works because an external slot is recognised by its kind, here set to
  // ZEMTA_SLOT_KIND_EXTERNAL, before it is used as a provider slot.
  zemta_esg_object feed{ZEMTA_OBJECT_FEED, 1, reinterpret_cast<zemta_provider_slot *>(&external)};
  EXPECT_EQ(0, zemta_feed_open(&feed, 1));
  EXPECT_EQ(0, zemta_feeds_start(&feed, 1, 1));
  EXPECT_EQ(0, zemta_feeds_open(&feed, 1, 41));
  EXPECT_EQ(0, zemta_feeds_close(&feed, 1, 42));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_FEEDS_OPEN, 1));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_FEEDS_CLOSED, 1));
  // The first open event carries 41, so the single open with value 1 at the top put no event ahead
  // of it.
  EXPECT_EQ(41u, word(seen(ZEMTA_EVENT_FEEDS_OPEN)[0], 1));
  EXPECT_EQ(42u, word(seen(ZEMTA_EVENT_FEEDS_CLOSED)[0], 1));
  pemu_esg_feeds_request request{};
  EXPECT_FALSE(next_request(&request, 100));
}

}  // namespace
