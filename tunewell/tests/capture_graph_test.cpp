// CBdaGraph on the scripted backend: build, run, stop and destroy, the
// sample queue and its overflow rule, stale samples after a tune, tuning,
// statistics and the device watch.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "capture_test_support.h"
#include "tunewell/bda_graph.h"
#include "tunewell/scripted_capture.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_msg.h"

using namespace tunewell;

namespace {

// Drives a CBdaGraph from both ends: the tests call its methods while a scripted frontend supplies
// sample blocks, call results, statistics and presence. The fixture registers the backend before a
// graph is built, because the device path is resolved through the registry. Pushed blocks land in
// the graph's queue and set the shared event. Presence changes arrive through a callback that may
// run on another thread, so this log locks its list and the tests wait for its count to grow.
struct PresenceLog {
  std::mutex mutex;
  std::vector<ReceiverPresence> seen;

  static void Record(const ReceiverPresence &presence, void *context) {
    auto *log = static_cast<PresenceLog *>(context);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->seen.push_back(presence);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
  // Returns a copy, so the caller reads the entry after the lock is gone. An index not yet
  // recorded throws, so wait for Count first.
  ReceiverPresence At(size_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.at(index);
  }
};

// Holds one graph at a time: MakeGraph replaces the previous one, and a reference from an earlier
// call is dangling afterwards.
class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = std::make_shared<ScriptedBackend>("scripted");
    CaptureRegistry::Instance().Register(backend_);
    ScriptedDevice device;
    device.name = "Scripted DVB-T";
    device.frontends = 2;
    paths_ = backend_->AddDevice(device);
    ASSERT_EQ(0, pemu_cond_init(&event_));
  }

  void TearDown() override {
    // The graph goes first, since it was given event_ and a source of the backend, and both are
    // taken away next.
    graph_.reset();
    CaptureRegistry::Instance().Unregister("scripted");
    pemu_cond_destroy(&event_);
  }

  CBdaGraph &MakeGraph(int32_t network_type = kNetworkDvbT) {
    // The new graph is constructed before the assignment destroys the old one, so both exist for a
    // moment. That does no harm to the counts, as the new one opens nothing until it is built.
    graph_ = std::make_unique<CBdaGraph>(network_type, event_);
    return *graph_;
  }

  // A built, running live graph on frontend 0.
  CBdaGraph &RunningGraph(int32_t network_type = kNetworkDvbT) {
    CBdaGraph &graph = MakeGraph(network_type);
    EXPECT_EQ(S_OK, graph.BuildGraph(paths_[0].c_str(), "Scripted DVB-T", 0, kCaptureTypeSampleGrabber));
    EXPECT_EQ(S_OK, graph.RunGraph(0));
    return graph;
  }

  ScriptedFrontend &Frontend(int index = 0) { return *backend_->Frontend(paths_[index]); }

  // A successful wait also uses up the signal: a second call answers false until another sample is
  // queued.
  bool EventSet() { return pemu_cond_wait(&event_, 1) == 0; }

  static std::vector<uint8_t> Block(uint8_t fill, size_t size = 188) { return std::vector<uint8_t>(size, fill); }

  void Push(const std::vector<uint8_t> &block) {
    // ASSERT_TRUE leaves just this helper, so after a refused push the calling test is marked
    // failed but runs on.
    ASSERT_TRUE(Frontend().Push(block.data(), static_cast<int32_t>(block.size())));
  }

  std::shared_ptr<ScriptedBackend> backend_;
  std::vector<std::string> paths_;
  pemu_cond event_ = nullptr;
  std::unique_ptr<CBdaGraph> graph_;
};

