// Linux DVB backend: device scan over /dev/dvb and sysfs, and a source that
// tunes the frontend and reads the whole stream from the DVR node.
#include "tunewell/linux_dvb.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/dvb/dmx.h>
#include <linux/dvb/frontend.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "zemta/pemu_debug.h"
#include "zemta/pemu_runtime.h"

// Gives each DVB frontend a stable device path and streams the tuned multiplex to a sink. A scan
// of the device folder and sysfs builds the identity of a frontend, and a source looks the
// frontend up again by that identity when opened, not by a remembered node number. Tunes then go
// to the frontend node, while a reader thread begun by Start takes bytes from the DVR node and
// hands them over under the source's mutex. A second thread reports nodes that come and go. Both
// threads take that mutex, so they must be joined without holding it.
#define DVB_LOG(level, ...) \
  pemu_debug_log(PEMU_DEBUG_CATEGORY_TUNER | (level), "linuxdvb", __LINE__, __VA_ARGS__)

namespace tunewell {

namespace {

// One above the largest 13-bit PID, 0x1fff; the demultiplexer takes it as a request for the whole
// stream instead of one PID.
constexpr uint16_t kWholeStreamPid = 0x2000;
constexpr unsigned long kDemuxBufferBytes = 4u << 20;
// Bounds how long Stop waits: without data, the reader looks at stop_ again after about 100 ms.
constexpr int kReadPollMs = 100;
// 348 packets of 188 bytes make 65,424 bytes, the most whole transport packets that fit in 64 KiB.
constexpr size_t kReadBlockBytes = 348 * 188;
// Only looked at when signal statistics are read, so the second system is tried at the first read
// after 800 ms, not by a timer.
constexpr int kDvbT2FallbackMs = 800;

// ---- System calls ---------------------------------------------------------------

class SystemDvbIo : public DvbIo {
 public:
  // Failures come back as a negative errno here and in the other descriptor calls, so callers need
  // not read errno. O_CLOEXEC keeps the descriptor out of programs this process starts.
  int Open(const std::string &path, int flags) override {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    return fd < 0 ? -errno : fd;
  }
  int Close(int fd) override { return ::close(fd) < 0 ? -errno : 0; }
  int Ioctl(int fd, unsigned long request, void *argument) override {
    int result;
    // A signal can interrupt the ioctl before it finishes; it is repeated, so callers do not see
    // -EINTR from here.
    do {
      result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? -errno : result;
  }
  ssize_t Read(int fd, void *buffer, size_t size) override {
    ssize_t got = ::read(fd, buffer, size);
    return got < 0 ? -errno : got;
  }
  int Poll(int fd, int timeout_ms) override {
    pollfd entry{fd, POLLIN, 0};
    int ready = ::poll(&entry, 1, timeout_ms);
    // An interrupted wait counts as a timeout, so the caller goes round its loop and checks its
    // stop flag.
    if (ready < 0) return errno == EINTR ? 0 : -errno;
    if (ready == 0) return 0;
    // POLLHUP or POLLNVAL alone is reported as a gone device, -ENODEV. With POLLIN or POLLERR set
    // the caller is told to read, and gets the remaining data or the real error from that.
    if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // An overflowed DVR buffer reports POLLERR; the read tells which.
      return (entry.revents & POLLIN) || (entry.revents & POLLERR) ? 1 : -ENODEV;
    }
    return 1;
  }
  std::vector<std::string> ListDirectory(const std::string &path) override {
    std::vector<std::string> names;
    DIR *directory = ::opendir(path.c_str());
    if (!directory) return names;
    while (dirent *entry = ::readdir(directory)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.push_back(entry->d_name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
  }
  bool ResolvePath(const std::string &path, std::string *resolved) override {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return false;
    *resolved = buffer;
    return true;
  }
  // Sysfs attributes end with a newline, which would otherwise end up inside hardware ids and
  // device paths, so trailing line ends and spaces are cut. On a failed open *text is left as it
  // was.
  bool ReadText(const std::string &path, std::string *text) override {
    std::ifstream file(path);
    if (!file) return false;
    std::stringstream content;
    content << file.rdbuf();
    *text = content.str();
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ')) text->pop_back();
    return true;
  }
  bool Exists(const std::string &path) override {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
  }
};

// ---- Scan -------------------------------------------------------------------------

// One frontend node as found now.
struct DvbNode {
  int adapter = 0;
  int frontend = 0;
  std::string hardware_id;
  std::string instance;
  std::string product;  // the device's own name, when the bus tells it
  int rank = 0;  // adapter's rank among the adapters of the same device

  // Uses the rank, not the adapter number, so the suffix stays the same when the kernel numbers
  // the adapter differently: frontend 0 on a device's only adapter gives a0fe0 whether that is
  // adapter0 or adapter3.
  std::string Suffix() const { return "a" + std::to_string(rank) + "fe" + std::to_string(frontend); }
  bool SameDevice(const DvbNode &other) const {
    return hardware_id == other.hardware_id && instance == other.instance && rank == other.rank &&
           frontend == other.frontend;
  }
};

// Accepts the prefix followed by one to four digits and nothing else: adapter12 gives 12, while
// adapter, adapter1x and adapter12345 are refused. The length limit keeps value far from overflow,
// and *number is written only on success.
bool NumberAfter(const std::string &name, const std::string &prefix, int *number) {
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 4) {
    return false;
  }
  int value = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + (name[i] - '0');
  }
  *number = value;
  return true;
}

std::string Parent(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lowered(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Hardware id and instance from the sysfs device behind a frontend: a USB
// device (idVendor/idProduct, serial or port path) or a PCI function
// (vendor/device, slot address).
void IdentifyHardware(DvbIo &io, const LinuxDvbOptions &options, DvbNode *node) {
  std::string link = options.sys_root + "/class/dvb/dvb" + std::to_string(node->adapter) + ".frontend" +
                     std::to_string(node->frontend) + "/device";
  std::string device;
  if (io.ResolvePath(link, &device)) {
    std::string directory = device;
    // The link can point below the device that carries the ids, for example at a USB interface, so
    // the directory itself and up to three parents are tried. The nearest match wins, which keeps
    // a USB stick from being named after the PCI controller above it.
    for (int level = 0; level < 4 && !directory.empty(); ++level, directory = Parent(directory)) {
      std::string vendor, product, serial;
      if (io.ReadText(directory + "/idVendor", &vendor) && io.ReadText(directory + "/idProduct", &product)) {
        node->hardware_id = "usb_vid_" + Lowered(vendor) + "&pid_" + Lowered(product);
        // Sticks without a serial number take the directory name, which is the port path, so such
        // a device gets a new identity when moved to another port.
        node->instance = io.ReadText(directory + "/serial", &serial) && !serial.empty() ? serial : BaseName(directory);
        io.ReadText(directory + "/product", &node->product);
        return;
      }
      if (io.ReadText(directory + "/vendor", &vendor) && io.ReadText(directory + "/device", &product)) {
        // PCI ids read like 0x1A2B in sysfs; the prefix goes and the rest is lowered, giving 1a2b.
        auto strip = [](std::string id) { return Lowered(id.compare(0, 2, "0x") == 0 ? id.substr(2) : id); };
        node->hardware_id = "pci_ven_" + strip(vendor) + "&dev_" + strip(product);
        node->instance = BaseName(directory);
        return;
      }
    }
    node->hardware_id = "dvb_" + BaseName(device);
    node->instance = "0";
    return;
  }
  // Without sysfs the adapter number is all there is.
  node->hardware_id = "dvb_adapter" + std::to_string(node->adapter);
  node->instance = "0";
}

std::vector<DvbNode> ScanNodes(DvbIo &io, const LinuxDvbOptions &options) {
  std::vector<DvbNode> nodes;
  for (const std::string &adapter_name : io.ListDirectory(options.dev_root)) {
    int adapter = 0;
    if (!NumberAfter(adapter_name, "adapter", &adapter)) continue;
    for (const std::string &node_name : io.ListDirectory(options.dev_root + "/" + adapter_name)) {
      int frontend = 0;
      if (!NumberAfter(node_name, "frontend", &frontend)) continue;
      DvbNode node;
      node.adapter = adapter;
      node.frontend = frontend;
      IdentifyHardware(io, options, &node);
      nodes.push_back(node);
    }
  }
  // The directory listing is sorted as text, which puts adapter10 before adapter2; the ranks below
  // need numeric order.
  std::sort(nodes.begin(), nodes.end(), [](const DvbNode &a, const DvbNode &b) {
    return a.adapter != b.adapter ? a.adapter < b.adapter : a.frontend < b.frontend;
  });
  // Rank the adapters of each device by adapter number.
  std::map<std::string, std::vector<int>> adapters_of;
  for (const DvbNode &node : nodes) {
    // Two frontends on one adapter must not count it twice. With one device on adapters 3 and 4
    // the list becomes 3, 4, so its nodes on adapter 3 get rank 0 and those on adapter 4 get rank
    // 1.
    std::vector<int> &adapters = adapters_of[node.hardware_id + "#" + node.instance];
    if (std::find(adapters.begin(), adapters.end(), node.adapter) == adapters.end()) adapters.push_back(node.adapter);
  }
  for (DvbNode &node : nodes) {
    const std::vector<int> &adapters = adapters_of[node.hardware_id + "#" + node.instance];
    node.rank = static_cast<int>(std::find(adapters.begin(), adapters.end(), node.adapter) - adapters.begin());
  }
  return nodes;
}

std::string NodePath(const LinuxDvbOptions &options, int adapter, const char *kind, int number) {
  return options.dev_root + "/adapter" + std::to_string(adapter) + "/" + kind + std::to_string(number);
}

std::string DevicePathOf(const DvbNode &node) {
  return MakeDevicePath("linuxdvb", node.hardware_id, node.instance, node.Suffix());
}

// Compares complete device paths over a fresh scan, so a device with bus ids is found again under
// whatever adapter number it has now. *found is untouched when nothing matches.
bool FindNode(DvbIo &io, const LinuxDvbOptions &options, const std::string &device_path, DvbNode *found) {
  for (const DvbNode &node : ScanNodes(io, options)) {
    if (DevicePathOf(node) == device_path) {
      *found = node;
      return true;
    }
  }
  return false;
}

// The product name from sysfs, else the frontend's own, else the adapter.
std::string FriendlyNameOf(const DvbNode &node, const std::string &frontend_name) {
  if (!node.product.empty()) return node.product;
  if (!frontend_name.empty()) return frontend_name;
  return "DVB adapter " + std::to_string(node.adapter);
}

// Name and delivery systems of an open frontend.
void DescribeFrontend(DvbIo &io, int fd, std::string *name, std::vector<uint32_t> *systems) {
  dvb_frontend_info info{};
  if (io.Ioctl(fd, FE_GET_INFO, &info) >= 0) {
    info.name[sizeof info.name - 1] = '\0';
    *name = info.name;
  }
  dtv_property property{};
  property.cmd = DTV_ENUM_DELSYS;
  dtv_properties properties{1, &property};
  systems->clear();
  // DTV_ENUM_DELSYS returns one delivery system per byte. The count comes from the driver and is
  // capped at the size of the array.
  if (io.Ioctl(fd, FE_GET_PROPERTY, &properties) >= 0) {
    uint32_t count = std::min<uint32_t>(property.u.buffer.len, sizeof property.u.buffer.data);
    for (uint32_t i = 0; i < count; ++i) systems->push_back(property.u.buffer.data[i]);
    return;
  }
  switch (info.type) {  // kernels before DVBv5 only tell the type
    case FE_OFDM: systems->push_back(SYS_DVBT); break;
    case FE_QAM: systems->push_back(SYS_DVBC_ANNEX_A); break;
    case FE_QPSK: systems->push_back(SYS_DVBS); break;
    case FE_ATSC: systems->push_back(SYS_ATSC); break;
  }
}

// ---- Device folder watch ------------------------------------------------------------

// Tells of every node or adapter folder that comes or goes under the
// device folder, so that nobody has to look for a device on a timer. The
// folder's parent is watched too: the last adapter's removal may take the
// folder with it.
class DeviceFolderWatch {
 public:
  ~DeviceFolderWatch() { Stop(); }

  bool Start(const std::string &root, std::function<void()> changed) {
    root_ = root;
    changed_ = std::move(changed);
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify_fd_ < 0 || stop_fd_ < 0 || !Arm()) {
      DVB_LOG(PEMU_DEBUG_WARN, "Cannot watch %s: %s", root_.c_str(), std::strerror(errno));
      Stop();
      return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Stop() {
    if (thread_.joinable()) {
      // The eventfd wakes the thread out of a poll that may have no timeout. The descriptors are
      // closed only after the join, because the thread still polls them until then.
      uint64_t one = 1;
      ssize_t ignored = ::write(stop_fd_, &one, sizeof one);
      (void)ignored;
      thread_.join();
    }
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
    inotify_fd_ = stop_fd_ = -1;
  }

 private:
  static constexpr int kQuietLookMs = 1000;
  static constexpr uint32_t kComingOrGoing = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF;

  // Watches what exists now; a folder made before its watch was added is
  // read by the look that follows every change. False when not even the
  // parent can be watched.
  bool Arm() {
    std::string parent = Parent(root_);
    // Adding a watch for a folder already watched returns the same descriptor, so Arm can run
    // after each change without piling up watches.
    parent_watch_ = ::inotify_add_watch(inotify_fd_, parent.empty() ? "/" : parent.c_str(), kComingOrGoing | IN_ONLYDIR);
    if (parent_watch_ < 0) return false;
    // A missing device folder is no failure: the parent's watch reports its creation, and the next
    // Arm then adds it.
    if (::inotify_add_watch(inotify_fd_, root_.c_str(), kComingOrGoing | IN_ONLYDIR) < 0) return true;
    DIR *directory = ::opendir(root_.c_str());
    if (!directory) return true;
    while (dirent *entry = ::readdir(directory)) {
      int adapter = 0;
      if (!NumberAfter(entry->d_name, "adapter", &adapter)) continue;
      std::string folder = root_ + "/" + entry->d_name;
      ::inotify_add_watch(inotify_fd_, folder.c_str(), kComingOrGoing | IN_ONLYDIR);
    }
    ::closedir(directory);
    return true;
  }

  // A look follows each change, and one more once the folder has been quiet
  // for a while: the device's sysfs entry may settle after its node.
  void Run() {
    pemu_thread_set_name("dvb-watch");
    alignas(inotify_event) char buffer[4096];
    pollfd entries[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    bool quiet_look_due = false;
    for (;;) {
      // Waits without limit unless a quiet look is owed. With a change at 0 ms and another at 600
      // ms, each gets its own look at once, and the quiet look comes at about 1600 ms.
      int ready = ::poll(entries, 2, quiet_look_due ? kQuietLookMs : -1);
      if (ready < 0 && errno != EINTR) return;
      if (ready == 0 && quiet_look_due) {
        quiet_look_due = false;
        changed_();
        continue;
      }
      if (entries[1].revents) return;
      if (!(entries[0].revents & POLLIN)) continue;
      // The loop below reads until the non-blocking descriptor is empty, so a burst of events
      // leads to one look, not one for each node.
      bool relevant = false;
      ssize_t got;
      while ((got = ::read(inotify_fd_, buffer, sizeof buffer)) > 0) relevant |= AnyRelevant(buffer, got);
      if (!relevant) continue;
      // Watches new adapter folders before reporting, so a node created after the look below is
      // still noticed.
      Arm();
      changed_();
      quiet_look_due = true;
    }
  }

  // In the parent only the device folder itself counts.
  bool AnyRelevant(const char *buffer, ssize_t length) const {
    const std::string folder = BaseName(root_);
    for (ssize_t offset = 0; offset < length;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
      // Events vary in size: a fixed header and then len bytes of name with zero padding, so the
      // next one starts after both. The step comes before the checks so that skipped events are
      // passed over too.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_IGNORED) continue;
      if (event->wd != parent_watch_) return true;
      if (event->len > 0 && folder == event->name) return true;
    }
    return false;
  }

  std::string root_;
  std::function<void()> changed_;
  int inotify_fd_ = -1;
  int stop_fd_ = -1;
  int parent_watch_ = -1;
  std::thread thread_;
};

// ---- Source -------------------------------------------------------------------------

class LinuxDvbSource : public CaptureSource {
 public:
  LinuxDvbSource(const LinuxDvbOptions &options, std::string device_path)
      : options_(options), io_(options.io), device_path_(std::move(device_path)) {}
  ~LinuxDvbSource() override { Close(); }

  HRESULT Open(CaptureSink *sink) override {
    if (!sink) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    if (frontend_fd_ >= 0) return S_OK;
    if (!FindNode(*io_, options_, device_path_, &node_)) {
      DVB_LOG(PEMU_DEBUG_ERR, "No DVB frontend for %s", device_path_.c_str());
      return E_FAIL;
    }
    std::string path = NodePath(options_, node_.adapter, "frontend", node_.frontend);
    int fd = io_->Open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
      DVB_LOG(PEMU_DEBUG_ERR, "Cannot open %s: %s", path.c_str(), std::strerror(-fd));
      return E_FAIL;
    }
    frontend_fd_ = fd;
    DescribeFrontend(*io_, fd, &name_, &delivery_systems_);
    name_ = FriendlyNameOf(node_, name_);
    sink_ = sink;
    // A loss lasts until the source is closed and opened again; Start refuses until then, and so
    // does a tune that has anything to submit.
    lost_ = absence_reported_ = false;
    // A failed watch does not fail Open. The new thread may call TellDeviceChange at once, but
    // that waits for the mutex held here.
    watching_ = folder_watch_.Start(options_.dev_root, [this] { TellDeviceChange(); });
    return S_OK;
  }

  std::string FriendlyName() const override { return name_; }

  HRESULT Start() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frontend_fd_ < 0 || lost_) return E_FAIL;
    if (reader_.joinable()) return S_OK;
    HRESULT status = OpenStreamLocked();
    if (Failed(status)) {
      CloseStreamLocked();
      return status;
    }
    stop_ = false;
    reader_ = std::thread([this] { ReadLoop(); });
    return S_OK;
  }

  HRESULT Stop() override {
    // The reader takes mutex_ to hand over a block, so joining it with the lock held would
    // deadlock. Once joined, it no longer uses the DVR descriptor, which can then be closed.
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    CloseStreamLocked();
    return S_OK;
  }

  void Close() override {
    // Both threads end before sink_ is cleared and the frontend closed. The folder watch is
    // stopped without the lock because its callback takes mutex_.
    Stop();
    folder_watch_.Stop();
    watching_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (frontend_fd_ >= 0) io_->Close(frontend_fd_);
    frontend_fd_ = -1;
    sink_ = nullptr;
  }

  HRESULT Tune(int32_t network_type, const TuneParameters &selected) override {
    std::vector<DvbProperty> list;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!BuildDvbProperties(network_type, selected, delivery_systems_, options_.lnb, &list)) return E_INVALIDARG;
    if (list.empty()) return S_OK;
    if (frontend_fd_ < 0 || lost_) return E_FAIL;
    network_type_ = network_type;
    // Dropped before the new tune is sent, or a DVB-T2 attempt for the old channel could later
    // replace it.
    fallback_.clear();
    HRESULT status = SubmitLocked(list);
    if (Failed(status)) return status;
    tuned_ = selected;
    // Nothing in the tune record tells DVB-T from DVB-T2: a frontend that
    // knows both tries the second system when the first does not lock.
    if (HasProperty(list, DTV_DELIVERY_SYSTEM, SYS_DVBT) && HasSystem(SYS_DVBT2)) {
      fallback_ = list;
      for (DvbProperty &property : fallback_) {
        if (property.cmd == DTV_DELIVERY_SYSTEM) property.data = SYS_DVBT2;
      }
      fallback_due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDvbT2FallbackMs);
    }
    return S_OK;
  }

