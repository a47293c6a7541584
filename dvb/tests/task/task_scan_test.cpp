// Channel scan end to end: the manager loads tunewell.so and dvb.so, the
// virtual tuner plays generated multiplexes, the client scans.
#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <set>

#include "task_test_support.h"

using namespace dvbtask_test;

namespace {

constexpr uint32_t kFirstKhz = 474000;
constexpr uint32_t kSecondKhz = 482000;
constexpr uint32_t kEmptyKhz = 490000;
constexpr uint32_t kNoSdtKhz = 538000;
const tsgen::Network kNetwork;  // tsgen's network, as MakeMultiplex leaves it

class ChannelScanTest : public MiddlewareTest {
 protected:
  void SetUp() override {
    MiddlewareTest::SetUp();
    // Now and next as seldom as allowed: they come after the other tables.
    tsgen::Description first =
        MakeMultiplex(kFirstKhz, 1,
                      {MakeService(0x101, "Alpha One", 1, false), MakeService(0x102, "Alpha Two", 2, false, true)},
                      base_time_);
    first.repetition.eit_present_following = 2000;
    WriteMultiplex(tuner_, kFirstKhz, first);
    WriteMultiplex(tuner_, kSecondKhz,
                   MakeMultiplex(kSecondKhz, 2,
                                 {MakeService(0x201, "Beta Radio", 3, true), MakeService(0x202, "Beta News", 4, false)},
                                 base_time_));
  }

