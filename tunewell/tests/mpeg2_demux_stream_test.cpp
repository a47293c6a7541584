// Sections of generated streams come out of the demultiplexer whole and in
// order, however the stream is cut into buffers and whichever frontend it
// arrives on.
#include <gtest/gtest.h>

#include <map>

#include "demux_test_support.h"

using namespace demux_test;

namespace {

// The first buffer after init hunts for sync and consumes five packets.
constexpr uint64_t kHuntPackets = PEMU_MPEG2_TS_RESYNC_PACKETS;

// The multi-frontend, chunking and padding tests compare results PID by PID over this list.
// OneBufferGivesTheGeneratorsSectionsPerFilter also fails on a listed PID without sections, so a
// PID added here needs data in compact_description().
const std::vector<uint16_t> kSectionPids = {0x0000, 0x0100, 0x0200, 0x0300, 0x0010, 0x0011, 0x0012, 0x0014};

class DemuxStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { init_demux(); }

  // One client per PID: the address of its entry in `clients_`.
  void filter_every_pid(uint32_t frontend) {
    // The client pointer is the address of a map entry, which std::map keeps in place while other
    // entries are inserted, so it still identifies the PID when the results are read back.
    for (uint16_t pid : kSectionPids) ASSERT_EQ(add_every_section_filter(frontend, pid, &clients_[frontend][pid]), 1);
  }

  std::map<uint16_t, std::vector<Bytes>> delivered_per_pid(uint32_t frontend) {
    std::map<uint16_t, std::vector<Bytes>> out;
    for (uint16_t pid : kSectionPids) out[pid] = delivered_to(&clients_[frontend][pid], frontend);
    return out;
  }

  std::map<uint16_t, std::vector<Bytes>> expected_per_pid(const tsgen::Output &output) {
    std::map<uint16_t, std::vector<Bytes>> out;
    // Sections lost to the sync hunt are left out of the expectation. The looped test passes 0
    // here instead, since its second pass has no hunt.
    for (uint16_t pid : kSectionPids) out[pid] = expected_sections(output, pid, kHuntPackets);
    return out;
  }

  // Keyed by frontend, then PID. The stored ints are never read by these tests; their addresses
  // tell the clients apart.
  std::map<uint32_t, std::map<uint16_t, int>> clients_;
};

TEST_F(DemuxStreamTest, OneBufferGivesTheGeneratorsSectionsPerFilter) {
  tsgen::Output output = tsgen::generate(compact_description());
  filter_every_pid(0);
  feed(0, output.ts);

  auto expected = expected_per_pid(output);
  auto delivered = delivered_per_pid(0);
  for (uint16_t pid : kSectionPids) {
    EXPECT_FALSE(expected[pid].empty()) << "pid " << pid;
    EXPECT_EQ(delivered[pid], expected[pid]) << "pid " << pid;
  }
  // The stream holds what the comparison is meant to cover.
  bool big = false, multi_packet = false;
  // A 188-byte packet has a 4-byte header, so at most 184 bytes are payload: a section above 184
  // bytes has to be put together from several packets.
  for (const Bytes &s : delivered[0x12]) {
    big |= s.size() == 4096;
    multi_packet |= s.size() > 184;
  }
  EXPECT_TRUE(big) << "the 4096-byte section was not delivered";
  EXPECT_TRUE(multi_packet);
  // The first byte of a section is its table id, and 0x70 is the Time and Date Table that DVB
  // carries on PID 0x14.
  EXPECT_EQ(delivered[0x14].front()[0], 0x70);
}

TEST_F(DemuxStreamTest, RandomChunksGiveTheSameSectionsAsOneBuffer) {
  tsgen::Output output = tsgen::generate(compact_description());
  auto expected = expected_per_pid(output);
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 0xC0FFEEu}) {
    SCOPED_TRACE(seed);
    // Each seed needs a fresh demultiplexer: the expectation leaves out the hunt packets, and a
    // demultiplexer still in sync from the previous seed would deliver those sections too.
    init_demux();
    filter_every_pid(0);
    feed_in_chunks(0, output.ts, seed);
    EXPECT_EQ(delivered_per_pid(0), expected);
  }
}

TEST_F(DemuxStreamTest, PaddedStreamWithNullPacketsGivesTheSameSections) {
  tsgen::Description d = compact_description();
  // Null packets shift the packet numbers of the real ones, so the expectation is taken from this
  // output and not from an unpadded one.
  d.pad_with_null_packets = true;
  d.bitrate = 30000000;
  tsgen::Output output = tsgen::generate(d);
  filter_every_pid(0);
  feed_in_chunks(0, output.ts, 77);
  EXPECT_EQ(delivered_per_pid(0), expected_per_pid(output));
}

