// Helpers of the DVB task's end-to-end tests: a data folder with generated
// multiplexes for the virtual tuner, a library folder with tunewell.so and
// dvb.so, the middleware started on them, and the client events it sends.
#ifndef DVB_TESTS_TASK_TASK_TEST_SUPPORT_H
#define DVB_TESTS_TASK_TASK_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tsgen/tsgen.h"
#include "tunewell/tunewell_receiver.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"
#include "zemta/zemta.h"

namespace dvbtask_test {

using namespace std::chrono_literals;

// Written into vtuner.ini by SetUp, then used by SelectReceiver both to ask for the tuner and to
// check the name in the receiver event, so the three places cannot drift apart.
constexpr char kTunerName[] = "Test Tuner";
// One value serves the receiver check, the scan, the choice of provider and the feeds request;
// they have to agree for a test to follow one protocol from end to end.
constexpr uint32_t kProtocol = 3;
constexpr uint32_t kTerrestrial = 1;

// Creates a new, uniquely named folder per call, under ZEMTA_TEST_TMP or, when that is unset or
// empty, under the system's temporary folder. Returns an empty string if the folder cannot be
// made; SetUp asserts on that.
inline std::string MakeScratchFolder(const std::string &stem) {
  namespace fs = std::filesystem;
  const char *base = std::getenv("ZEMTA_TEST_TMP");
  fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
  fs::create_directories(parent);
  std::string pattern = (parent / (stem + "-XXXXXX")).string();
  // mkdtemp replaces the six X characters in the string's own buffer, so afterwards pattern holds
  // the real path.
  if (!::mkdtemp(&pattern[0])) return std::string();
  return pattern;
}

// Replaces an earlier file of that name. The stream closes on return, so a reader started
// afterwards finds the data flushed.
inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

inline int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// One service of a test multiplex: video, audio and teletext (or audio
// only for radio) at PIDs from its PMT PID, events now and next.
inline tsgen::Service MakeService(uint16_t id, const std::string &name, uint16_t lcn, bool radio, bool h264 = false) {
  tsgen::Service service;
  service.service_id = id;
  // Only the low byte of the id counts: service 1 gets PMT PID 0x110, video 0x111, audio 0x112 and
  // teletext 0x113. Services of one multiplex therefore need different low bytes; 0x0001 and
  // 0x0101 would share their PIDs. The highest PMT PID is 0x10F0, within the 13 bits of a PID.
  service.pmt_pid = static_cast<uint16_t>(0x100 + (id & 0xFF) * 0x10);
  service.name = name;
  service.provider = "Test";
  service.lcn = lcn;
  // radio takes precedence over h264: a radio service gets 0x02 and no video component, whatever
  // h264 says.
  service.service_type = radio ? 0x02 : (h264 ? 0x19 : 0x01);
  uint16_t pid = service.pmt_pid;
  if (!radio) {
    tsgen::Component video;
    video.type = h264 ? tsgen::StreamType::H264Video : tsgen::StreamType::Mpeg2Video;
    video.pid = static_cast<uint16_t>(pid + 1);
    video.component_tag = 1;
    service.components.push_back(video);
  }
  tsgen::Component audio;
  audio.type = tsgen::StreamType::MpegAudio;
  audio.pid = static_cast<uint16_t>(pid + 2);
  audio.language = "eng";
  audio.component_tag = 2;
  service.components.push_back(audio);
  if (!radio) {
    tsgen::Component teletext;
    teletext.type = tsgen::StreamType::Teletext;
    teletext.pid = static_cast<uint16_t>(pid + 3);
    teletext.language = "eng";
    teletext.component_tag = 3;
    service.components.push_back(teletext);
  }
  tsgen::Event now;
  // Two ids per service keep events apart: service 5 has 10 and 11. The cast wraps from service id
  // 0x8000 on, so 0x8001 would get the ids of service 1.
  now.event_id = static_cast<uint16_t>(id * 2);
  // The event spans -600 to 1200, so offset 0 lies inside it, and the next event begins exactly at
  // 1200 without a gap.
  now.start = -600;
  now.duration = 1800;
  now.name = name + " now";
  now.text = "What runs now";
  // Starts as a copy, so what is not overwritten below carries over: the duration stays 1800 and
  // this event ends at 3000.
  tsgen::Event next = now;
  next.event_id = static_cast<uint16_t>(id * 2 + 1);
  next.start = 1200;
  next.name = name + " next";
  next.text = "What runs next";
  service.events = {now, next};
  return service;
}

inline tsgen::Description MakeMultiplex(uint32_t khz, uint16_t tsid, std::vector<tsgen::Service> services,
                                        int64_t base_time) {
  tsgen::Description description;
  description.base_time = base_time;
  description.duration_ms = 2000;
  description.bitrate = 5000000;
  description.loop = true;
  description.network.transport_stream_id = tsid;
  // Callers count in kHz, the description in Hz: 506000 becomes 506000000. The product is formed
  // in 32 bits, which holds up to 4294967 kHz.
  description.network.frequency_hz = khz * 1000;
  description.network.name = "Test network";
  description.services = std::move(services);
  return description;
}

// khz sets the file name alone, 506000 giving 506000.ts; the frequency inside the stream comes
// from the description. Pass the same value here and to MakeMultiplex.
inline void WriteMultiplex(const std::string &folder, uint32_t khz, const tsgen::Description &description) {
  WriteBytes(folder + "/" + std::to_string(khz) + ".ts", tsgen::generate(description).ts);
}

// Client events as the callbacks got them, in arrival order.
class EventLog {
 public:
  // Registered by Start for each id in kEvents, with the fixture's log as user pointer. The lock
  // lets events arrive on another thread while a test waits in Take.
  static void Record(const zemta_event *event, void *user) {
    auto *log = static_cast<EventLog *>(user);
    const auto *bytes = reinterpret_cast<const uint8_t *>(event);
    std::lock_guard<std::mutex> hold(log->mutex_);
    // The event is copied as raw bytes of one fixed size, whatever its kind, because its real type
    // is known only to the caller of Take.
    log->events_.emplace_back(bytes, bytes + sizeof(zemta_event));
    log->changed_.notify_all();
  }