  // The frontend the task's log says a scan started on; -1 when no scan
  // started within the limit.
  int ScanningFrontend(std::chrono::milliseconds limit) {
    static const std::string kStarted = "starting discovery: frontend ";
    auto end = std::chrono::steady_clock::now() + limit;
    do {
      std::ifstream in(data_ + "/debug.log");
      std::string line;
      while (std::getline(in, line)) {
        size_t at = line.find(kStarted);
        if (at != std::string::npos) return std::atoi(line.c_str() + at + kStarted.size());
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return -1;
  }

  // count services of one audio stream each, "<prefix> <i>" numbered from 1,
  // without a schedule.
  static std::vector<tsgen::Service> Crowd(int count, uint16_t first_id, const std::string &prefix) {
    std::vector<tsgen::Service> services;
    for (int i = 0; i < count; ++i) {
      tsgen::Service service;
      service.service_id = static_cast<uint16_t>(first_id + i);
      service.pmt_pid = static_cast<uint16_t>(0x100 + 2 * i);
      service.name = prefix + " " + std::to_string(i);
      service.provider = "Test";
      service.lcn = static_cast<uint16_t>(i + 1);
      service.service_type = 0x02;
      tsgen::Component audio;
      audio.type = tsgen::StreamType::MpegAudio;
      audio.pid = static_cast<uint16_t>(service.pmt_pid + 1);
      audio.bitrate = 16000;
      service.components = {audio};
      service.eit_schedule = false;
      services.push_back(service);
    }
    return services;
  }

  void ScanServicesOverPatSections(int count, uint32_t per_section) {
    constexpr uint32_t kKhz = 522000;
    std::vector<tsgen::Service> services = Crowd(count, 0x2000, "Many");
    std::set<std::string> expected;
    for (const tsgen::Service &service : services) expected.insert(service.name);
    tsgen::Description many = MakeMultiplex(kKhz, 9, services, base_time_);
    many.bitrate = 15000000;
    many.pat_programs_per_section = per_section;
    WriteMultiplex(tuner_, kKhz, many);
    Start();
    SelectReceiver();
    std::vector<zemta_discover_progress_event> progress = Scan({kKhz}, 60000ms);
    ASSERT_EQ(1u, progress.size());
    pemu_db *db = Activate();
    ASSERT_NE(nullptr, db);
    std::set<std::string> found;
    for (uint32_t id : Services(db)) found.insert(Text(db, PEMU_ESG_OBJECT_SERVICE, kAttrName, id));
    EXPECT_EQ(expected, found);
  }

  // The one provider left, mounted, lists these services.
  void ExpectTheOnlyProviderToHold(const std::set<std::string> &expected) {
    zemta_provider *providers = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(0, zemta_providers_get(handle_, &providers, &count));
    ASSERT_EQ(1u, count);
    zemta_provider kept = providers[0];
    pemu_mem_free(providers);
    ASSERT_EQ(0, zemta_provider_mount(&kept));
    ASSERT_NE(nullptr, kept.slot->database);
    std::set<std::string> names;
    for (uint32_t service : Services(kept.slot->database))
      names.insert(Text(kept.slot->database, PEMU_ESG_OBJECT_SERVICE, kAttrName, service));
    EXPECT_EQ(expected, names);
  }

  // Reports in arrival order: the percent never falls, stays below 100
  // until the last, which ends the scan at 100.
  static void ExpectRisingToHundred(const std::vector<zemta_discover_progress_event> &reports) {
    ASSERT_FALSE(reports.empty());
    for (size_t i = 1; i < reports.size(); ++i)
      EXPECT_LE(reports[i - 1].progress, reports[i].progress) << "report " << i << " fell";
    for (size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_LT(reports[i].progress, 100u) << "report " << i;
    EXPECT_EQ(100u, reports.back().progress);
  }

  // PAT, PMT and NIT (with channel numbers 7 and 8), no SDT.
  tsgen::Description BareMultiplex() const {
    tsgen::Description bare = MakeMultiplex(
        kNoSdtKhz, 12, {MakeService(0x401, "Bare One", 7, false), MakeService(0x402, "Bare Two", 8, false)}, base_time_);
    bare.repetition.sdt = 0;
    return bare;
  }

  struct MultiplexRow {
    int32_t original_network_id = -1;
    int32_t nit_version = -1;
  };

  // Columns are unsigned: -1 reads back only as an unsigned value.
  static int32_t Column(pemu_db_result *result, const char *column) {
    int32_t value = -1;
    if (pemu_db_result_get_int(result, column, &value) == 0) return value;
    uint32_t unsigned_value = 0;
    if (pemu_db_result_get_uint(result, column, &unsigned_value) == 0) return static_cast<int32_t>(unsigned_value);
    return -1;
  }

  static std::vector<MultiplexRow> Multiplexes(pemu_db *db) {
    std::vector<MultiplexRow> rows;
    pemu_db_result *result = nullptr;
    if (pemu_db_execute(db, "SELECT * FROM multiplex;", &result) == 0) {
      while (pemu_db_result_next_row(result) == 0) {
        rows.push_back(MultiplexRow{Column(result, "on_id"), Column(result, "nit_version")});
      }
    }
    pemu_db_result_free(result);
    return rows;
  }

  static uint32_t ProgramRows(pemu_db *db) {
    pemu_db_result *result = nullptr;
    uint32_t count = 0;
    if (pemu_db_execute(db, "SELECT * FROM program;", &result) == 0) pemu_db_result_num_rows(result, &count);
    pemu_db_result_free(result);
    return count;
  }

  // The services' channel numbers, in rising order.
  std::vector<int32_t> Numbers(pemu_db *db) {
    std::vector<int32_t> numbers;
    for (uint32_t id : Services(db)) numbers.push_back(Int(db, PEMU_ESG_OBJECT_SERVICE, kAttrNumber, id));
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }

  static std::set<std::string> NamesOf(const zemta_discover_progress_event &event) {
    std::set<std::string> names;
    for (uint32_t i = 0; i < event.name_count && i < ZEMTA_DISCOVER_MAX_NAMES; ++i) names.insert(event.names[i]);
    return names;
  }
};

TEST_F(ChannelScanTest, ThreeFrequenciesReportProgressWithNamesAndFillTheProviderDatabase) {
  Start();
  SelectReceiver();
  // How long a scan takes is measured by bench/scan_bench.
  std::vector<zemta_discover_progress_event> progress = Scan({kFirstKhz, kEmptyKhz, kSecondKhz});
  zemta_discover_finished_event finished{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_FINISHED, &finished, 1000ms));
  EXPECT_EQ(kProtocol, finished.protocol);

  ASSERT_EQ(3u, progress.size());
  ExpectRisingToHundred(scan_reports_);
  // Reports of progress alone add no names and no frequency.
  for (const zemta_discover_progress_event &report : scan_reports_) {
    if (report.frequency == 0) {
      EXPECT_EQ(0u, report.name_count);
    }
  }
  EXPECT_EQ(kFirstKhz, progress[0].frequency);
  EXPECT_EQ(kEmptyKhz, progress[1].frequency);
  EXPECT_EQ(kSecondKhz, progress[2].frequency);
  EXPECT_EQ(1u, progress[0].constant);
  EXPECT_EQ((std::set<std::string>{"Alpha One", "Alpha Two"}), NamesOf(progress[0]));
  EXPECT_EQ(0u, progress[1].name_count);
  EXPECT_EQ((std::set<std::string>{"Beta Radio", "Beta News"}), NamesOf(progress[2]));

  pemu_db *db = Activate();
  ASSERT_NE(nullptr, db);
  std::vector<uint32_t> services = Services(db);
  ASSERT_EQ(4u, services.size());
  std::map<std::string, std::pair<int32_t, int32_t>> found;  // name -> number, type
  for (uint32_t id : services)
    found[Text(db, PEMU_ESG_OBJECT_SERVICE, kAttrName, id)] = {Int(db, PEMU_ESG_OBJECT_SERVICE, kAttrNumber, id),
                                                               FirstOfArray(db, PEMU_ESG_OBJECT_SERVICE, kAttrServiceType, id)};
  ASSERT_EQ(4u, found.size());
  EXPECT_EQ(1, found["Alpha One"].first);
  EXPECT_EQ(2, found["Alpha Two"].first);
  EXPECT_EQ(3, found["Beta Radio"].first);
  EXPECT_EQ(4, found["Beta News"].first);
  EXPECT_EQ(1, found["Alpha One"].second);  // television
  EXPECT_EQ(1, found["Alpha Two"].second);
  EXPECT_EQ(2, found["Beta Radio"].second);  // radio
  // The multiplexes scanned first keep their now and next as well.
  for (uint32_t id : services) {
    const std::string name = Text(db, PEMU_ESG_OBJECT_SERVICE, kAttrName, id);
    std::set<std::string> programmes;
    for (uint32_t event : Events(db, id)) programmes.insert(Text(db, PEMU_ESG_OBJECT_PROGRAM_EVENT, kAttrName, event));
    EXPECT_EQ(1u, programmes.count(name + " now")) << name;
    EXPECT_EQ(1u, programmes.count(name + " next")) << name;
  }

  // The same list through the client API.
  zemta_esg_object *objects = nullptr;
  uint32_t object_count = 0;
  ASSERT_EQ(0, zemta_services_get(&provider_, &objects, &object_count));
  std::set<std::string> client_names;
  for (uint32_t i = 0; i < object_count; ++i) {
    char *name = nullptr;
    int32_t number = -1;
    EXPECT_EQ(0, zemta_attribute_get_str(&objects[i], ZEMTA_ATTRIBUTE_NAME, &name));
    EXPECT_EQ(0, zemta_attribute_get_int(&objects[i], ZEMTA_ATTRIBUTE_NUMBER, &number));
    if (name) {
      EXPECT_EQ(found[name].first, number) << name;
      client_names.insert(name);
    }
    pemu_mem_free(name);
  }
  pemu_mem_free(objects);
  EXPECT_EQ((std::set<std::string>{"Alpha One", "Alpha Two", "Beta Radio", "Beta News"}), client_names);

  char *encoding = nullptr;
  EXPECT_EQ(0, zemta_provider_property_get(&provider_, ZEMTA_PROVIDER_PROPERTY_CHAR_ENCODING, &encoding));
  EXPECT_STREQ("UTF-8", encoding);
  pemu_mem_free(encoding);

  // A second scan of the same folder finds the same services again.
  progress = Scan({kFirstKhz, kEmptyKhz, kSecondKhz});
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_FINISHED, &finished, 1000ms));
  EXPECT_EQ(3u, progress.size());
  db = Activate();
  ASSERT_NE(nullptr, db);
  EXPECT_EQ(4u, Services(db).size());
}

// Now and next that come many times before the slow SDT is in still give
// every service its present and following events.
TEST_F(ChannelScanTest, NowAndNextSeenBeforeTheServiceTableStillFillEveryService) {
  constexpr uint32_t kKhz = 530000;
  tsgen::Description early = MakeMultiplex(
      kKhz, 7, {MakeService(0x301, "Early One", 1, false), MakeService(0x302, "Early Two", 2, false)}, base_time_);
  early.repetition.eit_present_following = 100;
  early.repetition.sdt = 2000;
  early.repetition.nit = 2000;
  WriteMultiplex(tuner_, kKhz, early);
  Start();
  SelectReceiver();
  ASSERT_EQ(1u, Scan({kKhz}).size());
  pemu_db *db = Activate();
  ASSERT_NE(nullptr, db);
  std::vector<uint32_t> services = Services(db);
  ASSERT_EQ(2u, services.size());
  for (uint32_t id : services) {
    const std::string name = Text(db, PEMU_ESG_OBJECT_SERVICE, kAttrName, id);
    std::set<std::string> programmes;
    for (uint32_t event : Events(db, id)) programmes.insert(Text(db, PEMU_ESG_OBJECT_PROGRAM_EVENT, kAttrName, event));
    EXPECT_EQ(1u, programmes.count(name + " now")) << name;
    EXPECT_EQ(1u, programmes.count(name + " next")) << name;
  }
}

TEST_F(ChannelScanTest, CancelEndsTheScanWithFinishedAndTheTaskScansAgain) {
  Start();
  SelectReceiver();
  // A band plan with dozens of empty frequencies; cancel after the first.
  zemta_frequency_entry band{0, 8000, 0, 0, 0, 0, 0};
  zemta_frequency_list list{1, &band};
  ASSERT_EQ(0, zemta_discover_start(handle_, kProtocol, kTerrestrial, &list, 0));
  zemta_discover_progress_event progress{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_PROGRESS, &progress, 10000ms));
  EXPECT_LT(progress.progress, 100u);
  ASSERT_EQ(0, zemta_discover_cancel(handle_));
  zemta_discover_finished_event finished{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_FINISHED, &finished, 5000ms));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(0u, events_.Count(ZEMTA_EVENT_DISCOVER_FINISHED));
  events_.Clear();

  // Back in IDLE: a new scan starts and runs to its end.
  std::vector<zemta_discover_progress_event> again = Scan({kFirstKhz});
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ(100u, again[0].progress);
  EXPECT_EQ(2u, again[0].name_count);
}

