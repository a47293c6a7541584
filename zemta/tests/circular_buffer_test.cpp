/*
 * Checks the byte ring: how much it holds, the order of bytes across its end, and its results for
 * full, empty and freed rings. The fixture gives each test a fresh ring of capacity 8, which holds
 * 7 bytes. Writes are all or nothing, while a read takes what there is up to the count asked for.
 */
#include <gtest/gtest.h>

#include <string>

#include "zemta/pemu_bits.h"

namespace {

class CircularBuffer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, pemu_circular_buffer_init(&ring_, 8)); }
  void TearDown() override { pemu_circular_buffer_free(&ring_); }

  uint32_t held() {
    // Preset to a count the ring cannot hold, so an output left unset shows.
    uint32_t count = 99;
    EXPECT_EQ(0, pemu_circular_buffer_size(&ring_, &count));
    return count;
  }

  // For rings that hold something: an empty one returns 1 and fails the check. The result has the
  // bytes actually taken, which may be fewer than count.
  std::string read(uint32_t count) {
    char buffer[64] = {};
    uint32_t taken = 99;
    EXPECT_EQ(0, pemu_circular_buffer_read(&ring_, buffer, count, &taken));
    return std::string(buffer, taken);
  }

  pemu_circular_buffer ring_{};
};

TEST_F(CircularBuffer, KeepsOneByteFreeAndWrapsInOrder) {
  EXPECT_EQ(0u, held());
  ASSERT_EQ(0, pemu_circular_buffer_write(&ring_, "abcdefg", 7));
  EXPECT_EQ(7u, held());
  EXPECT_EQ(1, pemu_circular_buffer_write(&ring_, "h", 1));
  EXPECT_EQ(7u, held());

  EXPECT_EQ("abc", read(3));
  ASSERT_EQ(0, pemu_circular_buffer_write(&ring_, "hij", 3));  // crosses the end
  EXPECT_EQ(7u, held());
  // Asks for 20 and gets the 7 held: the four left from the first write, then the three new ones.
  EXPECT_EQ("defghij", read(20));
  EXPECT_EQ(0u, held());
}

TEST_F(CircularBuffer, RefusedWriteLeavesContentsIntact) {
  ASSERT_EQ(0, pemu_circular_buffer_write(&ring_, "1234", 4));
  // Four bytes are held, leaving room for three, so the write is refused whole instead of storing
  // "abc".
  EXPECT_EQ(1, pemu_circular_buffer_write(&ring_, "abcd", 4));
  EXPECT_EQ(4u, held());
  EXPECT_EQ("1234", read(4));
}

TEST_F(CircularBuffer, ReadOfEmptyRingGivesOneAndZero) {
  char buffer[4];
  uint32_t taken = 99;
  EXPECT_EQ(1, pemu_circular_buffer_read(&ring_, buffer, 4, &taken));
  EXPECT_EQ(0u, taken);
}

TEST_F(CircularBuffer, ManyRoundsAcrossTheEnd) {
  std::string written, taken;
  uint32_t letter = 0;
  for (int round = 0; round < 50; ++round) {
    // Counts cycle through 1 to 7, up to the most the ring holds. Each round empties it again, so
    // every write must fit while its starting place keeps moving.
    uint32_t count = 1 + round % 7;
    std::string chunk;
    for (uint32_t i = 0; i < count; ++i) chunk += static_cast<char>('a' + letter++ % 26);
    ASSERT_EQ(0, pemu_circular_buffer_write(&ring_, chunk.data(), count)) << round;
    written += chunk;
    taken += read(count);
  }
  EXPECT_EQ(written, taken);
}

TEST(CircularBufferRecord, InitFreeAndBadArguments) {
  pemu_circular_buffer ring{};
  EXPECT_EQ(2, pemu_circular_buffer_init(nullptr, 8));
  EXPECT_EQ(2, pemu_circular_buffer_init(&ring, 0));
  ASSERT_EQ(0, pemu_circular_buffer_init(&ring, 4));
  EXPECT_EQ(4u, ring.capacity);
  EXPECT_NE(nullptr, ring.storage);
  EXPECT_EQ(0, pemu_circular_buffer_free(&ring));
  // The record is reset as well as its storage freed, which is why the calls below still get
  // defined answers.
  EXPECT_EQ(0u, ring.capacity);
  EXPECT_EQ(nullptr, ring.storage);
  EXPECT_EQ(1, pemu_circular_buffer_write(&ring, "a", 1));  // freed ring has no room
  uint32_t count = 99;
  EXPECT_EQ(0, pemu_circular_buffer_size(&ring, &count));
  EXPECT_EQ(0u, count);
}

}  // namespace
