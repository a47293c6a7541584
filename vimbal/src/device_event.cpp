/*
 * Turns raw device event records into DeviceEvent values. listLayout tells whether an id carries a
 * list and where it lies, deviceEventSize gives the bytes such a record needs, and
 * decodeDeviceEvent compares that with the size it was given before it reads the contents. The
 * small readers for words, texts and entries check no bounds themselves, so they depend on that
 * comparison having been made.
 */
#include "vimbal/device_event.h"

#include <zemta/pemu_manager.h>
#include <zemta/zemta.h>

#include <cstring>

namespace {

// An ssid of 32 bytes and four words of 4.
constexpr size_t kNetworkEntry = 48;
// A type word, two texts of 256 bytes and the selected word: 4 + 256 + 256 + 4.
constexpr size_t kReceiverEntry = 520;

uint32_t wordAt(const uint8_t *bytes, size_t offset) {
  uint32_t value = 0;
  // Copied instead of read through a pointer, so the offset does not have to be aligned.
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

std::string textAt(const uint8_t *bytes, size_t offset, size_t field) {
  const char *text = reinterpret_cast<const char *>(bytes + offset);
  // The search stops at the end of the field, so an ssid that fills all 32 bytes without a zero is
  // returned whole.
  const void *end = std::memchr(text, '\0', field);
  return std::string(text, end != nullptr ? static_cast<const char *>(end) - text : field);
}

WifiApInfo networkAt(const uint8_t *bytes, size_t offset) {
  WifiApInfo info;
  info.ssid = textAt(bytes, offset, 32);
  info.firstWord = static_cast<int>(wordAt(bytes, offset + 32));
  info.encryptionMethod = static_cast<int>(wordAt(bytes, offset + 36));
  info.thirdWord = static_cast<int>(wordAt(bytes, offset + 40));
  info.fourthWord = static_cast<int>(wordAt(bytes, offset + 44));
  return info;
}

ReceiverInfo receiverAt(const uint8_t *bytes, size_t offset) {
  ReceiverInfo info;
  info.type = static_cast<ReceiverType>(wordAt(bytes, offset));
  info.name = textAt(bytes, offset + 4, 256);
  info.instanceId = textAt(bytes, offset + 260, 256);
  info.selected = wordAt(bytes, offset + 516) == 1;
  return info;
}

// Where a list event's count stands and where its entries begin.
bool listLayout(uint32_t id, size_t *countOffset, size_t *entriesOffset, size_t *entrySize) {
  switch (id) {
    case ZEMTA_DEVICE_EVENT_LIST_NETWORKS_FINISHED:
      *countOffset = 4, *entriesOffset = 8, *entrySize = kNetworkEntry;
      return true;
    case ZEMTA_DEVICE_EVENT_CONFIGURATION_RECEIVED:
      *countOffset = 48, *entriesOffset = 52, *entrySize = kNetworkEntry;
      return true;
    case ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO:
    case ZEMTA_DEVICE_EVENT_RECEIVER_INFO:
      *countOffset = 4, *entriesOffset = 8, *entrySize = kReceiverEntry;
      return true;
    default:
      return false;
  }
}

}  // namespace

size_t deviceEventSize(uint32_t id, uint32_t count) {
  // 0 marks an id that is no device event; decodeDeviceEvent refuses the record on it.
  if (id < ZEMTA_DEVICE_EVENT_ADDRESS_SET || id > ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET) return 0;
  size_t countOffset = 0, entries = 0, entrySize = 0;
  if (listLayout(id, &countOffset, &entries, &entrySize)) return entries + static_cast<size_t>(count) * entrySize;
  switch (id) {
    case ZEMTA_DEVICE_EVENT_SERVICE_DISCOVERY_INFO:
      return sizeof(zemta_event);
    case ZEMTA_DEVICE_EVENT_VERSION_RECEIVED:
      // The id, two texts of 128 bytes and one word: 4 + 128 + 128 + 4.
      return 264;
    case ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED:
      return 12;
    default:
      return 8;
  }
}

bool decodeDeviceEvent(const void *record, size_t size, DeviceEvent *event) {
  if (record == nullptr || event == nullptr || size < 4) return false;
  const uint8_t *bytes = static_cast<const uint8_t *>(record);
  const uint32_t id = wordAt(bytes, 0);
  size_t countOffset = 0, entriesOffset = 0, entrySize = 0;
  const bool isList = listLayout(id, &countOffset, &entriesOffset, &entrySize);
  uint32_t count = 0;
  if (isList) {
    // The count lies just before the entries, so this check also covers reading it.
    if (size < entriesOffset) return false;
    count = wordAt(bytes, countOffset);
    // Computed in 64 bits, so a huge count cannot wrap round to a small size: 4294967295 networks
    // come to over 206 billion bytes and are refused. It also bounds the loops below.
    if (entriesOffset + static_cast<uint64_t>(count) * entrySize > PEMU_MANAGER_MAX_CLIENT_EVENT_SIZE) return false;
  }
  const size_t needed = deviceEventSize(id, count);
  // A longer record is accepted and its extra bytes are ignored.
  if (needed == 0 || size < needed) return false;

  // Filled apart from the caller's event, which therefore stays unchanged whenever false is
  // returned.
  DeviceEvent decoded;
  decoded.id = id;
  switch (id) {
    case ZEMTA_DEVICE_EVENT_SERVICE_DISCOVERY_INFO:
      decoded.words[0] = wordAt(bytes, 4);
      // The text may use all the bytes left after the id and the first word.
      decoded.firstText = textAt(bytes, 8, needed - 8);
      break;
    case ZEMTA_DEVICE_EVENT_LIST_NETWORKS_FINISHED:
      for (uint32_t i = 0; i < count; ++i) decoded.networks.push_back(networkAt(bytes, entriesOffset + i * entrySize));
      break;
    case ZEMTA_DEVICE_EVENT_CONFIGURATION_RECEIVED:
      decoded.words[0] = wordAt(bytes, 4);
      decoded.words[1] = wordAt(bytes, 44);
      // The text ends at 12 + 32 = 44, where the second word starts; the count follows at 48 and
      // the entries at 52.
      decoded.firstText = textAt(bytes, 12, 32);
      for (uint32_t i = 0; i < count; ++i) decoded.networks.push_back(networkAt(bytes, entriesOffset + i * entrySize));
      break;
    case ZEMTA_DEVICE_EVENT_VERSION_RECEIVED:
      decoded.firstText = textAt(bytes, 4, 128);
      decoded.secondText = textAt(bytes, 132, 128);
      decoded.words[0] = wordAt(bytes, 260);
      break;
    case ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO:
    case ZEMTA_DEVICE_EVENT_RECEIVER_INFO:
      for (uint32_t i = 0; i < count; ++i)
        decoded.receivers.push_back(receiverAt(bytes, entriesOffset + i * entrySize));
      break;
    case ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED:
      decoded.words[0] = wordAt(bytes, 4);
      decoded.words[1] = wordAt(bytes, 8);
      break;
    default:
      decoded.words[0] = wordAt(bytes, 4);
      break;
  }
  *event = std::move(decoded);
  return true;
}
