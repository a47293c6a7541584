// Receiver operations on the virtual tuner: tune with its lock poll, section
// and PES filters, statistics, and two frontends of one device each on its
// own multiplex. The test thread is the task that attached the receiver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>

#include "plugin_test_support.h"
#include "receiver_context.h"
#include "tunewell/pemu_mpeg2_demux.h"
#include "tunewell/stream_delivery.h"
#include "tunewell/virtual_tuner.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_mpeg2.h"
#include "zemta/pemu_task.h"

using namespace plugin_test;
using tunewell::ReceiverContext;

namespace {

// SetUp stores a multiplex under the first, second and no-lock frequencies and none under the
// empty one. The settings text and the expected log lines repeat some of these numbers as
// literals, so change them together.
constexpr int32_t kFirstKhz = 474000;
constexpr int32_t kSecondKhz = 482000;
constexpr int32_t kEmptyKhz = 522000;
constexpr int32_t kNoLockKhz = 490000;

// Fills in a tuning with just frequency and bandwidth given. The -1 values reappear in the
// expected log lines as mod:-1 and sr:-1, and the bandwidth of 8000 as 8 MHz.
pemu_mpeg2_tuning TuningFor(int32_t khz) {
  pemu_mpeg2_tuning tuning{};
  tuning.frequency = khz;
  tuning.bandwidth = 8000;
  tuning.symbol_rate = -1;
  tuning.modulation = -1;
  tuning.scan = 0;
  tuning.orbital_position = -1;
  tuning.inner_fec = -1;
  tuning.polarisation = -1;
  return tuning;
}

// Builds a filter on the table id alone: mask 0xFF on byte 0 demands an exact match, so 0x50 does
// not let 0x51 through, and the zero mask bytes ignore the rest. The handle stays 0 until the
// filter is added.
pemu_mpeg2_section_filter TableFilter(uint32_t frontend, uint32_t pid, uint8_t table_id) {
  pemu_mpeg2_section_filter filter{};
  filter.frontend = frontend;
  filter.pid = pid;
  filter.hits = -1;
  filter.filter[0] = table_id;
  filter.mask[0] = 0xFF;
  return filter;
}

// The zeroed link makes this a list of one; tests that want a longer list chain the links
// themselves. The feed id must be the one the listener attached with.
pemu_mpeg2_pes_filter PesFilter(uint32_t frontend, uint32_t pid, uint32_t feed_id) {
  pemu_mpeg2_pes_filter filter{};
  filter.frontend = frontend;
  filter.pid = pid;
  filter.state = 2;
  filter.feed_id = feed_id;
  filter.flag = 1;
  return filter;
}

// Packets a stream-delivery listener was given.
struct PacketSink {
  // Held by Receive and by the test thread, which reads the sets while packets may still be
  // arriving.
  std::mutex mutex;
  size_t packets = 0;
  std::set<uint16_t> pids;
  std::set<int32_t> lengths;

  static void Receive(const uint8_t *packet, int32_t length, void *user) {
    auto *sink = static_cast<PacketSink *>(user);
    std::lock_guard<std::mutex> hold(sink->mutex);
    ++sink->packets;
    sink->lengths.insert(length);
    // Low 5 bits of byte 1, then byte 2: 0x42 0x01 gives PID 0x0201.
    sink->pids.insert(static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]));
  }
  size_t Packets() {
    std::lock_guard<std::mutex> hold(mutex);
    return packets;
  }
};

