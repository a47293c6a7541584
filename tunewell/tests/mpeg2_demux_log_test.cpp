// The demultiplexer and stream delivery write their log lines with the
// texts other tools grep for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <zemta/pemu_debug.h>

#include "demux_test_support.h"
#include "tunewell/stream_delivery.h"

using namespace demux_test;

namespace {

// Provokes each logged event once and searches the log file for its exact text. The fixture gives
// every test a fresh temporary directory, points the debug log at it and removes both afterwards.
// The single test first feeds a stream with a bad CRC and a missing packet, then overfills the
// filter and listener tables, and reads the log at the end.
void ignore_packet(const uint8_t *, int32_t, void *) {}

class DemuxLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *root = std::getenv("ZEMTA_TEST_TMP");
    std::string base = root ? root : "/tmp";
    // The result is ignored because the directory usually exists already; if it cannot be made,
    // mkdtemp fails below.
    mkdir(base.c_str(), 0755);
    dir_ = base + "/demux_log_XXXXXX";
    // mkdtemp writes the final name over the six X characters in place, so dir_ holds the real
    // path from here on.
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
    pemu_debug_set_data_directory(dir_.c_str());
    pemu_debug_set_level(PEMU_DEBUG_CATEGORY_ALL | PEMU_DEBUG_INFO | PEMU_DEBUG_WARN | PEMU_DEBUG_ERR |
                         PEMU_DEBUG_FILE);
    init_demux();
  }
  void TearDown() override {
    pemu_debug_set_level(0);
    pemu_debug_set_data_directory(nullptr);
    // The log has to go first, since rmdir removes nothing but an empty directory.
    std::remove((dir_ + "/debug.log").c_str());
    rmdir(dir_.c_str());
  }
  std::string log_text() {
    std::ifstream in(dir_ + "/debug.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string dir_;
};

TEST_F(DemuxLogTest, LinesCarryTheirFixedTexts) {
  int client = 0;
  ASSERT_EQ(add_every_section_filter(0, 0x0181, &client), 1);
  ASSERT_EQ(add_every_section_filter(0, 0x0000, &client), 1);
  Bytes bad_pat = make_section(0x00, 1, 0, 20);
  // One flipped bit in the last CRC byte leaves the length intact, so the section is complete and
  // fails on its CRC.
  bad_pat.back() ^= 1;
  Bytes ts = sync_lead();
  append(ts, packetize(0x0000, {bad_pat}));
  Bytes long_section = make_section(0x4A, 1, 0, 400);
  Bytes p = packetize(0x0181, {long_section});
  append(ts, Bytes(p.begin(), p.begin() + 188));
  // The 400-byte section takes three packets with counters 0, 1 and 2. Leaving out the middle one
  // gives cc=2 where 1 was expected.
  append(ts, Bytes(p.begin() + 2 * 188, p.end()));  // packet with counter 1 lost
  feed(0, ts);

  uint8_t filter[16] = {};
  for (int i = 0; i < PEMU_MPEG2_TS_FILTERS_PER_PID; ++i) {
    // Varies one byte so that the filters are distinct and fill the PID's table; 0xEE below is not
    // among the values used.
    filter[3] = static_cast<uint8_t>(i);
    pemu_mpeg2_ts_add_section_filter(0, 0x0012, filter, kZero, kZero, -1, &client);
  }
  filter[3] = 0xEE;
  EXPECT_EQ(pemu_mpeg2_ts_add_section_filter(0, 0x0012, filter, kZero, kZero, -1, &client), -1);
  EXPECT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0100, &client), 1);
  EXPECT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0100, &client), 2);
  EXPECT_EQ(add_every_section_filter(0, 0x1FFF, &client), -1);

  ASSERT_EQ(pemu_mpeg2_stream_init(), 0);
  // The <= adds one listener more than the table holds, which provokes the forwarding table
  // message.
  for (int i = 0; i <= PEMU_MPEG2_STREAM_LISTENERS; ++i) pemu_mpeg2_stream_listener_add(1, ignore_packet, nullptr);
  // All listeners were added under 1, so nothing is found under 2.
  pemu_mpeg2_stream_listener_remove(2, ignore_packet, nullptr);

  std::string text = log_text();
  // Looks for each text anywhere in the log; their order is not checked. The 940 bytes are the
  // five lead packets of 188.
  for (const char *expected : {
           "resyncing: got sync, discarding 940 bytes",
           "CRC check failed for table 0x00 (0), length 20 / ",
           "tsdemux: crc check failed, section ignored (0x0000/0x00)",
           "TS discontinuity pid=0x0181 cc=2 expected_cc=1",
           "Section filter for pid 0x0181 added (hit count -1), number_of_filters=1, i=0, debug_flag=FALSE ",
           "Too many section filters!",
           "Pes filter for pid 0x0100 added, number_of_filters=1, i=0, debug_flag=FALSE ",
           "flt: PES filter 0x0100 already exists!",
           "invalid pid: 0x00001fff",
           "No more space in forwarding table",
           "Cannot find entry in forwarding_table",
       })
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  // Listeners are not held by the fixture, so they would outlast this test if they were not
  // cleared here.
  pemu_mpeg2_clear_listeners();
}

}  // namespace
