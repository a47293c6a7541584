// Channel scans of the packaged locations "Denmark" (19 frequencies) and
// "Full Scan" through the broadcast plug-in (discover, then the finished
// report) against the same frequency lists handed straight to the client
// API. The virtual tuner has no multiplex, so every frequency fails to tune
// at once: what remains is the plug-in's own work around the scan.
// "Full Scan" lists no frequency: an empty list asks the DVB task for its
// own band plan (183 frequencies). The counter "frequencies" is what the
// scan reported tuned, one progress report each (a report of progress alone
// carries no frequency), not the location's list.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bc_location.h"
#include "broadcast_plugin_impl.h"
#include "locations_xml_parser.h"
#include "ratio_reporter.h"
#include "tunewell/tunewell_receiver.h"
#include "vimbal/vimbal.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"
#include "zemta/zemta.h"

// Times whole channel scans by starting each one and blocking until a callback reports its end.
// The bare client and the plug-in each have a middleware struct that builds a scratch folder,
// starts the stack, selects the receiver and sets ready. A struct is created by the first
// benchmark that needs it and kept for later cases, so start-up stays out of the timed loops.
// Callbacks pass their news through Signal and an atomic count of tuned frequencies. The bare
// middleware has to be gone before the plug-in's is built.
extern "C" Plugin *ce_init();

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// These must match the names in the location files, as the lookup goes by name; main also compares
// them with "Denmark" to choose labels and smoke cases.
const char *const kLocations[] = {"Denmark", "Full Scan"};

// A library folder with the tuner and DVB plug-ins and the packaged
// locations, and a data folder whose virtual tuner has no multiplex.
struct Folders {
  // Stays empty when the folder could not be made; both middleware constructors then return early
  // with ready still false.
  std::string root;
  Folders() {
    char pattern[] = "/tmp/plugin_scan_bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    root = pattern;
    fs::create_directories(root + "/lib/locations");
    fs::create_directories(root + "/data/vtuner");
    // Links instead of copies; removing the folder later deletes the links and leaves their
    // targets alone.
    fs::create_symlink(TUNEWELL_PLUGIN_PATH, root + "/lib/tunewell.so");
    fs::create_symlink(DVB_PLUGIN_PATH, root + "/lib/dvb.so");
    for (const char *file : {"fullscan.xml", "dvb-t.xml"})
      if (fs::exists(std::string(LOCATIONS_DIR) + "/" + file))
        fs::create_symlink(std::string(LOCATIONS_DIR) + "/" + file, root + "/lib/locations/" + file);
    // The stream is a temporary, so the file is closed and complete when this statement ends. The
    // device name must match the one in selectReceiver.
    std::ofstream(root + "/data/vtuner/vtuner.ini")
        << "[device]\nname = Bench Tuner\nrate = pcr\nspeed = 1\nlock_delay = 10\nmissing = tune_error\n";
  }
  ~Folders() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
};

// Selects the virtual tuner's first receiver through the device interface.
void selectReceiver() {
  void **records = nullptr;
  uint32_t count = 0;
  if (pemu_manager_get_interfaces(PEMU_INTERFACE_DEVICE, &records, &count) != 0 || count == 0) return;
  // The array is ours to free, so the record pointer is taken out of it first.
  auto *device = static_cast<pemu_device_interface *>(records[0]);
  pemu_mem_free(records);
  zemta_receiver_info info{};
  info.network_type = 1;
  // The same name as in vtuner.ini.
  std::strcpy(info.name, "Bench Tuner");
  std::strcpy(info.instance_id, "0");
  device->execute(TUNEWELL_REQUEST_SELECT_RECEIVER, &info, device->context);
}

// Waits for counted happenings from another thread.
class Signal {
 public:
  void raise() {
    std::lock_guard<std::mutex> hold(mutex);
    // Counting means that a raise before the wait is not lost.
    ++count;
    changed.notify_all();
  }
  bool wait(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(mutex);
    // A timeout returns false and leaves the count alone; success uses up exactly one raise.
    if (!changed.wait_for(hold, limit, [&] { return count > 0; })) return false;
    --count;
    return true;
  }
  void clear() {
    std::lock_guard<std::mutex> hold(mutex);
    count = 0;
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
};

// ---- The bare client API --------------------------------------------------------

struct BareMiddleware {
  // Declared first so that it is destroyed last: the destructor body shuts the client down while
  // its folders still exist.
  Folders folders;
  zemta_handle handle = nullptr;
  Signal receiverOn;
  Signal finished;
  uint32_t protocol = 0;
  std::vector<std::unique_ptr<BCLocation>> locations;
  LocationsXmlParser parser;
  bool ready = false;
  std::atomic<int> tuned{0};

