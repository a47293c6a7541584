// The recorder layer's bookkeeping: recorders, their timers and their
// recordings, readable as middleware objects through one external slot.
// Writing streams to disk and the timer events come with the recording
// work.
#include "terracast/zemta_recorder.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zemta/pemu_runtime.h"

namespace {

struct RecorderItem {
  zemta_recorder_handle owner = 0;
  uint32_t type = 0; // ZEMTA_OBJECT_SCHEDULED_RECORDING or ZEMTA_OBJECT_RECORDING
  std::string name;
  std::string serviceName;
  int32_t network = 0;
  bool hasNetwork = false;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t margin = 0;
  bool timeshift = false;
};

struct RecorderRecord {
  bool active = false;
  zemta_provider provider{};
};

// What a getter answers for an attribute the object has no value of.
constexpr int kNoValue = 4;

std::mutex recordersLock;
std::map<zemta_recorder_handle, RecorderRecord> recorders;
// Object ids are process-wide so that an object names one item for good.
std::map<uint32_t, RecorderItem> items;
zemta_recorder_handle lastHandle = 0;
uint32_t lastObjectId = 0;

int textGetter(const std::string &text, void *out) {
  char **target = static_cast<char **>(out);
  char *copy = static_cast<char *>(pemu_mem_calloc(text.size() + 1));
  if (copy == nullptr) return ZEMTA_RECORDER_ERROR;
  std::memcpy(copy, text.data(), text.size());
  *target = copy;
  return ZEMTA_RECORDER_OK;
}

int timeTextGetter(uint32_t seconds, void *out) {
  char buffer[PEMU_DATE_TIME_STR_SIZE] = {0};
  if (pemu_time_to_date_time_str(seconds, buffer) != 0) return ZEMTA_RECORDER_ERROR;
  return textGetter(buffer, out);
}

// Looks the item up under the lock and hands it to the read.
template <typename Read>
int readItem(uint32_t type, uint32_t id, Read read) {
  std::lock_guard<std::mutex> hold(recordersLock);
  auto found = items.find(id);
  if (found == items.end() || found->second.type != type) return kNoValue;
  return read(found->second);
}

template <uint32_t Type>
int getName(void *, uint32_t id, void *out) {
  return readItem(Type, id, [out](const RecorderItem &item) { return textGetter(item.name, out); });
}

template <uint32_t Type>
int getDescription(void *, uint32_t id, void *out) {
  return readItem(Type, id, [out](const RecorderItem &) { return textGetter("", out); });
}

template <uint32_t Type>
int getServiceName(void *, uint32_t id, void *out) {
  return readItem(Type, id, [out](const RecorderItem &item) {
    return item.serviceName.empty() ? kNoValue : textGetter(item.serviceName, out);
  });
}

template <uint32_t Type>
int getStartText(void *, uint32_t id, void *out) {
  return readItem(Type, id, [out](const RecorderItem &item) { return timeTextGetter(item.start, out); });
}

template <uint32_t Type>
int getEndText(void *, uint32_t id, void *out) {
  return readItem(Type, id, [out](const RecorderItem &item) { return timeTextGetter(item.end, out); });
}

template <uint32_t Type>
int getStart(void *, uint32_t id, void *out) {
  return readItem(Type, id, [out](const RecorderItem &item) {
    *static_cast<int32_t *>(out) = static_cast<int32_t>(item.start);
    return ZEMTA_RECORDER_OK;
  });
}

template <uint32_t Type>
int getEnd(void *, uint32_t id, void *out) {
  return readItem(Type, id, [out](const RecorderItem &item) {
    *static_cast<int32_t *>(out) = static_cast<int32_t>(item.end);
    return ZEMTA_RECORDER_OK;
  });
}

template <uint32_t Type>
int getNetwork(void *, uint32_t id, void *out) {
  return readItem(Type, id, [out](const RecorderItem &item) {
    if (!item.hasNetwork) return kNoValue;
    *static_cast<int32_t *>(out) = item.network;
    return static_cast<int>(ZEMTA_RECORDER_OK);
  });
}

template <uint32_t Type>
void fillGetters(zemta_external_getter *getters) {
  getters[ZEMTA_ATTRIBUTE_NAME] = getName<Type>;
  getters[ZEMTA_ATTRIBUTE_DESCRIPTION] = getDescription<Type>;
  getters[ZEMTA_ATTRIBUTE_START_TIME_STRING] = getStartText<Type>;
  getters[ZEMTA_ATTRIBUTE_END_TIME_STRING] = getEndText<Type>;
  getters[18] = getServiceName<Type>;
  getters[ZEMTA_ATTRIBUTE_START_TIME] = getStart<Type>;
  getters[ZEMTA_ATTRIBUTE_END_TIME] = getEnd<Type>;
  getters[ZEMTA_ATTRIBUTE_NETWORK] = getNetwork<Type>;
}

zemta_external_getter_table makeGetterTable() {
  zemta_external_getter_table table{};
  fillGetters<ZEMTA_OBJECT_SCHEDULED_RECORDING>(table.scheduled_recording);
  fillGetters<ZEMTA_OBJECT_RECORDING>(table.recording);
  return table;
}

const zemta_external_getter_table getterTable = makeGetterTable();
const zemta_external_slot recorderSlot = {ZEMTA_SLOT_KIND_EXTERNAL, &getterTable, nullptr};

zemta_provider_slot *slotOfObjects() {
  return reinterpret_cast<zemta_provider_slot *>(const_cast<zemta_external_slot *>(&recorderSlot));
}

bool isOurs(const zemta_esg_object *object, uint32_t type) {
  return object != nullptr && object->type == type && object->slot == slotOfObjects();
}

uint32_t now() {
  uint32_t seconds = 0;
  pemu_time_get_system_time(&seconds);
  return seconds;
}

std::string limitedName(const char *name) {
  if (name == nullptr) return std::string();
  return std::string(name, strnlen(name, ZEMTA_RECORDER_MAX_NAME));
}

// Kind-0 timers must end after they start and after the present second.
bool validTimerSpan(uint32_t start, uint32_t end) { return end > start && end > now(); }

void readServiceDetails(const zemta_esg_object *service, RecorderItem &item) {
  char *text = nullptr;
  if (zemta_attribute_get_str(service, ZEMTA_ATTRIBUTE_NAME, &text) == 0 && text != nullptr) item.serviceName = text;
  pemu_mem_free(text);
  int32_t network = 0;
  if (zemta_attribute_get_int(service, ZEMTA_ATTRIBUTE_NETWORK, &network) == 0) {
    item.network = network;
    item.hasNetwork = true;
  }
}

int listItems(zemta_recorder_handle handle, uint32_t type, bool needsActive, zemta_esg_object **objects,
              uint32_t *count) {
  if (objects == nullptr || count == nullptr) return ZEMTA_RECORDER_BAD_ARGUMENT;
  *objects = nullptr;
  *count = 0;
  std::lock_guard<std::mutex> hold(recordersLock);
  auto recorder = recorders.find(handle);
  if (recorder == recorders.end()) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
  if (needsActive && !recorder->second.active) return ZEMTA_RECORDER_NOT_ACTIVE;
  std::vector<zemta_esg_object> found;
  for (const auto &entry : items)
    if (entry.second.owner == handle && entry.second.type == type && !entry.second.timeshift)
      found.push_back({type, entry.first, slotOfObjects()});
  if (found.empty()) return ZEMTA_RECORDER_OK;
  auto *array = static_cast<zemta_esg_object *>(pemu_mem_calloc(found.size() * sizeof(zemta_esg_object)));
  if (array == nullptr) return ZEMTA_RECORDER_ERROR;
  std::memcpy(array, found.data(), found.size() * sizeof(zemta_esg_object));
  *objects = array;
  *count = static_cast<uint32_t>(found.size());
  return ZEMTA_RECORDER_OK;
}

// Removes one item of the recorder; ZEMTA_RECORDER_UNKNOWN_OBJECT when it
// holds none such.
int removeItem(zemta_recorder_handle handle, const zemta_esg_object *object, uint32_t type) {
  if (!isOurs(object, type)) return ZEMTA_RECORDER_BAD_ARGUMENT;
  std::lock_guard<std::mutex> hold(recordersLock);
  if (recorders.count(handle) == 0) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
  auto found = items.find(object->id);
  if (found == items.end() || found->second.owner != handle || found->second.type != type)
    return ZEMTA_RECORDER_UNKNOWN_OBJECT;
  items.erase(found);
  return ZEMTA_RECORDER_OK;
}

}  // namespace

