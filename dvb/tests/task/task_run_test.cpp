// The DVB task with an active provider: feeds, programme guide updates,
// statistics, receiver loss and a new version of a multiplex.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "task_test_support.h"

using namespace dvbtask_test;

namespace {

constexpr uint32_t kKhz = 474000;
constexpr uint32_t kCookie = 77;

class RunTest : public MiddlewareTest {
 protected:
  void SetUp() override {
    MiddlewareTest::SetUp();
    description_ = MakeMultiplex(
        kKhz, 1, {MakeService(0x101, "Alpha One", 1, false), MakeService(0x102, "Alpha Two", 2, false, true)},
        base_time_);
    WriteMultiplex(tuner_, kKhz, description_);
  }

  // The multiplexes scanned, each found, and the result activated.
  void ScanAndActivate(const std::vector<uint32_t> &khz = {kKhz}) {
    Start();
    SelectReceiver();
    ASSERT_EQ(khz.size(), Scan(khz).size());
    zemta_discover_finished_event finished{};
    ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_FINISHED, &finished, 1000ms));
    db_ = Activate();
    ASSERT_NE(nullptr, db_);
  }

  uint32_t ServiceNamed(const std::string &name) {
    for (uint32_t id : Services(db_))
      if (Text(db_, PEMU_ESG_OBJECT_SERVICE, kAttrName, id) == name) return id;
    return 0;
  }

  // Feed ids by feed type (1 audio, 2 video, 11 teletext) with their PIDs.
  std::map<int32_t, std::pair<uint32_t, int32_t>> FeedsByType(uint32_t service) {
    std::map<int32_t, std::pair<uint32_t, int32_t>> feeds;
    for (uint32_t feed : Feeds(db_, service))
      feeds[Int(db_, PEMU_ESG_OBJECT_FEED, kAttrFeedType, feed)] = {feed, Int(db_, PEMU_ESG_OBJECT_FEED, kAttrPid, feed)};
    return feeds;
  }

  // Opens video and audio of the service; the answer's status.
  uint32_t OpenFeeds(uint32_t service) {
    auto feeds = FeedsByType(service);
    PostFeeds(PEMU_ESG_FEEDS_OPEN_REQUEST, db_, {feeds[2].first, feeds[1].first}, kCookie);
    struct {
      uint32_t id, status, cookie;
    } answer{};
    EXPECT_TRUE(events_.Take(ZEMTA_EVENT_FEEDS_OPEN, &answer, 5000ms));
    EXPECT_EQ(kCookie, answer.cookie);
    return answer.status;
  }

  int (*VtunerControl())(const char *) {
    void *module = dlopen((lib_ + "/tunewell.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) return nullptr;
    auto *control = reinterpret_cast<int (*)(const char *)>(dlsym(module, "tunewell_vtuner_control"));
    dlclose(module);
    return control;
  }

  std::string ReadLog() {
    std::ifstream in(data_ + "/debug.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Feed type to PID of the feeds of the service the client API lists
  // under the name; empty when it lists none.
  std::map<int32_t, int32_t> ClientFeedsOf(const std::string &name) {
    std::map<int32_t, int32_t> pids;
    zemta_esg_object *services = nullptr;
    uint32_t count = 0;
    if (zemta_services_get(&provider_, &services, &count) != 0) return pids;
    for (uint32_t i = 0; i < count; ++i) {
      char *text = nullptr;
      bool named = zemta_attribute_get_str(&services[i], ZEMTA_ATTRIBUTE_NAME, &text) == 0 && text && name == text;
      pemu_mem_free(text);
      if (!named) continue;
      zemta_esg_object *feeds = nullptr;
      uint32_t feed_count = 0;
      if (zemta_esg_object_feeds_get(&services[i], &feeds, &feed_count) != 0) continue;
      for (uint32_t f = 0; f < feed_count; ++f) {
        int32_t type = -1, pid = -1;
        zemta_attribute_get_int(&feeds[f], ZEMTA_ATTRIBUTE_FEED_TYPE, &type);
        zemta_attribute_get_int(&feeds[f], ZEMTA_ATTRIBUTE_PID, &pid);
        pids[type] = pid;
      }
      pemu_mem_free(feeds);
    }
    pemu_mem_free(services);
    return pids;
  }

  tsgen::Description description_;
  pemu_db *db_ = nullptr;
};

TEST_F(RunTest, FeedsOpenAndTheGuideArrivesWithStatistics) {
  ASSERT_NO_FATAL_FAILURE(ScanAndActivate());
  uint32_t service = ServiceNamed("Alpha One");
  ASSERT_NE(0u, service);
  auto feeds = FeedsByType(service);
  const std::vector<tsgen::Component> &components = description_.services[0].components;
  EXPECT_EQ(components[0].pid, feeds[2].second);   // video
  EXPECT_EQ(components[1].pid, feeds[1].second);   // audio
  EXPECT_EQ(components[2].pid, feeds[11].second);  // teletext

  ASSERT_EQ(0u, OpenFeeds(service));

  // Every EIT table is monitored; the report comes with the periodic timer.
  struct {
    uint32_t id, provider_id, count, ids[32];
  } changed{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED, &changed, 25000ms));
  EXPECT_EQ(provider_.provider_id, changed.provider_id);
  EXPECT_GE(changed.count, 1u);
  std::map<std::string, int32_t> starts;
  for (uint32_t event : Events(db_, service))
    starts[Text(db_, PEMU_ESG_OBJECT_PROGRAM_EVENT, kAttrName, event)] =
        Int(db_, PEMU_ESG_OBJECT_PROGRAM_EVENT, kAttrStartTime, event);
  ASSERT_EQ(1u, starts.count("Alpha One now"));
  ASSERT_EQ(1u, starts.count("Alpha One next"));
  EXPECT_EQ(base_time_ - 600, starts["Alpha One now"]);
  EXPECT_EQ(base_time_ + 1200, starts["Alpha One next"]);

  // The guide through the client API.
  zemta_esg_object service_object{PEMU_ESG_OBJECT_SERVICE, service, provider_.slot};
  zemta_esg_object *events = nullptr;
  uint32_t event_count = 0;
  ASSERT_EQ(0, zemta_program_events_get(&service_object, &events, &event_count));
  std::set<std::string> client_names;
  for (uint32_t i = 0; i < event_count; ++i) {
    char *name = nullptr;
    if (zemta_attribute_get_str(&events[i], ZEMTA_ATTRIBUTE_NAME, &name) == 0 && name) client_names.insert(name);
    pemu_mem_free(name);
  }
  pemu_mem_free(events);
  EXPECT_EQ(1u, client_names.count("Alpha One now"));
  EXPECT_EQ(1u, client_names.count("Alpha One next"));

  zemta_receiver_statistics_event statistics{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_RECEIVER_STATISTICS, &statistics, 5000ms));
  EXPECT_EQ(kKhz, statistics.statistics.frequency);
  EXPECT_EQ(1u, statistics.statistics.locked);
  EXPECT_EQ(100u, statistics.statistics.quality);
  EXPECT_EQ(80u, statistics.statistics.strength);

  // Feeds of another service of the same multiplex: no new tune, the
  // monitoring filters stay.
  pemu_debug_set_level(PEMU_DEBUG_CATEGORY_DVB_TASK | PEMU_DEBUG_INFO | PEMU_DEBUG_FILE);
  uint32_t other = ServiceNamed("Alpha Two");
  ASSERT_NE(0u, other);
  EXPECT_EQ(0u, OpenFeeds(other));
  pemu_debug_set_level(0);
  std::string log = ReadLog();
  EXPECT_NE(std::string::npos, log.find("NO need to tune")) << log;
  EXPECT_EQ(std::string::npos, log.find("filters: need to tune"));
  EXPECT_EQ(std::string::npos, log.find("Remove Section filter"));

  // ESG filtering off: the monitored frontend's EIT filter narrows to
  // present/following.
  size_t seen = ReadLog().size();
  pemu_debug_set_level(PEMU_DEBUG_CATEGORY_DVB_TASK | PEMU_DEBUG_CATEGORY_TUNER | PEMU_DEBUG_INFO | PEMU_DEBUG_FILE);
  ASSERT_EQ(0, zemta_property_set(handle_, ZEMTA_PROPERTY_ESG_FILTERING, "false"));
  bool narrowed = false;
  for (int i = 0; i < 50 && !narrowed; ++i) {
    std::this_thread::sleep_for(100ms);
    narrowed = ReadLog().find("flt: Add Section filter pid 0x0012, table_id 0x4e", seen) != std::string::npos;
  }
  pemu_debug_set_level(0);
  EXPECT_TRUE(narrowed) << ReadLog().substr(seen);
  EXPECT_NE(std::string::npos, ReadLog().find("property: ESG filttering disabled", seen));

  auto audio_only = FeedsByType(service);
  PostFeeds(PEMU_ESG_FEEDS_CLOSE_REQUEST, db_, {audio_only[2].first, audio_only[1].first}, kCookie + 1);
  struct {
    uint32_t id, status, cookie;
  } closed{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_FEEDS_CLOSED, &closed, 5000ms));
  EXPECT_EQ(0u, closed.status);
  EXPECT_EQ(kCookie + 1, closed.cookie);
}

