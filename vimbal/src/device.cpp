// Receiver device controls over the middleware's device requests, and the
// dispatcher that turns the device events into listener calls.
#include "vimbal/device.h"

#include "vimbal/ce_mutex.h"
#include "vimbal/device_event.h"

#include <zemta/pemu_runtime.h>
#include <zemta/zemta.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// One lock for all Device objects, held while controls are opened, closed and deleted and while
// events are delivered. It is allocated once and not deleted, so a device destroyed late in
// program shutdown can still take it.
CeMutex &deviceLock() {
  static CeMutex *lock = new CeMutex();
  return *lock;
}

const zemta_device *recordOf(void *device) { return static_cast<const zemta_device *>(device); }

bool supports(void *device, uint32_t request) {
  return device != nullptr && zemta_device_supports_request_type(recordOf(device), request) == 1;
}

// The device copies what it needs, so the block is freed once the request
// returns, whether it was taken or refused.
bool send(void *device, uint32_t request, void *block) {
  // The block belongs to this function from here on, even when there is no device to send it to,
  // so callers must not use or free it afterwards. Requests without data pass null.
  if (device == nullptr) {
    pemu_mem_free(block);
    return false;
  }
  const int result = zemta_device_execute_request(recordOf(device), request, block);
  pemu_mem_free(block);
  // A result of 1 is the one value taken as refusal. True means that the request was taken; what
  // came of it is reported by an event, through deliver.
  return result != 1;
}

// Copies the text so that it always ends with a zero inside the field.
void putText(uint8_t *block, size_t offset, size_t field, const std::string &text) {
  // Copies at most field - 1 bytes and writes no zero itself: the closing zero is already there
  // because newBlock clears the memory. An ssid of 40 characters in a field of 32 keeps its first
  // 31.
  std::memcpy(block + offset, text.data(), std::min(text.size(), field - 1));
}

void putWord(uint8_t *block, size_t offset, uint32_t value) { std::memcpy(block + offset, &value, sizeof value); }

// The memory must come back zeroed, since putText relies on it for the end of its texts. It must
// also come from the pemu allocator, because send gives it back with pemu_mem_free.
uint8_t *newBlock(size_t size) { return static_cast<uint8_t *>(pemu_mem_calloc(size)); }

bool sendAddress(void *device, const std::string &address, int port) {
  if (device == nullptr || address.empty()) return false;
  // 48 bytes of address text, of which 47 are usable, followed by the port in 2 bytes.
  uint8_t *block = newBlock(50);
  if (block == nullptr) return false;
  putText(block, 0, 48, address);
  // Only the low 16 bits fit the field: 8080 goes through unchanged, while 65537 would be sent as
  // 1.
  const uint16_t low = static_cast<uint16_t>(port & 0xFFFF);
  std::memcpy(block + 48, &low, sizeof low);
  return send(device, ZEMTA_DEVICE_REQUEST_SET_ADDRESS, block);
}

bool sendWord(void *device, uint32_t request, uint32_t value) {
  if (device == nullptr) return false;
  uint8_t *block = newBlock(4);
  if (block == nullptr) return false;
  putWord(block, 0, value);
  return send(device, request, block);
}

}  // namespace

// ---- Wi-Fi control ----------------------------------------------------------------

WifiReceiverControl::WifiReceiverControl(void *deviceRecord) : device(deviceRecord) {}

bool WifiReceiverControl::setAddress(std::string address, int port) { return sendAddress(device, address, port); }

bool WifiReceiverControl::getServiceDiscoveryInfo() {
  return device != nullptr && send(device, ZEMTA_DEVICE_REQUEST_GET_SERVICE_DISCOVERY_INFO, nullptr);
}

bool WifiReceiverControl::listNetworks() {
  return device != nullptr && send(device, ZEMTA_DEVICE_REQUEST_LIST_NETWORKS, nullptr);
}

bool WifiReceiverControl::getConfiguration() {
  return device != nullptr && send(device, ZEMTA_DEVICE_REQUEST_GET_CONFIGURATION, nullptr);
}

bool WifiReceiverControl::addAccessPoint(std::string ssid, WifiEncryptionMethod method, std::string key) {
  if (device == nullptr || ssid.empty()) return false;
  // 32 bytes of ssid, 4 of encryption method and 64 of key make 100. An empty key is accepted and
  // goes out as zeros.
  uint8_t *block = newBlock(100);
  if (block == nullptr) return false;
  putText(block, 0, 32, ssid);
  putWord(block, 32, static_cast<uint32_t>(method));
  putText(block, 36, 64, key);
  return send(device, ZEMTA_DEVICE_REQUEST_ADD_ACCESS_POINT, block);
}