  static void onEvent(const zemta_event *event, void *user) {
    auto *self = static_cast<BareMiddleware *>(user);
    if (event->id == ZEMTA_EVENT_RECEIVER_ON) {
      // Stored before the raise, so whoever returns from receiverOn.wait sees the value; scan
      // passes it on.
      self->protocol = reinterpret_cast<const zemta_receiver_on_event *>(event)->protocol;
      self->receiverOn.raise();
    } else if (event->id == ZEMTA_EVENT_DISCOVER_FINISHED) {
      self->finished.raise();
    } else if (event->id == ZEMTA_EVENT_DISCOVER_PROGRESS) {
      // Reports with frequency 0 carry progress alone and are left out of the count.
      if (reinterpret_cast<const zemta_discover_progress_event *>(event)->frequency != 0) ++self->tuned;
    }
  }

  BareMiddleware() {
    if (folders.root.empty()) return;
    for (const std::string file : {"fullscan.xml", "dvb-t.xml"})
      for (BCLocation *location : parser.parseLocations(folders.root + "/lib/locations/" + file))
        locations.emplace_back(location);
    ::unsetenv("TUNEWELL_VTUNER");
    const zemta_event_callback callbacks[] = {{ZEMTA_EVENT_RECEIVER_ON, onEvent},
                                              {ZEMTA_EVENT_DISCOVER_FINISHED, onEvent},
                                              {ZEMTA_EVENT_DISCOVER_PROGRESS, onEvent}};
    // The number of callbacks must match the array. The object itself goes along as user data,
    // which onEvent casts back.
    if (zemta_init(&handle, nullptr, (folders.root + "/data").c_str(), (folders.root + "/lib").c_str(), callbacks, 3,
                   this) != 0)
      return;
    zemta_allow_updates(handle);
    selectReceiver();
    // Scans need the protocol from this event. If it does not come within 10 s, ready stays false
    // and ScanBare skips its case.
    ready = receiverOn.wait(10s);
  }
  ~BareMiddleware() {
    if (handle != nullptr) zemta_deinit(handle);
  }

  // Returns null when no location fits or its list cannot be loaded. The list stays owned by the
  // location.
  zemta_frequency_list *frequencies(const std::string &name) {
    for (const auto &location : locations)
      if (location->name == name && (location->type == BCLocation::TYPE_DVB_T || location->type == 0)) {
        // Loaded on first use and then kept. ScanBare calls this ahead of its loop, so reading the
        // XML is not timed.
        if (location->frequencies == nullptr && !parser.loadFrequencies(location.get())) return nullptr;
        return location->frequencies;
      }
    return nullptr;
  }

  bool scan(const std::string &name) {
    zemta_frequency_list *list = frequencies(name);
    if (list == nullptr) return false;
    // Drops a finish left over from an earlier scan that timed out. Clearing after the start could
    // wipe out the finish of a quick scan.
    finished.clear();
    if (zemta_discover_start(handle, protocol, 1, list, 1) != 0) return false;
    return finished.wait(120s);
  }
};

// ---- Through the plug-in ----------------------------------------------------------

class FinishListener : public PluginListener {
 public:
  void notifyDiscover(Plugin *, bool finished, bool, unsigned int, unsigned int frequency, unsigned int,
                      std::vector<std::string>) override {
    // The final report only ends the wait and is not counted as a frequency, even if it carries
    // one.
    if (finished)
      done.raise();
    else if (frequency != 0)
      ++tuned;
  }
  void pluginStateChanged(Plugin *, Plugin::PluginState, Plugin::PluginState) override {
    stateChanged.raise();
  }
  Signal done;
  Signal stateChanged;
  std::atomic<int> tuned{0};
};

struct PluginMiddleware {
  Folders folders;
  BroadcastPluginImpl *plugin = nullptr;
  FinishListener listener;
  bool ready = false;

