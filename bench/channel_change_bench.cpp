// Channel change through the broadcast plug-in and the player layer (the
// built-in output), against the same feeds opened with the bare client API
// and taken from stream delivery. Cases: the start call (the plug-in and
// the layer up to the feeds-open request) and the first packet (event 38
// for ours), within the multiplex, to the other one and within a multiplex
// whose guide floods the middleware. Also the playable marks of 200
// services against listing them and reading their source.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "broadcast_player.h"
#include "broadcast_plugin_impl.h"
#include "broadcast_rig.h"
#include "ratio_reporter.h"
#include "scratch_folder.h"
#include "service_impl.h"
#include "stream_delivery_lookup.h"
#include "tsgen/tsgen.h"
#include "tunewell/tunewell_receiver.h"
#include "vimbal/service.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kMuxA = 474000;
constexpr uint32_t kMuxB = 482000;
// Fill the list to 200 services; a scan takes fewer than 128 services
// from one multiplex in its time.
constexpr uint32_t kMuxC = 490000;
constexpr uint32_t kMuxE = 506000;
int manyServices() { return zemta_bench::full_or_smoke(195, 5); }
// Two services with a large guide sent over and over.
constexpr uint32_t kMuxD = 498000;
int floodEvents() { return zemta_bench::full_or_smoke(600, 20); }

using zemta_bench::Signal;

class StartListener : public PlayerListener {
 public:
  void playerStarted() override { started.raise(); }
  Signal started;
};


// A radio service with a thin audio stream, to fill a multiplex.
tsgen::Service makeFiller(uint16_t id, uint16_t pmt) {
  tsgen::Service service;
  service.service_id = id;
  service.pmt_pid = pmt;
  service.name = "S" + std::to_string(id);
  service.lcn = id;
  tsgen::Component audio;
  audio.type = tsgen::StreamType::MpegAudio;
  audio.pid = static_cast<uint16_t>(pmt + 1);
  audio.bitrate = 16000;
  service.components = {audio};
  return service;
}

// A service whose guide holds `events` programmes with long texts.
tsgen::Service makeFlooding(uint16_t id, uint16_t pmt, int events) {
  tsgen::Service service = zemta_bench::tvService(id, pmt);
  for (int i = 0; i < events; ++i) {
    tsgen::Event event;
    event.event_id = static_cast<uint16_t>(i + 1);
    event.start = -3600 + i * 600;
    event.duration = 600;
    event.name = "Programme " + std::to_string(i);
    event.text = "A programme with a description long enough to weigh on the guide, number " + std::to_string(i);
    service.events.push_back(event);
  }
  return service;
}

tsgen::Description muxOf(uint32_t khz, uint16_t tsid, std::vector<tsgen::Service> services, bool flood = false) {
  tsgen::Description description = zemta_bench::muxDescription(khz, tsid, std::move(services));
  if (description.services.size() > 20) description.bitrate = 12000000;
  if (flood) {
    description.bitrate = 15000000;
    description.repetition.eit_schedule = 100;
    description.repetition.eit_present_following = 50;
  }
  return description;
}

// The engine and the plug-in over a scanned virtual tuner, for the run.
struct Setup {
  zemta_bench::BroadcastRig rig;
  BroadcastPluginImpl *plugin = nullptr;
  std::vector<Service *> services;
  bool ready = false;

  Setup() {
    ::unsetenv("ZEMTA_PLAYER_TAP");
    rig.addMux(muxOf(kMuxA, 1, {zemta_bench::tvService(1, 0x100), zemta_bench::tvService(2, 0x200)}));
    rig.addMux(muxOf(kMuxB, 2, {zemta_bench::tvService(3, 0x300)}));
    std::vector<tsgen::Service> fillers[2];
    for (int i = 0; i < manyServices(); ++i)
      fillers[i % 2].push_back(makeFiller(static_cast<uint16_t>(100 + i), static_cast<uint16_t>(0x1000 + 4 * i)));
    rig.addMux(muxOf(kMuxC, 3, fillers[0]));
    rig.addMux(muxOf(kMuxD, 4, {makeFlooding(20, 0x500, floodEvents()), makeFlooding(21, 0x600, floodEvents())},
                     true));
    rig.addMux(muxOf(kMuxE, 5, fillers[1]));
    // Four multiplexes, one of them full: the scan takes a while.
    const std::string failed = rig.scan(20, std::chrono::seconds(120));
    plugin = rig.plugin;
    if (!failed.empty()) {
      std::fprintf(stderr, "%s\n", failed.c_str());
      return;
    }
    services = plugin->getServices();
    const size_t expected = static_cast<size_t>(3 + manyServices() + 2);
    if (services.size() != expected) std::fprintf(stderr, "%zu services found\n", services.size());
    ready = services.size() == expected;
  }
};

