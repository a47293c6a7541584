// Damaged input: each kind of damage costs exactly the sections a decoder
// following ISO/IEC 13818-1 cannot recover, and nothing else.
#include <gtest/gtest.h>

#include "demux_test_support.h"

using namespace demux_test;

namespace {

// Feeds damaged transport streams to the demultiplexer and compares the delivered sections, in
// order, with those that should survive. Some tests take a whole stream from tsgen with one fault
// injected; the others assemble packets by hand. A filter's client is the address of an int, which
// delivered_to uses to pick out that filter's sections. The order is init_demux, then the filter,
// then the feed. Most hand-built streams open with sync_lead(), whose five packets are used up by
// the hunt for sync, so that the packets under test are demultiplexed from the first one on.
constexpr uint64_t kHuntPackets = PEMU_MPEG2_TS_RESYNC_PACKETS;

// The mask strips the error, unit start and priority flags from byte 1 and leaves the top five PID
// bits: bytes 0x41 0x81 give 0x0181.
uint16_t packet_pid(const uint8_t *p) { return static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]); }

// Occurrence number (among the PID's payload packets) of the first packet at
// or after `from` that continues a section without starting one.
uint32_t continuation_packet(const tsgen::Output &clean, uint16_t pid, uint64_t from) {
  // Counts from the beginning of the stream, not from `from`, because a fault's occurrence is
  // numbered over the whole stream.
  uint32_t occurrence = 0;
  for (uint64_t i = 0; i * 188 < clean.ts.size(); ++i) {
    const uint8_t *p = &clean.ts[i * 188];
    // Bit 0x10 says that the packet has payload; adaptation-only packets get no number.
    if (packet_pid(p) != pid || !(p[3] & 0x10)) continue;
    // Tested before the increment, so the result is zero-based: if the PID's payload packets are
    // starts at 190 and 205 and a continuation at 206, a `from` of 200 returns 2.
    if (i >= from && !(p[1] & 0x40)) return occurrence;
    ++occurrence;
  }
  ADD_FAILURE() << "no continuation packet";
  return 0;
}

struct FaultCase {
  const char *name;
  tsgen::FaultKind kind;
  uint16_t pid;
  // When true, the position is looked up in the undamaged stream and the `occurrence` column is
  // ignored.
  bool on_continuation;  // else `occurrence` as given
  uint32_t occurrence;
  // Compared with the generator's own damage marks, so a fault that missed its target fails the
  // test instead of passing unnoticed.
  bool loses_sections;
};

class DemuxFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DemuxFaultTest, LosesOnlyWhatTheDamageDestroys) {
  const FaultCase &c = GetParam();
  tsgen::Description d = compact_description();
  tsgen::Fault fault;
  fault.kind = c.kind;
  fault.pid = c.pid;
  // The lookup needs a stream without the fault, so it runs before d.faults is set. Starting at
  // packet 200 keeps the damage well behind the packets spent on the hunt.
  fault.occurrence = c.on_continuation ? continuation_packet(tsgen::generate(d), c.pid, 200) : c.occurrence;
  d.faults = {fault};
  tsgen::Output output = tsgen::generate(d);
  size_t damaged = 0;
  for (const tsgen::Section &s : output.sections) damaged += s.damaged;
  // Checks the test data, not the demultiplexer: the injected fault must have destroyed sections
  // exactly when the table row says so.
  EXPECT_EQ(damaged > 0, c.loses_sections);

  init_demux();
  int client = 0;
  ASSERT_EQ(add_every_section_filter(0, c.pid, &client), 1);
  feed_in_chunks(0, output.ts, 99);
  std::vector<Bytes> expected = expected_sections(output, c.pid, kHuntPackets);
  // Two empty lists would compare equal, so an empty expectation has to fail here.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(delivered_to(&client), expected);
}

