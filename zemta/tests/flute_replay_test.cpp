// Sessions fed from recorded captures: reassembly in memory and on disk
// and what hostile senders try (symbols outside the object, paths out of
// the session directory, huge lengths, gzip bombs, huge FDTs).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "flute_sender.h"
#include "flute_test_support.h"
#include "zemta/pemu_flute.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"

namespace {

using flute_sender::Header;
using flute_test::Bytes;
using flute_test::Received;

constexpr uint32_t kQueue = 42;

// Each test gets its own scratch directory and an empty queue, feeds a recorded capture through
// replay() and judges the events and files that result. The data directory setting and the queue
// number outlive a single test, so TearDown has to undo both.
class FluteReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = flute_test::make_scratch("flute-replay");
    // Stops here on failure, because an empty scratch_ would make the data directory "/data" at
    // the root of the file system.
    ASSERT_FALSE(scratch_.empty());
    data_ = scratch_ + "/data";
    std::filesystem::create_directories(data_);
    pemu_flute_set_data_directory(data_.c_str());
    ASSERT_EQ(0, pemu_msg_queue_create(kQueue));
  }

  void TearDown() override {
    // Draining reads from the queue, so it has to come before the queue is removed. Some tests
    // leave events unread.
    flute_test::drain(kQueue);
    pemu_msg_queue_remove(kQueue);
    // The setting would otherwise still point into the scratch directory that is deleted just
    // below.
    pemu_flute_set_data_directory("");
    // With an error_code the removal reports a failure through it instead of throwing out of
    // TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  std::vector<Received> replay(uint32_t flags, const std::vector<Bytes> &datagrams) {
    pemu_flute_session_start_request request = flute_test::start_request(kQueue, flags, "239.9.9.9", "4000", 7);
    Bytes recorded = flute_test::capture(datagrams);
    // This has to be an EXPECT, as the ASSERT macros return without a value and do not compile in
    // a function that returns a vector.
    EXPECT_EQ(0, pemu_flute_session_replay(&request, reinterpret_cast<const uint8_t *>(recorded.data()),
                                           recorded.size()));
    std::vector<Received> events;
    Received r;
    while (flute_test::receive(kQueue, &r, 0)) events.push_back(r);
    return events;
  }

  // The closing slash matters to callers: they append file names directly, and the prefix check on
  // written files would otherwise also accept a sibling directory whose name merely starts the
  // same way.
  std::string session_directory() const { return data_ + "/1/flute/239.9.9.9_4000_7/"; }

  std::string scratch_, data_;
};

// Returns the first match, or nullptr when there is none. The pointer leads into the vector, so it
// goes stale as soon as the caller assigns new events to it.
const Received *find(const std::vector<Received> &events, uint32_t toi, uint32_t state) {
  for (const Received &r : events)
    if (flute_test::is_object_event(r) && r.object.toi == toi && r.object.state == state) return &r;
  return nullptr;
}

// The instance number tells a new FDT from a repetition of an old one, so tests that send a
// second, different FDT pass 2. The attributes go on the FDT-Instance element and not on a file.
std::vector<Bytes> with_fdt(const std::vector<flute_sender::File> &files, int instance = 1,
                            const std::string &instance_attributes = "") {
  return flute_sender::fdt_packets(Header{}, instance, flute_sender::fdt_xml(files, instance_attributes));
}

void append(std::vector<Bytes> *to, const std::vector<Bytes> &more) { to->insert(to->end(), more.begin(), more.end()); }

// Neither of these two sets asks for announcements. Tests that count or inspect them add
// PEMU_FLUTE_FLAG_ANNOUNCE.
constexpr uint32_t kMemory = PEMU_FLUTE_FLAG_RECEIVE_ALL | PEMU_FLUTE_FLAG_STORE_MEMORY;
constexpr uint32_t kFiles = PEMU_FLUTE_FLAG_RECEIVE_ALL | PEMU_FLUTE_FLAG_STORE_FILES;

