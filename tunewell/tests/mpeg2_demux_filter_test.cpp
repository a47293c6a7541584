// Section and PES filters: matching, hit counts, reference counts, limits,
// results of the filter operations, the catch-all client and reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "demux_test_support.h"

using namespace demux_test;

namespace {

// Registers section and PES filters, sends small sections through the demultiplexer and checks who
// receives them and what the add and remove calls return. FilterTest wraps those calls and keeps
// the stream consistent between sends: which frontend has had its sync lead, and the next
// continuity counter of each PID. Adding returns the number of users now on the PID, removing a
// section filter returns how many remain, and -1 means refusal. The last test swaps in its own
// counting callbacks and changes filters on one thread while another feeds.
constexpr uint16_t kPid = 0x0012;
constexpr int kDepth = PEMU_MPEG2_TS_FILTER_DEPTH;

// Index 0 is compared with the table_id, and a later index i with section byte i + 2, because the
// two length bytes are skipped. Bits under a zero mask are ignored, so Vectors{} matches any
// section. Mode 1 asks for a difference in the masked bits instead of equality.
struct Vectors {
  uint8_t filter[kDepth] = {};
  uint8_t mask[kDepth] = {};
  uint8_t mode[kDepth] = {};
};

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override { init_demux(); }

  // A hit count of -1 means no limit; a positive one is the number of sections the filter may
  // still receive.
  int add(const Vectors &v, void *client, int32_t hits = -1, uint32_t pid = kPid, uint32_t frontend = 0) {
    return pemu_mpeg2_ts_add_section_filter(frontend, pid, v.filter, v.mask, v.mode, hits, client);
  }
  // A filter is found by its PID and its three vectors; the client plays no part.
  int remove(const Vectors &v, uint32_t pid = kPid, uint32_t frontend = 0) {
    return pemu_mpeg2_ts_remove_section_filter(frontend, pid, v.filter, v.mask, v.mode);
  }

  // Sends the sections on kPid, each in its own packet after a unit start.
  void send(const std::vector<Bytes> &list, uint32_t frontend = 0, uint16_t pid = kPid) {
    // The hunt happens once per frontend, so the five lead packets are sent with the first call
    // and then left out.
    Bytes ts = lead_sent_[frontend] ? Bytes{} : sync_lead();
    lead_sent_[frontend] = true;
    // The counter moves by one per section, which holds as long as a section fits into one packet:
    // at most 183 bytes after the pointer.
    for (const Bytes &s : list) append(ts, packetize(pid, {s}, cc_[pid]++));
    feed(frontend, ts);
  }

  bool lead_sent_[2] = {};
  // Kept per PID but not per frontend, so a test that sends one PID to both frontends would see
  // gaps in the counter.
  uint8_t cc_[0x2000] = {};
};

Vectors table_id_filter(uint8_t table_id) {
  Vectors v;
  v.filter[0] = table_id;
  v.mask[0] = 0xFF;
  return v;
}

// The DVB task's "version differs from v" filter.
Vectors version_not_filter(uint8_t table_id, uint8_t version) {
  Vectors v = table_id_filter(table_id);
  // Index 3 is section byte 5, where the version sits in bits 1 to 5; mask 0x3E leaves out the
  // current_next bit. For version 3 the filter byte is 6. A section of version 4 has 8 there,
  // which differs, so it matches.
  v.filter[3] = static_cast<uint8_t>(version << 1);
  v.mask[3] = 0x3E;
  v.mode[3] = 1;
  return v;
}

struct MatchCase {
  const char *name;
  Vectors vectors;
  Bytes section;
  bool delivered;
};

Vectors extension_filter(uint16_t extension) {
  Vectors v = table_id_filter(0x4E);
  // Indexes 1 and 2 are section bytes 3 and 4, the table_id_extension with its high byte first:
  // 999 becomes 0x03 and 0xE7.
  v.filter[1] = static_cast<uint8_t>(extension >> 8);
  v.filter[2] = static_cast<uint8_t>(extension);
  v.mask[1] = v.mask[2] = 0xFF;
  return v;
}

