// Registry of message names for traces. The registry copies what it is
// given, so a plug-in that registers names may be unloaded afterwards.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "zemta/pemu_debug.h"

namespace {

// Keeps a process-wide list of message names and turns the numbers of a message into readable
// text. Registration appends copies to the list, and lookup scans it from the front, by message id
// or by event depending on the message type. Both run under the registry's mutex. A number without
// a record still yields text, built from the raw values.
struct NameRecord {
  uint32_t message_id;
  uint32_t event;
  std::string name;
  uint32_t category;
};

struct NameRegistry {
  std::mutex mutex;
  std::vector<NameRecord> records;  // registration order: the first match wins
};

NameRegistry &registry() {
  static NameRegistry *instance = new NameRegistry;  // lives until the process ends
  return *instance;
}

// The result points into the vector, which a later push_back may reallocate, so it may be used
// only while the registry lock is held.
const NameRecord *find_by_id(const std::vector<NameRecord> &records, uint32_t id) {
  for (const NameRecord &record : records) {
    if (record.message_id == id) return &record;
  }
  return nullptr;
}

const NameRecord *find_by_event(const std::vector<NameRecord> &records, uint32_t event) {
  for (const NameRecord &record : records) {
    if (record.event == event) return &record;
  }
  return nullptr;
}

const char *status_word(uint32_t response) {
  switch (response) {
    case 0: return "SUCCEEDED";
    case 1: return "FAILED";
    case 2: return "BUSY";
    case 3: return "ERROR";
    default: return "[N/A]";
  }
}

}  // namespace

extern "C" {

PEMU_API int pemu_debug_register_messages(pemu_message_name *records, uint32_t count, uint32_t category) {
  if (!records) return 1;
  NameRegistry &names = registry();
  std::lock_guard<std::mutex> lock(names.mutex);
  for (uint32_t i = 0; i < count; ++i) {
    // Writes into the caller's array too, so the records must be in writable memory.
    records[i].category = category;
    // Nothing is replaced: an id registered twice keeps its first name in lookups. A null name is
    // stored as empty text.
    names.records.push_back(
        NameRecord{records[i].message_id, records[i].event, records[i].name ? records[i].name : "", category});
  }
  return 0;
}

PEMU_API int pemu_debug_message_name(uint32_t message_id, uint32_t request, uint32_t response,
                                     uint32_t event, char *name, uint32_t *category) {
  if (!name) return 1;
  NameRegistry &names = registry();
  std::lock_guard<std::mutex> lock(names.mutex);
  const NameRecord *record = nullptr;
  // The caller's buffer must hold at least this many bytes, as its real size is not passed in;
  // longer names are cut to fit.
  const size_t size = PEMU_DEBUG_NAME_SIZE;
  switch (message_id) {
    case PEMU_DEBUG_GENERIC_REQUEST:
      // Generic messages are named after the request they carry, not their own id. If request 5 is
      // registered as "OPEN", a response with status 2 reads "OPEN(BUSY)"; unregistered, it reads
      // "request=5(BUSY)".
      record = find_by_id(names.records, request);
      if (record) std::snprintf(name, size, "%s", record->name.c_str());
      else std::snprintf(name, size, "request=%d", static_cast<int>(request));
      break;
    case PEMU_DEBUG_GENERIC_RESPONSE:
      record = find_by_id(names.records, request);
      if (record) std::snprintf(name, size, "%s(%s)", record->name.c_str(), status_word(response));
      else std::snprintf(name, size, "request=%d(%s)", static_cast<int>(request), status_word(response));
      break;
    case PEMU_DEBUG_GENERIC_EVENT:
      // Events are matched on the event field, so a record's message id plays no part here.
      record = find_by_event(names.records, event);
      if (record) std::snprintf(name, size, "%s", record->name.c_str());
      else std::snprintf(name, size, "event=%d", static_cast<int>(event));
      break;
    default:
      record = find_by_id(names.records, message_id);
      if (record) {
        std::snprintf(name, size, "%s", record->name.c_str());
      } else {
        std::snprintf(name, size, "unknown=(type=0x%X,req=%d,rsp=%d,ev=%d)", message_id,
                      static_cast<int>(request), static_cast<int>(response), static_cast<int>(event));
      }
      break;
  }
  // An unknown message reports all categories, so it shares one with any filter that names a
  // category.
  if (category) *category = record ? record->category : PEMU_DEBUG_CATEGORY_ALL;
  return 0;
}

}  // extern "C"