// A multiplex of more programs than the demultiplexer has PID slots, with
// SDT and NIT over several sections: every service is found and numbered.
TEST_F(ChannelScanTest, AMultiplexOfTwoHundredServicesIsScannedWhole) {
  constexpr int kServices = 200;
  constexpr uint32_t kCrowdedKhz = 506000;
  std::vector<tsgen::Service> services = Crowd(kServices, 0x1000, "Crowd");
  std::map<std::string, int32_t> expected;  // name -> number
  for (const tsgen::Service &service : services) expected[service.name] = service.lcn;
  tsgen::Description crowded = MakeMultiplex(kCrowdedKhz, 7, services, base_time_);
  crowded.bitrate = 15000000;
  WriteMultiplex(tuner_, kCrowdedKhz, crowded);
  Start();
  SelectReceiver();
  std::vector<zemta_discover_progress_event> progress = Scan({kCrowdedKhz}, 60000ms);
  ASSERT_EQ(1u, progress.size());
  // The count the client sees is that of the names it carries.
  EXPECT_EQ(static_cast<uint32_t>(ZEMTA_DISCOVER_MAX_NAMES), progress[0].name_count);

  pemu_db *db = Activate();
  ASSERT_NE(nullptr, db);
  std::map<std::string, int32_t> found;
  for (uint32_t id : Services(db))
    found[Text(db, PEMU_ESG_OBJECT_SERVICE, kAttrName, id)] = Int(db, PEMU_ESG_OBJECT_SERVICE, kAttrNumber, id);
  EXPECT_EQ(expected, found);
}