Vectors table_id_not(uint8_t table_id) {
  Vectors v = table_id_filter(table_id);
  v.mode[0] = 1;
  return v;
}

Vectors mode_without_mask() {
  Vectors v;
  // Asks for a difference at index 5 while the mask there is zero. No masked bit can differ, so
  // the filter rejects all sections.
  v.mode[5] = 1;
  return v;
}

Vectors section_number_filter(uint8_t number) {
  Vectors v;
  v.filter[4] = number;  // byte 6 of the section: section_number
  v.mask[4] = 0xFF;
  return v;
}

class FilterMatchTest : public FilterTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(FilterMatchTest, DeliversOnlyMatchingSections) {
  const MatchCase &c = GetParam();
  int client = 0;
  ASSERT_EQ(add(c.vectors, &client), 1);
  send({c.section});
  EXPECT_EQ(delivered_to(&client).size(), c.delivered ? 1u : 0u);
}

Bytes tdt() {
  // Length 5 plus the 3 header bytes gives 8. There is no extension, version or CRC, so a filter
  // must not need bytes that a section this short lacks.
  return Bytes{0x70, 0x70, 0x05, 0xEA, 0x1B, 0x08, 0x00, 0x00};
}

INSTANTIATE_TEST_SUITE_P(
    Matching, FilterMatchTest,
    ::testing::Values(
        MatchCase{"TableIdEqual", table_id_filter(0x4E), make_section(0x4E, 1, 0, 40), true},
        MatchCase{"TableIdOther", table_id_filter(0x4E), make_section(0x4F, 1, 0, 40), false},
        MatchCase{"TableIdNotEqualMode", table_id_not(0x4E), make_section(0x4F, 1, 0, 40), true},
        MatchCase{"TableIdNotEqualModeSame", table_id_not(0x4E), make_section(0x4E, 1, 0, 40), false},
        MatchCase{"ExtensionEqual", extension_filter(0x0101), make_section(0x4E, 0x0101, 0, 40), true},
        MatchCase{"ExtensionOther", extension_filter(0x0101), make_section(0x4E, 0x0102, 0, 40), false},
        MatchCase{"VersionDiffers", version_not_filter(0x42, 3), make_section(0x42, 1, 4, 40), true},
        MatchCase{"VersionSame", version_not_filter(0x42, 3), make_section(0x42, 1, 3, 40), false},
        MatchCase{"SectionNumberSkipsLengthBytes", section_number_filter(0), make_section(0x42, 1, 0, 40), true},
        MatchCase{"ModeUnderZeroMaskNeverMatches", mode_without_mask(), make_section(0x42, 1, 0, 40), false},
        MatchCase{"ShortTdtMatchesOnTableId", table_id_filter(0x70), tdt(), true}),
    [](const ::testing::TestParamInfo<MatchCase> &info) { return std::string(info.param.name); });

TEST_F(FilterTest, HitCountLimitsDeliveriesAndTheSpentFilterStays) {
  int once = 0, every = 0;
  Vectors pat = table_id_filter(0x00);
  ASSERT_EQ(add(pat, &once, 1, 0x0000), 1);
  ASSERT_EQ(add(table_id_filter(0x42), &every, -1), 1);
  // The three differ in their version, so the comparison below shows which of them used up the
  // single hit.
  std::vector<Bytes> pats = {make_section(0x00, 1, 0, 20), make_section(0x00, 1, 1, 20), make_section(0x00, 1, 2, 20)};
  send(pats, 0, 0x0000);
  std::vector<Bytes> sdts = {make_section(0x42, 1, 0, 30), make_section(0x42, 1, 1, 30), make_section(0x42, 1, 2, 30)};
  send(sdts);
  EXPECT_EQ(delivered_to(&once), std::vector<Bytes>{pats[0]});
  EXPECT_EQ(delivered_to(&every), sdts);
  // 0 is the number of filters left after a successful removal; a filter that vanished with its
  // last hit would give -1.
  EXPECT_EQ(remove(pat, 0x0000), 0) << "the spent filter is still registered";
}

