// Client callbacks and events: registration, order, the MANAGER thread,
// receiver reports held until updates are allowed, and statistics.
#include <algorithm>
#include <cstring>

#include "manager_test_support.h"

namespace {

using namespace manager_test;
using namespace std::chrono_literals;

// Adds two ways to feed the MANAGER: a receiver report posted to its queue as a message, and a
// finished client event given to the dispatch call. Both are handled later on another thread, so a
// test waits on log_ for what should arrive and uses sync_with_manager before checking that
// something did not.
class ManagerCallbacksTest : public ManagerTest {
 protected:
  // The report lives on this stack frame, so it is posted with its size and as a copy. An ASSERT
  // that fails here leaves only this helper; the test itself runs on.
  static void post_receiver_report(uint32_t present, const char *name, uint32_t protocol = 3) {
    pemu_statistics_receiver_present_event report{};
    report.header.message_id = PEMU_STATISTICS_RECEIVER_PRESENT_EVENT;
    report.present = present;
    report.protocol = protocol;
    report.network_type = 1;
    // The last byte is never written and stays zero from the initialisation, so a name that is too
    // long is cut but still terminated.
    std::strncpy(report.name, name, sizeof report.name - 1);
    ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &report.header, sizeof report, 1));
  }

  // Puts the word into the first four bytes of the event's data; a test reads it back with memcpy
  // in the same way.
  static void hand_over(uint32_t id, uint32_t word) {
    zemta_event event{};
    event.id = id;
    std::memcpy(event.data, &word, sizeof word);
    ASSERT_EQ(0, pemu_manager_dispatch_client_event(&event, sizeof event));
  }

  // A marker handed over after the calls under test: once it arrived, the
  // MANAGER handled everything posted before it.
  void sync_with_manager() {
    static uint32_t round = 0;
    uint32_t marker = ++round;
    // log_ keeps the markers of earlier calls, so the wait is for one more than it holds now.
    size_t before = log_.count(ZEMTA_EVENT_PROVIDERS_CHANGED);
    // Registered just for the marker and removed again below. The marker's event stays in log_, so
    // a test that looks at the whole log has to skip PROVIDERS_CHANGED.
    ASSERT_EQ(0, zemta_callback_add(handle_, ZEMTA_EVENT_PROVIDERS_CHANGED, EventLog::record, &log_));
    hand_over(ZEMTA_EVENT_PROVIDERS_CHANGED, marker);
    ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_PROVIDERS_CHANGED, before + 1));
    ASSERT_EQ(0, zemta_callback_remove(handle_, ZEMTA_EVENT_PROVIDERS_CHANGED, EventLog::record));
  }
};

// Does the same as EventLog::record from another address, which gives the tests a second callback
// that removal by function can tell apart.
void other_record(const zemta_event *event, void *user) { EventLog::record(event, user); }

TEST_F(ManagerCallbacksTest, TwoCallbacksOfOneIdRunInTableOrderOnTheManagerThread) {
  EventLog second;
  ASSERT_EQ(0, start({{ZEMTA_EVENT_SERVICES_CHANGED, EventLog::record}}));
  ASSERT_EQ(0, zemta_callback_add(handle_, ZEMTA_EVENT_SERVICES_CHANGED, other_record, &second));
  hand_over(ZEMTA_EVENT_SERVICES_CHANGED, 42);
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_SERVICES_CHANGED, 1));
  ASSERT_TRUE(second.wait_for(ZEMTA_EVENT_SERVICES_CHANGED, 1));
  SeenEvent first_seen = log_.events()[0];
  SeenEvent second_seen = second.events()[0];
  // The callback passed to start arrives with the fixture's log as its user, the one added later
  // with the pointer given to zemta_callback_add.
  EXPECT_EQ(&log_, first_seen.user);
  EXPECT_EQ(&second, second_seen.user);
  // Callbacks run on a thread other than the caller's, the same one for both, so whatever they
  // share with the test needs a lock.
  EXPECT_NE(std::this_thread::get_id(), first_seen.thread);
  EXPECT_EQ(first_seen.thread, second_seen.thread);
  uint32_t word = 0;
  std::memcpy(&word, first_seen.event.data, sizeof word);
  EXPECT_EQ(42u, word);
}