  PluginMiddleware() {
    if (folders.root.empty()) return;
    ::unsetenv("TUNEWELL_VTUNER");
    const std::string library = folders.root + "/lib";
    const std::string data = folders.root + "/data";
    Vimbal::getInstance(library.c_str(), data.c_str(), "bench");
    plugin = static_cast<BroadcastPluginImpl *>(ce_init());
    // Takes the data folder first and the library folder second, the reverse of getInstance above.
    if (!plugin->init(data.c_str(), library.c_str())) return;
    // Added before the receiver is selected, so that the state changes this causes reach the loop
    // below.
    plugin->addListener(&listener);
    selectReceiver();
    // The receiver brings the plug-in to state 5 (no channel list yet).
    for (int i = 0; i < 20 && plugin->getState() != Plugin::PLUGIN_ACTIVE_NO_DB; ++i) listener.stateChanged.wait(1s);
    // The loop above checks the state anew after each change or second, for 20 rounds at most,
    // since a change may lead to some other state. It can also end by running out, hence this last
    // check.
    ready = plugin->getState() == Plugin::PLUGIN_ACTIVE_NO_DB;
  }
  ~PluginMiddleware() {
    if (plugin != nullptr) {
      // The listener is a member of this struct, so it is taken off before the plug-in closes and
      // the struct goes away.
      plugin->removeListener(&listener);
      plugin->close();
    }
    Vimbal::freeInstance();
  }

};

// One middleware at a time: the bare one runs first, then the plug-in's.
std::unique_ptr<BareMiddleware> bare;
std::unique_ptr<PluginMiddleware> viaPlugin;

void ScanBare(benchmark::State &state, const char *name) {
  if (!bare) bare = std::make_unique<BareMiddleware>();
  if (!bare->ready || bare->frequencies(name) == nullptr) {
    state.SkipWithError("middleware or location missing");
    return;
  }
  // The middleware outlives one case, so the count of the previous location has to be cleared.
  bare->tuned = 0;
  for (auto _ : state)
    if (!bare->scan(name)) state.SkipWithError("scan did not finish");
  // An average per scan: five scans of 19 frequencies count 95 reports and show 19.
  state.counters["frequencies"] = static_cast<double>(bare->tuned) / static_cast<double>(state.iterations());
}

void ScanThroughPlugin(benchmark::State &state, const char *name) {
  // Shuts the bare client down before the plug-in's stack starts; does nothing if no bare case ran
  // or it is already gone.
  bare.reset();
  if (!viaPlugin) viaPlugin = std::make_unique<PluginMiddleware>();
  if (!viaPlugin->ready) {
    state.SkipWithError("plug-in did not start");
    return;
  }
  viaPlugin->listener.tuned = 0;
  for (auto _ : state) {
    // Cleared before discover, so that a stale finish cannot end this wait early.
    viaPlugin->listener.done.clear();
    if (!viaPlugin->plugin->discover(name, true)) {
      state.SkipWithError(("discover refused in state " + std::to_string(viaPlugin->plugin->getState())).c_str());
      // Leaves the loop after an error, since another scan would start from a state that is
      // already wrong.
      break;
    }
    if (!viaPlugin->listener.done.wait(120s)) {
      state.SkipWithError(("scan did not finish, state " + std::to_string(viaPlugin->plugin->getState())).c_str());
      break;
    }
  }
  state.counters["frequencies"] =
      static_cast<double>(viaPlugin->listener.tuned) / static_cast<double>(state.iterations());
}

}  // namespace

int main(int argc, char **argv) {
  const int iterations = zemta_bench::full_or_smoke(5, 1);
  // A smoke run scans the short list only.
  for (const char *name : kLocations) {
    if (zemta_bench::smoke() && std::strcmp(name, "Denmark") != 0) continue;
    const std::string label = std::string("scan_") + (std::strcmp(name, "Denmark") == 0 ? "denmark" : "full_scan");
    benchmark::RegisterBenchmark((label + "/client_api").c_str(), ScanBare, name)
        ->Iterations(iterations)->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  // A second loop and not one shared with the above: benchmarks run in the order they are
  // registered, and ScanBare does not drop the plug-in's middleware. Alternating the two would
  // have both alive at once.
  for (const char *name : kLocations) {
    if (zemta_bench::smoke() && std::strcmp(name, "Denmark") != 0) continue;
    const std::string label = std::string("scan_") + (std::strcmp(name, "Denmark") == 0 ? "denmark" : "full_scan");
    benchmark::RegisterBenchmark((label + "/ours").c_str(), ScanThroughPlugin, name)
        ->Iterations(iterations)->UseRealTime()->Unit(benchmark::kMillisecond);
  }
  const int status = zemta_bench::run_with_ratios(argc, argv);
  // Done here and not left to static destruction, so that both shut down while other global
  // objects still exist.
  bare.reset();
  viaPlugin.reset();
  return status;
}