bool WifiReceiverControl::deleteAccessPoint(std::string ssid) {
  if (device == nullptr || ssid.empty()) return false;
  // The same field size as in addAccessPoint, so a name that is too long is cut at the same place
  // in both requests and they still name the same network.
  uint8_t *block = newBlock(32);
  if (block == nullptr) return false;
  putText(block, 0, 32, ssid);
  return send(device, ZEMTA_DEVICE_REQUEST_DELETE_ACCESS_POINT, block);
}

bool WifiReceiverControl::setIdleTimeout(int timeout) {
  // The cast keeps the bit pattern, so a timeout of -1 reaches the device as 0xFFFFFFFF.
  return sendWord(device, ZEMTA_DEVICE_REQUEST_SET_IDLE_TIMEOUT, static_cast<uint32_t>(timeout));
}

bool WifiReceiverControl::setUsbNetworkModeEnabled(bool enabled) {
  return sendWord(device, ZEMTA_DEVICE_REQUEST_SET_USB_NETWORK_MODE, enabled ? 1 : 0);
}

bool WifiReceiverControl::isFeatureSupported(WifiReceiverOptionalFeatures feature) {
  // A feature counts as supported when the device accepts the request behind it; a feature that
  // has no request here is reported as unsupported.
  if (feature == WIFI_FEATURE_USB_NETWORK_MODE) return supports(device, ZEMTA_DEVICE_REQUEST_SET_USB_NETWORK_MODE);
  if (feature == WIFI_FEATURE_NETWORK_LIST) return supports(device, ZEMTA_DEVICE_REQUEST_LIST_NETWORKS);
  return false;
}

// ---- Firmware control -----------------------------------------------------------------

FirmwareControl::FirmwareControl(void *deviceRecord) : device(deviceRecord) {}

bool FirmwareControl::getVersion() { return device != nullptr && send(device, ZEMTA_DEVICE_REQUEST_GET_VERSION, nullptr); }

bool FirmwareControl::upload(std::string path) {
  if (device == nullptr || path.empty()) return false;
  // Room for a path of 255 characters and its closing zero; putText cuts a longer one.
  uint8_t *block = newBlock(256);
  if (block == nullptr) return false;
  putText(block, 0, 256, path);
  return send(device, ZEMTA_DEVICE_REQUEST_UPLOAD, block);
}

// ---- Receiver control -------------------------------------------------------------------

ReceiverControl::ReceiverControl(void *deviceRecord) : device(deviceRecord) {}
ReceiverControl::~ReceiverControl() = default;

bool ReceiverControl::listSelectedReceivers() {
  return device != nullptr && send(device, ZEMTA_DEVICE_REQUEST_LIST_SELECTED_RECEIVERS, nullptr);
}

bool ReceiverControl::listReceivers() {
  return device != nullptr && send(device, ZEMTA_DEVICE_REQUEST_LIST_RECEIVERS, nullptr);
}

bool ReceiverControl::selectReceiver(ReceiverType type, std::string name, std::string instanceId) {
  // The type has to be a real one, but an empty name or instance id is let through and arrives as
  // zeros.
  if (device == nullptr || type == RECEIVER_TYPE_NONE) return false;
  // 516 bytes carry the request; the zeroed tail pads it to a whole
  // receiver record, which a device may copy as such.
  uint8_t *block = newBlock(std::max<size_t>(516, sizeof(zemta_receiver_info)));
  if (block == nullptr) return false;
  // The type takes bytes 0 to 3, the name 4 to 259 and the instance id 260 to 515. receiverAt in
  // device_event.cpp reads a received entry at the same offsets, so the two have to change
  // together.
  putWord(block, 0, static_cast<uint32_t>(type));
  putText(block, 4, 256, name);
  putText(block, 260, 256, instanceId);
  return send(device, ZEMTA_DEVICE_REQUEST_SELECT_RECEIVER, block);
}

bool ReceiverControl::resetReceiversToDefaults() {
  return device != nullptr && send(device, ZEMTA_DEVICE_REQUEST_RESET_RECEIVERS_TO_DEFAULTS, nullptr);
}

// Sends the same request as the Wi-Fi control; deliver hands the resulting address event to the
// Wi-Fi listener.
bool ReceiverControl::setAddress(std::string address, int port) { return sendAddress(device, address, port); }

// ---- Device ---------------------------------------------------------------------------------

