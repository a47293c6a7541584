// Channel scan through the whole middleware (manager, tunewell.so, dvb.so)
// with the virtual tuner at the stream's real rate: time per locked
// multiplex and per empty frequency, against the lower bound that the
// stream's table repetition sets (lock delay, then the PAT, then every PMT,
// the SDT and the NIT complete after it; the NIT needs the SDT first; then
// one whole cycle of present/following events, which the scan waits for), and
// against the first tables of the stream ("first_tables": lock delay, then
// the first PAT with its PMTs, the first SDT and the first NIT, which only
// a scanner that has its filters in place at the very lock could catch).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "tsgen/tsgen.h"
#include "tunewell/tunewell_receiver.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"
#include "zemta/zemta.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kLockedKhz = 474000;
constexpr uint32_t kEmptyKhz = 490000;
constexpr uint32_t kLockDelayMs = 100;

class Events {
 public:
  static void record(const zemta_event *event, void *user) {
    auto *self = static_cast<Events *>(user);
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->ids_.push_back(event->id);
    self->changed_.notify_all();
  }
  bool wait(uint32_t id, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [&] {
      for (auto it = ids_.begin(); it != ids_.end(); ++it) {
        if (*it != id) continue;
        ids_.erase(it);
        return true;
      }
      return false;
    });
  }
  void clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    ids_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<uint32_t> ids_;
};

tsgen::Service service(uint16_t id, const std::string &name) {
  tsgen::Service s;
  s.service_id = id;
  s.pmt_pid = static_cast<uint16_t>(0x100 + (id & 0xFF) * 0x10);
  s.name = name;
  s.lcn = id & 0xFF;
  tsgen::Component video;
  video.pid = static_cast<uint16_t>(s.pmt_pid + 1);
  tsgen::Component audio;
  audio.type = tsgen::StreamType::MpegAudio;
  audio.pid = static_cast<uint16_t>(s.pmt_pid + 2);
  s.components = {video, audio};
  return s;
}

// Seconds from the stream's start until a scan could have all it needs.
double table_bound_seconds(const tsgen::Description &description, const tsgen::Output &output) {
  const double seconds_per_packet = 188.0 * 8.0 / description.bitrate;
  auto first_after = [&](uint16_t pid, uint8_t table, uint64_t after) -> uint64_t {
    for (const tsgen::Section &section : output.sections)
      if (section.pid == pid && section.bytes[0] == table && section.first_packet > after) return section.last_packet;
    return output.packets;
  };
  uint64_t pat = first_after(0x0000, 0x00, 0);
  uint64_t done = pat;
  for (const tsgen::Service &s : description.services) done = std::max(done, first_after(s.pmt_pid, 0x02, pat));
  uint64_t sdt = first_after(0x0011, 0x42, pat);
  uint64_t nit = first_after(0x0010, 0x40, std::max(pat, sdt));
  done = std::max({done, sdt, nit});
  // Then one whole cycle of present/following: the scan leaves when a
  // section (service, table, section number) comes a second time.
  std::vector<uint32_t> cycle;
  for (const tsgen::Section &section : output.sections) {
    if (section.pid != 0x0012 || section.bytes[0] != 0x4E || section.first_packet <= done) continue;
    const uint32_t key = (uint32_t{section.bytes[3]} << 16) | (uint32_t{section.bytes[4]} << 8) | section.bytes[6];
    if (std::find(cycle.begin(), cycle.end(), key) != cycle.end()) {
      done = section.last_packet;
      break;
    }
    cycle.push_back(key);
  }
  return static_cast<double>(done + 1) * seconds_per_packet;
}

double first_tables_seconds(const tsgen::Description &description, const tsgen::Output &output) {
  const double seconds_per_packet = 188.0 * 8.0 / description.bitrate;
  auto first_from = [&](uint16_t pid, uint8_t table, uint64_t from) -> uint64_t {
    for (const tsgen::Section &section : output.sections)
      if (section.pid == pid && section.bytes[0] == table && section.first_packet >= from) return section.last_packet;
    return output.packets;
  };
  uint64_t pat = first_from(0x0000, 0x00, 0);
  uint64_t done = std::max(first_from(0x0011, 0x42, 0), first_from(0x0010, 0x40, 0));
  for (const tsgen::Service &s : description.services) done = std::max(done, first_from(s.pmt_pid, 0x02, pat + 1));
  return static_cast<double>(std::max(done, pat) + 1) * seconds_per_packet;
}

struct Middleware {
  std::string root;
  zemta_handle handle = nullptr;
  Events events;
  double locked_bound = 0;
  double first_tables = 0;
  bool ready = false;

