// Console reporter that also prints, for every benchmark named
// "<case>/ours", its time divided by each "<case>/<anchor>" time.
#ifndef ZEMTA_BENCH_RATIO_REPORTER_H
#define ZEMTA_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace zemta_bench {

// A smoke run (ZEMTA_BENCH_SMOKE set, as the CI does) only checks that a
// benchmark still runs: benchmarks pick small inputs and few iterations.
inline bool smoke() {
  const char *value = std::getenv("ZEMTA_BENCH_SMOKE");
  return value != nullptr && *value != '\0' && *value != '0';
}

// The full figure, or the small one in a smoke run.
template <typename T>
inline T full_or_smoke(T full, T small) { return smoke() ? small : full; }

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      std::string tool = name.substr(slash + 1);
      const size_t end = tool.find_first_of("/:");
      if (end != std::string::npos) tool.resize(end);
      times_[name.substr(0, slash)][tool] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (ours / anchor time; below 1 means ours is faster):\n");
    for (const auto &[name, tools] : times_) {
      const auto ours = tools.find("ours");
      if (ours == tools.end()) continue;
      for (const auto &[tool, time] : tools) {
        if (tool == "ours" || time <= 0) continue;
        std::printf("  %-24s ours / %-10s = %.2f\n", name.c_str(), tool.c_str(), ours->second / time);
      }
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

// benchmark::Initialize; in a smoke run, benchmarks without their own
// iteration count stop after a millisecond instead of the default half
// second. False when an argument is not understood.
inline bool initialize(int argc, char **argv) {
  static char smoke_time[] = "--benchmark_min_time=0.001";
  static std::vector<char *> arguments;
  arguments.assign(argv, argv + argc);
  if (smoke()) arguments.push_back(smoke_time);
  arguments.push_back(nullptr);
  int count = static_cast<int>(arguments.size()) - 1;
  benchmark::Initialize(&count, arguments.data());
  return !benchmark::ReportUnrecognizedArguments(count, arguments.data());
}

inline int run_with_ratios(int argc, char **argv) {
  if (!initialize(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace zemta_bench

#endif