TEST_F(FluteReplay, SymbolsOutsideTheObjectAreDroppedNeverWritten) {
  const Bytes data = flute_test::random_bytes(5000, 5);
  Header h;
  h.toi = 1;
  // A single packet made by hand cannot show how long the object is, so the length has to be set
  // here for the bad packets to describe the same object as the good ones.
  h.transfer_length = data.size();
  std::vector<Bytes> packets = with_fdt({{1, "Content-Location=\"o\""}});
  const Bytes junk(1024, 'J');
  // Blocks of 5000/1024 -> 5 symbols in one block.
  packets.push_back(flute_sender::packet(h, 1, 0, junk));       // block past the end
  packets.push_back(flute_sender::packet(h, 0, 5, junk));       // symbol past the block
  packets.push_back(flute_sender::packet(h, 0xFFFF, 0xFFFF, junk));
  // Symbol 0 of this object has to be 1024 bytes. If these five were accepted, its place would
  // count as filled while most of it was still missing.
  packets.push_back(flute_sender::packet(h, 0, 0, "short"));    // shorter than its place
  Header other = h;
  other.transfer_length = 100;  // disagrees with the first FTI
  packets.push_back(flute_sender::packet(other, 0, 1, Bytes(100, 'X')));
  // The proper packets come last on purpose. A bad packet that was stored or that claimed a place
  // earlier would then spoil the comparison of the whole object at the end.
  append(&packets, flute_sender::object_packets(h, data));
  std::vector<Received> events = replay(kMemory, packets);
  const Received *done = find(events, 1, PEMU_FLUTE_OBJECT_COMPLETE);
  ASSERT_NE(nullptr, done);
  EXPECT_EQ(data, done->data);
}

TEST_F(FluteReplay, ContentLocationCannotLeaveTheSessionDirectory) {
  const Bytes data = "payload";
  struct Case {
    uint32_t toi;
    const char *location;
  } cases[] = {{1, "../../x"}, {2, "/tmp/flute-absolute-x"}, {3, "a/../../../y"}, {4, "..\\\\..\\\\z"}, {5, "dir/"}};
  std::vector<flute_sender::File> files;
  for (const Case &c : cases) files.push_back({c.toi, std::string("Content-Location=\"") + c.location + "\""});
  std::vector<Bytes> packets = with_fdt(files);
  for (const Case &c : cases) {
    Header h;
    h.toi = c.toi;
    append(&packets, flute_sender::object_packets(h, data));
  }
  std::vector<Received> events = replay(kFiles, packets);
  for (const Case &c : cases) {
    const Received *done = find(events, c.toi, PEMU_FLUTE_OBJECT_COMPLETE);
    ASSERT_NE(nullptr, done) << c.location;
    // None of the five locations yields a usable name, "dir/" included since it names no file. The
    // object is still kept, under a name built from TSI and TOI, such as "7_1_" for the first.
    EXPECT_EQ(session_directory() + "7_" + std::to_string(c.toi) + "_", std::string(done->object.file_path));
    EXPECT_EQ(data, flute_test::read_file(done->object.file_path)) << c.location;
  }
  EXPECT_FALSE(flute_test::exists("/tmp/flute-absolute-x"));
  // This is where "../../x" would lead: two levels up from the session directory, past "flute" and
  // into "1".
  EXPECT_FALSE(flute_test::exists(data_ + "/1/x"));
  EXPECT_FALSE(flute_test::exists(data_ + "/1/flute/y"));
  // Every file written lies inside the session directory.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(scratch_)) {
    if (entry.is_regular_file()) {
      // rfind with position 0 only tries the start of the string, so a result of 0 means the path
      // begins with the session directory. The walk starts at scratch_, one level above the data
      // directory, to notice files written beside it too.
      EXPECT_EQ(0u, entry.path().string().rfind(session_directory(), 0)) << entry.path();
    }
  }
}

