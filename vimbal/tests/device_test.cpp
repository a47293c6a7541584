// Receiver device controls over a running middleware with a test plug-in
// of two devices; answers arrive as device events on the middleware's
// thread.
#include "engine_fixtures.h"

#include "vimbal/device.h"
#include "vimbal/device_event.h"

#include <zemta/pemu_manager.h>
#include <zemta/pemu_runtime.h>
#include <zemta/zemta.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Collects what both listener interfaces report so that a test can check it. Callbacks come on the
// middleware's thread and end in push, which stores under the lock and wakes waitFor. The tests
// read the stored fields directly, without the lock, so they first wait for the call they expect
// and read while no further event is due.
struct Heard : ReceiverControlListener, WifiReceiverControlListener {
  void notifyReceiversList(std::vector<ReceiverInfo> list) override { push("list", list, false, false); }
  void notifySelectedReceiversList(std::vector<ReceiverInfo> list) override { push("selected", list, false, false); }
  void notifyReceiverSelected(bool success, bool flag) override { push("select", {}, success, flag); }
  void notifyReceiverDefaultsSet(bool success) override { push("defaults", {}, success, false); }
  void notifyAddressSet(bool success) override { push("address", {}, success, false); }
  void notifyNetworksList(std::vector<WifiApInfo> list) override {
    // The list goes in before push, because push raises the count a waiter watches; the other way
    // round a woken test could still read the old list.
    networks = list;
    push("networks", {}, false, false);
  }

  // Only calls grows. The receivers and flags are overwritten each time, so a "defaults" or
  // "select" call leaves the receivers empty.
  void push(const char *what, std::vector<ReceiverInfo> list, bool first, bool second) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(what);
    receivers = list;
    flags = {first, second};
    changed.notify_all();
  }
  // Waits for the call count to reach n; false when it does not in time.
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate is checked before sleeping, so a call that came earlier still counts. n is the
    // total since this object was built, not the number of new calls.
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return calls.size() >= n; });
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return calls.size();
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> calls;
  std::vector<ReceiverInfo> receivers;
  std::vector<WifiApInfo> networks;
  // For "select" this is success and the second flag. "defaults" and "address" use the first half
  // alone, and list calls leave both false.
  std::pair<bool, bool> flags;
};

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plug-in has to lie in the library folder before zemta_init is given that folder.
    folders.install(DEVICE_TEST_PLUGIN, "device_test.so");
    ASSERT_EQ(0, zemta_init(&handle, nullptr, folders.data.c_str(), folders.library.c_str(), nullptr, 0, nullptr));
    ASSERT_EQ(0, zemta_device_get(handle, &records, &count));
    // Guards the two index accesses below. A failed assertion here skips the test body, but
    // TearDown still runs, which is why handle is tested for null there.
    ASSERT_EQ(2u, count);
    tuner = &records[0];
    wifi = &records[1];
  }
  void TearDown() override {
    // tuner and wifi point into this block. Devices made in a test body are gone by now, so none
    // outlives the records or the handle.
    pemu_mem_free(records);
    if (handle != nullptr) zemta_deinit(handle);
  }

  // The last request block the plug-in saw, read through its own export.
  std::vector<uint8_t> lastRequest(uint32_t *type) {
    // RTLD_NOLOAD yields the copy the middleware has already loaded, with its state, instead of
    // loading another; dlclose then gives back just this extra reference.
    void *library = dlopen((folders.library + "/device_test.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto read = reinterpret_cast<uint32_t (*)(uint32_t *, uint8_t *, uint32_t)>(
        dlsym(library, "device_test_last_request"));
    std::vector<uint8_t> block(600);
    // Shrinks the block to the size the plug-in reports. Without the export the result is empty
    // and type keeps its old value.
    block.resize(read != nullptr ? read(type, block.data(), 600) : 0);
    if (library != nullptr) dlclose(library);
    return block;
  }

  // Sends a whole record through the manager, as a middleware plug-in does.
  static int dispatch(const std::vector<uint8_t> &record) {
    // Zero here does not mean that a listener was told: delivery follows on another thread, and
    // the broken records below get zero as well.
    return pemu_manager_dispatch_client_event(record.data(), static_cast<uint32_t>(record.size()));
  }

  // Builds an 8 byte head of id and count, then 520 bytes per entry: type at 0, name at 4,
  // instance id at 260, and the last four bytes left zero. count is what the head claims and
  // carried what really follows, so the two can be made to disagree. Five carried entries make 8 +
  // 5 * 520 = 2608 bytes.
  static std::vector<uint8_t> receiverRecord(uint32_t id, uint32_t count, uint32_t carried, bool terminated) {
    std::vector<uint8_t> record(8 + carried * 520, 0);
    std::memcpy(&record[0], &id, 4);
    std::memcpy(&record[4], &count, 4);
    for (uint32_t i = 0; i < carried; ++i) {
      uint8_t *entry = &record[8 + i * 520];
      const uint32_t type = 3;
      std::memcpy(entry, &type, 4);
      // Without termination the name is "Rx" and 254 times 'n', with no zero in its 256 bytes, so
      // a reader that looks for the zero runs on into the instance id.
      std::memset(entry + 4, terminated ? 0 : 'n', 256);
      std::memcpy(entry + 4, "Rx", 2);
      std::memset(entry + 260, terminated ? 0 : 'i', 256);
    }
    return record;
  }

  EngineFolders folders;
  zemta_handle handle = nullptr;
  zemta_device *records = nullptr;
  uint32_t count = 0;
  zemta_device *tuner = nullptr;
  zemta_device *wifi = nullptr;
};

