// Queueing timeouts: CeTimer::addTimeout against std::multimap inserts of
// the same random due times; and how late an expiry arrives after the
// start of its due second (at most 1 s + 1 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "ratio_reporter.h"
#include "vimbal/ce_timer.h"

namespace {

// Measures two sides of a timer: the cost of queueing many timeouts, and the delay of a single
// expiry. The queueing benchmarks draw due times from a fixed seed, so both insert the same spread
// of offsets from the current second, and they empty their container outside the timed part. The
// lateness benchmark queues one timeout at a time and blocks until LatenessListener has recorded
// its arrival.
std::vector<int64_t> randomDueTimes(size_t count) {
  std::mt19937_64 random(7);
  // Offsets are in seconds. The nearest is 100 s away, to keep timeouts from expiring while they
  // are being queued and counted. Two may fall on the same second, and the pending count must
  // include both.
  std::uniform_int_distribution<int64_t> ahead(100, 4000000);
  const int64_t now = CeTimer::now();
  std::vector<int64_t> due(count);
  for (int64_t &d : due) d = now + ahead(random);
  return due;
}

size_t timeoutCount() { return zemta_bench::full_or_smoke<size_t>(10000, 500); }

void BM_AddTimeoutOurs(benchmark::State &state) {
  const std::vector<int64_t> due = randomDueTimes(timeoutCount());
  CeTimer timer;
  int cookie;
  for (auto _ : state) {
    for (int64_t d : due) timer.addTimeout(d, &cookie);
    // Without emptying the timer between passes, each pass would insert into an ever larger queue.
    // Checking and clearing stay off the clock.
    state.PauseTiming();
    if (timer.getPendingCount() != due.size()) state.SkipWithError("timeouts lost");
    timer.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * due.size()));
}

void BM_AddTimeoutMultimap(benchmark::State &state) {
  const std::vector<int64_t> due = randomDueTimes(timeoutCount());
  std::multimap<int64_t, void *> timeouts;
  int cookie;
  for (auto _ : state) {
    for (int64_t d : due) timeouts.emplace(d, &cookie);
    state.PauseTiming();
    timeouts.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * due.size()));
}

// Hands the arrival time from the thread that calls timerExpired to the one in waitFired. The flag
// stays set until it is collected, so an expiry that comes before the wait is not lost. There is
// room for one expiry only: a second one would overwrite the first time.
class LatenessListener : public TimerListener {
 public:
  void timerExpired(CeTimer *, void *) override {
    std::lock_guard<std::mutex> hold(lock_);
    at_ = std::chrono::system_clock::now();
    fired_ = true;
    changed_.notify_all();
  }
  std::chrono::system_clock::time_point waitFired() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return fired_; });
    fired_ = false;
    return at_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool fired_ = false;
  std::chrono::system_clock::time_point at_;
};

// Milliseconds from the start of the due second to the expiry.
void BM_ExpiryLateness(benchmark::State &state) {
  CeTimer timer;
  LatenessListener listener;
  timer.addTimerListener(&listener);
  double worst = 0, total = 0;
  int cookie;
  for (auto _ : state) {
    // The next whole second: if the clock stands at 100.4 and now() gives 100, the timeout is due
    // at 101. An expiry at 101.25 then counts as 250 ms late.
    const int64_t due = CeTimer::now() + 1;
    timer.addTimeout(due, &cookie);
    const auto fired = listener.waitFired();
    const double late =
        std::chrono::duration<double, std::milli>(fired - std::chrono::system_clock::from_time_t(due)).count();
    worst = std::max(worst, late);
    total += late;
  }
  state.counters["worst_late_ms"] = worst;
  state.counters["mean_late_ms"] = total / static_cast<double>(state.iterations());
  if (worst > 1001.0) state.SkipWithError("an expiry came later than 1 s + 1 ms");
}

// Apply calls this at registration, before main starts, so smoke() cannot depend on anything main
// sets up.
void smallRuns(benchmark::internal::Benchmark *b) {
  b->Unit(benchmark::kMicrosecond);
  if (zemta_bench::smoke()) b->Iterations(20);
}

}  // namespace

BENCHMARK(BM_AddTimeoutOurs)->Name("add_timeouts/ours")->Apply(smallRuns);
BENCHMARK(BM_AddTimeoutMultimap)->Name("add_timeouts/multimap")->Apply(smallRuns);

int main(int argc, char **argv) {
  // Each expiry waits for its second, too long for a smoke run.
  if (!zemta_bench::smoke())
    benchmark::RegisterBenchmark("expiry_lateness", BM_ExpiryLateness)->Iterations(5)->Unit(benchmark::kMillisecond);
  return zemta_bench::run_with_ratios(argc, argv);
}