TEST_F(RunTest, UnplugInRunTakesTheReceiverOffPathAndReplugRunsClean) {
  ASSERT_NO_FATAL_FAILURE(ScanAndActivate());
  uint32_t service = ServiceNamed("Alpha One");
  ASSERT_NE(0u, service);
  ASSERT_EQ(0u, OpenFeeds(service));
  auto control = VtunerControl();
  ASSERT_NE(nullptr, control);

  ASSERT_EQ(0, control("unplug 0"));
  ASSERT_TRUE(events_.Take<zemta_event>(ZEMTA_EVENT_RECEIVER_OFF, nullptr, 5000ms));
  ASSERT_EQ(0, control("replug 0"));
  zemta_receiver_on_event on{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_RECEIVER_ON, &on, 8000ms));
  // Sections keep coming for a while from the rebuilt frontend: none may
  // reach a filter record freed at the unplug.
  std::this_thread::sleep_for(1500ms);

  // The task is back in IDLE with the new frontend: a scan works.
  events_.Clear();
  std::vector<zemta_discover_progress_event> progress = Scan({kKhz});
  ASSERT_EQ(1u, progress.size());
  EXPECT_EQ(2u, progress[0].name_count);
}

// A new version of the multiplex replaces the file in place, as a live
// broadcast changes: SDT and PMT versions go up, a service is added and an
// event renamed.
TEST_F(RunTest, NewVersionOfTheMultiplexBringsChangeEventsAndTheNewData) {
  ASSERT_NO_FATAL_FAILURE(ScanAndActivate());
  uint32_t service = ServiceNamed("Alpha One");
  ASSERT_NE(0u, service);
  ASSERT_EQ(0u, OpenFeeds(service));
  ASSERT_TRUE(events_.Take<zemta_event>(ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED, nullptr, 25000ms));
  events_.Clear();

  tsgen::Description next = description_;
  next.version = 2;
  next.services[0].events[0].name = "Alpha One changed";
  next.services.push_back(MakeService(0x103, "Alpha Three", 3, false));
  std::vector<uint8_t> bytes = tsgen::generate(next).ts;
  std::string path = tuner_ + "/" + std::to_string(kKhz) + ".ts";
  // The same length, so a reader of the old file never meets its end early.
  size_t size = std::filesystem::file_size(path);
  ASSERT_EQ(0u, size % 188);
  while (bytes.size() < size) bytes.insert(bytes.end(), {0x47, 0x1F, 0xFF, 0x10}), bytes.resize(bytes.size() + 184, 0xFF);
  bytes.resize(size);
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  auto control = VtunerControl();
  ASSERT_NE(nullptr, control);
  ASSERT_EQ(0, control("reload"));

  ASSERT_TRUE(events_.Take<zemta_event>(ZEMTA_EVENT_SERVICES_CHANGED, nullptr, 15000ms));
  ASSERT_TRUE(events_.Take<zemta_event>(ZEMTA_EVENT_FEEDS_CHANGED, nullptr, 15000ms));
  ASSERT_TRUE(events_.Take<zemta_event>(ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED, nullptr, 25000ms));

  std::set<std::string> names;
  for (uint32_t event : Events(db_, service)) names.insert(Text(db_, PEMU_ESG_OBJECT_PROGRAM_EVENT, kAttrName, event));
  EXPECT_EQ(1u, names.count("Alpha One changed"));
  EXPECT_EQ(0u, names.count("Alpha One now"));
  pemu_db_result *rows = nullptr;
  ASSERT_EQ(0, pemu_db_execute(db_, "SELECT * FROM program_text WHERE program_text.name = 'Alpha Three';", &rows));
  uint32_t count = 0;
  pemu_db_result_num_rows(rows, &count);
  pemu_db_result_free(rows);
  EXPECT_EQ(1u, count);

  // The added service comes back from the client API with its feeds.
  std::map<int32_t, int32_t> pids;  // feed type to PID
  for (int i = 0; i < 20 && pids.size() < 3; ++i) {
    pids = ClientFeedsOf("Alpha Three");
    if (pids.size() < 3) events_.Take<zemta_event>(ZEMTA_EVENT_FEEDS_CHANGED, nullptr, 1000ms);
  }
  const std::vector<tsgen::Component> &components = next.services[2].components;
  EXPECT_EQ((std::map<int32_t, int32_t>{{2, components[0].pid}, {1, components[1].pid}, {11, components[2].pid}}),
            pids);
}

