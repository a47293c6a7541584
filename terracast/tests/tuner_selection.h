// Chooses the virtual tuner as the plug-in's receiver, as a user would in
// the receiver list; with a scan asked for, the plug-in scans then.
#ifndef TERRACAST_TESTS_TUNER_SELECTION_H
#define TERRACAST_TESTS_TUNER_SELECTION_H

#include <cstdint>
#include <cstring>

#include "broadcast_plugin_impl.h"
#include "tunewell/tunewell_receiver.h"
#include "zemta/pemu_runtime.h"

// False when the middleware lists no device.
inline bool selectTestTuner(BroadcastPluginImpl *plugin) {
  zemta_device *devices = nullptr;
  uint32_t count = 0;
  if (zemta_device_get(plugin->getMiddlewareHandle(), &devices, &count) != 0 || count == 0) {
    pemu_mem_free(devices);
    return false;
  }
  zemta_receiver_info info{};
  info.network_type = 1;
  std::strcpy(info.name, "Test Tuner");
  std::strcpy(info.instance_id, "0");
  zemta_device_execute_request(&devices[0], TUNEWELL_REQUEST_SELECT_RECEIVER, &info);
  pemu_mem_free(devices);
  return true;
}

#endif
