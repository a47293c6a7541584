// Linux DVB backend against a fake device tree: listing and device paths,
// the DVBv5 property lists of tunes, statistics, the whole-stream tap, and
// adapter renumbering after a re-plug.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/dvb/dmx.h>
#include <linux/dvb/frontend.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "capture_test_support.h"
#include "tunewell/bda_graph.h"
#include "tunewell/linux_dvb.h"

using namespace tunewell;
namespace fs = std::filesystem;

namespace {

// System calls on a scratch tree: files and links are real, device nodes are
// plain files whose ioctls and reads this class answers.
class FakeDvbIo : public DvbIo {
 public:
  // The given DvbIo does the real file work on the scratch tree; descriptors exist only in this
  // class and mean nothing to the system.
  explicit FakeDvbIo(std::shared_ptr<DvbIo> files) : files_(std::move(files)) {}

  // What the fake frontend reports.
  std::string name = "Fake Demod DVB-T/T2";
  std::vector<uint32_t> delivery_systems{SYS_DVBT, SYS_DVBT2};
  fe_status_t status = static_cast<fe_status_t>(FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_LOCK);
  // Decibel values are in thousandths: -60000 is -60 dBm and the 20000 below is 20 dB. On a DVB-T
  // graph they come out as 50 percent strength and 80 percent quality.
  dtv_stats strength = Stat(FE_SCALE_DECIBEL, -60000);
  dtv_stats cnr = Stat(FE_SCALE_DECIBEL, 20000);

  static dtv_stats Stat(uint8_t scale, int64_t value) {
    dtv_stats stat{};
    stat.scale = scale;
    stat.svalue = value;
    return stat;
  }
  int legacy_result = 0;
  uint16_t legacy_strength = 0, legacy_snr = 0;
  // The symbol rate is in symbols per second, so 27500000 is read back as 27500 in TuneParameters.
  uint32_t modulation = QPSK, symbol_rate = 27500000, inner_fec = FEC_3_4;

  int Open(const std::string &path, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!files_->Exists(path)) return -ENOENT;
    // Numbers count up from 100 and are not used twice, so a descriptor kept after its close gets
    // -EBADF instead of reaching a newer open.
    int fd = next_fd_++;
    open_[fd] = path;
    // Keeps the path after the close too, in order, so that tests can look at the latest opens.
    opened_.push_back(path);
    return fd;
  }
  int Close(int fd) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.erase(fd) ? 0 : -EBADF;
  }
  // Answers by request alone, whichever node the descriptor was opened on. Failures are returned
  // as negative errno values rather than through errno.
  int Ioctl(int fd, unsigned long request, void *argument) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_.count(fd)) return -EBADF;
    switch (request) {
      case FE_GET_INFO: {
        auto *info = static_cast<dvb_frontend_info *>(argument);
        std::memset(info, 0, sizeof *info);
        std::snprintf(info->name, sizeof info->name, "%s", name.c_str());
        info->type = FE_OFDM;
        return 0;
      }
      case FE_GET_PROPERTY:
        return GetProperties(static_cast<dtv_properties *>(argument));
      case FE_SET_PROPERTY: {
        auto *list = static_cast<dtv_properties *>(argument);
        std::vector<DvbProperty> recorded;
        // The pairs are copied, since the caller's array need not outlive the call. The data of
        // DTV_CLEAR and DTV_TUNE is recorded too, which is why expected lists carry a 0 there.
        for (uint32_t i = 0; i < list->num; ++i) recorded.push_back({list->props[i].cmd, list->props[i].u.data});
        tunes_.push_back(recorded);
        return 0;
      }
      case FE_READ_STATUS:
        *static_cast<fe_status_t *>(argument) = status;
        return 0;
      // The value is written even when legacy_result is an error, so a caller that ignored the
      // result would show up in its percentages.
      case FE_READ_SIGNAL_STRENGTH:
        *static_cast<uint16_t *>(argument) = legacy_strength;
        return legacy_result;
      case FE_READ_SNR:
        *static_cast<uint16_t *>(argument) = legacy_snr;
        return legacy_result;
      case DMX_SET_PES_FILTER:
        pes_filter_ = *static_cast<dmx_pes_filter_params *>(argument);
        calls_.push_back("DMX_SET_PES_FILTER");
        return 0;
      case DMX_SET_BUFFER_SIZE:
        calls_.push_back("DMX_SET_BUFFER_SIZE");
        return 0;
      case DMX_START:
        calls_.push_back("DMX_START");
        return 0;
      case DMX_STOP:
        calls_.push_back("DMX_STOP");
        return 0;
      // A request not listed here fails the way a driver without support for it does.
      default:
        return -ENOTTY;
    }
  }
  ssize_t Read(int fd, void *buffer, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_.count(fd)) return -EBADF;
    // An error set by FailReads comes before queued chunks, so once the device has failed no
    // leftover stream is delivered.
    if (read_error_) return read_error_;
    if (chunks_.empty()) return -EAGAIN;
    std::vector<uint8_t> chunk = chunks_.front();
    chunks_.pop_front();
    // One read takes one whole chunk. Bytes beyond size are dropped and not kept for the next
    // read: of 1880 bytes read into 1000, the last 880 are lost. Push chunks that fit the reader's
    // buffer.
    size_t n = std::min(size, chunk.size());
    std::memcpy(buffer, chunk.data(), n);
    return static_cast<ssize_t>(n);
  }
  int Poll(int, int timeout_ms) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A pending error counts as readable, otherwise the reader would not get to Read and see it.
      if (!chunks_.empty() || read_error_) return 1;
    }
    // Sleeps without the lock, so that PushStream and FailReads can get in, and for 5 ms at most:
    // a timeout of 100 also ends after 5, and new data is noticed soon.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 5)));
    return 0;
  }
  std::vector<std::string> ListDirectory(const std::string &path) override { return files_->ListDirectory(path); }
  bool ResolvePath(const std::string &path, std::string *resolved) override {
    return files_->ResolvePath(path, resolved);
  }
  bool ReadText(const std::string &path, std::string *text) override { return files_->ReadText(path, text); }
  bool Exists(const std::string &path) override { return files_->Exists(path); }

  void PushStream(const std::vector<uint8_t> &bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    chunks_.push_back(bytes);
  }
  // Takes a positive errno and stores it the way Read returns it, so ENODEV becomes -ENODEV. Zero
  // ends the failure.
  void FailReads(int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    read_error_ = -error;
  }
  // Returns a copy, because another thread may add to the list while the test compares it.
  std::vector<std::vector<DvbProperty>> Tunes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tunes_;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<std::string> Opened() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
  }
  dmx_pes_filter_params PesFilter() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pes_filter_;
  }
  // Counts descriptors not yet closed; 0 after a listing or a destroy shows that nothing was left
  // open.
  size_t OpenCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.size();
  }

 private:
  // Runs with mutex_ already held by Ioctl. The mutex is not recursive, so this must not call any
  // of the locking methods.
  int GetProperties(dtv_properties *list) {
    for (uint32_t i = 0; i < list->num; ++i) {
      dtv_property &p = list->props[i];
      switch (p.cmd) {
        case DTV_ENUM_DELSYS:
          p.u.buffer.len = static_cast<uint32_t>(delivery_systems.size());
          // The kernel interface reports delivery systems as one byte each, with the count in len.
          for (size_t k = 0; k < delivery_systems.size(); ++k) p.u.buffer.data[k] = static_cast<uint8_t>(delivery_systems[k]);
          break;
        case DTV_STAT_SIGNAL_STRENGTH:
          // A length of 1 means that there is just the overall value and none for single layers.
          p.u.st.len = 1;
          p.u.st.stat[0] = strength;
          break;
        case DTV_STAT_CNR:
          p.u.st.len = 1;
          p.u.st.stat[0] = cnr;
          break;
        case DTV_MODULATION: p.u.data = modulation; break;
        case DTV_SYMBOL_RATE: p.u.data = symbol_rate; break;
        case DTV_INNER_FEC: p.u.data = inner_fec; break;
        // One unknown command fails the whole request, although the properties before it have been
        // filled in.
        default: return -EINVAL;
      }
    }
    return 0;
  }

  std::shared_ptr<DvbIo> files_;
  std::mutex mutex_;
  int next_fd_ = 100;
  std::map<int, std::string> open_;
  std::vector<std::string> opened_;
  std::vector<std::vector<DvbProperty>> tunes_;
  std::vector<std::string> calls_;
  dmx_pes_filter_params pes_filter_{};
  std::deque<std::vector<uint8_t>> chunks_;
  int read_error_ = 0;
};