Setup &setup() {
  static Setup instance;
  return instance;
}

Service *serviceNamed(const std::string &name) {
  for (Service *service : setup().services)
    if (service->getName() == name) return service;
  return nullptr;
}

// The service played before the measured change and the one changed to.
std::pair<Service *, Service *> changeOf(const std::string &kind) {
  if (kind == "within") return {serviceNamed("S1"), serviceNamed("S2")};
  if (kind == "across") return {serviceNamed("S1"), serviceNamed("S3")};
  return {serviceNamed("S20"), serviceNamed("S21")};
}

void ChangeOurs(benchmark::State &state, const std::string &kind, bool toFirstPacket) {
  if (!setup().ready) return state.SkipWithError("no scanned virtual tuner");
  const auto change = changeOf(kind);
  for (auto _ : state) {
    StartListener before;
    Player *previous = setup().plugin->createPlayer(change.first, nullptr, &before);
    previous->start(false);
    before.started.wait();
    StartListener listener;
    const auto begin = Clock::now();
    delete previous;
    Player *player = setup().plugin->createPlayer(change.second, nullptr, &listener);
    player->start(false);
    if (toFirstPacket && !listener.started.wait()) state.SkipWithError("no event 38");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    delete player;
  }
}

// The bare client API: feeds open, answer, stream delivery, first packet.
struct Bare {
  Signal answered;
  Signal packet;
  std::vector<uint32_t> ids;
  bool attached = false;
  static Bare *current;

  static void onOpen(const zemta_event *event, void *) {
    uint32_t words[2];
    std::memcpy(words, event->data, sizeof words);
    if (words[1] == 0x0BA5E000u && current != nullptr && words[0] == 0) current->answered.raise();
  }
  static void onPacket(const uint8_t *, uint32_t, void *user) { static_cast<Bare *>(user)->packet.raise(); }
};
Bare *Bare::current = nullptr;

// The feeds the player opens: the first video and audio feed.
std::vector<zemta_esg_object> playedFeeds(Service *service) {
  std::vector<zemta_esg_object> chosen;
  for (int kind : {1, 2}) {
    for (const zemta_esg_object &feed : static_cast<ServiceImpl *>(service)->getFeeds())
      if (BroadcastPlayer::feedKind(feed) == kind) {
        chosen.push_back(feed);
        break;
      }
  }
  return chosen;
}

void openBare(Bare *bare, const std::vector<zemta_esg_object> &feeds, bool toFirstPacket,
              const pemu_stream_delivery_interface *stream) {
  bare->ids.clear();
  for (const zemta_esg_object &feed : feeds) bare->ids.push_back(feed.id);
  zemta_feeds_open(feeds.data(), static_cast<uint32_t>(feeds.size()), 0x0BA5E000u);
  if (!toFirstPacket) return;
  bare->answered.wait();
  bare->attached = stream->attach(bare->ids.data(), static_cast<uint32_t>(bare->ids.size()), Bare::onPacket,
                                  bare) == 0;
  bare->packet.wait();
}

void closeBare(Bare *bare, const std::vector<zemta_esg_object> &feeds, const pemu_stream_delivery_interface *stream) {
  if (bare->attached)
    stream->detach(bare->ids.data(), static_cast<uint32_t>(bare->ids.size()), Bare::onPacket, bare);
  bare->attached = false;
  zemta_feeds_close(feeds.data(), static_cast<uint32_t>(feeds.size()), 0);
}

