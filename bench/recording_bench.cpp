// The recording path through the whole middleware (virtual tuner at the
// stream's real rate, dvb.so, the recorder and player layers): two
// time-shift recordings of 30 Mbit/s services while a live player runs on
// the same multiplex.
//  - callback_p50, callback_p99: time per packet in the recorder layer's
//    stream-delivery callback, against a memcpy of 188 bytes timed the
//    same way.
//  - write_two_recordings: processor time the two recordings cost (the
//    process with them, less the process with the live player alone over
//    as long), against write(2) of the same bytes in blocks of 64 KiB.
// Counters: packets lost (continuity gaps in the files) must be 0.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_plugin_impl.h"
#include "broadcast_rig.h"
#include "ratio_reporter.h"
#include "scratch_folder.h"
#include "service_impl.h"
#include "stream_delivery_lookup.h"
#include "terracast/zemta_player.h"
#include "terracast/zemta_recorder.h"
#include "tsgen/tsgen.h"
#include "tunewell/tunewell_receiver.h"
#include "vimbal/service.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kMux = 474000;


// ---- Timing the recorder's callback ------------------------------------------

// Stands between stream delivery and the callbacks attached after the
// patch, and times each call.
struct Shim {
  pemu_stream_delivery_callback callback;
  void *user;
  // Samples stop at the cap in timedCall.
  std::vector<uint32_t> nanoseconds;  // written on the delivering thread only
};

// Guards the map, not the sample vectors inside the shims.
std::mutex shimsLock;
// Keyed by callback and user, the pair a client passes to both attach and detach. Entries are
// never erased, so a shim's address stays valid as a user pointer and its samples survive the
// detach.
std::map<std::pair<void *, void *>, std::unique_ptr<Shim>> shims;
decltype(pemu_stream_delivery_interface::attach) realAttach = nullptr;
decltype(pemu_stream_delivery_interface::detach) realDetach = nullptr;

// The clock stops before the sample is stored, so growth of the vector is not charged to the
// callback. Past 4 194 304 samples packets are still delivered but no longer recorded.
void timedCall(const uint8_t *packet, uint32_t length, void *user) {
  auto *shim = static_cast<Shim *>(user);
  const auto begin = Clock::now();
  shim->callback(packet, length, shim->user);
  const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
  if (shim->nanoseconds.size() < (1u << 22)) shim->nanoseconds.push_back(static_cast<uint32_t>(spent));
}

// Finds the shim for this pair or makes it on first use, so attaching the same pair twice shares
// one shim.
Shim *shimOf(pemu_stream_delivery_callback callback, void *user) {
  std::lock_guard<std::mutex> hold(shimsLock);
  auto &slot = shims[{reinterpret_cast<void *>(callback), user}];
  if (!slot) slot.reset(new Shim{callback, user, {}});
  return slot.get();
}

// Stream delivery sees timedCall and the shim in place of the client's own pair; timedDetach must
// therefore look up the same shim to name this attachment again.
int timedAttach(const uint32_t *ids, uint32_t count, pemu_stream_delivery_callback callback, void *user) {
  return realAttach(ids, count, timedCall, shimOf(callback, user));
}

// A client attached before the patch (the live player) is attached as itself.
int timedDetach(const uint32_t *ids, uint32_t count, pemu_stream_delivery_callback callback, void *user) {
  // It is not known here whether the client attached before or after the patch, so both identities
  // are detached. For an early client shimOf makes an empty shim, which adds no samples.
  realDetach(ids, count, callback, user);
  return realDetach(ids, count, timedCall, shimOf(callback, user));
}

