// The FLUTER task end to end: a real sender on loopback multicast, the
// task's sockets and queue, files on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "flute_sender.h"
#include "flute_test_support.h"
#include "loopback_network.h"
#include "zemta/pemu_flute.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"

namespace {

using flute_sender::Header;
using flute_sender::Sender;
using flute_test::Bytes;
using flute_test::Received;

// Drives the FLUTER task through its message queue and checks the answers and events that come
// back on kReplyQueue, while flute_sender supplies the packets. Each test gets a fresh scratch
// directory, reply queue and task from the fixture, usually starts a session, feeds it packets and
// reads events up to the finished one. start() and stop() take the next message on the reply queue
// as their answer, so events that came earlier must be read first. The network result below is set
// once, during static initialisation, and decides whether the tests run or are skipped.
const bool private_network = loopback_network::enter();

constexpr uint32_t kReplyQueue = 41;
// The group and both forms of the port must agree: the text goes into the start request and the
// directory name, the number into the Sender. If they differed, the session would listen where
// nothing is sent.
constexpr const char *kGroup = "239.1.2.3";
constexpr const char *kPortText = "40123";
constexpr uint16_t kPort = 40123;
// Equals the default tsi of flute_sender::Header, so packets belong to the session unless a test
// changes their TSI.
constexpr uint32_t kTsi = 7;

class FluteTask : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp and leaves out the test body, but gtest still calls TearDown,
    // which therefore makes the same check.
    if (!private_network) GTEST_SKIP() << "no private network namespace: multicast stays untested";
    scratch_ = flute_test::make_scratch("flute");
    ASSERT_FALSE(scratch_.empty());
    // Set before the task exists, so that each session started later stores its files under this
    // test's own directory.
    pemu_flute_set_data_directory(scratch_.c_str());
    ASSERT_EQ(0, pemu_msg_queue_create(kReplyQueue));
    ASSERT_EQ(0, pemu_flute_task_create());
  }

  void TearDown() override {
    if (!private_network) return;
    // The task goes first, because it posts to the reply queue that is emptied and removed next.
    pemu_flute_task_stop();
    flute_test::drain(kReplyQueue);
    pemu_msg_queue_remove(kReplyQueue);
    // With an error_code, remove_all reports failure without throwing, so leftovers in the scratch
    // directory do not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  std::string session_directory() const {
    return scratch_ + "/1/flute/" + kGroup + "_" + kPortText + "_" + std::to_string(kTsi) + "/";
  }

  // Starts a session and returns its handle (null when it failed).
  pemu_flute_session *start(pemu_flute_session_start_request request, uint32_t *status = nullptr) {
    // The pointer is to the header, but the size is that of the whole request, so the session's
    // own fields travel with it.
    EXPECT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_FLUTER, &request.header, sizeof request, 1));
    Received answer;
    // EXPECT is used because ASSERT needs a function returning void. A missing answer is recorded
    // as a failure and the function still runs on to its return.
    EXPECT_TRUE(flute_test::receive(kReplyQueue, &answer, 5000));
    EXPECT_EQ(PEMU_MSG_GENERIC_RESPONSE, answer.message_id);
    EXPECT_EQ(PEMU_FLUTE_REQUEST_SESSION_START, answer.number);
    EXPECT_EQ(request.user_value, answer.user_value);
    // Written for success and failure alike, so a test that expects a refusal can check the status
    // as well as the null handle.
    if (status) *status = answer.status;
    return answer.status == PEMU_RESPONSE_SUCCEEDED ? answer.session : nullptr;
  }

  // Fills in the group, port and TSI above and changes only the idle timeout. The default of 10000
  // ms is far longer than the 300 to 500 ms for which tests listen for silence, so those pauses do
  // not end the session.
  pemu_flute_session *start(uint32_t flags, uint32_t idle_timeout_ms = 10000) {
    pemu_flute_session_start_request request =
        flute_test::start_request(kReplyQueue, flags, kGroup, kPortText, kTsi);
    request.idle_timeout_ms = idle_timeout_ms;
    return start(request);
  }

  // Posts a stop request and returns the answer unjudged, so it also serves for null and stale
  // handles, where failure is the expected result. An unread event would be returned in place of
  // the answer.
  Received stop(pemu_flute_session *session) {
    pemu_flute_session_stop_request request{};
    request.header.message_id = PEMU_MSG_GENERIC_REQUEST;
    request.header.request_number = PEMU_FLUTE_REQUEST_SESSION_STOP;
    request.header.sender_task = kReplyQueue;
    request.session = session;
    EXPECT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_FLUTER, &request.header, sizeof request, 1));
    Received answer;
    EXPECT_TRUE(flute_test::receive(kReplyQueue, &answer, 5000));
    return answer;
  }

  // Reads no answer: the effect of the request shows only in the events that follow. A failed
  // ASSERT here leaves this helper, not the test that called it.
  void download(pemu_flute_session *session, uint32_t toi, uint32_t storage) {
    pemu_flute_object_message request{};
    request.header.message_id = PEMU_MSG_GENERIC_REQUEST;
    request.header.request_number = PEMU_FLUTE_REQUEST_OBJECT_DOWNLOAD;
    request.header.sender_task = kReplyQueue;
    request.toi = toi;
    request.storage = storage;
    request.session = session;
    ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_FLUTER, &request.header, sizeof request, 1));
  }

  // Sends the carousel round after round, each shuffled with duplicates,
  // collecting events until the session finishes.
  std::vector<Received> send_until_finished(const std::vector<Bytes> &carousel, int rounds = 6) {
    Sender sender(kGroup, kPort);
    std::vector<Received> events;
    for (int round = 0; round < rounds; ++round) {
      // A new seed for each round changes the order, so a packet is not stuck in the same place,
      // yet a failing run can be repeated exactly.
      sender.send_all(flute_sender::shuffled_with_duplicates(carousel, 100 + round));
      if (collect_until_finished(&events, 500)) return events;
    }
    // The last round gets one longer wait. The events are returned whether or not the session
    // finished, so the caller must check the last one.
    collect_until_finished(&events, 3000);
    return events;
  }

  // Sends the packets, in order and then shuffled round after round, until
  // `done` holds for the events collected so far: a datagram lost on a
  // loaded machine only costs a round, as on a real carousel.
  template <class Done>
  bool send_until(Sender &sender, const std::vector<Bytes> &packets, std::vector<Received> *events, Done done,
                  int rounds = 8) {
    for (int round = 0; round < rounds; ++round) {
      // Round 0 keeps the given order, so FDT packets placed at the front go out ahead of the
      // objects they describe. Later rounds shuffle with seeds 201, 202 and so on.
      sender.send_all(round == 0 ? packets : flute_sender::shuffled_with_duplicates(packets, 200 + round));
      // The condition is tested before each receive, so reading stops as soon as it holds and
      // later messages stay in the queue. Tests use this to check afterwards that nothing more
      // arrives.
      Received r;
      while (!done(*events) && flute_test::receive(kReplyQueue, &r, 400)) events->push_back(r);
      if (done(*events)) return true;
    }
    return false;
  }

  // A condition for send_until(). Looking at the last event is enough, because it is tested after
  // each event is added and reading stops there.
  static bool finished(const std::vector<Received> &events) {
    return !events.empty() && flute_test::is_finished(events.back());
  }

  // The wait applies to each message, not to the whole call, so a steady flow of events can keep
  // it reading much longer than wait_ms. The finished event is stored too, as the last one.
  bool collect_until_finished(std::vector<Received> *events, uint32_t wait_ms) {
    Received r;
    while (flute_test::receive(kReplyQueue, &r, wait_ms)) {
      events->push_back(r);
      if (flute_test::is_finished(r)) return true;
    }
    return false;
  }

  std::string scratch_;
};