  // Also drives the DVB-T2 attempt, so it has to be called repeatedly after a tune. A closed or
  // lost source gives S_OK with the default statistics.
  HRESULT GetSignalStatistics(SignalStatistics *statistics) override {
    *statistics = SignalStatistics{};
    std::lock_guard<std::mutex> lock(mutex_);
    if (frontend_fd_ < 0 || lost_) return S_OK;
    fe_status_t status{};
    if (io_->Ioctl(frontend_fd_, FE_READ_STATUS, &status) < 0) return S_OK;
    statistics->locked = (status & FE_HAS_LOCK) ? 1 : 0;
    statistics->present = (status & (FE_HAS_SIGNAL | FE_HAS_CARRIER)) ? 1 : 0;
    // Remembers a retune made in this call: status was read before it and still describes the
    // first system, so a timeout in it must not count as settled.
    bool retuned = false;
    if (statistics->locked) {
      fallback_.clear();
    } else if (!fallback_.empty() && std::chrono::steady_clock::now() >= fallback_due_) {
      DVB_LOG(PEMU_DEBUG_INFO, "No DVB-T lock, trying DVB-T2");
      std::vector<DvbProperty> fallback;
      // The swap empties fallback_, so the second system is tried at most once for each tune.
      fallback.swap(fallback_);
      SubmitLocked(fallback);
      retuned = true;
    }
    // The frontend gave up on this tune, and no other system is left to try.
    statistics->settled = (status & FE_TIMEDOUT) && fallback_.empty() && !retuned ? 1 : 0;
    dtv_property stats[2]{};
    stats[0].cmd = DTV_STAT_SIGNAL_STRENGTH;
    stats[1].cmd = DTV_STAT_CNR;
    dtv_properties request{2, stats};
    // Each value is tried on its own: a driver may give strength this way but not quality, and
    // only the missing one is read through the older ioctl.
    bool have_strength = false, have_quality = false;
    if (io_->Ioctl(frontend_fd_, FE_GET_PROPERTY, &request) >= 0) {
      have_strength = ReadStat(stats[0], [](uint8_t scale, int64_t value) { return StrengthPercent(scale, value); },
                               &statistics->strength);
      int32_t type = network_type_;
      have_quality = ReadStat(stats[1], [type](uint8_t scale, int64_t value) {
        return QualityPercent(type, scale, value);
      }, &statistics->quality);
    }
    uint16_t legacy = 0;
    if (!have_strength && io_->Ioctl(frontend_fd_, FE_READ_SIGNAL_STRENGTH, &legacy) >= 0) {
      statistics->strength = LegacyPercent(legacy);
    }
    if (!have_quality && io_->Ioctl(frontend_fd_, FE_READ_SNR, &legacy) >= 0) {
      statistics->quality = LegacyPercent(legacy);
    }
    return S_OK;
  }

