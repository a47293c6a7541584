// A middleware plug-in for the GUI's tests: a network receiver "TEST WIFI
// RECEIVER" that serves the Wi-Fi requests 1 to 8 on the caller's thread and
// answers each through the manager as its device event (42 to 49). It
// announces the DNS-SD service type "_testrx._tcp", keeps the access points
// it is given and remembers every request, which a test reads through the
// exported test_wifi_device_* functions of the loaded module.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/zemta.h"

namespace {

constexpr char kServiceType[] = "_testrx._tcp";
constexpr uint32_t kDnsSdMethod = 1;
constexpr uint32_t kClientMode = 1;
// In an access point request the SSID fills bytes 0 to 31, the method word follows at byte 32 and
// the key starts at byte 36.
constexpr size_t kSsidField = 32;
constexpr size_t kKeyField = 64;
// The address text takes bytes 0 to 47 of its request block, so the port starts at byte 48.
constexpr size_t kAddressField = 48;
// Stride of one network in a reply. The SSID starts at byte 0 of the entry and the method sits at
// byte 36, not at 32 as in a request; the bytes between and after them stay zero.
constexpr size_t kNetworkEntry = 48;

struct AccessPoint {
  std::string ssid;
  uint32_t method;
};

struct DeviceState {
  // Guards the fields below. It is not recursive, so a function that holds it must not call
  // another one that takes it.
  std::mutex lock;
  std::vector<uint32_t> requests;
  std::string address;
  uint16_t port = 0;
  uint32_t idle_timeout = 0;
  uint32_t usb_network_mode = 0;
  std::vector<AccessPoint> configured;
};

pemu_device_interface g_device;
DeviceState g_state;

DeviceState &state() { return g_state; }

// Reads a text field that may fill its whole width: if no zero byte is found within the field, the
// full field is the text, so nothing beyond it is read.
std::string text_of(const uint8_t *bytes, size_t field) {
  const void *end = std::memchr(bytes, '\0', field);
  return std::string(reinterpret_cast<const char *>(bytes),
                     end ? static_cast<const uint8_t *>(end) - bytes : field);
}

// Copies the bytes instead of casting the pointer, because a block carries no promise of
// alignment. The word is taken in the machine's own byte order.
uint32_t word_at(const uint8_t *bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

void put_word(std::vector<uint8_t> *record, size_t offset, uint32_t value) {
  std::memcpy(record->data() + offset, &value, sizeof value);
}

// Copies at most field - 1 bytes and writes no terminator itself. The zero after the text comes
// from the zero-filled record, so a 32-byte field carries at most 31 characters.
void put_text(std::vector<uint8_t> *record, size_t offset, size_t field, const std::string &text) {
  std::memcpy(record->data() + offset, text.data(), std::min(text.size(), field - 1));
}

// The record is destroyed when this returns, so its bytes are valid only during the dispatch. The
// manager's result becomes the result of the request.
int send(std::vector<uint8_t> record) {
  return pemu_manager_dispatch_client_event(record.data(), static_cast<uint32_t>(record.size()));
}

int answer_done(uint32_t event_id, bool done) {
  std::vector<uint8_t> record(8);
  put_word(&record, 0, event_id);
  put_word(&record, 4, done ? 1 : 0);
  return send(std::move(record));
}

// The caller must have sized the record for offset + points.size() * 48 bytes. With offset 8 the
// second entry starts at byte 56 and its method is at byte 92.
void put_networks(std::vector<uint8_t> *record, size_t offset, const std::vector<AccessPoint> &points) {
  for (size_t i = 0; i < points.size(); ++i) {
    const size_t at = offset + i * kNetworkEntry;
    put_text(record, at, kSsidField, points[i].ssid);
    put_word(record, at + 36, points[i].method);
  }
}

int answer_service_discovery_info() {
  // The record has the size of a full event, and the service type may use what is left after the
  // two leading words.
  std::vector<uint8_t> record(sizeof(zemta_event));
  put_word(&record, 0, ZEMTA_DEVICE_EVENT_SERVICE_DISCOVERY_INFO);
  put_word(&record, 4, kDnsSdMethod);
  put_text(&record, 8, sizeof(zemta_event) - 8, kServiceType);
  return send(std::move(record));
}

// The networks the receiver sees: two fixed ones.
int answer_networks() {
  const std::vector<AccessPoint> visible = {{"Home", 3}, {"Guest", 0}};
  // Two networks give 8 + 2 * 48 = 104 bytes: event id, count, then the entries.
  std::vector<uint8_t> record(8 + visible.size() * kNetworkEntry);
  put_word(&record, 0, ZEMTA_DEVICE_EVENT_LIST_NETWORKS_FINISHED);
  put_word(&record, 4, static_cast<uint32_t>(visible.size()));
  put_networks(&record, 8, visible);
  return send(std::move(record));
}

// Client mode with the configured access points, the first one current.
int answer_configuration() {
  std::vector<AccessPoint> points;
  {
    // The list is copied so that the lock is free again before the event goes out; a receiver of
    // the event can then call the test_wifi_device_* functions on this same thread without a
    // deadlock.
    std::lock_guard<std::mutex> hold(state().lock);
    points = state().configured;
  }
  // The fixed part is 52 bytes: event id at 0, mode at 4, current SSID at 12, its method at 44 and
  // the count at 48. One access point makes 100 bytes; with none, the current network stays zero
  // and the count is 0.
  std::vector<uint8_t> record(52 + points.size() * kNetworkEntry);
  put_word(&record, 0, ZEMTA_DEVICE_EVENT_CONFIGURATION_RECEIVED);
  put_word(&record, 4, kClientMode);
  if (!points.empty()) {
    put_text(&record, 12, kSsidField, points.front().ssid);
    put_word(&record, 44, points.front().method);
  }
  put_word(&record, 48, static_cast<uint32_t>(points.size()));
  put_networks(&record, 52, points);
  return send(std::move(record));
}

// Needs a block of at least 50 bytes. Address and port are stored before they are judged, so a
// request answered with failure still replaces the earlier values.
bool set_address(const uint8_t *block) {
  if (!block) return false;
  std::lock_guard<std::mutex> hold(state().lock);
  state().address = text_of(block, kAddressField);
  std::memcpy(&state().port, block + kAddressField, sizeof state().port);
  return !state().address.empty() && state().port != 0;
}

// Reads up to byte 99 of the block. The key is only checked for presence and not kept, and method
// 0 is accepted without one.
bool add_access_point(const uint8_t *block) {
  if (!block) return false;
  const std::string ssid = text_of(block, kSsidField);
  const std::string key = text_of(block + 36, kKeyField);
  const uint32_t method = word_at(block, kSsidField);
  // An encrypted network needs a key.
  if (ssid.empty() || (method != 0 && key.empty())) return false;
  std::lock_guard<std::mutex> hold(state().lock);
  auto &points = state().configured;
  // The SSID identifies an access point, so a second one with the same name is refused even if its
  // method differs.
  if (std::any_of(points.begin(), points.end(), [&](const AccessPoint &p) { return p.ssid == ssid; })) return false;
  points.push_back({ssid, method});
  return true;
}

bool delete_access_point(const uint8_t *block) {
  if (!block) return false;
  const std::string ssid = text_of(block, kSsidField);
  std::lock_guard<std::mutex> hold(state().lock);
  auto &points = state().configured;
  // Names are unique in the list, so the first match is the only one. Erasing the front entry
  // makes the next one current in the configuration reply.
  const auto found = std::find_if(points.begin(), points.end(), [&](const AccessPoint &p) { return p.ssid == ssid; });
  if (found == points.end()) return false;
  points.erase(found);
  return true;
}

// The caller passes only the address of the field; the write happens here under the lock. A null
// block leaves the old value.
bool store_word(const uint8_t *block, uint32_t *into) {
  if (!block) return false;
  std::lock_guard<std::mutex> hold(state().lock);
  *into = word_at(block, 0);
  return true;
}

int execute(uint32_t request_type, void *request_data, void *) {
  const auto *block = static_cast<const uint8_t *>(request_data);
  {
    // The request is noted before it is judged, so unknown types are remembered too. The scope
    // must end before the switch, because the handlers take the same lock again.
    std::lock_guard<std::mutex> hold(state().lock);
    state().requests.push_back(request_type);
  }
  const uint32_t event_id = ZEMTA_DEVICE_EVENT_OF_REQUEST(request_type);
  switch (request_type) {
    case ZEMTA_DEVICE_REQUEST_SET_ADDRESS:
      return answer_done(event_id, set_address(block));
    case ZEMTA_DEVICE_REQUEST_GET_SERVICE_DISCOVERY_INFO:
      return answer_service_discovery_info();
    case ZEMTA_DEVICE_REQUEST_LIST_NETWORKS:
      return answer_networks();
    case ZEMTA_DEVICE_REQUEST_GET_CONFIGURATION:
      return answer_configuration();
    case ZEMTA_DEVICE_REQUEST_ADD_ACCESS_POINT:
      return answer_done(event_id, add_access_point(block));
    case ZEMTA_DEVICE_REQUEST_DELETE_ACCESS_POINT:
      return answer_done(event_id, delete_access_point(block));
    case ZEMTA_DEVICE_REQUEST_SET_IDLE_TIMEOUT:
      return answer_done(event_id, store_word(block, &state().idle_timeout));
    case ZEMTA_DEVICE_REQUEST_SET_USB_NETWORK_MODE:
      return answer_done(event_id, store_word(block, &state().usb_network_mode));
    default:
      // An unknown type is refused by the return value alone; no event is sent.
      return 1;
  }
}

}  // namespace

extern "C" PEMU_API int pemu_init(void) {
  // Clears what an earlier initialisation may have left. The description has static storage, so
  // the pointer given to the manager stays valid while the module is loaded.
  g_device = pemu_device_interface{};
  g_device.name = "TEST WIFI RECEIVER";
  g_device.request_type_count = 8;
  // Relies on the request values being consecutive from SET_ADDRESS on.
  for (uint32_t i = 0; i < 8; ++i) g_device.request_types[i] = ZEMTA_DEVICE_REQUEST_SET_ADDRESS + i;
  g_device.execute = execute;
  return pemu_manager_register_interface(PEMU_INTERFACE_DEVICE, &g_device);
}

// ---- For tests: what the device was asked ----

// The request types served so far, oldest first; returns how many there are.
extern "C" PEMU_API size_t test_wifi_device_requests(uint32_t *types, size_t capacity) {
  std::lock_guard<std::mutex> hold(state().lock);
  const size_t count = state().requests.size();
  // A null array asks for the count alone. With 5 requests and a capacity of 3, the oldest 3 are
  // copied and 5 is returned, so a caller can tell that the list was cut.
  if (types) std::copy_n(state().requests.begin(), std::min(count, capacity), types);
  return count;
}

// The last address set (zero-terminated, cut to the buffer) and its port.
extern "C" PEMU_API void test_wifi_device_address(char *buffer, size_t capacity, uint16_t *port) {
  std::lock_guard<std::mutex> hold(state().lock);
  if (buffer && capacity > 0) std::snprintf(buffer, capacity, "%s", state().address.c_str());
  if (port) *port = state().port;
}

// Forgets the requests and access points of earlier tests.
extern "C" PEMU_API void test_wifi_device_reset(void) {
  std::lock_guard<std::mutex> hold(state().lock);
  state().requests.clear();
  state().address.clear();
  state().port = 0;
  state().configured.clear();
  state().idle_timeout = state().usb_network_mode = 0;
}