// The longest section an EIT may have (4096 bytes) reaches the database
// through the tuner's section messages and the task's filters.
TEST_F(RunTest, MaximalEitSectionArrivesInTheProviderDatabase) {
  description_.big_section = true;
  WriteMultiplex(tuner_, kKhz, description_);
  ASSERT_NO_FATAL_FAILURE(ScanAndActivate());
  uint32_t service = ServiceNamed("Alpha One");
  ASSERT_NE(0u, service);
  ASSERT_EQ(0u, OpenFeeds(service));
  std::vector<uint8_t> big;
  for (const tsgen::Section &section : tsgen::generate(description_).sections)
    if (section.bytes.size() == 4096) big = section.bytes;
  ASSERT_EQ(4096u, big.size());

  auto fillers = [&] {
    pemu_db_result *rows = nullptr;
    uint32_t count = 0;
    if (pemu_db_execute(db_, "SELECT * FROM events_text WHERE events_text.name = 'Filler 0';", &rows) == 0)
      pemu_db_result_num_rows(rows, &count);
    pemu_db_result_free(rows);
    return count;
  };
  for (int i = 0; i < 3 && fillers() == 0; ++i)
    events_.Take<zemta_event>(ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED, nullptr, 25000ms);
  EXPECT_EQ(1u, fillers());
}

