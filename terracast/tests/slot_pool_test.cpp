// Objects from blocks of slots: distinct, reused, and blocks that empty go
// back but for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "slot_pool.h"

namespace {

TEST(SlotPoolTest, SlotsAreDistinctAlignedAndHoldTheirBytes) {
  SlotPool pool(40, 4);
  std::vector<unsigned char *> taken;
  for (int i = 0; i < 10; ++i) {
    auto *object = static_cast<unsigned char *>(pool.take());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(object) % alignof(std::max_align_t)) << i;
    std::memset(object, i, 40);
    taken.push_back(object);
  }
  EXPECT_EQ(3u, pool.blockCount()) << "4 slots a block";
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(std::all_of(taken[i], taken[i] + 40, [i](unsigned char c) { return c == i; })) << i;
  for (unsigned char *object : taken) pool.give(object);
}

TEST(SlotPoolTest, GivenSlotsAreTakenAgainAndEmptyBlocksGoButOne) {
  SlotPool pool(64, 4);
  std::vector<void *> taken;
  for (int i = 0; i < 12; ++i) taken.push_back(pool.take());
  ASSERT_EQ(3u, pool.blockCount());
  // A slot given back is the next one taken.
  pool.give(taken[5]);
  EXPECT_EQ(taken[5], pool.take());
  // All given back: one empty block stays.
  for (void *object : taken) pool.give(object);
  EXPECT_EQ(1u, pool.blockCount());
  const std::set<void *> before(taken.begin(), taken.end());
  void *again = pool.take();
  EXPECT_EQ(1u, before.count(again)) << "the kept block serves the next object";
  EXPECT_EQ(1u, pool.blockCount());
  pool.give(again);
  pool.give(nullptr);
  EXPECT_EQ(1u, pool.blockCount());
}

// Taken on one thread and given on another, as programmes made by the
// updater and deleted by a scan are.
TEST(SlotPoolTest, ThreadsTakingAndGivingKeepEverySlotApart) {
  SlotPool pool(32, 16);
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::vector<void *>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&pool, &made, t] {
      for (int i = 0; i < kEach; ++i) {
        void *object = pool.take();
        std::memset(object, t, 32);
        made[static_cast<size_t>(t)].push_back(object);
        if (i % 3 == 0) {
          pool.give(made[static_cast<size_t>(t)].back());
          made[static_cast<size_t>(t)].pop_back();
        }
      }
    });
  for (std::thread &thread : threads) thread.join();
  std::set<void *> all;
  for (int t = 0; t < kThreads; ++t)
    for (void *object : made[static_cast<size_t>(t)]) {
      EXPECT_TRUE(all.insert(object).second);
      const auto *bytes = static_cast<unsigned char *>(object);
      EXPECT_TRUE(std::all_of(bytes, bytes + 32, [t](unsigned char c) { return c == t; }));
    }
  threads.clear();
  // Given back on other threads than they were taken on.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&pool, &made, t] {
      for (void *object : made[static_cast<size_t>((t + 1) % kThreads)]) pool.give(object);
    });
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(1u, pool.blockCount());
}

}  // namespace