  HRESULT GetTuningParameters(TuneParameters *reported) override {
    *reported = TuneParameters{};
    std::lock_guard<std::mutex> lock(mutex_);
    if (frontend_fd_ < 0 || lost_) return E_FAIL;
    dtv_property values[3]{};
    values[0].cmd = DTV_MODULATION;
    values[1].cmd = DTV_SYMBOL_RATE;
    values[2].cmd = DTV_INNER_FEC;
    dtv_properties request{3, values};
    if (io_->Ioctl(frontend_fd_, FE_GET_PROPERTY, &request) < 0) return E_FAIL;
    reported->modulation = BdaModulationFromDvb(values[0].u.data);
    // The frontend counts symbols per second and the report thousands: 27,500,000 becomes 27500.
    // Zero leaves the default.
    if (values[1].u.data > 0) reported->symbol_rate = static_cast<int32_t>(values[1].u.data / 1000);
    reported->inner_fec_rate = BdaCodeRateFromDvb(values[2].u.data);
    // The properties read here carry no polarisation, so the last accepted tune supplies it.
    reported->polarisation = tuned_.polarisation;
    return S_OK;
  }

  // Present while a frontend of this identity exists, wherever it is now.
  // A lost node reads absent at least once, so a quick re-plug between two
  // looks is still seen as a loss and a return.
  bool Present() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (lost_ && !absence_reported_) {
        absence_reported_ = true;
        return false;
      }
    }
    DvbNode node;
    return FindNode(*io_, options_, device_path_, &node);
  }

  // Nodes coming and going under the device folder wake the watch.
  bool TellsPresenceChanges() const override { return watching_.load(); }

  void SetNetworkType(int32_t type) { network_type_ = type; }

 private:
  template <typename Scale>
  static bool ReadStat(const dtv_property &property, Scale scale, int32_t *percent) {
    if (property.u.st.len == 0) return false;
    const dtv_stats &stat = property.u.st.stat[0];
    if (stat.scale == FE_SCALE_NOT_AVAILABLE) return false;
    // The value is a union: decibels sit in the signed member in thousandths, so -5 dB arrives as
    // -5000, and the other scales use the unsigned one.
    int64_t value = stat.scale == FE_SCALE_DECIBEL ? stat.svalue : static_cast<int64_t>(stat.uvalue);
    *percent = scale(stat.scale, value);
    return true;
  }

  bool HasSystem(uint32_t system) const {
    return std::find(delivery_systems_.begin(), delivery_systems_.end(), system) != delivery_systems_.end();
  }

  static bool HasProperty(const std::vector<DvbProperty> &list, uint32_t cmd, uint32_t data) {
    return std::find(list.begin(), list.end(), DvbProperty{cmd, data}) != list.end();
  }

  // Hands the properties to the frontend and drops what the DVR still holds.
  HRESULT SubmitLocked(const std::vector<DvbProperty> &list) {
    std::vector<dtv_property> properties(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      properties[i].cmd = list[i].cmd;
      properties[i].u.data = list[i].data;
    }
    dtv_properties request{static_cast<uint32_t>(properties.size()), properties.data()};
    // Whatever the reader holds now belongs to the old multiplex.
    ++tune_epoch_;
    // The sink hears of the retune before the frontend is told, while mutex_, held by the caller,
    // keeps the reader from handing over a block in between.
    if (sink_) sink_->OnRetune();
    int result = io_->Ioctl(frontend_fd_, FE_SET_PROPERTY, &request);
    // Runs even when the tune failed, and is skipped while no stream is open, since Tune may come
    // before Start.
    if (demux_fd_ >= 0) {
      io_->Ioctl(demux_fd_, DMX_STOP, nullptr);  // flushes the DVR buffer
      io_->Ioctl(demux_fd_, DMX_START, nullptr);
    }
    if (result < 0) {
      DVB_LOG(PEMU_DEBUG_ERR, "FE_SET_PROPERTY failed: %s", std::strerror(-result));
      return E_FAIL;
    }
    return S_OK;
  }

  // Frontends of one adapter without a demultiplexer of their own (the
  // modes of a multi-standard demodulator) share demux0 and dvr0.
  int StreamNumberLocked() {
    int number = node_.frontend;
    if (number > 0 && !io_->Exists(NodePath(options_, node_.adapter, "demux", number))) number = 0;
    return number;
  }

  HRESULT OpenStreamLocked() {
    int stream = StreamNumberLocked();
    std::string demux = NodePath(options_, node_.adapter, "demux", stream);
    demux_fd_ = io_->Open(demux, O_RDWR | O_NONBLOCK);
    if (demux_fd_ < 0) {
      DVB_LOG(PEMU_DEBUG_ERR, "Cannot open %s: %s", demux.c_str(), std::strerror(-demux_fd_));
      return E_FAIL;
    }
    io_->Ioctl(demux_fd_, DMX_SET_BUFFER_SIZE, reinterpret_cast<void *>(kDemuxBufferBytes));
    dmx_pes_filter_params filter{};
    filter.pid = kWholeStreamPid;
    filter.input = DMX_IN_FRONTEND;
    // Sends the packets to the DVR node, not back through the demux descriptor, which still has to
    // stay open to keep the filter alive.
    filter.output = DMX_OUT_TS_TAP;
    filter.pes_type = DMX_PES_OTHER;
    filter.flags = DMX_IMMEDIATE_START;
    int result = io_->Ioctl(demux_fd_, DMX_SET_PES_FILTER, &filter);
    if (result < 0) {
      DVB_LOG(PEMU_DEBUG_ERR, "Cannot tap the whole stream: %s", std::strerror(-result));
      return E_FAIL;
    }
    std::string dvr = NodePath(options_, node_.adapter, "dvr", stream);
    dvr_fd_ = io_->Open(dvr, O_RDONLY | O_NONBLOCK);
    if (dvr_fd_ < 0) {
      DVB_LOG(PEMU_DEBUG_ERR, "Cannot open %s: %s", dvr.c_str(), std::strerror(-dvr_fd_));
      return E_FAIL;
    }
    return S_OK;
  }

  void CloseStreamLocked() {
    if (dvr_fd_ >= 0) io_->Close(dvr_fd_);
    if (demux_fd_ >= 0) {
      io_->Ioctl(demux_fd_, DMX_STOP, nullptr);
      io_->Close(demux_fd_);
    }
    dvr_fd_ = demux_fd_ = -1;
  }

  void ReadLoop() {
    pemu_thread_set_name("dvb-reader");
    std::vector<uint8_t> buffer(kReadBlockBytes);
    bool overflow_logged = false;
    while (!stop_) {
      int ready = io_->Poll(dvr_fd_, kReadPollMs);
      if (ready == 0) continue;
      // Taken before the read, so a tune that comes in between makes the block's epoch stale. If 4
      // is loaded here and Tune raises the epoch to 5, the check under the lock drops the block.
      uint32_t epoch = tune_epoch_.load();
      ssize_t got = ready > 0 ? io_->Read(dvr_fd_, buffer.data(), buffer.size()) : ready;
      if (got == -EAGAIN || got == -EINTR || got == 0) continue;
      // The kernel has already thrown data away; reading goes on, and the log line appears once
      // per reader thread.
      if (got == -EOVERFLOW) {
        if (!overflow_logged) DVB_LOG(PEMU_DEBUG_WARN, "DVR buffer overflow: data lost");
        overflow_logged = true;
        continue;
      }
      if (got < 0) {
        DVB_LOG(PEMU_DEBUG_WARN, "DVR read failed: %s", std::strerror(static_cast<int>(-got)));
        // The thread ends after this, but reader_ stays joinable until Stop joins it.
        MarkLost();
        return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (epoch != tune_epoch_.load() || !sink_) continue;  // read before the last tune
      // The same buffer is filled again by the next read, so the bytes are only good during this
      // call. mutex_ is held, so a sink that calls Tune from here would block on itself.
      sink_->OnSamples(buffer.data(), static_cast<int32_t>(got));
    }
  }

  void TellDeviceChange() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sink_) sink_->OnDeviceChange();
  }

  // lost_ is set before the sink is told, so the first Present call made in answer reads false.
  // The pointer is copied under the lock and stays set until Close has joined this thread.
  void MarkLost() {
    CaptureSink *sink;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lost_ = true;
      sink = sink_;
    }
    if (sink) sink->OnDeviceChange();
  }

  LinuxDvbOptions options_;
  std::shared_ptr<DvbIo> io_;
  std::string device_path_;
  int32_t network_type_ = kNetworkDvbT;

  std::mutex mutex_;  // held while a block is handed over, so Tune waits for it
  DvbNode node_;
  std::string name_;
  std::vector<uint32_t> delivery_systems_;
  TuneParameters tuned_;
  std::vector<DvbProperty> fallback_;  // the DVB-T2 tune to try when DVB-T does not lock
  std::chrono::steady_clock::time_point fallback_due_{};
  int frontend_fd_ = -1;
  int demux_fd_ = -1;
  int dvr_fd_ = -1;
  CaptureSink *sink_ = nullptr;
  bool lost_ = false;
  bool absence_reported_ = false;
  std::atomic<bool> stop_{false};
  // Raised by one for each submitted tune, the DVB-T2 attempt included.
  std::atomic<uint32_t> tune_epoch_{0};
  std::thread reader_;
  DeviceFolderWatch folder_watch_;
  std::atomic<bool> watching_{false};
};

}  // namespace