const char kUsbDevice[] = "devices/pci0000:00/0000:00:14.0/usb1/1-3";
const char kPciDevice[] = "devices/pci0000:00/0000:00:1c.0/0000:03:00.0";

// Gives the backend a scratch tree in place of /dev/dvb and /sys. The tree starts with one USB and
// one PCI device but no adapter, so a test decides with AddAdapter what gets listed. Graphs find
// the backend through the registry, by the first part of the device path.
class LinuxDvbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = capture_test::MakeScratchFolder("linuxdvb");
    ASSERT_FALSE(root_.empty());
    fs::create_directories(Sys(kUsbDevice) + "/1-3:1.0");
    capture_test::WriteFile(Sys(kUsbDevice) + "/idVendor", "2040\n");
    capture_test::WriteFile(Sys(kUsbDevice) + "/idProduct", "0264\n");
    fs::create_directories(Sys(kPciDevice));
    // Written as sysfs shows it, with 0x in front and a newline behind. The expected device path
    // has ven_14f1, so the backend must strip both.
    capture_test::WriteFile(Sys(kPciDevice) + "/vendor", "0x14f1\n");
    capture_test::WriteFile(Sys(kPciDevice) + "/device", "0x8852\n");
    io_ = std::make_shared<FakeDvbIo>(MakeSystemDvbIo());
    LinuxDvbOptions options;
    options.dev_root = root_ + "/dev/dvb";
    options.sys_root = root_ + "/sys";
    options.io = io_;
    backend_ = std::make_shared<LinuxDvbBackend>(options);
    CaptureRegistry::Instance().Register(backend_);
    ASSERT_EQ(0, pemu_cond_init(&event_));
  }

  void TearDown() override {
    // Closes the source while the event and the tree it was opened on still exist.
    graph_.reset();
    // Registers a backend with default options again, so that later tests do not get the one whose
    // tree is deleted below.
    CaptureRegistry::Instance().Register(std::make_shared<LinuxDvbBackend>());
    pemu_cond_destroy(&event_);
    std::error_code ignored;
    // With an error code given, a failed removal does not throw out of TearDown.
    fs::remove_all(root_, ignored);
  }

  std::string Sys(const std::string &relative) { return root_ + "/sys/" + relative; }

  // adapterN with frontend0, demux0, dvr0, its sysfs class entry pointing at `device`.
  void AddAdapter(int adapter, const std::string &device) {
    std::string dev = root_ + "/dev/dvb/adapter" + std::to_string(adapter);
    fs::create_directories(dev);
    // Empty files are enough: the fake's Open asks only whether the path exists and answers the
    // rest itself.
    for (const char *node : {"frontend0", "demux0", "dvr0"}) capture_test::WriteFile(dev + "/" + node, "");
    // The class entry joins adapter and node, so adapter 2 becomes dvb2.frontend0.
    std::string cls = Sys("class/dvb/dvb" + std::to_string(adapter) + ".frontend0");
    fs::create_directories(cls);
    fs::create_directory_symlink(Sys(device), cls + "/device");
  }

  // Takes away the nodes and the class entry but leaves the device directory, so the same device
  // can come back under another number. The /dev/dvb folder above stays as well.
  void RemoveAdapter(int adapter) {
    fs::remove_all(root_ + "/dev/dvb/adapter" + std::to_string(adapter));
    fs::remove_all(Sys("class/dvb/dvb" + std::to_string(adapter) + ".frontend0"));
  }

  std::vector<CaptureDeviceInfo> Devices() {
    std::vector<CaptureDeviceInfo> devices;
    EXPECT_EQ(S_OK, backend_->ListDevices(&devices));
    return devices;
  }

  CBdaGraph &BuiltGraph(int32_t network_type, const std::string &path) {
    graph_ = std::make_unique<CBdaGraph>(network_type, event_);
    // ASSERT needs a void function, so a failed build is only recorded here and the graph is
    // returned all the same.
    EXPECT_EQ(S_OK, graph_->BuildGraph(path.c_str(), "fake", 0, kCaptureTypeSampleGrabber));
    return *graph_;
  }

  std::string root_;
  std::shared_ptr<FakeDvbIo> io_;
  std::shared_ptr<LinuxDvbBackend> backend_;
  pemu_cond event_ = nullptr;
  std::unique_ptr<CBdaGraph> graph_;
};