  // Removes and returns the oldest event with this id that match accepts, waiting up to limit for
  // one. Events passed over stay queued in their order, so a test can take different kinds in any
  // order. False means the time ran out; out may be null when only the arrival matters.
  template <typename T>
  bool Take(uint32_t id, T *out, std::chrono::milliseconds limit = 5000ms,
            const std::function<bool(const T &)> &match = nullptr) {
    std::unique_lock<std::mutex> hold(mutex_);
    // Runs with the mutex held, before the first wait and again after wake-ups. It erases what it
    // finds, so a successful Take consumes exactly one event.
    auto found = [&] {
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        uint32_t event_id;
        std::memcpy(&event_id, it->data(), sizeof event_id);
        if (event_id != id) continue;
        T record{};
        // T may be smaller or larger than the stored bytes: the copy stops at the shorter of the
        // two, and the rest of a larger T stays zero. T must be trivially copyable and begin with
        // the event id.
        std::memcpy(&record, it->data(), std::min(sizeof record, it->size()));
        if (match && !match(record)) continue;
        if (out) *out = record;
        events_.erase(it);
        return true;
      }
      return false;
    };
    // The predicate is checked even with a limit of 0 ms, which makes Take a plain poll; Scan uses
    // that to empty the queue.
    return changed_.wait_for(hold, limit, found);
  }

  // Leaves the events in place, so one that was counted can still be taken afterwards.
  size_t Count(uint32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t count = 0;
    for (auto &event : events_) {
      uint32_t event_id;
      std::memcpy(&event_id, event.data(), sizeof event_id);
      count += event_id == id;
    }
    return count;
  }

  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> events_;
};

// Looks up a registered interface by type and name; null when the query fails or no name matches.
// Record must be the struct that belongs to the type, as the cast is unchecked.
template <typename Record>
Record *FindInterface(uint32_t type, const char *name) {
  void **records = nullptr;
  uint32_t count = 0;
  if (pemu_manager_get_interfaces(type, &records, &count) != 0) return nullptr;
  Record *found = nullptr;
  for (uint32_t i = 0; i < count && !found; ++i) {
    auto *record = static_cast<Record *>(records[i]);
    if (std::strcmp(record->name, name) == 0) found = record;
  }
  // Frees just the array of pointers; the records stay with the manager, so the result remains
  // usable.
  pemu_mem_free(records);
  return found;
}