TEST_F(ManagerCallbacksTest, TableOrderDecidesWhichRunsFirst) {
  std::vector<int> order;
  std::mutex lock;
  // Lambdas without captures convert to plain function pointers but can't reach locals, so they
  // get at the vector and its lock through these static pointers.
  static std::vector<int> *calls;
  static std::mutex *calls_lock;
  calls = &order;
  calls_lock = &lock;
  auto first = [](const zemta_event *, void *) {
    std::lock_guard<std::mutex> guard(*calls_lock);
    calls->push_back(1);
  };
  auto second = [](const zemta_event *, void *) {
    std::lock_guard<std::mutex> guard(*calls_lock);
    calls->push_back(2);
  };
  // The callback from start is entered first and the added one behind it, which is why 1 has to
  // come before 2.
  ASSERT_EQ(0, start({{ZEMTA_EVENT_SERVICES_CHANGED, first}}));
  ASSERT_EQ(0, zemta_callback_add(handle_, ZEMTA_EVENT_SERVICES_CHANGED, second, nullptr));
  hand_over(ZEMTA_EVENT_SERVICES_CHANGED, 1);
  // Without this wait the comparison could run before either callback was called.
  sync_with_manager();
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ((std::vector<int>{1, 2}), order);
}

TEST_F(ManagerCallbacksTest, IdsOutsideTheTableGiveSeven) {
  ASSERT_EQ(0, start());
  // Both edges of the gaps are tried: 15 and 19 are accepted while 16 to 18 are not, 22 is
  // accepted while 20 and 21 are not, and 55 is the last accepted id before the refused 56.
  for (uint32_t id : {0u, 16u, 17u, 18u, 20u, 21u, 56u, 1000u}) {
    EXPECT_EQ(7, zemta_callback_add(handle_, id, EventLog::record, &log_)) << id;
    EXPECT_EQ(7, zemta_callback_remove(handle_, id, EventLog::record)) << id;
  }
  for (uint32_t id : {1u, 15u, 19u, 22u, 31u, 32u, 41u, 55u}) {
    EXPECT_EQ(0, zemta_callback_add(handle_, id, EventLog::record, &log_)) << id;
  }
}

TEST_F(ManagerCallbacksTest, FullTableRefusesTheSixtyFifthCallback) {
  // 40 callbacks from start and 24 added ones make 64 and fill the table, so the next add returns
  // 1. Equal entries are not merged: each takes a place of its own.
  std::vector<zemta_event_callback> initial(40, zemta_event_callback{ZEMTA_EVENT_SERVICES_CHANGED, EventLog::record});
  ASSERT_EQ(0, start(initial));
  for (int i = 0; i < 24; ++i) ASSERT_EQ(0, zemta_callback_add(handle_, ZEMTA_EVENT_FEEDS_OPEN, other_record, &log_));
  EXPECT_EQ(1, zemta_callback_add(handle_, ZEMTA_EVENT_FEEDS_OPEN, other_record, &log_));
  // A removal frees a place again.
  ASSERT_EQ(0, zemta_callback_remove(handle_, ZEMTA_EVENT_FEEDS_OPEN, other_record));
  // The new entry has another id than the removed one, so a free place is not tied to an id.
  EXPECT_EQ(0, zemta_callback_add(handle_, ZEMTA_EVENT_FEEDS_CHANGED, other_record, &log_));
  hand_over(ZEMTA_EVENT_SERVICES_CHANGED, 7);
  // A single event runs all 40 equal registrations of its id, so the log gets 40 entries from one
  // hand_over.
  EXPECT_TRUE(log_.wait_for(ZEMTA_EVENT_SERVICES_CHANGED, 40));
}