// Occurrences are zero-based. On PID 0x14 that makes 0 a TDT, 1 a TOT, 2 a TDT and 3 a TOT, so the
// two rows for that PID hit one table each.
INSTANTIATE_TEST_SUITE_P(
    Faults, DemuxFaultTest,
    ::testing::Values(
        FaultCase{"PatCrcFlipDropped", tsgen::FaultKind::BadCrc, 0x0000, false, 6, true},
        FaultCase{"EitCrcFlipDropped", tsgen::FaultKind::BadCrc, 0x0012, false, 9, true},
        // Sections on PID 0x14 alternate TDT, TOT: the TDT has no CRC.
        FaultCase{"TdtFlipDeliveredAsIs", tsgen::FaultKind::BadCrc, 0x0014, false, 2, false},
        FaultCase{"TotCrcFlipDropped", tsgen::FaultKind::BadCrc, 0x0014, false, 3, true},
        FaultCase{"TransportErrorDropsItsSections", tsgen::FaultKind::TransportError, 0x0012, true, 0, true},
        FaultCase{"CounterJumpDropsSectionInProgress", tsgen::FaultKind::ContinuityJump, 0x0012, true, 0, true},
        FaultCase{"AdaptationOnlyPacketLosesNothing", tsgen::FaultKind::AdaptationOnly, 0x0012, true, 0, false},
        FaultCase{"DuplicatePacketLosesNothing", tsgen::FaultKind::Duplicate, 0x0012, true, 0, false},
        FaultCase{"DuplicatePatPacketDeliveredOnce", tsgen::FaultKind::Duplicate, 0x0000, false, 8, false}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

class DemuxDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_demux();
    ASSERT_EQ(add_every_section_filter(0, kPid, &client_), 1);
  }
  // As a signed char 0x81 is negative, so a PID put together from sign-extended bytes would come
  // out wrong and the filter would get nothing.
  static constexpr uint16_t kPid = 0x0181;  // low byte above 0x7F
  int client_ = 0;
};

TEST_F(DemuxDamageTest, StartMidPacketHuntsFiveAlignedPacketsThenDemultiplexes) {
  tsgen::Description d = compact_description();
  d.start_offset = 100;  // packet 0 is cut; packet 1 is the first whole one
  tsgen::Output output = tsgen::generate(d);
  // Starts over, because SetUp has already registered a filter on kPid that this test does not
  // want.
  init_demux();
  int client = 0;
  ASSERT_EQ(add_every_section_filter(0, 0x0012, &client), 1);
  feed(0, output.ts);
  // Packet 0 is the cut one and packets 1 to 5 go to the hunt, so sections count from packet 6.
  EXPECT_EQ(delivered_to(&client), expected_sections(output, 0x0012, 1 + kHuntPackets));
}

TEST_F(DemuxDamageTest, SectionHeaderSplitOverTwoPacketsIsReassembled) {
  // 1, 2 and 3 header bytes of the second section end the first packet.
  for (size_t header_bytes = 1; header_bytes <= 3; ++header_bytes) {
    SCOPED_TRACE(header_bytes);
    init_demux();
    ASSERT_EQ(add_every_section_filter(0, kPid, &client_), 1);
    // The first payload has 184 bytes: one pointer byte, 183 - n section bytes and n bytes of the
    // next header. With n = 1 the length field lies wholly in the next packet, with n = 2 it is
    // split, and with n = 3 the header is just complete.
    std::vector<Bytes> list = {make_section(0x4A, 1, 0, 183 - header_bytes), make_section(0x4A, 2, 0, 60),
                               make_section(0x4A, 3, 0, 40)};
    Bytes ts = sync_lead();
    append(ts, packetize(kPid, list));
    feed(0, ts);
    EXPECT_EQ(delivered_to(&client_), list);
  }
}

TEST_F(DemuxDamageTest, SectionContinuationBeginningWithPesStartCodeStaysASection) {
  Bytes section = make_section(0x42, 1, 0, 300);
  // The first packet carries the pointer byte and 183 section bytes, so index 183 opens the second
  // payload.
  section[183] = 0x00;  // first bytes of the second packet's payload
  section[184] = 0x00;
  section[185] = 0x01;
  // Must follow the three writes above; with the old CRC the section would be dropped for a
  // different reason.
  set_crc(section);
  Bytes ts = sync_lead();
  append(ts, packetize(kPid, {section}));
  feed(0, ts);
  ASSERT_EQ(delivered_to(&client_), std::vector<Bytes>{section});
  EXPECT_TRUE(packets().empty());
}

