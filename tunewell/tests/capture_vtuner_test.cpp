// The virtual tuner through CBdaGraph: listing, byte-exact delivery, pacing,
// lock delay, frequencies without a file, and the test control.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "capture_test_support.h"
#include "tunewell/bda_graph.h"
#include "tunewell/virtual_tuner.h"

using namespace tunewell;
using Clock = std::chrono::steady_clock;

namespace {

// Collects presence notices for the tests. The mutex lets notices arrive on another thread while
// the test polls Count, as the unplug tests do through WaitFor.
struct PresenceLog {
  std::mutex mutex;
  std::vector<ReceiverPresence> seen;
  // Static so that it fits a plain callback with a context pointer. The context must be the
  // PresenceLog handed to SetPresenceCallback, because the cast back is unchecked.
  static void Record(const ReceiverPresence &presence, void *context) {
    auto *log = static_cast<PresenceLog *>(context);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->seen.push_back(presence);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
  // Returns a copy made under the lock, so a later push_back cannot invalidate what the caller
  // holds. An index that has not been recorded yet throws, so tests wait for the matching Count
  // first.
  ReceiverPresence At(size_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.at(index);
  }
};

// Gives each test its own tuner folder, named by the environment variable, and a reset control
// state. A typical test writes multiplexes and an ini, calls RunningGraph, tunes, and then watches
// samples, statistics or presence notices.
class VtunerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = capture_test::MakeScratchFolder("vtuner");
    ASSERT_FALSE(folder_.empty());
    ::setenv("TUNEWELL_VTUNER", folder_.c_str(), 1);
    // Control commands act outside the fixture object, so an unplug or signal override from an
    // earlier test must not leak into this one.
    ASSERT_EQ(0, tunewell_vtuner_control("reset"));
    // The event has to exist before RunningGraph, which hands it to the graph's constructor.
    ASSERT_EQ(0, pemu_cond_init(&event_));
  }

