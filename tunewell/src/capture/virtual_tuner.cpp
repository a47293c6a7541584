// Virtual tuner backend: device folders, the test control, and a source that
// paces a transport-stream file into the sink.
#include "tunewell/virtual_tuner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "zemta/pemu_debug.h"
#include "zemta/pemu_runtime.h"

// Presents folders of transport-stream files as tuner devices and plays the file nearest to a
// tuned frequency into a capture sink. The backend scans the folders anew on each listing or
// creation, and a source then goes through Open, Tune and Start, with one thread delivering
// blocks. Text commands change process-wide state in the control, which pokes the attached sources
// so that their threads look again. Locks nest in one order: a source's mutex_, then the control's
// lock, then wake_mutex_.
#define VTUNER_LOG(level, ...) \
  pemu_debug_log(PEMU_DEBUG_CATEGORY_TUNER | (level), "vtuner", __LINE__, __VA_ARGS__)

namespace fs = std::filesystem;

namespace tunewell {

namespace {

using Clock = std::chrono::steady_clock;
// Pause before trying again when the file yields no data, so an empty or failing file does not
// spin the thread.
constexpr auto kReadRetryWait = std::chrono::milliseconds(20);
// Pause in fast mode while the sink's queue is full; draining the queue wakes nobody, so it has to
// be looked at again.
constexpr auto kFastWait = std::chrono::milliseconds(2);
// Upper limit of 16,777,216 bytes read from the head of a file to estimate its rate.
constexpr size_t kRateScanBytes = 16u << 20;
constexpr int32_t kBlockBytes = kVtunerPacketsPerBlock * kTsPacketSize;

// ---- Devices ------------------------------------------------------------------

struct VtunerDevice {
  // Canonical path; its hash becomes part of the device path.
  std::string folder;
  // Position in the configured folder list, with missing folders counted.
  int folder_index = 0;
  VtunerConfig config;
  std::string hardware_id;
  std::string instance;
  int first_frontend = 0;  // number of its frontend 0 across all devices
};

// XOR-then-multiply hash in 32-bit arithmetic, where overflow wraps by design. The result is part
// of every device path, so changing it would make stored paths stop matching.
std::string HexHash(const std::string &text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  // Eight hex digits and the terminating zero.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  return hex;
}

// Gives different spellings of one folder the same text, and so the same hardware id. The weak
// form accepts a path whose tail does not exist; on an error the folder is used as written.
std::string CanonicalFolder(const std::string &folder) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(fs::path(folder), error);
  return error ? folder : canonical.string();
}

VtunerConfig LoadConfig(const std::string &folder) {
  VtunerConfig config;
  std::ifstream file(fs::path(folder) / "vtuner.ini");
  // No vtuner.ini is a normal case: the device runs on the defaults.
  if (!file) return config;
  std::stringstream text;
  text << file.rdbuf();
  std::vector<std::string> warnings;
  ParseVtunerConfig(text.str(), &config, &warnings);
  for (const std::string &warning : warnings) {
    VTUNER_LOG(PEMU_DEBUG_WARN, "%s/%s", folder.c_str(), warning.c_str());
  }
  return config;
}

// Every configured folder in order; frontends are numbered over all of them,
// missing folders included, so the numbers do not shift when one vanishes.
std::vector<VtunerDevice> EnumerateDevices() {
  std::vector<VtunerDevice> devices;
  int next_frontend = 0;
  int index = 0;
  for (const std::string &folder : VirtualTunerBackend::DeviceFolders()) {
    VtunerDevice device;
    device.folder = CanonicalFolder(folder);
    device.folder_index = index++;
    std::error_code error;
    bool exists = fs::is_directory(device.folder, error);
    device.config = exists ? LoadConfig(device.folder) : VtunerConfig{};
    device.hardware_id = "virtual_" + HexHash(device.folder);
    // Without a configured instance, the position in the folder list tells devices apart.
    device.instance = device.config.instance.empty() ? std::to_string(device.folder_index) : device.config.instance;
    // With two frontends on the first device and one on the second, the devices start at 0 and 2,
    // and the next one would start at 3.
    device.first_frontend = next_frontend;
    next_frontend += device.config.frontends;
    if (exists) devices.push_back(device);
  }
  return devices;
}

std::string FrontendSuffix(int frontend) { return "fe" + std::to_string(frontend); }

// Takes the frontend number within the device, not the global one. Listing and creation must both
// build paths here, since CreateSource finds a device by comparing the whole string.
std::string DevicePathOf(const VtunerDevice &device, int frontend) {
  return MakeDevicePath("vtuner", device.hardware_id, device.instance, FrontendSuffix(frontend));
}

// Files "<kHz>.ts" of a folder.
std::map<int32_t, std::string> MultiplexFiles(const std::string &folder) {
  std::map<int32_t, std::string> files;
  std::error_code error;
  // Uses the error-code forms, so an unreadable folder gives an empty map and an error midway ends
  // the scan with the files found so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.size() < 4 || name.compare(name.size() - 3, 3, ".ts") != 0) continue;
    std::string digits = name.substr(0, name.size() - 3);
    // Nine digits at most keep the number within int32_t: 999999999 fits, while ten digits might
    // not. "474000.ts" becomes 474000; names with other characters are ignored.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    files[static_cast<int32_t>(std::stol(digits))] = it->path().string();
  }
  return files;
}

