// The recorder layer: recorders, their timers and their recordings,
// readable as middleware objects through one external slot. A timer thread
// per active recorder announces and starts timers; a running recording
// opens its service's feeds, copies their packets from stream delivery into
// a ring and a writer thread puts them into a transport stream file that
// begins with its own PAT and PMT. Timers and finished recordings live in
// "recordings.index" in the recordings folder.
#include "terracast/zemta_recorder.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "layers/recorder_index.h"
#include "layers/recording_file_name.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_file.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"

namespace {

constexpr uint32_t kPacketSize = 188;
constexpr uint32_t kRingPackets = 8192;
constexpr size_t kBlockBytes = 64 * 1024;
// Feed answers carry cookies of this range, apart from the player layer's.
constexpr uint32_t kCookieBase = 0x7A600000u;
constexpr uint32_t kCookieMask = 0x000FFFFFu;
constexpr uint32_t kCloseCookie = kCookieBase;
constexpr const char *kStreamDeliveryName = "BDA DVB";
constexpr const char *kIndexName = "recordings.index";
constexpr int32_t kFeedKindAudio = 1;
// The PID of the PMT written at the head of each file.
constexpr uint16_t kOwnPmtPid = 0x1FF0;
constexpr uint16_t kOwnProgramNumber = 1;

uint64_t freeSpaceThreshold = 64ull * 1024 * 1024;

// Feed kinds of live services and of recordings.
constexpr int32_t kLiveAudio = 1;
constexpr int32_t kLiveVideo = 2;
constexpr int32_t kLiveSubtitles = 3;
constexpr int32_t kRecordedVideo = 6;
constexpr int32_t kRecordedAudio = 7;
constexpr int32_t kRecordedSubtitles = 8;
// A recording's feed ids: its id shifted, and the feed's place in it.
constexpr uint32_t kFeedIndexBits = recorder_index::kFeedIndexBits;
constexpr uint32_t kMaxRecordedFeeds = recorder_index::kMaxFeeds;
// How long a timer stopped by a full disk stays listed when the event that
// drops it never comes back (no manager).
constexpr uint32_t kFullDiskDropSeconds = 30;
// A timer opens its feeds this long before its start, so that tuning and
// the first tables do not eat the programme's beginning; the writer keeps
// what arrives from the start on.
constexpr uint32_t kPreRollSeconds = 3;

using RecordedFeed = recorder_index::Feed;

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
  zemta_esg_object service{};
  // Timers: announced (26), the recording they write, done (not listed).
  bool announced = false;
  uint32_t recording = 0;
  bool activeSent = false;
  bool done = false;
  // Timers stopped by a full disk: listed until event 28 has gone round.
  bool dropPending = false;
  uint32_t dropBy = 0;
  // From the programme that covers the middle of the span.
  std::string description;
  std::string rating;
  // Recordings: the file, whether it is being written, its streams, the
  // timer that wrote it.
  std::string file;
  bool running = false;
  uint32_t timerId = 0;
  std::vector<RecordedFeed> feeds;
};

// The packets of one running recording, from stream delivery to the file.
struct Session {
  uint32_t recordingId = 0;
  uint32_t timerId = 0;
  std::vector<zemta_esg_object> feeds;
  std::set<uint32_t> attached;
  std::set<uint32_t> cookies;
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<uint8_t> ring;
  size_t head = 0;
  size_t count = 0;
  uint64_t dropped = 0;
  bool quit = false;
  // Packets before this second (system time) are not kept.
  uint32_t writeFrom = 0;
  // Set by the writer, read by the timer thread.
  std::atomic<bool> full{false};
  pemu_file file{};
  std::vector<uint8_t> header;
  // Continuity of the PAT and PMT, which begin every block written.
  uint8_t tablesCounter = 0;
  // PIDs our PMT names; the broadcast's own PAT and PMT stay out, as they
  // would contradict ours.
  std::bitset<8192> pids;
  int32_t multiplex = -1;
  std::thread writer;
};

struct RecorderRecord {
  bool active = false;
  zemta_provider provider{};
  std::thread timerThread;
  bool quitTimer = false;
  // Conflict lists handed out with event 26; valid until the recorder closes.
  std::deque<std::vector<uint32_t>> conflictLists;
};

// Conflict lists handed out and still valid, the latest first to stay.
constexpr size_t kKeptConflictLists = 64;

// What a getter answers for an attribute the object has no value of.
constexpr int kNoValue = 4;

std::mutex recordersLock;
std::condition_variable timersChanged;
std::map<zemta_recorder_handle, RecorderRecord> recorders;
// Object ids are process-wide so that an object names one item for good.
std::map<uint32_t, RecorderItem> items;
std::map<uint32_t, std::unique_ptr<Session>> sessions; // by recording id
std::map<uint32_t, uint32_t> cookieSessions;           // cookie to recording id
zemta_recorder_handle lastHandle = 0;
uint32_t lastObjectId = 0;
uint32_t lastCookie = 0;
// Whether the items of "recordings.index" are in memory: from the first
// recorder that finds a folder until the last recorder closes.
bool indexLoaded = false;
// What memory holds and the index does not, after a save that failed; the
// timer threads write it again on each pass.
bool indexDirty = false;
// The last save failed for want of space.
bool indexFull = false;
// Listeners were told that the index could not be written.
bool indexFailureTold = false;
// The timer of a device-full event about the index itself.
constexpr uint32_t kNoTimer = 0;
// An index that could be neither read nor set aside is never replaced.
bool indexBlocked = false;
bool callbacksAdded = false;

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
  return readItem(Type, id, [out](const RecorderItem &item) { return textGetter(item.description, out); });
}

int getRating(void *, uint32_t id, void *out) {
  return readItem(ZEMTA_OBJECT_RECORDING, id, [out](const RecorderItem &item) {
    return item.rating.empty() ? kNoValue : textGetter(item.rating, out);
  });
}

uint32_t feedId(uint32_t recording, size_t index) {
  return recording << kFeedIndexBits | static_cast<uint32_t>(index);
}

// Looks the feed up under the lock and hands it and its recording on.
template <typename Read>
int readFeed(uint32_t id, Read read) {
  std::lock_guard<std::mutex> hold(recordersLock);
  auto found = items.find(id >> kFeedIndexBits);
  const size_t index = id & (kMaxRecordedFeeds - 1);
  if (found == items.end() || found->second.type != ZEMTA_OBJECT_RECORDING || index >= found->second.feeds.size())
    return kNoValue;
  return read(found->second, found->second.feeds[index]);
}

int getFeedKind(void *, uint32_t id, void *out) {
  return readFeed(id, [out](const RecorderItem &, const RecordedFeed &feed) {
    *static_cast<int32_t *>(out) = feed.kind;
    return static_cast<int>(ZEMTA_RECORDER_OK);
  });
}

int getFeedLanguage(void *, uint32_t id, void *out) {
  return readFeed(id, [out](const RecorderItem &, const RecordedFeed &feed) {
    return feed.language.empty() ? kNoValue : textGetter(feed.language, out);
  });
}

int getFeedPid(void *, uint32_t id, void *out) {
  return readFeed(id, [out](const RecorderItem &, const RecordedFeed &feed) {
    *static_cast<int32_t *>(out) = feed.pid;
    return static_cast<int>(ZEMTA_RECORDER_OK);
  });
}

int getFeedStreamType(void *, uint32_t id, void *out) {
  return readFeed(id, [out](const RecorderItem &, const RecordedFeed &feed) {
    *static_cast<int32_t *>(out) = feed.streamType;
    return static_cast<int>(ZEMTA_RECORDER_OK);
  });
}

int listFeeds(void *, uint32_t type, uint32_t id, uint32_t **ids, uint32_t *count) {
  if (ids == nullptr || count == nullptr) return ZEMTA_RECORDER_BAD_ARGUMENT;
  *ids = nullptr;
  *count = 0;
  std::lock_guard<std::mutex> hold(recordersLock);
  auto found = items.find(id);
  if (type != ZEMTA_OBJECT_RECORDING || found == items.end() || found->second.type != type) return kNoValue;
  const std::vector<RecordedFeed> &feeds = found->second.feeds;
  if (feeds.empty()) return kNoValue;
  auto *array = static_cast<uint32_t *>(pemu_mem_calloc(feeds.size() * sizeof(uint32_t)));
  if (array == nullptr) return ZEMTA_RECORDER_ERROR;
  for (size_t i = 0; i < feeds.size(); ++i) array[i] = feedId(id, i);
  *ids = array;
  *count = static_cast<uint32_t>(feeds.size());
  return ZEMTA_RECORDER_OK;
}