  void TearDown() override {
    // The graph goes first because it was given event_ and reports into presence_. Members are
    // destroyed in reverse order, so without this reset presence_ would be gone before the graph,
    // and event_ would be destroyed while the graph still had it.
    graph_.reset();
    tunewell_vtuner_control("reset");
    ::unsetenv("TUNEWELL_VTUNER");
    pemu_cond_destroy(&event_);
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Tests that change the ini under a running graph follow this with the "reload" command.
  void Ini(const std::string &text) { capture_test::WriteFile(folder_ + "/vtuner.ini", text); }

  // The file name carries the frequency: 474000 becomes 474000.ts, which a tune to 474000 kHz then
  // plays. The returned bytes are what delivery is compared with, and different seeds let a test
  // tell two multiplexes apart.
  std::vector<uint8_t> Multiplex(int32_t khz, size_t packets, double bit_rate, uint8_t seed = 0) {
    std::vector<uint8_t> ts = capture_test::MakeTransportStream(packets, bit_rate, seed);
    capture_test::WriteFile(folder_ + "/" + std::to_string(khz) + ".ts", ts);
    return ts;
  }

  // Lists afresh on every call, so a test can call it again after changing folders or unplugging.
  // It uses EXPECT because gtest's fatal assertions cannot be used in a function that returns a
  // value.
  std::vector<CaptureDeviceInfo> Devices() {
    std::vector<CaptureDeviceInfo> devices;
    EXPECT_EQ(S_OK, VirtualTunerBackend().ListDevices(&devices));
    return devices;
  }

  // Builds and runs a graph on the listed device at index `frontend`, but does not tune it. The
  // callback is set before the build, so it is in place for the graph's whole running time. The
  // fixture owns the graph; a second call would replace it and leave the earlier reference
  // dangling.
  CBdaGraph &RunningGraph(int frontend = 0) {
    std::vector<CaptureDeviceInfo> devices = Devices();
    // A failed EXPECT does not stop the function; the at() calls below then throw instead of
    // reading past the list.
    EXPECT_LT(static_cast<size_t>(frontend), devices.size());
    graph_ = std::make_unique<CBdaGraph>(kNetworkDvbT, event_);
    graph_->SetPresenceCallback(&PresenceLog::Record, &presence_);
    EXPECT_EQ(S_OK, graph_->BuildGraph(devices.at(frontend).device_path.c_str(),
                                       devices.at(frontend).friendly_name.c_str(), frontend,
                                       kCaptureTypeSampleGrabber));
    EXPECT_EQ(S_OK, graph_->RunGraph(0));
    return *graph_;
  }

  static HRESULT Tune(CBdaGraph &graph, int32_t khz) {
    TuneParameters tune;
    tune.frequency = khz;
    tune.bandwidth = 8;
    return graph.ChangeChannel(tune);
  }

  // Drains samples into `into` until it holds `bytes` or the time-out.
  static bool Collect(CBdaGraph &graph, size_t bytes, std::vector<uint8_t> *into, int timeout_ms = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (into->size() < bytes && Clock::now() < end) {
      int32_t count = 0;
      uint8_t *buffer = nullptr;
      // A negative result means that nothing could be popped. The short sleep yields to the
      // delivery side instead of spinning until the time-out.
      if (graph.PopSample(&count, &buffer) < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      into->insert(into->end(), buffer, buffer + count);
      // A popped buffer belongs to the caller, so it is freed once its bytes have been copied.
      pemu_mem_free(buffer);
    }
    // Judged by size and not by time, so a last sample that arrives right at the time-out still
    // counts. Whole samples are appended, so `into` may hold more than `bytes`.
    return into->size() >= bytes;
  }

  // Empties the queue without waiting and returns the number of bytes discarded; an empty queue
  // gives 0.
  static size_t DrainBytes(CBdaGraph &graph) {
    size_t total = 0;
    int32_t count = 0;
    uint8_t *buffer = nullptr;
    while (graph.PopSample(&count, &buffer) >= 0) {
      total += static_cast<size_t>(count);
      pemu_mem_free(buffer);
    }
    return total;
  }

  // Bytes per second delivered over `window_ms`, counted from the first sample.
  // Never faster than the rate (beyond the measuring window's jitter); a
  // loaded machine may deliver slower, but not by half.
  static void ExpectPaced(double expected, double rate) {
    // For an expected 5.0e6 bytes per second this accepts 2.5e6 to 5.15e6.
    EXPECT_LE(rate, expected * 1.03);
    EXPECT_GE(rate, expected * 0.5);
  }

  static double MeasureRate(CBdaGraph &graph, int window_ms) {
    EXPECT_TRUE(capture_test::WaitFor([&] { return graph.PeekSampleLength() > 0; }));
    // Whatever queued up before the clock starts is thrown away, or it would inflate the rate.
    DrainBytes(graph);
    auto start = Clock::now();
    size_t bytes = 0;
    while (Clock::now() - start < std::chrono::milliseconds(window_ms)) {
      bytes += DrainBytes(graph);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Picks up what arrived during the loop's last sleep, which lies inside the measured time but
    // has not been counted yet.
    bytes += DrainBytes(graph);
    return static_cast<double>(bytes) / seconds;
  }

  std::string folder_;
  pemu_cond event_ = nullptr;
  std::unique_ptr<CBdaGraph> graph_;
  PresenceLog presence_;
};

// Two multiplex files still make one device: the folder is the tuner, and its files are only
// frequencies it can receive.
TEST_F(VtunerTest, FolderListsOneDeviceWithTheConfiguredName) {
  Multiplex(474000, 100, 20e6);
  Multiplex(482000, 100, 20e6);
  Ini("[device]\nname = Living Room Tuner\ninstance = 7\n");
  std::vector<CaptureDeviceInfo> devices = Devices();
  ASSERT_EQ(1u, devices.size());
  EXPECT_EQ("Living Room Tuner", devices[0].friendly_name);
  EXPECT_NE(std::string::npos, devices[0].device_path.find(kTunerCategoryGuid));
  EXPECT_EQ(std::vector<int32_t>{kNetworkDvbT}, devices[0].network_types);
  std::string base, instance;
  ASSERT_TRUE(SplitDevicePath(devices[0].device_path, &base, &instance));
  EXPECT_EQ(0u, base.find("vtuner#virtual_"));
  EXPECT_EQ("7", instance);
  // The path is the base, the category GUID and a frontend suffix, so the base holds everything in
  // front of the category part.
  EXPECT_EQ(base + "#" + kTunerCategoryGuid + "\\fe0", devices[0].device_path);
}

// The variable takes several folders separated by colons. The first has two frontends and the
// second has no ini and gets one, which makes three devices. The network types also show that
// names are read in any letter case and that keys work without a [device] heading.
TEST_F(VtunerTest, FrontendsShareOneBaseAndFoldersDiffer) {
  Ini("frontends = 2\nnetwork_types = DVB-T, dvb-c\n");
  std::string second = capture_test::MakeScratchFolder("vtuner2");
  ::setenv("TUNEWELL_VTUNER", (folder_ + ":" + second).c_str(), 1);
  std::vector<CaptureDeviceInfo> devices = Devices();
  ASSERT_EQ(3u, devices.size());
  std::string base0, base1, base2, instance0, instance2;
  ASSERT_TRUE(SplitDevicePath(devices[0].device_path, &base0, &instance0));
  // Overwrites instance0, so the check below reads the second frontend's instance. It is "0" as
  // well, because both frontends come from the folder at index 0.
  ASSERT_TRUE(SplitDevicePath(devices[1].device_path, &base1, &instance0));
  ASSERT_TRUE(SplitDevicePath(devices[2].device_path, &base2, &instance2));
  EXPECT_NE(devices[0].device_path, devices[1].device_path);
  EXPECT_EQ(base0, base1);
  EXPECT_NE(base0, base2);
  EXPECT_EQ("0", instance0);
  EXPECT_EQ("1", instance2);  // the folder's index
  EXPECT_EQ((std::vector<int32_t>{kNetworkDvbT, kNetworkDvbC}), devices[0].network_types);
  std::filesystem::remove_all(second);
  // The variable still names the removed folder, but only the two frontends of the first are
  // listed.
  EXPECT_EQ(2u, Devices().size());
}

// A named folder that does not exist lists nothing. With the variable unset, a "vtuner" folder in
// the registry's data directory is used instead, and even an empty one counts as a device.
TEST_F(VtunerTest, NoFolderNoDevice) {
  ::setenv("TUNEWELL_VTUNER", (folder_ + "/missing").c_str(), 1);
  EXPECT_TRUE(Devices().empty());
  ::unsetenv("TUNEWELL_VTUNER");
  CaptureRegistry::Instance().SetDataDirectory(folder_);
  std::filesystem::create_directory(folder_ + "/vtuner");
  EXPECT_EQ(1u, Devices().size());
  // The registry is a singleton that outlives this test, so the directory is cleared for the tests
  // that follow.
  CaptureRegistry::Instance().SetDataDirectory("");
  EXPECT_TRUE(Devices().empty());
}

TEST_F(VtunerTest, LocksAfterTheDelayAndDeliversTheFileInOrder) {
  std::vector<uint8_t> file = Multiplex(474000, 2000, 20e6, 3);  // 376000 bytes, about 5.75 blocks
  Ini("rate = fast\nlock_delay = 300\n");
  CBdaGraph &graph = RunningGraph();
  auto tuned = Clock::now();
  ASSERT_EQ(S_OK, Tune(graph, 474000));
  // Starting at -1 shows that the call really wrote each figure. The ini sets neither strength nor
  // quality, so 80 and 100 are the defaults, reported even before the lock.
  int32_t locked = -1, present = -1, strength = -1, quality = -1;
  ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  EXPECT_EQ(0, locked);
  EXPECT_EQ(1, present);
  EXPECT_EQ(80, strength);
  EXPECT_EQ(100, quality);

  std::vector<uint8_t> received;
  // Two whole passes of 376000 bytes and one byte more, so both comparisons below stay inside
  // `received`.
  ASSERT_TRUE(Collect(graph, file.size() * 2 + 1, &received));
  EXPECT_GE(Clock::now() - tuned, std::chrono::milliseconds(300));
  ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  EXPECT_EQ(1, locked);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), received.begin()));
  // Then the file starts over.
  EXPECT_TRUE(std::equal(file.begin(), file.end(), received.begin() + static_cast<long>(file.size())));
}