std::shared_ptr<DvbIo> MakeSystemDvbIo() { return std::make_shared<SystemDvbIo>(); }

LinuxDvbBackend::LinuxDvbBackend(LinuxDvbOptions options) : options_(std::move(options)) {
  if (!options_.io) options_.io = MakeSystemDvbIo();
}

HRESULT LinuxDvbBackend::ListDevices(std::vector<CaptureDeviceInfo> *devices) {
  if (!devices) return E_INVALIDARG;
  devices->clear();
  DvbIo &io = *options_.io;
  for (const DvbNode &node : ScanNodes(io, options_)) {
    CaptureDeviceInfo info;
    info.device_path = DevicePathOf(node);
    std::vector<uint32_t> systems;
    // Read-only, so listing works while a source holds the frontend for tuning. A node that cannot
    // be opened is still listed, with a name from sysfs or the adapter number and an empty list of
    // delivery systems.
    int fd = io.Open(NodePath(options_, node.adapter, "frontend", node.frontend), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
      DescribeFrontend(io, fd, &info.friendly_name, &systems);
      io.Close(fd);
    }
    info.friendly_name = FriendlyNameOf(node, info.friendly_name);
    info.network_types = NetworkTypesOfDeliverySystems(systems);
    devices->push_back(info);
  }
  return S_OK;
}

HRESULT LinuxDvbBackend::CreateSource(const std::string &device_path, std::unique_ptr<CaptureSource> *source) {
  if (!source) return E_INVALIDARG;
  source->reset();
  // Only the backend part of the path is checked; whether the device exists shows when the source
  // is opened. *source is already empty on this refusal.
  if (DevicePathBackend(device_path) != Name()) return E_INVALIDARG;
  *source = std::make_unique<LinuxDvbSource>(options_, device_path);
  return S_OK;
}

}  // namespace tunewell