  Middleware() {
    char pattern[] = "/tmp/scan_bench-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    root = pattern;
    fs::create_directories(root + "/lib");
    fs::create_directories(root + "/data/vtuner");
    fs::create_symlink(TUNEWELL_PLUGIN_PATH, root + "/lib/tunewell.so");
    fs::create_symlink(DVB_PLUGIN_PATH, root + "/lib/dvb.so");
    std::ofstream(root + "/data/vtuner/vtuner.ini")
        << "[device]\nname = Bench Tuner\nrate = pcr\nspeed = 1\nlock_delay = " << kLockDelayMs << "\n";
    tsgen::Description description;
    description.base_time = static_cast<int64_t>(std::time(nullptr));
    description.duration_ms = 4000;
    description.loop = true;
    description.network.frequency_hz = kLockedKhz * 1000;
    description.services = {service(0x101, "One"), service(0x102, "Two"), service(0x103, "Three")};
    tsgen::Output output = tsgen::generate(description);
    std::ofstream(root + "/data/vtuner/" + std::to_string(kLockedKhz) + ".ts", std::ios::binary)
        .write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
    locked_bound = kLockDelayMs / 1000.0 + table_bound_seconds(description, output);
    first_tables = kLockDelayMs / 1000.0 + first_tables_seconds(description, output);

    ::unsetenv("TUNEWELL_VTUNER");
    const zemta_event_callback callbacks[] = {{ZEMTA_EVENT_RECEIVER_ON, Events::record},
                                              {ZEMTA_EVENT_DISCOVER_FINISHED, Events::record}};
    if (zemta_init(&handle, nullptr, (root + "/data").c_str(), (root + "/lib").c_str(), callbacks, 2, &events) != 0)
      return;
    zemta_allow_updates(handle);
    void **records = nullptr;
    uint32_t count = 0;
    if (pemu_manager_get_interfaces(PEMU_INTERFACE_DEVICE, &records, &count) != 0 || count == 0) return;
    auto *device = static_cast<pemu_device_interface *>(records[0]);
    pemu_mem_free(records);
    zemta_receiver_info info{};
    info.network_type = 1;
    std::strcpy(info.name, "Bench Tuner");
    std::strcpy(info.instance_id, "0");
    device->execute(TUNEWELL_REQUEST_SELECT_RECEIVER, &info, device->context);
    ready = events.wait(ZEMTA_EVENT_RECEIVER_ON, 10000ms);
  }

  ~Middleware() {
    if (handle) zemta_deinit(handle);
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }

  bool scan(uint32_t khz) {
    events.clear();
    zemta_frequency_entry entry{khz, 8000, 0, 0, 0, 0, 0};
    zemta_frequency_list list{1, &entry};
    if (zemta_discover_start(handle, 3, 1, &list, 0) != 0) return false;
    return events.wait(ZEMTA_EVENT_DISCOVER_FINISHED, 60000ms);
  }
};

// Stopped before main returns: the middleware's threads must not outlive
// the process's static objects.
std::unique_ptr<Middleware> g_middleware;

Middleware &middleware() {
  if (!g_middleware) g_middleware = std::make_unique<Middleware>();
  return *g_middleware;
}

void run_scan(benchmark::State &state, uint32_t khz) {
  Middleware &m = middleware();
  if (!m.ready) {
    state.SkipWithError("middleware did not start");
    return;
  }
  for (auto _ : state)
    if (!m.scan(khz)) state.SkipWithError("scan did not finish");
}

void bound(benchmark::State &state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
}

void BM_LockedOurs(benchmark::State &state) { run_scan(state, kLockedKhz); }
void BM_LockedBound(benchmark::State &state) { bound(state, middleware().locked_bound); }
void BM_LockedFirstTables(benchmark::State &state) { bound(state, middleware().first_tables); }
void BM_EmptyOurs(benchmark::State &state) { run_scan(state, kEmptyKhz); }
// An empty frequency is known at best once the lock delay passed.
void BM_EmptyBound(benchmark::State &state) { bound(state, kLockDelayMs / 1000.0); }

// A smoke run scans each once.
BENCHMARK(BM_LockedOurs)->Name("scan_locked_multiplex/ours")->Iterations(zemta_bench::full_or_smoke(5, 1))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockedBound)->Name("scan_locked_multiplex/table_bound")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockedFirstTables)->Name("scan_locked_multiplex/first_tables")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyOurs)->Name("scan_empty_frequency/ours")->Iterations(zemta_bench::full_or_smoke(3, 1))->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyBound)->Name("scan_empty_frequency/lock_delay")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  int status = zemta_bench::run_with_ratios(argc, argv);
  g_middleware.reset();
  return status;
}