// ---- Test control -------------------------------------------------------------

struct FrontendControl {
  bool unplugged = false;
  // Goes up on each change from plugged to unplugged and is not lowered. A source compares it with
  // the value it saw at Open, so it notices an unplug even after a replug.
  uint32_t unplug_count = 0;
  // The default lies in the past, which means no stall.
  Clock::time_point stall_until{};
};

// Figures set by the "signal" command, kept by the kHz number of the file.
struct SignalOverride {
  int32_t strength = 0;
  int32_t quality = 0;
};

class VirtualTunerSource;

// State that the commands change and that the backend and all sources read. The getters return
// copies taken under the lock, so callers work on a snapshot and hold no lock afterwards.
class VtunerControl {
 public:
  static VtunerControl &Instance() {
    // Because it is not destroyed at exit, a source closed late in shutdown can still detach.
    static VtunerControl *control = new VtunerControl;  // lives until the process ends
    return *control;
  }

  FrontendControl Frontend(int frontend) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = frontends_.find(frontend);
    // A frontend no command has touched reads as plugged in, never unplugged and not stalled.
    return it == frontends_.end() ? FrontendControl{} : it->second;
  }

  // Returns false and leaves the output alone when there is no override for this file.
  bool Signal(int32_t khz, SignalOverride *signal) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = signals_.find(khz);
    if (it == signals_.end()) return false;
    *signal = it->second;
    return true;
  }

  uint32_t ReloadEpoch() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reload_epoch_;
  }

  void Attach(VirtualTunerSource *source);
  void Detach(VirtualTunerSource *source);
  int Execute(const char *command);

 private:
  void PokeLocked(int frontend);

  std::mutex mutex_;
  std::map<int, FrontendControl> frontends_;
  std::map<int32_t, SignalOverride> signals_;
  // Sources keep the last value they saw and read vtuner.ini again when it differs.
  uint32_t reload_epoch_ = 0;
  // Not owned. Each source removes itself in Close, before it is destroyed.
  std::vector<VirtualTunerSource *> sources_;
};

// ---- Source ---------------------------------------------------------------------

class VirtualTunerSource : public CaptureSource {
 public:
  // The argument has been moved from by the time frontend_ is set, so its first number is read
  // from device_. This relies on device_ being declared before frontend_.
  VirtualTunerSource(VtunerDevice device, int frontend)
      : device_(std::move(device)), frontend_(device_.first_frontend + frontend) {}
  // The thread uses the members, so it must be joined before they go away.
  ~VirtualTunerSource() override { Close(); }

  int GlobalFrontend() const { return frontend_; }