TEST_F(DeviceTest, ControlsOpenOnlyForDeclaredRequestsAndOnlyOnce) {
  Device device(tuner);
  Heard heard;
  EXPECT_EQ(device.getName(), "Tuner box");
  EXPECT_EQ(device.openWifiReceiverControl(&heard), nullptr);
  EXPECT_EQ(device.openFirmwareControl(nullptr), nullptr);
  ReceiverControl *control = device.openReceiverControl(&heard);
  ASSERT_NE(control, nullptr);
  // The first control is still open, so a second open gets null until closeReceiverControl has
  // given the place back.
  EXPECT_EQ(device.openReceiverControl(&heard), nullptr);
  device.closeReceiverControl(control);
  EXPECT_NE(device.openReceiverControl(&heard), nullptr);
  EXPECT_EQ(Device(nullptr).getName(), "");
}

TEST_F(DeviceTest, ReceiverListsAndSelectionArriveAsListenerCalls) {
  Device device(tuner);
  Heard heard;
  ReceiverControl *control = device.openReceiverControl(&heard);
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(control->listReceivers());
  ASSERT_TRUE(heard.waitFor(1));
  ASSERT_EQ(heard.receivers.size(), 2u);
  EXPECT_EQ(heard.receivers[0].name, "Receiver 0");
  EXPECT_EQ(heard.receivers[1].instanceId, "instance-1");
  EXPECT_TRUE(heard.receivers[0].selected);
  EXPECT_EQ(heard.receivers[1].type, RECEIVER_TYPE_DVBC);

  // This refusal must cause no call, because the wait for 2 below counts the list and the one
  // valid selection.
  EXPECT_FALSE(control->selectReceiver(RECEIVER_TYPE_NONE, "x", "y"));
  ASSERT_TRUE(control->selectReceiver(RECEIVER_TYPE_DVBT, "Receiver 0", "instance-0"));
  ASSERT_TRUE(heard.waitFor(2));
  EXPECT_EQ(heard.flags, std::make_pair(true, true));

  // No request precedes this record; an event that nobody asked for still reaches the open
  // control.
  ASSERT_EQ(0, dispatch(receiverRecord(ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO, 5, 5, true)));
  ASSERT_TRUE(heard.waitFor(3));
  EXPECT_EQ(heard.calls.back(), "selected");
  EXPECT_EQ(heard.receivers.size(), 5u);
}

TEST_F(DeviceTest, RequestBlocksTruncateTextsAndKeepThePortsLowBits) {
  Device device(wifi);
  Heard heard;
  WifiReceiverControl *control = device.openWifiReceiverControl(&heard);
  ASSERT_NE(control, nullptr);
  EXPECT_FALSE(control->setAddress("", 80));
  ASSERT_TRUE(control->setAddress(std::string(60, 'a'), 70000));
  uint32_t type = 0;
  // Read without waiting, so setAddress has to have handed its block to the plug-in by the time it
  // returns.
  std::vector<uint8_t> block = lastRequest(&type);
  EXPECT_EQ(type, 1u);
  ASSERT_EQ(block.size(), 50u);
  // The address field has 48 bytes and the last stays zero, so 47 of the 60 letters remain. The
  // port follows at 48, which makes 50 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(block.data())), std::string(47, 'a'));
  uint16_t port = 0;
  std::memcpy(&port, &block[48], 2);
  // The port keeps 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(port, 4464);

  ASSERT_TRUE(control->addAccessPoint("home", 3, ""));
  block = lastRequest(&type);
  ASSERT_EQ(block.size(), 100u);
  // An empty key is accepted and leaves the last 64 of the 100 bytes zero, while an empty name is
  // refused even with a key.
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 36, block.end()), std::vector<uint8_t>(64, 0));
  EXPECT_FALSE(control->addAccessPoint("", 3, "key"));
  EXPECT_TRUE(control->isFeatureSupported(WIFI_FEATURE_NETWORK_LIST));
  EXPECT_FALSE(control->isFeatureSupported(static_cast<WifiReceiverOptionalFeatures>(2)));
}