// Each round lets old samples pile up before it retunes, so stale ones would show up at the front
// of `received`. The match from the first byte also requires every tune to start its file at the
// beginning.
TEST_F(VtunerTest, AfterARetuneOnlyTheNewMultiplexIsPopped) {
  std::vector<uint8_t> first = Multiplex(474000, 3000, 20e6, 1);
  std::vector<uint8_t> second = Multiplex(482000, 3000, 20e6, 2);
  Ini("rate = fast\nlock_delay = 0\n");
  CBdaGraph &graph = RunningGraph();
  ASSERT_EQ(S_OK, Tune(graph, 474000));
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(capture_test::WaitFor([&] { return graph.QueuedSamples() > 3; }));
    // The test starts on 474000, round 0 goes to 482000, round 1 back to 474000 and so on, so each
    // round really changes the multiplex.
    ASSERT_EQ(S_OK, Tune(graph, round % 2 ? 474000 : 482000));
    const std::vector<uint8_t> &expected = round % 2 ? first : second;
    std::vector<uint8_t> received;
    ASSERT_TRUE(Collect(graph, expected.size(), &received));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), received.begin())) << "round " << round;
  }
}

TEST_F(VtunerTest, NoSampleBeforeLock) {
  Multiplex(474000, 1000, 20e6);
  Ini("rate = fast\nlock_delay = 400\n");
  CBdaGraph &graph = RunningGraph();
  ASSERT_EQ(S_OK, Tune(graph, 474000));
  // 250 ms lies well inside the 400 ms lock delay, so the queue must still be empty, which
  // PeekSampleLength reports as -1.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(-1, graph.PeekSampleLength());
  EXPECT_TRUE(capture_test::WaitFor([&] { return graph.PeekSampleLength() > 0; }));
}