TEST_F(FluteReplay, TransferLengthsBeyondTheStorageAreRefused) {
  Header h;
  h.toi = 1;
  // One more than a 32-bit length can express. Cut to 32 bits it would become 0.
  h.transfer_length = 1ULL << 32;  // 4 GiB
  h.symbol_length = 1024;
  std::vector<Bytes> packets = with_fdt({{1, "Content-Location=\"big\""}, {2, "Content-Location=\"mem\""}});
  packets.push_back(flute_sender::packet(h, 0, 0, Bytes(1024, 'a')));
  h.toi = 2;
  // One byte over the limit for objects in memory. The ULL operand makes the sum 64 bits wide.
  h.transfer_length = PEMU_FLUTE_MEMORY_OBJECT_MAX + 1ULL;
  packets.push_back(flute_sender::packet(h, 0, 0, Bytes(1024, 'b')));
  std::vector<Received> events = replay(kMemory, packets);
  // The refusal is silent: the queue carries no event that would tell a caller an object was
  // turned away for its size.
  EXPECT_TRUE(events.empty());
  // Nothing was stored for either object: no big file, no big buffer.
  std::vector<Received> file_events = replay(kFiles, packets);
  EXPECT_TRUE(file_events.empty());
  EXPECT_FALSE(flute_test::exists(session_directory() + "big"));
}

// The numbers place the shared bound between two sums: 240 + 17 = 257 MiB has to be refused and
// 240 + 16 = 256 MiB has to fit. A change to the bound needs new sizes here.
TEST_F(FluteReplay, UnfinishedMemoryReceptionsShareOneBound) {
  std::vector<flute_sender::File> files;
  for (uint32_t toi = 1; toi <= 6; ++toi) files.push_back({toi, ""});
  std::vector<Bytes> packets = with_fdt(files);
  Header h;
  h.symbol_length = 2000;
  // A 60 MiB object has 31458 symbols of 2000 bytes, so with up to 65536 per block each object
  // stays within block 0.
  h.max_block_length = 1u << 16;
  // Four receptions of 60 MiB that never finish hold 240 MiB.
  for (uint32_t toi = 1; toi <= 4; ++toi) {
    h.toi = toi;
    h.transfer_length = 60u << 20;
    // One symbol is all that arrives, yet the full 60 MiB counts against the bound. Memory is
    // charged by declared length and not by bytes received.
    packets.push_back(flute_sender::packet(h, 0, 0, Bytes(2000, 'x')));
  }
  // 17 MiB more would pass the bound; 16 MiB still fits.
  const Bytes refused = flute_test::random_bytes(17u << 20, 1), taken = flute_test::random_bytes(16u << 20, 2);
  h.toi = 5;
  append(&packets, flute_sender::object_packets(h, refused));
  h.toi = 6;
  append(&packets, flute_sender::object_packets(h, taken));
  std::vector<Received> events = replay(kMemory, packets);
  // Every symbol of object 5 was sent, so only the bound can have kept it from completing. It must
  // not leave its 17 MiB charged either, or object 6 would no longer fit.
  EXPECT_EQ(nullptr, find(events, 5, PEMU_FLUTE_OBJECT_COMPLETE));
  const Received *done = find(events, 6, PEMU_FLUTE_OBJECT_COMPLETE);
  ASSERT_NE(nullptr, done);
  // A failing EXPECT_EQ would print both strings of 16 MiB, while this form prints a single line.
  EXPECT_TRUE(done->data == taken);
}

