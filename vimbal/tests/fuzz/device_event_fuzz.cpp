// Device answer events come from middleware plug-ins and the devices
// behind them. A decoded list never holds more entries than the record.
#include "vimbal/device_event.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  DeviceEvent event;
  if (!decodeDeviceEvent(data, size, &event)) return 0;
  if (event.receivers.size() * 520 > size || event.networks.size() * 48 > size) std::abort();
  for (const ReceiverInfo &receiver : event.receivers)
    if (receiver.name.size() > 256 || receiver.instanceId.size() > 256) std::abort();
  return 0;
}
