// A middleware plug-in with two devices for the device-control tests:
// "Tuner box" serves requests 11 to 14, "Wifi box" requests 1 to 14. Each
// keeps a copy of the last request block (the sender frees its own); list
// receivers (12) is answered with two receivers, select receiver (13) with
// flag 2 and result 1; other answers the test sends itself.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/zemta.h"

namespace {

pemu_device_interface tunerBox;
pemu_device_interface wifiBox;
std::mutex requestLock;
uint32_t lastType = 0;
std::vector<uint8_t> lastBlock;

size_t blockSize(uint32_t type) {
  switch (type) {
    case ZEMTA_DEVICE_REQUEST_SET_ADDRESS: return 50;
    case ZEMTA_DEVICE_REQUEST_ADD_ACCESS_POINT: return 100;
    case ZEMTA_DEVICE_REQUEST_DELETE_ACCESS_POINT: return 32;
    case ZEMTA_DEVICE_REQUEST_SET_IDLE_TIMEOUT:
    case ZEMTA_DEVICE_REQUEST_SET_USB_NETWORK_MODE: return 4;
    case ZEMTA_DEVICE_REQUEST_UPLOAD: return 256;
    case ZEMTA_DEVICE_REQUEST_SELECT_RECEIVER: return 516;
    default: return 0;
  }
}

int answerReceivers(uint32_t eventId) {
  std::vector<uint8_t> record(offsetof(zemta_receiver_info_event, receivers) + 2 * sizeof(zemta_receiver_info));
  auto *event = reinterpret_cast<zemta_receiver_info_event *>(record.data());
  event->id = eventId;
  event->count = 2;
  for (uint32_t i = 0; i < 2; ++i) {
    event->receivers[i].network_type = 1 + i;
    std::snprintf(event->receivers[i].name, sizeof event->receivers[i].name, "Receiver %u", i);
    std::snprintf(event->receivers[i].instance_id, sizeof event->receivers[i].instance_id, "instance-%u", i);
    event->receivers[i].selected = i == 0 ? 1 : 0;
  }
  return pemu_manager_dispatch_client_event(record.data(), static_cast<uint32_t>(record.size()));
}

int execute(uint32_t type, void *data, void *) {
  {
    std::lock_guard<std::mutex> hold(requestLock);
    lastType = type;
    const size_t size = data != nullptr ? blockSize(type) : 0;
    lastBlock.assign(static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
  }
  if (type == ZEMTA_DEVICE_REQUEST_LIST_RECEIVERS) return answerReceivers(ZEMTA_DEVICE_EVENT_RECEIVER_INFO);
  if (type == ZEMTA_DEVICE_REQUEST_SELECT_RECEIVER) {
    zemta_receiver_selected_event event{ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED, 2, 1};
    return pemu_manager_dispatch_client_event(&event, sizeof event);
  }
  return 0;
}

}  // namespace

// The type and block of the last request; the block's size is returned.
extern "C" PEMU_API uint32_t device_test_last_request(uint32_t *type, uint8_t *block, uint32_t capacity) {
  std::lock_guard<std::mutex> hold(requestLock);
  *type = lastType;
  const uint32_t size = static_cast<uint32_t>(lastBlock.size() < capacity ? lastBlock.size() : capacity);
  if (size > 0) std::memcpy(block, lastBlock.data(), size);
  return static_cast<uint32_t>(lastBlock.size());
}

extern "C" PEMU_API int pemu_init(void) {
  tunerBox = pemu_device_interface{};
  tunerBox.name = "Tuner box";
  tunerBox.request_type_count = 4;
  for (uint32_t i = 0; i < 4; ++i) tunerBox.request_types[i] = ZEMTA_DEVICE_REQUEST_LIST_SELECTED_RECEIVERS + i;
  tunerBox.execute = execute;
  wifiBox = pemu_device_interface{};
  wifiBox.name = "Wifi box";
  wifiBox.request_type_count = 14;
  for (uint32_t i = 0; i < 14; ++i) wifiBox.request_types[i] = 1 + i;
  wifiBox.execute = execute;
  const int first = pemu_manager_register_interface(PEMU_INTERFACE_DEVICE, &tunerBox);
  return first != 0 ? first : pemu_manager_register_interface(PEMU_INTERFACE_DEVICE, &wifiBox);
}