void ChangeBare(benchmark::State &state, const std::string &kind, bool toFirstPacket) {
  const pemu_stream_delivery_interface *stream = setup().ready ? zemta_test::streamDelivery() : nullptr;
  if (stream == nullptr) return state.SkipWithError("no scanned virtual tuner");
  const auto change = changeOf(kind);
  const std::vector<zemta_esg_object> from = playedFeeds(change.first);
  const std::vector<zemta_esg_object> to = playedFeeds(change.second);
  Bare bare;
  Bare::current = &bare;
  zemta_callback_add(nullptr, ZEMTA_EVENT_FEEDS_OPEN, Bare::onOpen, nullptr);
  for (auto _ : state) {
    openBare(&bare, from, true, stream);
    bare.answered.reset();
    bare.packet.reset();
    const auto begin = Clock::now();
    closeBare(&bare, from, stream);
    openBare(&bare, to, toFirstPacket, stream);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    if (!toFirstPacket) bare.answered.wait();
    closeBare(&bare, to, stream);
  }
  zemta_callback_remove(nullptr, ZEMTA_EVENT_FEEDS_OPEN, Bare::onOpen);
  Bare::current = nullptr;
}

// The picture-in-picture case: a service of mux B in use on the only tuner
// marks the other 199 unplayable; the marks are lifted between rounds.
void PlayableOurs(benchmark::State &state) {
  if (!setup().ready) return state.SkipWithError("no scanned virtual tuner");
  Service *inUse = serviceNamed("S3");
  for (auto _ : state) {
    const auto begin = Clock::now();
    setup().plugin->updatePlayableServices({inUse});
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    setup().plugin->updatePlayableServices({});
  }
  int unplayable = 0;
  setup().plugin->updatePlayableServices({inUse});
  for (Service *service : setup().plugin->getServices()) unplayable += service->isPlayable() ? 0 : 1;
  setup().plugin->updatePlayableServices({});
  state.counters["unplayable"] = unplayable;
}

// The same list read straight from the client API: the services, then the
// source of each, as the plug-in reads it for the one in use and the rest.
void PlayableBare(benchmark::State &state) {
  if (!setup().ready) return state.SkipWithError("no scanned virtual tuner");
  zemta_provider *providers = nullptr;
  uint32_t providerCount = 0;
  zemta_providers_get(setup().plugin->getMiddlewareHandle(), &providers, &providerCount);
  size_t listed = 0;
  for (auto _ : state) {
    const auto begin = Clock::now();
    for (uint32_t p = 0; p < providerCount; ++p) {
      zemta_esg_object *objects = nullptr;
      uint32_t count = 0;
      if (zemta_services_get(&providers[p], &objects, &count) != 0) continue;
      int32_t used = 0;
      if (count > 0) zemta_attribute_get_int(&objects[0], ZEMTA_ATTRIBUTE_SOURCE, &used);
      size_t other = 0;
      for (uint32_t i = 0; i < count; ++i) {
        int32_t source = 0;
        if (zemta_attribute_get_int(&objects[i], ZEMTA_ATTRIBUTE_SOURCE, &source) == 0 && source != used) ++other;
      }
      benchmark::DoNotOptimize(other);
      listed = count;
      pemu_mem_free(objects);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
  }
  pemu_mem_free(providers);
  state.counters["services"] = static_cast<double>(listed);
}

void registerCases() {
  const int iterations = zemta_bench::full_or_smoke(10, 1);
  // A smoke run lists 10 services instead of 200.
  benchmark::RegisterBenchmark("playable_200/ours", PlayableOurs)
      ->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("playable_200/client_api", PlayableBare)
      ->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
  for (const std::string kind : {"within", "across", "eit_flood"}) {
    for (bool first : {false, true}) {
      const std::string name = std::string(first ? "first_packet_" : "start_call_") + kind;
      benchmark::RegisterBenchmark((name + "/ours").c_str(),
                                   [kind, first](benchmark::State &s) { ChangeOurs(s, kind, first); })
          ->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((name + "/bare_api").c_str(),
                                   [kind, first](benchmark::State &s) { ChangeBare(s, kind, first); })
          ->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  registerCases();
  return zemta_bench::run_with_ratios(argc, argv);
}