TEST_F(VtunerTest, FixedRateIsKept) {
  Multiplex(474000, 20000, 20e6);
  Ini("rate = 40000000\nlock_delay = 0\n");
  CBdaGraph &graph = RunningGraph();
  ASSERT_EQ(S_OK, Tune(graph, 474000));
  double rate = MeasureRate(graph, 3000);
  // 40000000 bits per second are 5.0e6 bytes per second. The stream itself was made for 20e6 bits,
  // so a source that followed its PCRs would deliver half of that. The 3760000-byte file repeats
  // about four times in the 3 s window.
  ExpectPaced(5.0e6, rate);
}

TEST_F(VtunerTest, PcrRateTimesSpeedIsKept) {
  Multiplex(474000, 20000, 16e6);
  Ini("speed = 2\nlock_delay = 0\n");
  CBdaGraph &graph = RunningGraph();
  ASSERT_EQ(S_OK, Tune(graph, 474000));
  double rate = MeasureRate(graph, 2000);
  // 16e6 bits per second are 2.0e6 bytes per second, and speed 2 doubles that to 4.0e6.
  ExpectPaced(4.0e6, rate);
}

TEST_F(VtunerTest, FastRateNeverOverflowsTheQueue) {
  Multiplex(474000, 1000, 20e6);
  Ini("rate = fast\nlock_delay = 0\n");
  CBdaGraph &graph = RunningGraph();
  ASSERT_EQ(S_OK, Tune(graph, 474000));
  ASSERT_TRUE(capture_test::WaitFor([&] { return graph.QueuedSamples() >= kVtunerFastHighWater; }, 20000));
  // Nothing is popped, so the extra time would let an unbounded source run far past the mark. One
  // sample above it is allowed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(graph.QueuedSamples(), kVtunerFastHighWater + 1);
}