// The description reads the short text, the extended text and its items,
// also when the first extended descriptor carries only items.
TEST_F(RunTest, TheDescriptionHoldsShortTextExtendedTextAndItemsWhereverTheyStart) {
  for (tsgen::Event &event : description_.services[0].events) {
    event.items = {{"Director", "Anna Beispiel"}, {"Cast", "Team South"}};
    event.extended_text = "A film about a walk in the hills.";
  }
  description_.services[0].events[0].items_alone = true;
  WriteMultiplex(tuner_, kKhz, description_);
  ASSERT_NO_FATAL_FAILURE(ScanAndActivate());
  uint32_t service = ServiceNamed("Alpha One");
  ASSERT_NE(0u, service);
  ASSERT_EQ(0u, OpenFeeds(service));

  std::map<std::string, std::string> descriptions;
  for (int i = 0; i < 3 && descriptions.size() < 2; ++i) {
    events_.Take<zemta_event>(ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED, nullptr, 25000ms);
    descriptions.clear();
    for (uint32_t event : Events(db_, service))
      descriptions[Text(db_, PEMU_ESG_OBJECT_PROGRAM_EVENT, kAttrName, event)] =
          Text(db_, PEMU_ESG_OBJECT_PROGRAM_EVENT, kAttrDescription, event);
  }
  const std::string items = "A film about a walk in the hills.\nDirector: Anna Beispiel\nCast: Team South";
  EXPECT_EQ("What runs now\n" + items, descriptions["Alpha One now"]);
  EXPECT_EQ("What runs next\n" + items, descriptions["Alpha One next"]);
}