Device::Device(void *deviceRecord)
    : device(deviceRecord),
      wifiControl(nullptr),
      wifiListener(nullptr),
      firmwareControl(nullptr),
      firmwareListener(nullptr),
      receiverControl(nullptr),
      receiverListener(nullptr),
      listening(false) {
  // All the device's events or none: a device that hears only some of its
  // answers would wait for the others for ever.
  uint32_t id = ZEMTA_DEVICE_EVENT_ADDRESS_SET;
  // The counter carries the outcome: it passes the last id only if every registration worked.
  // After a break it stands at the refused id, so the countdown below removes just the ones before
  // it. If the third is refused, the second and then the first are taken back.
  for (; id <= ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET; ++id)
    if (zemta_callback_add(nullptr, id, &Device::dispatch, this) != 0) break;
  listening = id > ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET;
  if (listening) return;
  while (id-- > ZEMTA_DEVICE_EVENT_ADDRESS_SET) zemta_callback_remove_user(nullptr, id, &Device::dispatch, this);
  std::fprintf(stderr, "vimbal: the middleware's callback table is full; the device %s hears no events\n",
               getName().c_str());
}

Device::~Device() {
  // Only this device's registrations: others share the dispatcher. Once
  // removed, no event reaches this object.
  if (listening)
    for (uint32_t id = ZEMTA_DEVICE_EVENT_ADDRESS_SET; id <= ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET; ++id)
      zemta_callback_remove_user(nullptr, id, &Device::dispatch, this);
  // Taking the lock waits for a deliver still running on another thread, so no control is deleted
  // in the middle of its listener call.
  CeMutexLocker hold(deviceLock());
  delete wifiControl;
  delete firmwareControl;
  delete receiverControl;
}

bool Device::isListening() const { return listening; }

std::string Device::getName() {
  const zemta_device *record = recordOf(device);
  return record != nullptr && record->name != nullptr ? record->name : "";
}

WifiReceiverControl *Device::openWifiReceiverControl(WifiReceiverControlListener *listener) {
  CeMutexLocker hold(deviceLock());
  // One Wi-Fi control at a time: a second open gets null until the first is closed. Support for
  // setting an address stands for the whole control, so single features still need
  // isFeatureSupported.
  if (wifiControl != nullptr || !supports(device, ZEMTA_DEVICE_REQUEST_SET_ADDRESS)) return nullptr;
  wifiControl = new WifiReceiverControl(device);
  // A null listener is allowed: the control still sends its requests, and deliver drops the
  // events. The device keeps ownership of the control, so the returned pointer is valid until it
  // is closed or the device is destroyed.
  wifiListener = listener;
  return wifiControl;
}

FirmwareControl *Device::openFirmwareControl(FirmwareControlListener *listener) {
  CeMutexLocker hold(deviceLock());
  // Being able to report a version stands for the whole control here; support for uploads is not
  // asked about separately.
  if (firmwareControl != nullptr || !supports(device, ZEMTA_DEVICE_REQUEST_GET_VERSION)) return nullptr;
  firmwareControl = new FirmwareControl(device);
  firmwareListener = listener;
  return firmwareControl;
}

ReceiverControl *Device::openReceiverControl(ReceiverControlListener *listener) {
  CeMutexLocker hold(deviceLock());
  if (receiverControl != nullptr || !supports(device, ZEMTA_DEVICE_REQUEST_LIST_RECEIVERS)) return nullptr;
  receiverControl = new ReceiverControl(device);
  receiverListener = listener;
  return receiverControl;
}

void Device::closeWifiReceiverControl(WifiReceiverControl *control) {
  CeMutexLocker hold(deviceLock());
  // The null test is needed because wifiControl is itself null when nothing is open. A pointer
  // that is not the open control, such as one from another device, is ignored instead of deleted.
  if (control == nullptr || control != wifiControl) return;
  delete wifiControl;
  wifiControl = nullptr;
  // Cleared under the lock that deliver holds, so events handled after this find no listener and
  // are dropped.
  wifiListener = nullptr;
}

void Device::closeFirmwareControl(FirmwareControl *control) {
  CeMutexLocker hold(deviceLock());
  if (control == nullptr || control != firmwareControl) return;
  delete firmwareControl;
  firmwareControl = nullptr;
  firmwareListener = nullptr;
}

void Device::closeReceiverControl(ReceiverControl *control) {
  CeMutexLocker hold(deviceLock());
  if (control == nullptr || control != receiverControl) return;
  delete receiverControl;
  receiverControl = nullptr;
  receiverListener = nullptr;
}

// The middleware calls a plain function, so the object travels as the user pointer given at
// registration. That pointer also tells the registrations of several devices apart when they are
// removed.
void Device::dispatch(const zemta_event *event, void *user) {
  if (event == nullptr || user == nullptr) return;
  static_cast<Device *>(user)->deliver(event);
}