// The middleware on a scratch data folder with tunewell.so and dvb.so.
class MiddlewareTest : public ::testing::Test {
 protected:
  // Start registers a callback for these ids alone. A Take for an id not listed here would run
  // into its limit, so add new events here first.
  static constexpr uint32_t kEvents[] = {
      ZEMTA_EVENT_RECEIVER_ON,         ZEMTA_EVENT_RECEIVER_OFF,          ZEMTA_EVENT_RECEIVER_STATISTICS,
      ZEMTA_EVENT_DISCOVER_PROGRESS,   ZEMTA_EVENT_DISCOVER_FINISHED,     ZEMTA_EVENT_ESG_UPDATE_PROGRESS,
      ZEMTA_EVENT_SERVICES_CHANGED,    ZEMTA_EVENT_FEEDS_OPEN,            ZEMTA_EVENT_FEEDS_CLOSED,
      ZEMTA_EVENT_FEEDS_CHANGED,       ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED, ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED,
  };

  // Prepares folders and the tuner's settings but does not start the middleware, so a test can
  // write its multiplexes into tuner_ before calling Start.
  void SetUp() override {
    ::unsetenv("TUNEWELL_VTUNER");
    root_ = MakeScratchFolder("dvb_task");
    ASSERT_FALSE(root_.empty());
    data_ = root_ + "/data";
    lib_ = root_ + "/lib";
    tuner_ = data_ + "/vtuner";
    // tuner_ lies below data_, so this creates the data folder as well.
    std::filesystem::create_directories(tuner_);
    std::filesystem::create_directories(lib_);
    std::filesystem::create_symlink(TUNEWELL_PLUGIN_PATH, lib_ + "/tunewell.so");
    std::filesystem::create_symlink(DVB_PLUGIN_PATH, lib_ + "/dvb.so");
    WriteText(tuner_ + "/vtuner.ini", std::string("[device]\nname = ") + kTunerName +
                                          "\nrate = pcr\nspeed = 1\nlock_delay = 100\n");
    base_time_ = NowSeconds();
  }