TEST_F(FluteReplay, GzipIsCheckedAndBoundedByTheDeclaredLength) {
  const Bytes bomb = flute_test::gzip(Bytes(8u << 20, '\0'), scratch_);
  const Bytes plain = "a short text\n";
  Bytes damaged = flute_test::gzip(plain, scratch_);
  // A gzip stream ends in 8 bytes, four of CRC and four of length, so the sixth from the end lies
  // in the CRC. The text still unpacks to its 13 bytes and only the checksum can reveal the
  // damage.
  damaged[damaged.size() - 6] ^= 0x01;  // CRC-32 of the trailer
  std::vector<Bytes> packets = with_fdt({
      {1, "Content-Location=\"bomb\" Content-Encoding=\"gzip\" Content-Length=\"1000\""},
      {2, "Content-Location=\"damaged\" Content-Encoding=\"gzip\" Content-Length=\"13\""},
  });
  Header h;
  h.toi = 1;
  append(&packets, flute_sender::object_packets(h, bomb));
  h.toi = 2;
  append(&packets, flute_sender::object_packets(h, damaged));
  for (uint32_t flags : {kMemory, kFiles}) {
    std::vector<Received> events = replay(flags, packets);
    const Received *bombed = find(events, 1, PEMU_FLUTE_OBJECT_COMPLETE);
    ASSERT_NE(nullptr, bombed) << flags;
    // The object is reported as complete because all its symbols arrived. Whether its content can
    // be used is told by status alone, so a receiver has to look at both. Here 8 MiB of zeros ran
    // over the declared 1000 bytes.
    EXPECT_EQ(static_cast<uint32_t>(PEMU_ERR_TOO_BIG), bombed->object.status);
    EXPECT_FALSE(bombed->has_data);
    const Received *broken = find(events, 2, PEMU_FLUTE_OBJECT_COMPLETE);
    ASSERT_NE(nullptr, broken) << flags;
    EXPECT_EQ(1u, broken->object.status);
    EXPECT_FALSE(broken->has_data);
  }
  // Looked at after both runs, so the file run must not leave partly unpacked output under the
  // final name.
  EXPECT_FALSE(flute_test::exists(session_directory() + "bomb"));
  EXPECT_FALSE(flute_test::exists(session_directory() + "damaged"));
}

TEST_F(FluteReplay, FdtWithTenThousandFiles) {
  std::vector<flute_sender::File> files;
  for (uint32_t toi = 1; toi <= 10000; ++toi)
    files.push_back({toi, "Content-Location=\"f" + std::to_string(toi) + "\" Content-Length=\"4\""});
  std::vector<Bytes> packets = with_fdt(files);
  // Makes sure the FDT really is spread over many packets, as the test would prove little if it
  // fitted into a few.
  ASSERT_GT(packets.size(), 100u);
  Header h;
  // An entry near the end of the list, so the object can only be matched if the FDT was read
  // almost to its end.
  h.toi = 9999;
  append(&packets, flute_sender::object_packets(h, "last"));
  std::vector<Received> events = replay(kMemory | PEMU_FLUTE_FLAG_ANNOUNCE, packets);
  // 10000 announcements and one completion.
  ASSERT_EQ(10001u, events.size());
  const Received *done = find(events, 9999, PEMU_FLUTE_OBJECT_COMPLETE);
  ASSERT_NE(nullptr, done);
  EXPECT_EQ("last", done->data);
}

TEST_F(FluteReplay, MemoryDataIsHandedOverOnceAcrossCompletionAndWithdrawal) {
  const Bytes data = flute_test::random_bytes(3000, 8);
  std::vector<Bytes> packets = with_fdt({{1, "Content-Location=\"a\""}, {2, "Content-Location=\"b\""}});
  Header h;
  h.toi = 1;
  append(&packets, flute_sender::object_packets(h, data));
  // The second FDT says it is complete and lists only object 2. Object 1 is therefore withdrawn
  // although it has already been received in full.
  append(&packets, with_fdt({{2, "Content-Location=\"b\""}}, 2, "Complete=\"true\""));
  std::vector<Received> events = replay(kMemory, packets);
  const Received *done = find(events, 1, PEMU_FLUTE_OBJECT_COMPLETE);
  ASSERT_NE(nullptr, done);
  EXPECT_EQ(data, done->data);
  const Received *withdrawn = find(events, 1, PEMU_FLUTE_OBJECT_WITHDRAWN);
  ASSERT_NE(nullptr, withdrawn);
  // The completion already carried the buffer, and a second event with the same data would hand it
  // over twice.
  EXPECT_FALSE(withdrawn->has_data);

  // With the report at the end the data travels in the report instead.
  events = replay(kMemory | PEMU_FLUTE_FLAG_REPORT_AT_END, packets);
  // Counts over all events, whatever their kind. Only object 1 was ever sent, so a total of 2
  // would mean its data went out in two messages.
  int with_data = 0;
  for (const Received &r : events) with_data += r.has_data ? 1 : 0;
  EXPECT_EQ(1, with_data);
}