int zemta_recorder_create(zemta_recorder_handle *handle) {
  if (handle == nullptr) return ZEMTA_RECORDER_BAD_ARGUMENT;
  *handle = 0;
  const char *fail = std::getenv("ZEMTA_RECORDER_FAIL_CREATE");
  if (fail != nullptr && std::strcmp(fail, "1") == 0) return ZEMTA_RECORDER_ERROR;
  std::lock_guard<std::mutex> hold(recordersLock);
  if (lastHandle == UINT32_MAX) return ZEMTA_RECORDER_ERROR;
  *handle = ++lastHandle;
  recorders.emplace(*handle, RecorderRecord());
  return ZEMTA_RECORDER_OK;
}

int zemta_recorder_close(zemta_recorder_handle handle) {
  std::lock_guard<std::mutex> hold(recordersLock);
  if (recorders.erase(handle) == 0) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
  for (auto item = items.begin(); item != items.end();) {
    if (item->second.owner == handle && item->second.timeshift)
      item = items.erase(item);
    else
      ++item;
  }
  return ZEMTA_RECORDER_OK;
}

int zemta_recorder_activate(zemta_recorder_handle handle, const zemta_provider *provider) {
  if (provider == nullptr) return ZEMTA_RECORDER_BAD_ARGUMENT;
  std::lock_guard<std::mutex> hold(recordersLock);
  auto recorder = recorders.find(handle);
  if (recorder == recorders.end()) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
  recorder->second.active = true;
  recorder->second.provider = *provider;
  return ZEMTA_RECORDER_OK;
}