TEST_F(GraphTest, PoppedSamplesArePrivateCopiesInArrivalOrder) {
  CBdaGraph &graph = RunningGraph();
  // The two blocks differ in size as well as fill, one packet of 188 bytes and two of 188, so a
  // peek alone tells which one is at the front.
  Push(Block(1, 188));
  Push(Block(2, 376));
  EXPECT_TRUE(EventSet());
  // Peeking leaves the sample in place; the pop below still gets the same 188 bytes.
  EXPECT_EQ(188, graph.PeekSampleLength());
  int32_t count = 0;
  uint8_t *buffer = nullptr;
  ASSERT_EQ(188, graph.PopSample(&count, &buffer));
  EXPECT_EQ(188, count);
  EXPECT_EQ(Block(1, 188), std::vector<uint8_t>(buffer, buffer + count));
  // A popped buffer belongs to the caller, who gives it back with pemu_mem_free.
  pemu_mem_free(buffer);
  ASSERT_EQ(376, graph.PopSample(&count, &buffer));
  EXPECT_EQ(Block(2, 376), std::vector<uint8_t>(buffer, buffer + count));
  pemu_mem_free(buffer);
}

TEST_F(GraphTest, EmptyQueueAnswersMinusOne) {
  CBdaGraph &graph = RunningGraph();
  int32_t count = 99;
  // Any address other than null will do here: the failed pop has to replace it with null, and the
  // count of 99 with 0.
  uint8_t *buffer = reinterpret_cast<uint8_t *>(&count);
  EXPECT_EQ(-1, graph.PopSample(&count, &buffer));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, buffer);
  EXPECT_EQ(-1, graph.PeekSampleLength());
  // The result tells the two cases apart: -1 when there was nothing to drop, 0 when samples were
  // dropped.
  EXPECT_EQ(-1, graph.ClearSamples());
  Push(Block(1));
  EXPECT_EQ(0, graph.ClearSamples());
  EXPECT_EQ(-1, graph.PeekSampleLength());
}

TEST_F(GraphTest, OverflowEmptiesTheQueueAndDropsTheNewSample) {
  CBdaGraph &graph = RunningGraph();
  for (int i = 0; i < kSampleQueueLimit; ++i) Push(Block(static_cast<uint8_t>(i)));
  EXPECT_EQ(kSampleQueueLimit, graph.QueuedSamples());
  EXPECT_TRUE(EventSet());  // clears the latch
  // One sample above kSampleQueueLimit. The count falls to 0 and not to 1, because the new sample
  // is dropped together with the old ones, and the event stays unset as there is nothing to pop.
  Push(Block(0xEE));
  EXPECT_EQ(0, graph.QueuedSamples());
  EXPECT_EQ(-1, graph.PeekSampleLength());
  EXPECT_FALSE(EventSet());
  // Queueing goes on with the next sample. Its 200 bytes cannot be mistaken for one of the dropped
  // blocks of 188.
  Push(Block(0xAB, 200));
  EXPECT_TRUE(EventSet());
  EXPECT_EQ(200, graph.PeekSampleLength());
}

TEST_F(GraphTest, SamplesOutsideALiveBuildAreNotQueued) {
  CBdaGraph &graph = MakeGraph();
  std::vector<uint8_t> block = Block(5);
  // Called directly, because a graph that is not built has no source to push through. Dropping the
  // sample still counts as success.
  EXPECT_EQ(S_OK, graph.SampleCB(0, block.data(), 188));
  EXPECT_EQ(-1, graph.PeekSampleLength());
  EXPECT_FALSE(EventSet());
  // Capture type 1 builds without the grabber.
  ASSERT_EQ(S_OK, graph.BuildGraph(paths_[0].c_str(), "t", 0, 1));
  ASSERT_EQ(S_OK, graph.RunGraph(0));
  // Push asserts that the frontend took the block, so the empty queue below is the graph's doing
  // and not a failed push.
  Push(block);
  EXPECT_EQ(-1, graph.PeekSampleLength());
  EXPECT_FALSE(EventSet());
}

