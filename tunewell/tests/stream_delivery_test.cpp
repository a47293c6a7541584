// Stream delivery: feeds map (frontend, PID) to feed ids, listeners map feed
// ids to callbacks; dispatch hands each packet to the listeners of its feeds.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "demux_test_support.h"
#include "tunewell/stream_delivery.h"

namespace {

// Exercises feed and listener registration and checks which callbacks a dispatched packet reaches.
// The tested functions take no table handle, so their state is shared by the process; SetUp calls
// pemu_mpeg2_stream_init before each test, and the tests that fill a table rely on it starting
// empty. A test registers feeds and listeners, pushes packets through dispatch and counts what
// listen stored in the Listener passed as the user pointer. Adding answers 0 when it worked, 1
// when the table is full and 2 for a zero feed id or a null callback.
struct Listener {
  std::vector<std::vector<uint8_t>> packets;
};

void listen(const uint8_t *packet, int32_t length, void *user) {
  static_cast<Listener *>(user)->packets.emplace_back(packet, packet + length);
}

void other_listen(const uint8_t *, int32_t, void *) {}

// The same PID and marker give the same bytes, so a test can rebuild the packet it sent and
// compare it with the one that arrived.
std::vector<uint8_t> packet_of(uint16_t pid, uint8_t marker) {
  std::vector<uint8_t> p = demux_test::ts_packet(pid, false, 0, {marker});
  return p;
}

class StreamDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pemu_mpeg2_stream_init(), 0); }
  // Expects 0 even when nobody receives the packet; several tests dispatch with no matching feed
  // or listener to show that nothing arrives.
  void dispatch(uint32_t frontend, uint16_t pid, uint8_t marker = 0) {
    std::vector<uint8_t> p = packet_of(pid, marker);
    EXPECT_EQ(pemu_mpeg2_stream_dispatch_packet(frontend, pid, p.data(), static_cast<int32_t>(p.size())), 0);
  }
};

TEST_F(StreamDeliveryTest, PacketReachesEveryListenerOfEveryFeedOfItsPid) {
  Listener teletext, recorder, other;
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 7, 0x104), 0);
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 8, 0x104), 0);
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 9, 0x200), 0);
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(7, listen, &teletext), 0);
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(8, listen, &recorder), 0);
  // The recorder now listens to feeds 7 and 8, which both carry PID 0x104, so one packet reaches
  // it twice. Delivery is per feed and does not merge equal listeners.
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(7, listen, &recorder), 0);
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(9, listen, &other), 0);
  dispatch(0, 0x104, 0xAB);
  ASSERT_EQ(teletext.packets.size(), 1u);
  EXPECT_EQ(teletext.packets[0], packet_of(0x104, 0xAB));
  EXPECT_EQ(recorder.packets.size(), 2u) << "once per feed it listens to";
  EXPECT_TRUE(other.packets.empty());
}

TEST_F(StreamDeliveryTest, FeedOfAnotherFrontendDoesNotDeliver) {
  Listener l;
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(1, 7, 0x104), 0);
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(7, listen, &l), 0);
  dispatch(0, 0x104);
  EXPECT_TRUE(l.packets.empty());
  dispatch(1, 0x104);
  EXPECT_EQ(l.packets.size(), 1u);
}

TEST_F(StreamDeliveryTest, FeedReferencedTwiceNeedsTwoRemovalsAndTheTableStaysCompact) {
  Listener a, b, c;
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 1, 0x101), 0);
  // The same frontend, feed id and PID again adds a reference to the feed. It does not make a
  // second delivery: one packet still gives listener a one call.
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 1, 0x101), 0);
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 2, 0x102), 0);
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 3, 0x103), 0);
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(1, listen, &a), 0);
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(2, listen, &b), 0);
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(3, listen, &c), 0);
  // Takes the count from 2 to 1, so the next packet still arrives; only the second removal frees
  // the place.
  EXPECT_EQ(pemu_mpeg2_stream_feed_remove(0, 1, 0x101), 0);
  dispatch(0, 0x101);
  EXPECT_EQ(a.packets.size(), 1u);
  EXPECT_EQ(pemu_mpeg2_stream_feed_remove(0, 1, 0x101), 0);
  dispatch(0, 0x101);
  dispatch(0, 0x102);
  dispatch(0, 0x103);
  EXPECT_EQ(a.packets.size(), 1u);
  EXPECT_EQ(b.packets.size(), 1u);
  EXPECT_EQ(c.packets.size(), 1u) << "the moved last entry still works";
  EXPECT_EQ(pemu_mpeg2_stream_feed_remove(0, 42, 0x101), 0) << "unknown feeds are ignored";
  // 48 more fit beside the two left: the freed place was reused.
  for (uint32_t id = 100; id < 148; ++id) ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, id, 0x300), 0);
  // Feeds 2 and 3 plus the 48 new ones make 50, so the next distinct feed is refused with 1.
  EXPECT_EQ(pemu_mpeg2_stream_feed_add(0, 200, 0x300), 1);
  // The table is still full here, yet the answer is 2: a zero feed id is told apart from a lack of
  // room.
  EXPECT_EQ(pemu_mpeg2_stream_feed_add(0, 0, 0x300), 2);
}