int zemta_recorder_deactivate(zemta_recorder_handle handle, const zemta_provider *) {
  std::lock_guard<std::mutex> hold(recordersLock);
  auto recorder = recorders.find(handle);
  if (recorder == recorders.end()) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
  recorder->second.active = false;
  recorder->second.provider = zemta_provider{};
  return ZEMTA_RECORDER_OK;
}

int zemta_recorder_add_timer(zemta_recorder_handle handle, uint32_t, const zemta_esg_object *service,
                             uint32_t kind, uint32_t start, uint32_t end, uint32_t margin, const char *name,
                             zemta_esg_object *out) {
  if (service == nullptr || out == nullptr || kind > ZEMTA_RECORDER_KIND_TIMESHIFT)
    return ZEMTA_RECORDER_BAD_ARGUMENT;
  if (kind == ZEMTA_RECORDER_KIND_TIMER && !validTimerSpan(start, end)) return ZEMTA_RECORDER_INVALID_TIME;
  RecorderItem item;
  item.owner = handle;
  item.name = limitedName(name);
  item.margin = margin;
  if (kind == ZEMTA_RECORDER_KIND_TIMER) {
    item.type = ZEMTA_OBJECT_SCHEDULED_RECORDING;
    item.start = start;
  } else {
    item.type = ZEMTA_OBJECT_RECORDING;
    item.timeshift = true;
    item.start = now();
  }
  item.end = end;
  readServiceDetails(service, item);
  std::lock_guard<std::mutex> hold(recordersLock);
  auto recorder = recorders.find(handle);
  if (recorder == recorders.end()) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
  if (!recorder->second.active) return ZEMTA_RECORDER_NOT_ACTIVE;
  if (lastObjectId == UINT32_MAX) return ZEMTA_RECORDER_ERROR;
  const uint32_t id = ++lastObjectId;
  items.emplace(id, item);
  *out = {item.type, id, slotOfObjects()};
  return ZEMTA_RECORDER_OK;
}

int zemta_recorder_modify_timer(zemta_recorder_handle handle, const zemta_esg_object *timer, uint32_t start,
                                uint32_t end, uint32_t margin, const char *name) {
  if (!isOurs(timer, ZEMTA_OBJECT_SCHEDULED_RECORDING)) return ZEMTA_RECORDER_BAD_ARGUMENT;
  if (!validTimerSpan(start, end)) return ZEMTA_RECORDER_INVALID_TIME;
  std::lock_guard<std::mutex> hold(recordersLock);
  auto recorder = recorders.find(handle);
  if (recorder == recorders.end()) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
  if (!recorder->second.active) return ZEMTA_RECORDER_NOT_ACTIVE;
  auto found = items.find(timer->id);
  if (found == items.end() || found->second.owner != handle || found->second.type != timer->type)
    return ZEMTA_RECORDER_UNKNOWN_OBJECT;
  found->second.start = start;
  found->second.end = end;
  found->second.margin = margin;
  found->second.name = limitedName(name);
  return ZEMTA_RECORDER_OK;
}

int zemta_recorder_remove_timer(zemta_recorder_handle handle, const zemta_esg_object *timer) {
  return removeItem(handle, timer, ZEMTA_OBJECT_SCHEDULED_RECORDING);
}

int zemta_recorder_remove_recording(zemta_recorder_handle handle, const zemta_esg_object *recording) {
  return removeItem(handle, recording, ZEMTA_OBJECT_RECORDING);
}

int zemta_recorder_list_timers(zemta_recorder_handle handle, zemta_esg_object **objects, uint32_t *count) {
  return listItems(handle, ZEMTA_OBJECT_SCHEDULED_RECORDING, true, objects, count);
}

int zemta_recorder_list_recordings(zemta_recorder_handle handle, zemta_esg_object **objects, uint32_t *count) {
  return listItems(handle, ZEMTA_OBJECT_RECORDING, false, objects, count);
}

int zemta_recorder_get_recording(zemta_recorder_handle handle, const zemta_esg_object *timer,
                                 zemta_esg_object *out) {
  if (!isOurs(timer, ZEMTA_OBJECT_SCHEDULED_RECORDING) || out == nullptr) return ZEMTA_RECORDER_BAD_ARGUMENT;
  std::lock_guard<std::mutex> hold(recordersLock);
  if (recorders.count(handle) == 0) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
  auto found = items.find(timer->id);
  if (found == items.end() || found->second.owner != handle) return ZEMTA_RECORDER_UNKNOWN_OBJECT;
  // No timer has started a recording before the recording work exists.
  return ZEMTA_RECORDER_UNKNOWN_OBJECT;
}
