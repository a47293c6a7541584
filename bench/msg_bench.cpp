// 1 KB copied messages between two threads: round-trip latency (p50, p99)
// and one-way throughput of our task queues, side by side with a minimal
// std::mutex + std::condition_variable queue of heap copies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ratio_reporter.h"
#include "zemta/pemu_task.h"

namespace {

// Compares two ways of passing heap-copied messages to another thread. The round-trip benchmarks
// keep one message in flight and time each exchange; the throughput benchmarks post without
// waiting and then let the consumer catch up. Each benchmark starts its own consumer thread and
// stops it before its locals go away. Results gather in g_results under "task_queue" and
// "mutex_queue", which print_ratios reads once the runs are over.
constexpr size_t kPayload = 1024;
constexpr uint32_t kEchoQueue = 30;
constexpr uint32_t kSinkQueue = 31;
constexpr uint32_t kClientQueue = 32;
constexpr uint32_t kDataId = 6000;

struct Message1K {
  // Must stay the first member: the post gets the header's address with the size of the whole
  // struct, so the payload has to follow it in memory.
  pemu_message header;
  char payload[kPayload];
};

// Zero means not measured; print_ratios leaves out a comparison when a figure it checks is zero.
struct Results {
  double p50_ns = 0, p99_ns = 0, per_second = 0;
};
std::map<std::string, Results> g_results;

// Sorts the caller's samples in place and picks by index: with 200 samples p50 is samples[100] and
// p99 is samples[198]. Without samples the stored figures stay as they were.
void record_latencies(const std::string &name, std::vector<double> &samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  g_results[name].p50_ns = samples[samples.size() / 2];
  g_results[name].p99_ns = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// ---- Ours: tasks and queues --------------------------------------------------

struct BenchTask {
  // Must stay the first member, because sink_handler casts the task pointer back to the BenchTask
  // around it.
  pemu_task task;
  std::atomic<uint64_t> consumed{0};
};

uint32_t echo_handler(pemu_task *task) {
  pemu_message *message = task->current_message;
  // The reply goes to the queue named in sender_task, so the sender must fill in its own queue id.
  // The post comes before the free because it reads the received message.
  pemu_msg_queue_post(message->sender_task, message, message->node.size, 1);
  pemu_mem_free(message);
  return 1;
}

uint32_t sink_handler(pemu_task *task) {
  pemu_mem_free(task->current_message);
  // Counted after the free, so the throughput figure includes releasing the message. The release
  // order pairs with the acquire load in BM_Throughput_TaskQueue.
  reinterpret_cast<BenchTask *>(task)->consumed.fetch_add(1, std::memory_order_release);
  return 1;
}

void start_task(BenchTask *bench_task, uint32_t id, pemu_task_handler handler) {
  // The task lives on the benchmark's stack and would otherwise hold garbage in the fields not set
  // below. Only the task is cleared, not the atomic counter beside it.
  std::memset(&bench_task->task, 0, sizeof bench_task->task);
  std::snprintf(bench_task->task.name, sizeof bench_task->task.name, "BENCH%u", id);
  bench_task->task.running = PEMU_TASK_RUNNING;
  bench_task->task.task_id = id;
  // The task has this one state, so the handler passed in does the whole work; it is registered
  // before the task is created.
  pemu_task_add_state(&bench_task->task, 1, "RUN", nullptr, handler, nullptr);
  pemu_task_req_create(&bench_task->task);
}

void stop_task(BenchTask *bench_task) {
  pemu_task_stop(&bench_task->task);
  // The task struct belongs to the calling benchmark's stack frame, so the join has to come before
  // that function returns.
  pemu_task_join(&bench_task->task);
}

// The benchmark thread acts as a task with its own queue.
void become_client() {
  pemu_task_info identity{kClientQueue, "CLIENT", nullptr};
  pemu_task_set_current_info(&identity);
  // Uses the same id that the round trip puts in sender_task, which is how the echoes find their
  // way back here.
  pemu_msg_queue_create(kClientQueue);
}

void leave_client() {
  pemu_msg_queue_remove(kClientQueue);
  pemu_task_deinit();
}

void BM_RoundTrip_TaskQueue(benchmark::State &state) {
  become_client();
  BenchTask echo;
  start_task(&echo, kEchoQueue, echo_handler);
  Message1K message{};
  message.header.message_id = kDataId;
  message.header.sender_task = kClientQueue;
  std::memset(message.payload, 'a', kPayload);
  std::vector<double> samples;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pemu_msg_queue_post(kEchoQueue, &message.header, sizeof message, 1);
    pemu_message *reply = nullptr;
    pemu_msg_recv(&reply, PEMU_WAIT_FOREVER);
    benchmark::DoNotOptimize(reply->node.size);
    pemu_mem_free(reply);
    // The clock is read before the sample is stored, so growing the vector stays out of the
    // figure, while freeing the reply is in it.
    samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
  }
  stop_task(&echo);
  leave_client();
  record_latencies("task_queue", samples);
  state.counters["p50_us"] = g_results["task_queue"].p50_ns / 1000;
  state.counters["p99_us"] = g_results["task_queue"].p99_ns / 1000;
}

void BM_Throughput_TaskQueue(benchmark::State &state) {
  BenchTask sink;
  start_task(&sink, kSinkQueue, sink_handler);
  Message1K message{};
  message.header.message_id = kDataId;
  std::memset(message.payload, 'b', kPayload);
  uint64_t posted = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    pemu_msg_queue_post(kSinkQueue, &message.header, sizeof message, 1);
    ++posted;
  }
  while (sink.consumed.load(std::memory_order_acquire) < posted) std::this_thread::yield();
  // Taken only after the sink has counted each post, so the rate covers delivery and not just
  // posting: 1000000 messages in 0.5 s give 2000000 per second.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop_task(&sink);
  g_results["task_queue"].per_second = static_cast<double>(posted) / seconds;
  state.counters["msgs_per_s"] = g_results["task_queue"].per_second;
}