TEST_F(FilterTest, SpentFilterDoesNotHideALaterMatchingOne) {
  int spent = 0, live = 0;
  ASSERT_EQ(add(table_id_filter(0x42), &spent, 1), 1);
  // The empty vectors match table 0x42 too, so the second section can move on to this filter once
  // the first has no hits left.
  ASSERT_EQ(add(Vectors{}, &live, -1), 2);
  std::vector<Bytes> sdts = {make_section(0x42, 1, 0, 30), make_section(0x42, 1, 1, 30)};
  send(sdts);
  EXPECT_EQ(delivered_to(&spent), std::vector<Bytes>{sdts[0]});
  EXPECT_EQ(delivered_to(&live), std::vector<Bytes>{sdts[1]});
}

TEST_F(FilterTest, FirstMatchingFilterTakesTheSection) {
  int first = 0, second = 0;
  ASSERT_EQ(add(table_id_filter(0x42), &first), 1);
  ASSERT_EQ(add(Vectors{}, &second), 2);
  // Table 0x42 matches both filters and goes to the one added first. Table 0x46 fails the first
  // filter and falls through to the second.
  send({make_section(0x42, 1, 0, 30), make_section(0x46, 1, 0, 30)});
  EXPECT_EQ(delivered_to(&first).size(), 1u);
  ASSERT_EQ(delivered_to(&second).size(), 1u);
  EXPECT_EQ(delivered_to(&second)[0][0], 0x46);
}

TEST_F(FilterTest, IdenticalAddsShareOneEntryAndCountTwice) {
  int client = 0;
  Vectors v = table_id_filter(0x42);
  EXPECT_EQ(add(v, &client), 1);
  // The same vectors on the same PID raise the user count of the existing entry, so it takes two
  // removals to get rid of it.
  EXPECT_EQ(add(v, &client), 2);
  send({make_section(0x42, 1, 0, 30)});
  EXPECT_EQ(delivered_to(&client).size(), 1u) << "one entry delivers once";
  EXPECT_EQ(remove(v), 1);
  send({make_section(0x42, 1, 1, 30)});
  EXPECT_EQ(delivered_to(&client).size(), 2u) << "the second user still gets sections";
  EXPECT_EQ(remove(v), 0);
  EXPECT_EQ(remove(v), -1) << "the slot is gone";
  send({make_section(0x42, 1, 2, 30)});
  EXPECT_EQ(delivered_to(&client).size(), 2u);
}

TEST_F(FilterTest, RemovingAnUnknownFilterFails) {
  int client = 0;
  EXPECT_EQ(remove(table_id_filter(0x42)), -1);
  ASSERT_EQ(add(table_id_filter(0x42), &client), 1);
  EXPECT_EQ(remove(table_id_filter(0x46)), -1);
  EXPECT_EQ(remove(table_id_filter(0x42)), 0);
}

TEST_F(FilterTest, SixtyFifthFilterOfAPidIsRefusedAndTheOthersKeepWorking) {
  int clients[PEMU_MPEG2_TS_FILTERS_PER_PID + 1] = {};
  for (int i = 0; i < PEMU_MPEG2_TS_FILTERS_PER_PID; ++i) {
    // The extension makes each filter distinct; identical vectors would share one entry and never
    // fill the table.
    Vectors v = extension_filter(static_cast<uint16_t>(i));
    ASSERT_EQ(add(v, &clients[i]), i + 1);
  }
  EXPECT_EQ(add(extension_filter(999), &clients[PEMU_MPEG2_TS_FILTERS_PER_PID]), -1);
  // Extension 63 belongs to the filter added last before the refusal, so the search must reach the
  // end of the full table.
  send({make_section(0x4E, 63, 0, 30)});
  EXPECT_EQ(delivered_to(&clients[63]).size(), 1u);
  // A freed entry is taken again.
  EXPECT_EQ(remove(extension_filter(10)), 63);
  // The removal left 63 filters, and the one refused before now brings the count back to 64.
  EXPECT_EQ(add(extension_filter(999), &clients[PEMU_MPEG2_TS_FILTERS_PER_PID]), 64);
}