// User plus system time of all threads in the process. Kernel work inside write counts, while time
// spent sleeping or waiting for the disk does not.
double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// A file that cannot be opened gives an empty vector, which adds neither bytes nor gaps.
std::vector<uint8_t> bytesOf(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Continuity gaps of the payload packets of a file: packets that never
// reached it.
uint64_t gapsIn(const std::vector<uint8_t> &bytes) {
  // Last continuity counter seen on each PID.
  std::map<int, int> last;
  uint64_t gaps = 0;
  // Packets are taken at multiples of 188 from the start of the file; an incomplete one at the end
  // is ignored.
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    const uint8_t *p = bytes.data() + at;
    // The PID is 13 bits: the low five of byte 1, then byte 2. Bytes 0x41 0x00 give 0x100.
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    // The counter advances only on packets that carry payload, so those without the payload bit
    // would look like repeats and are left out.
    if ((p[3] & 0x10) == 0 || pid == 0 || pid == 0x1FF0) continue;
    const int cc = p[3] & 0x0F;
    auto found = last.find(pid);
    // The counter has four bits and wraps: 15 then 0 is in order, 7 then 7 is a permitted repeat,
    // 7 then 10 is a gap. A gap adds one however many packets it swallowed.
    if (found != last.end() && ((found->second + 1) & 0x0F) != cc && found->second != cc) ++gaps;
    last[pid] = cc;
  }
  return gaps;
}

// The run: engine, plug-in and scanned tuner; a live player, then the two
// recordings; the figures of both cases come from it.
struct Run {
  zemta_bench::BroadcastRig rig;
  BroadcastPluginImpl *plugin = nullptr;
  // Empty while the run is usable; the cases that use the run skip with this text otherwise.
  std::string error;
  std::vector<uint32_t> callbackNs;
  std::vector<std::string> files;
  // File contents in the order of files, kept in memory because WriteSyscall writes them again
  // later.
  std::vector<std::vector<uint8_t>> contents;
  double recordingCpu = 0;
  double baselineCpu = 0;
  uint64_t lost = 0;

