// Devices: the registered device interfaces as records, their request
// types, and requests executed by the fake "BDA RECEIVER" whose answers
// come back as device events, longer ones intact.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "client_test_support.h"

namespace {

using client_test::ClientTest;

// Keeps whole device events, however long.
struct DeviceEvents {
  // Held by record() while it appends and by the tests while they read, so a reference into
  // records stays valid only under this lock.
  std::mutex lock;
  std::vector<std::vector<uint8_t>> records;

  // Receiver info events vary in length: the bytes before the receivers array plus count entries,
  // so five receivers of 520 bytes after an 8-byte head make 2608. Any other id is copied as one
  // plain zemta_event. The count is taken from the event itself, so it has to be valid before this
  // runs.
  static size_t size_of(const zemta_event *event) {
    if (event->id == ZEMTA_DEVICE_EVENT_RECEIVER_INFO || event->id == ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO) {
      auto *info = reinterpret_cast<const zemta_receiver_info_event *>(event);
      return offsetof(zemta_receiver_info_event, receivers) + info->count * sizeof(zemta_receiver_info);
    }
    return sizeof(zemta_event);
  }

  // Static, so that it fits a plain callback pointer; the object comes back through the user
  // pointer given to start(). The bytes are copied because the tests read them after the callback
  // has returned.
  static void record(const zemta_event *event, void *user) {
    auto *self = static_cast<DeviceEvents *>(user);
    auto *bytes = reinterpret_cast<const uint8_t *>(event);
    std::lock_guard<std::mutex> guard(self->lock);
    self->records.emplace_back(bytes, bytes + size_of(event));
  }

