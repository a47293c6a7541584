/*
 * Checks the ring buffer that passes fixed-size records between a writer and a reader: order,
 * overwriting, blocking, end of stream, stopping, flushing and freeing. The fixture clears the
 * list of released records and notes the number of allocated blocks before each test, then frees a
 * remaining ring and expects the same number again. Tests with a blocked thread first poll the
 * ring's waiting flag, so that the call which should wake the thread really meets a parked one. A
 * non-blocking read of an empty ring gives 23 and a timed-out one 37, while the end of the stream
 * is status 0 with the end flag set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zemta/pemu_bits.h"
#include "zemta/pemu_runtime.h"

namespace {

// The release function has no context, so the records it gets are noted here.
std::mutex released_lock;
// Shared by the tests and cleared in SetUp(); the lock is needed because a release can run on
// whichever thread calls the ring.
std::vector<uint32_t> released;

// Gets the address of the record, not its value, and reads its first four bytes, so it fits only
// rings whose slots hold at least a uint32_t.
void note_release(void *record) {
  uint32_t value;
  std::memcpy(&value, record, sizeof value);
  std::lock_guard<std::mutex> hold(released_lock);
  released.push_back(value);
}

std::vector<uint32_t> released_records() {
  std::lock_guard<std::mutex> hold(released_lock);
  return released;
}

// Waits until a thread is parked on the ring: the flag is read under the
// ring's mutex, as the ring itself does.
bool wait_for_waiter(pemu_ring_buffer *ring, const int32_t pemu_ring_buffer::*flag) {
  // Polls 500 times with 2 ms between, about a second at the least, and then gives up so that a
  // thread that never parks fails the test instead of hanging it.
  for (int i = 0; i < 500; ++i) {
    pemu_mutex_lock(&ring->mutex);
    // The member pointer lets the same loop watch either the reader's or the writer's flag.
    bool waiting = ring->*flag != 0;
    pemu_mutex_unlock(&ring->mutex);
    if (waiting) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class RecordRing : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> hold(released_lock);
      released.clear();
    }
    // Taken before a ring exists, as the baseline for the leak check in TearDown().
    pemu_mem_usage(&blocks_before_, nullptr);
  }

  void TearDown() override {
    // Tests that free the ring themselves leave a null handle here, because the dealloc call
    // clears it.
    if (ring_) {
      EXPECT_EQ(0, pemu_ring_buffer_dealloc(&ring_));
    }
    uint64_t blocks_after = 0;
    pemu_mem_usage(&blocks_after, nullptr);
    EXPECT_EQ(blocks_before_, blocks_after) << "ring left memory behind";
  }

  void make(uint32_t slots, pemu_ring_buffer_release_fn release = note_release) {
    ASSERT_EQ(0, pemu_ring_buffer_alloc(&ring_, slots, sizeof(uint32_t), "test ring", release));
  }

  // The flag starts at 7, so the check for 0 proves that the write stored it. A failed ASSERT
  // leaves only this helper; the calling test goes on.
  void put(uint32_t value, int block = 0) {
    int stopped = 7;
    ASSERT_EQ(0, pemu_ring_buffer_write(ring_, &value, block, &stopped));
    ASSERT_EQ(0, stopped);
  }

  // Reads one record without blocking; returns it, or fails the test.
  uint32_t take() {
    uint32_t value = 0;
    int end = 7;
    EXPECT_EQ(0, pemu_ring_buffer_read(ring_, &value, 0, &end, 0));
    // Without this check an end of stream would pass for a record with value 0.
    EXPECT_EQ(0, end);
    return value;
  }

  // For tests that care about the status only. The value is dropped, so a successful read here
  // still uses up a record.
  int read_status(int block, uint32_t timeout_ms, int *end = nullptr) {
    uint32_t value = 0;
    return pemu_ring_buffer_read(ring_, &value, block, end, timeout_ms);
  }

  pemu_ring_buffer *ring_ = nullptr;
  uint64_t blocks_before_ = 0;
};

TEST_F(RecordRing, AllocChecksNameAndFillsRecord) {
  // 126 characters is the longest name accepted; 127 is refused below with 1.
  std::string longest(126, 'n');
  ASSERT_EQ(0, pemu_ring_buffer_alloc(&ring_, 3, 16, longest.c_str(), nullptr));
  EXPECT_EQ(longest, ring_->name);
  EXPECT_EQ(3u, ring_->slot_count);
  EXPECT_EQ(16u, ring_->slot_size);
  EXPECT_EQ(0u, ring_->write_index);
  EXPECT_EQ(0u, ring_->read_index);
  EXPECT_EQ(0, ring_->end_of_stream);
  EXPECT_EQ(&pemu_ring_buffer_write, ring_->ops.write);
  EXPECT_EQ(&pemu_ring_buffer_read, ring_->ops.read);
  EXPECT_EQ(&pemu_ring_buffer_alloc, ring_->ops.alloc);
  EXPECT_EQ(&pemu_ring_buffer_dealloc, ring_->ops.dealloc);
  // Frees through the ring's own function table. The handle becomes null, so TearDown() has
  // nothing left to free.
  EXPECT_EQ(0, ring_->ops.dealloc(&ring_));
  EXPECT_EQ(nullptr, ring_);

  // The non-null start value shows that a failed alloc clears the caller's handle.
  pemu_ring_buffer *other = reinterpret_cast<pemu_ring_buffer *>(0x1);
  std::string too_long(127, 'n');
  EXPECT_EQ(1, pemu_ring_buffer_alloc(&other, 3, 16, too_long.c_str(), nullptr));
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(2, pemu_ring_buffer_alloc(&other, 0, 16, "x", nullptr));
  EXPECT_EQ(2, pemu_ring_buffer_alloc(&other, 3, 0, "x", nullptr));
  EXPECT_EQ(2, pemu_ring_buffer_alloc(nullptr, 3, 16, "x", nullptr));
  ASSERT_EQ(0, pemu_ring_buffer_alloc(&other, 1, 1, nullptr, nullptr));
  EXPECT_STREQ("", other->name);
  EXPECT_EQ(0, pemu_ring_buffer_dealloc(&other));
  EXPECT_EQ(0, pemu_ring_buffer_dealloc(&other));  // null handle
}

TEST_F(RecordRing, NullArguments) {
  uint32_t value = 0;
  int flag = 0;
  EXPECT_EQ(1, pemu_ring_buffer_write(nullptr, &value, 0, &flag));
  EXPECT_EQ(1, pemu_ring_buffer_read(nullptr, &value, 0, &flag, 0));
  EXPECT_EQ(1, pemu_ring_buffer_eof(nullptr));
  EXPECT_EQ(1, pemu_ring_buffer_flush(nullptr));
  make(2);
  // A missing ring is reported as 1 and a missing record as 2.
  EXPECT_EQ(2, pemu_ring_buffer_write(ring_, nullptr, 0, &flag));
  EXPECT_EQ(2, pemu_ring_buffer_read(ring_, nullptr, 0, &flag, 0));
}

TEST_F(RecordRing, KeepsOrderAcrossManyWraps) {
  make(3);
  uint32_t next_in = 0, next_out = 0;
  for (int round = 0; round < 20; ++round) {
    // Writes 1, 2, 3, 1, 2, 3 and so on, with the ring emptied after each round. At most three
    // records wait in the three slots, so nothing is overwritten while 39 records pass through and
    // the positions wrap many times.
    for (int i = 0; i < 1 + round % 3; ++i) put(next_in++);
    while (next_out < next_in) ASSERT_EQ(next_out++, take());
    EXPECT_EQ(23, read_status(0, 0));
  }
  EXPECT_TRUE(released_records().empty());
}

TEST_F(RecordRing, NonBlockingWriteOnFullRingReleasesOldest) {
  make(2);
  put(1);
  put(2);
  put(3);  // ring full: record 1 is handed to the release function
  EXPECT_EQ(std::vector<uint32_t>{1}, released_records());
  // The reader still gets what is left in the order written.
  EXPECT_EQ(2u, take());
  EXPECT_EQ(3u, take());
  EXPECT_EQ(23, read_status(0, 0));

  put(4);
  // The ring is full again with 4 and 5, so writing 6 pushes out 4 and writing 7 pushes out 5.
  put(5);
  put(6);
  put(7);
  EXPECT_EQ((std::vector<uint32_t>{1, 4, 5}), released_records());
  EXPECT_EQ(6u, take());
  EXPECT_EQ(7u, take());
}

TEST_F(RecordRing, OverwriteWithoutReleaseFunction) {
  // With no release function, the overwritten record is simply dropped.
  make(2, nullptr);
  put(1);
  put(2);
  put(3);
  EXPECT_EQ(2u, take());
  EXPECT_EQ(3u, take());
}

TEST_F(RecordRing, BlockingReadTimesOut) {
  make(2);
  auto start = std::chrono::steady_clock::now();
  int end = 7;
  EXPECT_EQ(37, read_status(1, 60, &end));
  // Allows 5 ms less than the 60 ms limit for differences between clocks.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
  EXPECT_EQ(0, end);
  // A flag left set would make later calls believe that a reader is still parked.
  EXPECT_EQ(0, ring_->reader_waiting);
  // The ring still works after a time-out.
  put(9);
  EXPECT_EQ(9u, take());
}

TEST_F(RecordRing, BlockedReaderGetsRecordFromOtherThread) {
  make(2);
  std::thread writer([this] {
    // The pause normally lets the reader block first, but the test holds in either order. The
    // reader's 5 second limit turns a lost wake-up into a failure instead of a hang.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    uint32_t value = 42;
    pemu_ring_buffer_write(ring_, &value, 1, nullptr);
  });
  uint32_t value = 0;
  int end = 7;
  EXPECT_EQ(0, pemu_ring_buffer_read(ring_, &value, 1, &end, 5000));
  EXPECT_EQ(42u, value);
  EXPECT_EQ(0, end);
  writer.join();
}

TEST_F(RecordRing, EofReleasesWaitingReader) {
  make(2);
  std::atomic<int> status{-1}, end{-1};
  std::thread reader([&] {
    uint32_t value = 0;
    int flag = 7;
    status = pemu_ring_buffer_read(ring_, &value, 1, &flag, 0);  // no time limit
    end = flag;
  });
  ASSERT_TRUE(wait_for_waiter(ring_, &pemu_ring_buffer::reader_waiting));
  // Still the start value, so the reader has not returned before the end of stream is set.
  EXPECT_EQ(-1, status.load());
  EXPECT_EQ(0, pemu_ring_buffer_eof(ring_));
  reader.join();
  EXPECT_EQ(0, status.load());
  EXPECT_EQ(1, end.load());
  // The end resets the ring for a new stream.
  EXPECT_EQ(0, ring_->end_of_stream);
  // The end is reported once; the next read finds an ordinary empty ring.
  EXPECT_EQ(23, read_status(0, 0));
  put(5);
  EXPECT_EQ(5u, take());
}

TEST_F(RecordRing, RecordsWrittenBeforeEofAreDeliveredFirst) {
  make(3);
  put(1);
  put(2);
  ASSERT_EQ(0, pemu_ring_buffer_eof(ring_));
  EXPECT_EQ(1u, take());
  EXPECT_EQ(2u, take());
  int end = 0;
  // The end flag comes up only when the waiting records are gone, although it was set before they
  // were read.
  EXPECT_EQ(0, read_status(0, 0, &end));
  EXPECT_EQ(1, end);
  EXPECT_TRUE(released_records().empty());
}

TEST_F(RecordRing, StopWritingSkipsOneWrite) {
  make(2);
  // The request is remembered until a write meets it. That write returns 0 but stores nothing and
  // sets stopped; the write after it works normally.
  ASSERT_EQ(0, pemu_ring_buffer_stop_writing(ring_));
  uint32_t value = 1;
  int stopped = 0;
  EXPECT_EQ(0, pemu_ring_buffer_write(ring_, &value, 0, &stopped));
  EXPECT_EQ(1, stopped);
  EXPECT_EQ(23, read_status(0, 0));
  value = 2;
  EXPECT_EQ(0, pemu_ring_buffer_write(ring_, &value, 0, &stopped));
  EXPECT_EQ(0, stopped);
  EXPECT_EQ(2u, take());
}

TEST_F(RecordRing, BlockedWriterWaitsForSpace) {
  make(2);
  put(1);
  put(2);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    uint32_t value = 3;
    int stopped = 7;
    EXPECT_EQ(0, pemu_ring_buffer_write(ring_, &value, 1, &stopped));
    EXPECT_EQ(0, stopped);
    done = true;
  });
  // The ring is full and the write is a blocking one, so the writer must park instead of pushing
  // out record 1.
  ASSERT_TRUE(wait_for_waiter(ring_, &pemu_ring_buffer::writer_waiting));
  EXPECT_FALSE(done.load());
  // Taking record 1 frees a slot and wakes the writer. The join comes before the next reads, so
  // record 3 is certain to be in the ring by then.
  EXPECT_EQ(1u, take());
  writer.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(2u, take());
  EXPECT_EQ(3u, take());
  EXPECT_TRUE(released_records().empty());
}

TEST_F(RecordRing, StopWritingReleasesBlockedWriter) {
  make(1);
  put(1);
  std::atomic<int> stopped{-1};
  std::thread writer([&] {
    uint32_t value = 2;
    int flag = 7;
    EXPECT_EQ(0, pemu_ring_buffer_write(ring_, &value, 1, &flag));
    stopped = flag;
  });
  ASSERT_TRUE(wait_for_waiter(ring_, &pemu_ring_buffer::writer_waiting));
  EXPECT_EQ(-1, stopped.load());
  // Wakes the writer without making room: its record 2 is dropped, and only record 1 is left to
  // read.
  ASSERT_EQ(0, pemu_ring_buffer_stop_writing(ring_));
  writer.join();
  EXPECT_EQ(1, stopped.load());
  EXPECT_EQ(1u, take());
  EXPECT_EQ(23, read_status(0, 0));
}

TEST_F(RecordRing, FlushReleasesHeldRecordsAndClearsFlags) {
  make(4);
  put(1);
  put(2);
  put(3);
  EXPECT_EQ(1u, take());
  ASSERT_EQ(0, pemu_ring_buffer_stop_writing(ring_));
  ASSERT_EQ(0, pemu_ring_buffer_eof(ring_));
  ASSERT_EQ(0, pemu_ring_buffer_flush(ring_));
  // Record 1 is missing because the reader already took it; a record that was read belongs to the
  // reader and is not released by the ring.
  EXPECT_EQ((std::vector<uint32_t>{2, 3}), released_records());
  EXPECT_EQ(0u, ring_->write_index);
  EXPECT_EQ(0u, ring_->read_index);
  EXPECT_EQ(0, ring_->end_of_stream);
  EXPECT_EQ(0, ring_->stop_writing);
  EXPECT_EQ(23, read_status(0, 0));
  put(4);
  EXPECT_EQ(4u, take());
}

TEST_F(RecordRing, DeallocReleasesUnreadRecords) {
  make(3);
  put(7);
  put(8);
  // Unread records go to the release function in the order they were written.
  ASSERT_EQ(0, pemu_ring_buffer_dealloc(&ring_));
  EXPECT_EQ(nullptr, ring_);
  EXPECT_EQ((std::vector<uint32_t>{7, 8}), released_records());
}

TEST_F(RecordRing, DeallocWaitsForBlockedReaderAndWriter) {
  make(1);
  put(1);
  pemu_ring_buffer *reader_ring = nullptr;
  // One ring cannot be full and empty at once, so a second one holds the blocked reader while the
  // first holds the blocked writer.
  ASSERT_EQ(0, pemu_ring_buffer_alloc(&reader_ring, 1, sizeof(uint32_t), "empty", note_release));
  std::atomic<int> write_status{-1}, read_status_seen{-1}, end{-1};
  std::thread writer([&] {
    uint32_t value = 2;
    write_status = pemu_ring_buffer_write(ring_, &value, 1, nullptr);
  });
  std::thread reader([&] {
    uint32_t value = 0;
    int flag = 7;
    read_status_seen = pemu_ring_buffer_read(reader_ring, &value, 1, &flag, 0);
    end = flag;
  });
  // A parked writer has already read ring_, which the dealloc below sets to null. Without this
  // wait the thread might start its write with the null handle.
  ASSERT_TRUE(wait_for_waiter(ring_, &pemu_ring_buffer::writer_waiting));
  ASSERT_TRUE(wait_for_waiter(reader_ring, &pemu_ring_buffer::reader_waiting));
  EXPECT_EQ(0, pemu_ring_buffer_dealloc(&ring_));
  EXPECT_EQ(0, pemu_ring_buffer_dealloc(&reader_ring));
  writer.join();
  reader.join();
  EXPECT_EQ(1, write_status.load());  // the ring went away before there was room
  EXPECT_EQ(0, read_status_seen.load());
  EXPECT_EQ(1, end.load());
  // Only the stored record is released. Record 2 never entered the ring, so it stays with the
  // writer, which learns this from status 1.
  EXPECT_EQ(std::vector<uint32_t>{1}, released_records());
}

TEST_F(RecordRing, WriterAndReaderThreadsPassEveryRecordInOrder) {
  // Four slots for 20000 records make both sides run into a full or empty ring often, which
  // exercises the wake-ups in both directions.
  make(4);
  constexpr uint32_t kRecords = 20000;
  std::thread writer([this] {
    for (uint32_t i = 0; i < kRecords; ++i) {
      int stopped = 0;
      ASSERT_EQ(0, pemu_ring_buffer_write(ring_, &i, 1, &stopped));
    }
    // Ends the reader's loop, which has no count of its own, after the last record.
    pemu_ring_buffer_eof(ring_);
  });
  uint32_t expected = 0;
  for (;;) {
    uint32_t value = 0;
    int end = 0;
    // The limit makes a missed wake-up fail the test instead of blocking it.
    ASSERT_EQ(0, pemu_ring_buffer_read(ring_, &value, 1, &end, 10000));
    if (end) break;
    // Comparing with a running number catches lost, repeated and swapped records alike.
    ASSERT_EQ(expected++, value);
  }
  writer.join();
  EXPECT_EQ(kRecords, expected);
  EXPECT_TRUE(released_records().empty());
}

}  // namespace
