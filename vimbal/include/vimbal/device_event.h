// Reading the answer events of a receiver device into plain values.
#ifndef VIMBAL_DEVICE_EVENT_H
#define VIMBAL_DEVICE_EVENT_H

#include "vimbal/receiver_control_listener.h"
#include "vimbal/vimbal_export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DeviceEvent {
  uint32_t id = 0;
  // The result, method, mode, flag or number words of the event, in the
  // order the event carries them.
  uint32_t words[3] = {0, 0, 0};
  std::string firstText;
  std::string secondText;
  std::vector<WifiApInfo> networks;
  std::vector<ReceiverInfo> receivers;
};

// The bytes an event of that id and (for list events) entry count needs;
// 0 for an id outside 42 to 55.
VIMBAL_API size_t deviceEventSize(uint32_t id, uint32_t count);

// Decodes a record of size bytes. False, with nothing decoded, for an id
// outside 42 to 55, a record shorter than its fields, or a count whose
// entries no record the middleware carries can hold. Texts end at their
// zero byte or at their field's end.
VIMBAL_API bool decodeDeviceEvent(const void *record, size_t size, DeviceEvent *event);

#endif