// Calls the receiver functions directly on a context the test owns, without the manager or a
// plug-in file. The test thread plays the DVB task and reads its queue, so messages are seen when
// a test pumps or takes them.
class ReceiverOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = capture_test::MakeScratchFolder("plugin_ops");
    ASSERT_FALSE(folder_.empty());
    device_ = folder_ + "/device";
    std::filesystem::create_directories(device_);
    // Two frontends on one device, and a section that keeps 490000 from locking although a
    // multiplex is stored for it.
    capture_test::WriteFile(device_ + "/vtuner.ini",
                            "[device]\nname = Test Tuner\nfrontends = 2\nrate = pcr\nspeed = 2\nlock_delay = 50\n"
                            "[490000]\nlock = 0\n");
    first_ = MakeMultiplex(1, 0x101);
    second_ = MakeMultiplex(2, 0x201);
    WriteMultiplex(device_, kFirstKhz, first_);
    WriteMultiplex(device_, kSecondKhz, second_);
    WriteMultiplex(device_, kNoLockKhz, second_);
    ::setenv("TUNEWELL_VTUNER", device_.c_str(), 1);
    ASSERT_EQ(0, tunewell_vtuner_control("reset"));
    log_ = std::make_unique<LogCapture>(folder_);
    // Task identity and queues are set up before attach, which posts its presence messages to the
    // DVB queue.
    identity_ = std::make_unique<TaskIdentity>(PEMU_QUEUE_DVB, "DVB");
    queue_ = std::make_unique<TestQueue>(PEMU_QUEUE_DVB);
    manager_queue_ = std::make_unique<TestQueue>(PEMU_QUEUE_MANAGER);
    context_ = std::make_unique<ReceiverContext>();
    // The name must match the one in vtuner.ini for attach to find the device.
    context_->tuner_name = "Test Tuner";
    context_->tuner_instance_id = "0";
    ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
    // Takes one presence message per frontend, 0 before 1. This leaves both frontends ready, so
    // tests can tune either of them at once.
    for (uint32_t frontend = 0; frontend < 2; ++frontend) {
      Message present;
      ASSERT_TRUE(queue_->Take(PEMU_STATISTICS_RECEIVER_PRESENT_EVENT, &present, 5000));
      EXPECT_EQ(frontend, present.As<pemu_statistics_receiver_present_event>().frontend);
    }
    ASSERT_EQ(2u, context_->frontend_count.load());
  }

  void TearDown() override {
    // Detach comes first, while the context and the queues still exist. One test has detached
    // already by this point, so a second detach must be tolerated; its result is not checked.
    if (context_) tunewell::ReceiverDetach(context_.get());
    context_.reset();
    manager_queue_.reset();
    queue_.reset();
    identity_.reset();
    log_.reset();
    tunewell_vtuner_control("reset");
    ::unsetenv("TUNEWELL_VTUNER");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // A result of 0 means that the tune was carried out, not that it locked: an empty frequency
  // gives 0 as well. The lock state is in the event that follows.
  int Tune(uint32_t frontend, int32_t khz) {
    pemu_mpeg2_tuning tuning = TuningFor(khz);
    return tunewell::ReceiverTune(frontend, context_.get(), &tuning);
  }

  pemu_mpeg2_fe_event TakeFrontendEvent() {
    Message message;
    // The short limit relies on the outcome being posted by the time the tune returns.
    EXPECT_TRUE(queue_->Take(PEMU_MPEG2_FE_EVENT, &message, 100));
    return message.As<pemu_mpeg2_fe_event>();
  }

  // The next section message of the filter.
  bool TakeSection(const pemu_mpeg2_section_filter &filter, pemu_mpeg2_dmx_event *event, uint32_t timeout_ms = 4000) {
    Message message;
    // Matching by handle leaves the sections of other filters in the queue, so two filters can be
    // read in turn. On a timeout `event` is left as it was.
    bool found = queue_->Take(PEMU_MPEG2_DMX_EVENT, &message, timeout_ms, [&](const Message &m) {
      return m.As<pemu_mpeg2_dmx_event>().filter_handle == filter.handle;
    });
    if (found) *event = message.As<pemu_mpeg2_dmx_event>();
    return found;
  }

  std::string folder_, device_;
  tsgen::Output first_, second_;
  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<TaskIdentity> identity_;
  std::unique_ptr<TestQueue> queue_, manager_queue_;
  std::unique_ptr<ReceiverContext> context_;
};

TEST_F(ReceiverOperationsTest, TuneToAFileLocksAndTellsTheTask) {
  ASSERT_EQ(0, Tune(0, kFirstKhz));
  pemu_mpeg2_fe_event event = TakeFrontendEvent();
  EXPECT_EQ(1u, event.locked);
  EXPECT_EQ(1u, event.present);
  EXPECT_EQ(0u, event.frontend);
  EXPECT_EQ(static_cast<uint32_t>(kFirstKhz), event.frequency);
  // The log gives the bandwidth in MHz, so 8000 shows up as 8.
  EXPECT_EQ(1, log_->Count("Tuning to 474000 KHz/ 8 MHz (mod:-1, sr:-1) successful"));
}