TEST_F(StreamDeliveryTest, FiftyFirstListenerIsRefusedAloneAndAttachReportsIt) {
  // Sized once up front, because the addresses of its elements are registered as user pointers and
  // growth could move them.
  std::vector<Listener> listeners(PEMU_MPEG2_STREAM_LISTENERS);
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 5, 0x104), 0);
  for (int i = 0; i < PEMU_MPEG2_STREAM_LISTENERS - 1; ++i)
    ASSERT_EQ(pemu_mpeg2_stream_listener_add(5, listen, &listeners[i]), 0);
  Listener late;
  uint32_t feeds[] = {5, 5};
  // One place is left. The first 5 takes it, the second finds the table full, and the attach
  // answers 1 without undoing the first, so late gets one packet and not two or none.
  EXPECT_EQ(pemu_mpeg2_stream_interface_attach(feeds, 2, listen, &late), 1);
  EXPECT_EQ(pemu_mpeg2_stream_listener_add(5, listen, &listeners.back()), 1);
  dispatch(0, 0x104);
  for (int i = 0; i < PEMU_MPEG2_STREAM_LISTENERS - 1; ++i)
    EXPECT_EQ(listeners[i].packets.size(), 1u) << "listener " << i << " was dropped";
  EXPECT_EQ(late.packets.size(), 1u) << "the first feed id of the attach was taken";
}

TEST_F(StreamDeliveryTest, AttachAndDetachCoverEveryFeedId) {
  Listener l;
  uint32_t feeds[] = {1, 2};
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 1, 0x101), 0);
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 2, 0x102), 0);
  EXPECT_EQ(pemu_mpeg2_stream_interface_attach(feeds, 2, listen, &l), 0);
  dispatch(0, 0x101);
  dispatch(0, 0x102);
  EXPECT_EQ(l.packets.size(), 2u);
  pemu_mpeg2_stream_interface_detach(feeds, 2, listen, &l);
  dispatch(0, 0x101);
  EXPECT_EQ(l.packets.size(), 2u);
}

// A listener is matched by feed id, callback and user pointer together. The detach has the right
// user but another callback, and the removal has the right callback but a null user, so neither
// touches the entry; the removal reports the miss with 1.
TEST_F(StreamDeliveryTest, DetachingANeverAttachedCallbackChangesNothing) {
  Listener l;
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 1, 0x101), 0);
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(1, listen, &l), 0);
  uint32_t feeds[] = {1, 2};
  pemu_mpeg2_stream_interface_detach(feeds, 2, other_listen, &l);
  EXPECT_EQ(pemu_mpeg2_stream_listener_remove(1, listen, nullptr), 1);
  dispatch(0, 0x101);
  EXPECT_EQ(l.packets.size(), 1u);
}

TEST_F(StreamDeliveryTest, SameListenerTwiceIsCalledTwiceUntilRemovedOnce) {
  Listener l;
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 1, 0x101), 0);
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(1, listen, &l), 0);
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(1, listen, &l), 0);
  dispatch(0, 0x101);
  EXPECT_EQ(l.packets.size(), 2u);
  // Removes one of the two equal entries, so the next packet adds one call to the two before it,
  // which makes 3.
  EXPECT_EQ(pemu_mpeg2_stream_listener_remove(1, listen, &l), 0);
  dispatch(0, 0x101);
  EXPECT_EQ(l.packets.size(), 3u);
  EXPECT_EQ(pemu_mpeg2_stream_listener_add(1, nullptr, &l), 2);
}