// A multiplex with only PAT, PMT and SDT (as many muxers make): the scan
// goes on once the NIT's repetition interval has passed, not after the
// whole SI time-out of 30 s, and keeps what the other tables said.
TEST_F(ChannelScanTest, AMultiplexWithoutNitIsLeftAfterTheNitInterval) {
  constexpr uint32_t kNoNitKhz = 530000;
  tsgen::Description plain = MakeMultiplex(
      kNoNitKhz, 11, {MakeService(0x301, "Plain One", 5, false), MakeService(0x302, "Plain Two", 6, true)}, base_time_);
  plain.repetition.nit = 0;
  WriteMultiplex(tuner_, kNoNitKhz, plain);
  Start();
  SelectReceiver();
  std::vector<zemta_discover_progress_event> progress = Scan({kNoNitKhz}, 25000ms);
  ASSERT_EQ(1u, progress.size()) << "the scan waited for the NIT past its interval";
  EXPECT_EQ(100u, progress[0].progress);
  EXPECT_EQ((std::set<std::string>{"Plain One", "Plain Two"}), NamesOf(progress[0]));

  // The progress goes on rising while the multiplex is read (seconds of
  // waiting for the NIT), not only when the frequency is done.
  ExpectRisingToHundred(scan_reports_);
  std::set<uint32_t> while_reading;
  for (const zemta_discover_progress_event &report : scan_reports_)
    if (report.frequency == 0 && report.progress < 100) while_reading.insert(report.progress);
  EXPECT_GE(while_reading.size(), 2u) << "no rising progress while the multiplex was read";
}