  HRESULT Open(CaptureSink *sink) override {
    if (!sink) return E_INVALIDARG;
    FrontendControl control = VtunerControl::Instance().Frontend(frontend_);
    if (control.unplugged) return E_FAIL;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A second Open succeeds but keeps the sink of the first.
      if (open_) return S_OK;
      sink_ = sink;
      open_ = true;
      // From here on any further unplug makes this source lost, until a new Open records the count
      // again.
      opened_unplug_count_ = control.unplug_count;
      reload_epoch_ = VtunerControl::Instance().ReloadEpoch();
    }
    VtunerControl::Instance().Attach(this);
    return S_OK;
  }

  std::string FriendlyName() const override { return device_.config.name; }

  // Needs an open source that has not been unplugged since. Starting twice is harmless, and a
  // Start after Stop creates a new thread, because join leaves thread_ not joinable.
  HRESULT Start() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_ || Lost()) return E_FAIL;
    if (thread_.joinable()) return S_OK;
    stop_ = false;
    // Restarts the pacing clock, so time spent stopped is not made up with a burst of blocks.
    rebase_ = true;
    thread_ = std::thread([this] { DeliverLoop(); });
    return S_OK;
  }

  // Sets the flag under mutex_ but joins without it, because the thread needs mutex_ to finish.
  // The wake-up ends a sleep that might have no deadline. It must not be called from the delivery
  // thread, which cannot join itself.
  HRESULT Stop() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
    return S_OK;
  }

  void Close() override {
    bool was_open;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      was_open = open_;
    }
    // Comes first: Detach waits for a running command, so once it returns no poke can reach this
    // source.
    if (was_open) VtunerControl::Instance().Detach(this);
    // The thread must be gone before the file is closed and the sink cleared, since it uses the
    // sink without a null check.
    Stop();
    std::lock_guard<std::mutex> lock(mutex_);
    CloseFileLocked();
    open_ = false;
    sink_ = nullptr;
  }

  HRESULT Tune(int32_t, const TuneParameters &selected) override {
    // A request without a frequency succeeds and leaves the current file playing.
    if (selected.frequency == kNotSet) return S_OK;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_ || Lost()) return E_FAIL;
    if (CaptureSink *sink = sink_.load()) sink->OnRetune();  // no block is in flight
    RefreshConfigLocked();
    // Closed before the search, so a failed tune leaves no file and delivery pauses instead of
    // continuing with the old multiplex.
    CloseFileLocked();
    tuned_ = selected;
    int32_t khz = 0;
    std::string path;
    if (!FindFile(selected.frequency, &khz, &path)) {
      VTUNER_LOG(PEMU_DEBUG_INFO, "No multiplex at %d kHz", selected.frequency);
      // The "missing" setting decides whether an absent multiplex fails the tune or looks like a
      // frequency without signal.
      return device_.config.missing_is_error ? E_FAIL : S_OK;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      VTUNER_LOG(PEMU_DEBUG_ERR, "Cannot open %s", path.c_str());
      return device_.config.missing_is_error ? E_FAIL : S_OK;
    }
    file_khz_ = khz;
    // Needs fd_ to be open already, because the estimate reads from it.
    byte_rate_ = ByteRateLocked(path);
    position_ = 0;
    sent_ = 0;
    // Until this moment the statistics show strength but no lock, and the thread delivers nothing.
    lock_at_ = Clock::now() + std::chrono::milliseconds(device_.config.lock_delay_ms);
    rebase_ = true;
    // Without a file the thread sleeps with no deadline, so it must be told that there is one now.
    Wake();
    return S_OK;
  }

  // A closed or unplugged source reports success with default statistics, so callers must judge by
  // the fields and not by the result.
  HRESULT GetSignalStatistics(SignalStatistics *statistics) override {
    *statistics = SignalStatistics{};
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_ || Lost()) return S_OK;
    // A file or none: the virtual tuner knows at once.
    statistics->settled = 1;
    if (fd_ < 0) return S_OK;
    RefreshConfigLocked();
    int32_t strength = 0, quality = 0;
    bool locks = SignalLocked(&strength, &quality);
    statistics->present = strength > 0 ? 1 : 0;
    statistics->strength = strength;
    statistics->quality = quality;
    // Lock needs both a lockable signal and the end of the lock delay.
    statistics->locked = locks && Clock::now() >= lock_at_ ? 1 : 0;
    return S_OK;
  }

  // Echoes the request kept by Tune; nothing is read from the stream. These four fields are the
  // ones CopyReadBackFields can take over.
  HRESULT GetTuningParameters(TuneParameters *reported) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *reported = TuneParameters{};
    if (fd_ < 0) return S_OK;
    reported->modulation = tuned_.modulation;
    reported->symbol_rate = tuned_.symbol_rate;
    reported->inner_fec_rate = tuned_.inner_fec_rate;
    reported->polarisation = tuned_.polarisation;
    return S_OK;
  }

  // An unplug reads absent at least once, even when the frontend came back
  // before anybody looked.
  bool Present() override {
    FrontendControl control = VtunerControl::Instance().Frontend(frontend_);
    bool unplugged_since_open;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only an open source compares counts; a closed one follows the current plugged state alone.
      unplugged_since_open = open_ && control.unplug_count != opened_unplug_count_;
    }
    if (unplugged_since_open && !absence_reported_.exchange(true)) return false;
    return !control.unplugged;
  }

  // Every unplug and return goes through the control, which pokes.
  bool TellsPresenceChanges() const override { return true; }

  // Called by the control with its own lock held: wakes, never locks.
  void Poke() {
    // Taking mutex_ here could deadlock: other threads hold it while they ask the control for its
    // lock, which the caller of this method already holds.
    Wake();
    CaptureSink *sink = sink_.load();
    if (sink) sink->OnDeviceChange();
  }

 private:
  // An unplugged frontend stays dead until it is opened again.
  bool Lost() const {
    FrontendControl control = VtunerControl::Instance().Frontend(frontend_);
    return control.unplugged || control.unplug_count != opened_unplug_count_;
  }

  void RefreshConfigLocked() {
    uint32_t epoch = VtunerControl::Instance().ReloadEpoch();
    if (epoch == reload_epoch_) return;
    reload_epoch_ = epoch;
    int frontends = device_.config.frontends;
    device_.config = LoadConfig(device_.folder);
    // Global frontend numbers were assigned from this count when the source was created, so a
    // reload must not change it.
    device_.config.frontends = frontends;
  }

  // Picks the nearest file within the tolerance. The map runs in ascending order and an equal
  // distance does not replace the best, so a tie goes to the lower frequency: with a tolerance of
  // 500, a request for 474500 between 474000 and 475000 takes 474000.
  bool FindFile(int32_t khz, int32_t *file_khz, std::string *path) {
    bool found = false;
    int64_t best = 0;
    for (const auto &file : MultiplexFiles(device_.folder)) {
      // Widened to 64 bits so the subtraction cannot overflow.
      int64_t distance = std::llabs(int64_t{file.first} - khz);
      if (distance > device_.config.frequency_tolerance_khz) continue;
      if (found && distance >= best) continue;
      found = true;
      best = distance;
      *file_khz = file.first;
      *path = file.second;
    }
    return found;
  }

  // Bytes per second for pacing. A fixed 8,000,000 bit/s at speed 2 gives 1,000,000 * 2 =
  // 2,000,000. Speed applies to a fixed, an estimated and the default rate alike.
  double ByteRateLocked(const std::string &path) {
    const VtunerConfig &config = device_.config;
    double rate = kVtunerDefaultBitRate / 8;
    if (config.rate_mode == VtunerRateMode::kFixed) {
      rate = config.bit_rate / 8;
    } else if (config.rate_mode == VtunerRateMode::kPcr) {
      struct stat info {};
      size_t scan = kRateScanBytes;
      if (::fstat(fd_, &info) == 0 && info.st_size >= 0) {
        // Avoids allocating the full scan buffer for a small file.
        scan = std::min(scan, static_cast<size_t>(info.st_size));
      }
      std::vector<uint8_t> head(scan);
      // pread takes its own offset, so measuring does not disturb the playing position.
      ssize_t got = scan > 0 ? ::pread(fd_, head.data(), head.size(), 0) : 0;
      double estimated = 0;
      if (got > 0 && EstimateTsByteRate(head.data(), static_cast<size_t>(got), &estimated)) {
        rate = estimated;
      } else {
        VTUNER_LOG(PEMU_DEBUG_WARN, "No PCRs in %s, playing at %.0f bit/s", path.c_str(), kVtunerDefaultBitRate);
      }
    }
    return rate * config.speed;
  }

  // Figures of the tuned file: the control's override, the file's section
  // of vtuner.ini, the device's defaults. False when it cannot lock.
  bool SignalLocked(int32_t *strength, int32_t *quality) {
    const VtunerConfig &config = device_.config;
    *strength = config.strength;
    *quality = config.quality;
    bool locks = true;
    // Looked up by the number in the file name, not the requested frequency, so a section applies
    // even when the tolerance bridged a gap.
    auto it = config.frequencies.find(file_khz_);
    if (it != config.frequencies.end()) {
      // A negative figure counts as not given and leaves the device default in place.
      if (it->second.strength >= 0) *strength = it->second.strength;
      if (it->second.quality >= 0) *quality = it->second.quality;
      if (it->second.lock == 0) locks = false;
    }
    SignalOverride signal;
    // Replaces both figures at once, but cannot undo a lock of 0 from the section. An override
    // with strength 0 takes the lock away and so stops delivery.
    if (VtunerControl::Instance().Signal(file_khz_, &signal)) {
      *strength = signal.strength;
      *quality = signal.quality;
    }
    return locks && *strength > 0;
  }

  void CloseFileLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    file_khz_ = -1;
  }

  // Next block from the file, wrapping at its end; 0 when it cannot be read.
  int32_t ReadBlockLocked() {
    // The second attempt is the one after wrapping to the start. If nothing can be read at
    // position 0 either, the file is empty or unreadable and the method gives up. A block at the
    // end of the file may be shorter than the buffer.
    for (int attempt = 0; attempt < 2; ++attempt) {
      ssize_t got = ::pread(fd_, block_.data(), block_.size(), static_cast<off_t>(position_));
      if (got > 0) {
        position_ += static_cast<uint64_t>(got);
        return static_cast<int32_t>(got);
      }
      if (got < 0 || position_ == 0) return 0;
      position_ = 0;
    }
    return 0;
  }

  // Counts every reason to look again (tune, stop, control command) so the
  // delivery thread sleeps without a poll and never misses a wake-up.
  void Wake() {
    {
      // The count must change under the lock. Otherwise a wake-up could fall between the sleeper's
      // check and its wait, and be lost.
      std::lock_guard<std::mutex> lock(wake_mutex_);
      ++wake_count_;
    }
    wake_.notify_all();
  }

  // Read this before looking at the state that decides whether to sleep, and pass the result to
  // SleepUnlocked.
  uint64_t WakeCount() {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    return wake_count_;
  }

  // Sleeps with mutex_ released until woken after `seen` or until `until`.
  void SleepUnlocked(std::unique_lock<std::mutex> &lock, uint64_t seen,
                     Clock::time_point until = Clock::time_point::max()) {
    // Anything guarded by mutex_ may have changed by the time this returns, so the caller must
    // examine the state again.
    lock.unlock();
    {
      std::unique_lock<std::mutex> wake_lock(wake_mutex_);
      auto woken = [&] { return wake_count_ != seen; };
      if (until == Clock::time_point::max()) {
        wake_.wait(wake_lock, woken);
      } else {
        wake_.wait_until(wake_lock, until, woken);
      }
    }
    lock.lock();
  }

  // Each pass checks the conditions from the start and either sleeps or hands over one block. The
  // order is plug state, file and signal, then lock delay, stall and pace. After each sleep the
  // loop begins again, so nothing learned before the sleep is reused.
  void DeliverLoop() {
    pemu_thread_set_name("virtual-tuner");
    block_.resize(kBlockBytes);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      // Taken before any state is read, so a change that arrives during the checks makes the
      // following sleep return at once.
      uint64_t seen = WakeCount();
      lock.unlock();
      FrontendControl control = VtunerControl::Instance().Frontend(frontend_);
      lock.lock();
      // Stop may have set the flag while mutex_ was released.
      if (stop_) break;
      RefreshConfigLocked();
      Clock::time_point now = Clock::now();
      int32_t strength = 0, quality = 0;
      bool dead = control.unplugged || control.unplug_count != opened_unplug_count_;
      if (dead || fd_ < 0 || !SignalLocked(&strength, &quality)) {
        // The pause must not count as playing time, or the blocks missed meanwhile would follow in
        // a burst.
        rebase_ = true;
        SleepUnlocked(lock, seen);  // a tune or a control command changes this
        continue;
      }
      if (now < lock_at_) {
        rebase_ = true;
        SleepUnlocked(lock, seen, lock_at_);
        continue;
      }
      if (control.stall_until > now) {
        rebase_ = true;
        SleepUnlocked(lock, seen, control.stall_until);
        continue;
      }
      if (device_.config.rate_mode == VtunerRateMode::kFast) {
        // Fast mode has no clock; the sink's queue alone holds the thread back.
        if (sink_.load()->QueuedSamples() >= kVtunerFastHighWater) {
          SleepUnlocked(lock, seen, now + kFastWait);
          continue;
        }
      } else {
        // Playing time of the bytes already sent: 3,000,000 bytes at 1,000,000 bytes per second
        // are 3 seconds.
        auto elapsed = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(sent_) / byte_rate_));
        if (rebase_) {
          // Moves the start so that the next block is due now. With 3 seconds played and the clock
          // at 100, the start becomes 97 and the due time 100.
          pace_start_ = now - elapsed;
          rebase_ = false;
        }
        // Computed from the start and the total sent, not from the previous block, so small delays
        // do not add up. A thread that is late sends without sleeping until it has caught up.
        Clock::time_point due = pace_start_ + elapsed;
        if (now < due) {
          SleepUnlocked(lock, seen, due);
          continue;
        }
      }
      int32_t length = ReadBlockLocked();
      if (length <= 0) {
        SleepUnlocked(lock, seen, now + kReadRetryWait);
        continue;
      }
      // Runs with mutex_ held, so the sink must not call back into a method that takes it, such as
      // Tune or Stop. The buffer is reused for the next block, so the data is valid only during
      // the call.
      sink_.load()->OnSamples(block_.data(), length);
      sent_ += static_cast<uint64_t>(length);
    }
  }

  VtunerDevice device_;
  // Number across all devices, the one the commands use.
  const int frontend_;

  std::mutex mutex_;  // held while a block is handed over, so Tune waits for it
  std::mutex wake_mutex_;  // innermost: taken under mutex_ or the control's lock
  std::condition_variable wake_;
  uint64_t wake_count_ = 0;
  std::thread thread_;
  bool stop_ = false;
  // Atomic because Poke reads it without mutex_.
  std::atomic<CaptureSink *> sink_{nullptr};
  bool open_ = false;
  uint32_t opened_unplug_count_ = 0;
  std::atomic<bool> absence_reported_{false};
  uint32_t reload_epoch_ = 0;

  TuneParameters tuned_;
  int fd_ = -1;
  // Number from the name of the open file, or -1 without one; it can differ from the requested
  // frequency.
  int32_t file_khz_ = -1;
  // Set by Tune only, so a reload alone does not recompute it.
  double byte_rate_ = kVtunerDefaultBitRate / 8;
  // Offset of the next read; goes back to 0 when the file wraps.
  uint64_t position_ = 0;
  // Total since the last tune. It keeps growing across a wrap, so pacing continues evenly.
  uint64_t sent_ = 0;
  // Set after every pause; the next paced block then restarts the clock.
  bool rebase_ = true;
  Clock::time_point lock_at_{};
  Clock::time_point pace_start_{};
  std::vector<uint8_t> block_;
};

