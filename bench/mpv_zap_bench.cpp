// Zap time through libmpv: from the player's start to mpv's first shown
// frame (event 38), within a multiplex and to another (virtual tuner at
// the real rate, lock delay 100 ms), with one mpv handle per window kept
// across changes and with a handle per player. Anchor: libmpv playing the
// same service straight from the fixture file. Video and audio go to mpv's
// null outputs, so the figures hold without a display or sound device.
#include <benchmark/benchmark.h>
#include <mpv/client.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_plugin_impl.h"
#include "broadcast_rig.h"
#include "ratio_reporter.h"
#include "scratch_folder.h"
#include "tsgen/tsgen.h"
#include "tunewell/tunewell_receiver.h"
#include "vimbal/service.h"
#include "zemta/pemu_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kMuxA = 474000;
constexpr uint32_t kMuxB = 482000;
// Stands for a GUI window: with the null video output mpv draws nowhere.
void *const kWindow = reinterpret_cast<void *>(uintptr_t{0x5EED});

using zemta_bench::Signal;

class StartListener : public PlayerListener {
 public:
  void playerStarted() override { started.raise(); }
  Signal started;
};

tsgen::Component taken(tsgen::StreamType type, uint16_t pid, uint16_t sourcePid) {
  tsgen::Component c;
  c.type = type;
  c.pid = pid;
  c.source_file = AV_SOURCE;
  c.source_pid = sourcePid;
  return c;
}

tsgen::Service makeService(uint16_t id, uint16_t pmt) {
  tsgen::Service service;
  service.service_id = id;
  service.pmt_pid = pmt;
  service.name = "S" + std::to_string(id);
  service.lcn = id;
  service.components = {taken(tsgen::StreamType::Mpeg2Video, static_cast<uint16_t>(pmt + 1), 0x101),
                        taken(tsgen::StreamType::MpegAudio, static_cast<uint16_t>(pmt + 2), 0x102)};
  return service;
}

tsgen::Description muxOf(uint32_t khz, uint16_t tsid, std::vector<tsgen::Service> services) {
  tsgen::Description description =
      zemta_bench::muxDescription(khz, tsid, std::move(services), zemta_bench::full_or_smoke(19000u, 6000u));
  description.bitrate = 12000000;
  return description;
}

struct Setup {
  zemta_bench::BroadcastRig rig;
  BroadcastPluginImpl *plugin = nullptr;
  std::vector<Service *> services;
  bool ready = false;

  Setup() {
    ::setenv("ZEMTA_PLAYER_OUTPUT", "mpv", 1);
    ::setenv("ZEMTA_PLAYER_VO", "null", 1);
    ::setenv("ZEMTA_PLAYER_AO", "null", 1);
    rig.addMux(muxOf(kMuxA, 1, {makeService(1, 0x100), makeService(2, 0x200)}));
    rig.addMux(muxOf(kMuxB, 2, {makeService(3, 0x300)}));
    const std::string failed = rig.scan(100);
    plugin = rig.plugin;
    if (!failed.empty()) {
      std::fprintf(stderr, "%s\n", failed.c_str());
      return;
    }
    services = plugin->getServices();
    std::sort(services.begin(), services.end(),
              [](Service *a, Service *b) { return a->getName() < b->getName(); });
    ready = services.size() == 3;
  }
};

Setup &setup() {
  static Setup instance;
  return instance;
}

void reportSpread(benchmark::State &state, std::vector<double> seconds) {
  if (seconds.empty()) return;
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2] * 1000;
  const double p95 = seconds[std::min(seconds.size() - 1, seconds.size() * 95 / 100)] * 1000;
  state.counters["median_ms"] = median;
  state.counters["p95_ms"] = p95;
  // Against what users accept (2-3 s) and what set-top boxes reach (0.3 s).
  state.counters["median_vs_2.5s"] = median / 2500;
  state.counters["median_vs_0.3s"] = median / 300;
}

// Changes back and forth between the two services and times each start.
void Zap(benchmark::State &state, bool across, bool reused) {
  if (!setup().ready) return state.SkipWithError("no scanned virtual tuner");
  Service *services[2] = {setup().services[0], setup().services[across ? 2 : 1]};
  void *window = reused ? kWindow : nullptr;
  StartListener first;
  Player *player = setup().plugin->createPlayer(services[0], window, &first);
  player->start(false);
  first.started.wait();
  std::vector<double> samples;
  size_t next = 1;
  // A viewer changes at any moment, not just after the picture came (at an
  // I-frame of every service alike): each change waits a while first.
  std::mt19937 random(71);
  std::uniform_int_distribution<int> pause(0, 999);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    state.ResumeTiming();
    StartListener listener;
    const auto begin = Clock::now();
    delete player;
    player = setup().plugin->createPlayer(services[next], window, &listener);
    player->start(false);
    if (!listener.started.wait()) state.SkipWithError("no first frame");
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    state.SetIterationTime(elapsed);
    samples.push_back(elapsed);
    next ^= 1;
  }
  delete player;
  reportSpread(state, samples);
}

// libmpv alone: the fixture file from the start to the first frame.
void FromFile(benchmark::State &state) {
  mpv_handle *mpv = mpv_create();
  for (const char *option : {"vo=null", "ao=null", "config=no", "terminal=no", "idle=yes", "cache=no"}) {
    const std::string text = option;
    const size_t split = text.find('=');
    mpv_set_option_string(mpv, text.substr(0, split).c_str(), text.substr(split + 1).c_str());
  }
  if (mpv_initialize(mpv) < 0) return state.SkipWithError("libmpv did not start");
  std::vector<double> samples;
  for (auto _ : state) {
    const auto begin = Clock::now();
    const char *load[] = {"loadfile", AV_SOURCE, "replace", nullptr};
    mpv_command(mpv, load);
    bool shown = false;
    while (!shown) {
      mpv_event *event = mpv_wait_event(mpv, 15);
      if (event->event_id == MPV_EVENT_NONE) break;
      shown = event->event_id == MPV_EVENT_PLAYBACK_RESTART;
    }
    if (!shown) state.SkipWithError("no first frame");
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    state.SetIterationTime(elapsed);
    samples.push_back(elapsed);
  }
  mpv_terminate_destroy(mpv);
  reportSpread(state, samples);
}

void registerCases() {
  const int switches = zemta_bench::full_or_smoke(50, 2);
  for (bool across : {false, true}) {
    for (bool reused : {true, false}) {
      const std::string name =
          std::string("zap_") + (across ? "across" : "within") + (reused ? "_handle_kept" : "_handle_per_player");
      benchmark::RegisterBenchmark((name + "/ours").c_str(),
                                   [across, reused](benchmark::State &s) { Zap(s, across, reused); })
          ->Iterations(switches)->UseManualTime()->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((name + "/libmpv_file").c_str(), FromFile)
          ->Iterations(switches)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  registerCases();
  return zemta_bench::run_with_ratios(argc, argv);
}