// The slot context's answer to the player layer.
int feedFile(uint32_t feed, char **path, uint32_t *pid, uint32_t *running, uint32_t *start) {
  if (path == nullptr || pid == nullptr || running == nullptr || start == nullptr) return ZEMTA_RECORDER_BAD_ARGUMENT;
  return readFeed(feed, [=](const RecorderItem &item, const RecordedFeed &stream) {
    if (item.file.empty() || textGetter(item.file, path) != ZEMTA_RECORDER_OK) return kNoValue;
    *pid = stream.pid;
    *running = item.running ? 1 : 0;
    *start = item.start;
    return static_cast<int>(ZEMTA_RECORDER_OK);
  });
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
  table.feeds_get = listFeeds;
  fillGetters<ZEMTA_OBJECT_SCHEDULED_RECORDING>(table.scheduled_recording);
  fillGetters<ZEMTA_OBJECT_RECORDING>(table.recording);
  // Timers have no rating: parental control applies to what was recorded.
  table.recording[ZEMTA_ATTRIBUTE_PARENTAL_RATING] = getRating;
  table.feed[ZEMTA_ATTRIBUTE_FEED_TYPE] = getFeedKind;
  table.feed[ZEMTA_ATTRIBUTE_LANGUAGE] = getFeedLanguage;
  table.feed[ZEMTA_ATTRIBUTE_PID] = getFeedPid;
  table.feed[ZEMTA_ATTRIBUTE_STREAM_TYPE] = getFeedStreamType;
  return table;
}

const zemta_external_getter_table getterTable = makeGetterTable();
zemta_recorder_slot_context slotContext = {ZEMTA_RECORDER_SLOT_MAGIC, feedFile};
const zemta_external_slot recorderSlot = {ZEMTA_SLOT_KIND_EXTERNAL, &getterTable, &slotContext};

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
  size_t length = strnlen(name, ZEMTA_RECORDER_MAX_NAME + 1);
  if (length <= ZEMTA_RECORDER_MAX_NAME) return std::string(name, length);
  // Cut on a character boundary: never inside a UTF-8 sequence.
  length = ZEMTA_RECORDER_MAX_NAME;
  while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  return std::string(name, length);
}

// Kind-0 timers must end after they start and after the present second.
bool validTimerSpan(uint32_t start, uint32_t end) { return end > start && end > now(); }

void readServiceDetails(const zemta_esg_object *service, RecorderItem &item) {
  item.service = *service;
  char *text = nullptr;
  if (zemta_attribute_get_str(service, ZEMTA_ATTRIBUTE_NAME, &text) == 0 && text != nullptr) item.serviceName = text;
  pemu_mem_free(text);
  int32_t network = 0;
  if (zemta_attribute_get_int(service, ZEMTA_ATTRIBUTE_NETWORK, &network) == 0) {
    item.network = network;
    item.hasNetwork = true;
  }
}

std::string textAttribute(const zemta_esg_object &object, uint32_t attribute) {
  char *text = nullptr;
  std::string value;
  if (zemta_attribute_get_str(&object, attribute, &text) == 0 && text != nullptr) value = text;
  pemu_mem_free(text);
  return value;
}

// Description and rating of the service's programme that covers the middle
// of the span (the present second for a span without an end).
void readProgrammeDetails(RecorderItem &item) {
  item.description.clear();
  item.rating.clear();
  if (item.service.slot == nullptr) return;
  const uint32_t middle = item.end > item.start ? item.start + (item.end - item.start) / 2 : now();
  zemta_esg_object *events = nullptr;
  uint32_t count = 0;
  if (zemta_program_events_get(&item.service, &events, &count) != 0 || events == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t start = 0;
    int32_t end = 0;
    if (zemta_attribute_get_int(&events[i], ZEMTA_ATTRIBUTE_START_TIME, &start) != 0 ||
        zemta_attribute_get_int(&events[i], ZEMTA_ATTRIBUTE_END_TIME, &end) != 0)
      continue;
    if (static_cast<uint32_t>(start) <= middle && middle < static_cast<uint32_t>(end)) {
      item.description = textAttribute(events[i], ZEMTA_ATTRIBUTE_DESCRIPTION);
      item.rating = textAttribute(events[i], ZEMTA_ATTRIBUTE_PARENTAL_RATING);
      break;
    }
  }
  pemu_mem_free(events);
}

// ---- Folder and index ----------------------------------------------------------

// Property 11 (stored with apostrophes as 0xFF), else "recordings" in the
// data folder; empty without a manager.
std::string recordingsFolder() {
  std::string folder;
  char *text = nullptr;
  if (pemu_manager_get_property(ZEMTA_PROPERTY_RECORDING_DIRECTORY, &text) == 0 && text != nullptr) folder = text;
  pemu_mem_free(text);
  std::replace(folder.begin(), folder.end(), '\xFF', '\'');
  if (folder.empty()) {
    const char *data = nullptr;
    if (pemu_manager_get_data_dir(&data) != 0 || data == nullptr || *data == '\0') return std::string();
    folder = std::string(data) + "/recordings";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool makeFolder(const std::string &folder) {
  std::string path = folder + "/";
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  return pemu_file_path_create(buffer.data()) == 0;
}

// Time-shift recordings are kept too, so that a start after a crash finds
// their files and removes them.
bool persisted(const RecorderItem &item) {
  // A timer stopped by a full disk is over, though still listed a moment.
  if (item.type == ZEMTA_OBJECT_SCHEDULED_RECORDING) return !item.done && !item.dropPending;
  return true;
}

recorder_index::Entry indexEntryOf(uint32_t id, const RecorderItem &item) {
  recorder_index::Entry entry;
  entry.timer = item.type == ZEMTA_OBJECT_SCHEDULED_RECORDING;
  entry.id = id;
  entry.start = item.start;
  entry.end = item.end;
  entry.margin = item.margin;
  entry.hasNetwork = item.hasNetwork;
  entry.network = item.network;
  entry.serviceId = item.service.id;
  entry.name = item.name;
  entry.serviceName = item.serviceName;
  entry.file = item.file;
  entry.description = item.description;
  entry.rating = item.rating;
  if (!entry.timer) entry.feeds = item.feeds;
  entry.flags = (item.running ? recorder_index::kRunning : 0) | (item.timeshift ? recorder_index::kTimeshift : 0);
  entry.link = entry.timer ? item.recording : item.timerId;
  return entry;
}

RecorderItem itemOf(const recorder_index::Entry &entry, zemta_recorder_handle owner) {
  RecorderItem item;
  item.owner = owner;
  item.type = entry.timer ? ZEMTA_OBJECT_SCHEDULED_RECORDING : ZEMTA_OBJECT_RECORDING;
  item.start = entry.start;
  item.end = entry.end;
  item.margin = entry.margin;
  item.hasNetwork = entry.hasNetwork;
  item.network = entry.network;
  item.service.type = ZEMTA_OBJECT_SERVICE;
  item.service.id = entry.serviceId;
  item.name = entry.name;
  item.serviceName = entry.serviceName;
  item.file = entry.file;
  item.description = entry.description;
  item.rating = entry.rating;
  item.feeds = entry.feeds;
  item.timeshift = (entry.flags & recorder_index::kTimeshift) != 0;
  if (!entry.timer) item.timerId = entry.link;
  return item;
}

std::string indexPath(const std::string &folder) { return folder + "/" + kIndexName; }

// Writes the index beside itself and renames it over the old one, so that
// a crash leaves either index whole. False, with the reason logged once,
// when it could not be written: memory keeps what it holds and the next
// save tries again. Under the lock.
bool saveIndex() {
  const std::string folder = recordingsFolder();
  if (folder.empty()) return true;
  const std::string path = indexPath(folder);
  const std::string temporary = path + ".tmp";
  std::string text = recorder_index::formatNext(lastObjectId);
  for (const auto &entry : items)
    if (persisted(entry.second)) text += recorder_index::formatEntry(indexEntryOf(entry.first, entry.second));
  bool written = !indexBlocked && makeFolder(folder);
  int error = 0;
  if (written) {
    pemu_file file{};
    written = pemu_file_open(&file, temporary.c_str(), "w") == 0;
    if (!written) error = errno;
    const int wrote = written ? pemu_file_write(&file, text.data(), static_cast<uint32_t>(text.size())) : 0;
    if (wrote != 0) {
      written = false;
      error = wrote == PEMU_ERR_DISK_FULL ? ENOSPC : EIO;
    }
    if (pemu_file_close(&file) != 0 && written) {
      written = false;
      error = errno;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
      written = false;
      error = errno;
    }
    if (!written) std::remove(temporary.c_str());
  }
  if (!written && !indexDirty)
    PEMU_LOG(PEMU_DEBUG_ERR | pemu_debug_category, "recorder: %s not written (%s); kept in memory", path.c_str(),
             indexBlocked ? "an index that could not be read is in its place" : std::strerror(error));
  if (written && indexDirty)
    PEMU_LOG(PEMU_DEBUG_WARN | pemu_debug_category, "recorder: %s written again", path.c_str());
  indexDirty = !written;
  indexFull = !written && (error == ENOSPC || error == EDQUOT);
  return written;
}

// The status of a call whose change could not be stored.
int unsavedStatus() { return indexFull ? ZEMTA_RECORDER_NO_DISK_SPACE : ZEMTA_RECORDER_ERROR; }

std::string asidePath(const std::string &path, const char *why) {
  const std::time_t seconds = std::time(nullptr);
  struct tm local {};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string aside = path + "." + why + "-" + stamp;
  for (int suffix = 2; ::access(aside.c_str(), F_OK) == 0; ++suffix)
    aside = path + "." + why + "-" + stamp + "-" + std::to_string(suffix);
  return aside;
}

enum class IndexRead { Absent, Read, Unreadable };

IndexRead readIndexText(const std::string &path, std::string *text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? IndexRead::Absent : IndexRead::Unreadable;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      ::close(fd);
      return IndexRead::Unreadable;
    }
    if (count == 0) break;
    text->append(buffer, static_cast<size_t>(count));
  }
  ::close(fd);
  return IndexRead::Read;
}