  // The order matters: the reset reaches the plug-in only while it is loaded, and the middleware
  // must be down before its data folder is deleted. Using the error_code overload, a failed
  // removal does not throw.
  void TearDown() override {
    ResetVirtualTuner();
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The virtual tuner's faults (unplug, stall, signal) belong to the loaded
  // plug-in, which outlives a test: none is left for the next test.
  void ResetVirtualTuner() { VtunerControl("reset"); }

  // A command to the virtual tuner inside the loaded plug-in; -1 when the
  // plug-in is not loaded.
  int VtunerControl(const char *command) {
    // RTLD_NOLOAD yields a handle only if the plug-in is already in the process, so this call
    // never loads it. A handle obtained this way still adds a reference, which the dlclose below
    // gives back.
    void *module = dlopen((lib_ + "/tunewell.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) return -1;
    auto *control = reinterpret_cast<int (*)(const char *)>(dlsym(module, "tunewell_vtuner_control"));
    const int result = control ? control(command) : -1;
    dlclose(module);
    return result;
  }

  // Call after the multiplexes are written. A failed ASSERT here leaves only this method, not the
  // test body that called it.
  void Start() {
    std::vector<zemta_event_callback> callbacks;
    for (uint32_t id : kEvents) callbacks.push_back({id, EventLog::Record});
    ASSERT_EQ(0, zemta_init(&handle_, nullptr, data_.c_str(), lib_.c_str(), callbacks.data(),
                            static_cast<uint32_t>(callbacks.size()), &events_));
    zemta_allow_updates(handle_);
    // Setting the variable is enough, even to an empty value.
    if (std::getenv("DVB_TEST_LOG"))
      pemu_debug_set_level(PEMU_DEBUG_CATEGORY_ALL | PEMU_DEBUG_INFO | PEMU_DEBUG_WARN | PEMU_DEBUG_ERR |
                           PEMU_DEBUG_STDOUT);
    esg_ = FindInterface<pemu_esg_interface>(PEMU_INTERFACE_ESG, "DVB");
    device_ = FindInterface<pemu_device_interface>(PEMU_INTERFACE_DEVICE, TUNEWELL_DEVICE_INTERFACE_NAME);
    ASSERT_NE(nullptr, esg_);
    ASSERT_NE(nullptr, device_);
  }

  // Clearing the handle makes a second call harmless: a test may stop the middleware itself, or
  // Start it again on the same data folder, and TearDown still works.
  void Stop() {
    if (handle_) zemta_deinit(handle_);
    handle_ = nullptr;
  }

  // Request 13 with the virtual tuner; the frontend reports to the task.
  // Each frontend announces itself on its own thread: returns once all
  // `frontends` are on, so that the task knows every one of them.
  void SelectReceiver(int frontends = 1) {
    zemta_receiver_info info{};
    info.network_type = kTerrestrial;
    std::strcpy(info.name, kTunerName);
    std::strcpy(info.instance_id, "0");
    ASSERT_EQ(0, device_->execute(TUNEWELL_REQUEST_SELECT_RECEIVER, &info, device_->context));
    zemta_receiver_on_event on{};
    // Each pass consumes one event, so two frontends need two separate announcements, with up to
    // 10 seconds for each.
    for (int i = 0; i < frontends; ++i) {
      ASSERT_TRUE(events_.Take(ZEMTA_EVENT_RECEIVER_ON, &on, 10000ms)) << "frontend " << i << " of " << frontends;
      EXPECT_EQ(kProtocol, on.protocol);
      EXPECT_STREQ(kTunerName, on.name);
    }
  }

  // Scans the frequencies; the reports of finished frequencies in order.
  // Every report, those of progress alone among them, is kept in
  // scan_reports_.
  std::vector<zemta_discover_progress_event> Scan(const std::vector<uint32_t> &khz,
                                                  std::chrono::milliseconds limit = 20000ms) {
    std::vector<zemta_frequency_entry> entries;
    for (uint32_t f : khz) entries.push_back(zemta_frequency_entry{f, 8000, 0, 0, 0, 0, 0});
    zemta_frequency_list list{static_cast<uint32_t>(entries.size()), entries.data()};
    // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in a
    // method that returns one.
    EXPECT_EQ(0, zemta_discover_start(handle_, kProtocol, kTerrestrial, &list, 0));
    scan_reports_.clear();
    auto end = std::chrono::steady_clock::now() + limit;
    // Short waits of 50 ms let the loop notice the end of the scan soon after it comes. The
    // finished event is only counted, so the test can still take it; it must be taken or cleared
    // before another Scan, which would otherwise stop at once. Reaching the limit returns what has
    // arrived so far.
    while (std::chrono::steady_clock::now() < end) {
      zemta_discover_progress_event event{};
      if (events_.Take(ZEMTA_EVENT_DISCOVER_PROGRESS, &event, 50ms)) scan_reports_.push_back(event);
      if (events_.Count(ZEMTA_EVENT_DISCOVER_FINISHED) > 0) break;
    }
    // Reports queued before the finished event may still be waiting when the loop ends; they are
    // collected without further delay.
    zemta_discover_progress_event event{};
    while (events_.Take(ZEMTA_EVENT_DISCOVER_PROGRESS, &event, 0ms)) scan_reports_.push_back(event);
    std::vector<zemta_discover_progress_event> finished;
    for (const zemta_discover_progress_event &report : scan_reports_)
      if (report.frequency != 0) finished.push_back(report);
    return finished;
  }

  // The next report of a finished frequency; reports of progress alone
  // (frequency 0) are passed over.
  bool TakeFrequencyReport(zemta_discover_progress_event *event, std::chrono::milliseconds limit) {
    // Spelled out as std::function because Take deduces T from this argument too, and a bare
    // lambda would not match the parameter type.
    std::function<bool(const zemta_discover_progress_event &)> finished =
        [](const zemta_discover_progress_event &report) { return report.frequency != 0; };
    return events_.Take(ZEMTA_EVENT_DISCOVER_PROGRESS, event, limit, finished);
  }

  // The one DVB provider, activated; its database.
  pemu_db *Activate() {
    zemta_provider *providers = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(0, zemta_providers_get(handle_, &providers, &count));
    pemu_db *db = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      if (providers[i].protocol != kProtocol) continue;
      // Kept as a copy because the list is freed below; activation works on the copy, and
      // PostFeeds later reads its provider id.
      provider_ = providers[i];
      EXPECT_EQ(0, zemta_provider_activate(&provider_));
      db = provider_.slot ? provider_.slot->database : nullptr;
      break;
    }
    pemu_mem_free(providers);
    // Covers just the leading three fields of the event; Take copies no more than fits.
    struct {
      uint32_t id, progress, provider_id;
    } progress{};
    EXPECT_TRUE(events_.Take(ZEMTA_EVENT_ESG_UPDATE_PROGRESS, &progress, 5000ms));
    return db;
  }

  // The ids are copied into the vector and the middleware's array is freed. A failed call gives an
  // empty vector, the same as no services.
  std::vector<uint32_t> Services(pemu_db *db) {
    uint32_t *ids = nullptr;
    uint32_t count = 0;
    std::vector<uint32_t> result;
    if (esg_->services_get(db, &ids, &count) == 0) result.assign(ids, ids + count);
    pemu_mem_free(ids);
    return result;
  }

  std::string Text(pemu_db *db, uint32_t type, uint32_t attribute, uint32_t id) {
    char *text = nullptr;
    // Types count from 1 in the table while attributes index it directly, hence type - 1. An
    // attribute without a getter has a null entry.
    pemu_esg_attribute_getter getter = esg_->getters[type - 1][attribute];
    if (!getter || getter(db, id, &text) != 0 || !text) return std::string();
    std::string copy = text;
    pemu_mem_free(text);
    return copy;
  }

  // Returns -1 for a missing getter or a failed call, so a stored value of -1 cannot be told from
  // a failure.
  int32_t Int(pemu_db *db, uint32_t type, uint32_t attribute, uint32_t id) {
    int32_t value = -1;
    pemu_esg_attribute_getter getter = esg_->getters[type - 1][attribute];
    if (!getter || getter(db, id, &value) != 0) return -1;
    return value;
  }

  // Integer-array attributes (the service type): the first value.
  int32_t FirstOfArray(pemu_db *db, uint32_t type, uint32_t attribute, uint32_t id) {
    int32_t *array = nullptr;
    uint32_t count = 0;
    // A getter has a single output pointer, so the addresses of array and count travel in one
    // struct; the order of its members is part of that contract.
    struct {
      int32_t **array;
      uint32_t *count;
    } out{&array, &count};
    pemu_esg_attribute_getter getter = esg_->getters[type - 1][attribute];
    int32_t value = -1;
    if (getter && getter(db, id, &out) == 0 && array && count) value = array[0];
    pemu_mem_free(array);
    return value;
  }

  std::vector<uint32_t> Feeds(pemu_db *db, uint32_t service) {
    uint32_t *ids = nullptr;
    uint32_t count = 0;
    std::vector<uint32_t> result;
    if (esg_->feeds_get(db, PEMU_ESG_OBJECT_SERVICE, service, &ids, &count) == 0) result.assign(ids, ids + count);
    pemu_mem_free(ids);
    return result;
  }

  std::vector<uint32_t> Events(pemu_db *db, uint32_t service) {
    uint32_t *ids = nullptr;
    uint32_t count = 0;
    std::vector<uint32_t> result;
    if (esg_->program_events_get(db, service, &ids, &count) == 0) result.assign(ids, ids + count);
    pemu_mem_free(ids);
    return result;
  }

  // Posts a feeds request to the DVB task as the client API does.
  void PostFeeds(uint32_t message_id, pemu_db *db, const std::vector<uint32_t> &feeds, uint32_t cookie) {
    pemu_esg_feeds_request request{};
    request.header.message_id = message_id;
    request.header.sender_task = PEMU_QUEUE_CLIENT;
    request.protocol = kProtocol;
    // Comes from provider_, so Activate has to run before any feeds request.
    request.provider_id = provider_.provider_id;
    for (size_t i = 0; i < feeds.size() && i < PEMU_ESG_FEEDS_MAX_IDS; ++i) request.feed_ids[i] = feeds[i];
    request.count = static_cast<uint32_t>(feeds.size());
    request.database = db;
    request.user_value = cookie;
    ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_DVB, &request.header, sizeof request, 1));
  }

  std::string root_, data_, lib_, tuner_;
  int64_t base_time_ = 0;
  zemta_handle handle_ = nullptr;
  // The middleware holds a pointer to this log from Start until Stop, so the log has to outlive
  // the handle; TearDown stops it before the members are destroyed.
  EventLog events_;
  std::vector<zemta_discover_progress_event> scan_reports_;
  // Null until Start succeeds; the getters and list helpers above dereference it unchecked.
  pemu_esg_interface *esg_ = nullptr;
  pemu_device_interface *device_ = nullptr;
  zemta_provider provider_{};
};

// Attribute ids of the ESG getters.
constexpr uint32_t kAttrName = 22;
constexpr uint32_t kAttrDescription = 16;
// Read this one with FirstOfArray: Int hands the getter the address of a single integer, not the
// array and count pair.
constexpr uint32_t kAttrServiceType = 25;
constexpr uint32_t kAttrNumber = 41;
constexpr uint32_t kAttrStartTime = 2;
constexpr uint32_t kAttrFeedType = 26;
constexpr uint32_t kAttrPid = 40;

}  // namespace dvbtask_test

#endif