TEST_F(GraphTest, SamplesQueuedBeforeATuneAreNeverPopped) {
  CBdaGraph &graph = RunningGraph();
  Push(Block(1));
  Push(Block(2));
  TuneParameters tune;
  tune.frequency = 474000;
  tune.bandwidth = 8;
  ASSERT_EQ(S_OK, graph.ChangeChannel(tune));
  // The new size marks the sample of the new channel: a peek that answered 188 would have found
  // one of the two blocks from before the tune.
  Push(Block(3, 376));
  EXPECT_EQ(376, graph.PeekSampleLength());
  int32_t count = 0;
  uint8_t *buffer = nullptr;
  ASSERT_EQ(376, graph.PopSample(&count, &buffer));
  EXPECT_EQ(3, buffer[0]);
  pemu_mem_free(buffer);
  EXPECT_EQ(-1, graph.PopSample(&count, &buffer));
  // A failed tune also leaves the old multiplex behind.
  Push(Block(4));
  Frontend().tune_result = E_FAIL;
  EXPECT_EQ(E_FAIL, graph.ChangeChannel(tune));
  EXPECT_EQ(-1, graph.PeekSampleLength());
}

TEST_F(GraphTest, BuildTunesEmptyThenChangeChannelPassesTheNetworkTypesFields) {
  CBdaGraph &graph = RunningGraph(kNetworkDvbC);
  TuneParameters tune;
  tune.frequency = 346000;
  tune.bandwidth = 8;  // not a cable field
  tune.polarisation = kBdaPolarisationLinearH;
  ASSERT_EQ(S_OK, graph.ChangeChannel(tune));
  std::vector<TuneParameters> tunes = Frontend().Tunes();
  // The first tune is the empty request that BuildGraph makes itself, the second comes from
  // ChangeChannel. Bandwidth and polarisation were set but are missing from it, since they do not
  // belong to DVB-C.
  ASSERT_EQ(2u, tunes.size());
  EXPECT_EQ(TuneParameters{}, tunes[0]);
  TuneParameters expected;
  expected.frequency = 346000;
  EXPECT_EQ(expected, tunes[1]);
}

TEST_F(GraphTest, ChangeChannelBeforeBuildFailsWithItsMessage) {
  pemu_debug_set_level(PEMU_DEBUG_CATEGORY_TUNER | PEMU_DEBUG_STDOUT);
  CBdaGraph &graph = MakeGraph();
  testing::internal::CaptureStdout();
  EXPECT_EQ(E_FAIL, graph.ChangeChannel(TuneParameters{}));
  std::string log = testing::internal::GetCapturedStdout();
  // Level 0 takes both flags away again, so the tests that follow do not print.
  pemu_debug_set_level(0);
  EXPECT_NE(std::string::npos, log.find("The FilterGraph is not yet built."));
}

TEST_F(GraphTest, RunAndStopFollowTheirState) {
  CBdaGraph &graph = MakeGraph();
  EXPECT_EQ(S_OK, graph.StopGraph());  // not running
  EXPECT_EQ(E_FAIL, graph.RunGraph(0));  // not built
  ASSERT_EQ(S_OK, graph.BuildGraph(paths_[0].c_str(), "t", 0, kCaptureTypeSampleGrabber));
  ASSERT_EQ(S_OK, graph.RunGraph(0));
  Frontend().start_result = E_FAIL;
  EXPECT_EQ(S_OK, graph.RunGraph(0));  // already running: the source is not asked
  Frontend().stop_result = E_FAIL;
  // A refused stop leaves the graph in the running state, which is what lets the second StopGraph
  // reach the source again.
  EXPECT_EQ(E_FAIL, graph.StopGraph());
  EXPECT_TRUE(graph.IsRunning());
  Frontend().stop_result = S_OK;
  EXPECT_EQ(S_OK, graph.StopGraph());
  EXPECT_FALSE(graph.IsRunning());
  EXPECT_FALSE(Frontend().IsStarted());
  // start_result is still E_FAIL from above. The graph is stopped now, so this time the source is
  // asked and its failure comes back.
  EXPECT_EQ(E_FAIL, graph.RunGraph(0));
  EXPECT_FALSE(graph.IsRunning());
}