TEST_F(DemuxDamageTest, PesStartOnPidWithoutPesFilterTakesNoEntry) {
  Bytes pes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00};
  Bytes ts = sync_lead();
  // The first packet alone has the unit start flag; the other two are continuations that open with
  // the same PES prefix.
  for (uint8_t cc = 0; cc < 3; ++cc) append(ts, ts_packet(0x0300, cc == 0, cc, pes));
  feed(0, ts);
  EXPECT_TRUE(packets().empty());
  int client = 0;
  // The result is the number of users on the PID, so an entry made by the stream would turn this 1
  // into a 2.
  EXPECT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0300, &client), 1) << "an entry was left behind";
}

TEST_F(DemuxDamageTest, AdaptationOnlyPacketInsideASectionKeepsIt) {
  Bytes section = make_section(0x42, 1, 0, 400);
  // 400 section bytes and the pointer byte need three packets (2 * 184 = 368 is too few), so the
  // cut after the first one falls inside the section.
  Bytes packets_of_section = packetize(kPid, {section});
  Bytes ts = sync_lead();
  append(ts, Bytes(packets_of_section.begin(), packets_of_section.begin() + 188));
  append(ts, adaptation_only_packet(kPid, 9));  // its counter means nothing
  append(ts, Bytes(packets_of_section.begin() + 188, packets_of_section.end()));
  feed(0, ts);
  EXPECT_EQ(delivered_to(&client_), std::vector<Bytes>{section});
}

TEST_F(DemuxDamageTest, DuplicateIsDroppedAloneButARepeatedCounterBreaksTheSection) {
  Bytes section = make_section(0x42, 1, 0, 500);
  Bytes p = packetize(kPid, {section});
  auto packet = [&](int i) { return Bytes(p.begin() + 188 * i, p.begin() + 188 * (i + 1)); };

  Bytes twice = sync_lead();
  append(twice, packet(0));
  append(twice, packet(1));
  // One exact repeat is a legal duplicate under ISO/IEC 13818-1 and must not disturb the section
  // being collected.
  append(twice, packet(1));
  append(twice, packet(2));
  feed(0, twice);
  EXPECT_EQ(delivered_to(&client_), std::vector<Bytes>{section});

  init_demux();
  ASSERT_EQ(add_every_section_filter(0, kPid, &client_), 1);
  Bytes thrice = sync_lead();
  append(thrice, packet(0));
  // The third copy can no longer pass as the duplicate, so it counts as a break. The section in
  // progress is dropped, and packet 2 then continues nothing.
  for (int i = 0; i < 3; ++i) append(thrice, packet(1));
  append(thrice, packet(2));
  feed(0, thrice);
  EXPECT_TRUE(delivered_to(&client_).empty());
}

TEST_F(DemuxDamageTest, PacketSplitAcrossBuffersKeepsItsFullPid) {
  std::vector<Bytes> list = {make_section(0x4A, 1, 0, 150), make_section(0x4A, 2, 0, 250)};
  Bytes ts = sync_lead();
  append(ts, packetize(kPid, list));
  // The cuts fall after the sync byte, between the two PID bytes, after the PID, in the payload
  // and before the last byte.
  for (size_t split : {1u, 2u, 3u, 100u, 187u}) {
    SCOPED_TRACE(split);
    init_demux();
    ASSERT_EQ(add_every_section_filter(0, kPid, &client_), 1);
    // sync_lead() fills 5 * 188 = 940 bytes. With split 2 the head ends on the high PID bits and
    // the tail begins with 0x81.
    size_t cut = 5 * 188 + split;  // inside the first packet of the PID
    Bytes head(ts.begin(), ts.begin() + cut), tail(ts.begin() + cut, ts.end());
    feed(0, head);
    feed(0, tail);
    EXPECT_EQ(delivered_to(&client_), list);
  }
}