// More than 32 services with new events in one period: one report with
// count 0, which tells clients to read every service again.
TEST_F(RunTest, MoreThanThirtyTwoChangedServicesAreReportedWithoutIds) {
  std::vector<tsgen::Service> services;
  for (uint16_t i = 0; i < 33; ++i) {
    tsgen::Service radio = MakeService(static_cast<uint16_t>(0x101 + i), "Radio " + std::to_string(i + 1),
                                       static_cast<uint16_t>(i + 1), true);
    for (tsgen::Component &component : radio.components) component.bitrate = 32000;
    services.push_back(radio);
  }
  description_ = MakeMultiplex(kKhz, 1, services, base_time_);
  WriteMultiplex(tuner_, kKhz, description_);
  ASSERT_NO_FATAL_FAILURE(ScanAndActivate());
  ASSERT_EQ(33u, Services(db_).size());
  uint32_t service = ServiceNamed("Radio 1");
  ASSERT_NE(0u, service);
  auto feeds = FeedsByType(service);
  PostFeeds(PEMU_ESG_FEEDS_OPEN_REQUEST, db_, {feeds[1].first}, kCookie);
  struct {
    uint32_t id, status, cookie;
  } answer{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_FEEDS_OPEN, &answer, 5000ms));
  ASSERT_EQ(0u, answer.status);
  struct {
    uint32_t id, provider_id, count;
  } changed{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED, &changed, 25000ms));
  EXPECT_EQ(provider_.provider_id, changed.provider_id);
  EXPECT_EQ(0u, changed.count);
}