TEST_F(GraphTest, FailedBuildsLeaveNothingOpen) {
  CBdaGraph &graph = MakeGraph();
  // The part before the first # names the backend, and none is registered under this name.
  EXPECT_EQ(E_INVALIDARG, graph.BuildGraph("nobackend#x#0#{71985f48-1ca1-11d3-9cc8-00c04f7971e0}\\fe0", "t", 0, 2));
  EXPECT_TRUE(graph.IsFailed());
  EXPECT_FALSE(graph.IsBuilt());
  Frontend().open_result = static_cast<HRESULT>(0x80070002u);
  // The source's own error code comes back unchanged instead of a general E_FAIL.
  EXPECT_EQ(static_cast<HRESULT>(0x80070002u), graph.BuildGraph(paths_[0].c_str(), "t", 0, 2));
  EXPECT_FALSE(graph.HasDeviceWatch());
  EXPECT_FALSE(Frontend().IsOpen());
  Frontend().open_result = S_OK;
  Frontend().tune_result = E_FAIL;  // the empty tune request
  // Here the open succeeds and the tune after it fails, so BuildGraph has to close the source
  // again.
  EXPECT_EQ(E_FAIL, graph.BuildGraph(paths_[0].c_str(), "t", 0, 2));
  EXPECT_FALSE(Frontend().IsOpen());
  Frontend().tune_result = S_OK;
  // Failures do not use the graph up: the same object builds once the source cooperates, and
  // IsFailed is cleared.
  EXPECT_EQ(S_OK, graph.BuildGraph(paths_[0].c_str(), "t", 0, 2));
  EXPECT_TRUE(graph.IsBuilt());
  EXPECT_FALSE(graph.IsFailed());

  // Network type 9 is not a known one. The second path has not been used in this test, so zero
  // opens shows that the build gave up before touching the device.
  CBdaGraph unknown_type(9, event_);
  EXPECT_EQ(E_FAIL, unknown_type.BuildGraph(paths_[1].c_str(), "t", 1, 2));
  EXPECT_EQ(0, backend_->Frontend(paths_[1])->Opens());
}

TEST_F(GraphTest, RebuildClosesTheOldSourceFirst) {
  CBdaGraph &graph = RunningGraph();
  // There is no DestroyGraph in between. The rebuild closes the first source itself, which gives
  // two opens and one close, and the running state is not carried over.
  ASSERT_EQ(S_OK, graph.BuildGraph(paths_[0].c_str(), "again", 3, kCaptureTypeSampleGrabber));
  EXPECT_EQ(2, Frontend().Opens());
  EXPECT_EQ(1, Frontend().Closes());
  EXPECT_FALSE(graph.IsRunning());
  EXPECT_EQ(3, graph.FrontendIndex());
  EXPECT_EQ("again", graph.TunerName());
  EXPECT_EQ(S_OK, graph.DestroyGraph());
  EXPECT_EQ(2, Frontend().Closes());
  EXPECT_EQ(S_OK, graph.DestroyGraph());  // nothing left to do
}