// Keeps the order of arrival and leaves out events that are not about objects, such as the
// finished event.
std::vector<Received> objects_in_state(const std::vector<Received> &events, uint32_t state) {
  std::vector<Received> out;
  for (const Received &r : events)
    if (flute_test::is_object_event(r) && r.object.state == state) out.push_back(r);
  return out;
}

// Gives the first match, or null when there is none. The pointer leads into the vector passed in,
// so it must not be used after that vector is changed or destroyed.
const Received *object_event(const std::vector<Received> &events, uint32_t toi, uint32_t state) {
  for (const Received &r : events)
    if (flute_test::is_object_event(r) && r.object.toi == toi && r.object.state == state) return &r;
  return nullptr;
}

TEST_F(FluteTask, ThreeFilesSentShuffledWithDuplicatesArriveWhole) {
  const Bytes a = flute_test::random_bytes(20000, 1);
  Bytes b;
  for (int i = 0; b.size() < 60000; ++i) b += "line " + std::to_string(i) + " of a compressible text\n";
  // Object 2 travels compressed: its packets carry the packed length as transfer length, while the
  // Content-Length in the FDT is the size after unpacking.
  const Bytes b_packed = flute_test::gzip(b, scratch_);
  ASSERT_FALSE(b_packed.empty());
  const Bytes c = flute_test::random_bytes(3000, 3);
  const Bytes xml = flute_sender::fdt_xml({
      {1, "Content-Location=\"a.bin\" Content-Length=\"20000\""},
      {2, "Content-Location=\"docs/b.txt\" Content-Encoding=\"gzip\" Content-Type=\"text/plain\" "
          "Content-Length=\"" + std::to_string(b.size()) + "\""},
      {3, "Content-Location=\"c.dat\""},
  });
  Header h;
  // The header is passed by value, so h keeps fdt_instance at -1 and the object packets built from
  // it below carry no EXT_FDT.
  std::vector<Bytes> carousel = flute_sender::fdt_packets(h, 1, xml);
  for (auto [toi, data] : std::vector<std::pair<uint32_t, Bytes>>{{1, a}, {2, b_packed}, {3, c}}) {
    h.toi = toi;
    // 3 marks gzip in EXT_CENC, and -1 leaves the extension out. It is set for each object because
    // h is reused; otherwise object 3 would inherit the mark of object 2.
    h.content_encoding = toi == 2 ? 3 : -1;
    auto packets = flute_sender::object_packets(h, data);
    carousel.insert(carousel.end(), packets.begin(), packets.end());
  }

  pemu_flute_session *session =
      start(PEMU_FLUTE_FLAG_RECEIVE_ALL | PEMU_FLUTE_FLAG_STORE_FILES | PEMU_FLUTE_FLAG_ANNOUNCE);
  ASSERT_NE(nullptr, session);
  std::vector<Received> events = send_until_finished(carousel);

  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(flute_test::is_finished(events.back()));
  EXPECT_EQ(session, events.back().session);
  EXPECT_EQ(77u, events.back().user_value);
  // Exactly three of each, although the carousel holds duplicates and may go round up to six
  // times: repeated packets must not announce or complete an object again.
  EXPECT_EQ(3u, objects_in_state(events, PEMU_FLUTE_OBJECT_ANNOUNCED).size());
  ASSERT_EQ(3u, objects_in_state(events, PEMU_FLUTE_OBJECT_COMPLETE).size());
  for (const Received &r : objects_in_state(events, PEMU_FLUTE_OBJECT_COMPLETE)) {
    EXPECT_EQ(0u, r.object.status) << r.object.toi;
    EXPECT_EQ(session, r.session);
    EXPECT_EQ(1u, r.object.fdt_instance_id);
    // The content went to a file, so the event carries only a description of it.
    EXPECT_FALSE(r.has_data);
  }
  const std::string directory = session_directory();
  EXPECT_EQ(a, flute_test::read_file(directory + "a.bin"));
  EXPECT_EQ(b, flute_test::read_file(directory + "docs/b.txt"));
  EXPECT_EQ(c, flute_test::read_file(directory + "c.dat"));
  // The packed form must not stay behind beside the unpacked file.
  EXPECT_FALSE(flute_test::exists(directory + "docs/b.txt.gz"));
  const Received *packed = object_event(events, 2, PEMU_FLUTE_OBJECT_COMPLETE);
  ASSERT_NE(nullptr, packed);
  EXPECT_EQ(directory + "docs/b.txt", std::string(packed->object.file_path));
  // Path and length in the event describe the unpacked file, not the bytes that were sent.
  EXPECT_EQ(b.size(), packed->object.data_length);
  const Received *plain = object_event(events, 1, PEMU_FLUTE_OBJECT_COMPLETE);
  ASSERT_NE(nullptr, plain);
  EXPECT_EQ(a.size(), plain->object.data_length);
  EXPECT_STREQ("text/plain", packed->object.content_type);
  EXPECT_STREQ("docs/b.txt", packed->object.content_location);

  // The finished event does not end the life of the handle: the session can still be stopped, and
  // the answer names it.
  Received answer = stop(session);
  EXPECT_EQ(PEMU_MSG_GENERIC_RESPONSE, answer.message_id);
  EXPECT_EQ(PEMU_FLUTE_REQUEST_SESSION_STOP, answer.number);
  EXPECT_EQ(PEMU_RESPONSE_SUCCEEDED, answer.status);
  EXPECT_EQ(session, answer.session);
  EXPECT_EQ(77u, answer.user_value);
  // Complete files stay after the session.
  EXPECT_EQ(a, flute_test::read_file(directory + "a.bin"));
}