TEST_F(LinuxDvbTest, ListsFrontendsWithStablePaths) {
  // The link ends at the interface 1-3:1.0, but idVendor and idProduct lie one directory up. The
  // expected path therefore names 1-3.
  AddAdapter(0, std::string(kUsbDevice) + "/1-3:1.0");
  AddAdapter(1, kPciDevice);
  AddAdapter(2, kPciDevice);
  // Written for the USB device alone, so the two ways of finding a name can be told apart in one
  // listing.
  capture_test::WriteFile(Sys(kUsbDevice) + "/product", "TV Stick T2\n");
  std::vector<CaptureDeviceInfo> devices = Devices();
  ASSERT_EQ(3u, devices.size());
  EXPECT_EQ(std::string("linuxdvb#usb_vid_2040&pid_0264#1-3#") + kTunerCategoryGuid + "\\a0fe0",
            devices[0].device_path);
  EXPECT_EQ("TV Stick T2", devices[0].friendly_name);  // the USB product name
  EXPECT_EQ("Fake Demod DVB-T/T2", devices[1].friendly_name);  // PCI: the frontend's name
  EXPECT_EQ(std::vector<int32_t>{kNetworkDvbT}, devices[0].network_types);
  std::string base1, base2, instance;
  ASSERT_TRUE(SplitDevicePath(devices[1].device_path, &base1, &instance));
  ASSERT_TRUE(SplitDevicePath(devices[2].device_path, &base2, &instance));
  EXPECT_EQ("linuxdvb#pci_ven_14f1&dev_8852#0000:03:00.0", base1);
  EXPECT_EQ(base1, base2);  // two adapters of one card: one device, two frontends
  EXPECT_EQ("0000:03:00.0", instance);
  // The number after the a counts the adapters of one device, not of the system: adapter2 is the
  // second one on this card, hence a1. This keeps a path valid when the system numbers its
  // adapters anew.
  EXPECT_EQ("a1fe0", DevicePathFrontend(devices[2].device_path));
  // Asking a frontend for its name and systems means opening it, and the listing has to close it
  // again.
  EXPECT_EQ(0u, io_->OpenCount());
}