TEST_F(FluteReplay, RepeatedFdtInstanceAndSymbolsCountOnce) {
  const Bytes data = flute_test::random_bytes(4096, 9);
  std::vector<Bytes> packets = with_fdt({{1, "Content-Location=\"a\""}}, 1);
  Header h;
  h.toi = 1;
  std::vector<Bytes> object = flute_sender::object_packets(h, data);
  // Every symbol but the last, twice, then the same FDT again.
  for (int round = 0; round < 2; ++round) append(&packets, std::vector<Bytes>(object.begin(), object.end() - 1));
  append(&packets, with_fdt({{1, "Content-Location=\"a\""}}, 1));
  std::vector<Received> events = replay(kMemory | PEMU_FLUTE_FLAG_ANNOUNCE, packets);
  ASSERT_EQ(1u, events.size());  // the announcement only: duplicates did not complete it
  // The one missing symbol goes at the end, and the whole capture is fed again from the start.
  packets.push_back(object.back());
  events = replay(kMemory | PEMU_FLUTE_FLAG_ANNOUNCE, packets);
  ASSERT_NE(nullptr, find(events, 1, PEMU_FLUTE_OBJECT_COMPLETE));
  EXPECT_EQ(data, find(events, 1, PEMU_FLUTE_OBJECT_COMPLETE)->data);
}

TEST_F(FluteReplay, GzipFdtIsUnpackedBeforeItIsRead) {
  const Bytes xml = flute_sender::fdt_xml({{4, "Content-Location=\"d\""}});
  Header h;
  // Encoding 3 in the packet header stands for gzip. It describes the FDT itself, which has to be
  // unpacked before any file entry can be read.
  h.content_encoding = 3;
  std::vector<Bytes> packets = flute_sender::fdt_packets(h, 3, flute_test::gzip(xml, scratch_));
  // A separate header is needed, as h would mark the packets of this plain object as gzip too.
  Header o;
  o.toi = 4;
  append(&packets, flute_sender::object_packets(o, "delta"));
  std::vector<Received> events = replay(kMemory, packets);
  const Received *done = find(events, 4, PEMU_FLUTE_OBJECT_COMPLETE);
  ASSERT_NE(nullptr, done);
  EXPECT_EQ("delta", done->data);
  // This 3 is the instance number passed to fdt_packets, and has nothing to do with encoding 3.
  EXPECT_EQ(3u, done->object.fdt_instance_id);
  EXPECT_STREQ("d", done->object.content_location);
}