TEST_F(FilterTest, HundredTwentyNinthPidIsRefused) {
  int client = 0;
  for (uint32_t pid = 0x100; pid < 0x100 + PEMU_MPEG2_TS_PID_SLOTS; ++pid)
    ASSERT_EQ(add(Vectors{}, &client, -1, pid), 1);
  // The loop has taken PIDs 0x100 to 0x17F, one slot each. Filters for a PID that already has a
  // slot would not run into this limit.
  EXPECT_EQ(add(Vectors{}, &client, -1, 0x1000), -1);
  // The refused add left nothing behind: removing one PID makes room for it.
  EXPECT_EQ(remove(Vectors{}, 0x100), 0);
  EXPECT_EQ(add(Vectors{}, &client, -1, 0x1000), 1);
}

TEST_F(FilterTest, BadArgumentsAreRefused) {
  Vectors v;
  EXPECT_EQ(add(v, nullptr), -1);
  int client = 0;
  // 0x1FFF is the PID of null packets, and 0x2000 no longer fits the 13 bits of a PID.
  EXPECT_EQ(add(v, &client, -1, 0x1FFF), -1);
  EXPECT_EQ(add(v, &client, -1, 0x2000), -1);
  EXPECT_EQ(add(v, &client, -1, kPid, PEMU_MPEG2_TS_FRONTENDS), -1);
  EXPECT_EQ(pemu_mpeg2_ts_add_section_filter(0, kPid, nullptr, v.mask, v.mode, -1, &client), -1);
  EXPECT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x1FFF, &client), -1);
}

TEST_F(FilterTest, PesFilterReferenceCounting) {
  int client = 0;
  int32_t count = 99;
  EXPECT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0200, &client), 1);
  EXPECT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0200, &client), 2);
  EXPECT_EQ(pemu_mpeg2_ts_remove_pes_filter(0, 0x0200, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(pemu_mpeg2_ts_remove_pes_filter(0, 0x0200, &count), 0);
  EXPECT_EQ(count, 0);
  // Removing a PES filter returns a status, 0 or 1, and hands the count back through the pointer.
  // With nothing to remove the count is set to -1.
  EXPECT_EQ(pemu_mpeg2_ts_remove_pes_filter(0, 0x0200, &count), 1);
  EXPECT_EQ(count, -1);
}

TEST_F(FilterTest, ResultsCountTheOtherKindOfFilterOnThePid) {
  int client = 0;
  int32_t count = 0;
  EXPECT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0000, &client), 1);
  EXPECT_EQ(add(table_id_filter(0x00), &client, 1, 0x0000), 2);
  // Two PES users and one section filter make 3, although the PID has a single PES entry.
  EXPECT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0000, &client), 3);
  EXPECT_EQ(pemu_mpeg2_ts_remove_pes_filter(0, 0x0000, &count), 0);
  // Not the same sum that an add returns: one PES user and one section filter remain, yet the
  // count is 1. It includes the section filter after the last PES user has gone, as the next
  // removal shows.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(pemu_mpeg2_ts_remove_pes_filter(0, 0x0000, &count), 0);
  EXPECT_EQ(count, 1) << "the PID still carries sections";
  EXPECT_EQ(remove(table_id_filter(0x00), 0x0000), 0);
  EXPECT_EQ(pemu_mpeg2_ts_remove_pes_filter(0, 0x0000, nullptr), 1);
}

TEST_F(FilterTest, PesTableHoldsHundredTwentyEightPids) {
  int client = 0;
  for (uint32_t pid = 0x100; pid < 0x100 + PEMU_MPEG2_TS_PES_ENTRIES; ++pid)
    ASSERT_EQ(pemu_mpeg2_ts_add_pes_filter(0, pid, &client), 1);
  EXPECT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x1000, &client), -1);
  // The PES table is shared by the frontends: frontend 0 has filled it, so frontend 1 is refused
  // even its first entry.
  EXPECT_EQ(pemu_mpeg2_ts_add_pes_filter(1, 0x100, &client), -1);
}