TEST_F(DemuxDamageTest, OneByteBuffersDoNotReadPastTheirEnd) {
  std::vector<Bytes> list = {make_section(0x4A, 1, 0, 150), make_section(0x4A, 2, 0, 900)};
  Bytes ts = sync_lead();
  append(ts, packetize(kPid, list));
  // Each byte is fed from a buffer of its own, so reading a header field ahead of its arrival
  // leaves that buffer, which a memory sanitizer can report.
  for (uint8_t byte : ts) {
    Bytes one{byte};
    feed(0, one);
  }
  EXPECT_EQ(delivered_to(&client_), list);
}

TEST_F(DemuxDamageTest, PointerOutsideThePacketIsDroppedAndTheNextUnitStartResyncs) {
  // The pointer is payload byte 0, so 184 would start the section at payload index 185, while the
  // last index is 183.
  Bytes bad = ts_packet(kPid, true, 0, {184});  // pointer 184: past the end
  // 0x31 announces an adaptation field, payload and counter 1. A field of 184 bytes would end at 4
  // + 1 + 184 = 189, one byte beyond the packet.
  Bytes bad_adaptation{0x47, static_cast<uint8_t>(0x40 | (kPid >> 8)), static_cast<uint8_t>(kPid), 0x31, 184};
  bad_adaptation.resize(188, 0xFF);
  Bytes good = make_section(0x4A, 7, 0, 100);
  Bytes ts = sync_lead();
  append(ts, bad);
  append(ts, bad_adaptation);
  // Counter 2 follows the 0 and 1 of the two bad packets, so no counter jump is mixed into this
  // test.
  append(ts, packetize(kPid, {good}, 2));
  feed(0, ts);
  EXPECT_EQ(delivered_to(&client_), std::vector<Bytes>{good});
}

TEST_F(DemuxDamageTest, StuffingAfterASectionEndsThePacket) {
  Bytes first = make_section(0x4A, 1, 0, 50);
  Bytes second = make_section(0x4A, 2, 0, 50);
  Bytes payload{0x00};
  append(payload, first);
  payload.push_back(0xFF);  // stuffing: the rest of the packet is ignored
  append(payload, second);
  Bytes ts = sync_lead();
  append(ts, ts_packet(kPid, true, 0, payload));
  append(ts, packetize(kPid, {second}, 1));
  feed(0, ts);
  // `second` was sent twice, once behind the stuffing byte and once in its own packet. A parser
  // that went on after the 0xFF would deliver three sections.
  EXPECT_EQ(delivered_to(&client_), (std::vector<Bytes>{first, second}));
}

TEST_F(DemuxDamageTest, GarbageAtTheStartOfABufferStartsANewHunt) {
  Bytes section = make_section(0x4A, 1, 0, 100);
  Bytes ts = sync_lead();
  append(ts, packetize(kPid, {section}, 0));
  feed(0, ts);
  ASSERT_EQ(delivered_to(&client_).size(), 1u);
  // Garbage without sync bytes, then five packets to hunt and one to keep.
  Bytes next(37, 0x00);
  // The garbage makes the demultiplexer hunt again, which uses up five more packets; without them
  // the section's packet would be lost to the hunt.
  append(next, sync_lead());
  append(next, packetize(kPid, {section}, 1));
  feed(0, next);
  EXPECT_EQ(delivered_to(&client_).size(), 2u);
  // Fewer bytes than a packet: nothing is found, nothing breaks.
  Bytes short_garbage(50, 0x11);
  feed(0, short_garbage);
  EXPECT_EQ(delivered_to(&client_).size(), 2u);
}

TEST_F(DemuxDamageTest, ResetDropsTheHalfPacketOfTheOldMultiplex) {
  Bytes section = make_section(0x4A, 1, 0, 100);
  Bytes ts = sync_lead();
  append(ts, packetize(kPid, {section}));
  // Ends 90 bytes into the section's packet, leaving a partial packet waiting for its other 98
  // bytes.
  feed(0, Bytes(ts.begin(), ts.begin() + 5 * 188 + 90));
  pemu_mpeg2_ts_reset(0);
  ASSERT_EQ(add_every_section_filter(0, kPid, &client_), 1);
  // If the 90 old bytes were still held, the start of this buffer would be taken for the rest of
  // that packet.
  feed(0, ts);  // the new multiplex starts on a packet boundary
  EXPECT_EQ(delivered_to(&client_), std::vector<Bytes>{section});
}