  Run() {
    ::unsetenv("ZEMTA_PLAYER_TAP");
    const uint32_t video = zemta_bench::full_or_smoke(29'500'000u, 1'000'000u);
    tsgen::Description description = zemta_bench::muxDescription(
        kMux, 1,
        {zemta_bench::tvService(1, 0x100, video), zemta_bench::tvService(2, 0x200, video),
         zemta_bench::tvService(3, 0x300, zemta_bench::full_or_smoke(2'000'000u, 500'000u))});
    // The services must fit in the multiplex: 29.5 + 29.5 + 2 = 61 of 66 Mbit/s in a full run, 1 +
    // 1 + 0.5 = 2.5 of 4 in a smoke run.
    description.bitrate = zemta_bench::full_or_smoke(66'000'000u, 4'000'000u);
    rig.addMux(description);
    error = rig.scan(20);
    plugin = rig.plugin;
    // objectOf indexes services 0 to 2 without a check of its own, so record must not start with
    // fewer.
    if (error.empty() && plugin->getServices().size() != 3) error = "no scan";
    if (error.empty()) record(rig.data() + "/recordings");
  }

  // Indexes 0 and 1 are recorded, index 2 is played live.
  zemta_esg_object objectOf(int index) {
    return static_cast<ServiceImpl *>(plugin->getServices()[index])->getObject();
  }

  void record(const std::string &folderPath) {
    // Used for both the baseline and the recording sleep; the two processor times can be
    // subtracted only because the spans are alike.
    const double seconds = zemta_bench::full_or_smoke(10.0, 1.0);
    pemu_manager_set_property(ZEMTA_PROPERTY_RECORDING_DIRECTORY, folderPath.c_str());
    // The live player, through the layer as the plug-in's players use it.
    zemta_player_params params{};
    params.kind = ZEMTA_PLAYER_KIND_VIDEO;
    zemta_player_handle player = 0;
    zemta_player_create(&player, &params, nullptr);
    const zemta_esg_object live = objectOf(2);
    zemta_esg_object *feeds = nullptr;
    uint32_t count = 0;
    if (zemta_esg_object_feeds_get(&live, &feeds, &count) == 0)
      for (uint32_t i = 0; i < count; ++i) zemta_player_feed_add(player, &feeds[i]);
    pemu_mem_free(feeds);
    zemta_player_start(player, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the player settles; no event for it here
    double begin = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Cost of the live player alone. The player keeps running during the recordings, so this share
    // is in recordingCpu as well and WriteOurs takes it off.
    baselineCpu = cpuSeconds() - begin;

    pemu_stream_delivery_interface *stream = zemta_test::streamDelivery();
    if (stream == nullptr) {
      error = "no stream delivery";
      return;
    }
    // The originals must be saved before the table is changed, since the timed versions call them.
    // The player has already started and the recorder does not exist yet, so the patch falls
    // between their attachments.
    realAttach = stream->attach;
    realDetach = stream->detach;
    stream->attach = timedAttach;
    stream->detach = timedDetach;
    zemta_recorder_set_free_space_threshold(0);
    zemta_recorder_handle recorder = 0;
    zemta_recorder_create(&recorder);
    const zemta_provider provider{};
    zemta_recorder_activate(recorder, &provider);
    // Taken after the recorder is created and activated, so that setup is not counted; adding the
    // timers and deactivating are.
    begin = cpuSeconds();
    zemta_esg_object recordings[2]{};
    for (int i = 0; i < 2; ++i) {
      // A failed timer is noted in error, but the run goes on so that the clean-up below is still
      // reached.
      const zemta_esg_object service = objectOf(i);
      if (zemta_recorder_add_timer(recorder, 0, &service, 1, 0, 0, 0, ("R" + std::to_string(i)).c_str(),
                                   &recordings[i]) != 0)
        error = "no recording";
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Recording ends before the files and the samples are read.
    zemta_recorder_deactivate(recorder, &provider);
    recordingCpu = cpuSeconds() - begin;
    // Destroyed after recordingCpu is taken, so that its teardown is not charged to the
    // recordings.
    zemta_player_destroy(player);
    // The files, as the folder holds them.
    for (int i = 0; i < 2; ++i) {
      // The timer titles R0 and R1 begin the file names. The dash keeps R1 from matching a name
      // such as R10, and a recording may have several files.
      const std::string prefix = "R" + std::to_string(i) + "-";
      if (DIR *listing = ::opendir(folderPath.c_str())) {
        while (const dirent *entry = ::readdir(listing))
          if (std::string(entry->d_name).rfind(prefix, 0) == 0) files.push_back(folderPath + "/" + entry->d_name);
        ::closedir(listing);
      }
    }
    if (files.empty()) error = "no recording files in " + folderPath;
    // Time-shift files go with their recorder: keep what they hold.
    for (const std::string &file : files) contents.push_back(bytesOf(file));
    for (const std::vector<uint8_t> &bytes : contents) lost += gapsIn(bytes);
    std::lock_guard<std::mutex> hold(shimsLock);
    // Merges the samples of all shims, so the percentiles cover both recordings together.
    for (const auto &entry : shims)
      callbackNs.insert(callbackNs.end(), entry.second->nanoseconds.begin(), entry.second->nanoseconds.end());
    stream->attach = realAttach;
    stream->detach = realDetach;
    zemta_recorder_close(recorder);
  }
};

// The run happens inside the first call, about 20 seconds of sleeping in full size, and later
// cases reuse its figures.
Run &run() {
  static Run instance;
  return instance;
}

// Takes the vector by value because nth_element reorders it. With 1000 samples and 0.99 the index
// is 990; the clamp keeps a fraction of 1 in range. The result is in seconds, as SetIterationTime
// expects.
double percentile(std::vector<uint32_t> values, double fraction) {
  if (values.empty()) return 0;
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at] * 1e-9;
}

void CallbackOurs(benchmark::State &state, double fraction) {
  Run &figures = run();
  if (!figures.error.empty()) return state.SkipWithError(figures.error.c_str());
  if (figures.callbackNs.empty()) return state.SkipWithError("no packet timed");
  // The reported time is the percentile itself, not how long this loop takes.
  for (auto _ : state) state.SetIterationTime(percentile(figures.callbackNs, fraction));
  state.counters["packets"] = static_cast<double>(figures.callbackNs.size());
  state.counters["lost"] = static_cast<double>(figures.lost);
}

// Times 8 rounds of 4096 packets, 32 768 samples, with a pair of clock reads around each copy as
// in timedCall, so both sides carry the same clock overhead.
void CallbackMemcpy(benchmark::State &state, double fraction) {
  std::vector<uint8_t> from(188 * 4096, 0x47), to(188 * 4096);
  std::vector<uint32_t> times;
  times.reserve(from.size() / 188 * 8);
  for (int round = 0; round < 8; ++round) {
    for (size_t at = 0; at < from.size(); at += 188) {
      const auto begin = Clock::now();
      std::memcpy(to.data() + at, from.data() + at, 188);
      // Keeps the compiler from dropping a copy whose result is never read.
      benchmark::DoNotOptimize(to.data());
      times.push_back(static_cast<uint32_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count()));
    }
  }
  for (auto _ : state) state.SetIterationTime(percentile(times, fraction));
}

void WriteOurs(benchmark::State &state) {
  Run &figures = run();
  if (!figures.error.empty()) return state.SkipWithError(figures.error.c_str());
  // Noise can bring the difference to zero or below on a short run; the floor of a microsecond
  // keeps the time positive and the ratio defined.
  for (auto _ : state) state.SetIterationTime(std::max(1e-6, figures.recordingCpu - figures.baselineCpu));
  uint64_t bytes = 0;
  for (const std::vector<uint8_t> &content : figures.contents) bytes += content.size();
  state.counters["MB"] = bytes / 1e6;
  state.counters["lost"] = static_cast<double>(figures.lost);
}

// write(2) of the recordings' bytes in blocks of 64 KiB to fresh files.
void WriteSyscall(benchmark::State &state) {
  Run &figures = run();
  if (!figures.error.empty()) return state.SkipWithError(figures.error.c_str());
  const std::vector<std::vector<uint8_t>> &contents = figures.contents;
  ScratchFolder target;
  for (auto _ : state) {
    // Processor time again, so that the anchor is measured in the same unit as the recordings.
    const double begin = cpuSeconds();
    int n = 0;
    for (const std::vector<uint8_t> &bytes : contents) {
      const int fd = ::open(target.path("copy" + std::to_string(n++) + ".ts").c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      // A file of 150 000 bytes goes out as 65 536, 65 536 and 18 928.
      for (size_t at = 0; fd >= 0 && at < bytes.size(); at += 65536)
        if (::write(fd, bytes.data() + at, std::min<size_t>(65536, bytes.size() - at)) < 0) break;
      if (fd >= 0) ::close(fd);
    }
    state.SetIterationTime(std::max(1e-6, cpuSeconds() - begin));
  }
}

void registerCases() {
  for (const auto &[name, fraction] : {std::make_pair("callback_p50", 0.5), std::make_pair("callback_p99", 0.99)}) {
    // A structured binding cannot be captured portably before C++20, so the lambdas below copy
    // this plain variable; they run long after the loop has ended.
    const double at = fraction;
    // One iteration, because repeating would only report the same stored samples again.
    benchmark::RegisterBenchmark((std::string(name) + "/ours").c_str(),
                                 [at](benchmark::State &s) { CallbackOurs(s, at); })
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark((std::string(name) + "/memcpy").c_str(),
                                 [at](benchmark::State &s) { CallbackMemcpy(s, at); })
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kNanosecond);
  }
  benchmark::RegisterBenchmark("write_two_recordings/ours", WriteOurs)
      ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("write_two_recordings/write2", WriteSyscall)
      ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char **argv) {
  // The part of a name before the slash is what the ratio reporter groups by, so each anchor must
  // share it with its ours case.
  registerCases();
  return zemta_bench::run_with_ratios(argc, argv);
}
