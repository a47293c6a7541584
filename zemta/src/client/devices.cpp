// Devices of the client API: the registered type-20 interfaces, their
// request types and the execution of requests, answered later by the
// device as client events.
#include <algorithm>

#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_runtime.h"
#include "zemta/zemta.h"

namespace {

static_assert(ZEMTA_DEVICE_MAX_REQUEST_TYPES == PEMU_DEVICE_MAX_REQUEST_TYPES, "device records hold every type");

// A device that claims more types than its record holds is read up to the
// record's end.
uint32_t type_count(uint32_t claimed) { return std::min<uint32_t>(claimed, ZEMTA_DEVICE_MAX_REQUEST_TYPES); }

void fill_device(zemta_device *record, pemu_device_interface *device) {
  record->name = device->name;
  record->request_type_count = type_count(device->request_type_count);
  std::copy_n(device->request_types, record->request_type_count, record->request_types);
  record->device = device;
}

}  // namespace

extern "C" {

PEMU_API int zemta_device_get(zemta_handle, zemta_device **devices, uint32_t *count) {
  if (!devices || !count) return PEMU_ERR_ARGUMENT;
  *devices = nullptr;
  *count = 0;
  void **records = nullptr;
  uint32_t found = 0;
  if (pemu_manager_get_interfaces(PEMU_INTERFACE_DEVICE, &records, &found) != 0 || found == 0) {
    pemu_mem_free(records);
    return PEMU_ERR_FAIL;
  }
  auto *made = static_cast<zemta_device *>(pemu_mem_calloc(found * sizeof(zemta_device)));
  if (!made) {
    pemu_mem_free(records);
    return PEMU_ERR_FAIL;
  }
  for (uint32_t i = 0; i < found; ++i) fill_device(&made[i], static_cast<pemu_device_interface *>(records[i]));
  pemu_mem_free(records);
  *devices = made;
  *count = found;
  return 0;
}

PEMU_API int zemta_device_execute_request(const zemta_device *device, uint32_t request_type, void *request_data) {
  if (!device || !device->device || !device->device->execute) return PEMU_ERR_FAIL;
  return device->device->execute(request_type, request_data, device->device->context);
}

PEMU_API int zemta_device_supports_request_type(const zemta_device *device, uint32_t request_type) {
  if (!device) return 0;
  uint32_t count = type_count(device->request_type_count);
  const uint32_t *end = device->request_types + count;
  return std::find(device->request_types, end, request_type) != end ? 1 : 0;
}

}  // extern "C"
