// Writer thread on the virtual tuner: the bad-quality watch while PES data
// should flow, no watch during a scan, and a frontend whose device is
// unplugged and plugged in again while it is tuned with filters.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <mutex>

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

constexpr int32_t kKhz = 474000;
constexpr uint32_t kFeed = 9;

struct Counter {
  std::mutex mutex;
  size_t packets = 0;
  std::vector<uint8_t> first;  // the first packet received
  static void Receive(const uint8_t *packet, int32_t length, void *user) {
    auto *counter = static_cast<Counter *>(user);
    std::lock_guard<std::mutex> hold(counter->mutex);
    if (counter->packets++ == 0) counter->first.assign(packet, packet + length);
  }
  size_t Packets() {
    std::lock_guard<std::mutex> hold(mutex);
    return packets;
  }
  std::vector<uint8_t> First() {
    std::lock_guard<std::mutex> hold(mutex);
    return first;
  }
};

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = capture_test::MakeScratchFolder("plugin_writer");
    ASSERT_FALSE(folder_.empty());
    device_ = folder_ + "/device";
    std::filesystem::create_directories(device_);
    capture_test::WriteFile(device_ + "/vtuner.ini",
                            "[device]\nname = Test Tuner\nrate = pcr\nlock_delay = 20\n[474000]\nquality = 50\n");
    WriteMultiplex(device_, kKhz, MakeMultiplex(1, 0x101));
    ::setenv("TUNEWELL_VTUNER", device_.c_str(), 1);
    ASSERT_EQ(0, tunewell_vtuner_control("reset"));
    log_ = std::make_unique<LogCapture>(folder_);
    identity_ = std::make_unique<TaskIdentity>(PEMU_QUEUE_DVB, "DVB");
    queue_ = std::make_unique<TestQueue>(PEMU_QUEUE_DVB);
    manager_queue_ = std::make_unique<TestQueue>(PEMU_QUEUE_MANAGER);
    context_ = std::make_unique<ReceiverContext>();
    context_->tuner_name = "Test Tuner";
    context_->tuner_instance_id = "0";
    ASSERT_EQ(0, tunewell::ReceiverAttach(context_.get()));
    ASSERT_TRUE(queue_->Take(PEMU_STATISTICS_RECEIVER_PRESENT_EVENT, nullptr, 5000));
    pemu_mpeg2_tuning tuning{kKhz, 8000, -1, -1, 0, -1, -1, -1};
    ASSERT_EQ(0, tunewell::ReceiverTune(0, context_.get(), &tuning));
    ASSERT_EQ(0, pemu_mpeg2_stream_interface_attach(&kFeed, 1, Counter::Receive, &counter_));
  }

  void TearDown() override {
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

  void AddTeletextFilter() {
    teletext_.pid = kTeletextPid;
    teletext_.feed_id = kFeed;
    ASSERT_EQ(0, tunewell::ReceiverAddPesFilters(0, context_.get(), &teletext_, 0));
    ASSERT_TRUE(capture_test::WaitFor([&] { return counter_.Packets() > 0; }, 3000));
  }

  void AddPatFilter() {
    pat_.pid = 0;
    pat_.hits = -1;
    pat_.mask[0] = 0xFF;
    ASSERT_EQ(0, tunewell::ReceiverAddSectionFilter(0, context_.get(), &pat_));
  }

  std::vector<uint32_t> FeedsStatuses() {
    std::vector<uint32_t> statuses;
    for (const Message &message : manager_queue_->TakeAll(PEMU_ESG_FEEDS_STATUS_EVENT)) {
      statuses.push_back(message.As<pemu_esg_feeds_status_event>().status);
    }
    return statuses;
  }

  // The file's first packet of the PID that carries payload.
  std::vector<uint8_t> FirstPacketOf(uint16_t pid) {
    std::ifstream in(device_ + "/" + std::to_string(kKhz) + ".ts", std::ios::binary);
    std::vector<uint8_t> packet(188);
    while (in.read(reinterpret_cast<char *>(packet.data()), 188))
      if ((((packet[1] & 0x1F) << 8) | packet[2]) == pid && (packet[3] & 0x10) != 0) return packet;
    return {};
  }

  // The samples of a tune wait: the tuner has queued some, none reached the feed.
  void ExpectHeld() {
    tunewell::Frontend &frontend = context_->frontends[0];
    ASSERT_TRUE(capture_test::WaitFor([&] { return frontend.graph->QueuedSamples() > 0; }, 3000));
    EXPECT_EQ(0u, counter_.Packets());
  }

  // Hands the receiver's own request back, as the attaching task does.
  void HandBack(const Message &request) {
    std::vector<uint8_t> bytes = request.bytes;
    tunewell::ReceiverImplCallback(context_.get(), reinterpret_cast<pemu_message *>(bytes.data()));
  }

  std::string folder_, device_;
  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<TaskIdentity> identity_;
  std::unique_ptr<TestQueue> queue_, manager_queue_;
  std::unique_ptr<ReceiverContext> context_;
  Counter counter_;
  pemu_mpeg2_pes_filter teletext_{};
  pemu_mpeg2_section_filter pat_{};
};

