// The live stream's queue between delivery and mpv's reads: order, limit,
// and the memory it holds.
#include "layers/live_byte_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using terracast::LiveByteQueue;

constexpr size_t kLimit = size_t{8} << 20;

// Bytes that count on from a start, so that a lost or repeated one shows.
std::vector<uint8_t> counted(size_t start, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((start + i) % 251);
  return bytes;
}

// Reads what the queue holds in reads of at most size; false at the first
// byte out of order. next is the count of the next byte due.
bool readInOrder(LiveByteQueue *queue, size_t size, size_t *next) {
  std::vector<uint8_t> buffer(size);
  while (queue->unread() > 0) {
    const size_t got = queue->read(buffer.data(), buffer.size());
    for (size_t i = 0; i < got; ++i, ++*next)
      if (buffer[i] != static_cast<uint8_t>(*next % 251)) return false;
  }
  return true;
}

TEST(LiveByteQueue, BytesComeOutInTheOrderTheyWentInWhateverTheReadsAndWrites) {
  struct Case {
    size_t push;
    size_t read;
    size_t behind;  // unread bytes left after each round
  };
  for (const Case &c : {Case{65424, 4096, 0}, Case{188, 1000, 0}, Case{65424, 100000, 30000},
                        Case{65424, 2048, 200000}, Case{1316, 65536, 5000}}) {
    SCOPED_TRACE(testing::Message() << "push " << c.push << ", read " << c.read << ", behind " << c.behind);
    LiveByteQueue queue(kLimit);
    size_t written = 0, next = 0;
    std::vector<uint8_t> buffer(c.read);
    for (int round = 0; round < 200; ++round) {
      ASSERT_TRUE(queue.push(counted(written, c.push).data(), c.push));
      written += c.push;
      while (queue.unread() > c.behind) {
        const size_t got = queue.read(buffer.data(), std::min(c.read, queue.unread() - c.behind));
        for (size_t i = 0; i < got; ++i, ++next) ASSERT_EQ(buffer[i], static_cast<uint8_t>(next % 251));
      }
    }
    ASSERT_TRUE(readInOrder(&queue, c.read, &next));
    EXPECT_EQ(next, written);
  }
}

TEST(LiveByteQueue, PastTheLimitBytesAreDroppedAndTheEarlierOnesKept) {
  LiveByteQueue queue(1000);
  size_t next = 0;
  EXPECT_TRUE(queue.push(counted(0, 600).data(), 600));
  EXPECT_FALSE(queue.push(counted(600, 600).data(), 600));
  EXPECT_EQ(queue.unread(), 600u);
  ASSERT_TRUE(readInOrder(&queue, 256, &next));
  EXPECT_EQ(next, 600u);
  // Read, the queue takes bytes again.
  EXPECT_TRUE(queue.push(counted(600, 1000).data(), 1000));
  ASSERT_TRUE(readInOrder(&queue, 256, &next));
  EXPECT_EQ(next, 1600u);
}

// A reader that stays a little behind, as mpv's does while its demuxer holds
// half a second ahead: the queue holds about twice the backlog, not the
// megabytes streamed before.
TEST(LiveByteQueue, ALaggingReaderKeepsTheRoomNearItsBacklog) {
  constexpr size_t kBlock = 348 * 188;
  constexpr size_t kBacklog = 2 * kBlock;
  LiveByteQueue queue(kLimit);
  std::vector<uint8_t> buffer(kBlock);
  size_t written = 0;
  for (int round = 0; round < 400; ++round) {  // about 26 MB
    ASSERT_TRUE(queue.push(counted(written, kBlock).data(), kBlock));
    written += kBlock;
    while (queue.unread() > kBacklog) queue.read(buffer.data(), queue.unread() - kBacklog);
  }
  EXPECT_LE(queue.room(), 8 * kBacklog);
}

TEST(LiveByteQueue, RoomABacklogTookIsGivenBackOnceRead) {
  constexpr size_t kBacklog = size_t{6} << 20;  // mpv opened the stream late
  LiveByteQueue queue(kLimit);
  ASSERT_TRUE(queue.push(counted(0, kBacklog).data(), kBacklog));
  size_t next = 0;
  ASSERT_TRUE(readInOrder(&queue, 65536, &next));
  ASSERT_TRUE(queue.push(counted(next, 188).data(), 188));
  EXPECT_LE(queue.room(), LiveByteQueue::kKeptRoom);
  ASSERT_TRUE(readInOrder(&queue, 65536, &next));
  EXPECT_EQ(next, kBacklog + 188);
}

}  // namespace
