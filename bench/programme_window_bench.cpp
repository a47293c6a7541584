// Time-window query of a service's guide: 100 000 getPrograms(from, to) on
// 10 000 start-ordered programmes, against std::lower_bound/upper_bound
// over the same list fetched the same way (a copy from getPrograms(true)).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "ratio_reporter.h"
#include "vimbal/plugin.h"
#include "vimbal/program.h"
#include "vimbal/service.h"

namespace {

// A stand-alone plugin for the programmes and the service to belong to: its overrides return
// constants or do nothing, so no tuner or database takes part in the query.
class BenchPlugin : public Plugin {
 public:
  BenchPlugin() { load(); }
  void close() override {}
  PluginType getType() override { return PLUGIN_TYPE_BASE; }
  std::string getName() override { return "bench"; }
  std::string getId() override { return "bench"; }
  bool init(const char *, const char *) override { return true; }
  bool init() override { return true; }
  void update() override {}
  void flush() override {}
};

class BenchService : public Service {
 public:
  // Fills guide with count new programmes, whose ids are their positions before sorting.
  BenchService(Plugin *plugin, int count) : Service(1, plugin) {
    for (int i = 0; i < count; ++i) {
      Program *program = new Program(static_cast<unsigned int>(i), plugin);
      // Start times one to ten minutes apart, some repeated.
      program->setStartTimeT(1700000000 + static_cast<int64_t>(i) * 300 + (i % 7 == 0 ? 0 : i % 3) * 60);
      guide.push_back(program);
    }
    // The binary searches in anchorWindow need ascending starts. The formula already gives them,
    // since the extra shift is at most 120 s against a step of 300 s: i = 0 to 3 start at 0, 360,
    // 720 and 900 s after the base.
    std::stable_sort(guide.begin(), guide.end(),
                     [](Program *a, Program *b) { return a->getStartTimeT() < b->getStartTimeT(); });
  }
  // The service owns its programmes; the vectors handed out by getPrograms hold borrowed pointers
  // that end here.
  ~BenchService() override {
    for (Program *program : guide) delete program;
  }
  using Service::getPrograms;
  // Declaring this overload hides the inherited ones, so the using line above is what keeps
  // getPrograms(from, to) callable. The return by value copies the pointers, not the programmes.
  std::vector<Program *> getPrograms(bool) override { return guide; }
  int getServiceId() override { return 1; }
  std::string getTunerMode() override { return "bench"; }
  std::vector<Program *> guide;
};

// The same rule with the standard algorithms: programmes starting within
// [from, to], provided one of them starts before to.
std::vector<Program *> anchorWindow(Service &service, int from, int to) {
  std::vector<Program *> all = service.getPrograms(true);
  // lower_bound passes (element, value) and upper_bound (value, element), hence two comparators
  // with opposite parameter order.
  auto byStart = [](Program *program, int64_t value) { return program->getStartTimeT() < value; };
  auto first = std::lower_bound(all.begin(), all.end(), static_cast<int64_t>(from), byStart);
  auto last = std::upper_bound(all.begin(), all.end(), static_cast<int64_t>(to),
                               [](int64_t value, Program *program) { return value < program->getStartTimeT(); });
  // A programme starting exactly at to counts only beside an earlier one. With starts 0, 360 and
  // 720, the window 0..360 gives the first two, but 100..360 gives nothing. Callers must keep from
  // <= to, or first may lie past last.
  if (first == last || (*first)->getStartTimeT() >= to) return {};
  return std::vector<Program *>(first, last);
}

struct Fixture {
  Fixture()
      : programmes(zemta_bench::full_or_smoke(10000, 500)),
        queries(zemta_bench::full_or_smoke(100000, 1000)),
        service(&plugin, programmes) {
    // The fixed seed repeats the same windows from run to run.
    std::mt19937 random(20);
    const int64_t first = service.guide.front()->getStartTimeT();
    const int64_t span = service.guide.back()->getStartTimeT() - first;
    // Windows may begin up to an hour before the first start or after the last, so empty answers
    // occur too.
    std::uniform_int_distribution<int64_t> at(first - 3600, first + span + 3600);
    // Never negative, so from <= to holds; a length of 0 always gives an empty answer.
    std::uniform_int_distribution<int64_t> length(0, 4 * 3600);
    for (int i = 0; i < queries; ++i) {
      const int64_t from = at(random);
      windows.emplace_back(static_cast<int>(from), static_cast<int>(from + length(random)));
    }
    // Both sides must answer alike before their times mean anything.
    for (const auto &window : windows) {
      // Compares pointers in order: the same programmes must come back in the same sequence.
      if (service.getPrograms(window.first, window.second) != anchorWindow(service, window.first, window.second)) {
        std::fprintf(stderr, "window %d..%d differs from the anchor\n", window.first, window.second);
        std::abort();
      }
    }
  }
  int programmes;
  int queries;
  // Declared before service, which is built with its address and must be destroyed first.
  BenchPlugin plugin;
  BenchService service;
  std::vector<std::pair<int, int>> windows;
};

Fixture &fixture() {
  static Fixture instance;
  return instance;
}

void BM_ProgrammeWindow_Ours(benchmark::State &state) {
  Fixture &f = fixture();
  size_t found = 0;
  for (auto _ : state)
    for (const auto &window : f.windows) found += f.service.getPrograms(window.first, window.second).size();
  benchmark::DoNotOptimize(found);
  // One iteration runs the whole set of windows, so the rate is in queries, not in sets.
  state.SetItemsProcessed(state.iterations() * f.queries);
}

void BM_ProgrammeWindow_Anchor(benchmark::State &state) {
  Fixture &f = fixture();
  size_t found = 0;
  for (auto _ : state)
    for (const auto &window : f.windows) found += anchorWindow(f.service, window.first, window.second).size();
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * f.queries);
}

}  // namespace

int main(int argc, char **argv) {
  // Builds and checks the fixture before any case runs, so that none of it is timed.
  fixture();
  const int iterations = zemta_bench::full_or_smoke(5, 1);
  benchmark::RegisterBenchmark("programme_window/ours", BM_ProgrammeWindow_Ours)
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("programme_window/std_bounds", BM_ProgrammeWindow_Anchor)
      ->Iterations(iterations)
      ->Unit(benchmark::kMillisecond);
  return zemta_bench::run_with_ratios(argc, argv);
}