TEST_F(ManagerCallbacksTest, RemovedCallbackIsNotCalledAgain) {
  ASSERT_EQ(0, start({{ZEMTA_EVENT_SERVICES_CHANGED, EventLog::record}}));
  hand_over(ZEMTA_EVENT_SERVICES_CHANGED, 1);
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_SERVICES_CHANGED, 1));
  ASSERT_EQ(0, zemta_callback_remove(handle_, ZEMTA_EVENT_SERVICES_CHANGED, EventLog::record));
  hand_over(ZEMTA_EVENT_SERVICES_CHANGED, 2);
  // Removing what is not registered still returns 0.
  EXPECT_EQ(0, zemta_callback_remove(handle_, ZEMTA_EVENT_SERVICES_CHANGED, EventLog::record));
  // The second event is handled on the other thread. A count taken right after hand_over could
  // still be 1 even if the callback were wrongly kept, so the MANAGER has to pass the marker
  // first.
  sync_with_manager();
  EXPECT_EQ(1u, log_.count(ZEMTA_EVENT_SERVICES_CHANGED));
}

// Two owners share one callback: each removes only its own registration,
// whichever goes first.
TEST_F(ManagerCallbacksTest, RemovalByUserLeavesTheOtherOwnersRegistration) {
  ASSERT_EQ(0, start());
  uint32_t word = 0;
  // Function and id are the same for both owners and only the user pointer differs. Both orders
  // are tried, so the entry that leaves is once the front one and once the one behind it.
  for (bool firstGoesFirst : {true, false}) {
    EventLog first, second;
    ASSERT_EQ(0, zemta_callback_add(handle_, ZEMTA_EVENT_SERVICES_CHANGED, other_record, &first));
    ASSERT_EQ(0, zemta_callback_add(handle_, ZEMTA_EVENT_SERVICES_CHANGED, other_record, &second));
    EventLog &leaving = firstGoesFirst ? first : second;
    EventLog &staying = firstGoesFirst ? second : first;
    ASSERT_EQ(0, zemta_callback_remove_user(handle_, ZEMTA_EVENT_SERVICES_CHANGED, other_record, &leaving));
    hand_over(ZEMTA_EVENT_SERVICES_CHANGED, ++word);
    ASSERT_TRUE(staying.wait_for(ZEMTA_EVENT_SERVICES_CHANGED, 1)) << firstGoesFirst;
    // The staying log may be served before the leaving one would be, so its event alone does not
    // prove that the leaving callback was skipped.
    sync_with_manager();
    EXPECT_EQ(0u, leaving.count(ZEMTA_EVENT_SERVICES_CHANGED)) << firstGoesFirst;
    // Both logs end with this loop round. A registration left in the table would let the MANAGER
    // write into a destroyed log at the next event.
    ASSERT_EQ(0, zemta_callback_remove_user(handle_, ZEMTA_EVENT_SERVICES_CHANGED, other_record, &staying));
  }
}

TEST_F(ManagerCallbacksTest, ReceiverReportsAreHeldUntilUpdatesAreAllowedAndKeepTheirOrder) {
  ASSERT_EQ(0, start({{ZEMTA_EVENT_RECEIVER_ON, EventLog::record}, {ZEMTA_EVENT_RECEIVER_OFF, EventLog::record}}));
  post_receiver_report(1, "First tuner");
  post_receiver_report(0, "");
  post_receiver_report(1, "Second tuner", 5);
  // The marker gets through while the reports are held, so the hold applies to receiver reports
  // and not to client events handed over.
  sync_with_manager();
  EXPECT_EQ(0u, log_.count(ZEMTA_EVENT_RECEIVER_ON));
  ASSERT_EQ(0, zemta_allow_updates(handle_));
  // The second RECEIVER_ON comes from the third report, so once it is in the log the RECEIVER_OFF
  // between them is there as well.
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_RECEIVER_ON, 2));
  std::vector<SeenEvent> seen = log_.events();
  std::vector<uint32_t> ids;
  for (const SeenEvent &event : seen) {
    if (event.id != ZEMTA_EVENT_PROVIDERS_CHANGED) ids.push_back(event.id);
  }
  ASSERT_EQ((std::vector<uint32_t>{1, 2, 1}), ids);
  const SeenEvent &last = seen.back();
  // The generic event record is read as the struct that belongs to its id; both start with the id.
  auto *on = reinterpret_cast<const zemta_receiver_on_event *>(&last.event);
  EXPECT_STREQ("Second tuner", on->name);
  EXPECT_EQ(5u, on->protocol);
  EXPECT_EQ(1u, on->delivery_system);
  // From now on reports pass at once.
  post_receiver_report(0, "");
  // The held report gave the first RECEIVER_OFF, so this one is the second.
  EXPECT_TRUE(log_.wait_for(ZEMTA_EVENT_RECEIVER_OFF, 2));
}