void VtunerControl::Attach(VirtualTunerSource *source) {
  std::lock_guard<std::mutex> lock(mutex_);
  sources_.push_back(source);
}

// Waits while a command runs, because Execute holds the lock until its pokes are done.
void VtunerControl::Detach(VirtualTunerSource *source) {
  std::lock_guard<std::mutex> lock(mutex_);
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

// A negative number reaches every source. The caller holds the lock, which keeps the sources from
// detaching during the loop.
void VtunerControl::PokeLocked(int frontend) {
  for (VirtualTunerSource *source : sources_) {
    if (frontend < 0 || source->GlobalFrontend() == frontend) source->Poke();
  }
}

// The whole word must be a number in range, so "12x" is refused. On failure the output is
// unchanged.
bool ReadNumber(std::istringstream &words, long long low, long long high, long long *value) {
  std::string word;
  if (!(words >> word)) return false;
  errno = 0;
  char *end = nullptr;
  long long parsed = std::strtoll(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Arguments are checked completely, including for surplus words, before anything changes, so a
// refused command has no effect. The lock covers both the change and the pokes.
int VtunerControl::Execute(const char *command) {
  if (!command) return PEMU_ERR_ARGUMENT;
  std::istringstream words(command);
  std::string verb;
  words >> verb;
  long long frontend = 0, a = 0, b = 0;
  std::string extra;
  std::lock_guard<std::mutex> lock(mutex_);
  if (verb == "unplug" || verb == "replug") {
    if (!ReadNumber(words, 0, 1023, &frontend) || (words >> extra)) return PEMU_ERR_ARGUMENT;
    FrontendControl &control = frontends_[static_cast<int>(frontend)];
    bool unplug = verb == "unplug";
    // Unplugging twice in a row counts once.
    if (unplug && !control.unplugged) ++control.unplug_count;
    control.unplugged = unplug;
    PokeLocked(static_cast<int>(frontend));
  } else if (verb == "stall") {
    if (!ReadNumber(words, 0, 1023, &frontend) || !ReadNumber(words, 0, 3600000, &a) || (words >> extra)) {
      return PEMU_ERR_ARGUMENT;
    }
    // Replaces any earlier stall; a length of 0 ends it at once.
    frontends_[static_cast<int>(frontend)].stall_until = Clock::now() + std::chrono::milliseconds(a);
    PokeLocked(static_cast<int>(frontend));
  } else if (verb == "signal") {
    long long khz = 0;
    if (!ReadNumber(words, 1, INT32_MAX, &khz) || !ReadNumber(words, 0, 100, &a) || !ReadNumber(words, 0, 100, &b) ||
        (words >> extra)) {
      return PEMU_ERR_ARGUMENT;
    }
    signals_[static_cast<int32_t>(khz)] = SignalOverride{static_cast<int32_t>(a), static_cast<int32_t>(b)};
    // Overrides belong to a file, and any source might be playing it, so all are woken.
    PokeLocked(-1);
  } else if (verb == "reload") {
    if (words >> extra) return PEMU_ERR_ARGUMENT;
    ++reload_epoch_;
    PokeLocked(-1);
  } else if (verb == "reset") {
    if (words >> extra) return PEMU_ERR_ARGUMENT;
    // The unplug counts stay, so a source that was open during an unplug remains lost until it is
    // opened again. The reload counter is not touched either.
    for (auto &entry : frontends_) {
      entry.second.unplugged = false;
      entry.second.stall_until = Clock::time_point{};
    }
    signals_.clear();
    PokeLocked(-1);
  } else {
    return PEMU_ERR_ARGUMENT;
  }
  VTUNER_LOG(PEMU_DEBUG_INFO, "control: %s", command);
  return 0;
}

}  // namespace

// ---- Backend --------------------------------------------------------------------

std::vector<std::string> VirtualTunerBackend::DeviceFolders() {
  std::vector<std::string> folders;
  const char *variable = std::getenv("TUNEWELL_VTUNER");
  // When the variable is set it replaces the default folder. Parts are separated by colons and
  // empty ones dropped, so "/a::/b" gives two folders.
  if (variable && *variable) {
    std::string list = variable, folder;
    std::istringstream stream(list);
    while (std::getline(stream, folder, ':')) {
      if (!folder.empty()) folders.push_back(folder);
    }
    return folders;
  }
  std::string data = CaptureRegistry::Instance().DataDirectory();
  // Without a data directory there is no default folder, and the list is empty.
  if (!data.empty()) folders.push_back((fs::path(data) / "vtuner").string());
  return folders;
}

// Unplugged frontends are left out, but the numbers of the others stay the same.
HRESULT VirtualTunerBackend::ListDevices(std::vector<CaptureDeviceInfo> *devices) {
  if (!devices) return E_INVALIDARG;
  devices->clear();
  VtunerControl &control = VtunerControl::Instance();
  for (const VtunerDevice &device : EnumerateDevices()) {
    for (int frontend = 0; frontend < device.config.frontends; ++frontend) {
      if (control.Frontend(device.first_frontend + frontend).unplugged) continue;
      devices->push_back(CaptureDeviceInfo{device.config.name, DevicePathOf(device, frontend),
                                           device.config.network_types});
    }
  }
  return S_OK;
}

// Scans the folders again and matches by path, so a device gone since the listing gives E_FAIL and
// an empty pointer. The plug state is not checked here; Open refuses an unplugged frontend.
HRESULT VirtualTunerBackend::CreateSource(const std::string &device_path, std::unique_ptr<CaptureSource> *source) {
  if (!source) return E_INVALIDARG;
  source->reset();
  for (const VtunerDevice &device : EnumerateDevices()) {
    for (int frontend = 0; frontend < device.config.frontends; ++frontend) {
      if (DevicePathOf(device, frontend) != device_path) continue;
      *source = std::make_unique<VirtualTunerSource>(device, frontend);
      return S_OK;
    }
  }
  return E_FAIL;
}

}  // namespace tunewell

// Entry point for commands such as "stall 0 500" or "signal 474000 80 70". Returns 0 or
// PEMU_ERR_ARGUMENT. It works before any source exists, and sources opened later see the state it
// left.
extern "C" PEMU_API int tunewell_vtuner_control(const char *command) {
  return tunewell::VtunerControl::Instance().Execute(command);
}
