#pragma once
// The stream delivery interface a tuner plug-in registered under a name (the
// virtual tuner's by default), for tests and benchmarks that listen to a
// feed beside the player; null when no such plug-in is loaded.

#include <cstdint>
#include <cstring>

#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"

namespace zemta_test {

inline pemu_stream_delivery_interface *streamDelivery(const char *name = "BDA DVB") {
  void **records = nullptr;
  uint32_t count = 0;
  if (pemu_manager_get_interfaces(PEMU_INTERFACE_STREAM_DELIVERY, &records, &count) != 0) return nullptr;
  pemu_stream_delivery_interface *found = nullptr;
  for (uint32_t i = 0; i < count && found == nullptr; ++i) {
    auto *record = static_cast<pemu_stream_delivery_interface *>(records[i]);
    if (record != nullptr && record->name != nullptr && std::strcmp(record->name, name) == 0) found = record;
  }
  pemu_mem_free(records);
  return found;
}

}  // namespace zemta_test