TEST_F(GraphTest, SignalStatisticsNeedARunningGraph) {
  CBdaGraph &graph = MakeGraph();
  ASSERT_EQ(S_OK, graph.BuildGraph(paths_[0].c_str(), "t", 0, kCaptureTypeSampleGrabber));
  Frontend().SetStatistics(SignalStatistics{1, 1, 70, 90});
  // Starting at 7 shows that a failing call writes zeros: untouched values would add up to 28.
  int32_t locked = 7, present = 7, strength = 7, quality = 7;
  EXPECT_EQ(E_FAIL, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  EXPECT_EQ(0, locked + present + strength + quality);
  ASSERT_EQ(S_OK, graph.RunGraph(0));
  EXPECT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  EXPECT_EQ(1, locked);
  EXPECT_EQ(1, present);
  EXPECT_EQ(70, strength);
  EXPECT_EQ(90, quality);
  Frontend().statistics_result = E_FAIL;
  EXPECT_EQ(E_FAIL, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  EXPECT_EQ(0, locked + present + strength + quality);
}

TEST_F(GraphTest, TuningReadBackCopiesTheNetworkTypesFields) {
  TuneParameters reported;
  reported.modulation = kBdaModQpsk;
  reported.symbol_rate = 27500;
  reported.inner_fec_rate = kBdaRate3_4;
  reported.polarisation = kBdaPolarisationLinearV;
  reported.bandwidth = 8;

  // The expected values of one network type; -1 marks a field that was reported but must not be
  // passed on.
  struct Case {
    int32_t network_type;
    int32_t modulation, symbol_rate, inner_fec_rate, polarisation;
  } cases[] = {
      {kNetworkDvbT, kBdaModQpsk, -1, -1, -1},
      {kNetworkDvbC, kBdaModQpsk, 27500, -1, -1},
      {kNetworkDvbS, kBdaModQpsk, 27500, kBdaRate3_4, kBdaPolarisationLinearV},
      {kNetworkAtsc, -1, -1, -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.network_type);
    CBdaGraph &graph = MakeGraph(c.network_type);
    TuneParameters params;
    EXPECT_EQ(E_FAIL, graph.GetTuningParameters(&params));
    ASSERT_EQ(S_OK, graph.BuildGraph(paths_[0].c_str(), "t", 0, kCaptureTypeSampleGrabber));
    Frontend().SetReported(reported);
    EXPECT_EQ(S_OK, graph.GetTuningParameters(&params));
    EXPECT_EQ(c.modulation, params.modulation);
    EXPECT_EQ(c.symbol_rate, params.symbol_rate);
    EXPECT_EQ(c.inner_fec_rate, params.inner_fec_rate);
    EXPECT_EQ(c.polarisation, params.polarisation);
    // Reported as 8 above, yet none of the four network types reads it back.
    EXPECT_EQ(-1, params.bandwidth);
  }
}

TEST_F(GraphTest, PresenceChangesGiveOneNoticeEach) {
  PresenceLog log;
  CBdaGraph &graph = MakeGraph();
  graph.SetPresenceCallback(&PresenceLog::Record, &log);
  ASSERT_EQ(S_OK, graph.BuildGraph(paths_[0].c_str(), "A tuner name", 0, kCaptureTypeSampleGrabber));
  ASSERT_TRUE(graph.HasDeviceWatch());

  Frontend().SetPresent(false);
  ASSERT_TRUE(capture_test::WaitFor([&] { return log.Count() == 1; }));
  EXPECT_EQ(0u, log.At(0).present);
  EXPECT_EQ(0u, log.At(0).frontend);
  EXPECT_EQ(0u, log.At(0).protocol);
  EXPECT_EQ(static_cast<uint32_t>(kNetworkDvbT), log.At(0).network_type);
  EXPECT_STREQ("A tuner name", log.At(0).name);
  EXPECT_FALSE(graph.ReceiverReinserted());

  // The same state again must not give a second notice. Two watch periods leave time for another
  // look before the count is checked.
  Frontend().SetPresent(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kDeviceWatchPeriodMs));
  EXPECT_EQ(1u, log.Count());

  Frontend().SetPresent(true);
  ASSERT_TRUE(capture_test::WaitFor([&] { return log.Count() == 2; }));
  EXPECT_EQ(1u, log.At(1).present);
  EXPECT_TRUE(graph.ReceiverReinserted());
  Frontend().SetPresent(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kDeviceWatchPeriodMs));
  EXPECT_EQ(2u, log.Count());

  // Destroying ends the watch and forgets the reinsertion, so neither carries over into a later
  // build.
  EXPECT_EQ(S_OK, graph.DestroyGraph());
  EXPECT_FALSE(graph.ReceiverReinserted());
  EXPECT_FALSE(graph.HasDeviceWatch());
}

