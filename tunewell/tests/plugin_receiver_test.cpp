// Device search, tuner selection and frontend creation on scripted tuners,
// the receiver thread's search phase, tune read-back and failures, and the
// frontend numbers the writer threads feed the demultiplexer with.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "plugin_test_support.h"
#include "receiver_context.h"
#include "tunewell/pemu_mpeg2_demux.h"
#include "tunewell/scripted_capture.h"
#include "tunewell/virtual_tuner.h"
#include "zemta/pemu_mpeg2.h"
#include "zemta/pemu_task.h"

using namespace plugin_test;
using tunewell::ReceiverContext;
using tunewell::ScriptedBackend;
using tunewell::ScriptedDevice;

namespace {

// Drives the receiver against scripted tuner devices, with the test thread standing in as the DVB
// task whose queue gets the receiver's messages. The usual path is to add a device, store its
// name, instance and mode in the context, attach, wait for the present events and only then tune.
// Results are read from the posted messages, the debug log, the context and what the scripted
// frontend recorded. The backend sits in a process-wide registry and the receiver works in the
// background, so each test has to detach before the queue, log and backend go away.
class ReceiverTest : public ::testing::Test {
 protected:
  // A fatal assertion here skips the test body but TearDown still runs, which is why TearDown
  // tests context_ for null.
  void SetUp() override {
    folder_ = capture_test::MakeScratchFolder("plugin_receiver");
    ASSERT_FALSE(folder_.empty());
    // No virtual tuner: only the scripted devices are listed.
    ::setenv("TUNEWELL_VTUNER", (folder_ + "/none").c_str(), 1);
    backend_ = std::make_shared<ScriptedBackend>("scripted");
    tunewell::CaptureRegistry::Instance().Register(backend_);
    log_ = std::make_unique<LogCapture>(folder_);
    // Identity and queue use the same id, so messages posted to the attaching task land in the
    // queue the test reads. Both have to exist before ReceiverAttach.
    identity_ = std::make_unique<TaskIdentity>(PEMU_QUEUE_DVB, "DVB");
    queue_ = std::make_unique<TestQueue>(PEMU_QUEUE_DVB);
    context_ = std::make_unique<ReceiverContext>();
  }

  // Detach comes first, while the queue, identity, log and backend that the receiver uses still
  // exist. The log is closed before the folder it writes to is removed.
  void TearDown() override {
    if (context_) tunewell::ReceiverDetach(context_.get());
    context_.reset();
    queue_.reset();
    identity_.reset();
    log_.reset();
    tunewell::CaptureRegistry::Instance().Unregister("scripted");
    ::unsetenv("TUNEWELL_VTUNER");
    std::error_code ignored;
    // The error_code overload does not throw, so leftovers in the scratch folder cannot fail a
    // test.
    std::filesystem::remove_all(folder_, ignored);
  }

  // Returns the device paths indexed by frontend: with frontends = 2, paths[0] and paths[1] are
  // the keys for backend_->Frontend(). It also works after an attach, which is how a tuner is
  // plugged in late.
  std::vector<std::string> AddDevice(const std::string &name, const std::string &instance,
                                     std::vector<int32_t> types, int frontends = 1) {
    ScriptedDevice device;
    device.name = name;
    device.hardware_id = "hw_" + name;
    device.instance = instance;
    device.frontends = frontends;
    device.network_types = std::move(types);
    return backend_->AddDevice(device);
  }

  // Only fills in the stored choice and starts nothing, so the tests call it before
  // ReceiverAttach.
  void Select(const std::string &name, const std::string &instance, uint32_t mode = tunewell::kNetworkDvbT) {
    context_->tuner_name = name;
    context_->tuner_instance_id = instance;
    context_->mode = mode;
  }

  // The timeout applies to each message, not to the whole call: two expected events may take up to
  // 8 seconds. It stops at the expected count, so surplus events stay unread, and on a timeout it
  // returns fewer; callers check the size.
  std::vector<pemu_statistics_receiver_present_event> Announced(size_t expected, uint32_t timeout_ms = 4000) {
    std::vector<pemu_statistics_receiver_present_event> announced;
    Message message;
    while (announced.size() < expected &&
           queue_->Take(PEMU_STATISTICS_RECEIVER_PRESENT_EVENT, &message, timeout_ms)) {
      announced.push_back(message.As<pemu_statistics_receiver_present_event>());
    }
    return announced;
  }