TEST_F(DeviceTest, EventsAfterCloseAndBrokenRecordsAreDropped) {
  Device device(wifi);
  Heard heard;
  WifiReceiverControl *wifiControl = device.openWifiReceiverControl(&heard);
  ReceiverControl *receiverControl = device.openReceiverControl(&heard);
  ASSERT_NE(wifiControl, nullptr);
  ASSERT_NE(receiverControl, nullptr);

  // A count no carried record can hold, and texts without their zero.
  ASSERT_EQ(0, dispatch(receiverRecord(ZEMTA_DEVICE_EVENT_RECEIVER_INFO, 0x7FFFFFFF, 1, true)));
  ASSERT_EQ(0, dispatch(receiverRecord(ZEMTA_DEVICE_EVENT_RECEIVER_INFO, 2, 2, false)));
  // The first record claims 0x7FFFFFFF entries. Times 520 plus 8, that wraps in 32 bits to
  // 0xFFFFFE00, which is -512 when read as signed, so a careless size check could pass it. It must
  // cause no call, which makes the second record call number 1.
  ASSERT_TRUE(heard.waitFor(1));
  ASSERT_EQ(heard.receivers.size(), 2u);
  // A text without a zero ends at its field's 256 bytes.
  EXPECT_EQ(heard.receivers[0].name.size(), 256u);
  EXPECT_EQ(heard.receivers[1].instanceId, std::string(256, 'i'));

  std::vector<uint8_t> empty(8, 0);
  const uint32_t networks = ZEMTA_DEVICE_EVENT_LIST_NETWORKS_FINISHED;
  std::memcpy(&empty[0], &networks, 4);
  ASSERT_EQ(0, dispatch(empty));
  // A count of zero is a valid answer and still makes a call. The list was empty beforehand, so
  // the call count is what proves it.
  ASSERT_TRUE(heard.waitFor(2));
  EXPECT_TRUE(heard.networks.empty());

  device.closeWifiReceiverControl(wifiControl);
  std::vector<uint8_t> address(8, 0);
  const uint32_t addressSet = ZEMTA_DEVICE_EVENT_ADDRESS_SET;
  std::memcpy(&address[0], &addressSet, 4);
  ASSERT_EQ(0, dispatch(address));
  // The defaults answer goes behind it through the same queue.
  ASSERT_TRUE(receiverControl->resetReceiversToDefaults());
  std::vector<uint8_t> defaults(8, 0);
  const uint32_t defaultsSet = ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET;
  std::memcpy(&defaults[0], &defaultsSet, 4);
  ASSERT_EQ(0, dispatch(defaults));
  // Both controls share this listener and the queue keeps its order. When "defaults" is the third
  // call, the address event has been dropped and is not merely late.
  ASSERT_TRUE(heard.waitFor(3));
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"list", "networks", "defaults"}));
}

// Devices share one dispatcher; deleting one, in either order, must leave
// the other hearing and nothing reaching the deleted one.
class DeviceOrderTest : public DeviceTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Just an id and a zero word. Nothing in it names a device, so all listening devices get it.
  static std::vector<uint8_t> defaultsRecord() {
    std::vector<uint8_t> record(8, 0);
    const uint32_t id = ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET;
    std::memcpy(&record[0], &id, 4);
    return record;
  }
};