// After a tune the samples wait until the attaching task hands back the
// release the first filter asked for; the feed then gets the multiplex from
// its first packet. An ask from before another tune releases nothing.
TEST_F(WriterTest, AfterATuneTheFiltersGetTheMultiplexFromItsFirstPacket) {
  pemu_mpeg2_tuning tuning{kKhz, 8000, -1, -1, 0, -1, -1, -1};
  ASSERT_EQ(0, tunewell::ReceiverTune(0, context_.get(), &tuning));
  queue_->Clear();
  teletext_.pid = kVideoPid;
  teletext_.feed_id = kFeed;
  ASSERT_EQ(0, tunewell::ReceiverAddPesFilters(0, context_.get(), &teletext_, 0));
  Message stale;
  ASSERT_TRUE(queue_->Take(PEMU_MPEG2_RECEIVER_IMPL_CALLBACK_EVENT, &stale, 3000));
  ASSERT_EQ(0, tunewell::ReceiverTune(0, context_.get(), &tuning));
  ASSERT_NO_FATAL_FAILURE(ExpectHeld());
  HandBack(stale);
  ASSERT_NO_FATAL_FAILURE(ExpectHeld());

  AddPatFilter();
  Message release;
  ASSERT_TRUE(queue_->Take(PEMU_MPEG2_RECEIVER_IMPL_CALLBACK_EVENT, &release, 3000));
  HandBack(release);
  ASSERT_TRUE(capture_test::WaitFor([&] { return counter_.Packets() > 0; }, 3000));
  EXPECT_EQ(FirstPacketOf(kVideoPid), counter_.First());
  Message section;
  ASSERT_TRUE(queue_->Take(PEMU_MPEG2_DMX_EVENT, &section, 3000));
  EXPECT_EQ(0, log_->Count("The tune's hold ran out"));
}

// A task that never hands the release back still gets its samples.
TEST_F(WriterTest, AHoldThatIsNotReleasedRunsOut) {
  AddTeletextFilter();
  EXPECT_EQ(1, log_->Count("The tune's hold ran out"));
}

// A stall with poor quality: one "bad" status at the first time-out, a graph
// restart after six, one "good" status when samples come back.
TEST_F(WriterTest, StallWithPoorQualityIsReportedOnceEachWayAndRestartsTheGraph) {
  AddTeletextFilter();
  ASSERT_EQ(0, tunewell_vtuner_control("stall 0 8000"));
  manager_queue_->Pump(2500);
  EXPECT_EQ(std::vector<uint32_t>{1}, FeedsStatuses());
  size_t before = counter_.Packets();
  ASSERT_TRUE(capture_test::WaitFor([&] { return counter_.Packets() > before + 10; }, 10000));
  manager_queue_->Pump(500);
  EXPECT_EQ(std::vector<uint32_t>{0}, FeedsStatuses());
  EXPECT_GE(log_->Count("BDA timed out waiting for sample"), 6);
  EXPECT_EQ(1, log_->Count("BDA timed out with bad quality"));
  EXPECT_GE(log_->Count("Restarting graph"), 1);
  EXPECT_EQ(1, log_->Count("BDA restored to good quality state"));
}