TEST_F(FilterTest, FiltersBelongToTheirFrontend) {
  int zero = 0, one = 0;
  ASSERT_EQ(add(Vectors{}, &zero, -1, kPid, 0), 1);
  // Returns 1 and not 2, because users are counted per frontend as well as per PID.
  ASSERT_EQ(add(Vectors{}, &one, -1, kPid, 1), 1);
  send({make_section(0x42, 1, 0, 30)}, 1);
  EXPECT_TRUE(delivered_to(&zero, 0).empty());
  EXPECT_EQ(delivered_to(&one, 1).size(), 1u);
}

TEST_F(FilterTest, CatchAllTakesEverySectionOfEveryPid) {
  int catch_all = 0, filtered = 0;
  ASSERT_EQ(add(table_id_filter(0x4E), &filtered), 1);
  Vectors none;
  EXPECT_EQ(add(none, &catch_all, -1, PEMU_MPEG2_TS_CATCH_ALL_PID), 1);
  send({make_section(0x4E, 1, 0, 30)});
  send({make_section(0x42, 1, 0, 30)}, 0, 0x0011);
  EXPECT_EQ(delivered_to(&catch_all).size(), 2u);
  // While the catch-all client is registered it takes matching sections away from ordinary
  // filters; they get them again after its removal.
  EXPECT_TRUE(delivered_to(&filtered).empty());
  EXPECT_EQ(remove(none, PEMU_MPEG2_TS_CATCH_ALL_PID), 0);
  send({make_section(0x4E, 1, 1, 30)});
  send({make_section(0x42, 1, 1, 30)}, 0, 0x0011);
  EXPECT_EQ(delivered_to(&filtered).size(), 1u);
  EXPECT_EQ(delivered_to(&catch_all).size(), 2u);
}

TEST_F(FilterTest, ResetLeavesNoLiveFilterInAFreedSlot) {
  int stale = 0, fresh = 0, pes = 0;
  ASSERT_EQ(add(Vectors{}, &stale, -1, 0x0100), 1);
  ASSERT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0300, &pes), 1);
  pemu_mpeg2_ts_reset(0);
  // The freed slot is taken by another PID; the old filter must not come back.
  ASSERT_EQ(add(table_id_filter(0x42), &fresh, -1, 0x0101), 1);
  lead_sent_[0] = false;
  // Table 0x46 does not match the new filter. If the old match-all filter were still live in the
  // reused slot, it would take this section.
  send({make_section(0x46, 1, 0, 30)}, 0, 0x0101);
  send({make_section(0x42, 1, 0, 30)}, 0, 0x0100);
  EXPECT_TRUE(delivered_to(&stale).empty());
  EXPECT_TRUE(delivered_to(&fresh).empty());
  EXPECT_EQ(remove(Vectors{}, 0x0100), -1);
  EXPECT_EQ(remove(table_id_filter(0x42), 0x0101), 0);
  // An active PES filter survives the retune.
  EXPECT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0300, &pes), 2);
}

TEST_F(FilterTest, RemoveAllFreesEverything) {
  int client = 0;
  ASSERT_EQ(add(Vectors{}, &client), 1);
  ASSERT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0300, &client), 1);
  EXPECT_EQ(pemu_mpeg2_ts_remove_all(), 0);
  EXPECT_EQ(remove(Vectors{}), -1);
  // Returns 1, a first user; had the old PES entry survived, this would be 2.
  EXPECT_EQ(pemu_mpeg2_ts_add_pes_filter(0, 0x0300, &client), 1);
}

// Counts what the demultiplexer delivers while filters change: every
// section must be whole and on the filtered PID, every packet a packet of
// the PES filter's PID. The sections of `kept` are kept.
struct ChurnLog {
  // The counters are atomic because the callbacks run on the feeding thread while the test thread
  // changes filters.
  std::atomic<long> sections{0};
  std::atomic<long> packets{0};
  std::atomic<long> strays{0};
  std::mutex mutex;
  std::vector<Bytes> kept;
};
// The callbacks reach the log through this pointer, so it must be set before the first feed and
// stay valid until the last one is over.
ChurnLog *g_churn = nullptr;
// Its address marks the filter whose sections are stored; sections for other clients are just
// counted.
int g_kept_client = 0;