TEST_F(VtunerTest, FrequencyWithoutFileGivesNoSignalOrATuneError) {
  Multiplex(474000, 100, 20e6);
  Ini("rate = fast\nlock_delay = 0\nfrequency_tolerance = 100\n");
  CBdaGraph &graph = RunningGraph();
  // 474200 is 200 kHz from the only file, outside the tolerance of 100, yet the tune itself
  // succeeds. 474100 below is exactly 100 away and still matches.
  ASSERT_EQ(S_OK, Tune(graph, 474200));
  int32_t locked = -1, present = -1, strength = -1, quality = -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  EXPECT_EQ(0, locked + present + strength + quality);
  EXPECT_EQ(-1, graph.PeekSampleLength());
  // Within the tolerance the file is found.
  ASSERT_EQ(S_OK, Tune(graph, 474100));
  EXPECT_TRUE(capture_test::WaitFor([&] { return graph.PeekSampleLength() > 0; }));

  Ini("missing = tune_error\n");
  ASSERT_EQ(0, tunewell_vtuner_control("reload"));
  auto start = Clock::now();
  EXPECT_EQ(E_FAIL, Tune(graph, 600000));
  // The error comes at once; the bound is loose enough for load.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(VtunerTest, UnplugAndReplugGiveOneNoticeEach) {
  Multiplex(474000, 1000, 20e6);
  Ini("rate = fast\nlock_delay = 0\n");
  // Counted before the graph exists, so that the check at the end shows that stopping and
  // destroying it ends every thread it started.
  int threads_before = capture_test::ThreadCount();
  CBdaGraph &graph = RunningGraph();
  ASSERT_EQ(S_OK, Tune(graph, 474000));
  ASSERT_TRUE(capture_test::WaitFor([&] { return graph.PeekSampleLength() > 0; }));

  ASSERT_EQ(0, tunewell_vtuner_control("unplug 0"));
  ASSERT_TRUE(capture_test::WaitFor([&] { return presence_.Count() == 1; }));
  EXPECT_EQ(0u, presence_.At(0).present);
  EXPECT_TRUE(Devices().empty());
  // Drops what was queued before the unplug, so the peek after the pause can only see samples
  // delivered since.
  graph.ClearSamples();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(-1, graph.PeekSampleLength());
  ASSERT_EQ(0, tunewell_vtuner_control("unplug 0"));
  // Two watch periods give the device watch time to report a repeated unplug, which must not raise
  // a second notice.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kDeviceWatchPeriodMs));
  EXPECT_EQ(1u, presence_.Count());

  ASSERT_EQ(0, tunewell_vtuner_control("replug 0"));
  ASSERT_TRUE(capture_test::WaitFor([&] { return presence_.Count() == 2; }));
  EXPECT_EQ(1u, presence_.At(1).present);
  EXPECT_TRUE(graph.ReceiverReinserted());
  ASSERT_EQ(0, tunewell_vtuner_control("replug 0"));
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kDeviceWatchPeriodMs));
  EXPECT_EQ(2u, presence_.Count());

  // What the plug-in does on re-insertion: rebuild, run, tune again.
  std::vector<CaptureDeviceInfo> devices = Devices();
  ASSERT_EQ(1u, devices.size());
  ASSERT_EQ(S_OK, graph.BuildGraph(devices[0].device_path.c_str(), "again", 0, kCaptureTypeSampleGrabber));
  graph.SetReceiverReinserted(false);
  ASSERT_EQ(S_OK, graph.RunGraph(0));
  ASSERT_EQ(S_OK, Tune(graph, 474000));
  EXPECT_TRUE(capture_test::WaitFor([&] { return graph.PeekSampleLength() > 0; }));

  EXPECT_EQ(S_OK, graph.StopGraph());
  EXPECT_EQ(S_OK, graph.DestroyGraph());
  EXPECT_EQ(threads_before, capture_test::ThreadCount());
}

// Both commands can fall between two looks of the device watch. Comparing only the present state
// would then miss them, yet both notices are expected, in order.
TEST_F(VtunerTest, QuickUnplugAndReplugIsStillSeen) {
  Multiplex(474000, 100, 20e6);
  CBdaGraph &graph = RunningGraph();
  ASSERT_EQ(0, tunewell_vtuner_control("unplug 0"));
  ASSERT_EQ(0, tunewell_vtuner_control("replug 0"));
  ASSERT_TRUE(capture_test::WaitFor([&] { return presence_.Count() == 2; }));
  EXPECT_EQ(0u, presence_.At(0).present);
  EXPECT_EQ(1u, presence_.At(1).present);
  EXPECT_TRUE(graph.ReceiverReinserted());
}