TEST_F(FluteTask, ReplacementFdtWithdrawsDroppedObjectAndRemovesItsPartialFile) {
  const Bytes a = flute_test::random_bytes(5000, 11), b = flute_test::random_bytes(4000, 12);
  const Bytes c = flute_test::random_bytes(30000, 13);
  Header h;
  const Bytes first = flute_sender::fdt_xml(
      {{1, "Content-Location=\"a\""}, {2, "Content-Location=\"b\""}, {3, "Content-Location=\"c\""}});
  const Bytes second =
      flute_sender::fdt_xml({{1, "Content-Location=\"a\""}, {2, "Content-Location=\"b\""}}, "Complete=\"true\"");

  pemu_flute_session *session =
      start(PEMU_FLUTE_FLAG_RECEIVE_ALL | PEMU_FLUTE_FLAG_STORE_FILES | PEMU_FLUTE_FLAG_ANNOUNCE);
  ASSERT_NE(nullptr, session);
  Sender sender(kGroup, kPort);
  std::vector<Received> events;
  // Waits for all three announcements, so that none is left in the queue to be mistaken for the
  // withdrawal later.
  ASSERT_TRUE(send_until(sender, flute_sender::fdt_packets(h, 1, first), &events, [](const auto &e) {
    return objects_in_state(e, PEMU_FLUTE_OBJECT_ANNOUNCED).size() == 3;
  }));

  h.toi = 3;
  std::vector<Bytes> c_packets = flute_sender::object_packets(h, c);
  // 30000 bytes make 30 symbols of 1024 bytes, split into two blocks of 15. The first half is
  // therefore all of block 0 and nothing of block 1, so c cannot complete.
  const std::vector<Bytes> c_half(c_packets.begin(), c_packets.begin() + c_packets.size() / 2);
  const std::string partial = session_directory() + "c";
  // Sends the half up to five times and looks for the file every 20 ms, up to 20 times a round,
  // which gives about two seconds in all.
  for (int round = 0; round < 5 && !flute_test::exists(partial); ++round) {
    sender.send_all(c_half);
    for (int i = 0; i < 20 && !flute_test::exists(partial); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(flute_test::exists(partial));

  events.clear();
  ASSERT_TRUE(send_until(sender, flute_sender::fdt_packets(h, 2, second), &events,
                         [](const auto &e) { return !e.empty(); }));
  // The withdrawal is the only event: a and b, listed again in the new instance, are not announced
  // a second time.
  ASSERT_EQ(1u, events.size());
  ASSERT_TRUE(flute_test::is_object_event(events[0]));
  EXPECT_EQ(3u, events[0].object.toi);
  EXPECT_EQ(PEMU_FLUTE_OBJECT_WITHDRAWN, events[0].object.state);
  // Checked as soon as the event is read, so the partial file must be gone by the time the
  // withdrawal is reported.
  EXPECT_FALSE(flute_test::exists(partial));

  // The rest of c is dropped; a and b finish the session.
  std::vector<Bytes> rest(c_packets.begin() + c_packets.size() / 2, c_packets.end());
  h.toi = 1;
  for (const Bytes &p : flute_sender::object_packets(h, a)) rest.push_back(p);
  h.toi = 2;
  for (const Bytes &p : flute_sender::object_packets(h, b)) rest.push_back(p);
  events.clear();
  ASSERT_TRUE(send_until(sender, rest, &events, finished));
  // One event each for a and b, then the finished one. An event for c would make a fourth.
  ASSERT_EQ(3u, events.size());
  EXPECT_NE(nullptr, object_event(events, 1, PEMU_FLUTE_OBJECT_COMPLETE));
  EXPECT_NE(nullptr, object_event(events, 2, PEMU_FLUTE_OBJECT_COMPLETE));
  EXPECT_EQ(a, flute_test::read_file(session_directory() + "a"));
  EXPECT_FALSE(flute_test::exists(partial));
}

TEST_F(FluteTask, ForeignTsiAndOtherLctVersionsAreDropped) {
  const Bytes good = flute_test::random_bytes(6000, 21), bad = flute_test::random_bytes(6000, 22);
  pemu_flute_session_start_request request = flute_test::start_request(kReplyQueue, 0, kGroup, kPortText, kTsi);
  // No FDT is sent in this test, so object 5 has to be accepted without a description.
  request.early_reception = 1;
  pemu_flute_session *session = start(request);
  ASSERT_NE(nullptr, session);
  download(session, 5, PEMU_FLUTE_STORAGE_MEMORY);

  Header foreign;
  foreign.toi = 5;
  foreign.tsi = kTsi + 1;
  Header version2;
  version2.toi = 5;
  version2.version = 2;
  Header right;
  right.toi = 5;
  std::vector<Bytes> good_packets = flute_sender::object_packets(right, good);
  Sender sender(kGroup, kPort);
  // Both wrong streams carry the whole object, six packets each, and go out before the right one.
  // The right stream lacks its last packet, so a completion at this point could only come from
  // packets that should be dropped.
  for (int round = 0; round < 2; ++round) {
    sender.send_all(flute_sender::object_packets(foreign, bad));
    sender.send_all(flute_sender::object_packets(version2, bad));
    sender.send_all(std::vector<Bytes>(good_packets.begin(), good_packets.end() - 1));
  }
  Received r;
  EXPECT_FALSE(flute_test::receive(kReplyQueue, &r, 300));

  // Had any foreign symbol been taken, the data would hold its bytes.
  std::vector<Received> events;
  ASSERT_TRUE(send_until(sender, good_packets, &events, finished));
  ASSERT_EQ(2u, events.size());
  ASSERT_TRUE(flute_test::is_object_event(events[0]));
  EXPECT_EQ(5u, events[0].object.toi);
  EXPECT_EQ(PEMU_FLUTE_OBJECT_COMPLETE, events[0].object.state);
  ASSERT_TRUE(events[0].has_data);
  EXPECT_EQ(good, events[0].data);
}

TEST_F(FluteTask, ReportAtEndHoldsObjectEventsUntilTheLastCompletes) {
  std::vector<Bytes> data = {flute_test::random_bytes(3000, 31), flute_test::random_bytes(2500, 32),
                             flute_test::random_bytes(1000, 33)};
  Header h;
  std::vector<Bytes> packets = flute_sender::fdt_packets(
      h, 4, flute_sender::fdt_xml({{1, "Content-Location=\"x1\""}, {2, "Content-Location=\"x2\""},
                                   {3, "Content-Location=\"x3\""}}));
  // TOI 0 belongs to the FDT, so objects count from 1 and the data of object toi is at index toi -
  // 1.
  for (uint32_t toi = 1; toi <= 3; ++toi) {
    h.toi = toi;
    for (const Bytes &p : flute_sender::object_packets(h, data[toi - 1])) packets.push_back(p);
  }
  pemu_flute_session *session =
      start(PEMU_FLUTE_FLAG_RECEIVE_ALL | PEMU_FLUTE_FLAG_STORE_MEMORY | PEMU_FLUTE_FLAG_REPORT_AT_END);
  ASSERT_NE(nullptr, session);
  Sender sender(kGroup, kPort);
  std::vector<Received> events;
  ASSERT_TRUE(send_until(sender, packets, &events, finished));
  // Three object events and then the finished one. Their order is left open, so the loop finds the
  // expected data by TOI.
  ASSERT_EQ(4u, events.size());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(flute_test::is_object_event(events[i]));
    EXPECT_EQ(PEMU_FLUTE_OBJECT_COMPLETE, events[i].object.state);
    EXPECT_EQ(data[events[i].object.toi - 1], events[i].data);
  }
  // The list was reported and emptied: a stop reports nothing again.
  Received answer = stop(session);
  // A repeated object event would be read by stop() in place of the answer and fail here.
  EXPECT_EQ(PEMU_FLUTE_REQUEST_SESSION_STOP, answer.number);
  EXPECT_EQ(PEMU_RESPONSE_SUCCEEDED, answer.status);
}

TEST_F(FluteTask, RequestedOnlySessionsWaitForDownloadedObjects) {
  const Bytes a = flute_test::random_bytes(2000, 51), b = flute_test::random_bytes(2000, 52);
  Header h;
  // The FDT describes a and b, but only the packets of a are added, so b stays incomplete until
  // the end of the test.
  std::vector<Bytes> packets =
      flute_sender::fdt_packets(h, 1, flute_sender::fdt_xml({{1, "Content-Location=\"a\""}, {2, "Content-Location=\"b\""}}));
  for (const Bytes &p : flute_sender::object_packets([&] { Header o; o.toi = 1; return o; }(), a)) packets.push_back(p);
  pemu_flute_session *session = start(PEMU_FLUTE_FLAG_RECEIVE_ALL | PEMU_FLUTE_FLAG_STORE_MEMORY |
                                      PEMU_FLUTE_FLAG_REQUESTED_ONLY);
  ASSERT_NE(nullptr, session);
  Sender sender(kGroup, kPort);
  // a completes but does not end the session: nobody asked for it.
  std::vector<Received> first;
  ASSERT_TRUE(send_until(sender, packets, &first, [](const auto &e) { return !e.empty(); }));
  ASSERT_EQ(1u, first.size());
  ASSERT_TRUE(flute_test::is_object_event(first[0]));
  EXPECT_EQ(1u, first[0].object.toi);
  EXPECT_EQ(a, first[0].data);
  Received r;
  // send_until() stopped at the first event, so a finished event sent after it would turn up here.
  EXPECT_FALSE(flute_test::receive(kReplyQueue, &r, 300));

  // Asking for b makes the session wait for b; asking for a, which is
  // already complete, counts it at once.
  download(session, 2, PEMU_FLUTE_STORAGE_MEMORY);
  download(session, 1, PEMU_FLUTE_STORAGE_MEMORY);
  EXPECT_FALSE(flute_test::receive(kReplyQueue, &r, 300));
  h.toi = 2;
  std::vector<Received> events;
  ASSERT_TRUE(send_until(sender, flute_sender::object_packets(h, b), &events, finished));
  // Only b and the finished event: a was reported earlier and asking for it does not report it
  // again.
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(2u, events[0].object.toi);
  EXPECT_EQ(b, events[0].data);
}

TEST_F(FluteTask, ObjectAskedForBeforeItsFdtWaitsForItsEntry) {
  const Bytes data = flute_test::random_bytes(3000, 71);
  pemu_flute_session *session = start(0);
  ASSERT_NE(nullptr, session);
  download(session, 5, PEMU_FLUTE_STORAGE_MEMORY);
  Header h;
  h.toi = 5;
  const std::vector<Bytes> object = flute_sender::object_packets(h, data);
  Sender sender(kGroup, kPort);
  sender.send_all(object);
  Received r;
  EXPECT_FALSE(flute_test::receive(kReplyQueue, &r, 300));  // ignored until described

  // The entry holds nothing but the TOI, which is enough for the object to be accepted. The
  // object's packets are sent again after it, since the earlier ones were ignored.
  std::vector<Bytes> packets = flute_sender::fdt_packets(Header{}, 1, flute_sender::fdt_xml({{5, ""}}));
  packets.insert(packets.end(), object.begin(), object.end());
  std::vector<Received> events;
  ASSERT_TRUE(send_until(sender, packets, &events, finished));
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(5u, events[0].object.toi);
  EXPECT_EQ(data, events[0].data);
}

TEST_F(FluteTask, ObjectWithoutLocationIsNamedAfterTsiAndToi) {
  const Bytes data = flute_test::random_bytes(1500, 41);
  Header h;
  std::vector<Bytes> packets = flute_sender::fdt_packets(h, 1, flute_sender::fdt_xml({{3, ""}}));
  h.toi = 3;
  for (const Bytes &p : flute_sender::object_packets(h, data)) packets.push_back(p);
  ASSERT_NE(nullptr, start(PEMU_FLUTE_FLAG_RECEIVE_ALL | PEMU_FLUTE_FLAG_STORE_FILES));
  Sender sender(kGroup, kPort);
  std::vector<Received> events;
  ASSERT_TRUE(send_until(sender, packets, &events, finished));
  const Received *done = object_event(events, 3, PEMU_FLUTE_OBJECT_COMPLETE);
  ASSERT_NE(nullptr, done);
  // TSI 7 and TOI 3 give "7_3_", in the same directory as files that have a location.
  EXPECT_EQ(session_directory() + "7_3_", std::string(done->object.file_path));
  EXPECT_EQ(data, flute_test::read_file(session_directory() + "7_3_"));
}

// Zero means no waiting at all rather than no limit: the session starts normally, then finishes
// without a single packet. The second receive checks that it does so only once.
TEST_F(FluteTask, IdleTimeoutZeroFinishesAtOnce) {
  pemu_flute_session *session = start(0, 0);
  ASSERT_NE(nullptr, session);
  Received r;
  ASSERT_TRUE(flute_test::receive(kReplyQueue, &r, 2000));
  EXPECT_TRUE(flute_test::is_finished(r));
  EXPECT_EQ(session, r.session);
  EXPECT_FALSE(flute_test::receive(kReplyQueue, &r, 300));
}

TEST_F(FluteTask, IdleTimeoutFinishesAWaitingSessionOnce) {
  pemu_flute_session *session = start(0, 300);
  ASSERT_NE(nullptr, session);
  auto began = std::chrono::steady_clock::now();
  Received r;
  ASSERT_TRUE(flute_test::receive(kReplyQueue, &r, 3000));
  EXPECT_TRUE(flute_test::is_finished(r));
  // The clock starts after the answer to the start request, when part of the 300 ms may already be
  // over, so 250 ms is the lower bound.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(250));
  // Longer than the timeout itself, so a timer that fired again would be noticed.
  EXPECT_FALSE(flute_test::receive(kReplyQueue, &r, 500));
}

TEST_F(FluteTask, EveryPacketRestartsTheIdleTimeOut) {
  pemu_flute_session *session = start(0, 1000);
  ASSERT_NE(nullptr, session);
  Sender sender(kGroup, kPort);
  Header h;
  h.toi = 99;  // described by nobody: the packet only keeps the session awake
  const Bytes packet = flute_sender::packet(h, 0, 0, "x");
  Received r;
  auto last = std::chrono::steady_clock::now();
  // Five waits of 500 ms add up to 2.5 seconds, well past the timeout of 1000 ms, while each
  // single wait stays below it. The session survives only if packets restart the timer. Each is
  // sent twice, so losing one does no harm.
  for (int i = 0; i < 5; ++i) {
    sender.send(packet);
    sender.send(packet);
    last = std::chrono::steady_clock::now();
    EXPECT_FALSE(flute_test::receive(kReplyQueue, &r, 500)) << i;
  }
  ASSERT_TRUE(flute_test::receive(kReplyQueue, &r, 3000));
  EXPECT_TRUE(flute_test::is_finished(r));
  // The time is taken after sending, slightly later than the packet's arrival may be, hence 900 ms
  // instead of 1000.
  EXPECT_GE(std::chrono::steady_clock::now() - last, std::chrono::milliseconds(900));
}

TEST_F(FluteTask, StopWithoutSessionComesBackFailedAndCloseChangesNothing) {
  pemu_flute_session *session = start(0);
  ASSERT_NE(nullptr, session);
  pemu_message close{};
  close.message_id = PEMU_MSG_GENERIC_REQUEST;
  close.request_number = PEMU_FLUTE_REQUEST_SESSION_CLOSE;
  close.sender_task = kReplyQueue;
  ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_FLUTER, &close, sizeof close, 1));

  // Also shows that the close request gets no answer: one would be read here first and fail the
  // check of the request number.
  Received failed = stop(nullptr);
  EXPECT_EQ(PEMU_MSG_GENERIC_RESPONSE, failed.message_id);
  EXPECT_EQ(PEMU_FLUTE_REQUEST_SESSION_STOP, failed.number);
  EXPECT_EQ(PEMU_RESPONSE_FAILED, failed.status);

  Received stopped = stop(session);
  EXPECT_EQ(PEMU_RESPONSE_SUCCEEDED, stopped.status);
  EXPECT_EQ(session, stopped.session);
  // A stale handle is not a session any more.
  EXPECT_EQ(PEMU_RESPONSE_FAILED, stop(session).status);
}