// The virtual tuner knows at once that a frequency carries nothing: the
// tune does not wait out the lock poll (2 s).
TEST_F(ReceiverOperationsTest, TuneWithoutSignalReturnsNotLockedAtOnce) {
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, Tune(1, kEmptyKhz));
  // The limit sits just under the 2 s poll, so a tune that waited out the whole poll would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  pemu_mpeg2_fe_event event = TakeFrontendEvent();
  EXPECT_EQ(0u, event.locked);
  EXPECT_EQ(0u, event.present);
  EXPECT_EQ(1u, event.frontend);
  EXPECT_EQ(static_cast<uint32_t>(kEmptyKhz), event.frequency);
  EXPECT_EQ(1, log_->Count("Tuning to 522000 KHz/ 8 MHz (mod:-1, sr:-1) failed"));

  // A signal that never locks: still not locked, but present.
  ASSERT_EQ(0, Tune(1, kNoLockKhz));
  event = TakeFrontendEvent();
  EXPECT_EQ(0u, event.locked);
  EXPECT_EQ(1u, event.present);
}

// Every failed tune is reported, so a task waiting for the outcome moves on.
TEST_F(ReceiverOperationsTest, EveryFailedTunePostsNotLocked) {
  // There are two frontends, so 7 is out of range. The event still carries the requested number
  // and frequency, which lets the waiting task match it to its request.
  EXPECT_EQ(1, Tune(7, kFirstKhz));
  pemu_mpeg2_fe_event event = TakeFrontendEvent();
  EXPECT_EQ(0u, event.locked);
  EXPECT_EQ(7u, event.frontend);
  EXPECT_EQ(static_cast<uint32_t>(kFirstKhz), event.frequency);

  // Without a tuning there is no frequency to report, so the lock state alone is checked.
  EXPECT_EQ(1, tunewell::ReceiverTune(0, context_.get(), nullptr));
  event = TakeFrontendEvent();
  EXPECT_EQ(0u, event.locked);

  // The new setting turns a missing multiplex into a tune error: the same empty frequency that
  // gives 0 under the SetUp settings now gives 1. It takes effect through the reload below.
  capture_test::WriteFile(device_ + "/vtuner.ini",
                          "[device]\nname = Test Tuner\nfrontends = 2\nmissing = tune_error\n");
  ASSERT_EQ(0, tunewell_vtuner_control("reload"));
  EXPECT_EQ(1, Tune(0, kEmptyKhz));
  event = TakeFrontendEvent();
  EXPECT_EQ(0u, event.locked);
  EXPECT_EQ(0u, event.present);
  EXPECT_EQ(static_cast<uint32_t>(kEmptyKhz), event.frequency);
}

TEST_F(ReceiverOperationsTest, PatFilterDeliversTheFilesPatUntilRemoved) {
  ASSERT_EQ(0, Tune(0, kFirstKhz));
  pemu_mpeg2_section_filter pat = TableFilter(0, 0x0000, 0x00);
  ASSERT_EQ(0, tunewell::ReceiverAddSectionFilter(0, context_.get(), &pat));
  EXPECT_NE(0u, pat.handle);
  EXPECT_EQ(1, context_->frontends[0].section_filter_count.load());

  pemu_mpeg2_dmx_event event{};
  ASSERT_TRUE(TakeSection(pat, &event));
  std::vector<uint8_t> expected = FirstSection(first_, 0x0000);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(0u, event.pid);
  // An assertion, because the comparison below reads expected.size() bytes from both sides.
  ASSERT_EQ(expected.size(), event.section_length);
  EXPECT_EQ(0, std::memcmp(expected.data(), event.section, expected.size()));
  EXPECT_EQ(1, log_->Count("flt: Add Section filter pid 0x0000, table_id 0x00"));

  ASSERT_EQ(0, tunewell::ReceiverRemoveSectionFilter(0, context_.get(), &pat));
  EXPECT_EQ(0, context_->frontends[0].section_filter_count.load());
  EXPECT_EQ(1, log_->Count("flt: Remove Section filter pid 0x0000, table_id 0x00"));
  // Sections posted before the removal may still be queued. They are dropped first, so anything
  // found after the pump was delivered after the filter went.
  queue_->Clear();
  queue_->Pump(600);
  EXPECT_TRUE(queue_->TakeAll(PEMU_MPEG2_DMX_EVENT).empty());
  // Removing it again is refused and leaves the count alone.
  EXPECT_EQ(1, tunewell::ReceiverRemoveSectionFilter(0, context_.get(), &pat));
  EXPECT_EQ(0, context_->frontends[0].section_filter_count.load());
}

