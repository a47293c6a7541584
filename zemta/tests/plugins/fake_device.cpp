// A middleware plug-in for the client API's tests: a device "BDA RECEIVER"
// that serves the receiver requests 11 to 14 on the caller's thread and
// answers each through the manager as its device event. Request data of 11
// and 12: null or a uint32_t number of receivers to report (default 2).
#include <cstdio>
#include <cstring>
#include <vector>

#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/zemta.h"

namespace {

pemu_device_interface g_device;

int report_receivers(uint32_t event_id, const void *data) {
  uint32_t count = data ? *static_cast<const uint32_t *>(data) : 2;
  std::vector<uint8_t> record(offsetof(zemta_receiver_info_event, receivers) + count * sizeof(zemta_receiver_info));
  auto *event = reinterpret_cast<zemta_receiver_info_event *>(record.data());
  event->id = event_id;
  event->count = count;
  for (uint32_t i = 0; i < count; ++i) {
    zemta_receiver_info &info = event->receivers[i];
    info.network_type = 1 + i % 5;
    std::snprintf(info.name, sizeof info.name, "Receiver %u", i);
    std::snprintf(info.instance_id, sizeof info.instance_id, "instance-%u", i);
    info.selected = i == 0 ? 1 : 0;
  }
  return pemu_manager_dispatch_client_event(record.data(), static_cast<uint32_t>(record.size()));
}

int answer_words(uint32_t event_id, uint32_t first, uint32_t second) {
  zemta_event event{};
  event.id = event_id;
  std::memcpy(event.data, &first, sizeof first);
  std::memcpy(event.data + sizeof first, &second, sizeof second);
  return pemu_manager_dispatch_client_event(&event, sizeof event);
}

int execute(uint32_t request_type, void *request_data, void *) {
  uint32_t event_id = ZEMTA_DEVICE_EVENT_OF_REQUEST(request_type);
  switch (request_type) {
    case ZEMTA_DEVICE_REQUEST_LIST_SELECTED_RECEIVERS:
    case ZEMTA_DEVICE_REQUEST_LIST_RECEIVERS:
      return report_receivers(event_id, request_data);
    case ZEMTA_DEVICE_REQUEST_SELECT_RECEIVER:
      return answer_words(event_id, 1, 1);
    case ZEMTA_DEVICE_REQUEST_RESET_RECEIVERS_TO_DEFAULTS:
      return answer_words(event_id, 1, 0);
    default:
      return 1;
  }
}

}  // namespace

extern "C" PEMU_API int pemu_init(void) {
  g_device = pemu_device_interface{};
  g_device.name = "BDA RECEIVER";
  g_device.request_type_count = 4;
  for (uint32_t i = 0; i < 4; ++i) g_device.request_types[i] = ZEMTA_DEVICE_REQUEST_LIST_SELECTED_RECEIVERS + i;
  g_device.execute = execute;
  return pemu_manager_register_interface(PEMU_INTERFACE_DEVICE, &g_device);
}
