// The engine and the broadcast plug-in over a virtual tuner at the stream's
// real rate, with multiplexes a benchmark generates, scanned once.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "broadcast_plugin_impl.h"
#include "scratch_folder.h"
#include "tsgen/tsgen.h"
#include "tunewell/tunewell_receiver.h"
#include "zemta/pemu_runtime.h"

// Lays out a scratch library and data folder, fills them with generated transport streams and
// drives the plug-in from start to its active state. The order of calls is fixed: addMux for each
// multiplex, then scan, because scan writes the location list and the tuner settings from the
// frequencies addMux collected. The end of the scan reaches the waiting thread through
// ActiveListener, which raises the Signal that scan waits on. The rig's destructor takes the
// listener off, closes the plug-in and frees the engine, in that order.
extern "C" Plugin *ce_init();

namespace zemta_bench {

// One flag a callback sets and a waiter waits for.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  bool raised = false;
  // Sets the flag under the mutex, so a waiter between its check and its sleep cannot miss it.
  // Raises are not counted: two before a wait release one wait.
  void raise() {
    std::lock_guard<std::mutex> hold(mutex);
    raised = true;
    changed.notify_all();
  }
  bool wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(mutex);
    // The flag is tested before sleeping, so a raise that came earlier returns at once.
    const bool done = changed.wait_for(hold, limit, [this] { return raised; });
    // Lowered for the next round; with several waiters, one raise lets only the first of them
    // through.
    raised = false;
    return done;
  }
  void reset() {
    std::lock_guard<std::mutex> hold(mutex);
    raised = false;
  }
};

class ActiveListener : public PluginListener {
 public:
  void pluginStateChanged(Plugin *, Plugin::PluginState, Plugin::PluginState to) override {
    if (to == Plugin::PLUGIN_ACTIVE) active.raise();
  }
  Signal active;
};

// A television service numbered by its id: video on pmt + 1 (0 bits: the
// generator's rate), MPEG audio on pmt + 2.
inline tsgen::Service tvService(uint16_t id, uint16_t pmt, uint32_t videoBits = 0) {
  tsgen::Service service;
  service.service_id = id;
  service.pmt_pid = pmt;
  service.name = "S" + std::to_string(id);
  service.lcn = id;
  tsgen::Component video;
  video.pid = static_cast<uint16_t>(pmt + 1);
  video.bitrate = videoBits;
  tsgen::Component audio;
  audio.type = tsgen::StreamType::MpegAudio;
  // The service takes three PIDs in a row: PMT 0x300 gives video 0x301 and audio 0x302. PMT PIDs
  // in one multiplex must therefore lie at least three apart.
  audio.pid = static_cast<uint16_t>(pmt + 2);
  service.components = {video, audio};
  return service;
}

// A looping multiplex of the given services; callers adjust the rest.
inline tsgen::Description muxDescription(uint32_t khz, uint16_t tsid, std::vector<tsgen::Service> services,
                                         uint32_t durationMs = 2000) {
  tsgen::Description description;
  description.base_time = static_cast<int64_t>(std::time(nullptr));
  description.duration_ms = durationMs;
  description.loop = true;
  description.network.frequency_hz = khz * 1000;
  description.network.transport_stream_id = tsid;
  description.services = std::move(services);
  return description;
}

class BroadcastRig {
 public:
  BroadcastRig() : library_(folder_.path("lib")), data_(folder_.path("data")) {
    // Parents come before their subfolders, since mkdir makes one level only.
    for (const std::string &dir : {library_, data_, library_ + "/locations", data_ + "/vtuner"})
      ::mkdir(dir.c_str(), 0755);
    ::unsetenv("TUNEWELL_VTUNER");
    // True when both links were made; symlink does not check that the target exists.
    linked_ = ::symlink(TUNEWELL_PLUGIN_PATH, (library_ + "/tunewell.so").c_str()) == 0 &&
              ::symlink(DVB_PLUGIN_PATH, (library_ + "/dvb.so").c_str()) == 0;
  }

  ~BroadcastRig() {
    if (plugin != nullptr) {
      plugin->removeListener(&state);
      plugin->close();
    }
    if (started_) Vimbal::freeInstance();
  }

  // A copy would close the same plug-in and free the engine a second time.
  BroadcastRig(const BroadcastRig &) = delete;
  BroadcastRig &operator=(const BroadcastRig &) = delete;

  const std::string &data() const { return data_; }

  // Writes the multiplex the virtual tuner plays on the description's frequency.
  void addMux(const tsgen::Description &description) {
    const uint32_t khz = description.network.frequency_hz / 1000;
    const tsgen::Output output = tsgen::generate(description);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // scan runs. 474000000 Hz becomes 474000.ts.
    std::ofstream(data_ + "/vtuner/" + std::to_string(khz) + ".ts", std::ios::binary)
        .write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
    muxes_.push_back(khz);
  }

  // Starts the engine and the plug-in on the multiplexes added, selects the
  // tuner and scans. Returns what failed, empty when the plug-in is active.
  std::string scan(int lockDelayMs, std::chrono::seconds limit = std::chrono::seconds(20)) {
    if (!linked_) return "no plug-ins";
    writeTunerSettings(lockDelayMs);
    Vimbal::getInstance(library_.c_str(), data_.c_str(), "eng");
    started_ = true;
    plugin = static_cast<BroadcastPluginImpl *>(ce_init());
    if (!plugin->init(data_.c_str(), library_.c_str())) return "no plug-in";
    // Added before discover, so that an early change to active is kept in the signal until the
    // wait below.
    plugin->addListener(&state);
    plugin->discover("Bench", true);
    if (!selectTuner()) return "no device";
    if (!state.active.wait(limit)) return "the scan did not finish";
    return {};
  }

  // Null until scan runs, but also set when a later step of scan fails: judge success by the
  // returned text, not by this pointer.
  BroadcastPluginImpl *plugin = nullptr;
  ActiveListener state;

 private:
  // The names written here must match their uses elsewhere: "Bench" is what scan passes to
  // discover, "Bench Tuner" what selectTuner asks for.
  void writeTunerSettings(int lockDelayMs) {
    std::ofstream locations(library_ + "/locations/bench.xml");
    locations << "<locations><location><name>Bench</name><icon>b</icon><type>DVB-T</type><frequencies>";
    for (uint32_t khz : muxes_) locations << "<single frequency=\"" << khz << "\"/>";
    locations << "</frequencies></location></locations>";
    std::ofstream tuner(data_ + "/vtuner/vtuner.ini");
    tuner << "[device]\nname = Bench Tuner\nrate = pcr\nspeed = 1\nlock_delay = " << lockDelayMs << "\n";
    for (uint32_t khz : muxes_) tuner << "[" << khz << "]\nquality = 90\n";
  }

  bool selectTuner() {
    zemta_device *devices = nullptr;
    uint32_t count = 0;
    if (zemta_device_get(plugin->getMiddlewareHandle(), &devices, &count) != 0 || count == 0) return false;
    zemta_receiver_info info{};
    info.network_type = 1;
    std::strcpy(info.name, "Bench Tuner");
    std::strcpy(info.instance_id, "0");
    zemta_device_execute_request(&devices[0], TUNEWELL_REQUEST_SELECT_RECEIVER, &info);
    // Freed only after the request, which points into the list.
    pemu_mem_free(devices);
    return true;
  }

  // Declared first because members are initialised in this order and both paths are made from it.
  ScratchFolder folder_;
  std::string library_;
  std::string data_;
  std::vector<uint32_t> muxes_;
  bool linked_ = false;
  bool started_ = false;
};

}  // namespace zemta_bench