TEST_F(StreamDeliveryTest, ClearFeedsDropsOneReferenceAndKeepsTheRest) {
  Listener a, b;
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 1, 0x101), 0);
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 2, 0x102), 0);
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 2, 0x102), 0);
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(1, listen, &a), 0);
  ASSERT_EQ(pemu_mpeg2_stream_listener_add(2, listen, &b), 0);
  // Feed 1 had one reference and goes; feed 2 had two and keeps one, so only b receives its
  // packet.
  EXPECT_EQ(pemu_mpeg2_clear_feeds(), 0);
  dispatch(0, 0x101);
  dispatch(0, 0x102);
  EXPECT_TRUE(a.packets.empty());
  EXPECT_EQ(b.packets.size(), 1u);
  EXPECT_EQ(pemu_mpeg2_clear_listeners(), 0);
  dispatch(0, 0x102);
  EXPECT_EQ(b.packets.size(), 1u);
}

// The demultiplexer's PES path feeding stream delivery, as the writer
// thread wires them.
void pes_to_stream_delivery(uint32_t frontend, uint32_t pid, const uint8_t *packet, int32_t length, void *) {
  // The narrowing loses nothing, since a transport stream PID has 13 bits.
  pemu_mpeg2_stream_dispatch_packet(frontend, static_cast<uint16_t>(pid), packet, length);
}

TEST_F(StreamDeliveryTest, DemultiplexedPesPacketsReachTheFeedsListener) {
  pemu_mpeg2_ts_init(nullptr, pes_to_stream_delivery);
  tsgen::Output output = tsgen::generate(demux_test::compact_description());
  ASSERT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0102, nullptr), 1);
  ASSERT_EQ(pemu_mpeg2_stream_feed_add(0, 3, 0x0102), 0);
  Listener l;
  uint32_t feeds[] = {3};
  ASSERT_EQ(pemu_mpeg2_stream_interface_attach(feeds, 1, listen, &l), 0);
  demux_test::feed_in_chunks(0, output.ts, 3);
  // Needed because the loop below would pass on an empty list.
  ASSERT_FALSE(l.packets.empty());
  // Rebuilds the PID from the low five bits of byte 1 and all of byte 2: 0x01 and 0x02 give
  // 0x0102.
  for (const auto &p : l.packets) EXPECT_EQ(((p[1] & 0x1F) << 8) | p[2], 0x0102);
}

// Feeds and listeners change on other threads while packets are dispatched.
TEST_F(StreamDeliveryTest, TableChangesWhileDispatching) {
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  // Captures nothing, so it converts to a plain callback pointer. The counter is atomic because
  // the writer thread raises it.
  auto count = [](const uint8_t *, int32_t, void *user) { ++*static_cast<std::atomic<long> *>(user); };
  std::thread writer([&] {
    std::vector<uint8_t> p = packet_of(0x101, 0);
    while (!stop) pemu_mpeg2_stream_dispatch_packet(0, 0x101, p.data(), 188);
  });
  // Ids run from 1 to 40, so the distinct feeds stay below the 50 places. Each round removes the
  // listener it added, while feeds are removed only every third round, so feeds are left at the
  // end but no listeners.
  for (int round = 0; round < 2000; ++round) {
    pemu_mpeg2_stream_feed_add(0, 1 + round % 40, 0x101);
    pemu_mpeg2_stream_listener_add(1 + round % 40, count, &calls);
    if (round % 3 == 0) pemu_mpeg2_stream_feed_remove(0, 1 + (round / 3) % 40, 0x101);
    pemu_mpeg2_stream_listener_remove(1 + round % 40, count, &calls);
  }
  stop = true;
  // Joined before the count is read, so no late dispatch can change it.
  writer.join();

  // No listener is left: nothing more arrives. A new feed and listener get
  // exactly their packet.
  long before = calls.load();
  std::vector<uint8_t> p = packet_of(0x101, 0);
  pemu_mpeg2_stream_dispatch_packet(0, 0x101, p.data(), 188);
  EXPECT_EQ(before, calls.load());
  // Id 41 lies outside the loop's range. Feeds left from the loop share the PID but have no
  // listener, so the packet adds exactly one call.
  ASSERT_EQ(0, pemu_mpeg2_stream_feed_add(0, 41, 0x101));
  ASSERT_EQ(0, pemu_mpeg2_stream_listener_add(41, count, &calls));
  pemu_mpeg2_stream_dispatch_packet(0, 0x101, p.data(), 188);
  EXPECT_EQ(before + 1, calls.load());
}

}  // namespace