// More programs than the demultiplexer has PIDs: the guide of the
// multiplex still arrives while a feed is open.
TEST_F(RunTest, AMultiplexOfTwoHundredServicesStillBringsItsGuide) {
  std::vector<tsgen::Service> services;
  for (uint16_t i = 0; i < 200; ++i) {
    tsgen::Service radio = MakeService(static_cast<uint16_t>(0x101 + i), "Radio " + std::to_string(i + 1),
                                       static_cast<uint16_t>(i + 1), true);
    radio.pmt_pid = static_cast<uint16_t>(0x100 + 2 * i);
    radio.components.resize(1);
    radio.components[0].pid = static_cast<uint16_t>(radio.pmt_pid + 1);
    radio.components[0].bitrate = 16000;
    services.push_back(radio);
  }
  description_ = MakeMultiplex(kKhz, 1, services, base_time_);
  description_.bitrate = 15000000;
  WriteMultiplex(tuner_, kKhz, description_);
  ASSERT_NO_FATAL_FAILURE(ScanAndActivate());
  ASSERT_EQ(200u, Services(db_).size());
  uint32_t service = ServiceNamed("Radio 200");
  ASSERT_NE(0u, service);
  auto feeds = FeedsByType(service);
  PostFeeds(PEMU_ESG_FEEDS_OPEN_REQUEST, db_, {feeds[1].first}, kCookie);
  struct {
    uint32_t id, status, cookie;
  } answer{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_FEEDS_OPEN, &answer, 5000ms));
  ASSERT_EQ(0u, answer.status);
  ASSERT_TRUE(events_.Take<zemta_event>(ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED, nullptr, 25000ms));

  // The last program's PMT, past the demultiplexer's PIDs, gains a stream
  // in a new version: the watch comes round to it.
  constexpr uint16_t kAddedPid = 0x1F00;
  tsgen::Description next = description_;
  next.version = 2;
  tsgen::Component added = next.services.back().components[0];
  added.pid = kAddedPid;
  next.services.back().components.push_back(added);
  std::vector<uint8_t> bytes = tsgen::generate(next).ts;
  std::string path = tuner_ + "/" + std::to_string(kKhz) + ".ts";
  size_t size = std::filesystem::file_size(path);
  while (bytes.size() < size) bytes.insert(bytes.end(), {0x47, 0x1F, 0xFF, 0x10}), bytes.resize(bytes.size() + 184, 0xFF);
  bytes.resize(size);
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  auto control = VtunerControl();
  ASSERT_NE(nullptr, control);
  ASSERT_EQ(0, control("reload"));
  auto pids = [&] {
    std::set<int32_t> found;
    for (uint32_t feed : Feeds(db_, service)) found.insert(Int(db_, PEMU_ESG_OBJECT_FEED, kAttrPid, feed));
    return found;
  };
  // A hang guard: each pass of the task, every 10 s, turns the PMT watch
  // once; the other programs' changes bring events meanwhile.
  const auto limit = std::chrono::steady_clock::now() + 90s;
  while (pids().count(kAddedPid) == 0 && std::chrono::steady_clock::now() < limit)
    events_.Take<zemta_event>(ZEMTA_EVENT_FEEDS_CHANGED, nullptr, 1000ms);
  EXPECT_EQ(1u, pids().count(kAddedPid));
}

// Packets of a feed as its listener got them.
struct FeedPackets {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> packets;
  static void Receive(const uint8_t *packet, uint32_t length, void *user) {
    auto *self = static_cast<FeedPackets *>(user);
    std::lock_guard<std::mutex> hold(self->mutex);
    self->packets.emplace_back(packet, packet + length);
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return packets.size();
  }
};

uint16_t PidOf(const uint8_t *packet) { return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]); }

// The demultiplexer relays the packets of a PID that carry payload.
bool CarriesPayload(const uint8_t *packet) { return (packet[3] & 0x10) != 0; }

// Feeds of a service on another multiplex, opened with a listener already
// on them as a player's: they get that multiplex from the tuner's first
// block on (the file's first PAT, PMT and video packets, none left out) and
// nothing of the one before, though both carry the same PIDs.
TEST_F(RunTest, FeedsOnAnotherMultiplexStartAtItsFirstPacket) {
  constexpr uint32_t kOtherKhz = 482000;
  tsgen::Description other = MakeMultiplex(kOtherKhz, 2, {MakeService(0x201, "Beta One", 3, false)}, base_time_);
  const std::vector<uint8_t> other_ts = tsgen::generate(other).ts;
  WriteBytes(tuner_ + "/" + std::to_string(kOtherKhz) + ".ts", other_ts);
  ASSERT_NO_FATAL_FAILURE(ScanAndActivate({kKhz, kOtherKhz}));

  uint32_t alpha = ServiceNamed("Alpha One");
  ASSERT_NE(0u, alpha);
  ASSERT_EQ(0u, OpenFeeds(alpha));
  auto alpha_feeds = FeedsByType(alpha);
  PostFeeds(PEMU_ESG_FEEDS_CLOSE_REQUEST, db_, {alpha_feeds[2].first, alpha_feeds[1].first}, kCookie + 1);
  ASSERT_TRUE(events_.Take<zemta_event>(ZEMTA_EVENT_FEEDS_CLOSED, nullptr, 5000ms));

  uint32_t beta = ServiceNamed("Beta One");
  ASSERT_NE(0u, beta);
  const tsgen::Service &service = other.services[0];
  auto beta_feeds = FeedsByType(beta);
  ASSERT_EQ(service.components[0].pid, beta_feeds[2].second);
  auto *stream = FindInterface<pemu_stream_delivery_interface>(PEMU_INTERFACE_STREAM_DELIVERY, "BDA DVB");
  ASSERT_NE(nullptr, stream);
  FeedPackets video;
  const uint32_t video_feed = beta_feeds[2].first;
  ASSERT_EQ(0, stream->attach(&video_feed, 1, FeedPackets::Receive, &video));
  ASSERT_EQ(0u, OpenFeeds(beta));

  // The video feed carries the PAT and the service's PMT too.
  const std::set<uint16_t> pids = {0, service.pmt_pid, service.components[0].pid};
  std::vector<std::vector<uint8_t>> expected;
  for (size_t at = 0; at + 188 <= other_ts.size() && expected.size() < 300; at += 188)
    if (pids.count(PidOf(&other_ts[at])) && CarriesPayload(&other_ts[at]))
      expected.emplace_back(other_ts.begin() + at, other_ts.begin() + at + 188);
  ASSERT_EQ(300u, expected.size());
  for (int i = 0; i < 100 && video.Count() < expected.size(); ++i) std::this_thread::sleep_for(50ms);
  stream->detach(&video_feed, 1, FeedPackets::Receive, &video);
  std::lock_guard<std::mutex> hold(video.mutex);
  ASSERT_GE(video.packets.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(expected[i], video.packets[i]) << "packet " << i << " of the feed, PID 0x" << std::hex
                                             << PidOf(video.packets[i].data());
  }
}

