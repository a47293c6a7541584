// The interface registry on its own.
#include <gtest/gtest.h>

#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_runtime.h"

namespace {

// Returns the entries of one type. The array is freed on status 0 alone, since a failed lookup
// leaves records as it was: null here, with count 0, so the result is empty.
std::vector<void *> lookup(uint32_t type, int *status = nullptr) {
  void **records = nullptr;
  uint32_t count = 0;
  int result = pemu_manager_get_interfaces(type, &records, &count);
  if (status) *status = result;
  std::vector<void *> found(records, records + count);
  if (result == 0) pemu_mem_free(records);
  return found;
}

TEST(ManagerRegistryTest, UnknownTypeGivesOneAndNoCount) {
  // A marker that is never dereferenced. An unknown type must leave it alone but set count from 7
  // to 0.
  void **records = reinterpret_cast<void **>(0x1);
  uint32_t count = 7;
  EXPECT_EQ(1, pemu_manager_get_interfaces(PEMU_INTERFACE_PLAYER, &records, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(reinterpret_cast<void **>(0x1), records);
  EXPECT_EQ(2, pemu_manager_get_interfaces(PEMU_INTERFACE_PLAYER, nullptr, &count));
}

// Entries of every type: the registry belongs to the process, and earlier
// tests of this program leave theirs.
uint32_t registeredOfAnyType() {
  uint32_t total = 0;
  // Starts at 1 because type 0 cannot be registered. Types without entries add 0.
  for (uint32_t type = 1; type < 256; ++type) total += static_cast<uint32_t>(lookup(type).size());
  return total;
}

TEST(ManagerRegistryTest, RecordsOfOneTypeComeBackInRegistrationOrder) {
  // Records outlive the test: the registry keeps them.
  static pemu_device_interface first{}, second{};
  static pemu_statistics_interface other{};
  ASSERT_EQ(0, pemu_manager_register_interface(PEMU_INTERFACE_DEVICE, &first));
  // Registered between the two device records, so the lookup has to filter by type and still keep
  // first before second.
  ASSERT_EQ(0, pemu_manager_register_interface(PEMU_INTERFACE_STATISTICS, &other));
  ASSERT_EQ(0, pemu_manager_register_interface(PEMU_INTERFACE_DEVICE, &second));
  EXPECT_EQ((std::vector<void *>{&first, &second}), lookup(PEMU_INTERFACE_DEVICE));
  EXPECT_EQ((std::vector<void *>{&other}), lookup(PEMU_INTERFACE_STATISTICS));
}

TEST(ManagerRegistryTest, ThirtyThirdRegistrationIsRefusedWithoutHarm) {
  static pemu_statistics_interface records[33];
  const uint32_t before = registeredOfAnyType();
  const size_t statisticsBefore = lookup(PEMU_INTERFACE_STATISTICS).size();
  ASSERT_LE(before, 32u);
  // The 32 places are shared by all types. With the three entries of the test above, 29 are free;
  // records[0] to records[28] fill them, and the statistics lookup then returns 1 + 29 = 30. The
  // ASSERT before keeps this unsigned subtraction from wrapping.
  const uint32_t free = 32 - before;
  for (uint32_t i = 0; i < free; ++i)
    ASSERT_EQ(0, pemu_manager_register_interface(PEMU_INTERFACE_STATISTICS, &records[i]));
  // Index 32 is never used by the loop, which stops at 31 at the latest, so this record is new to
  // the registry.
  EXPECT_EQ(1, pemu_manager_register_interface(PEMU_INTERFACE_STATISTICS, &records[32]));
  std::vector<void *> found = lookup(PEMU_INTERFACE_STATISTICS);
  ASSERT_EQ(statisticsBefore + free, found.size());
  // With no free place nothing was added, and free - 1 would wrap.
  if (free > 0) {
    EXPECT_EQ(&records[free - 1], found.back());
  }
  EXPECT_EQ(32u, registeredOfAnyType());
  EXPECT_EQ(1, pemu_manager_register_interface(0, &records[0]));
  EXPECT_EQ(1, pemu_manager_register_interface(PEMU_INTERFACE_DEVICE, nullptr));
}

}  // namespace