TEST_F(LinuxDvbTest, TuneCasesGiveExactPropertyLists) {
  AddAdapter(0, std::string(kUsbDevice) + "/1-3:1.0");
  // One frontend that can do everything lets a single device serve the three cases. DVB-T2 and
  // DVB-S2 are on offer too, yet the expected lists show the first generation being chosen for
  // these parameters.
  io_->delivery_systems = {SYS_DVBT, SYS_DVBT2, SYS_DVBC_ANNEX_A, SYS_DVBS, SYS_DVBS2};
  std::string path = Devices().at(0).device_path;

  TuneParameters dvbt;
  // Parameters are in kHz, MHz of bandwidth and thousands of symbols, while the properties want
  // the base unit: 474000 becomes 474000000, 8 becomes 8000000, and a rate of 6900 becomes
  // 6900000.
  dvbt.frequency = 474000;
  dvbt.bandwidth = 8;
  dvbt.modulation = kBdaMod64Qam;
  TuneParameters dvbc;
  dvbc.frequency = 346000;
  dvbc.symbol_rate = 6900;
  dvbc.modulation = kBdaMod256Qam;
  dvbc.bandwidth = 8;  // not a cable field
  TuneParameters dvbs;
  // Satellite frequencies are sent as the intermediate frequency in kHz: 11778000 minus the high
  // oscillator at 10600000 is 1178000. The high band also needs the tone on, and vertical
  // polarisation takes 13 volts.
  dvbs.frequency = 11778000;
  dvbs.symbol_rate = 27500;
  dvbs.modulation = kBdaModQpsk;
  dvbs.inner_fec_rate = kBdaRate3_4;
  dvbs.polarisation = kBdaPolarisationLinearV;

  struct Case {
    const char *name;
    int32_t network_type;
    TuneParameters params;
    std::vector<DvbProperty> expected;
  } cases[] = {
      {"DVB-T", kNetworkDvbT, dvbt,
       {{DTV_CLEAR, 0},
        {DTV_DELIVERY_SYSTEM, SYS_DVBT},
        {DTV_FREQUENCY, 474000000},
        {DTV_BANDWIDTH_HZ, 8000000},
        {DTV_MODULATION, QAM_64},
        {DTV_CODE_RATE_HP, FEC_AUTO},
        {DTV_CODE_RATE_LP, FEC_AUTO},
        {DTV_GUARD_INTERVAL, GUARD_INTERVAL_AUTO},
        {DTV_TRANSMISSION_MODE, TRANSMISSION_MODE_AUTO},
        {DTV_HIERARCHY, HIERARCHY_AUTO},
        {DTV_INVERSION, INVERSION_AUTO},
        {DTV_TUNE, 0}}},
      {"DVB-C", kNetworkDvbC, dvbc,
       {{DTV_CLEAR, 0},
        {DTV_DELIVERY_SYSTEM, SYS_DVBC_ANNEX_A},
        {DTV_FREQUENCY, 346000000},
        {DTV_SYMBOL_RATE, 6900000},
        {DTV_MODULATION, QAM_256},
        {DTV_INNER_FEC, FEC_AUTO},
        {DTV_INVERSION, INVERSION_AUTO},
        {DTV_TUNE, 0}}},
      {"DVB-S", kNetworkDvbS, dvbs,
       {{DTV_CLEAR, 0},
        {DTV_DELIVERY_SYSTEM, SYS_DVBS},
        {DTV_FREQUENCY, 1178000},
        {DTV_SYMBOL_RATE, 27500000},
        {DTV_MODULATION, QPSK},
        {DTV_INNER_FEC, FEC_3_4},
        {DTV_VOLTAGE, SEC_VOLTAGE_13},
        {DTV_TONE, SEC_TONE_ON},
        {DTV_INVERSION, INVERSION_AUTO},
        {DTV_TUNE, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The fake keeps its tunes across the cases, so counts are compared with the one at the start
    // of the case.
    size_t before = io_->Tunes().size();
    CBdaGraph &graph = BuiltGraph(c.network_type, path);
    EXPECT_EQ(before, io_->Tunes().size());  // the empty tune request of the build: no ioctl
    ASSERT_EQ(S_OK, graph.ChangeChannel(c.params));
    ASSERT_EQ(before + 1, io_->Tunes().size());
    // Compares length and order as well, so a property too many or in another place fails the
    // case.
    EXPECT_EQ(c.expected, io_->Tunes().back());
    // An empty request is accepted but sends nothing, so the count stays where the real tune left
    // it.
    EXPECT_EQ(S_OK, graph.ChangeChannel(TuneParameters{}));
    EXPECT_EQ(before + 1, io_->Tunes().size());
  }
}

TEST(DvbValuesTest, PropertyChoicesPerNetwork) {
  LnbSettings lnb;
  std::vector<DvbProperty> list;
  // Looks at the list as it is at the time of the call, since it is captured by reference and
  // rebuilt below. A false answer means that the exact pair is absent; the command may still be
  // there with other data.
  auto has = [&list](uint32_t cmd, uint32_t data) {
    return std::find(list.begin(), list.end(), DvbProperty{cmd, data}) != list.end();
  };
  TuneParameters p;
  // Low band: 10900000 minus the oscillator at 9750000 is 1150000, with the tone off. Horizontal
  // polarisation takes 18 volts.
  p.frequency = 10900000;
  p.polarisation = kBdaPolarisationLinearH;
  p.modulation = kBdaMod8Psk;
  // No delivery systems are passed in, so the 8PSK modulation alone makes the choice of DVB-S2.
  ASSERT_TRUE(BuildDvbProperties(kNetworkDvbS, p, {}, lnb, &list));
  EXPECT_TRUE(has(DTV_DELIVERY_SYSTEM, SYS_DVBS2));
  EXPECT_TRUE(has(DTV_FREQUENCY, 1150000));
  EXPECT_TRUE(has(DTV_VOLTAGE, SEC_VOLTAGE_18));
  EXPECT_TRUE(has(DTV_TONE, SEC_TONE_OFF));
  EXPECT_TRUE(has(DTV_MODULATION, PSK_8));
  EXPECT_TRUE(has(DTV_PILOT, PILOT_AUTO));

  p = TuneParameters{};
  p.frequency = 3800000;  // C band: inverted spectrum below the oscillator
  ASSERT_TRUE(BuildDvbProperties(kNetworkDvbS, p, {}, lnb, &list));
  // The oscillator lies above the signal, so the subtraction turns round: 5150000 minus 3800000 is
  // 1350000.
  EXPECT_TRUE(has(DTV_FREQUENCY, 1350000));
  EXPECT_TRUE(has(DTV_VOLTAGE, SEC_VOLTAGE_13));
  p.frequency = 9000000;  // below the low oscillator: no usable IF
  EXPECT_FALSE(BuildDvbProperties(kNetworkDvbS, p, {}, lnb, &list));
  // A refused request also empties the list, so the C band properties of the call before cannot be
  // sent by mistake.
  EXPECT_TRUE(list.empty());

  p = TuneParameters{};
  p.frequency = 474000;
  p.guard_interval = kBdaGuard1_4;
  p.transmission_mode = kBdaXmit8K;
  p.hierarchy_alpha = kBdaHalpha2;
  p.inner_fec_rate = kBdaRate2_3;
  p.lp_inner_fec_rate = 99;  // unknown: left to the receiver
  ASSERT_TRUE(BuildDvbProperties(kNetworkDvbT, p, {SYS_DVBT2}, lnb, &list));
  EXPECT_TRUE(has(DTV_DELIVERY_SYSTEM, SYS_DVBT2));  // a T2-only frontend
  // No bandwidth was set, and an unset one must not go out as 0 Hz.
  EXPECT_FALSE(has(DTV_BANDWIDTH_HZ, 0));
  EXPECT_TRUE(has(DTV_GUARD_INTERVAL, GUARD_INTERVAL_1_4));
  EXPECT_TRUE(has(DTV_TRANSMISSION_MODE, TRANSMISSION_MODE_8K));
  EXPECT_TRUE(has(DTV_HIERARCHY, HIERARCHY_2));
  EXPECT_TRUE(has(DTV_CODE_RATE_HP, FEC_2_3));
  EXPECT_TRUE(has(DTV_CODE_RATE_LP, FEC_AUTO));

  p = TuneParameters{};
  p.frequency = 490000;
  p.transmission_mode = kBdaXmit32K;  // only DVB-T2 has it
  ASSERT_TRUE(BuildDvbProperties(kNetworkDvbT, p, {SYS_DVBT, SYS_DVBT2}, lnb, &list));
  EXPECT_TRUE(has(DTV_DELIVERY_SYSTEM, SYS_DVBT2));
  EXPECT_TRUE(has(DTV_TRANSMISSION_MODE, TRANSMISSION_MODE_32K));

  p = TuneParameters{};
  p.frequency = 57000;
  // Without a modulation the ATSC type falls back to VSB_8 over the air. The QAM modulation set
  // further down moves the same network type to the cable system.
  ASSERT_TRUE(BuildDvbProperties(kNetworkAtsc, p, {}, lnb, &list));
  EXPECT_TRUE(has(DTV_DELIVERY_SYSTEM, SYS_ATSC));
  EXPECT_TRUE(has(DTV_MODULATION, VSB_8));
  p.modulation = kBdaMod256Qam;
  ASSERT_TRUE(BuildDvbProperties(kNetworkAtsc, p, {}, lnb, &list));
  EXPECT_TRUE(has(DTV_DELIVERY_SYSTEM, SYS_DVBC_ANNEX_B));

  // Two ways of having nothing to send. An unknown network type is an error and gives false. A
  // frequency of -1 gives true with an empty list, which lets a build's empty tune request succeed
  // without an ioctl.
  EXPECT_FALSE(BuildDvbProperties(9, p, {}, lnb, &list));
  p.frequency = -1;
  ASSERT_TRUE(BuildDvbProperties(kNetworkDvbC, p, {}, lnb, &list));
  EXPECT_TRUE(list.empty());
}

TEST(DvbValuesTest, EnumerationTableRoundTrips) {
  struct Case {
    int32_t bda;
    uint32_t dvb;
  } modulations[] = {{kBdaMod16Qam, QAM_16}, {kBdaMod64Qam, QAM_64}, {kBdaMod256Qam, QAM_256},
                     {kBdaModQpsk, QPSK},    {kBdaMod8Vsb, VSB_8},   {kBdaMod8Psk, PSK_8},
                     {kBdaMod16Apsk, APSK_16}};
  // Mapping there and back also catches two table rows that share a DVB value, because one of them
  // would return as the other.
  for (const Case &c : modulations) {
    uint32_t dvb = 0;
    ASSERT_TRUE(DvbModulation(c.bda, &dvb)) << c.bda;
    EXPECT_EQ(c.dvb, dvb);
    EXPECT_EQ(c.bda, BdaModulationFromDvb(dvb));
  }
  Case rates[] = {{kBdaRate1_2, FEC_1_2}, {kBdaRate2_3, FEC_2_3}, {kBdaRate3_4, FEC_3_4},
                  {kBdaRate5_6, FEC_5_6}, {kBdaRate7_8, FEC_7_8}, {kBdaRate9_10, FEC_9_10}};
  for (const Case &c : rates) {
    uint32_t dvb = 0;
    ASSERT_TRUE(DvbCodeRate(c.bda, &dvb)) << c.bda;
    EXPECT_EQ(c.dvb, dvb);
    EXPECT_EQ(c.bda, BdaCodeRateFromDvb(dvb));
  }
  uint32_t dvb = 0;
  // A value without a DVB counterpart is refused, so the caller can decide what to send instead.
  EXPECT_FALSE(DvbModulation(kBdaModAnalogAmplitude, &dvb));
  EXPECT_FALSE(DvbGuardInterval(0, &dvb));
  // QAM_AUTO does not tell which modulation is in use, so it reads back as unknown.
  EXPECT_EQ(-1, BdaModulationFromDvb(QAM_AUTO));
}

// Strength runs from 0 at -90 dBm to 100 at -30 dBm, so -60 dBm is 30 of 60 dB, or 50 percent, and
// values outside are clamped. Quality depends on the network: 20 dB on DVB-T and 12 dB on DVB-S
// both give 80. Relative values are parts of 65535, so 16384 gives 25.
TEST(DvbValuesTest, StatisticsScaleToPercent) {
  struct Case {
    const char *what;
    int32_t percent, expected;
  } cases[] = {
      {"strength -90 dBm", StrengthPercent(FE_SCALE_DECIBEL, -90000), 0},
      {"strength -60 dBm", StrengthPercent(FE_SCALE_DECIBEL, -60000), 50},
      {"strength -30 dBm", StrengthPercent(FE_SCALE_DECIBEL, -30000), 100},
      {"strength -10 dBm", StrengthPercent(FE_SCALE_DECIBEL, -10000), 100},
      {"strength -120 dBm", StrengthPercent(FE_SCALE_DECIBEL, -120000), 0},
      {"strength relative max", StrengthPercent(FE_SCALE_RELATIVE, 65535), 100},
      {"strength relative half", StrengthPercent(FE_SCALE_RELATIVE, 32768), 50},
      {"strength unavailable", StrengthPercent(FE_SCALE_NOT_AVAILABLE, 5), 0},
      {"quality DVB-T 20 dB", QualityPercent(kNetworkDvbT, FE_SCALE_DECIBEL, 20000), 80},
      {"quality DVB-S 12 dB", QualityPercent(kNetworkDvbS, FE_SCALE_DECIBEL, 12000), 80},
      {"quality DVB-C 30 dB", QualityPercent(kNetworkDvbC, FE_SCALE_DECIBEL, 30000), 100},
      {"quality negative", QualityPercent(kNetworkDvbT, FE_SCALE_DECIBEL, -3000), 0},
      {"quality relative", QualityPercent(kNetworkDvbT, FE_SCALE_RELATIVE, 65535), 100},
      {"quality counter", QualityPercent(kNetworkDvbT, FE_SCALE_COUNTER, 65535), 0},
      {"legacy max", LegacyPercent(65535), 100},
      {"legacy quarter", LegacyPercent(16384), 25},
  };
  for (const Case &c : cases) EXPECT_EQ(c.expected, c.percent) << c.what;
}

TEST_F(LinuxDvbTest, StatisticsUseDtvStatsThenTheOlderIoctls) {
  AddAdapter(0, std::string(kUsbDevice) + "/1-3:1.0");
  CBdaGraph &graph = BuiltGraph(kNetworkDvbT, Devices().at(0).device_path);
  ASSERT_EQ(S_OK, graph.RunGraph(0));
  int32_t locked = 0, present = 0, strength = 0, quality = 0;
  ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  EXPECT_EQ(1, locked);
  EXPECT_EQ(1, present);
  EXPECT_EQ(50, strength);
  EXPECT_EQ(80, quality);

  // With neither statistic available the older ioctls are read, on a scale up to 65535: 65535
  // gives 100 percent and 32768 gives 50.
  io_->strength.scale = FE_SCALE_NOT_AVAILABLE;
  io_->cnr.scale = FE_SCALE_NOT_AVAILABLE;
  io_->legacy_strength = 65535;
  io_->legacy_snr = 32768;
  // Signal without lock separates the two flags: present follows the signal bit, locked the lock
  // bit.
  io_->status = static_cast<fe_status_t>(FE_HAS_SIGNAL);
  ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  EXPECT_EQ(0, locked);
  EXPECT_EQ(1, present);
  EXPECT_EQ(100, strength);
  EXPECT_EQ(50, quality);

  // Now the older ioctls fail as well. The call still succeeds and reports zeros, although the
  // fake goes on writing 65535 and 32768: values from a failed ioctl must not be used.
  io_->legacy_result = -ENOTTY;
  io_->status = static_cast<fe_status_t>(0);
  ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  EXPECT_EQ(0, locked + present + strength + quality);
}

// The search for a signal is over once the frontend timed out on the tune,
// unless a DVB-T2 attempt is still to come.
TEST_F(LinuxDvbTest, SignalSearchIsSettledWhenTheFrontendTimedOut) {
  AddAdapter(0, std::string(kUsbDevice) + "/1-3:1.0");
  // DVB-C has no second system to try, so a timeout of the frontend settles the search at once.
  CBdaGraph &graph = BuiltGraph(kNetworkDvbC, Devices().at(0).device_path);
  ASSERT_EQ(S_OK, graph.RunGraph(0));
  const struct {
    const char *what;
    int status;
    int32_t settled;
  } cases[] = {{"searching", 0, 0},
               {"timed out without signal", FE_TIMEDOUT, 1},
               {"signal without lock", FE_HAS_SIGNAL, 0},
               {"locked", FE_HAS_SIGNAL | FE_HAS_LOCK, 0}};
  for (const auto &c : cases) {
    io_->status = static_cast<fe_status_t>(c.status);
    // settled starts at -1, a value no case expects, so a call that leaves it unwritten is
    // noticed.
    int32_t locked = 0, present = 0, strength = 0, quality = 0, settled = -1;
    ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality, &settled));
    EXPECT_EQ(c.settled, settled) << c.what;
  }

  // DVB-T times out first, then DVB-T2 is tried: not settled until that too.
  CBdaGraph &terrestrial = BuiltGraph(kNetworkDvbT, Devices().at(0).device_path);
  ASSERT_EQ(S_OK, terrestrial.RunGraph(0));
  TuneParameters tune;
  tune.frequency = 490000;
  tune.bandwidth = 8;
  io_->status = static_cast<fe_status_t>(FE_TIMEDOUT);
  ASSERT_EQ(S_OK, terrestrial.ChangeChannel(tune));
  int32_t locked = 0, present = 0, strength = 0, quality = 0, settled = -1;
  // Read straight after the tune, before the DVB-T2 attempt is due. The frontend already says
  // timed out, but the search still counts as open.
  ASSERT_EQ(S_OK, terrestrial.GetSignalStatistics(&locked, &present, &strength, &quality, &settled));
  EXPECT_EQ(0, settled);
}

TEST_F(LinuxDvbTest, TapsTheWholeStreamAndReadsTuningBack) {
  AddAdapter(0, std::string(kUsbDevice) + "/1-3:1.0");
  CBdaGraph &graph = BuiltGraph(kNetworkDvbS, Devices().at(0).device_path);
  ASSERT_EQ(S_OK, graph.RunGraph(0));
  dmx_pes_filter_params filter = io_->PesFilter();
  // PIDs have 13 bits and end at 0x1fff; 0x2000 lies just above and asks the Linux demultiplexer
  // for the whole stream.
  EXPECT_EQ(0x2000, filter.pid);
  EXPECT_EQ(DMX_IN_FRONTEND, filter.input);
  EXPECT_EQ(DMX_OUT_TS_TAP, filter.output);
  EXPECT_EQ(DMX_PES_OTHER, filter.pes_type);
  EXPECT_TRUE(filter.flags & DMX_IMMEDIATE_START);
  std::vector<std::string> opened = io_->Opened();
  // The tap output sends its packets to the dvr node, so that is the one to read from, and it is
  // opened last.
  EXPECT_EQ(root_ + "/dev/dvb/adapter0/dvr0", opened.back());

  std::vector<uint8_t> ts = capture_test::MakeTransportStream(10, 10e6);
  io_->PushStream(ts);
  ASSERT_TRUE(capture_test::WaitFor([&] { return graph.PeekSampleLength() > 0; }));
  int32_t count = 0;
  uint8_t *buffer = nullptr;
  // The stream comes out as one sample of the full size, since the fake hands out the pushed chunk
  // in a single read.
  ASSERT_EQ(static_cast<int32_t>(ts.size()), graph.PopSample(&count, &buffer));
  EXPECT_EQ(ts, std::vector<uint8_t>(buffer, buffer + count));
  pemu_mem_free(buffer);

  TuneParameters tune;
  tune.frequency = 11778000;
  tune.polarisation = kBdaPolarisationLinearH;
  ASSERT_EQ(S_OK, graph.ChangeChannel(tune));
  TuneParameters read;
  ASSERT_EQ(S_OK, graph.GetTuningParameters(&read));
  EXPECT_EQ(kBdaModQpsk, read.modulation);
  EXPECT_EQ(27500, read.symbol_rate);
  EXPECT_EQ(kBdaRate3_4, read.inner_fec_rate);
  // The fake answers no property for voltage or polarisation, so this value has to come from the
  // last tune, while the three above are read from the frontend.
  EXPECT_EQ(kBdaPolarisationLinearH, read.polarisation);

  EXPECT_EQ(S_OK, graph.StopGraph());
  EXPECT_EQ(S_OK, graph.DestroyGraph());
  EXPECT_EQ(0u, io_->OpenCount());
}

// Keeps just the present flag of each notice, in order: 0 for gone, 1 for back. Notices may come
// from another thread than the one that waits for them, hence the mutex and the copy that Seen
// returns.
struct PresenceLog {
  std::mutex mutex;
  std::vector<uint32_t> present;
  static void Record(const ReceiverPresence &presence, void *context) {
    auto *log = static_cast<PresenceLog *>(context);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->present.push_back(presence.present);
  }
  std::vector<uint32_t> Seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return present;
  }
};