TEST_F(ReceiverOperationsTest, SectionsOfAFilterAddedAgainCarryTheNewHandle) {
  ASSERT_EQ(0, Tune(0, kFirstKhz));
  pemu_mpeg2_section_filter pat = TableFilter(0, 0x0000, 0x00);
  ASSERT_EQ(0, tunewell::ReceiverAddSectionFilter(0, context_.get(), &pat));
  // The same struct is added twice and the second add overwrites its handle, so the old value is
  // saved for the comparison.
  uint32_t old_handle = pat.handle;
  ASSERT_EQ(0, tunewell::ReceiverRemoveSectionFilter(0, context_.get(), &pat));
  ASSERT_EQ(0, tunewell::ReceiverAddSectionFilter(0, context_.get(), &pat));
  EXPECT_NE(old_handle, pat.handle);
  pemu_mpeg2_dmx_event event{};
  ASSERT_TRUE(TakeSection(pat, &event));
  queue_->Pump(300);
  // TakeSection left sections with another handle in the queue, so this loop also catches one
  // posted under the old handle before the first match.
  for (const Message &message : queue_->TakeAll(PEMU_MPEG2_DMX_EVENT)) {
    EXPECT_EQ(pat.handle, message.As<pemu_mpeg2_dmx_event>().filter_handle);
  }
}

// The section callback posts sections up to 4096 bytes (the longest a
// section can be) whole and drops longer ones and those of filters it does
// not hold.
TEST_F(ReceiverOperationsTest, SectionMessagesCarryUpTo4096Bytes) {
  // Nothing is tuned in this test, so the direct calls below are the only source of section
  // messages.
  pemu_mpeg2_section_filter eit = TableFilter(1, 0x12, 0x50);
  ASSERT_EQ(0, tunewell::ReceiverAddSectionFilter(1, context_.get(), &eit));
  // The client pointer carries the handle's number itself and must not be dereferenced; it goes
  // through uintptr_t to get the integer to pointer width.
  void *client = reinterpret_cast<void *>(static_cast<uintptr_t>(eit.handle));
  // One byte above the limit, so the same buffer serves both the refused and the accepted length.
  std::vector<uint8_t> section(4097);
  // The bytes wrap at 256, for example 37 * 7 = 259 becomes 3, so the pattern differs from byte to
  // byte and a shifted copy would be noticed.
  for (size_t i = 0; i < section.size(); ++i) section[i] = static_cast<uint8_t>(i * 7);
  tunewell::OnSection(1, 0x12, section.data(), 4097, client);
  tunewell::OnSection(1, 0x12, section.data(), 4096, client);
  tunewell::OnSection(0, 0x12, section.data(), 100, client);  // another frontend's
  tunewell::OnSection(1, 0x12, section.data(), 100, reinterpret_cast<void *>(uintptr_t{0xFFFF}));
  queue_->Pump(100);
  std::vector<Message> posted = queue_->TakeAll(PEMU_MPEG2_DMX_EVENT);
  // Of the four calls just the one with 4096 bytes on frontend 1 may post.
  ASSERT_EQ(1u, posted.size());
  auto event = posted[0].As<pemu_mpeg2_dmx_event>();
  EXPECT_EQ(4096u, event.section_length);
  EXPECT_EQ(0, std::memcmp(section.data(), event.section, 4096));
  EXPECT_EQ(eit.handle, event.filter_handle);
  EXPECT_EQ(0x12, event.pid);
}

