// A real DVB adapter, when the machine has one: the Linux backend lists it,
// builds a graph on it and reads its signal statistics. Skipped otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tunewell/bda_graph.h"
#include "tunewell/linux_dvb.h"

using namespace tunewell;

namespace {

// Walks the Linux capture backend through a whole session on the first adapter found, from listing
// to destroying the graph. A machine without hardware, or one where the build fails, skips the
// test rather than failing it. The tune is only expected to be accepted, so the statistics are
// checked for their range and not for a lock.
TEST(DvbHardwareTest, ListsBuildsAndTunesARealAdapter) {
  if (::access("/dev/dvb", F_OK) != 0) GTEST_SKIP() << "no /dev/dvb on this machine";
  LinuxDvbBackend backend;
  std::vector<CaptureDeviceInfo> devices;
  ASSERT_EQ(S_OK, backend.ListDevices(&devices));
  if (devices.empty()) GTEST_SKIP() << "/dev/dvb holds no frontend";
  const CaptureDeviceInfo &device = devices[0];
  ASSERT_FALSE(device.network_types.empty()) << device.friendly_name;
  std::string base, instance;
  EXPECT_TRUE(SplitDevicePath(device.device_path, &base, &instance));

  pemu_cond event = nullptr;
  ASSERT_EQ(0, pemu_cond_init(&event));
  {
    CBdaGraph graph(device.network_types[0], event);
    HRESULT built = graph.BuildGraph(device.device_path.c_str(), device.friendly_name.c_str(), 0,
                                     kCaptureTypeSampleGrabber);
    if (Failed(built)) {
      pemu_cond_destroy(&event);
      GTEST_SKIP() << "the adapter is busy or not accessible";
    }
    ASSERT_EQ(S_OK, graph.RunGraph(0));
    TuneParameters tune;  // a common channel; lock is not expected everywhere
    // Both values are in kHz: 11778000 is 11.778 GHz for satellite, 474000 is 474 MHz for the
    // other types.
    tune.frequency = device.network_types[0] == kNetworkDvbS ? 11778000 : 474000;
    tune.bandwidth = 8;
    tune.symbol_rate = device.network_types[0] == kNetworkDvbS ? 27500 : 6900;
    EXPECT_EQ(S_OK, graph.ChangeChannel(tune));
    // Starting at -1 makes the lower range checks fail if strength or quality is left unwritten.
    int32_t locked = -1, present = -1, strength = -1, quality = -1;
    EXPECT_EQ(S_OK, graph.GetSignalStatistics(&locked, &present, &strength, &quality));
    EXPECT_GE(strength, 0);
    EXPECT_LE(strength, 100);
    EXPECT_GE(quality, 0);
    EXPECT_LE(quality, 100);
    EXPECT_EQ(S_OK, graph.StopGraph());
    EXPECT_EQ(S_OK, graph.DestroyGraph());
  }
  pemu_cond_destroy(&event);
}

}  // namespace