// A tuner's first block after a retune starts on a packet boundary: its
// first packets count (they hold the first PAT and PMT); a block that does
// not start with a sync byte is hunted as ever.
TEST_F(DemuxDamageTest, AfterAResetTheNewMultiplexCountsFromItsFirstPacket) {
  Bytes section = make_section(0x4A, 1, 0, 100);
  Bytes old_multiplex = sync_lead();
  append(old_multiplex, packetize(kPid, {section}));
  // Again leaves a partial packet behind, 188 - 90 = 98 bytes, which the reset has to discard.
  feed(0, Bytes(old_multiplex.begin(), old_multiplex.end() - 90));
  pemu_mpeg2_ts_reset(0);
  ASSERT_EQ(add_every_section_filter(0, kPid, &client_), 1);
  feed(0, packetize(kPid, {section}, 1));
  EXPECT_EQ(delivered_to(&client_), std::vector<Bytes>{section});

  pemu_mpeg2_ts_reset(0);
  ASSERT_EQ(add_every_section_filter(0, kPid, &client_), 1);
  Bytes unaligned(20, 0x00);
  append(unaligned, packetize(kPid, {section}, 2));
  // The buffer does not start with a sync byte, so its single packet falls to the hunt. The count
  // below stays at 1, the section delivered before this reset.
  feed(0, unaligned);
  EXPECT_EQ(delivered_to(&client_).size(), 1u);
}

TEST_F(DemuxDamageTest, CarriedTailWithoutSyncByteIsNotAPacket) {
  Bytes section = make_section(0x4A, 1, 0, 100);
  Bytes fake = packetize(kPid, {section});
  fake[0] = 0x00;  // a packet-sized tail that lost its sync byte
  Bytes first = sync_lead();
  // These 100 bytes are carried over to the next call, where 88 more make them as long as a
  // packet. The length alone must not be enough.
  append(first, Bytes(fake.begin(), fake.begin() + 100));
  feed(0, first);
  feed(0, Bytes(fake.begin() + 100, fake.end()));
  EXPECT_TRUE(delivered_to(&client_).empty());
}

TEST(DemuxPesTest, DuplicatesAreHeldBackAndPacketsAfterAGapStillDelivered) {
  init_demux();
  int client = 0;
  ASSERT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0200, &client), 1);
  Bytes start{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00};
  Bytes ts = sync_lead();
  // The second 1 repeats its predecessor and is held back. The step from 2 to 5 is a gap, yet 5 is
  // delivered, since PES packets are passed on one by one and not assembled here.
  uint8_t counters[] = {0, 1, 1, 2, 5, 6};
  for (size_t i = 0; i < sizeof counters; ++i) append(ts, ts_packet(0x0200, i == 0, counters[i], start));
  append(ts, adaptation_only_packet(0x0200, 6));
  feed(0, ts);
  std::vector<int> delivered;
  for (const DeliveredPacket &p : packets()) delivered.push_back(p.bytes[3] & 0x0F);
  EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 5, 6}));
}

TEST(DemuxBufferTest, NullBufferAndUnknownFrontendAreRefused) {
  init_demux();
  EXPECT_EQ(pemu_mpeg2_ts_handle_buffer(0, nullptr, 188), 1);
  uint8_t byte = 0x47;
  // Frontends are numbered from 0, so the count itself is the first number out of range.
  EXPECT_EQ(pemu_mpeg2_ts_handle_buffer(PEMU_MPEG2_TS_FRONTENDS, &byte, 1), 2);
  EXPECT_EQ(pemu_mpeg2_ts_handle_buffer(0, &byte, 0), 0);
}

}  // namespace