// ---- Anchor: std::mutex + std::condition_variable ------------------------------

class MutexQueue {
 public:
  void push(const char *data, size_t size) {
    // Allocating and copying before taking the lock keeps the locked part down to moving one
    // pointer.
    auto copy = std::unique_ptr<char[]>(new char[size]);
    std::memcpy(copy.get(), data, size);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(copy));
    }
    // Notifying after the lock is released spares the woken thread from running straight into a
    // held mutex.
    ready_.notify_one();
  }
  std::unique_ptr<char[]> pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers both a push that came before the wait and a spurious wake-up, so
    // front() below never meets an empty deque.
    ready_.wait(lock, [this] { return !items_.empty(); });
    auto item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<char[]>> items_;
};

void BM_RoundTrip_MutexQueue(benchmark::State &state) {
  MutexQueue to_echo, to_client;
  std::thread echo([&] {
    for (;;) {
      auto item = to_echo.pop();
      // Real messages are filled with 'a', so a zero first byte cannot be mistaken for data.
      if (item[0] == 0) return;  // stop marker
      to_client.push(item.get(), sizeof(Message1K));
    }
  });
  std::vector<char> message(sizeof(Message1K), 'a');
  std::vector<double> samples;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    to_echo.push(message.data(), message.size());
    auto reply = to_client.pop();
    benchmark::DoNotOptimize(reply[0]);
    samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
  }
  std::vector<char> stop(sizeof(Message1K), 0);
  to_echo.push(stop.data(), stop.size());
  // The echo thread uses both queues by reference, so it must end before they are destroyed.
  echo.join();
  record_latencies("mutex_queue", samples);
  state.counters["p50_us"] = g_results["mutex_queue"].p50_ns / 1000;
  state.counters["p99_us"] = g_results["mutex_queue"].p99_ns / 1000;
}

void BM_Throughput_MutexQueue(benchmark::State &state) {
  MutexQueue queue;
  std::atomic<uint64_t> consumed{0};
  std::thread sink([&] {
    for (;;) {
      auto item = queue.pop();
      if (item[0] == 0) return;
      consumed.fetch_add(1, std::memory_order_release);
    }
  });
  std::vector<char> message(sizeof(Message1K), 'b');
  uint64_t posted = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    queue.push(message.data(), message.size());
    ++posted;
  }
  while (consumed.load(std::memory_order_acquire) < posted) std::this_thread::yield();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Sent once the rate is taken, so the shutdown does not count; the sink returns on it without
  // raising consumed.
  std::vector<char> stop(sizeof(Message1K), 0);
  queue.push(stop.data(), stop.size());
  sink.join();
  g_results["mutex_queue"].per_second = static_cast<double>(posted) / seconds;
  state.counters["msgs_per_s"] = g_results["mutex_queue"].per_second;
}

// Defined above the BENCHMARK lines on purpose: globals in one file are initialised in order, and
// the registrations read these values.
const int kRoundTrips = zemta_bench::full_or_smoke(200000, 200);
const int kPosts = zemta_bench::full_or_smoke(1000000, 1000);
BENCHMARK(BM_RoundTrip_TaskQueue)->Iterations(kRoundTrips)->UseRealTime();
BENCHMARK(BM_RoundTrip_MutexQueue)->Iterations(kRoundTrips)->UseRealTime();
BENCHMARK(BM_Throughput_TaskQueue)->Iterations(kPosts)->UseRealTime();
BENCHMARK(BM_Throughput_MutexQueue)->Iterations(kPosts)->UseRealTime();

void print_ratios() {
  // A benchmark that was filtered out gets an empty entry here, and its zeros make the checks
  // below skip the line. For round trips a ratio under 1 means ours is faster; for throughput it
  // is a ratio over 1.
  const Results &ours = g_results["task_queue"];
  const Results &anchor = g_results["mutex_queue"];
  if (anchor.p50_ns > 0 && ours.p50_ns > 0) {
    std::printf("round trip p50: ours %.1f us, mutex+condvar %.1f us, ratio %.2f\n", ours.p50_ns / 1000,
                anchor.p50_ns / 1000, ours.p50_ns / anchor.p50_ns);
    std::printf("round trip p99: ours %.1f us, mutex+condvar %.1f us, ratio %.2f\n", ours.p99_ns / 1000,
                anchor.p99_ns / 1000, ours.p99_ns / anchor.p99_ns);
  }
  if (anchor.per_second > 0 && ours.per_second > 0) {
    std::printf("throughput: ours %.0f msg/s, mutex+condvar %.0f msg/s, ratio %.2f\n", ours.per_second,
                anchor.per_second, ours.per_second / anchor.per_second);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (!zemta_bench::initialize(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_ratios();
  return 0;
}