TEST_F(FluteTask, StartFailsWithoutSessionDirectoryOrUsableAddress) {
  // A plain file stands where the data directory should be, so no session directory can be created
  // beneath it.
  const std::string blocker = scratch_ + "/not-a-directory";
  std::ofstream(blocker) << "x";
  // The task is already running, so the directory in force when a session starts is the one that
  // counts.
  pemu_flute_set_data_directory(blocker.c_str());
  uint32_t status = 0;
  pemu_flute_session_start_request request =
      flute_test::start_request(kReplyQueue, PEMU_FLUTE_FLAG_STORE_FILES, kGroup, kPortText, kTsi);
  EXPECT_EQ(nullptr, start(request, &status));
  EXPECT_EQ(PEMU_RESPONSE_FAILED, status);

  // An address that names no group never becomes a directory name.
  pemu_flute_set_data_directory(scratch_.c_str());
  request = flute_test::start_request(kReplyQueue, PEMU_FLUTE_FLAG_STORE_FILES, "../../evil", kPortText, kTsi);
  EXPECT_EQ(nullptr, start(request, &status));
  EXPECT_EQ(PEMU_RESPONSE_FAILED, status);
  // Neither attempt may leave anything behind, not even the first level of the session path.
  EXPECT_FALSE(flute_test::exists(scratch_ + "/1"));
}

TEST_F(FluteTask, GenericStopRequestEndsTheTask) {
  // The session is left open on purpose: the task must be able to end while it still has one.
  ASSERT_NE(nullptr, start(0));
  ASSERT_EQ(0, pemu_request_post(PEMU_QUEUE_FLUTER, kReplyQueue, PEMU_GENERIC_REQUEST_STOP));
  // The request is only posted, so the end has to be awaited. The disappearance of the task's
  // queue is the sign of it, checked every 20 ms for about two seconds.
  for (int i = 0; i < 100 && pemu_msg_queue_exists(PEMU_QUEUE_FLUTER); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(0, pemu_msg_queue_exists(PEMU_QUEUE_FLUTER));
  // Stopping a task that has already ended by itself still succeeds. The task created next is
  // stopped by TearDown.
  EXPECT_EQ(0, pemu_flute_task_stop());
  EXPECT_EQ(0, pemu_flute_task_create());  // a new task can start afterwards
}

}  // namespace