TEST_F(ReceiverOperationsTest, PesFilterFeedsOnlyItsPidsPacketsToStreamDelivery) {
  ASSERT_EQ(0, Tune(0, kFirstKhz));
  PacketSink sink;
  const uint32_t feed = 41;
  // Attached before the filter is added, so no early packet goes without a listener.
  ASSERT_EQ(0, pemu_mpeg2_stream_interface_attach(&feed, 1, PacketSink::Receive, &sink));
  pemu_mpeg2_pes_filter teletext = PesFilter(0, kTeletextPid, feed);
  ASSERT_EQ(0, tunewell::ReceiverAddPesFilters(0, context_.get(), &teletext, 0));
  EXPECT_EQ(1, context_->frontends[0].pes_filter_count.load());
  ASSERT_TRUE(capture_test::WaitFor([&] { return sink.Packets() > 20; }, 5000));
  {
    std::lock_guard<std::mutex> hold(sink.mutex);
    EXPECT_EQ(std::set<uint16_t>{kTeletextPid}, sink.pids);
    EXPECT_EQ(std::set<int32_t>{188}, sink.lengths);
  }
  // The count falls back to 0 with this removal. The null filter after it is refused with a log
  // line and not dereferenced.
  ASSERT_EQ(0, tunewell::ReceiverRemovePesFilter(0, context_.get(), &teletext));
  EXPECT_EQ(0, context_->frontends[0].pes_filter_count.load());
  EXPECT_EQ(1, tunewell::ReceiverRemovePesFilter(0, context_.get(), nullptr));
  EXPECT_EQ(1, log_->Count("flt: Remove PES filter: filter == NULL!"));
  // The sink is a local of this test, so the listener has to be detached before the function
  // returns.
  pemu_mpeg2_stream_interface_detach(&feed, 1, PacketSink::Receive, &sink);
}

TEST_F(ReceiverOperationsTest, PesListStopsAtTheFirstRefusedFilter) {
  ASSERT_EQ(0, Tune(0, kFirstKhz));
  // Fill the demultiplexer's PES table up to two free entries.
  for (uint32_t pid = 0x1000; pid < 0x1000 + PEMU_MPEG2_TS_PES_ENTRIES - 2; ++pid) {
    // Each PID is new and takes an entry of its own. The entries belong to frontend 1 but use up
    // room for frontend 0, because both share one table.
    ASSERT_NE(-1, pemu_mpeg2_ts_add_pes_filter(1, pid, nullptr));
  }
  pemu_mpeg2_pes_filter list[3] = {PesFilter(0, 0x200, 51), PesFilter(0, 0x201, 52), PesFilter(0, 0x202, 53)};
  // The last link stays null from the initialisation in PesFilter and ends the list.
  list[0].link.next = &list[1].link;
  list[1].link.next = &list[2].link;
  EXPECT_EQ(1, tunewell::ReceiverAddPesFilters(0, context_.get(), list, 0));
  // The call reports failure, yet the two filters added before the refusal stay and are counted. A
  // caller cannot read a result of 1 as nothing added.
  EXPECT_EQ(2, context_->frontends[0].pes_filter_count.load());
  int32_t count = 0;
  // Removal gives 0 for an entry that exists and 1 for one that does not, which shows that 0x201
  // went in and 0x202 did not.
  EXPECT_EQ(0, pemu_mpeg2_ts_remove_pes_filter(0, 0x201, &count));
  EXPECT_EQ(1, pemu_mpeg2_ts_remove_pes_filter(0, 0x202, &count));
}

TEST_F(ReceiverOperationsTest, StatisticsComeForTunedFrontendsOnly) {
  ASSERT_EQ(0, Tune(0, kFirstKhz));
  // Drops the messages of the tune, so the checks below see just what the statistics request
  // posts.
  queue_->Clear();
  ASSERT_EQ(0, tunewell::ReceiverGetStatistics(context_.get()));
  queue_->Pump(200);
  std::vector<Message> statistics = queue_->TakeAll(PEMU_STATISTICS_GET_RESPONSE);
  // Two frontends are present but one is tuned, hence one response.
  ASSERT_EQ(1u, statistics.size());
  auto response = statistics[0].As<pemu_statistics_get_response>();
  EXPECT_EQ(0u, response.event_id);
  EXPECT_EQ(0u, response.frontend);
  EXPECT_EQ(static_cast<uint32_t>(kFirstKhz), response.frequency);
  EXPECT_EQ(8000u, response.bandwidth);
  EXPECT_EQ(1u, response.present);
  EXPECT_EQ(1u, response.locked);
  EXPECT_EQ(100, response.quality);
  EXPECT_EQ(80, response.strength);
  // The lock is the same as the tune left it, so no frontend event may accompany the statistics.
  EXPECT_TRUE(queue_->TakeAll(PEMU_MPEG2_FE_EVENT).empty());

  // A lost lock is told once, with the statistics that saw it.
  ASSERT_EQ(0, tunewell_vtuner_control("signal 474000 0 0"));
  ASSERT_EQ(0, tunewell::ReceiverGetStatistics(context_.get()));
  // The second request finds the lock still missing. It must add a response but no further
  // frontend event, giving two responses and one event in the checks below.
  ASSERT_EQ(0, tunewell::ReceiverGetStatistics(context_.get()));
  queue_->Pump(200);
  std::vector<Message> lock_changes = queue_->TakeAll(PEMU_MPEG2_FE_EVENT);
  ASSERT_EQ(1u, lock_changes.size());
  EXPECT_EQ(0u, lock_changes[0].As<pemu_mpeg2_fe_event>().locked);
  EXPECT_EQ(2u, queue_->TakeAll(PEMU_STATISTICS_GET_RESPONSE).size());
}