// Unplugged while a channel plays: "bad" after the first time-out, graph
// restarts while it stays away, "good" once the replugged tuner delivers.
TEST_F(WriterTest, UnplugWhilePlayingIsBadQualityUntilSamplesReturn) {
  AddTeletextFilter();
  ASSERT_EQ(0, tunewell_vtuner_control("unplug 0"));
  manager_queue_->Pump(2500);
  EXPECT_EQ(std::vector<uint32_t>{1}, FeedsStatuses());
  ASSERT_TRUE(capture_test::WaitFor([&] { return log_->Count("Restarting graph") >= 1; }, 8000));
  ASSERT_EQ(0, tunewell_vtuner_control("replug 0"));
  size_t before = counter_.Packets();
  ASSERT_TRUE(capture_test::WaitFor([&] { return counter_.Packets() > before + 10; }, 5000));
  manager_queue_->Pump(300);
  EXPECT_EQ(std::vector<uint32_t>{0}, FeedsStatuses());
  EXPECT_EQ(1, log_->Count("BDA timed out with bad quality"));
}

// An unwatched writer sleeps until something comes; a PES filter added while
// the tuner delivers nothing wakes it to watch, so the stall is reported.
TEST_F(WriterTest, PesFilterAddedDuringAStallIsWatchedFromThen) {
  AddPatFilter();
  ASSERT_TRUE(queue_->Take(PEMU_MPEG2_DMX_EVENT, nullptr, 3000));
  ASSERT_EQ(0, tunewell_vtuner_control("stall 0 8000"));
  manager_queue_->Pump(1500);
  ASSERT_TRUE(FeedsStatuses().empty());
  teletext_.pid = kTeletextPid;
  teletext_.feed_id = kFeed;
  ASSERT_EQ(0, tunewell::ReceiverAddPesFilters(0, context_.get(), &teletext_, 0));
  ASSERT_TRUE(capture_test::WaitFor([&] { return log_->Count("BDA timed out with bad quality") >= 1; }, 5000));
  manager_queue_->Pump(300);
  EXPECT_EQ(std::vector<uint32_t>{1}, FeedsStatuses());
}

TEST_F(WriterTest, ScanWithSectionFiltersOnlyIsNotWatched) {
  AddPatFilter();
  ASSERT_EQ(0, tunewell_vtuner_control("stall 0 2500"));
  manager_queue_->Pump(3000);
  EXPECT_TRUE(FeedsStatuses().empty());
  EXPECT_EQ(0, log_->Count("BDA timed out"));
  EXPECT_EQ(0, log_->Count("Restarting graph"));
}

// Unplugged and plugged in again while tuned with filters: the receiver
// thread rebuilds the frontend, tunes it again and delivery resumes.
TEST_F(WriterTest, ReplugWhileTunedRestartsAndDeliversAgain) {
  AddTeletextFilter();
  AddPatFilter();
  ASSERT_EQ(0, tunewell_vtuner_control("unplug 0"));
  Message gone;
  ASSERT_TRUE(queue_->Take(PEMU_STATISTICS_RECEIVER_PRESENT_EVENT, &gone, 3000));
  EXPECT_EQ(0u, gone.As<pemu_statistics_receiver_present_event>().present);
  queue_->Pump(300);
  ASSERT_EQ(0, tunewell_vtuner_control("replug 0"));
  Message back;
  ASSERT_TRUE(queue_->Take(PEMU_STATISTICS_RECEIVER_PRESENT_EVENT, &back, 3000));
  EXPECT_EQ(1u, back.As<pemu_statistics_receiver_present_event>().present);
  queue_->Clear();
  size_t before = counter_.Packets();
  ASSERT_TRUE(capture_test::WaitFor([&] { return counter_.Packets() > before + 10; }, 5000));
  Message section;
  ASSERT_TRUE(queue_->Take(PEMU_MPEG2_DMX_EVENT, &section, 3000));
  EXPECT_EQ(pat_.handle, section.As<pemu_mpeg2_dmx_event>().filter_handle);
  EXPECT_TRUE(context_->frontends[0].tuned.load());
  EXPECT_EQ(1, context_->frontends[0].section_filter_count.load());
  EXPECT_EQ(1, context_->frontends[0].pes_filter_count.load());
  EXPECT_EQ(0, log_->Count("Cannot restart BDA"));
  EXPECT_EQ(2, log_->Count("Capture Graph Built"));

  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, tunewell::ReceiverDetach(context_.get()));
  // Bounded (the writer waits up to 1 s for a sample); loose enough for load.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
}

}  // namespace
