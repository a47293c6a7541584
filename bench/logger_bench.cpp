// Log lines from four threads: Logger against fprintf + fflush of the same
// lines into one shared file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ratio_reporter.h"
#include "vimbal/ce_logger.h"

namespace {

// Times threads that log formatted lines at the same moment, once through the logger and once
// through plain stdio. Both benchmarks get a fresh scratch folder, hand a line-writing lambda to
// runThreads in each iteration and delete the folder afterwards. Starting and joining the threads
// falls inside the timed loop on both sides, so that cost is shared.
const int kThreads = 4;

// Split evenly: 25000 lines a thread in a full run, 500 in a smoke run.
int linesPerThread() { return zemta_bench::full_or_smoke(100000, 2000) / kThreads; }

std::string scratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "logger-bench-XXXXXX").string();
  return ::mkdtemp(&pattern[0]) != nullptr ? pattern : std::string(".");
}

template <typename Body>
void runThreads(Body body) {
  std::vector<std::thread> threads;
  // Each thread gets its own copy of body, but the lambdas capture by reference; joining before
  // the return keeps those locals alive.
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (std::thread &thread : threads) thread.join();
}

void BM_LoggerOurs(benchmark::State &state) {
  const std::string folder = scratchFolder();
  Logger::setDataDir(folder.c_str());
  Logger *logger = Logger::loggerFactory("bench");
  CE_LOG(logger, "start");
  Logger::loggerFactory("bench-opener");  // opens the file
  const int lines = linesPerThread();
  for (auto _ : state) {
    runThreads([&](int t) {
      for (int i = 0; i < lines; ++i) CE_LOG(logger, "thread %d line %d of the benchmark", t, i);
    });
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines * kThreads);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void BM_LoggerFprintf(benchmark::State &state) {
  const std::string folder = scratchFolder();
  FILE *file = std::fopen((folder + "/plain.log").c_str(), "w");
  const int lines = linesPerThread();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    runThreads([&](int t) {
      for (int i = 0; i < lines; ++i) {
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
        std::fprintf(file, "%ldms %s %s:%u %s: thread %d line %d of the benchmark\n", ms, "bench",
                     "logger_bench.cpp", __LINE__, __FUNCTION__, t, i);
        // Flushing after each line hands it to the system at once; stdio's lock on the stream
        // keeps lines from different threads whole.
        std::fflush(file);
      }
    });
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines * kThreads);
  std::fclose(file);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void smallRuns(benchmark::internal::Benchmark *b) {
  // The work happens on other threads, so the main thread's CPU time would miss it; wall time
  // counts it.
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  if (zemta_bench::smoke()) b->Iterations(1);
}

}  // namespace

BENCHMARK(BM_LoggerOurs)->Name("log_lines/ours")->Apply(smallRuns);
BENCHMARK(BM_LoggerFprintf)->Name("log_lines/fprintf")->Apply(smallRuns);

int main(int argc, char **argv) { return zemta_bench::run_with_ratios(argc, argv); }