TEST_F(LinuxDvbTest, RenumberedAdapterKeepsItsDevicePath) {
  AddAdapter(0, std::string(kUsbDevice) + "/1-3:1.0");
  std::string path = Devices().at(0).device_path;
  PresenceLog log;
  graph_ = std::make_unique<CBdaGraph>(kNetworkDvbT, event_);
  graph_->SetPresenceCallback(&PresenceLog::Record, &log);
  ASSERT_EQ(S_OK, graph_->BuildGraph(path.c_str(), "fake", 0, kCaptureTypeSampleGrabber));
  ASSERT_EQ(S_OK, graph_->RunGraph(0));

  // Reads start to fail before the nodes disappear, so the graph meets the ENODEV that an
  // unplugged device gives.
  io_->FailReads(ENODEV);
  RemoveAdapter(0);
  ASSERT_TRUE(capture_test::WaitFor([&] { return log.Seen().size() == 1; }));
  EXPECT_EQ(0u, log.Seen()[0]);
  EXPECT_TRUE(Devices().empty());

  // Lifted before the adapter returns, so the new nodes are readable from the start.
  io_->FailReads(0);
  // The same USB port comes back as adapter1. Its path must not change, because it is made from
  // the ids, the port and the count within the device, and not from the system's number.
  AddAdapter(1, std::string(kUsbDevice) + "/1-3:1.0");
  ASSERT_EQ(1u, Devices().size());
  EXPECT_EQ(path, Devices()[0].device_path);
  ASSERT_TRUE(capture_test::WaitFor([&] { return log.Seen().size() == 2; }));
  EXPECT_EQ(1u, log.Seen()[1]);
  EXPECT_TRUE(graph_->ReceiverReinserted());

  // The graph is built and run again with the old path, which now has to lead to the nodes of
  // adapter1.
  ASSERT_EQ(S_OK, graph_->BuildGraph(path.c_str(), "fake", 0, kCaptureTypeSampleGrabber));
  ASSERT_EQ(S_OK, graph_->RunGraph(0));
  EXPECT_EQ(root_ + "/dev/dvb/adapter1/dvr0", io_->Opened().back());
}