// A tune that fails answers the feeds with a failure and leaves no filter
// of theirs behind: the feeds of the multiplex opened next flow, and the
// failed ones, though they have the same PIDs, get nothing.
TEST_F(RunTest, AFailedTuneLeavesNoFeedBehind) {
  constexpr uint32_t kOtherKhz = 482000;
  WriteMultiplex(tuner_, kOtherKhz, MakeMultiplex(kOtherKhz, 2, {MakeService(0x201, "Beta One", 3, false)}, base_time_));
  ASSERT_NO_FATAL_FAILURE(ScanAndActivate({kKhz, kOtherKhz}));
  std::filesystem::remove(tuner_ + "/" + std::to_string(kOtherKhz) + ".ts");
  WriteText(tuner_ + "/vtuner.ini", std::string("[device]\nname = ") + kTunerName +
                                        "\nrate = pcr\nspeed = 1\nlock_delay = 100\nmissing = tune_error\n");
  auto control = VtunerControl();
  ASSERT_NE(nullptr, control);
  ASSERT_EQ(0, control("reload"));

  auto *stream = FindInterface<pemu_stream_delivery_interface>(PEMU_INTERFACE_STREAM_DELIVERY, "BDA DVB");
  ASSERT_NE(nullptr, stream);
  uint32_t beta = ServiceNamed("Beta One");
  uint32_t alpha = ServiceNamed("Alpha One");
  ASSERT_NE(0u, beta);
  ASSERT_NE(0u, alpha);
  FeedPackets failed, opened;
  const uint32_t failed_feed = FeedsByType(beta)[2].first;
  const uint32_t opened_feed = FeedsByType(alpha)[2].first;
  ASSERT_EQ(0, stream->attach(&failed_feed, 1, FeedPackets::Receive, &failed));
  ASSERT_EQ(0, stream->attach(&opened_feed, 1, FeedPackets::Receive, &opened));
  EXPECT_EQ(1u, OpenFeeds(beta));
  EXPECT_EQ(0u, OpenFeeds(alpha));
  for (int i = 0; i < 100 && opened.Count() < 200; ++i) std::this_thread::sleep_for(50ms);
  stream->detach(&failed_feed, 1, FeedPackets::Receive, &failed);
  stream->detach(&opened_feed, 1, FeedPackets::Receive, &opened);
  EXPECT_GE(opened.Count(), 200u);
  EXPECT_EQ(0u, failed.Count());
}

}  // namespace