// Without an SDT the scan goes on once its repetition interval after the
// PAT has passed, and the programs are still stored. The NIT then names the
// multiplex's original network: its channel numbers are kept and the scan
// does not wait for it until its own interval is out.
TEST_F(ChannelScanTest, AMultiplexWithoutSdtIsLeftAfterTheSdtInterval) {
  WriteMultiplex(tuner_, kNoSdtKhz, BareMultiplex());
  Start();
  SelectReceiver();
  std::vector<zemta_discover_progress_event> progress = Scan({kNoSdtKhz}, 25000ms);
  ASSERT_EQ(1u, progress.size()) << "the scan waited for the SDT past its interval";
  EXPECT_EQ(100u, progress[0].progress);
  pemu_db *db = Activate();
  ASSERT_NE(nullptr, db);
  EXPECT_EQ(2u, Services(db).size());
  EXPECT_EQ((std::vector<int32_t>{7, 8}), Numbers(db));
  std::vector<MultiplexRow> multiplexes = Multiplexes(db);
  ASSERT_EQ(1u, multiplexes.size());
  EXPECT_EQ(kNetwork.original_network_id, multiplexes[0].original_network_id);
  EXPECT_NE(-1, multiplexes[0].nit_version) << "the NIT was given up, not read";
}

// A multiplex stored without its original network id (as a scan without
// an SDT left it): a new scan completes that row instead of adding one.
TEST_F(ChannelScanTest, ARescanOfAMultiplexStoredWithoutItsNetworkKeepsOneRowPerService) {
  WriteMultiplex(tuner_, kNoSdtKhz, BareMultiplex());
  Start();
  SelectReceiver();
  ASSERT_EQ(1u, Scan({kNoSdtKhz}, 25000ms).size());
  zemta_discover_finished_event finished{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_FINISHED, &finished, 1000ms));
  pemu_db *db = Activate();
  ASSERT_NE(nullptr, db);
  for (const char *statement : {"UPDATE multiplex SET on_id = '-1', nw_id = '-1', nit_version = '-1';",
                                "UPDATE program SET logical_channel_number = '-1';"}) {
    pemu_db_result *result = nullptr;
    ASSERT_EQ(0, pemu_db_execute(db, statement, &result)) << statement;
    pemu_db_result_free(result);
  }
  ASSERT_EQ(0, pemu_db_save(db));
  ASSERT_EQ(-1, Multiplexes(db).at(0).original_network_id);

  ASSERT_EQ(1u, Scan({kNoSdtKhz}, 25000ms).size());
  db = Activate();
  ASSERT_NE(nullptr, db);
  std::vector<MultiplexRow> multiplexes = Multiplexes(db);
  ASSERT_EQ(1u, multiplexes.size());
  EXPECT_EQ(kNetwork.original_network_id, multiplexes[0].original_network_id);
  EXPECT_EQ(2u, Services(db).size());
  EXPECT_EQ(2u, ProgramRows(db));
  EXPECT_EQ((std::vector<int32_t>{7, 8}), Numbers(db));
}

// A PAT that spans several sections: every section's programs are scanned,
// not only the first one's.
TEST_F(ChannelScanTest, APatOfHundredTwentyProgramsInSectionsOfSixtyIsScannedWhole) {
  ScanServicesOverPatSections(120, 60);
}

TEST_F(ChannelScanTest, APatOfThreeHundredProgramsOverTwoFullSectionsIsScannedWhole) {
  ScanServicesOverPatSections(300, 0);
}