TEST_F(GraphTest, PresenceReachesTheEventQueueAsMessage2050) {
  uint32_t queue = 208;
  ASSERT_EQ(0, pemu_msg_queue_create(queue));
  CBdaGraph &graph = MakeGraph(kNetworkDvbC);
  graph.SetPresenceCallback(&PostReceiverPresentEvent, &queue);
  ASSERT_EQ(S_OK, graph.BuildGraph(paths_[1].c_str(), "Cable Stick", 1, kCaptureTypeSampleGrabber));
  backend_->Frontend(paths_[1])->SetPresent(false);
  pemu_message *message = nullptr;
  ASSERT_EQ(0, pemu_msg_queue_recv(queue, &message, 3000));
  ASSERT_EQ(PEMU_STATISTICS_RECEIVER_PRESENT_EVENT, message->message_id);
  // The queue hands out a bare header, so id and size are both checked before the cast.
  ASSERT_EQ(sizeof(pemu_statistics_receiver_present_event), message->node.size);
  auto *event = reinterpret_cast<pemu_statistics_receiver_present_event *>(message);
  EXPECT_EQ(0u, event->present);
  EXPECT_EQ(1u, event->frontend);
  EXPECT_EQ(0u, event->protocol);
  EXPECT_EQ(static_cast<uint32_t>(kNetworkDvbC), event->network_type);
  EXPECT_STREQ("Cable Stick", event->name);
  pemu_message_free(0, message);
  backend_->Frontend(paths_[1])->SetPresent(true);
  ASSERT_EQ(0, pemu_msg_queue_recv(queue, &message, 3000));
  EXPECT_EQ(1u, reinterpret_cast<pemu_statistics_receiver_present_event *>(message)->present);
  pemu_message_free(0, message);
  // The callback holds the address of the local queue number, so the graph ends before the queue
  // is removed and that variable goes out of scope.
  graph_.reset();
  uint32_t pending = 9, deferred = 9;
  ASSERT_EQ(0, pemu_msg_queue_counts(queue, &pending, &deferred));
  EXPECT_EQ(0u, pending);
  pemu_msg_queue_remove(queue);
}

TEST_F(GraphTest, TunerNameIsCutTo255Bytes) {
  PresenceLog log;
  CBdaGraph &graph = MakeGraph();
  graph.SetPresenceCallback(&PresenceLog::Record, &log);
  // 300 bytes go in and 255 come out; strlen also shows that the cut name is terminated.
  std::string long_name(300, 'n');
  ASSERT_EQ(S_OK, graph.BuildGraph(paths_[0].c_str(), long_name.c_str(), 1, kCaptureTypeSampleGrabber));
  Frontend().SetPresent(false);
  ASSERT_TRUE(capture_test::WaitFor([&] { return log.Count() == 1; }));
  EXPECT_EQ(255u, std::strlen(log.At(0).name));
  EXPECT_EQ(1u, log.At(0).frontend);
}

TEST_F(GraphTest, DestroyLeavesNoThreadBehind) {
  // Counts are compared with this one, because the process may have other threads. A built and
  // running graph adds exactly one, which must be gone after DestroyGraph.
  int before = capture_test::ThreadCount();
  {
    CBdaGraph &graph = RunningGraph();
    EXPECT_EQ(before + 1, capture_test::ThreadCount());
    EXPECT_EQ(S_OK, graph.StopGraph());
    EXPECT_EQ(S_OK, graph.DestroyGraph());
    EXPECT_EQ(before, capture_test::ThreadCount());
    ASSERT_EQ(S_OK, graph.BuildGraph(paths_[0].c_str(), "t", 0, kCaptureTypeSampleGrabber));
  }
  graph_.reset();  // the destructor destroys a built graph too
  EXPECT_EQ(before, capture_test::ThreadCount());
  CBdaGraph never_built(kNetworkDvbT, event_);
  EXPECT_EQ(S_OK, never_built.DestroyGraph());
}

TEST_F(GraphTest, QueuedSamplesAreFreedWithTheGraph) {
  uint64_t blocks_before = 0, bytes_before = 0;
  // Taken before the graph exists. Equal numbers after the reset mean that the ten queued copies
  // of 1000 bytes were given back although nobody popped them.
  pemu_mem_usage(&blocks_before, &bytes_before);
  RunningGraph();
  for (int i = 0; i < 10; ++i) Push(Block(1, 1000));
  graph_.reset();
  uint64_t blocks = 0, bytes = 0;
  pemu_mem_usage(&blocks, &bytes);
  EXPECT_EQ(blocks_before, blocks);
  EXPECT_EQ(bytes_before, bytes);
}

}  // namespace