// Waits for two ticks of the 2-second statistics timer.
TEST_F(ManagerCallbacksTest, WithoutStatisticsInterfaceEveryTickReportsAPerfectSignal) {
  ASSERT_EQ(0, start({{ZEMTA_EVENT_RECEIVER_STATISTICS, EventLog::record}}));
  ASSERT_EQ(0, zemta_allow_updates(handle_));
  post_receiver_report(1, "Tuner");
  // Two ticks take about 4 seconds; 8 leave room for a slow machine.
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_RECEIVER_STATISTICS, 2, 8000ms));
  std::vector<SeenEvent> seen = log_.events();
  auto *report = reinterpret_cast<const zemta_receiver_statistics_event *>(&seen[0].event);
  EXPECT_EQ(1u, report->statistics.present);
  EXPECT_EQ(1u, report->statistics.locked);
  EXPECT_EQ(100u, report->statistics.quality);
  EXPECT_EQ(100u, report->statistics.strength);
}

TEST_F(ManagerCallbacksTest, StatisticsInterfaceIsAskedAndItsAnswerBecomesEventThree) {
  install_provider("provider.so", 30, "statistics=1\n");
  ASSERT_EQ(0, start({{ZEMTA_EVENT_RECEIVER_STATISTICS, EventLog::record}}));
  ASSERT_EQ(0, zemta_allow_updates(handle_));
  post_receiver_report(1, "Tuner");
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_RECEIVER_STATISTICS, 1, 5000ms));
  std::vector<SeenEvent> seen = log_.events();
  auto *report = reinterpret_cast<const zemta_receiver_statistics_event *>(&seen[0].event);
  EXPECT_EQ(ZEMTA_EVENT_RECEIVER_STATISTICS, report->id);
  // The plug-in's answer differs from the 100 that is reported when there is no statistics
  // interface, so these values show that it was really asked.
  EXPECT_EQ(55u, report->statistics.quality);
  EXPECT_EQ(66u, report->statistics.strength);
  EXPECT_EQ(474000u, report->statistics.frequency);
}

TEST_F(ManagerCallbacksTest, StatisticsCallbackAddedAfterReceiverOnWaitsForTheNextReceiverOn) {
  ASSERT_EQ(0, start());
  ASSERT_EQ(0, zemta_allow_updates(handle_));
  post_receiver_report(1, "Tuner");
  // The receiver report must be handled before the callback is added. Otherwise the callback could
  // already be registered when the receiver comes on, and the statistics would start.
  sync_with_manager();
  ASSERT_EQ(0, zemta_callback_add(handle_, ZEMTA_EVENT_RECEIVER_STATISTICS, EventLog::record, &log_));
  // 3 seconds are longer than one 2-second tick, so a running timer would have shown itself.
  EXPECT_FALSE(log_.wait_for(ZEMTA_EVENT_RECEIVER_STATISTICS, 1, 3000ms));
  // A repeated report of a receiver that is already present is enough to start the statistics.
  post_receiver_report(1, "Tuner");
  EXPECT_TRUE(log_.wait_for(ZEMTA_EVENT_RECEIVER_STATISTICS, 1, 5000ms));
}