// Counts the source's calls; presence itself is asked of the source.
class ChangeCountingSink : public CaptureSink {
 public:
  void OnSamples(const uint8_t *, int32_t) override {}
  // The counter is atomic because a source may call this from a thread of its own while the test
  // waits.
  void OnDeviceChange() override { ++changes; }
  int32_t QueuedSamples() override { return 0; }
  std::atomic<int> changes{0};
};

// An open source that reads nothing still tells of its device leaving and
// coming back, so nobody has to look on a timer; also when the folder of
// all adapters goes with the last one.
TEST_F(LinuxDvbTest, AnOpenSourceTellsOfItsDeviceLeavingAndComingBack) {
  // An upper limit for a wait that would otherwise hang, not a delay: the wait ends once its
  // condition holds.
  constexpr int kHangGuardMs = 30000;
  AddAdapter(0, std::string(kUsbDevice) + "/1-3:1.0");
  std::unique_ptr<CaptureSource> source;
  ASSERT_EQ(S_OK, backend_->CreateSource(Devices().at(0).device_path, &source));
  ChangeCountingSink sink;
  ASSERT_EQ(S_OK, source->Open(&sink));
  EXPECT_TRUE(source->TellsPresenceChanges());
  EXPECT_TRUE(source->Present());

  struct Step {
    const char *what;
    std::function<void()> change;
    bool present;
  };
  const Step steps[] = {
      {"adapter removed", [&] { RemoveAdapter(0); }, false},
      {"adapter back", [&] { AddAdapter(0, std::string(kUsbDevice) + "/1-3:1.0"); }, true},
      {"device folder removed", [&] {
         // RemoveAdapter leaves /dev/dvb in place, so the folder is deleted as well. The next
         // step's AddAdapter creates it again along with the adapter.
         RemoveAdapter(0);
         fs::remove_all(root_ + "/dev/dvb");
       }, false},
      {"device folder back", [&] { AddAdapter(0, std::string(kUsbDevice) + "/1-3:1.0"); }, true},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    // Taken before the change, so a notice that arrives while the step is still at work is
    // counted. The wait also asks for the expected presence, as an early notice may come while the
    // tree is half changed.
    int before = sink.changes.load();
    step.change();
    ASSERT_TRUE(capture_test::WaitFor(
        [&] { return sink.changes.load() > before && source->Present() == step.present; }, kHangGuardMs));
  }
  // Closed by hand while the sink is still there: locals are destroyed in reverse order, so the
  // sink would go before the source.
  source->Close();
  EXPECT_FALSE(source->TellsPresenceChanges());
}