bool removableFile(const std::string &file, const std::string &folder, bool *exists);

// A recording that was being written when the process ended: a time-shift
// goes with its file; another ends where its file ends. False when it goes.
bool settleInterrupted(uint32_t id, RecorderItem &item, const std::string &folder) {
  bool exists = false;
  const bool inside = !item.file.empty() && removableFile(item.file, folder, &exists);
  if (item.timeshift) {
    if (inside && exists) pemu_file_remove(item.file.c_str());
    PEMU_LOG(PEMU_DEBUG_WARN | pemu_debug_category, "recorder: time-shift %u of an earlier run removed", id);
    return false;
  }
  struct stat info {};
  const uint32_t written =
      exists && ::stat(item.file.c_str(), &info) == 0 ? static_cast<uint32_t>(info.st_mtime) : item.start;
  const uint32_t last = std::max(item.start, written);
  if (item.end == 0 || last < item.end) item.end = last;
  PEMU_LOG(PEMU_DEBUG_WARN | pemu_debug_category, "recorder: recording %u was cut short; it ends at its file's end",
           id);
  return true;
}

// Reads the index into the recorder's items, once while recorders are
// open. An index that cannot be read moves aside and a damaged one is
// linked aside whole before anything replaces it; every line that reads
// is kept. Under the lock.
void loadIndex(zemta_recorder_handle owner) {
  if (indexLoaded) return;
  const std::string folder = recordingsFolder();
  if (folder.empty()) return;
  indexLoaded = true;
  indexBlocked = false;
  const std::string path = indexPath(folder);
  std::string text;
  const IndexRead read = readIndexText(path, &text);
  if (read == IndexRead::Unreadable) {
    const std::string aside = asidePath(path, "unreadable");
    indexBlocked = std::rename(path.c_str(), aside.c_str()) != 0;
    PEMU_LOG(PEMU_DEBUG_ERR | pemu_debug_category, "recorder: %s cannot be read; %s", path.c_str(),
             indexBlocked ? "left in place, nothing replaces it" : ("moved to " + aside).c_str());
    return;
  }
  const recorder_index::Index index = recorder_index::parse(text);
  if (index.skipped > 0) {
    const std::string aside = asidePath(path, "damaged");
    const bool kept = ::link(path.c_str(), aside.c_str()) == 0;
    indexBlocked = !kept;
    PEMU_LOG(PEMU_DEBUG_ERR | pemu_debug_category, "recorder: %s has %u lines that cannot be read; %s",
             path.c_str(), index.skipped, kept ? ("whole copy kept as " + aside).c_str() : "it is not replaced");
  }
  lastObjectId = std::max(lastObjectId, index.next);
  bool changed = false;
  for (const recorder_index::Entry &entry : index.entries) {
    lastObjectId = std::max(lastObjectId, entry.id);
    if (items.count(entry.id) != 0) continue;
    RecorderItem item = itemOf(entry, owner);
    if (!entry.timer && (entry.flags & (recorder_index::kRunning | recorder_index::kTimeshift)) != 0) {
      changed = true;
      if (!settleInterrupted(entry.id, item, folder)) continue;
    }
    items.emplace(entry.id, item);
  }
  if (changed) saveIndex();
}

// Whether the file a recording names lies inside the recordings folder:
// no ".." part, and what it leads to, links followed, is below the
// folder's real path. A file that is not there names nothing to remove.
bool removableFile(const std::string &file, const std::string &folder, bool *exists) {
  *exists = false;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return errno == ENOENT && file.find("/../") == std::string::npos;
  *exists = true;
  if (folder.empty() || file.find("/../") != std::string::npos || file.compare(0, 3, "../") == 0) return false;
  char *realFolder = ::realpath(folder.c_str(), nullptr);
  char *realFile = ::realpath(file.c_str(), nullptr);
  const std::string base = realFolder != nullptr ? realFolder : "";
  const std::string target = realFile != nullptr ? realFile : "";
  std::free(realFolder);
  std::free(realFile);
  return !base.empty() && target.size() > base.size() + 1 && target.compare(0, base.size(), base) == 0 &&
         target[base.size()] == '/';
}

bool enoughFreeSpace() {
  const std::string folder = recordingsFolder();
  if (folder.empty() || !makeFolder(folder)) return true;
  struct statvfs stats {};
  if (::statvfs(folder.c_str(), &stats) != 0) return true;
  return uint64_t{stats.f_bavail} * stats.f_frsize >= freeSpaceThreshold;
}

// ---- Stream file head ----------------------------------------------------------