TEST_F(ManagerCallbacksTest, EsgMessagesBecomeClientEvents) {
  ASSERT_EQ(0, start({{ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED, EventLog::record},
                      {ZEMTA_EVENT_ESG_UPDATE_PROGRESS, EventLog::record}}));
  // More ids than the message holds: only those present are passed on.
  constexpr size_t kSize = sizeof(pemu_esg_program_events_changed_event) + 3 * sizeof(uint32_t);
  // Aligned because the raw bytes are used as an event struct below.
  alignas(8) uint8_t block[kSize] = {};
  auto *changed = reinterpret_cast<pemu_esg_program_events_changed_event *>(block);
  changed->header.message_id = PEMU_ESG_PROGRAM_EVENTS_CHANGED_EVENT;
  changed->provider_id = 4;
  // Claims far more ids than the three that follow. The size given to the post is the true limit,
  // so the client event must say 3.
  changed->count = 1000;
  const uint32_t ids[3] = {10, 11, 12};
  std::memcpy(block + sizeof(pemu_esg_program_events_changed_event), ids, sizeof ids);
  ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &changed->header, kSize, 1));
  pemu_esg_update_progress_event progress{};
  progress.header.message_id = PEMU_ESG_UPDATE_PROGRESS_EVENT;
  progress.provider_id = 4;
  progress.progress = 100;
  ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &progress.header, sizeof progress, 1));
  // Progress was posted last, so when it arrives the change event is already the first in the log.
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_ESG_UPDATE_PROGRESS, 1));
  std::vector<SeenEvent> seen = log_.events();
  uint32_t words[5];
  std::memcpy(words, seen[0].event.data, sizeof words);
  // Provider 4, the count cut from 1000 to 3, then the three ids.
  EXPECT_EQ((std::vector<uint32_t>{4, 3, 10, 11, 12}), std::vector<uint32_t>(words, words + 5));
  // In the client event the progress comes first and the provider id second.
  std::memcpy(words, seen[1].event.data, 2 * sizeof(uint32_t));
  EXPECT_EQ(100u, words[0]);
  EXPECT_EQ(4u, words[1]);
}

