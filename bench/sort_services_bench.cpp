// Channel-number order of 5 000 services with random numbers, radio last
// on and off, against std::stable_sort with the same order over the same
// keys (each read once, as ours does).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ratio_reporter.h"
#include "vimbal/plugin.h"
#include "vimbal/service.h"
#include "vimbal/vimbal.h"

namespace {

// Builds one shared set of services, checks that the engine's sort and the reference sort return
// the same pointers in the same order, and only then times the two against each other. The plugin
// here is a stub whose methods do no work; it exists so that services can be constructed with an
// owner. Both benchmarks read the same fixture, and main creates it before registering them, so a
// difference in order aborts the program before anything is timed.
class BenchPlugin : public Plugin {
 public:
  void close() override {}
  PluginType getType() override { return PLUGIN_TYPE_BROADCAST; }
  std::string getName() override { return "bench"; }
  std::string getId() override { return "bench"; }
  bool init(const char *, const char *) override { return true; }
  bool init() override { return true; }
  void update() override {}
  void flush() override {}
};

class BenchService : public Service {
 public:
  BenchService(unsigned int id, Plugin *plugin, bool radio, int channel) : Service(id, plugin) {
    streamType = radio ? STREAM_TYPE_RADIO : STREAM_TYPE_TV;
    // Channel 0 is still stored; a negative number leaves the service without the property, so the
    // sorts also meet services that have none.
    if (channel >= 0) propertyAdd("channelnumber", std::to_string(channel));
  }
  int getServiceId() override { return static_cast<int>(getId()); }
  std::string getTunerMode() override { return "bench"; }
};

std::vector<Service *> anchorSort(const std::vector<Service *> &services, bool radioLast) {
  std::vector<std::pair<uint32_t, Service *>> keyed;
  keyed.reserve(services.size());
  // Reading the key once per service keeps property lookups out of the comparisons. The cast makes
  // the order unsigned, so a negative value would sort behind every non-negative one.
  for (Service *service : services)
    keyed.emplace_back(static_cast<uint32_t>(service->getIntProperty("channelnumber")), service);
  // With radioLast false the predicate holds for every entry, so radioAfter is the end and the
  // second sort below gets an empty range.
  auto radioAfter = std::stable_partition(keyed.begin(), keyed.end(), [radioLast](const auto &entry) {
    return !radioLast || entry.second->getStreamType() != AvContent::STREAM_TYPE_RADIO;
  });
  auto byKey = [](const auto &a, const auto &b) { return a.first < b.first; };
  std::stable_sort(keyed.begin(), radioAfter, byKey);
  std::stable_sort(radioAfter, keyed.end(), byKey);
  std::vector<Service *> sorted;
  sorted.reserve(keyed.size());
  for (const auto &entry : keyed) sorted.push_back(entry.second);
  return sorted;
}

struct Fixture {
  Fixture() : count(zemta_bench::full_or_smoke(5000, 200)) {
    // The fixed seed repeats the same random sequence on every run.
    std::mt19937 random(22);
    // About 1,000 possible values for 5,000 services give roughly five per number, so the
    // comparison below also checks that ties keep their input order.
    std::uniform_int_distribution<int> channel(-1, 999);
    std::bernoulli_distribution radio(0.2);
    for (int i = 0; i < count; ++i)
      services.push_back(new BenchService(static_cast<unsigned int>(i), &plugin, radio(random), channel(random)));
    engine = Vimbal::getInstance();
    for (bool radioLast : {false, true}) {
      if (engine->sortServices(services, false, radioLast) != anchorSort(services, radioLast)) {
        std::fprintf(stderr, "order differs from the anchor (radio last %d)\n", radioLast);
        std::abort();
      }
    }
  }
  int count;
  BenchPlugin plugin;
  std::vector<Service *> services;
  Vimbal *engine;
};

Fixture &fixture() {
  // Never deleted, so the plugin and services stay valid until the process ends.
  static Fixture *instance = new Fixture();
  return *instance;
}

void BM_Ours(benchmark::State &state, bool radioLast) {
  Fixture &f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.engine->sortServices(f.services, false, radioLast));
  state.SetItemsProcessed(state.iterations() * f.count);
}

void BM_Anchor(benchmark::State &state, bool radioLast) {
  Fixture &f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(anchorSort(f.services, radioLast));
  state.SetItemsProcessed(state.iterations() * f.count);
}

}  // namespace

int main(int argc, char **argv) {
  fixture();
  const int iterations = zemta_bench::full_or_smoke(200, 2);
  for (bool radioLast : {false, true}) {
    const std::string name = radioLast ? "sort_services_radio_last" : "sort_services";
    benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_Ours, radioLast)
        ->Iterations(iterations)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/std_stable_sort").c_str(), BM_Anchor, radioLast)
        ->Iterations(iterations)
        ->Unit(benchmark::kMicrosecond);
  }
  return zemta_bench::run_with_ratios(argc, argv);
}