TEST_P(DeviceOrderTest, EachDeviceHearsUntilItIsDeleted) {
  const bool firstGoesFirst = GetParam();
  // Declared ahead of witness so that its listener is still there while witness is being
  // destroyed.
  Heard heardFirst, heardSecond, heardWitness;
  auto *first = new Device(tuner);
  auto *second = new Device(tuner);
  // Registered last, so it hears each event after the others.
  Device witness(tuner);
  ASSERT_TRUE(first->isListening() && second->isListening() && witness.isListening());
  ASSERT_NE(first->openReceiverControl(&heardFirst), nullptr);
  ASSERT_NE(second->openReceiverControl(&heardSecond), nullptr);
  ASSERT_NE(witness.openReceiverControl(&heardWitness), nullptr);

  ASSERT_EQ(0, dispatch(defaultsRecord()));
  ASSERT_TRUE(heardWitness.waitFor(1));
  // No wait is needed for these two: witness hears last, so its call shows that theirs are done.
  EXPECT_EQ(heardFirst.count(), 1u);
  EXPECT_EQ(heardSecond.count(), 1u);

  // References to the pointers, so that clearing leaving or staying clears first or second itself.
  Device *&leaving = firstGoesFirst ? first : second;
  Device *&staying = firstGoesFirst ? second : first;
  Heard &heardStaying = firstGoesFirst ? heardSecond : heardFirst;
  // Its control is still open, so the destructor alone has to end the delivery.
  delete leaving;
  leaving = nullptr;
  ASSERT_EQ(0, dispatch(defaultsRecord()));
  ASSERT_TRUE(heardWitness.waitFor(2));
  EXPECT_EQ(heardStaying.count(), 2u) << "the other device still hears";
  EXPECT_EQ((firstGoesFirst ? heardFirst : heardSecond).count(), 1u);

  delete staying;
  staying = nullptr;
  ASSERT_EQ(0, dispatch(defaultsRecord()));
  ASSERT_TRUE(heardWitness.waitFor(3));
  // The device deleted first heard one event and the other two, in either order.
  EXPECT_EQ(heardFirst.count() + heardSecond.count(), 3u) << "nothing after deletion";
}

INSTANTIATE_TEST_SUITE_P(Order, DeviceOrderTest, ::testing::Values(true, false));

void ignoreEvent(const zemta_event *, void *) {}

// The table holds 64 registrations, 14 per device: the fifth device finds
// no room, takes none of the remaining entries and says so.
TEST_F(DeviceTest, AFullCallbackTableIsReportedAndTakesNothing) {
  std::vector<std::unique_ptr<Device>> devices;
  for (int i = 0; i < 4; ++i) {
    devices.emplace_back(new Device(tuner));
    ASSERT_TRUE(devices.back()->isListening()) << i;
  }
  std::unique_ptr<Device> refused(new Device(tuner));
  EXPECT_FALSE(refused->isListening());
  // Destroying a device that got no place must leave the entries of the four others alone.
  refused.reset();
  // Its partial registration was undone: eight entries are free.
  int taken = 0;
  // Four devices take 4 * 14 = 56 of 64 entries, which leaves 8. The limit of 10 lets the loop
  // show a larger number than expected and still end.
  while (taken < 10 && zemta_callback_add(nullptr, ZEMTA_DEVICE_EVENT_ADDRESS_SET, &ignoreEvent, &taken) == 0)
    ++taken;
  EXPECT_EQ(taken, 8);
  for (int i = 0; i < taken; ++i)
    EXPECT_EQ(0, zemta_callback_remove_user(nullptr, ZEMTA_DEVICE_EVENT_ADDRESS_SET, &ignoreEvent, &taken));
  devices.pop_back();
  // One device gone makes 8 + 14 = 22 free entries, enough for another 14.
  EXPECT_TRUE(Device(tuner).isListening()) << "room again once a device has gone";
}

TEST(DeviceEventTest, DecoderRefusesShortRecordsAndUnknownIds) {
  DeviceEvent event;
  // Long enough for an id and a word, so the id alone is the reason for the refusal.
  const uint32_t unknown[2] = {41, 1};
  EXPECT_FALSE(decodeDeviceEvent(unknown, sizeof unknown, &event));
  const uint32_t selected[3] = {ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED, 2, 1};
  // Passes 8 of the 12 bytes: the id and one word, where this event needs two.
  EXPECT_FALSE(decodeDeviceEvent(selected, 8, &event));
  ASSERT_TRUE(decodeDeviceEvent(selected, sizeof selected, &event));
  // The decoder keeps words as they came; 2 is not turned into 1 or true.
  EXPECT_EQ(event.words[0], 2u);
  EXPECT_EQ(event.words[1], 1u);
  // Claims one entry but ends after the head, where 8 + 520 = 528 bytes would be needed.
  const uint32_t list[2] = {ZEMTA_DEVICE_EVENT_RECEIVER_INFO, 1};
  EXPECT_FALSE(decodeDeviceEvent(list, sizeof list, &event));
}

}  // namespace
