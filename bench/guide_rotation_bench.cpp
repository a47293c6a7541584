// The time from the end of a scan until the guide of every generated
// multiplex is whole, with nothing playing: the plug-in's own feed rotation
// ("ours"), against the bare client API opening one feed per multiplex and
// moving on as soon as that multiplex's guide is whole ("client_api"), and
// against the lower bound of one schedule repetition per multiplex
// ("repetition_sum", no run). Each iteration scans anew, which empties the
// guide; the scan itself is not timed. Both runs are paced by the streams'
// real rate, so the figures hardly depend on the build.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_plugin_impl.h"
#include "broadcast_rig.h"
#include "ratio_reporter.h"
#include "service_impl.h"
#include "tsgen/tsgen.h"
#include "vimbal/program.h"
#include "vimbal/service.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kFirstMux = 474000;
constexpr uint32_t kMuxStep = 8000;
constexpr int kServicesPerMux = 2;
constexpr int kEvents = 20;
constexpr uint32_t kLoopMs = 2000;
int muxCount() { return zemta_bench::full_or_smoke(4, 1); }
// A smoke run only checks that the bench runs: a short stay per multiplex.
int64_t dwellSeconds() { return zemta_bench::full_or_smoke<int64_t>(0, 2); }

// A television service with programmes from a minute ago: none ends while
// the bench runs.
tsgen::Service makeService(uint16_t id, uint16_t pmt) {
  tsgen::Service service = zemta_bench::tvService(id, pmt);
  for (int i = 0; i < kEvents; ++i) {
    tsgen::Event event;
    event.event_id = static_cast<uint16_t>(0x10 + i);
    event.start = -60 + i * 600;
    event.duration = 600;
    event.name = service.name + " " + std::to_string(i);
    event.text = "Programme";
    service.events.push_back(event);
  }
  return service;
}

struct Rig {
  zemta_bench::BroadcastRig broadcast;
  std::string failure;

  Rig() {
    const int64_t base = static_cast<int64_t>(std::time(nullptr));
    for (int m = 0; m < muxCount(); ++m) {
      std::vector<tsgen::Service> services;
      for (int s = 0; s < kServicesPerMux; ++s) {
        const auto id = static_cast<uint16_t>(0x100 * (m + 1) + s + 1);
        services.push_back(makeService(id, static_cast<uint16_t>(0x100 + s * 0x10)));
      }
      tsgen::Description description =
          zemta_bench::muxDescription(kFirstMux + m * kMuxStep, static_cast<uint16_t>(m + 1), services, kLoopMs);
      description.base_time = base;
      broadcast.addMux(description);
    }
    failure = broadcast.scan(10, 60s);
    if (failure.empty() && dwellSeconds() > 0) broadcast.plugin->setEsgFeedSeconds(dwellSeconds());
  }

  // A new scan empties the guide; the rotation starts again at its end.
  bool rescan() {
    broadcast.state.active.reset();
    if (!broadcast.plugin->discover("Bench", true)) return false;
    return broadcast.state.active.wait(60s);
  }

  static bool whole(const std::vector<Service *> &services) {
    for (Service *service : services)
      if (service->getPrograms(true).size() < static_cast<size_t>(kEvents)) return false;
    return true;
  }

  // Waits until the services' guides are whole; false past the limit.
  static bool awaitWhole(const std::vector<Service *> &services, std::chrono::seconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (!whole(services)) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);  // polling the guide the updater fills
    }
    return true;
  }

  // The listed services by multiplex (their source).
  std::map<int32_t, std::vector<Service *>> byMultiplex() {
    std::map<int32_t, std::vector<Service *>> groups;
    for (Service *service : broadcast.plugin->getServices()) {
      auto *impl = dynamic_cast<ServiceImpl *>(service);
      int32_t source = -1;
      if (impl != nullptr && zemta_attribute_get_int(&impl->getObject(), ZEMTA_ATTRIBUTE_SOURCE, &source) == 0)
        groups[source].push_back(service);
    }
    return groups;
  }
};

std::unique_ptr<Rig> rig;

bool ready(benchmark::State &state) {
  if (!rig) rig = std::make_unique<Rig>();
  if (!rig->failure.empty()) state.SkipWithError(rig->failure.c_str());
  return rig->failure.empty();
}

void FillThroughRotation(benchmark::State &state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    if (!rig->rescan()) {
      state.SkipWithError("the scan did not finish");
      break;
    }
    const Clock::time_point start = Clock::now();
    const std::vector<Service *> services = rig->broadcast.plugin->getServices();
    if (Rig::whole(services)) {
      state.SkipWithError("the guide outlived the scan");
      break;
    }
    if (!Rig::awaitWhole(services, 600s)) {
      state.SkipWithError("the rotation left a guide unfilled");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["multiplexes"] = muxCount();
}

void FillThroughClientApi(benchmark::State &state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    if (!rig->rescan()) {
      state.SkipWithError("the scan did not finish");
      break;
    }
    rig->broadcast.plugin->closeEsgDataFeeds();
    const Clock::time_point start = Clock::now();
    bool filled = true;
    for (const auto &[source, services] : rig->byMultiplex()) {
      const std::vector<zemta_esg_object> feeds = static_cast<ServiceImpl *>(services.front())->getFeeds();
      if (feeds.empty() || zemta_feed_open(&feeds[0], 0) != 0) {
        filled = false;
        break;
      }
      filled = Rig::awaitWhole(services, 120s);
      zemta_feeds_close(&feeds[0], 1, 0);
      if (!filled) break;
    }
    if (!filled) {
      state.SkipWithError("a multiplex's guide stayed unfilled");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["multiplexes"] = muxCount();
}

// The lower bound: every multiplex's tables go round once.
void RepetitionSum(benchmark::State &state) {
  for (auto _ : state) state.SetIterationTime(muxCount() * kLoopMs / 1000.0);
}

}  // namespace

int main(int argc, char **argv) {
  const int iterations = zemta_bench::full_or_smoke(2, 1);
  // A smoke run leaves the client's round out: it runs in real time too.
  if (!zemta_bench::smoke())
    benchmark::RegisterBenchmark("guide_rotation/client_api", FillThroughClientApi)
        ->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("guide_rotation/ours", FillThroughRotation)
      ->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("guide_rotation/repetition_sum", RepetitionSum)
      ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  const int status = zemta_bench::run_with_ratios(argc, argv);
  rig.reset();
  return status;
}