  // Polls up to 500 times with 10 ms pauses, so it gives up after roughly five seconds. More
  // records than asked for also count as success, so a test that needs an exact number checks the
  // size afterwards.
  bool wait_for(size_t count) {
    for (int i = 0; i < 500; ++i) {
      {
        // The guard's block ends before the sleep; holding the lock through the pause would keep
        // record() from appending.
        std::lock_guard<std::mutex> guard(lock);
        if (records.size() >= count) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

class DeviceTest : public ClientTest {
 protected:
  void start_with_device() {
    install_guide();
    install_device();
    std::vector<zemta_event_callback> callbacks;
    // Registers one callback per id, which relies on the device event ids between these two being
    // consecutive. An event outside the range would not be recorded.
    for (uint32_t id = ZEMTA_DEVICE_EVENT_ADDRESS_SET; id <= ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET; ++id) {
      callbacks.push_back({id, DeviceEvents::record});
    }
    ASSERT_EQ(0, start(callbacks, &events_));
  }

  DeviceEvents events_;
};

TEST_F(DeviceTest, TheFakeDeviceListsOnceWithItsRequestTypes) {
  start_with_device();
  zemta_device *devices = nullptr;
  uint32_t count = 0;
  // The list comes back as one allocation that the caller releases with pemu_mem_free().
  ASSERT_EQ(0, zemta_device_get(handle_, &devices, &count));
  ASSERT_EQ(1u, count);
  EXPECT_STREQ("BDA RECEIVER", devices[0].name);
  ASSERT_EQ(4u, devices[0].request_type_count);
  EXPECT_EQ((std::vector<uint32_t>{11, 12, 13, 14}),
            std::vector<uint32_t>(devices[0].request_types, devices[0].request_types + 4));
  EXPECT_NE(nullptr, devices[0].device);
  EXPECT_EQ(1, zemta_device_supports_request_type(&devices[0], ZEMTA_DEVICE_REQUEST_SELECT_RECEIVER));
  EXPECT_EQ(0, zemta_device_supports_request_type(&devices[0], ZEMTA_DEVICE_REQUEST_SET_ADDRESS));
  EXPECT_EQ(0, zemta_device_supports_request_type(nullptr, ZEMTA_DEVICE_REQUEST_SELECT_RECEIVER));
  pemu_mem_free(devices);
  EXPECT_EQ(2, zemta_device_get(handle_, nullptr, &count));
}

TEST_F(DeviceTest, WithoutDeviceInterfaceTheListIsEmpty) {
  install_guide();
  ASSERT_EQ(0, start());
  // Junk values go in so that the null pointer and zero count checked below can only come from the
  // call, which clears both even though it returns 1.
  zemta_device *devices = reinterpret_cast<zemta_device *>(0x1);
  uint32_t count = 5;
  EXPECT_EQ(1, zemta_device_get(handle_, &devices, &count));
  EXPECT_EQ(nullptr, devices);
  EXPECT_EQ(0u, count);
}

TEST_F(DeviceTest, ExecutedRequestsComeBackAsTheirDeviceEventsIntact) {
  start_with_device();
  zemta_device *devices = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_device_get(handle_, &devices, &count));
  ASSERT_EQ(1u, count);

  uint32_t receivers = 5;  // 8 + 5 x 520 bytes: longer than an event record
  ASSERT_EQ(0, zemta_device_execute_request(&devices[0], ZEMTA_DEVICE_REQUEST_LIST_RECEIVERS, &receivers));
  ASSERT_EQ(0, zemta_device_execute_request(&devices[0], ZEMTA_DEVICE_REQUEST_SELECT_RECEIVER, nullptr));
  // The device does not list this type, so the request fails with 1 and adds no event. That is why
  // exactly two records are expected from three calls.
  EXPECT_EQ(1, zemta_device_execute_request(&devices[0], ZEMTA_DEVICE_REQUEST_SET_ADDRESS, nullptr));
  ASSERT_TRUE(events_.wait_for(2));

  // Held to the end of the test, because list and selected point into the records.
  std::lock_guard<std::mutex> guard(events_.lock);
  ASSERT_EQ(2u, events_.records.size());
  const auto &list = events_.records[0];
  auto *info = reinterpret_cast<const zemta_receiver_info_event *>(list.data());
  EXPECT_EQ(static_cast<uint32_t>(ZEMTA_DEVICE_EVENT_RECEIVER_INFO), info->id);
  ASSERT_EQ(5u, info->count);
  // A copy cut to the size of a plain event would fail here, before the loop reads the later
  // receivers.
  ASSERT_GT(list.size(), sizeof(zemta_event));
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ("Receiver " + std::to_string(i), std::string(info->receivers[i].name));
    EXPECT_EQ("instance-" + std::to_string(i), std::string(info->receivers[i].instance_id));
    // Receivers 0 to 4 carry network types 1 to 5, and only receiver 0 is marked selected.
    EXPECT_EQ(1 + i % 5, info->receivers[i].network_type);
    EXPECT_EQ(i == 0 ? 1u : 0u, info->receivers[i].selected);
  }
  auto *selected = reinterpret_cast<const zemta_receiver_selected_event *>(events_.records[1].data());
  EXPECT_EQ(static_cast<uint32_t>(ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED), selected->id);
  EXPECT_EQ(1u, selected->accepted);
  pemu_mem_free(devices);
}

TEST_F(DeviceTest, EventRecordsTooLargeToCarryAreRefused) {
  start_with_device();
  zemta_event event{};
  event.id = ZEMTA_DEVICE_EVENT_RECEIVER_INFO;
  // Sizes whose message would wrap or exceed the limit are refused before
  // anything is read.
  EXPECT_EQ(28, pemu_manager_dispatch_client_event(&event, 0xFFFFFFF0u));
  // One byte over the limit is refused with the same 28 as the size near the top of the 32-bit
  // range, while 2 bytes, too short to hold the 4-byte id, give 2.
  EXPECT_EQ(28, pemu_manager_dispatch_client_event(&event, PEMU_MANAGER_MAX_CLIENT_EVENT_SIZE + 1));
  EXPECT_EQ(2, pemu_manager_dispatch_client_event(&event, 2));
  EXPECT_EQ(0, pemu_manager_dispatch_client_event(&event, 4));  // an id alone arrives zero-filled
  ASSERT_TRUE(events_.wait_for(1));
  std::lock_guard<std::mutex> guard(events_.lock);
  auto *info = reinterpret_cast<const zemta_receiver_info_event *>(events_.records[0].data());
  // Only the id was sent, so the count reads as zero and size_of() keeps just the bytes before the
  // receivers array.
  EXPECT_EQ(0u, info->count);
}

TEST_F(DeviceTest, MissingDeviceOrExecuteFails) {
  EXPECT_EQ(1, zemta_device_execute_request(nullptr, ZEMTA_DEVICE_REQUEST_LIST_RECEIVERS, nullptr));
  zemta_device unbound{};
  EXPECT_EQ(1, zemta_device_execute_request(&unbound, ZEMTA_DEVICE_REQUEST_LIST_RECEIVERS, nullptr));
  // Everything but the name stays zero, so this interface has no function to execute a request
  // with.
  pemu_device_interface silent{};
  silent.name = "SILENT";
  zemta_device record{};
  record.device = &silent;
  EXPECT_EQ(1, zemta_device_execute_request(&record, 1, nullptr));
  // A record claiming more types than it holds is read up to its end.
  record.request_type_count = 1000;
  // The 9 sits in the last slot, so finding it takes a search of the whole array. The 10 is in no
  // slot, so that search has to end at the array's bound and not at the claimed 1000.
  record.request_types[ZEMTA_DEVICE_MAX_REQUEST_TYPES - 1] = 9;
  EXPECT_EQ(1, zemta_device_supports_request_type(&record, 9));
  EXPECT_EQ(0, zemta_device_supports_request_type(&record, 10));
}

}  // namespace