TEST_F(LinuxDvbTest, UnlockedDvbTTriesDvbT2Once) {
  AddAdapter(0, std::string(kUsbDevice) + "/1-3:1.0");
  // Signal without lock is the state in which the second attempt is wanted.
  io_->status = static_cast<fe_status_t>(FE_HAS_SIGNAL);
  CBdaGraph &graph = BuiltGraph(kNetworkDvbT, Devices().at(0).device_path);
  ASSERT_EQ(S_OK, graph.RunGraph(0));
  TuneParameters tune;
  tune.frequency = 490000;
  tune.bandwidth = 8;
  ASSERT_EQ(S_OK, graph.ChangeChannel(tune));
  int32_t locked = 0, present = 0, strength = 0, quality = 0;
  ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  ASSERT_EQ(1u, io_->Tunes().size());
  // Long enough for the second attempt to fall due. The statistics call after it gives the source
  // an occasion to act on the missing lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  ASSERT_EQ(2u, io_->Tunes().size());
  std::vector<DvbProperty> first = io_->Tunes()[0], second = io_->Tunes()[1];
  // The second attempt repeats the tune with one difference, the delivery system; frequency,
  // bandwidth and the rest must be the same.
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i].cmd == DTV_DELIVERY_SYSTEM) {
      EXPECT_EQ(static_cast<uint32_t>(SYS_DVBT), first[i].data);
      EXPECT_EQ(static_cast<uint32_t>(SYS_DVBT2), second[i].data);
    } else {
      EXPECT_EQ(first[i], second[i]);
    }
  }
  // The same wait once more without a lock brings no third tune, so an empty channel is not tuned
  // over and over.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  EXPECT_EQ(2u, io_->Tunes().size());

  // A lock ends the fallback before it is due.
  io_->status = static_cast<fe_status_t>(FE_HAS_SIGNAL | FE_HAS_LOCK);
  ASSERT_EQ(S_OK, graph.ChangeChannel(tune));
  // This call sees the lock and so ends the fallback. Losing the lock afterwards does not bring it
  // back: the count is 3, two from before and this tune, and not 4.
  ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  io_->status = static_cast<fe_status_t>(FE_HAS_SIGNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  ASSERT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
  EXPECT_EQ(3u, io_->Tunes().size());
}