// A receiver with two frontends loses the one that scans: the scan goes on
// on the other, a cancel is answered and a new scan runs.
TEST_F(ChannelScanTest, ScanGoesOnWhenTheScanningFrontendOfTwoIsUnplugged) {
  // The first frequency carries a signal that never locks: the tune waits
  // out its lock poll, and the unplug is reported to the task meanwhile.
  constexpr uint32_t kNoLockKhz = 498000;
  WriteMultiplex(tuner_, kNoLockKhz, MakeMultiplex(kNoLockKhz, 3, {MakeService(0x301, "Never", 5, true)}, base_time_));
  WriteText(tuner_ + "/vtuner.ini", std::string("[device]\nname = ") + kTunerName +
                                        "\nfrontends = 2\nrate = pcr\nspeed = 1\nlock_delay = 100\n[" +
                                        std::to_string(kNoLockKhz) + "]\nlock = 0\n");
  Start();
  SelectReceiver(2);
  auto control = [this](const char *command) { return VtunerControl(command); };

  std::vector<zemta_frequency_entry> entries;
  for (uint32_t khz : {kNoLockKhz, kEmptyKhz, kFirstKhz, kEmptyKhz + 16000, kSecondKhz, kEmptyKhz + 24000})
    entries.push_back(zemta_frequency_entry{khz, 8000, 0, 0, 0, 0, 0});
  zemta_frequency_list list{static_cast<uint32_t>(entries.size()), entries.data()};
  // The frontends announce themselves on threads of their own: the task's
  // log names the one the scan starts on, and that one is unplugged.
  pemu_debug_set_level(PEMU_DEBUG_CATEGORY_DVB_TASK | PEMU_DEBUG_INFO | PEMU_DEBUG_FILE);
  ASSERT_EQ(0, zemta_discover_start(handle_, kProtocol, kTerrestrial, &list, 0));
  int scanning = ScanningFrontend(10s);
  pemu_debug_set_level(0);
  ASSERT_GE(scanning, 0);
  ASSERT_EQ(0, control(("unplug " + std::to_string(scanning)).c_str()));

  // Every frequency is reported, the services of both multiplexes among
  // them, and the scan ends.
  // The progress does not fall when another frontend takes the plan over.
  zemta_discover_progress_event progress{};
  std::vector<zemta_discover_progress_event> reports;
  std::set<std::string> names;
  std::set<uint32_t> reported;
  auto note = [&] {
    reports.push_back(progress);
    if (progress.frequency != 0) reported.insert(progress.frequency);
    names.merge(NamesOf(progress));
  };
  auto end = std::chrono::steady_clock::now() + 30s;
  while (events_.Count(ZEMTA_EVENT_DISCOVER_FINISHED) == 0 && std::chrono::steady_clock::now() < end)
    if (events_.Take(ZEMTA_EVENT_DISCOVER_PROGRESS, &progress, 100ms)) note();
  // The last reports can arrive together with the finish.
  while (events_.Take(ZEMTA_EVENT_DISCOVER_PROGRESS, &progress, 0ms)) note();
  zemta_discover_finished_event finished{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_FINISHED, &finished, 1000ms));
  EXPECT_EQ(entries.size(), reported.size());
  ExpectRisingToHundred(reports);
  EXPECT_EQ((std::set<std::string>{"Alpha One", "Alpha Two", "Beta Radio", "Beta News"}), names);

  // A scan on the frontend left is cancelled with an answer.
  events_.Clear();
  zemta_frequency_entry band{0, 8000, 0, 0, 0, 0, 0};
  zemta_frequency_list band_list{1, &band};
  ASSERT_EQ(0, zemta_discover_start(handle_, kProtocol, kTerrestrial, &band_list, 0));
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_PROGRESS, &progress, 10000ms));
  ASSERT_EQ(0, zemta_discover_cancel(handle_));
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_FINISHED, &finished, 5000ms));

  // The task is idle again: a new scan runs to its end.
  events_.Clear();
  std::vector<zemta_discover_progress_event> again = Scan({kFirstKhz});
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ(2u, again[0].name_count);
}