TEST_F(DemuxStreamTest, SeveralSectionsInOnePacketAreAllFound) {
  tsgen::Output output = tsgen::generate(compact_description());
  std::map<uint64_t, int> sections_ending_in_packet;
  // Two sections with the same last_packet end inside one packet. The assertion below stops the
  // test from passing on a stream that has no such packet.
  for (const tsgen::Section &s : output.sections) ++sections_ending_in_packet[s.last_packet];
  int crowded = 0;
  for (const auto &entry : sections_ending_in_packet) crowded += entry.second >= 2;
  ASSERT_GT(crowded, 0);
  filter_every_pid(0);
  feed(0, output.ts);
  EXPECT_EQ(delivered_per_pid(0), expected_per_pid(output));
}

TEST_F(DemuxStreamTest, TwoFrontendsInterleavingBuffersGetOnlyTheirOwnSections) {
  tsgen::Description first = compact_description();
  tsgen::Description second = compact_description();
  // Both streams use the same PIDs, so these differences in content are what makes a section that
  // strays to the other frontend show up as a mismatch.
  second.network.transport_stream_id = 2;
  second.version = 7;
  second.services[0].name = "Other multiplex";
  second.big_section = false;
  tsgen::Output a = tsgen::generate(first);
  tsgen::Output b = tsgen::generate(second);
  filter_every_pid(0);
  filter_every_pid(1);

  std::vector<size_t> chunks_a = random_chunks(a.ts.size(), 11);
  std::vector<size_t> chunks_b = random_chunks(b.ts.size(), 12);
  size_t ia = 0, ib = 0, pa = 0, pb = 0;
  // The frontends take turns, one chunk each, until both lists are used up; the longer list
  // finishes alone. Partial sections of both streams are therefore open at the same time.
  while (ia < chunks_a.size() || ib < chunks_b.size()) {
    if (ia < chunks_a.size()) {
      // The chunk is a copy that dies at the end of this block, so whatever the demultiplexer
      // needs for a section that goes on in the next buffer it must have stored itself.
      Bytes chunk(a.ts.begin() + pa, a.ts.begin() + pa + chunks_a[ia]);
      pemu_mpeg2_ts_handle_buffer(0, chunk.data(), static_cast<uint32_t>(chunk.size()));
      pa += chunks_a[ia++];
    }
    if (ib < chunks_b.size()) {
      Bytes chunk(b.ts.begin() + pb, b.ts.begin() + pb + chunks_b[ib]);
      pemu_mpeg2_ts_handle_buffer(1, chunk.data(), static_cast<uint32_t>(chunk.size()));
      pb += chunks_b[ib++];
    }
  }
  EXPECT_EQ(delivered_per_pid(0), expected_per_pid(a));
  EXPECT_EQ(delivered_per_pid(1), expected_per_pid(b));
}

TEST_F(DemuxStreamTest, PesFilterDeliversEveryPacketOfItsPidOnly) {
  tsgen::Output output = tsgen::generate(compact_description());
  int client = 0;
  ASSERT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0101, &client), 1);
  feed_in_chunks(0, output.ts, 5);

  size_t expected = 0;
  // Counting starts after the hunt, at byte 5 * 188 = 940, and a trailing partial packet is left
  // out.
  for (size_t i = kHuntPackets * 188; i + 188 <= output.ts.size(); i += 188) {
    const uint8_t *p = &output.ts[i];
    // Bit 0x10 says that the packet has a payload; packets with an adaptation field alone are not
    // expected at the client.
    bool has_payload = (p[3] & 0x10) != 0;
    // The PID is the low 5 bits of byte 1 followed by byte 2: 0x41 0x01 gives (0x01 << 8) | 0x01 =
    // 0x0101.
    if ((((p[1] & 0x1F) << 8) | p[2]) == 0x0101 && has_payload) ++expected;
  }
  ASSERT_GT(expected, 100u);
  ASSERT_EQ(packets().size(), expected);
  for (const DeliveredPacket &p : packets()) {
    EXPECT_EQ(p.pid, 0x0101u);
    EXPECT_EQ(p.client, &client);
    EXPECT_EQ(p.bytes.size(), 188u);
  }
  EXPECT_TRUE(sections().empty());
  // Starting from 5 proves that the call writes the remaining count.
  int32_t count = 5;
  EXPECT_EQ(pemu_mpeg2_ts_remove_pes_filter(0, 0x0101, &count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(DemuxStreamTest, LoopedStreamReplaysWithoutLosingSections) {
  tsgen::Description d = compact_description();
  d.loop = true;
  tsgen::Output output = tsgen::generate(d);
  filter_every_pid(0);
  feed(0, output.ts);
  size_t after_first = sections().size();
  feed(0, output.ts);
  // The second pass starts in sync with running counters: nothing is lost.
  size_t second_pass = sections().size() - after_first;
  size_t all = 0;
  // The first-packet argument is 0 because the second pass is already in sync, so the sections in
  // the first five packets count as well.
  for (uint16_t pid : kSectionPids) all += expected_sections(output, pid, 0).size();
  EXPECT_EQ(second_pass, all);
}

}  // namespace