TEST_F(LinuxDvbTest, SecondFrontendWithoutItsOwnDemuxSharesTheFirst) {
  AddAdapter(0, kPciDevice);
  // frontend1 gets no demux1 or dvr1 beside it, so the nodes numbered 0 are the only ones it can
  // use.
  capture_test::WriteFile(root_ + "/dev/dvb/adapter0/frontend1", "");
  fs::create_directories(Sys("class/dvb/dvb0.frontend1"));
  fs::create_directory_symlink(Sys(kPciDevice), Sys("class/dvb/dvb0.frontend1/device"));
  std::vector<CaptureDeviceInfo> devices = Devices();
  ASSERT_EQ(2u, devices.size());
  EXPECT_EQ("a0fe1", DevicePathFrontend(devices[1].device_path));
  CBdaGraph &graph = BuiltGraph(kNetworkDvbC, devices[1].device_path);
  ASSERT_EQ(S_OK, graph.RunGraph(0));
  std::vector<std::string> opened = io_->Opened();
  // The last three opens belong to the running graph, in the order frontend, demultiplexer, dvr;
  // any before them come from the listing.
  ASSERT_GE(opened.size(), 3u);
  EXPECT_EQ(root_ + "/dev/dvb/adapter0/frontend1", opened[opened.size() - 3]);
  EXPECT_EQ(root_ + "/dev/dvb/adapter0/demux0", opened[opened.size() - 2]);
  EXPECT_EQ(root_ + "/dev/dvb/adapter0/dvr0", opened.back());
}

TEST_F(LinuxDvbTest, MissingDeviceFailsTheBuild) {
  graph_ = std::make_unique<CBdaGraph>(kNetworkDvbT, event_);
  // The path is well formed and names a registered backend, so the failure comes from finding no
  // such device in the tree.
  std::string path = MakeDevicePath("linuxdvb", "usb_vid_1&pid_2", "x", "a0fe0");
  EXPECT_EQ(E_FAIL, graph_->BuildGraph(path.c_str(), "fake", 0, kCaptureTypeSampleGrabber));
  EXPECT_FALSE(graph_->IsBuilt());
}

}  // namespace