namespace {

// The size of the record the middleware hands over whole: the fixed part,
// and for list events the entries its count announces.
size_t recordSize(const zemta_event *event) {
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(event);
  uint32_t count = 0;
  switch (event->id) {
    case ZEMTA_DEVICE_EVENT_LIST_NETWORKS_FINISHED:
    case ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO:
    case ZEMTA_DEVICE_EVENT_RECEIVER_INFO:
      // The count follows the 4-byte id in these events but stands at byte 48 in the configuration
      // event. listLayout in device_event.cpp holds the same offsets, and both must agree.
      std::memcpy(&count, bytes + 4, sizeof count);
      break;
    case ZEMTA_DEVICE_EVENT_CONFIGURATION_RECEIVED:
      std::memcpy(&count, bytes + 48, sizeof count);
      break;
    default:
      break;
  }
  // The count stays 0 for events without a list. A network list with 2 entries gives 8 + 2 * 48 =
  // 104 bytes.
  return deviceEventSize(event->id, count);
}

}  // namespace

void Device::deliver(const zemta_event *record) {
  // Held through the listener call, so a close on another thread cannot take the listener away
  // halfway. The lock is shared, so a slow listener also holds up the events of other devices.
  CeMutexLocker hold(deviceLock());
  DeviceEvent event;
  const uint32_t id = record->id;
  // The three branches sort events by id range, which relies on the ids of one control being
  // numbered next to each other.
  if (id >= ZEMTA_DEVICE_EVENT_ADDRESS_SET && id <= ZEMTA_DEVICE_EVENT_USB_NETWORK_MODE_SET) {
    // Without a listener the record is not decoded at all, and one that fails to decode is dropped
    // without a call.
    if (wifiListener == nullptr || !decodeDeviceEvent(record, recordSize(record), &event)) return;
    WifiReceiverControlListener *listener = wifiListener;
    // Meaningful for the events that report a plain outcome, where 1 is success. Service discovery
    // and configuration read the same word as a number.
    const bool done = event.words[0] == 1;
    switch (id) {
      case ZEMTA_DEVICE_EVENT_ADDRESS_SET:
        listener->notifyAddressSet(done);
        break;
      case ZEMTA_DEVICE_EVENT_SERVICE_DISCOVERY_INFO:
        listener->notifyServiceDiscoveryInfo(static_cast<int>(event.words[0]), event.firstText);
        break;
      case ZEMTA_DEVICE_EVENT_LIST_NETWORKS_FINISHED:
        listener->notifyNetworksList(event.networks);
        break;
      case ZEMTA_DEVICE_EVENT_CONFIGURATION_RECEIVED:
        listener->notifyConfiguration(static_cast<int>(event.words[0]), event.firstText,
                                      static_cast<int>(event.words[1]), event.networks);
        break;
      case ZEMTA_DEVICE_EVENT_ACCESS_POINT_ADDED:
        listener->notifyAccessPointAdded(done);
        break;
      case ZEMTA_DEVICE_EVENT_ACCESS_POINT_DELETED:
        listener->notifyAccessPointDeleted(done);
        break;
      case ZEMTA_DEVICE_EVENT_IDLE_TIMEOUT_SET:
        listener->notifyIdleTimeoutSet(done);
        break;
      // Takes what the cases above leave of the range, whose upper end is the USB network mode
      // event. An id added inside the range needs its own case or it ends up here.
      default:
        listener->notifyUsbNetworkModeEnabled(done);
        break;
    }
  } else if (id == ZEMTA_DEVICE_EVENT_VERSION_RECEIVED || id == ZEMTA_DEVICE_EVENT_UPLOAD_FINISHED) {
    if (firmwareListener == nullptr || !decodeDeviceEvent(record, recordSize(record), &event)) return;
    if (id == ZEMTA_DEVICE_EVENT_VERSION_RECEIVED)
      firmwareListener->notifyVersion(event.firstText, static_cast<int>(event.words[0]), event.secondText);
    else
      firmwareListener->notifyUploadFinished(event.words[0] == 1);
  } else if (id >= ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO && id <= ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET) {
    if (receiverListener == nullptr || !decodeDeviceEvent(record, recordSize(record), &event)) return;
    switch (id) {
      case ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO:
        receiverListener->notifySelectedReceiversList(event.receivers);
        break;
      case ZEMTA_DEVICE_EVENT_RECEIVER_INFO:
        receiverListener->notifyReceiversList(event.receivers);
        break;
      case ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED:
        // The words are passed in reverse: the second must be exactly 1 to count as true, while
        // for the first any value but 0 does.
        receiverListener->notifyReceiverSelected(event.words[1] == 1, event.words[0] != 0);
        break;
      default:
        receiverListener->notifyReceiverDefaultsSet(event.words[0] == 1);
        break;
    }
  }
}
