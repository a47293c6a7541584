// The interface registry on its own.
#include <gtest/gtest.h>

#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_runtime.h"

namespace {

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
  void **records = reinterpret_cast<void **>(0x1);
  uint32_t count = 7;
  EXPECT_EQ(1, pemu_manager_get_interfaces(PEMU_INTERFACE_PLAYER, &records, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(reinterpret_cast<void **>(0x1), records);
  EXPECT_EQ(2, pemu_manager_get_interfaces(PEMU_INTERFACE_PLAYER, nullptr, &count));
}

TEST(ManagerRegistryTest, RecordsOfOneTypeComeBackInRegistrationOrder) {
  pemu_device_interface first{}, second{};
  pemu_statistics_interface other{};
  ASSERT_EQ(0, pemu_manager_register_interface(PEMU_INTERFACE_DEVICE, &first));
  ASSERT_EQ(0, pemu_manager_register_interface(PEMU_INTERFACE_STATISTICS, &other));
  ASSERT_EQ(0, pemu_manager_register_interface(PEMU_INTERFACE_DEVICE, &second));
  EXPECT_EQ((std::vector<void *>{&first, &second}), lookup(PEMU_INTERFACE_DEVICE));
  EXPECT_EQ((std::vector<void *>{&other}), lookup(PEMU_INTERFACE_STATISTICS));
}

TEST(ManagerRegistryTest, ThirtyThirdRegistrationIsRefusedWithoutHarm) {
  static pemu_statistics_interface records[33];
  for (int i = 0; i < 32; ++i) ASSERT_EQ(0, pemu_manager_register_interface(PEMU_INTERFACE_STATISTICS, &records[i]));
  EXPECT_EQ(1, pemu_manager_register_interface(PEMU_INTERFACE_STATISTICS, &records[32]));
  std::vector<void *> found = lookup(PEMU_INTERFACE_STATISTICS);
  ASSERT_EQ(32u, found.size());
  EXPECT_EQ(&records[31], found.back());
  EXPECT_EQ(1, pemu_manager_register_interface(0, &records[0]));
  EXPECT_EQ(1, pemu_manager_register_interface(PEMU_INTERFACE_DEVICE, nullptr));
}

}  // namespace