// A plug-in may queue its message itself (pemu_msg_post, no size) or post
// a copy of its size: the client event must not depend on which.
TEST_F(ManagerCallbacksTest, MessagesQueuedWithoutSizeGiveTheSameEventsAsSizedCopies) {
  struct Case {
    const char *what;
    uint32_t event_id;
    std::vector<uint8_t> message;  // header and payload
  };
  // Returns a zeroed block of the given size that starts with a message header, so fields a case
  // does not set are 0 in both deliveries.
  auto block = [](size_t size, uint32_t message_id) {
    std::vector<uint8_t> bytes(size);
    auto *header = reinterpret_cast<pemu_message *>(bytes.data());
    header->message_id = message_id;
    return bytes;
  };
  std::vector<Case> cases;
  {
    Case c{"statistics answer", ZEMTA_EVENT_RECEIVER_STATISTICS,
           block(sizeof(pemu_statistics_get_response), PEMU_STATISTICS_GET_RESPONSE)};
    auto *answer = reinterpret_cast<pemu_statistics_get_response *>(c.message.data());
    answer->frequency = 474000;
    answer->present = 1;
    answer->locked = 1;
    answer->quality = 55;
    answer->strength = 66;
    cases.push_back(c);
  }
  {
    // The ids start at service_ids, so both the block size and the copy are reckoned from that
    // offset and not from the struct's size.
    size_t fixed = offsetof(pemu_esg_program_events_changed_event, service_ids);
    Case c{"programme events changed", ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED,
           block(fixed + 3 * sizeof(uint32_t), PEMU_ESG_PROGRAM_EVENTS_CHANGED_EVENT)};
    auto *changed = reinterpret_cast<pemu_esg_program_events_changed_event *>(c.message.data());
    changed->provider_id = 4;
    // Count and ids agree here, because pemu_msg_post passes no size to which a larger count could
    // be cut.
    changed->count = 3;
    const uint32_t ids[3] = {10, 11, 12};
    std::memcpy(c.message.data() + fixed, ids, sizeof ids);
    cases.push_back(c);
  }
  {
    Case c{"update progress", ZEMTA_EVENT_ESG_UPDATE_PROGRESS,
           block(sizeof(pemu_esg_update_progress_event), PEMU_ESG_UPDATE_PROGRESS_EVENT)};
    auto *progress = reinterpret_cast<pemu_esg_update_progress_event *>(c.message.data());
    progress->provider_id = 4;
    progress->progress = 70;
    cases.push_back(c);
  }
  {
    Case c{"handed-over record", ZEMTA_EVENT_SERVICES_CHANGED,
           block(sizeof(pemu_message) + sizeof(zemta_event), PEMU_MANAGER_DISPATCH_CLIENT_EVENT)};
    zemta_event record{};
    record.id = ZEMTA_EVENT_SERVICES_CHANGED;
    // Must not be zero, or the check for an empty payload at the end would fail.
    record.data[0] = 7;
    std::memcpy(c.message.data() + sizeof(pemu_message), &record, sizeof record);
    cases.push_back(c);
  }
  std::vector<zemta_event_callback> callbacks;
  // The cases use four different event ids, so the count of one is not disturbed by another.
  for (const Case &c : cases) callbacks.push_back({c.event_id, EventLog::record});
  ASSERT_EQ(0, start(callbacks));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    size_t before = log_.count(c.event_id);
    // The sized post copies the block, so the case's bytes stay unchanged for the second delivery;
    // the cast only satisfies the parameter type.
    auto *sized = reinterpret_cast<pemu_message *>(const_cast<uint8_t *>(c.message.data()));
    ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_MANAGER, sized, static_cast<uint32_t>(c.message.size()), 1));
    // pemu_msg_post queues this very block, so it comes from the pemu allocator and is not freed
    // here after the post.
    auto *own = static_cast<pemu_message *>(pemu_mem_calloc(c.message.size()));
    ASSERT_NE(nullptr, own);
    std::memcpy(own, c.message.data(), c.message.size());
    ASSERT_EQ(0, pemu_msg_post(PEMU_QUEUE_MANAGER, own));
    ASSERT_TRUE(log_.wait_for(c.event_id, before + 2));
    // These pointers lead into the local copy of the log taken below, not into the log that the
    // MANAGER may still extend.
    std::vector<const zemta_event *> seen;
    std::vector<SeenEvent> events = log_.events();
    for (const SeenEvent &event : events)
      if (event.id == c.event_id) seen.push_back(&event.event);
    ASSERT_EQ(before + 2, seen.size());
    // The queue keeps its order: the sized copy was posted first and is found at before, the
    // unsized block right behind it.
    const zemta_event *from_copy = seen[before];
    const zemta_event *from_unsized = seen[before + 1];
    // Compares the whole record, so data bytes an event does not use have to match too.
    EXPECT_EQ(0, std::memcmp(from_copy, from_unsized, sizeof(zemta_event)));
    const uint8_t *data = from_unsized->data;
    // Two records with no payload would also be equal, so equality alone is not enough.
    EXPECT_TRUE(std::any_of(data, data + sizeof from_unsized->data, [](uint8_t b) { return b != 0; }))
        << "the payload arrived empty";
  }
}

TEST_F(ManagerCallbacksTest, LastErrorIsEmptyAndSwitchesBuffers) {
  const char *text = nullptr;
  ASSERT_EQ(0, zemta_last_error(&text));
  EXPECT_STREQ("", text);
  ASSERT_EQ(0, pemu_manager_set_last_error("tuner lost"));
  ASSERT_EQ(0, zemta_last_error(&text));
  EXPECT_STREQ("tuner lost", text);
  // Reading takes the text away: the second call gives an empty string until a new error is set.
  ASSERT_EQ(0, zemta_last_error(&text));
  EXPECT_STREQ("", text);
  EXPECT_EQ(2, zemta_last_error(nullptr));
}

}  // namespace