TEST_F(FluteReplay, PacketsOfAnotherSessionAreNeverMixedIn) {
  const Bytes good = flute_test::random_bytes(3000, 61), foreign = flute_test::random_bytes(3000, 62);
  Header mine;
  mine.toi = 1;
  Header theirs = mine;
  // Only the TSI differs. TOI, length and symbol numbers are the same, so nothing else in the
  // packets tells the two objects apart.
  theirs.tsi = 8;
  std::vector<Bytes> fdt = with_fdt({{1, "Content-Location=\"a\""}});
  std::vector<Bytes> good_packets = flute_sender::object_packets(mine, good);
  std::vector<Bytes> foreign_packets = flute_sender::object_packets(theirs, foreign);
  // Their packets first, then ours, one by one interleaved.
  std::vector<Bytes> packets = fdt;
  // The foreign object is complete before the first good packet comes. If the TSI were ignored,
  // its data would be delivered as object 1.
  append(&packets, foreign_packets);
  for (size_t i = 0; i < good_packets.size(); ++i) {
    // Both objects are 3000 bytes long and so split into the same number of packets, which makes
    // one index valid for both lists.
    packets.push_back(foreign_packets[i]);
    packets.push_back(good_packets[i]);
  }
  // The session's TSI is given: checked whatever the flags.
  std::vector<Received> events = replay(kMemory, packets);
  const Received *done = find(events, 1, PEMU_FLUTE_OBJECT_COMPLETE);
  ASSERT_NE(nullptr, done);
  EXPECT_EQ(good, done->data);

  // Without a TSI the first packet's is kept: the FDT's (7) here.
  pemu_flute_session_start_request request = flute_test::start_request(kQueue, kMemory, "239.9.9.9", "4000", 0);
  Bytes recorded = flute_test::capture(packets);
  ASSERT_EQ(0, pemu_flute_session_replay(&request, reinterpret_cast<const uint8_t *>(recorded.data()),
                                         recorded.size()));
  Received r;
  ASSERT_TRUE(flute_test::receive(kQueue, &r, 0));
  ASSERT_TRUE(flute_test::is_object_event(r));
  EXPECT_EQ(good, r.data);
}

TEST_F(FluteReplay, FdtEntriesAreReadAttributeByAttribute) {
  const std::string long_location(300, 'l');
  std::vector<Bytes> packets = flute_sender::fdt_packets(
      Header{}, 1,
      "<FDT-Instance Expires=\"1234\" Content-Encoding=\"gzip\" Version-ID-Length=\"3\">"
      "<File Content-Location=\"no-toi\"/>"
      "<File TOI=\"12345678901\" Content-Location=\"too-wide\"/>"
      "<File TOI=\"0\" Content-Location=\"the-fdt-itself\"/>"
      "<fdt:File TOI=\"2\" Content-Location=\"a&amp;b\" Content-Type=\"text/x&lt;y&gt;\" Content-Encoding=\"\"/>"
      "<Group><File TOI=\"3\" Content-Location=\"" + long_location + "\"/></Group>"
      "</FDT-Instance>");
  std::vector<Received> events = replay(kMemory | PEMU_FLUTE_FLAG_ANNOUNCE, packets);
  // Two of the five entries count. The others have no TOI, a TOI above 4294967295, or TOI 0, which
  // belongs to the FDT. A namespace prefix (2) or an enclosing element (3) does not keep an entry
  // from being found.
  ASSERT_EQ(2u, events.size());
  const Received *two = find(events, 2, PEMU_FLUTE_OBJECT_ANNOUNCED);
  ASSERT_NE(nullptr, two);
  EXPECT_STREQ("a&b", two->object.content_location);
  EXPECT_STREQ("text/x<y>", two->object.content_type);
  // Expires and the version length stand on the FDT-Instance element and reach each file's event
  // from there.
  EXPECT_EQ(1234u, two->object.expires);
  EXPECT_EQ(3u, two->object.version_id_length);
  EXPECT_EQ(1u, two->object.fdt_instance_id);
  EXPECT_EQ(1u, two->object.accepting);
  EXPECT_EQ(PEMU_FLUTE_STORAGE_MEMORY, two->object.storage);
  const Received *three = find(events, 3, PEMU_FLUTE_OBJECT_ANNOUNCED);
  ASSERT_NE(nullptr, three);
  EXPECT_STREQ("", three->object.content_location);  // too long: left as it was

  // The instance's gzip default applies to 3, not to 2 which names none.
  Bytes packed = flute_test::gzip("three", scratch_);
  Header h;
  h.toi = 3;
  // The packet header is not told about the gzip, so the FDT is the only source from which the
  // receiver can learn that this object must be unpacked.
  append(&packets, flute_sender::object_packets(h, packed));
  h.toi = 2;
  append(&packets, flute_sender::object_packets(h, "two"));
  // From here on two and three point into events that are gone, so the checks below search again.
  events = replay(kMemory, packets);
  ASSERT_NE(nullptr, find(events, 3, PEMU_FLUTE_OBJECT_COMPLETE));
  EXPECT_EQ("three", find(events, 3, PEMU_FLUTE_OBJECT_COMPLETE)->data);
  ASSERT_NE(nullptr, find(events, 2, PEMU_FLUTE_OBJECT_COMPLETE));
  EXPECT_EQ("two", find(events, 2, PEMU_FLUTE_OBJECT_COMPLETE)->data);
}