uint32_t crc32Mpeg(const uint8_t *data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= uint32_t{data[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// One packet carrying a whole section, stuffed with 0xFF.
std::vector<uint8_t> sectionPacket(uint16_t pid, std::vector<uint8_t> section) {
  const uint32_t crc = crc32Mpeg(section.data(), section.size());
  for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<uint8_t>(crc >> shift));
  std::vector<uint8_t> packet(kPacketSize, 0xFF);
  packet[0] = 0x47;
  packet[1] = static_cast<uint8_t>(0x40 | (pid >> 8));
  packet[2] = static_cast<uint8_t>(pid);
  packet[3] = 0x10;
  packet[4] = 0;
  std::copy(section.begin(), section.end(), packet.begin() + 5);
  return packet;
}

struct Stream {
  uint16_t pid;
  uint8_t type;
  // Audio names its language in an ISO 639 descriptor.
  std::string language;
  // Subtitling and teletext descriptors, as the broadcast's PMT had them.
  std::vector<uint8_t> descriptors;
};

// Feed attributes: the PCR PID of the feed's service (integer 39), the
// feed's subtitling and teletext descriptors in hexadecimal (text 12).
constexpr uint32_t kAttributePcrPid = 39;
constexpr uint32_t kAttributeDescriptors = 12;

// Whole descriptors from their hexadecimal text; nothing from text that
// does not read as such.
std::vector<uint8_t> descriptorsOf(const std::string &hex) {
  std::vector<uint8_t> bytes;
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  for (size_t at = 0; at + 1 < hex.size(); at += 2) {
    const int high = digit(hex[at]);
    const int low = digit(hex[at + 1]);
    if (high < 0 || low < 0) return {};
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  for (size_t at = 0; at < bytes.size(); at += 2u + bytes[at + 1])
    if (at + 1 >= bytes.size() || at + 2u + bytes[at + 1] > bytes.size()) return {};
  return bytes;
}

// The stream type a PMT carries: codes beyond a byte (teletext, 0x3039)
// are the demultiplexer's own and stand for private data.
uint8_t pmtStreamType(int32_t type) { return type > 0 && type <= 0xFF ? static_cast<uint8_t>(type) : 0x06; }

// The PMT's section, its CRC and the pointer field fill one packet.
constexpr size_t kMaxSectionInPacket = kPacketSize - 5 - 4;

// servicePcrPid -1: the first stream's (the video, when there is one).
std::vector<uint8_t> fileHeader(const std::vector<Stream> &streams, int32_t servicePcrPid) {
  std::vector<uint8_t> pat = {0x00, 0xB0, 13, 0x00, 0x01, 0xC1, 0x00, 0x00,
                              static_cast<uint8_t>(kOwnProgramNumber >> 8), static_cast<uint8_t>(kOwnProgramNumber),
                              static_cast<uint8_t>(0xE0 | (kOwnPmtPid >> 8)), static_cast<uint8_t>(kOwnPmtPid)};
  const uint16_t pcrPid = servicePcrPid > 0 && servicePcrPid < 0x1FFF ? static_cast<uint16_t>(servicePcrPid)
                          : streams.empty()                           ? 0x1FFF
                                                                      : streams.front().pid;
  std::vector<uint8_t> pmt = {0x02, 0, 0, static_cast<uint8_t>(kOwnProgramNumber >> 8),
                              static_cast<uint8_t>(kOwnProgramNumber), 0xC1, 0x00, 0x00,
                              static_cast<uint8_t>(0xE0 | (pcrPid >> 8)), static_cast<uint8_t>(pcrPid), 0xF0, 0x00};
  for (const Stream &stream : streams) {
    const bool named = stream.language.size() == 3;
    if (pmt.size() + 5 > kMaxSectionInPacket) break;
    const bool withLanguage = named && pmt.size() + 5 + 6 <= kMaxSectionInPacket;
    const size_t languageBytes = withLanguage ? 6 : 0;
    const bool withDescriptors = !stream.descriptors.empty() &&
                                 pmt.size() + 5 + languageBytes + stream.descriptors.size() <= kMaxSectionInPacket;
    const size_t loop = languageBytes + (withDescriptors ? stream.descriptors.size() : 0);
    pmt.push_back(stream.type);
    pmt.push_back(static_cast<uint8_t>(0xE0 | (stream.pid >> 8)));
    pmt.push_back(static_cast<uint8_t>(stream.pid));
    pmt.push_back(static_cast<uint8_t>(0xF0 | (loop >> 8)));
    pmt.push_back(static_cast<uint8_t>(loop));
    if (withLanguage) {
      pmt.push_back(0x0A);
      pmt.push_back(4);
      pmt.insert(pmt.end(), stream.language.begin(), stream.language.end());
      pmt.push_back(0x00);
    }
    if (withDescriptors) pmt.insert(pmt.end(), stream.descriptors.begin(), stream.descriptors.end());
  }
  const size_t length = pmt.size() - 3 + 4;
  pmt[1] = static_cast<uint8_t>(0xB0 | (length >> 8));
  pmt[2] = static_cast<uint8_t>(length);
  std::vector<uint8_t> header = sectionPacket(0, pat);
  const std::vector<uint8_t> pmtPacket = sectionPacket(kOwnPmtPid, pmt);
  header.insert(header.end(), pmtPacket.begin(), pmtPacket.end());
  return header;
}

// ---- Feeds and delivery ----------------------------------------------------------

const pemu_stream_delivery_interface *streamDelivery() {
  void **records = nullptr;
  uint32_t count = 0;
  if (pemu_manager_get_interfaces(PEMU_INTERFACE_STREAM_DELIVERY, &records, &count) != 0) return nullptr;
  const pemu_stream_delivery_interface *found = nullptr;
  for (uint32_t i = 0; i < count && found == nullptr; ++i) {
    auto *record = static_cast<const pemu_stream_delivery_interface *>(records[i]);
    if (record != nullptr && record->name != nullptr && std::strcmp(record->name, kStreamDeliveryName) == 0 &&
        record->attach != nullptr && record->detach != nullptr)
      found = record;
  }
  pemu_mem_free(records);
  return found;
}

int32_t intAttribute(const zemta_esg_object &object, uint32_t attribute, int32_t fallback) {
  int32_t value = 0;
  return zemta_attribute_get_int(&object, attribute, &value) == 0 ? value : fallback;
}

std::string textProperty(uint32_t id) {
  char *text = nullptr;
  std::string value;
  if (pemu_manager_get_property(id, &text) == 0 && text != nullptr) value = text;
  pemu_mem_free(text);
  return value;
}

// Every feed of the service but the audio not wanted: all audio when
// property 10 is "true", else the preferred language's (or the first).
std::vector<zemta_esg_object> feedsToRecord(const zemta_esg_object &service) {
  zemta_esg_object *all = nullptr;
  uint32_t count = 0;
  std::vector<zemta_esg_object> chosen;
  if (zemta_esg_object_feeds_get(&service, &all, &count) != 0 || all == nullptr) return chosen;
  const bool allAudio = textProperty(ZEMTA_PROPERTY_RECORD_ALL_AUDIO) == "true";
  const std::string language = textProperty(ZEMTA_PROPERTY_PREFERRED_AUDIO_LANGUAGE);
  std::vector<zemta_esg_object> audio;
  for (uint32_t i = 0; i < count; ++i) {
    if (intAttribute(all[i], ZEMTA_ATTRIBUTE_FEED_TYPE, -1) == kFeedKindAudio)
      audio.push_back(all[i]);
    else
      chosen.push_back(all[i]);
  }
  pemu_mem_free(all);
  if (allAudio || audio.size() <= 1) {
    chosen.insert(chosen.end(), audio.begin(), audio.end());
    return chosen;
  }
  zemta_esg_object pick = audio.front();
  for (const zemta_esg_object &feed : audio) {
    char *code = nullptr;
    const bool match = zemta_attribute_get_str(&feed, ZEMTA_ATTRIBUTE_LANGUAGE, &code) == 0 && code != nullptr &&
                       !language.empty() && language == code;
    pemu_mem_free(code);
    if (match) {
      pick = feed;
      break;
    }
  }
  chosen.push_back(pick);
  return chosen;
}

std::vector<Stream> streamsOf(const std::vector<zemta_esg_object> &feeds) {
  std::vector<Stream> streams;
  for (const zemta_esg_object &feed : feeds) {
    const int32_t pid = intAttribute(feed, ZEMTA_ATTRIBUTE_PID, -1);
    if (pid < 0 || pid >= 0x1FFF) continue;
    const int32_t type = intAttribute(feed, ZEMTA_ATTRIBUTE_STREAM_TYPE, 6);
    const bool audio = intAttribute(feed, ZEMTA_ATTRIBUTE_FEED_TYPE, -1) == kFeedKindAudio;
    const std::string language = audio ? textAttribute(feed, ZEMTA_ATTRIBUTE_LANGUAGE) : std::string();
    std::vector<uint8_t> descriptors;
    if (!audio) descriptors = descriptorsOf(textAttribute(feed, kAttributeDescriptors));
    streams.push_back({static_cast<uint16_t>(pid), pmtStreamType(type), language, descriptors});
  }
  // The video first: its PID carries the PCR.
  std::stable_sort(streams.begin(), streams.end(), [](const Stream &a, const Stream &b) {
    auto video = [](uint8_t t) { return t == 0x01 || t == 0x02 || t == 0x1B || t == 0x24; };
    return video(a.type) && !video(b.type);
  });
  return streams;
}

// Runs under the demultiplexer's lock: copy and wake, nothing more.
void onPacket(const uint8_t *packet, uint32_t length, void *user) {
  if (length != kPacketSize) return;
  auto *session = static_cast<Session *>(user);
  if (!session->pids.test(((packet[1] & 0x1Fu) << 8) | packet[2])) return;
  std::lock_guard<std::mutex> hold(session->mutex);
  if (session->count == kRingPackets) {
    ++session->dropped;
    return;
  }
  const size_t slot = (session->head + session->count) % kRingPackets;
  std::memcpy(session->ring.data() + slot * kPacketSize, packet, kPacketSize);
  ++session->count;
  if (session->count * kPacketSize >= kBlockBytes) session->wake.notify_one();
}

void drainRing(Session *session, std::vector<uint8_t> *buffer) {
  if (session->writeFrom != 0 && now() < session->writeFrom) {
    session->head = (session->head + session->count) % kRingPackets;
    session->count = 0;
    return;
  }
  while (session->count > 0) {
    const size_t run = std::min(session->count, kRingPackets - session->head);
    const uint8_t *from = session->ring.data() + session->head * kPacketSize;
    buffer->insert(buffer->end(), from, from + run * kPacketSize);
    session->head = (session->head + run) % kRingPackets;
    session->count -= run;
  }
}

// PAT and PMT again, their continuity counters on, so that a player can
// start anywhere in the file.
void appendTables(Session *session, std::vector<uint8_t> *buffer) {
  std::vector<uint8_t> tables = session->header;
  for (size_t at = 0; at + kPacketSize <= tables.size(); at += kPacketSize)
    tables[at + 3] = static_cast<uint8_t>((tables[at + 3] & 0xF0) | (session->tablesCounter & 0x0F));
  ++session->tablesCounter;
  buffer->insert(buffer->end(), tables.begin(), tables.end());
}

// Writes whole blocks, each beginning with the tables; on a full disk the
// file stays cut at the last whole write and the session says so.
void runWriter(Session *session) {
  pemu_thread_set_name("rec-writer");
  std::vector<uint8_t> buffer;
  appendTables(session, &buffer);
  std::unique_lock<std::mutex> hold(session->mutex);
  for (;;) {
    session->wake.wait_for(hold, std::chrono::milliseconds(500),
                           [session] { return session->quit || session->count * kPacketSize >= kBlockBytes; });
    drainRing(session, &buffer);
    const bool last = session->quit;
    hold.unlock();
    if (!buffer.empty() && (last || buffer.size() >= kBlockBytes) && !session->full) {
      const int result = pemu_file_write(&session->file, buffer.data(), static_cast<uint32_t>(buffer.size()));
      buffer.clear();
      if (!last) appendTables(session, &buffer);
      if (result != 0) {
        session->full = true;
        {
          std::lock_guard<std::mutex> holdAll(recordersLock);
          timersChanged.notify_all();
        }
      }
    }
    if (last) return;
    hold.lock();
  }
}

// What a recording's feed objects tell of the streams recorded; teletext
// and other data stay in the file without a feed.
std::vector<RecordedFeed> recordedFeeds(const std::vector<zemta_esg_object> &feeds) {
  std::vector<RecordedFeed> recorded;
  for (const zemta_esg_object &feed : feeds) {
    RecordedFeed stream;
    switch (intAttribute(feed, ZEMTA_ATTRIBUTE_FEED_TYPE, -1)) {
      case kLiveVideo:
      case kRecordedVideo:
        stream.kind = kRecordedVideo;
        break;
      case kLiveAudio:
      case kRecordedAudio:
        stream.kind = kRecordedAudio;
        break;
      case kLiveSubtitles:
      case kRecordedSubtitles:
        stream.kind = kRecordedSubtitles;
        break;
      default:
        continue;
    }
    const int32_t pid = intAttribute(feed, ZEMTA_ATTRIBUTE_PID, -1);
    if (pid < 0 || pid >= 0x1FFF || recorded.size() == kMaxRecordedFeeds) continue;
    stream.pid = static_cast<uint16_t>(pid);
    stream.streamType = intAttribute(feed, ZEMTA_ATTRIBUTE_STREAM_TYPE, 0);
    stream.language = textAttribute(feed, ZEMTA_ATTRIBUTE_LANGUAGE);
    recorded.push_back(stream);
  }
  return recorded;
}

uint32_t newCookie() {
  lastCookie = lastCookie % kCookieMask + 1;
  return kCookieBase | lastCookie;
}

bool isOurCookie(uint32_t cookie) { return (cookie & ~kCookieMask) == kCookieBase && cookie != kCloseCookie; }

uint32_t eventWord(const zemta_event *event, size_t index) {
  uint32_t value = 0;
  std::memcpy(&value, event->data + index * sizeof value, sizeof value);
  return value;
}

void onFeedsOpen(const zemta_event *event, void *) {
  const uint32_t status = eventWord(event, 0);
  const uint32_t cookie = eventWord(event, 1);
  if (!isOurCookie(cookie)) return;
  std::lock_guard<std::mutex> hold(recordersLock);
  auto asked = cookieSessions.find(cookie);
  if (asked == cookieSessions.end()) return;
  auto found = sessions.find(asked->second);
  cookieSessions.erase(asked);
  if (found == sessions.end() || status != 0) return;
  Session &session = *found->second;
  const pemu_stream_delivery_interface *stream = streamDelivery();
  if (stream == nullptr) return;
  for (const zemta_esg_object &feed : session.feeds) {
    const uint32_t id = feed.id;
    if (session.attached.count(id) == 0 && stream->attach(&id, 1, onPacket, &session) == 0)
      session.attached.insert(id);
  }
}

// The answers are registered while a recorder is active: each start of the
// middleware has its own callback table.
void onTimerDeactive(const zemta_event *event, void *);

void addCallbacks() {
  if (callbacksAdded) return;
  if (zemta_callback_add(nullptr, ZEMTA_EVENT_FEEDS_OPEN, onFeedsOpen, nullptr) == 0) callbacksAdded = true;
  if (callbacksAdded) zemta_callback_add(nullptr, ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE, onTimerDeactive, nullptr);
}

// Outside the lock: the removal waits for a running callback, which takes it.
void removeCallbacksWhenIdle() {
  {
    std::lock_guard<std::mutex> hold(recordersLock);
    if (!callbacksAdded) return;
    for (const auto &entry : recorders)
      if (entry.second.active) return;
    callbacksAdded = false;
  }
  zemta_callback_remove(nullptr, ZEMTA_EVENT_FEEDS_OPEN, onFeedsOpen);
  zemta_callback_remove(nullptr, ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE, onTimerDeactive);
}

std::string fileStamp(uint32_t seconds) {
  struct tm local {};
  if (pemu_localtime_s(&local, seconds) != 0) return "00000000-0000";
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M", &local);
  return text;
}

// "<name>-<YYYYmmdd-HHMM>.ts" with the name made safe, "-2", "-3"... on a
// name already taken; empty when the result would lie outside the folder.
std::string newFilePath(const std::string &folder, const std::string &name, uint32_t start) {
  std::string base = folder + "/" + recording_file_name::safePart(name) + "-" + fileStamp(start);
  std::string path = base + ".ts";
  for (int suffix = 2; pemu_file_exists(path.c_str()) == 0; ++suffix) path = base + "-" + std::to_string(suffix) + ".ts";
  return recording_file_name::liesIn(folder, path) ? path : std::string();
}

// Creates the recording and its session; under the lock. 0 with the
// recording's id.
int beginRecording(const RecorderItem &from, uint32_t timerId, uint32_t *recordingId) {
  const std::string folder = recordingsFolder();
  if (folder.empty() || !makeFolder(folder)) return ZEMTA_RECORDER_ERROR;
  if (lastObjectId == UINT32_MAX) return ZEMTA_RECORDER_ERROR;
  auto session = std::make_unique<Session>();
  session->feeds = feedsToRecord(from.service);
  const std::vector<Stream> streams = streamsOf(session->feeds);
  // The service's own clock references, when they come with a stream
  // that is written.
  int32_t pcrPid = session->feeds.empty() ? -1 : intAttribute(session->feeds.front(), kAttributePcrPid, -1);
  if (std::none_of(streams.begin(), streams.end(), [pcrPid](const Stream &stream) { return stream.pid == pcrPid; }))
    pcrPid = -1;
  session->header = fileHeader(streams, pcrPid);
  for (const Stream &stream : streams) session->pids.set(stream.pid);
  RecorderItem item = from;
  item.type = ZEMTA_OBJECT_RECORDING;
  readProgrammeDetails(item);
  item.feeds = recordedFeeds(session->feeds);
  if (!session->feeds.empty()) session->multiplex = intAttribute(session->feeds.front(), ZEMTA_ATTRIBUTE_NUMBER, -1);
  session->writeFrom = from.start;
  item.start = std::max(now(), from.start);
  item.file = newFilePath(folder, item.name.empty() ? item.serviceName : item.name, item.start);
  if (item.file.empty()) return ZEMTA_RECORDER_ERROR;
  item.running = true;
  item.announced = false;
  item.recording = 0;
  item.timerId = timerId;
  if (pemu_file_open(&session->file, item.file.c_str(), "w") != 0) return ZEMTA_RECORDER_ERROR;
  const uint32_t id = ++lastObjectId;
  session->recordingId = id;
  session->timerId = timerId;
  session->ring.resize(size_t{kRingPackets} * kPacketSize);
  for (size_t from = 0; from < session->feeds.size(); from += ZEMTA_FEEDS_MAX_PER_REQUEST) {
    const size_t count = std::min<size_t>(ZEMTA_FEEDS_MAX_PER_REQUEST, session->feeds.size() - from);
    const uint32_t cookie = newCookie();
    cookieSessions[cookie] = id;
    session->cookies.insert(cookie);
    if (zemta_feeds_open(session->feeds.data() + from, static_cast<uint32_t>(count), cookie) != 0)
      cookieSessions.erase(cookie);
  }
  session->writer = std::thread(runWriter, session.get());
  items.emplace(id, item);
  sessions.emplace(id, std::move(session));
  *recordingId = id;
  return ZEMTA_RECORDER_OK;
}

// Detaches and closes the session's feeds and hands it back to be ended
// outside the lock; the recording is finished. Under the lock.
std::unique_ptr<Session> takeSession(uint32_t recordingId) {
  auto found = sessions.find(recordingId);
  if (found == sessions.end()) return nullptr;
  std::unique_ptr<Session> session = std::move(found->second);
  sessions.erase(found);
  for (uint32_t cookie : session->cookies) cookieSessions.erase(cookie);
  std::vector<uint32_t> held(session->attached.begin(), session->attached.end());
  if (!held.empty())
    if (const pemu_stream_delivery_interface *stream = streamDelivery())
      stream->detach(held.data(), static_cast<uint32_t>(held.size()), onPacket, session.get());
  for (size_t from = 0; from < session->feeds.size(); from += ZEMTA_FEEDS_MAX_PER_REQUEST) {
    const size_t count = std::min<size_t>(ZEMTA_FEEDS_MAX_PER_REQUEST, session->feeds.size() - from);
    zemta_feeds_close(session->feeds.data() + from, static_cast<uint32_t>(count), kCloseCookie);
  }
  auto item = items.find(recordingId);
  if (item != items.end()) {
    item->second.running = false;
    item->second.end = now();
  }
  return session;
}

// The writer writes what is left and the file closes.
void endSession(std::unique_ptr<Session> session) {
  if (!session) return;
  {
    std::lock_guard<std::mutex> hold(session->mutex);
    session->quit = true;
    session->wake.notify_one();
  }
  if (session->writer.joinable()) session->writer.join();
  pemu_file_close(&session->file);
}

// ---- Timer thread -----------------------------------------------------------------

constexpr uint32_t kTimerMissed = 1;

void sendTimerEvent(uint32_t id, uint32_t timerId, uint32_t status = 0) {
  zemta_recorder_timer_event event{id, timerId, status};
  pemu_manager_dispatch_client_event(&event, sizeof event);
}

bool overlaps(const RecorderItem &a, const RecorderItem &b) { return a.start < b.end && b.start < a.end; }

// Timers of the recorder that overlap the timer on services that cannot be
// received with its service. Under the lock.
std::vector<uint32_t> conflictsOf(zemta_recorder_handle owner, const RecorderItem &timer, uint32_t skipId) {
  std::vector<uint32_t> found;
  for (const auto &entry : items) {
    const RecorderItem &other = entry.second;
    if (entry.first == skipId || other.owner != owner || other.type != ZEMTA_OBJECT_SCHEDULED_RECORDING ||
        other.done || !overlaps(timer, other))
      continue;
    if (timer.service.slot != nullptr && other.service.slot != nullptr &&
        zemta_services_check_for_conflicts(&timer.service, &other.service, 0) != 0)
      found.push_back(entry.first);
  }
  return found;
}

// A timer that ran is listed no more. Under the lock.
void dropTimer(RecorderItem &timer) {
  timer.dropPending = false;
  timer.done = true;
  saveIndex();
}

// Our own handler of event 28: it comes after every handler of the 29 sent
// before it, so a timer stopped by a full disk can go now.
void onTimerDeactive(const zemta_event *event, void *) {
  const uint32_t timerId = eventWord(event, 0);
  std::lock_guard<std::mutex> hold(recordersLock);
  auto found = items.find(timerId);
  if (found != items.end() && found->second.dropPending) dropTimer(found->second);
}

// ---- Tuners shared with live players ---------------------------------------------

int32_t multiplexOfService(const zemta_esg_object &service) {
  zemta_esg_object *feeds = nullptr;
  uint32_t count = 0;
  int32_t multiplex = -1;
  if (service.slot == nullptr || zemta_esg_object_feeds_get(&service, &feeds, &count) != 0 || feeds == nullptr)
    return multiplex;
  for (uint32_t i = 0; i < count && multiplex < 0; ++i) multiplex = intAttribute(feeds[i], ZEMTA_ATTRIBUTE_NUMBER, -1);
  pemu_mem_free(feeds);
  return multiplex;
}

// The multiplexes that running recordings hold, and those of timers that
// start at the second given (none when 0). Under the lock.
std::vector<int32_t> heldMultiplexes(uint32_t starting) {
  std::set<int32_t> held;
  for (const auto &entry : sessions)
    if (entry.second->multiplex >= 0) held.insert(entry.second->multiplex);
  for (const auto &entry : items) {
    const RecorderItem &timer = entry.second;
    if (starting == 0 || timer.type != ZEMTA_OBJECT_SCHEDULED_RECORDING || timer.done || timer.dropPending ||
        timer.recording != 0 || starting < timer.start || starting >= timer.end)
      continue;
    const auto owner = recorders.find(timer.owner);
    if (owner == recorders.end() || !owner->second.active) continue;
    const int32_t multiplex = multiplexOfService(timer.service);
    if (multiplex >= 0) held.insert(multiplex);
  }
  return std::vector<int32_t>(held.begin(), held.end());
}

// Tells the player layer, when it is in the process, which multiplexes
// recordings hold, so that live players give way; every pass, as the
// player layer starts afresh with each start of the middleware. Never
// under the lock: the player layer takes it to find recordings' files.
void announceHeld(const std::vector<int32_t> &held) {
  using Hold = void (*)(const int32_t *, uint32_t);
  static const Hold playerHold = reinterpret_cast<Hold>(dlsym(RTLD_DEFAULT, "zemta_player_recordings_hold"));
  if (playerHold != nullptr) playerHold(held.data(), static_cast<uint32_t>(held.size()));
}

void announceRunning() {
  std::vector<int32_t> held;
  {
    std::lock_guard<std::mutex> hold(recordersLock);
    held = heldMultiplexes(0);
  }
  announceHeld(held);
}

struct TimerWork {
  std::vector<zemta_recorder_timer_activating_event> activating;
  std::vector<std::pair<uint32_t, uint32_t>> events; // id, timer id
  std::vector<std::unique_ptr<Session>> ended;
  // Files of recordings given up, removed once their sessions ended.
  std::vector<std::string> removed;
  // Timers whose span passed without them running.
  std::vector<uint32_t> missed;
};

// A recording the index cannot name would leave a file that nothing lists
// after a restart: it goes, and its timer stops as on a full disk. Under
// the lock.
void abandonRecording(RecorderItem &timer, uint32_t timerId, uint32_t second, TimerWork &work) {
  const uint32_t id = timer.recording;
  work.ended.push_back(takeSession(id));
  work.removed.push_back(items[id].file);
  items.erase(id);
  timer.recording = 0;
  timer.dropPending = true;
  timer.dropBy = second + kFullDiskDropSeconds;
  work.events.push_back({ZEMTA_EVENT_RECORDER_DEVICE_FULL, timerId});
  work.events.push_back({ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE, timerId});
}

// One pass over the recorder's timers at the present second. Under the lock.
void stepTimers(zemta_recorder_handle handle, RecorderRecord &recorder, TimerWork &work) {
  const uint32_t second = now();
  std::vector<uint32_t> finished;
  for (auto &entry : items) {
    RecorderItem &timer = entry.second;
    if (timer.owner != handle || timer.type != ZEMTA_OBJECT_SCHEDULED_RECORDING || timer.done) continue;
    if (timer.dropPending) {
      if (second >= timer.dropBy) dropTimer(timer);
      continue;
    }
    // Its span passed while nothing ran it (the program was closed, or
    // killed before it could go on): it is over, and missed.
    if (timer.recording == 0 && second >= timer.end) {
      timer.done = true;
      work.missed.push_back(entry.first);
      continue;
    }
    if (!timer.announced && second + timer.margin >= timer.start && second < timer.end) {
      timer.announced = true;
      recorder.conflictLists.push_back(conflictsOf(handle, timer, entry.first));
      // The lists are read by the handlers of event 26 soon after; only
      // the latest are kept.
      if (recorder.conflictLists.size() > kKeptConflictLists) recorder.conflictLists.pop_front();
      const std::vector<uint32_t> &conflicts = recorder.conflictLists.back();
      work.activating.push_back({ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING, entry.first,
                                 timer.start > second ? timer.start - second : 0,
                                 static_cast<uint32_t>(conflicts.size()), conflicts.data()});
    }
    if (timer.recording == 0 && second + kPreRollSeconds >= timer.start && second < timer.end) {
      uint32_t recording = 0;
      if (beginRecording(timer, entry.first, &recording) == ZEMTA_RECORDER_OK) {
        timer.recording = recording;
        if (!saveIndex()) abandonRecording(timer, entry.first, second, work);
      } else {
        timer.done = true;
        work.events.push_back({ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE, entry.first});
        saveIndex();
      }
    }
    if (timer.recording != 0 && !timer.activeSent && second >= timer.start) {
      timer.activeSent = true;
      work.events.push_back({ZEMTA_EVENT_RECORDER_TIMER_ACTIVE, entry.first});
    }
    if (timer.recording != 0 && second >= timer.end) finished.push_back(entry.first);
  }
  for (uint32_t timerId : finished) {
    RecorderItem &timer = items[timerId];
    timer.done = true;
    work.ended.push_back(takeSession(timer.recording));
    work.events.push_back({ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE, timerId});
  }
  // Time-shift recordings with an end, and recordings on a full disk.
  for (auto &entry : sessions) {
    RecorderItem &item = items[entry.first];
    if (item.owner != handle) continue;
    if (entry.second->full) {
      const uint32_t timerId = entry.second->timerId;
      work.events.push_back({ZEMTA_EVENT_RECORDER_DEVICE_FULL, timerId});
      finished.push_back(entry.first);
    } else if (item.timeshift && item.end != 0 && second >= item.end) {
      finished.push_back(entry.first);
    }
  }
  for (uint32_t id : finished) {
    if (sessions.count(id) == 0) continue;
    const uint32_t timerId = sessions[id]->timerId;
    const bool full = sessions[id]->full;
    work.ended.push_back(takeSession(id));
    if (timerId == 0 || items.count(timerId) == 0 || items[timerId].done) continue;
    RecorderItem &timer = items[timerId];
    if (full) {
      // Listed while the handlers of 29 look for it; our own handler of the
      // 28 that follows drops it.
      timer.dropPending = true;
      timer.dropBy = second + kFullDiskDropSeconds;
    } else {
      timer.done = true;
    }
    work.events.push_back({ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE, timerId});
  }
  if (!finished.empty() || !work.missed.empty() || indexDirty) saveIndex();
  // A save that failed with no call to answer is told once, until the
  // index is written again.
  if (indexDirty && !indexFailureTold) {
    indexFailureTold = true;
    work.events.push_back({ZEMTA_EVENT_RECORDER_DEVICE_FULL, kNoTimer});
  }
  if (!indexDirty) indexFailureTold = false;
}

void runTimers(zemta_recorder_handle handle) {
  pemu_thread_set_name("rec-timers");
  std::unique_lock<std::mutex> hold(recordersLock);
  for (;;) {
    // Live players leave the tuners of recordings about to start first.
    const std::vector<int32_t> starting = heldMultiplexes(now());
    hold.unlock();
    announceHeld(starting);
    hold.lock();
    auto recorder = recorders.find(handle);
    if (recorder == recorders.end() || recorder->second.quitTimer) return;
    TimerWork work;
    stepTimers(handle, recorder->second, work);
    const std::vector<int32_t> running = heldMultiplexes(0);
    hold.unlock();
    announceHeld(running);
    for (auto &event : work.activating) pemu_manager_dispatch_client_event(&event, sizeof event);
    for (auto &session : work.ended) endSession(std::move(session));
    for (const std::string &file : work.removed) pemu_file_remove(file.c_str());
    for (const auto &event : work.events) sendTimerEvent(event.first, event.second);
    for (uint32_t timerId : work.missed) {
      PEMU_LOG(PEMU_DEBUG_WARN | pemu_debug_category, "recorder: timer %u missed: its span passed", timerId);
      sendTimerEvent(ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE, timerId, kTimerMissed);
    }
    hold.lock();
    // Whole seconds are the timers' grain; wake just after the next one.
    const auto next = std::chrono::system_clock::time_point(
        std::chrono::seconds(std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count() +
                             1));
    timersChanged.wait_until(hold, next + std::chrono::milliseconds(20));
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
    if (entry.second.owner == handle && entry.second.type == type && !entry.second.timeshift && !entry.second.done)
      found.push_back({type, entry.first, slotOfObjects()});
  if (found.empty()) return ZEMTA_RECORDER_OK;
  auto *array = static_cast<zemta_esg_object *>(pemu_mem_calloc(found.size() * sizeof(zemta_esg_object)));
  if (array == nullptr) return ZEMTA_RECORDER_ERROR;
  std::memcpy(array, found.data(), found.size() * sizeof(zemta_esg_object));
  *objects = array;
  *count = static_cast<uint32_t>(found.size());
  return ZEMTA_RECORDER_OK;
}

// Resolves the services of timers read from the index by their id among
// the provider's services. Under the lock.
void resolveServices(zemta_recorder_handle handle, const zemta_provider &provider) {
  zemta_esg_object *services = nullptr;
  uint32_t count = 0;
  if (zemta_services_get(&provider, &services, &count) != 0 || services == nullptr) return;
  for (auto &entry : items) {
    RecorderItem &item = entry.second;
    if (item.owner != handle || item.service.slot != nullptr) continue;
    for (uint32_t i = 0; i < count; ++i)
      if (services[i].id == item.service.id) item.service = services[i];
  }
  pemu_mem_free(services);
}

}  // namespace

void zemta_recorder_set_free_space_threshold(uint64_t bytes) {
  std::lock_guard<std::mutex> hold(recordersLock);
  freeSpaceThreshold = bytes;
}

int zemta_recorder_create(zemta_recorder_handle *handle) {
  if (handle == nullptr) return ZEMTA_RECORDER_BAD_ARGUMENT;
  *handle = 0;
  const char *fail = std::getenv("ZEMTA_RECORDER_FAIL_CREATE");
  if (fail != nullptr && std::strcmp(fail, "1") == 0) return ZEMTA_RECORDER_ERROR;
  std::lock_guard<std::mutex> hold(recordersLock);
  if (lastHandle == UINT32_MAX) return ZEMTA_RECORDER_ERROR;
  *handle = ++lastHandle;
  recorders[*handle];
  loadIndex(*handle);
  return ZEMTA_RECORDER_OK;
}

namespace {

// Stops the recorder's timer thread and its running recordings; the
// recordings stay, finished. Thread and sessions are ended by the caller.
void stopRecorder(zemta_recorder_handle handle, RecorderRecord &recorder, std::thread *timer,
                  std::vector<std::unique_ptr<Session>> *ended, std::vector<uint32_t> *stoppedTimers = nullptr) {
  recorder.quitTimer = true;
  *timer = std::move(recorder.timerThread);
  timersChanged.notify_all();
  std::vector<uint32_t> running;
  for (const auto &entry : sessions)
    if (items[entry.first].owner == handle) running.push_back(entry.first);
  for (uint32_t id : running) {
    const uint32_t timerId = sessions[id]->timerId;
    ended->push_back(takeSession(id));
    // The timer starts no second recording on the next activate.
    if (timerId != 0 && items.count(timerId) != 0 && !items[timerId].done) {
      items[timerId].done = true;
      if (stoppedTimers != nullptr) stoppedTimers->push_back(timerId);
    }
  }
  if (!running.empty()) saveIndex();
}

// A closing recorder's timers and recordings go to a recorder still open;
// with none left they leave memory, and the next recorder made reads them
// from the index again, under its own handle. Under the lock.
void handOverItems(zemta_recorder_handle closing) {
  if (recorders.empty()) {
    items.clear();
    indexLoaded = false;
    return;
  }
  const zemta_recorder_handle heir = recorders.begin()->first;
  for (auto &item : items)
    if (item.second.owner == closing) item.second.owner = heir;
}

void finishStop(std::thread &timer, std::vector<std::unique_ptr<Session>> &ended) {
  if (timer.joinable()) timer.join();
  for (auto &session : ended) endSession(std::move(session));
}

// A process that ends with recorders open still finishes their files and
// joins their threads before the lists go.
struct StopAtExit {
  ~StopAtExit() {
    std::vector<std::thread> timers;
    std::vector<std::unique_ptr<Session>> ended;
    {
      std::lock_guard<std::mutex> hold(recordersLock);
      for (auto &entry : recorders) {
        timers.emplace_back();
        stopRecorder(entry.first, entry.second, &timers.back(), &ended);
      }
    }
    for (std::thread &timer : timers)
      if (timer.joinable()) timer.join();
    for (auto &session : ended) endSession(std::move(session));
  }
} stopAtExit;

}  // namespace

int zemta_recorder_close(zemta_recorder_handle handle) {
  std::thread timer;
  std::vector<std::unique_ptr<Session>> ended;
  std::vector<std::string> timeshiftFiles;
  {
    std::lock_guard<std::mutex> hold(recordersLock);
    auto recorder = recorders.find(handle);
    if (recorder == recorders.end()) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
    stopRecorder(handle, recorder->second, &timer, &ended);
  }
  finishStop(timer, ended);
  announceRunning();
  {
    std::lock_guard<std::mutex> hold(recordersLock);
    recorders[handle].active = false;
  }
  removeCallbacksWhenIdle();
  std::lock_guard<std::mutex> hold(recordersLock);
  recorders.erase(handle);
  bool erased = false;
  for (auto item = items.begin(); item != items.end();) {
    if (item->second.owner == handle && item->second.timeshift) {
      if (!item->second.file.empty()) pemu_file_remove(item->second.file.c_str());
      item = items.erase(item);
      erased = true;
    } else {
      ++item;
    }
  }
  if (erased) saveIndex();
  handOverItems(handle);
  return ZEMTA_RECORDER_OK;
}

int zemta_recorder_activate(zemta_recorder_handle handle, const zemta_provider *provider) {
  if (provider == nullptr) return ZEMTA_RECORDER_BAD_ARGUMENT;
  std::lock_guard<std::mutex> hold(recordersLock);
  auto recorder = recorders.find(handle);
  if (recorder == recorders.end()) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
  if (recorder->second.active) return ZEMTA_RECORDER_OK;
  recorder->second.active = true;
  recorder->second.provider = *provider;
  recorder->second.quitTimer = false;
  addCallbacks();
  // A recorder made before the middleware knew its folders reads it now.
  loadIndex(handle);
  resolveServices(handle, *provider);
  recorder->second.timerThread = std::thread(runTimers, handle);
  return ZEMTA_RECORDER_OK;
}

int zemta_recorder_deactivate(zemta_recorder_handle handle, const zemta_provider *) {
  std::thread timer;
  std::vector<std::unique_ptr<Session>> ended;
  std::vector<uint32_t> stopped;
  {
    std::lock_guard<std::mutex> hold(recordersLock);
    auto recorder = recorders.find(handle);
    if (recorder == recorders.end()) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
    recorder->second.active = false;
    recorder->second.provider = zemta_provider{};
    stopRecorder(handle, recorder->second, &timer, &ended, &stopped);
  }
  finishStop(timer, ended);
  // Their files are whole now; listeners learn that the recordings ended.
  for (uint32_t timerId : stopped) sendTimerEvent(ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE, timerId);
  announceRunning();
  removeCallbacksWhenIdle();
  return ZEMTA_RECORDER_OK;
}

namespace {

int addTimer(zemta_recorder_handle handle, const zemta_esg_object *service, uint32_t kind, uint32_t start,
             uint32_t end, uint32_t margin, const char *name, zemta_esg_object *out) {
  if (service == nullptr || out == nullptr || kind > ZEMTA_RECORDER_KIND_TIMESHIFT)
    return ZEMTA_RECORDER_BAD_ARGUMENT;
  if (kind == ZEMTA_RECORDER_KIND_TIMER && !validTimerSpan(start, end)) return ZEMTA_RECORDER_INVALID_TIME;
  if (kind == ZEMTA_RECORDER_KIND_TIMESHIFT && end != 0 && end <= now()) return ZEMTA_RECORDER_INVALID_TIME;
  RecorderItem item;
  item.owner = handle;
  item.name = limitedName(name);
  item.margin = margin;
  item.start = kind == ZEMTA_RECORDER_KIND_TIMER ? start : now();
  item.end = end;
  readServiceDetails(service, item);
  if (kind == ZEMTA_RECORDER_KIND_TIMER) readProgrammeDetails(item);
  std::unique_lock<std::mutex> hold(recordersLock);
  auto recorder = recorders.find(handle);
  if (recorder == recorders.end()) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
  if (!recorder->second.active) return ZEMTA_RECORDER_NOT_ACTIVE;
  if (!enoughFreeSpace()) return ZEMTA_RECORDER_NO_DISK_SPACE;
  if (lastObjectId == UINT32_MAX) return ZEMTA_RECORDER_ERROR;
  if (kind == ZEMTA_RECORDER_KIND_TIMESHIFT) {
    item.timeshift = true;
    uint32_t id = 0;
    if (beginRecording(item, 0, &id) != ZEMTA_RECORDER_OK) return ZEMTA_RECORDER_ERROR;
    items[id].end = end;
    // Named in the index, its file goes at the next start after a crash;
    // one the index cannot name is not begun, so that its id, unsaved,
    // is never handed out.
    if (!saveIndex()) {
      const int status = unsavedStatus();
      const std::string file = items[id].file;
      std::unique_ptr<Session> session = takeSession(id);
      items.erase(id);
      hold.unlock();
      endSession(std::move(session));
      pemu_file_remove(file.c_str());
      return status;
    }
    *out = {ZEMTA_OBJECT_RECORDING, id, slotOfObjects()};
    timersChanged.notify_all();
    return ZEMTA_RECORDER_OK;
  }
  item.type = ZEMTA_OBJECT_SCHEDULED_RECORDING;
  if (!conflictsOf(handle, item, 0).empty()) return ZEMTA_RECORDER_CONFLICTING_TIMER;
  const uint32_t id = ++lastObjectId;
  items.emplace(id, item);
  // A timer the index does not hold would be gone after a restart.
  if (!saveIndex()) {
    items.erase(id);
    return unsavedStatus();
  }
  timersChanged.notify_all();
  *out = {item.type, id, slotOfObjects()};
  return ZEMTA_RECORDER_OK;
}

}  // namespace

int zemta_recorder_add_timer(zemta_recorder_handle handle, uint32_t, const zemta_esg_object *service,
                             uint32_t kind, uint32_t start, uint32_t end, uint32_t margin, const char *name,
                             zemta_esg_object *out) {
  const int result = addTimer(handle, service, kind, start, end, margin, name, out);
  if (result == ZEMTA_RECORDER_OK && kind == ZEMTA_RECORDER_KIND_TIMESHIFT) announceRunning();
  return result;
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
  if (found == items.end() || found->second.owner != handle || found->second.type != timer->type ||
      found->second.done)
    return ZEMTA_RECORDER_UNKNOWN_OBJECT;
  RecorderItem changed = found->second;
  changed.start = start;
  changed.end = end;
  if (!conflictsOf(handle, changed, timer->id).empty()) return ZEMTA_RECORDER_CONFLICTING_TIMER;
  const RecorderItem before = found->second;
  found->second.start = start;
  found->second.end = end;
  found->second.margin = margin;
  found->second.name = limitedName(name);
  readProgrammeDetails(found->second);
  if (found->second.recording == 0) found->second.announced = false;
  if (!saveIndex()) {
    found->second = before;
    return unsavedStatus();
  }
  timersChanged.notify_all();
  return ZEMTA_RECORDER_OK;
}

int zemta_recorder_remove_timer(zemta_recorder_handle handle, const zemta_esg_object *timer) {
  if (!isOurs(timer, ZEMTA_OBJECT_SCHEDULED_RECORDING)) return ZEMTA_RECORDER_BAD_ARGUMENT;
  std::unique_ptr<Session> ended;
  {
    std::lock_guard<std::mutex> hold(recordersLock);
    if (recorders.count(handle) == 0) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
    auto found = items.find(timer->id);
    if (found == items.end() || found->second.owner != handle || found->second.type != timer->type)
      return ZEMTA_RECORDER_UNKNOWN_OBJECT;
    // A running timer stops; what it wrote stays as a finished recording.
    if (found->second.recording != 0) ended = takeSession(found->second.recording);
    items.erase(found);
    saveIndex();
  }
  endSession(std::move(ended));
  announceRunning();
  return ZEMTA_RECORDER_OK;
}

int zemta_recorder_remove_recording(zemta_recorder_handle handle, const zemta_esg_object *recording) {
  if (!isOurs(recording, ZEMTA_OBJECT_RECORDING)) return ZEMTA_RECORDER_BAD_ARGUMENT;
  std::unique_ptr<Session> ended;
  std::string file;
  {
    std::lock_guard<std::mutex> hold(recordersLock);
    if (recorders.count(handle) == 0) return ZEMTA_RECORDER_UNKNOWN_HANDLE;
    auto found = items.find(recording->id);
    if (found == items.end() || found->second.owner != handle || found->second.type != recording->type)
      return ZEMTA_RECORDER_UNKNOWN_OBJECT;
    file = found->second.file;
    bool exists = false;
    if (!file.empty() && !removableFile(file, recordingsFolder(), &exists)) {
      PEMU_LOG(PEMU_DEBUG_ERR | pemu_debug_category, "recorder: recording %u names %s, outside the recordings folder; not removed",
               recording->id, file.c_str());
      return ZEMTA_RECORDER_ERROR;
    }
    if (!exists) file.clear();
    ended = takeSession(recording->id);
    items.erase(found);
    for (auto &entry : items)
      if (entry.second.recording == recording->id) entry.second.recording = 0;
    saveIndex();
  }
  endSession(std::move(ended));
  announceRunning();
  if (!file.empty()) pemu_file_remove(file.c_str());
  return ZEMTA_RECORDER_OK;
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
  if (found == items.end() || found->second.owner != handle || found->second.recording == 0 ||
      items.count(found->second.recording) == 0)
    return ZEMTA_RECORDER_UNKNOWN_OBJECT;
  *out = {ZEMTA_OBJECT_RECORDING, found->second.recording, slotOfObjects()};
  return ZEMTA_RECORDER_OK;
}