// The only receiver goes in the middle of a scan that replaces the list:
// the scan ends as a stopped one, and the list of the scan before stays.
TEST_F(ChannelScanTest, ReplacingScanThatLosesItsOnlyReceiverKeepsTheOldList) {
  constexpr uint32_t kNoLockKhz = 498000;
  WriteMultiplex(tuner_, kNoLockKhz, MakeMultiplex(kNoLockKhz, 3, {MakeService(0x301, "Never", 5, true)}, base_time_));
  WriteText(tuner_ + "/vtuner.ini", std::string("[device]\nname = ") + kTunerName +
                                        "\nrate = pcr\nspeed = 1\nlock_delay = 100\n[" + std::to_string(kNoLockKhz) +
                                        "]\nlock = 0\n");
  Start();
  SelectReceiver();
  auto control = [this](const char *command) { return VtunerControl(command); };
  ASSERT_EQ(1u, Scan({kSecondKhz}).size());
  events_.Clear();

  // The new scan finds a multiplex, then waits for a lock that never comes
  // while the receiver is unplugged.
  zemta_frequency_entry entries[] = {{kFirstKhz, 8000, 0, 0, 0, 0, 0}, {kNoLockKhz, 8000, 0, 0, 0, 0, 0}};
  zemta_frequency_list list{2, entries};
  ASSERT_EQ(0, zemta_discover_start(handle_, kProtocol, kTerrestrial, &list, 1));
  zemta_discover_progress_event progress{};
  ASSERT_TRUE(TakeFrequencyReport(&progress, 20000ms));
  ASSERT_EQ(kFirstKhz, progress.frequency);
  ASSERT_EQ(0, control("unplug 0"));
  zemta_discover_finished_event finished{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_FINISHED, &finished, 30000ms));

  ExpectTheOnlyProviderToHold({"Beta Radio", "Beta News"});
}

// Of two frontends one plays a service; a replacing scan runs on the other
// and loses it. With no free frontend to go on, the scan ends as a stopped
// one: the list of the scan before stays.
TEST_F(ChannelScanTest, ReplacingScanThatLosesItsFrontendWhileTheOtherPlaysKeepsTheOldList) {
  constexpr uint32_t kNoLockKhz = 498000;
  WriteMultiplex(tuner_, kNoLockKhz, MakeMultiplex(kNoLockKhz, 3, {MakeService(0x301, "Never", 5, true)}, base_time_));
  WriteText(tuner_ + "/vtuner.ini", std::string("[device]\nname = ") + kTunerName +
                                        "\nfrontends = 2\nrate = pcr\nspeed = 1\nlock_delay = 100\n[" +
                                        std::to_string(kNoLockKhz) + "]\nlock = 0\n");
  Start();
  SelectReceiver(2);
  auto control = [this](const char *command) { return VtunerControl(command); };
  ASSERT_EQ(1u, Scan({kSecondKhz}).size());
  zemta_discover_finished_event finished{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_FINISHED, &finished, 1000ms));

  // Beta News plays on the first frontend.
  pemu_db *db = Activate();
  ASSERT_NE(nullptr, db);
  uint32_t news = 0;
  for (uint32_t service : Services(db))
    if (Text(db, PEMU_ESG_OBJECT_SERVICE, kAttrName, service) == "Beta News") news = service;
  ASSERT_NE(0u, news);
  PostFeeds(PEMU_ESG_FEEDS_OPEN_REQUEST, db, Feeds(db, news), 5);
  struct {
    uint32_t id, status, cookie;
  } opened{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_FEEDS_OPEN, &opened, 5000ms));
  ASSERT_EQ(0u, opened.status);
  events_.Clear();

  // The scan takes the second frontend, finds a multiplex, then waits for a
  // lock that never comes while its frontend is unplugged.
  zemta_frequency_entry entries[] = {{kFirstKhz, 8000, 0, 0, 0, 0, 0}, {kNoLockKhz, 8000, 0, 0, 0, 0, 0}};
  zemta_frequency_list list{2, entries};
  ASSERT_EQ(0, zemta_discover_start(handle_, kProtocol, kTerrestrial, &list, 1));
  zemta_discover_progress_event progress{};
  ASSERT_TRUE(TakeFrequencyReport(&progress, 20000ms));
  ASSERT_EQ(kFirstKhz, progress.frequency);
  ASSERT_EQ(0, control("unplug 1"));
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_FINISHED, &finished, 30000ms));

  ExpectTheOnlyProviderToHold({"Beta Radio", "Beta News"});
}

TEST_F(ChannelScanTest, BandWithUnknownBandwidthIsRefusedOnce) {
  Start();
  SelectReceiver();
  zemta_frequency_entry band{0, 5000, 0, 0, 0, 0, 0};
  zemta_frequency_list list{1, &band};
  ASSERT_EQ(0, zemta_discover_start(handle_, kProtocol, kTerrestrial, &list, 0));
  zemta_discover_finished_event finished{};
  ASSERT_TRUE(events_.Take(ZEMTA_EVENT_DISCOVER_FINISHED, &finished, 5000ms));
  EXPECT_EQ(0u, events_.Count(ZEMTA_EVENT_DISCOVER_PROGRESS));
}

}  // namespace