TEST_F(FluteReplay, FullFdtWithdrawsLikeComplete) {
  std::vector<Bytes> packets = with_fdt({{1, ""}, {2, ""}});
  append(&packets, with_fdt({{2, ""}}, 2, "ef:FullFDT=\"true\""));
  std::vector<Received> events = replay(kMemory, packets);
  // No symbol of either object was sent, so a withdrawal is also reported for a file that was
  // merely listed. Object 2 is in both FDTs and causes no event.
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(1u, events[0].object.toi);
  EXPECT_EQ(PEMU_FLUTE_OBJECT_WITHDRAWN, events[0].object.state);
}

TEST_F(FluteReplay, OnlyTheFirstFdtWhenAsked) {
  std::vector<Bytes> packets = with_fdt({{1, ""}}, 1);
  // If this second FDT were read, it would announce object 2 and withdraw object 1. Either would
  // add to the single event expected below.
  append(&packets, with_fdt({{2, ""}}, 2, "Complete=\"true\""));
  std::vector<Received> events = replay(kMemory | PEMU_FLUTE_FLAG_ANNOUNCE | PEMU_FLUTE_FLAG_FIRST_FDT_ONLY, packets);
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(1u, events[0].object.toi);
  EXPECT_EQ(PEMU_FLUTE_OBJECT_ANNOUNCED, events[0].object.state);
}

TEST(FluteHelpers, SdpToSessionAndCompare) {
  const char *text =
      "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=x\r\nt=0 0\r\n"
      "m=application 4000 FLUTE/UDP 0\r\nc=IN IP4 224.1.2.3/1\r\na=flute-tsi:7\r\n";
  pemu_sdp_document sdp{};
  ASSERT_EQ(0, pemu_sdp_load_string(&sdp, text, std::strlen(text)));
  pemu_flute_session_start_request request{};
  ASSERT_EQ(0, pemu_flute_sdp_to_session(&sdp, &request));
  // The address comes from the c= line without its "/1", the TTL, and not from the o= line, which
  // holds 10.0.0.1.
  EXPECT_STREQ("224.1.2.3", request.connection.address);
  EXPECT_STREQ("4000", request.port);
  EXPECT_EQ(7u, request.tsi);
  pemu_sdp_release_document(&sdp);

  pemu_flute_session_start_request other = request;
  EXPECT_EQ(1, pemu_flute_compare_sessions(&request, &other));
  // Address, port and TSI still agree, yet the sessions count as different: flags are part of the
  // comparison.
  other.flags = PEMU_FLUTE_FLAG_STORE_FILES;
  EXPECT_EQ(0, pemu_flute_compare_sessions(&request, &other));
  // Starts again from the original, so that the address is the only difference and the changed
  // flags cannot cause the result.
  other = request;
  std::snprintf(other.connection.address, sizeof other.connection.address, "224.1.2.4");
  EXPECT_EQ(0, pemu_flute_compare_sessions(&request, &other));
  // A missing session is compared without a crash and counts as different.
  EXPECT_EQ(0, pemu_flute_compare_sessions(&request, nullptr));
}

}  // namespace