TEST_F(ReceiverOperationsTest, TwoFrontendsOfOneDeviceDeliverTheirOwnSections) {
  ASSERT_EQ(0, Tune(0, kFirstKhz));
  ASSERT_EQ(0, Tune(1, kSecondKhz));
  // The filters differ in frontend alone, with the same PID and table id, so a mix-up between the
  // frontends would send one PAT to the wrong handle.
  pemu_mpeg2_section_filter pat0 = TableFilter(0, 0x0000, 0x00);
  pemu_mpeg2_section_filter pat1 = TableFilter(1, 0x0000, 0x00);
  ASSERT_EQ(0, tunewell::ReceiverAddSectionFilter(0, context_.get(), &pat0));
  ASSERT_EQ(0, tunewell::ReceiverAddSectionFilter(1, context_.get(), &pat1));
  std::vector<uint8_t> expected0 = FirstSection(first_, 0x0000);
  std::vector<uint8_t> expected1 = FirstSection(second_, 0x0000);
  // With equal PATs the comparisons below could not tell the frontends apart.
  ASSERT_NE(expected0, expected1);
  // Several rounds with both streams running catch a mix-up that appears only after the first
  // section.
  for (int round = 0; round < 3; ++round) {
    pemu_mpeg2_dmx_event event{};
    ASSERT_TRUE(TakeSection(pat0, &event));
    EXPECT_EQ(expected0, std::vector<uint8_t>(event.section, event.section + event.section_length));
    ASSERT_TRUE(TakeSection(pat1, &event));
    EXPECT_EQ(expected1, std::vector<uint8_t>(event.section, event.section + event.section_length));
  }
}

TEST_F(ReceiverOperationsTest, DataFeedOperationsAreNotImplemented) {
  char *uri = nullptr;
  // The call reports success with a placeholder text and works without a context. The text is
  // allocated for the caller, who frees it with pemu_mem_free.
  EXPECT_EQ(0, tunewell::ReceiverGetDataFeedUri(nullptr, nullptr, &uri));
  ASSERT_NE(nullptr, uri);
  EXPECT_STREQ("NOT_IMPLEMENTED", uri);
  pemu_mem_free(uri);
  // Starts at 0 so that -1 can only come from the call.
  int32_t handle = 0;
  EXPECT_EQ(0, tunewell::ReceiverGetDataFeedHandle(nullptr, nullptr, &handle));
  EXPECT_EQ(-1, handle);
}

TEST_F(ReceiverOperationsTest, DetachReturnsPromptlyAndOperationsRefuseAfterwards) {
  ASSERT_EQ(0, Tune(0, kFirstKhz));
  pemu_mpeg2_section_filter pat = TableFilter(0, 0x0000, 0x00);
  // The filter is left active on purpose: detach has to finish while sections are still flowing.
  ASSERT_EQ(0, tunewell::ReceiverAddSectionFilter(0, context_.get(), &pat));
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, tunewell::ReceiverDetach(context_.get()));
  // Bounded (the writer waits up to 1 s for a sample); loose enough for load.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  // The context outlives the detach, so these calls reach a valid object and have to refuse by its
  // state. TearDown then detaches it a second time.
  EXPECT_EQ(1, Tune(0, kFirstKhz));
  EXPECT_EQ(1, tunewell::ReceiverAddSectionFilter(0, context_.get(), &pat));
  EXPECT_EQ(1, tunewell::ReceiverGetStatistics(context_.get()));
}

}  // namespace