void count_section(uint32_t frontend, uint16_t pid, const uint8_t *data, int32_t length, void *client) {
  // The length test comes first so that data[1] and data[2] can be read. The length field counts
  // what follows the first three bytes: 27 in the field must arrive as 30.
  bool whole = length >= 3 && (((data[1] & 0x0F) << 8) | data[2]) + 3 == length;
  if (frontend != 0 || pid != kPid || !whole) ++g_churn->strays;
  ++g_churn->sections;
  if (client != &g_kept_client) return;
  std::lock_guard<std::mutex> hold(g_churn->mutex);
  g_churn->kept.emplace_back(data, data + length);
}

void count_packet(uint32_t frontend, uint32_t pid, const uint8_t *data, int32_t length, void *) {
  if (frontend != 0 || pid != 0x0101 || length != 188 || data[0] != 0x47) ++g_churn->strays;
  ++g_churn->packets;
}

// Filters come and go on one thread while another feeds the stream (under
// the sanitizers this shows any table change racing the packet path);
// nothing false is delivered meanwhile and the tables work afterwards.
TEST_F(FilterTest, FilterChangesWhileAStreamIsFed) {
  ChurnLog log;
  g_churn = &log;
  // Replaces the callbacks set up by SetUp, so from here deliveries go to the log and delivered_to
  // no longer sees them.
  pemu_mpeg2_ts_init(count_section, count_packet);
  tsgen::Output output = tsgen::generate(compact_description());
  std::atomic<bool> stop{false};
  std::atomic<int> feeds{0};
  std::thread writer([&] {
    while (!stop) {
      feed(0, output.ts);
      ++feeds;
    }
  });
  int client = 0;
  for (int round = 0; round < 200; ++round) {
    // EXPECT and not ASSERT while the writer runs: a fatal failure would return from the test with
    // the thread still joinable, and its destructor would call std::terminate. The result 1 also
    // shows that the last round left nothing behind.
    EXPECT_EQ(1, add(Vectors{}, &client, -1, kPid));
    EXPECT_EQ(1, pemu_mpeg2_ts_add_pes_filter(0, 0x0101, &client));
    // True in rounds 0, 50, 100 and 150.
    bool retuned = round % 50 == 0;
    if (retuned) {
      EXPECT_EQ(0, pemu_mpeg2_ts_reset(0));
    }
    EXPECT_EQ(retuned ? -1 : 0, remove(Vectors{}, kPid));  // a retune took the section filter
    // The reset does not take PES filters, so this removal is needed in each round, retuned or
    // not.
    pemu_mpeg2_ts_remove_pes_filter(0, 0x0101, nullptr);
  }
  // The writer feeds the stream once more at least, with no filter left.
  int fed = feeds.load();
  while (feeds.load() < fed + 2) std::this_thread::yield();
  stop = true;
  writer.join();
  EXPECT_EQ(0, log.strays.load());
  // Read after the join, when no callback can run any more; the next feed must leave both numbers
  // as they are.
  long sections = log.sections.load(), packets = log.packets.load();

  // Without filters nothing comes; a new filter gets every section.
  feed(0, output.ts);
  EXPECT_EQ(sections, log.sections.load());
  EXPECT_EQ(packets, log.packets.load());
  ASSERT_EQ(1, add(Vectors{}, &g_kept_client, -1, kPid));
  // Each feed starts the same stream again, so counters can jump where two runs meet and a section
  // there can be lost. Two runs still yield at least one full set, which is why the size below is
  // a lower bound and the contents are checked one by one.
  feed(0, output.ts);
  feed(0, output.ts);
  std::vector<Bytes> once = expected_sections(output, kPid, 0);
  ASSERT_FALSE(once.empty());
  std::lock_guard<std::mutex> hold(log.mutex);
  EXPECT_GE(log.kept.size(), once.size());
  for (const Bytes &section : log.kept) EXPECT_NE(once.end(), std::find(once.begin(), once.end(), section));
  EXPECT_EQ(0, log.strays.load());
  // The log is a local of this test, so the global must not keep pointing at it.
  g_churn = nullptr;
}

}  // namespace