  // A scripted frontend that locks at once.
  tunewell::ScriptedFrontend *Locked(const std::string &path) {
    // Set the statistics before calling ReceiverTune, so that the first read of the lock poll
    // already sees the lock.
    tunewell::ScriptedFrontend *frontend = backend_->Frontend(path);
    tunewell::SignalStatistics statistics;
    statistics.locked = 1;
    statistics.present = 1;
    statistics.strength = 70;
    statistics.quality = 90;
    frontend->SetStatistics(statistics);
    return frontend;
  }

  std::string folder_;
  std::shared_ptr<ScriptedBackend> backend_;
  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<TaskIdentity> identity_;
  std::unique_ptr<TestQueue> queue_;
  std::unique_ptr<ReceiverContext> context_;
};

// One row of the search result. Equality lets whole vectors be compared, so the order of the
// entries counts too.
struct ListedEntry {
  uint32_t code;
  std::string instance;
  size_t tuners;
  bool operator==(const ListedEntry &other) const {
    return code == other.code && instance == other.instance && tuners == other.tuners;
  }
};

// Found by GoogleTest through the argument's namespace; without it a failed comparison would print
// raw bytes instead of the fields.
std::ostream &operator<<(std::ostream &out, const ListedEntry &entry) {
  return out << "{" << entry.code << ", '" << entry.instance << "', " << entry.tuners << "}";
}

TEST_F(ReceiverTest, SearchListsOneEntryPerNetworkTypeThisBuildUses) {
  struct Case {
    const char *what;
    std::string instance;
    std::vector<int32_t> types;
    int frontends;
    // An empty name means no tuner is stored. It matters for devices without a network type: they
    // are listed under code 1 unless a different name is stored.
    std::string stored_name;
    std::vector<ListedEntry> expected;
  };
  // Expected rows are code, instance and tuner count. Two frontends of one type share a row with
  // count 2, while two types on one frontend give two rows with count 1. An instance containing &
  // is listed with an empty id.
  const std::vector<Case> cases = {
      {"DVB-T and DVB-C", "1", {tunewell::kNetworkDvbT, tunewell::kNetworkDvbC}, 1, "", {{1, "1", 1}, {2, "1", 1}}},
      {"two frontends of one device", "1", {tunewell::kNetworkDvbT}, 2, "", {{1, "1", 2}}},
      {"instance with &", "a&b", {tunewell::kNetworkDvbS}, 1, "", {{3, "", 1}}},
      {"ATSC only", "1", {tunewell::kNetworkAtsc}, 1, "", {}},
      {"no type, no name stored", "1", {}, 1, "", {{1, "1", 1}}},
      {"no type, its name stored", "1", {}, 1, "Tuner", {{1, "1", 1}}},
      {"no type, another name stored", "1", {}, 1, "Other", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an empty backend under the same name. The expected counts hold only if
    // it takes the place of the previous one, as devices of earlier cases would add rows.
    backend_ = std::make_shared<ScriptedBackend>("scripted");
    tunewell::CaptureRegistry::Instance().Register(backend_);
    AddDevice("Tuner", c.instance, c.types, c.frontends);
    ReceiverContext context;
    context.tuner_name = c.stored_name;
    size_t tuners = 0;
    // The search returns tuners, not rows: the first case gives 1 + 1 = 2 from two rows, the
    // second gives 2 from a single row.
    for (const ListedEntry &entry : c.expected) tuners += entry.tuners;
    EXPECT_EQ(static_cast<int>(tuners), tunewell::SearchDevices(&context));
    std::vector<ListedEntry> listed;
    for (const tunewell::ReceiverEntry &entry : context.receivers) {
      EXPECT_EQ("Tuner", entry.name);
      listed.push_back({entry.network_type, entry.instance_id, entry.tuners.size()});
    }
    EXPECT_EQ(c.expected, listed);
  }
}

// The device offers both types, so the stored mode has to decide: one frontend is created, and it
// is announced with network type 2.
TEST_F(ReceiverTest, ModeDvbCSelectsTheTunersDvbCEntry) {
  AddDevice("Combo", "7", {tunewell::kNetworkDvbT, tunewell::kNetworkDvbC});
  Select("Combo", "7", tunewell::kNetworkDvbC);
  ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
  auto announced = Announced(1);
  ASSERT_EQ(1u, announced.size());
  EXPECT_EQ(2u, announced[0].network_type);
  EXPECT_STREQ("Combo", announced[0].name);
  EXPECT_EQ(1u, context_->frontend_count.load());
  EXPECT_EQ(1, log_->Count("BDA DEVICE Combo selected"));
}

TEST_F(ReceiverTest, TwoTunersOfOneDeviceBecomeFrontendsZeroAndOne) {
  std::vector<std::string> paths = AddDevice("Dual", "3", {tunewell::kNetworkDvbT}, 2);
  Select("Dual", "3");
  ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
  auto announced = Announced(2);
  ASSERT_EQ(2u, announced.size());
  EXPECT_EQ(0u, announced[0].frontend);
  EXPECT_EQ(1u, announced[1].frontend);
  // Frontend numbers follow the order of the device paths. The context is read only after both
  // announcements have arrived.
  EXPECT_EQ(paths[0], context_->frontends[0].device_path);
  EXPECT_EQ(paths[1], context_->frontends[1].device_path);
}

TEST_F(ReceiverTest, InstanceWithAmpersandIsTakenOnlyUnderTheEmptyId) {
  AddDevice("Stick", "usb&1", {tunewell::kNetworkDvbT});
  Select("Stick", "usb&1");
  ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
  // Nothing may arrive, so this waits the full 1500 ms. The search repeats meanwhile, hence "at
  // least one" for the log line below.
  EXPECT_TRUE(Announced(1, 1500).empty());
  EXPECT_GE(log_->Count("Specified BDA Tuner Device(s) Not Found!"), 1);
  // The search goes on once a second; detach ends it (loose bound for load).
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, tunewell::ReceiverDetach(context_.get()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));

  // The same device is now found, because the stored id equals the empty one it is listed under.
  Select("Stick", "");
  ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
  EXPECT_EQ(1u, Announced(1).size());
}

TEST_F(ReceiverTest, StoredTunerPluggedInLaterIsFoundByTheSearch) {
  Select("Late", "5");
  ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
  // Long enough for a search round to miss the device, so the later find must come from a repeated
  // search.
  queue_->Pump(1200);
  EXPECT_EQ(0u, context_->frontend_count.load());
  AddDevice("Late", "5", {tunewell::kNetworkDvbT});
  auto announced = Announced(1, 3000);
  ASSERT_EQ(1u, announced.size());
  EXPECT_STREQ("Late", announced[0].name);
}

// Select is not called, so the stored name stays empty. At one search a second, 2500 ms would
// leave room for further rounds; the single log lines show there were none.
TEST_F(ReceiverTest, WithoutStoredTunerTheSearchEndsAfterTheFirstFailedCreation) {
  AddDevice("Some Tuner", "1", {tunewell::kNetworkDvbT});
  ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
  queue_->Pump(2500);
  EXPECT_TRUE(queue_->TakeAll(PEMU_STATISTICS_RECEIVER_PRESENT_EVENT).empty());
  EXPECT_EQ(1, log_->Count("Cannot initialize BDA"));
  EXPECT_EQ(1, log_->Count("Looking for tuners"));
}

TEST_F(ReceiverTest, AttachWhileAttachedIsRefusedAndDetachAllowsAnotherAttach) {
  AddDevice("Tuner", "1", {tunewell::kNetworkDvbT});
  Select("Tuner", "1");
  ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
  EXPECT_EQ(1u, Announced(1).size());
  // The refusal is a return value of 1. The first attachment stays in place and still needs its
  // detach.
  EXPECT_EQ(1, tunewell::ReceiverAttach(context_.get()));
  ASSERT_EQ(0, tunewell::ReceiverDetach(context_.get()));
  EXPECT_EQ(0u, context_->frontend_count.load());
  ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
  EXPECT_EQ(1u, Announced(1).size());
}

TEST_F(ReceiverTest, LockedTuneWritesBackWhatTheTunerSettledOn) {
  std::vector<std::string> paths = AddDevice("Cable", "1", {tunewell::kNetworkDvbC});
  Select("Cable", "1", tunewell::kNetworkDvbC);
  ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
  ASSERT_EQ(1u, Announced(1).size());
  tunewell::ScriptedFrontend *frontend = Locked(paths[0]);
  // The tuner reports other values than the request asks for, so a read-back can be told from an
  // echo: 256-QAM and 6900 against 64-QAM and 6875.
  tunewell::TuneParameters reported;
  reported.modulation = tunewell::kBdaMod256Qam;
  reported.symbol_rate = 6900;
  frontend->SetReported(reported);

  pemu_mpeg2_tuning tuning{346000, 8000, 6875, tunewell::kBdaMod64Qam, 0, -1, -1, -1};
  ASSERT_EQ(0, tunewell::ReceiverTune(0, context_.get(), &tuning));
  EXPECT_EQ(tunewell::kBdaMod256Qam, tuning.modulation);
  EXPECT_EQ(6900, tuning.symbol_rate);
  ASSERT_FALSE(frontend->Tunes().empty());
  // The tuner must have been sent the original request; only the caller's structure takes the
  // reported values.
  tunewell::TuneParameters sent = frontend->Tunes().back();
  EXPECT_EQ(346000, sent.frequency);
  EXPECT_EQ(tunewell::kBdaMod64Qam, sent.modulation);
  EXPECT_EQ(6875, sent.symbol_rate);
  Message locked;
  ASSERT_TRUE(queue_->Take(PEMU_MPEG2_FE_EVENT, &locked, 100));
  EXPECT_EQ(1u, locked.As<pemu_mpeg2_fe_event>().locked);
  // The log line carries the read-back symbol rate 6900, not the requested 6875.
  EXPECT_EQ(1, log_->Count("Tuning to 346000 KHz/ 8 MHz (mod:11, sr:6900) successful"));

  // A graph call that fails: reported as not locked, and the call fails.
  frontend->tune_result = tunewell::E_FAIL;
  // The structure still holds the values written back above, so this request asks for 256-QAM and
  // 6900.
  EXPECT_EQ(1, tunewell::ReceiverTune(0, context_.get(), &tuning));
  Message failed;
  ASSERT_TRUE(queue_->Take(PEMU_MPEG2_FE_EVENT, &failed, 100));
  EXPECT_EQ(0u, failed.As<pemu_mpeg2_fe_event>().locked);
  EXPECT_EQ(0u, failed.As<pemu_mpeg2_fe_event>().present);
  EXPECT_EQ(1, log_->Count("ChangeChannel failed with: 0x80004005"));
}

// A device gone before its watch looked: the failed tune announces it gone
// before it reports the tune, so that the task hears of the removal first;
// the watch does not announce it again, and hears its return.
TEST_F(ReceiverTest, TuneOnAGoneDeviceAnnouncesItGoneBeforeTheFailedTune) {
  std::vector<std::string> paths = AddDevice("Dual", "2", {tunewell::kNetworkDvbT}, 2);
  Select("Dual", "2");
  ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
  ASSERT_EQ(2u, Announced(2).size());
  // The second frontend is used so that the event's number must be 1 and cannot match a zero
  // default.
  tunewell::ScriptedFrontend *frontend = backend_->Frontend(paths[1]);
  frontend->tune_result = tunewell::E_FAIL;
  frontend->SetPresent(false, false);

  pemu_mpeg2_tuning tuning{498000, 8000, -1, -1, 1, -1, -1, -1};
  EXPECT_EQ(1, tunewell::ReceiverTune(1, context_.get(), &tuning));
  std::vector<uint32_t> order;
  pemu_message *message = nullptr;
  // Reads the queue directly because Take picks by id and would lose the order of arrival. With a
  // wait of 0, both messages must already be queued when ReceiverTune returns.
  while (pemu_msg_queue_recv(queue_->id(), &message, 0) == 0 && message) {
    order.push_back(message->message_id);
    if (message->message_id == PEMU_STATISTICS_RECEIVER_PRESENT_EVENT) {
      auto *presence = reinterpret_cast<pemu_statistics_receiver_present_event *>(message);
      EXPECT_EQ(0u, presence->present);
      EXPECT_EQ(1u, presence->frontend);
    }
    // The receiver of a message owns it and has to free it, after the last use of the presence
    // pointer into it.
    pemu_mem_free(message);
    message = nullptr;
  }
  // Comparing the whole list also rules out a second removal event or a second tune report.
  EXPECT_EQ((std::vector<uint32_t>{PEMU_STATISTICS_RECEIVER_PRESENT_EVENT, PEMU_MPEG2_FE_EVENT}), order);

  frontend->tune_result = tunewell::S_OK;
  frontend->SetPresent(true);
  std::vector<pemu_statistics_receiver_present_event> back = Announced(1);
  ASSERT_EQ(1u, back.size());
  // If the watch had announced the removal again, that event would come first and show present as
  // 0.
  EXPECT_EQ(1u, back[0].present);
  EXPECT_EQ(1u, back[0].frontend);
}

// Without a signal the tune waits out the whole lock poll while the
// source still searches, and ends at once when it says the search is over.
TEST_F(ReceiverTest, TuneWithoutSignalEndsWhenTheSourceStoppedSearching) {
  std::vector<std::string> paths = AddDevice("Cable", "1", {tunewell::kNetworkDvbC});
  Select("Cable", "1", tunewell::kNetworkDvbC);
  ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
  ASSERT_EQ(1u, Announced(1).size());
  tunewell::ScriptedFrontend *frontend = backend_->Frontend(paths[0]);
  for (int32_t settled : {0, 1}) {
    tunewell::SignalStatistics statistics;
    statistics.settled = settled;
    frontend->SetStatistics(statistics);
    pemu_mpeg2_tuning tuning{346000, 8000, 6875, tunewell::kBdaMod64Qam, 0, -1, -1, -1};
    // The read counter runs on across both passes, so only the difference belongs to this tune.
    size_t reads = frontend->StatisticsReads();
    // Finding no signal is not a failed call: it returns 0 and the event carries the bad news,
    // unlike a tuner call that returns an error.
    ASSERT_EQ(0, tunewell::ReceiverTune(0, context_.get(), &tuning));
    Message event;
    ASSERT_TRUE(queue_->Take(PEMU_MPEG2_FE_EVENT, &event, 100));
    EXPECT_EQ(0u, event.As<pemu_mpeg2_fe_event>().locked);
    EXPECT_EQ(0u, event.As<pemu_mpeg2_fe_event>().present);
    // Every round of the poll reads the statistics once.
    EXPECT_EQ(settled ? 1u : static_cast<size_t>(tunewell::kLockPollRounds), frontend->StatisticsReads() - reads) << "settled " << settled;
  }
}

// Writers started back to back each feed the demultiplexer with their own
// frontend number: sections pushed into frontend 1 reach frontend 1's filter.
TEST_F(ReceiverTest, EachWriterFeedsItsOwnFrontendNumber) {
  std::vector<std::string> paths = AddDevice("Dual", "3", {tunewell::kNetworkDvbT}, 2);
  Select("Dual", "3");
  ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
  ASSERT_EQ(2u, Announced(2).size());
  tunewell::ScriptedFrontend *scripted[2] = {Locked(paths[0]), Locked(paths[1])};
  pemu_mpeg2_section_filter pat[2] = {};
  for (uint32_t frontend = 0; frontend < 2; ++frontend) {
    // Gives 474000 for frontend 0 and 482000 for frontend 1.
    pemu_mpeg2_tuning tuning{474000 + 8000 * static_cast<int32_t>(frontend), 8000, -1, -1, 0, -1, -1, -1};
    ASSERT_EQ(0, tunewell::ReceiverTune(frontend, context_.get(), &tuning));
    pat[frontend].pid = 0;
    pat[frontend].hits = -1;
    pat[frontend].mask[0] = 0xFF;
    // The test never sets the handle itself; the one compared below is what this call leaves in
    // the filter.
    ASSERT_EQ(0, tunewell::ReceiverAddSectionFilter(frontend, context_.get(), &pat[frontend]));
  }
  // Both frontends get the same stream, so only the filter handle can show which one a section
  // came through.
  tsgen::Output multiplex = MakeMultiplex(2, 0x201);
  for (int frontend = 1; frontend >= 0; --frontend) {
    // Drops events of the previous pass, which carry the other frontend's handle.
    queue_->Clear();
    ASSERT_TRUE(scripted[frontend]->Push(multiplex.ts.data(), static_cast<int32_t>(multiplex.ts.size())));
    Message section;
    // At least one section must arrive, or the loop below would pass on an empty list. The 200 ms
    // pump then collects stragglers, so that stray deliveries are checked as well.
    ASSERT_TRUE(queue_->Take(PEMU_MPEG2_DMX_EVENT, &section, 3000));
    queue_->Pump(200);
    std::vector<Message> more = queue_->TakeAll(PEMU_MPEG2_DMX_EVENT);
    more.push_back(section);
    for (const Message &message : more) {
      EXPECT_EQ(pat[frontend].handle, message.As<pemu_mpeg2_dmx_event>().filter_handle);
    }
  }
}

}  // namespace