TEST_F(VtunerTest, SignalFiguresFollowTheIniAndTheControl) {
  Multiplex(474000, 1000, 20e6);
  Multiplex(482000, 1000, 20e6);
  // The [482000] section overrides the general figures for that frequency alone. Its lock = 0
  // leaves a signal that is present but never locks, so no samples come.
  Ini("rate = fast\nlock_delay = 0\nstrength = 70\nquality = 90\n[482000]\nstrength = 40\nquality = 60\nlock = 0\n");
  CBdaGraph &graph = RunningGraph();
  int32_t locked = -1, present = -1, strength = -1, quality = -1;
  auto read = [&] { ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality)); };

  ASSERT_EQ(S_OK, Tune(graph, 474000));
  read();
  EXPECT_EQ(1, locked);
  EXPECT_EQ(70, strength);
  EXPECT_EQ(90, quality);

  ASSERT_EQ(S_OK, Tune(graph, 482000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  read();
  EXPECT_EQ(0, locked);
  EXPECT_EQ(1, present);
  EXPECT_EQ(40, strength);
  EXPECT_EQ(60, quality);
  EXPECT_EQ(-1, graph.PeekSampleLength());

  ASSERT_EQ(S_OK, Tune(graph, 474000));
  ASSERT_EQ(0, tunewell_vtuner_control("signal 474000 55 30"));
  read();
  EXPECT_EQ(1, locked);
  EXPECT_EQ(55, strength);
  EXPECT_EQ(30, quality);
  // Zero strength and quality take away both presence and lock, although the file is still there.
  ASSERT_EQ(0, tunewell_vtuner_control("signal 474000 0 0"));
  read();
  EXPECT_EQ(0, locked);
  EXPECT_EQ(0, present);
}

TEST_F(VtunerTest, StallPausesDeliveryButKeepsTheLock) {
  Multiplex(474000, 1000, 20e6);
  Ini("rate = 8000000\nlock_delay = 0\n");
  CBdaGraph &graph = RunningGraph();
  ASSERT_EQ(S_OK, Tune(graph, 474000));
  ASSERT_TRUE(capture_test::WaitFor([&] { return graph.PeekSampleLength() > 0; }));
  ASSERT_EQ(0, tunewell_vtuner_control("stall 0 600"));
  // The waits of 50 and 400 ms together stay below the 600 ms stall. The first drain removes what
  // was queued before it, so the second must find nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  DrainBytes(graph);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(0u, DrainBytes(graph));
  int32_t locked = 0, present = 0, strength = 0, quality = 0;
  ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  EXPECT_EQ(1, locked);
  EXPECT_TRUE(capture_test::WaitFor([&] { return graph.PeekSampleLength() > 0; }));
}

// The delivery thread sleeps until something changes; each change below must
// wake it without a retune or a statistics read.
TEST_F(VtunerTest, AWaitingSourceWakesForEveryChange) {
  Multiplex(474000, 1000, 20e6);
  Ini("rate = fast\nlock_delay = 0\n[474000]\nlock = 0\n");
  CBdaGraph &graph = RunningGraph();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it sleep untuned
  ASSERT_EQ(S_OK, Tune(graph, 474000));

  // Removes the section that held back the lock; "reload" alone has to start delivery on the
  // frequency already tuned.
  Ini("rate = fast\nlock_delay = 0\n");
  ASSERT_EQ(0, tunewell_vtuner_control("reload"));
  ASSERT_TRUE(capture_test::WaitFor([&] { return graph.PeekSampleLength() > 0; })) << "reload";

  ASSERT_EQ(0, tunewell_vtuner_control("signal 474000 0 0"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // With the queue emptied while the signal is gone, the sample awaited below must be a new one.
  DrainBytes(graph);
  ASSERT_EQ(0, tunewell_vtuner_control("signal 474000 60 60"));
  EXPECT_TRUE(capture_test::WaitFor([&] { return graph.PeekSampleLength() > 0; })) << "signal back";
}

// Covers a missing, non-numeric or negative index, too few or too many arguments, a strength above
// 100, an unknown verb, the empty string and null.
TEST_F(VtunerTest, ControlRejectsWhatItCannotRead) {
  const char *bad[] = {"", "unplug", "unplug x", "unplug -1", "stall 0", "signal 474000 50",
                       "signal 474000 101 50", "replug 0 1", "fly 0"};
  for (const char *command : bad) EXPECT_EQ(PEMU_ERR_ARGUMENT, tunewell_vtuner_control(command)) << command;
  EXPECT_EQ(PEMU_ERR_ARGUMENT, tunewell_vtuner_control(nullptr));
}

TEST(VtunerConfigTest, ReadsKeysAndReportsBadLines) {
  VtunerConfig config;
  std::vector<std::string> warnings;
  ParseVtunerConfig(
      "; comment\n"
      "[device]\n"
      "name = Tuner #1 ; the first\n"
      "instance = 3\n"
      "network_types = DVB-S, ATSC\n"
      "frontends = 4\n"
      "rate = 12000000\n"
      "speed = 0.5\n"
      "frequency_tolerance = 10\n"
      "lock_delay = 5\n"
      "missing = tune_error\n"
      "strength = 60\n"
      "quality = 61\n"
      "frontends = 17\n"
      "speed = -1\n"
      "bogus = 1\n"
      "no equals sign\n"
      "[11778000]\n"
      "lock = 0\n"
      "quality = 12\n"
      "[other]\n"
      "name = ignored\n",
      &config, &warnings);
  // The '#' stays in the name while the text from ';' on is dropped as a comment. The name under
  // [other] does not replace this one.
  EXPECT_EQ("Tuner #1", config.name);
  EXPECT_EQ("3", config.instance);
  EXPECT_EQ((std::vector<int32_t>{kNetworkDvbS, kNetworkAtsc}), config.network_types);
  // The later line with 17 is refused with a warning and leaves the 4 in place; speed likewise
  // keeps 0.5 after -1.
  EXPECT_EQ(4, config.frontends);
  EXPECT_EQ(VtunerRateMode::kFixed, config.rate_mode);
  EXPECT_DOUBLE_EQ(12e6, config.bit_rate);
  EXPECT_DOUBLE_EQ(0.5, config.speed);
  EXPECT_EQ(10, config.frequency_tolerance_khz);
  EXPECT_EQ(5, config.lock_delay_ms);
  EXPECT_TRUE(config.missing_is_error);
  EXPECT_EQ(60, config.strength);
  EXPECT_EQ(61, config.quality);
  // Checked with count first, because operator[] would create a missing entry.
  ASSERT_EQ(1u, config.frequencies.count(11778000));
  EXPECT_EQ(0, config.frequencies[11778000].lock);
  EXPECT_EQ(12, config.frequencies[11778000].quality);
  // -1 marks a figure that the section does not set.
  EXPECT_EQ(-1, config.frequencies[11778000].strength);
  EXPECT_EQ(5u, warnings.size());  // frontends, speed, bogus, no '=', [other]
}

TEST(VtunerConfigTest, PcrRateEstimate) {
  std::vector<uint8_t> ts = capture_test::MakeTransportStream(5000, 15e6);
  double rate = 0;
  ASSERT_TRUE(EstimateTsByteRate(ts.data(), ts.size(), &rate));
  // 15e6 bits per second are 1875000 bytes per second; the estimate may be off by 0.1 percent, or
  // 1875.
  EXPECT_NEAR(15e6 / 8, rate, 15e6 / 8 * 0.001);
  // A leading partial packet is skipped.
  std::vector<uint8_t> shifted(ts.begin() + 100, ts.end());
  // Cutting 100 bytes leaves an 88-byte tail of the first packet in front of the next whole one.
  ASSERT_TRUE(EstimateTsByteRate(shifted.data(), shifted.size(), &rate));
  EXPECT_NEAR(15e6 / 8, rate, 15e6 / 8 * 0.001);
  // One PCR is not enough; no PCR neither.
  EXPECT_FALSE(EstimateTsByteRate(ts.data(), 188 * 19, &rate));
  std::vector<uint8_t> zeros(188 * 100, 0);
  EXPECT_FALSE(EstimateTsByteRate(zeros.data(), zeros.size(), &rate));
  EXPECT_FALSE(EstimateTsByteRate(nullptr, 0, &rate));
}

}  // namespace
