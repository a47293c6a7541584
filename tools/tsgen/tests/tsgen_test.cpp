// The generator's own guarantees: valid packets, counters, rates, text
// encodings, the description format, faults and seamless looping.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <stdexcept>
#include <vector>

#include "tsgen/tsgen.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The tests build streams with tsgen::generate, usually from default_description() with a few
// fields changed, and judge the bytes that come out. Packet checks walk output.ts in steps of 188
// bytes and use pid_of and has_payload to read the headers; table checks walk output.sections,
// where the finished sections lie with their PID and packet range. Text encoding and the
// description parser are tested directly, with std::invalid_argument as the expected refusal.
// Table ids, lengths and descriptors are decoded by hand here, so a generator error is not hidden
// by sharing its code.
uint16_t pid_of(const uint8_t *p) { return static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]); }
// Bit 0x10 is set for "payload" and for "adaptation field and payload". The counter tests need it
// because a packet without payload does not advance the continuity counter.
bool has_payload(const uint8_t *p) { return (p[3] & 0x10) != 0; }

TEST(TsgenCrc, MatchesTheMpeg2CheckValue) {
  const char *check = "123456789";
  // This CRC has no final inversion. That is why the later tests can run it over a section with
  // its stored CRC included and expect 0.
  EXPECT_EQ(tsgen::crc32_mpeg2(reinterpret_cast<const uint8_t *>(check), 9), 0x0376E6E7u);
}

struct TextCase {
  const char *utf8;
  // The charset picks both the table and the selector bytes that stand at the front of the
  // expected encoding.
  tsgen::Charset charset;
  Bytes encoded;
};

TEST(TsgenText, EncodesEachCharacterTableWithItsSelector) {
  // The inputs are UTF-8 bytes. For example D0 96 is U+0416, which ISO 8859-5 holds at 0xB6, after
  // selector 0x01; E2 82 AC is U+20AC, which UCS-2 writes as 20 AC after selector 0x11. The
  // default table has no selector, so "ABC" stays three bytes.
  const TextCase cases[] = {
      {"ABC", tsgen::Charset::Default, {0x41, 0x42, 0x43}},
      {"\xC3\xBC", tsgen::Charset::Iso8859_1, {0x10, 0x00, 0x01, 0xFC}},
      {"\xD0\x96", tsgen::Charset::Iso8859_5, {0x01, 0xB6}},
      {"\xC4\x9F\xC5\x9F", tsgen::Charset::Iso8859_9, {0x05, 0xF0, 0xFE}},
      {"\xC4\xB0", tsgen::Charset::Iso8859_9Long, {0x10, 0x00, 0x09, 0xDD}},
      {"\xC3\xA9", tsgen::Charset::Utf8, {0x15, 0xC3, 0xA9}},
      {"\xE2\x82\xAC", tsgen::Charset::Ucs2, {0x11, 0x20, 0xAC}},
      {"", tsgen::Charset::Utf8, {}},
  };
  for (const TextCase &c : cases) EXPECT_EQ(tsgen::encode_text(c.utf8, c.charset), c.encoded) << c.utf8;
}

TEST(TsgenText, RefusesCharactersTheTableCannotHold) {
  EXPECT_THROW(tsgen::encode_text("\xC3\xBC", tsgen::Charset::Default), std::invalid_argument);
  EXPECT_THROW(tsgen::encode_text("\xE2\x82\xAC", tsgen::Charset::Iso8859_9), std::invalid_argument);
  EXPECT_THROW(tsgen::encode_text("\xC3\x9D", tsgen::Charset::Iso8859_9), std::invalid_argument);  // Ý is İ's code
  // 0xC3 opens a two-byte UTF-8 sequence and nothing follows it, so the input itself is malformed
  // and is refused even though the target is UTF-8.
  EXPECT_THROW(tsgen::encode_text("\xC3", tsgen::Charset::Utf8), std::invalid_argument);
  // The character is U+1F600, beyond the 16 bits of one UCS-2 unit.
  EXPECT_THROW(tsgen::encode_text("\xF0\x9F\x98\x80", tsgen::Charset::Ucs2), std::invalid_argument);
}

TEST(TsgenStream, PacketsAreWholeAndCountersRunPerPid) {
  tsgen::Output output = tsgen::generate(tsgen::default_description());
  // This has to stop the test on failure: the loop below reads whole packets and relies on the
  // size being a multiple of 188.
  ASSERT_EQ(output.ts.size() % 188, 0u);
  std::map<uint16_t, int> last_cc;
  for (size_t i = 0; i < output.ts.size(); i += 188) {
    const uint8_t *p = &output.ts[i];
    ASSERT_EQ(p[0], 0x47);
    uint16_t pid = pid_of(p);
    // Null packets carry no meaningful counter, and packets without payload repeat the old value,
    // so both would break the plus-one rule below.
    if (pid == 0x1FFF || !has_payload(p)) continue;
    int cc = p[3] & 0x0F;
    // The first packet of a PID has nothing to be compared with. After that the four-bit counter
    // must go up by one, 15 being followed by 0.
    if (last_cc.count(pid)) {
      ASSERT_EQ(cc, (last_cc[pid] + 1) & 0x0F) << "pid " << pid << " packet " << i / 188;
    }
    last_cc[pid] = cc;
  }
}

TEST(TsgenStream, PaddingReachesTheBitrateAndPcrComesEvery40Ms) {
  tsgen::Description d = tsgen::default_description();
  d.bitrate = 8000000;
  d.duration_ms = 1000;
  tsgen::Output output = tsgen::generate(d);
  // 8,000,000 bits are 1,000,000 bytes, or about 5319 packets for the one second asked for. The
  // tolerance of 60 packets is a little over one percent.
  double expected_packets = 8000000.0 / 8 / 188;
  EXPECT_NEAR(static_cast<double>(output.ts.size() / 188), expected_packets, 60.0);

  std::map<uint16_t, std::vector<uint64_t>> pcr;
  for (size_t i = 0; i < output.ts.size(); i += 188) {
    const uint8_t *p = &output.ts[i];
    // A PCR needs an adaptation field (0x20), a field length of at least 7 (one flags byte and six
    // PCR bytes) and the PCR flag (0x10). The tests run in this order so that the flags byte is
    // read only when the field exists.
    if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)) {
      // The 33-bit base is spread over five bytes, the last giving just its top bit. The first
      // byte is widened to 64 bits because shifting it by 25 can pass 32 bits. The 27 MHz
      // extension is left out; the base alone counts 90 kHz ticks.
      uint64_t base = (uint64_t(p[6]) << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7);
      pcr[pid_of(p)].push_back(base);
    }
  }
  ASSERT_EQ(pcr.size(), 3u) << "one PCR PID per service";
  for (const auto &[pid, values] : pcr) {
    // One second at 40 ms gives about 25 values, so more than 20 shows that the spacing check
    // below has enough to work on.
    ASSERT_GT(values.size(), 20u);
    // 40 ms are 3600 ticks, and the extra 90 allow 1 ms of placement jitter. The subtraction is
    // unsigned, so a PCR that ran backwards would give a huge difference and fail too.
    for (size_t i = 1; i < values.size(); ++i) EXPECT_LE(values[i] - values[i - 1], 40u * 90 + 90) << pid;
  }
}

TEST(TsgenStream, TablesRepeatAtTheirIntervals) {
  tsgen::Description d = tsgen::default_description();
  d.duration_ms = 2000;
  d.repetition.pat = 50;
  d.repetition.sdt = 1000;
  tsgen::Output output = tsgen::generate(d);
  std::map<uint8_t, int> count;
  // The first byte of a section is its table_id, so this counts emissions per table; the map
  // starts a new id at zero.
  for (const tsgen::Section &s : output.sections) ++count[s.bytes[0]];
  // 2000 ms at one PAT every 50 ms make 40. The SDT count of 2 follows the same way from 1000 ms,
  // and the remaining counts rest on the default intervals.
  EXPECT_EQ(count[0x00], 40);
  EXPECT_EQ(count[0x42], 2);
  EXPECT_EQ(count[0x70], 2);
  EXPECT_EQ(count[0x73], 2);
  // Three services have one PMT each, sent 20 times in 2000 ms, which is every 100 ms.
  EXPECT_EQ(count[0x02], 3 * 20);
}

TEST(TsgenStream, LoopedOutputContinuesItsCountersAcrossTheSeam) {
  tsgen::Description d = tsgen::default_description();
  d.loop = true;
  tsgen::Output output = tsgen::generate(d);
  std::map<uint16_t, int> first_cc, last_cc;
  for (size_t i = 0; i < output.ts.size(); i += 188) {
    const uint8_t *p = &output.ts[i];
    uint16_t pid = pid_of(p);
    if (pid == 0x1FFF || !has_payload(p)) continue;
    // The first counter is stored once, the last one on every packet, so after the loop both maps
    // hold the same PIDs.
    if (!first_cc.count(pid)) first_cc[pid] = p[3] & 0x0F;
    last_cc[pid] = p[3] & 0x0F;
  }
  // A player that starts the file again sends the first packet right after the last. With a last
  // counter of 15 the first must be 0, or a receiver would see a loss at each turn.
  for (const auto &[pid, cc] : last_cc) EXPECT_EQ((cc + 1) & 0x0F, first_cc[pid]) << "pid " << pid;
}

TEST(TsgenStream, BigSectionIsExactly4096BytesWithAValidCrc) {
  tsgen::Description d = tsgen::default_description();
  d.big_section = true;
  tsgen::Output output = tsgen::generate(d);
  int big = 0;
  for (const tsgen::Section &s : output.sections) {
    // The size picks out the big sections; ordinary ones pass by unchecked.
    if (s.bytes.size() != 4096) continue;
    ++big;
    EXPECT_EQ(s.bytes[0], 0x51);
    // The 12-bit length counts what follows the three header bytes: 4096 - 3 = 4093.
    EXPECT_EQ(((s.bytes[1] & 0x0F) << 8) | s.bytes[2], 4093);
    EXPECT_EQ(tsgen::crc32_mpeg2(s.bytes.data(), s.bytes.size()), 0u);
    // With 184 payload bytes a packet, 4096 bytes need at least 23 packets, so first and last are
    // at least 22 apart, more if other PIDs come between.
    EXPECT_GT(s.last_packet - s.first_packet, 20u);
  }
  // Without this the test would pass when no big section was made at all.
  EXPECT_GT(big, 0);
}

TEST(TsgenFaults, EachSwitchChangesTheStreamAsDescribed) {
  tsgen::Description d = tsgen::default_description();
  // With padding on, an added packet could take the place of a null packet and leave the size as
  // it was. Without it the size shows every insertion.
  d.pad_with_null_packets = false;
  tsgen::Output clean = tsgen::generate(d);

  d.faults = {{tsgen::FaultKind::Duplicate, 0x0000, 2}, {tsgen::FaultKind::AdaptationOnly, 0x0011, 1}};
  tsgen::Output extra = tsgen::generate(d);
  // One repeated packet and one packet with an adaptation field alone add 188 bytes each.
  EXPECT_EQ(extra.ts.size(), clean.ts.size() + 2 * 188);

  d.faults = {{tsgen::FaultKind::TransportError, 0x0000, 3}};
  tsgen::Output error = tsgen::generate(d);
  int flagged = 0;
  // 0x80 in the second byte is the transport error indicator; one fault entry must mark exactly
  // one packet.
  for (size_t i = 0; i < error.ts.size(); i += 188) flagged += (error.ts[i + 1] & 0x80) != 0;
  EXPECT_EQ(flagged, 1);

  d.faults = {{tsgen::FaultKind::BadCrc, 0x0011, 0}};
  tsgen::Output crc = tsgen::generate(d);
  for (const tsgen::Section &s : crc.sections) {
    if (s.pid != 0x0011) continue;
    EXPECT_TRUE(s.crc_flipped && s.damaged);
    EXPECT_NE(tsgen::crc32_mpeg2(s.bytes.data(), s.bytes.size()), 0u);
    // Fault number 0 hits the first section of the PID, so the check ends there.
    break;
  }

  // The faults are cleared first, so that the size difference comes from the offset alone. 100 is
  // no multiple of 188, so this output no longer holds whole packets.
  d.faults = {};
  d.start_offset = 100;
  tsgen::Output cut = tsgen::generate(d);
  EXPECT_EQ(cut.ts.size(), clean.ts.size() - 100);
}

TEST(TsgenDescription, ReadsEveryKindOfLine) {
  // Order matters in this text: stream, name and event lines belong to the service before them, an
  // item to the event before it, and after "other" the service and event lines go to that other
  // transport. Numbers appear both in decimal and with 0x.
  const char *text = R"(# a small multiplex
base_time = 1797235200
bitrate = 2000000
duration_ms = 500
pad = 0
loop = 1
big_section = 1
network id=0x3002 name="Net \"Nord\"" onid=0x1234 tsid=7 frequency=650000000 bandwidth=7 charset=utf8
service id=10 pmt=0x0400 name="Sport" provider="P" charset=iso8859-9 lcn=12 type=0x19 ca_system=0x0B00 ca_pid=0x0450
name lang=fra text="Le sport"
stream type=h264 pid=0x0401 lang=eng tag=1
stream type=ac3 pid=0x0402 lang=fra
stream type=teletext pid=0x0403 page=0x888
event id=5 start=-60 duration=600 name="Live" text="Now" extended="Long text" content=0x40 age=16 lang=fra
item description="Host" text="Someone"
repeat pat=200 sdt=300
fault kind=cc pid=0x0012 n=3
version_change_ms = 250
other tsid=8 frequency=522000000
service id=0x2001 name="Elsewhere" lcn=20
event id=9 start=0 duration=60 name="There"
)";
  tsgen::Description d = tsgen::parse_description(text);
  EXPECT_EQ(d.bitrate, 2000000u);
  EXPECT_FALSE(d.pad_with_null_packets);
  EXPECT_TRUE(d.loop && d.big_section);
  // The backslashes stand literally in the raw string, so this proves that the parser itself
  // undoes \" inside a quoted value.
  EXPECT_EQ(d.network.name, "Net \"Nord\"");
  EXPECT_EQ(d.network.bandwidth_mhz, 7);
  ASSERT_EQ(d.services.size(), 1u);
  const tsgen::Service &s = d.services[0];
  EXPECT_EQ(s.service_id, 10);
  EXPECT_EQ(s.charset, tsgen::Charset::Iso8859_9);
  ASSERT_TRUE(s.ca.has_value());
  EXPECT_EQ(s.ca->pid, 0x0450);
  ASSERT_EQ(s.components.size(), 3u);
  EXPECT_EQ(s.components[2].teletext_page, 0x888);
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0].start, -60);
  ASSERT_EQ(s.events[0].items.size(), 1u);
  EXPECT_EQ(d.repetition.sdt, 300u);
  ASSERT_EQ(d.faults.size(), 1u);
  EXPECT_EQ(d.faults[0].kind, tsgen::FaultKind::ContinuityJump);
  EXPECT_EQ(d.version_change_ms, 250u);
  ASSERT_EQ(d.other_transports.size(), 1u);
  EXPECT_EQ(d.other_transports[0].transport_stream_id, 8);
  ASSERT_EQ(d.other_transports[0].services.size(), 1u);
  EXPECT_EQ(d.other_transports[0].services[0].events.size(), 1u);
  // Event 9 came after the "other" line; if it had gone to service 10 there would be two here.
  EXPECT_EQ(d.services[0].events.size(), 1u);
  // Parsing does not prove that a description can be sent; generating it shows that the values
  // also fit together.
  EXPECT_NO_THROW(tsgen::generate(d));
}

TEST(TsgenDescription, ErrorsNameTheLine) {
  // Returns the exception's text, or "no error" when the line was accepted, so a missing refusal
  // shows up as a plain text mismatch.
  auto message = [](const char *text) {
    try {
      tsgen::parse_description(text);
    } catch (const std::invalid_argument &e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message("bitrate = 1\nservice id=1 pmt=0x100 colour=red\n"), "line 2: unknown key colour");
  EXPECT_EQ(message("bitrate = fast\n"), "line 1: not a number: fast");
  EXPECT_EQ(message("stream type=h264 pid=0x100\n"), "line 1: no service line before this one");
  EXPECT_EQ(message("network name=\"open\n"), "line 1: unterminated quote");
  EXPECT_EQ(message("channel id=1\n"), "line 1: unknown line kind channel");
}

TEST(TsgenDescription, UnencodableNamesAreRefusedByTheGenerator) {
  tsgen::Description d = tsgen::default_description();
  // The literal is split because a hex escape takes every hex digit after it: "\xA4dio" would
  // swallow the d. The parts join to "Rädio", whose ä the default table cannot hold; the refusal
  // comes when the text is encoded, not when it is set.
  d.services[2].name = "R\xC3\xA4" "dio";  // default table: ASCII only
  EXPECT_THROW(tsgen::generate(d), std::invalid_argument);
}

}  // namespace

namespace {

// Byte 5 holds two reserved bits, the five-bit version and the current/next bit. For example 0xC1
// gives version 0 and 0xFF gives 31.
uint8_t version_of(const Bytes &section) { return (section[5] >> 1) & 0x1F; }

TEST(TsgenTables, VersionChangesAtTheGivenTime) {
  tsgen::Description d = tsgen::default_description();
  d.duration_ms = 1000;
  // 31 is the highest five-bit version, so the change at 500 ms also tests the wrap.
  d.version = 31;
  d.version_change_ms = 500;
  tsgen::Output output = tsgen::generate(d);
  std::vector<uint8_t> pat_versions;
  for (const tsgen::Section &s : output.sections)
    if (s.bytes[0] == 0x00) pat_versions.push_back(version_of(s.bytes));
  // 1000 ms at the default 100 ms make ten PATs; the first lies before the change and the last
  // after it.
  ASSERT_EQ(pat_versions.size(), 10u);
  EXPECT_EQ(pat_versions.front(), 31);
  EXPECT_EQ(pat_versions.back(), 0) << "the version wraps at 32";
}

TEST(TsgenTables, LargeTablesSplitIntoNumberedSections) {
  tsgen::Description d = tsgen::default_description();
  d.duration_ms = 300;
  tsgen::OtherTransport other;
  // Name and provider take at least 36 bytes a service, so 60 services need more than 2 KB and
  // cannot fit one 1024-byte section.
  for (uint16_t i = 0; i < 60; ++i) {
    tsgen::Service s;
    s.service_id = static_cast<uint16_t>(0x1000 + i);
    s.name = "Other service number " + std::to_string(i);
    s.provider = "Other provider";
    s.lcn = static_cast<uint16_t>(100 + i);
    other.services.push_back(s);
  }
  d.other_transports = {other};
  tsgen::Output output = tsgen::generate(d);
  std::map<uint8_t, std::set<int>> numbers;  // table_id -> section numbers of the first emission
  std::map<uint8_t, int> last;
  for (const tsgen::Section &s : output.sections) {
    uint8_t table = s.bytes[0];
    if (table != 0x46 && table != 0x42 && table != 0x40) continue;
    EXPECT_LE(s.bytes.size(), 1024u);
    EXPECT_EQ(tsgen::crc32_mpeg2(s.bytes.data(), s.bytes.size()), 0u);
    // A table is sent several times in the run; the set keeps each section number once.
    numbers[table].insert(s.bytes[6]);
    last[table] = s.bytes[7];
  }
  EXPECT_EQ(numbers[0x42].size(), 1u);
  EXPECT_GT(numbers[0x46].size(), 1u);
  // Sections are numbered from 0 and byte 7 names the last one, so three sections must say 2. A
  // gap in the numbers would make the set too small.
  EXPECT_EQ(static_cast<int>(numbers[0x46].size()), last[0x46] + 1);
  EXPECT_EQ(static_cast<int>(numbers[0x40].size()), last[0x40] + 1);
}

// What the NIT sections of a run say of one multiplex: its service list
// and channel numbers, gathered over every transport entry of it.
struct NitView {
  std::map<uint16_t, uint16_t> lcn;  // service id -> number
  // Service ids from the service list descriptors, kept apart from lcn so that a service missing
  // from one of them is noticed.
  std::set<uint16_t> listed;
  // Counts above 1 mean that the multiplex was split over several transport entries.
  int entries = 0;
  int entries_without_delivery = 0;
};

// Walks the NIT by its own length fields: network descriptors, then transport entries, then the
// descriptors of an entry. Entries of other multiplexes are stepped over, and results for ts_id
// add up over the sections.
NitView read_nit(const tsgen::Output &output, uint16_t ts_id) {
  NitView view;
  std::set<uint8_t> seen;
  for (const tsgen::Section &s : output.sections) {
    const Bytes &b = s.bytes;
    // Repeats of a section number are skipped, or the entries would be counted once per
    // repetition.
    if (b[0] != 0x40 || !seen.insert(b[6]).second) continue;
    // With no network descriptors this gives 10, the place of the transport loop length; the first
    // entry then starts at 12.
    size_t at = 10 + (((b[8] & 0x0F) << 8) | b[9]);
    const size_t end = at + 2 + (((b[at] & 0x0F) << 8) | b[at + 1]);
    for (at += 2; at + 6 <= end;) {
      const uint16_t id = static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
      const size_t loop_end = at + 6 + (((b[at + 4] & 0x0F) << 8) | b[at + 5]);
      bool delivery = false;
      // A descriptor is a tag, a length byte and that many bytes, so the step is the length plus
      // 2.
      for (size_t d = at + 6; d + 2 <= loop_end; d += 2u + b[d + 1]) {
        const uint8_t *body = &b[d + 2];
        if (id != ts_id) continue;
        if (b[d] == 0x5A) delivery = true;
        for (size_t i = 0; b[d] == 0x41 && i + 3 <= b[d + 1]; i += 3)
          view.listed.insert(static_cast<uint16_t>((body[i] << 8) | body[i + 1]));
        // Entries of tag 0x83 take four bytes: service id, then flags with a ten-bit number. For
        // example 01 00 FC 05 is service 0x100 on number 5.
        for (size_t i = 0; b[d] == 0x83 && i + 4 <= b[d + 1]; i += 4)
          view.lcn[static_cast<uint16_t>((body[i] << 8) | body[i + 1])] =
              static_cast<uint16_t>(((body[i + 2] << 8) | body[i + 3]) & 0x03FF);
      }
      if (id == ts_id) {
        ++view.entries;
        if (!delivery) ++view.entries_without_delivery;
      }
      at = loop_end;
    }
  }
  return view;
}

// 63 numbers fill one descriptor exactly; 200 need several descriptors and
// more than one section.
TEST(TsgenTables, ManyChannelNumbersSpreadOverDescriptorsAndSections) {
  // The counts sit at the 255-byte limit of a descriptor. Channel numbers take four bytes, so 63
  // make 252 and 64 make 256; service list entries take three, so 85 make 255 and 86 make 258.
  for (uint16_t count : {1, 63, 64, 85, 86, 200}) {
    SCOPED_TRACE(count);
    tsgen::Description d = tsgen::default_description();
    d.duration_ms = 300;
    d.services.clear();
    // Teletext pages left over from the default would name a PID that no longer has a component,
    // and generate refuses that.
    d.teletext.clear();
    d.other_transports.clear();
    for (uint16_t i = 0; i < count; ++i) {
      tsgen::Service s;
      s.service_id = static_cast<uint16_t>(0x100 + i);
      s.pmt_pid = static_cast<uint16_t>(0x100 + i);
      s.name = "S" + std::to_string(i);
      s.lcn = static_cast<uint16_t>(1 + i);
      d.services.push_back(s);
    }
    const tsgen::Output output = tsgen::generate(d);
    for (const tsgen::Section &s : output.sections) {
      if (s.bytes[0] != 0x40) continue;
      EXPECT_LE(s.bytes.size(), 1024u);
      EXPECT_EQ(tsgen::crc32_mpeg2(s.bytes.data(), s.bytes.size()), 0u);
    }
    const NitView view = read_nit(output, d.network.transport_stream_id);
    // Stops here on a wrong count, because at() below throws for a service that has no number.
    ASSERT_EQ(view.lcn.size(), count);
    EXPECT_EQ(view.listed.size(), count);
    for (uint16_t i = 0; i < count; ++i) EXPECT_EQ(view.lcn.at(static_cast<uint16_t>(0x100 + i)), 1 + i);
    EXPECT_EQ(view.entries_without_delivery, 0) << "every part names the frequency";
    if (count <= 63) {
      EXPECT_EQ(view.entries, 1);
    }
  }
}

}  // namespace

TEST(TsgenDescription, TeletextLinesDescribeThePagesOfAComponent) {
  tsgen::Description d = tsgen::parse_description(
      "service id=1 pmt=0x100\n"
      "stream type=teletext pid=0x104\n"
      "teletext pid=0x104 clock=0 foreign_unit=0 initial_page=101 units_per_pes=7 cycle_ms=500\n"
      "page number=101 subpage=2 control=0x40 header=\"HEAD\" packet28=1 family=4 row1=\"One\" row3=\"Three\"\n");
  ASSERT_EQ(1u, d.teletext.size());
  // The page line joins the teletext line before it. Rows are stored from row1 on, so row 2, which
  // the text leaves out, must appear as an empty string between "One" and "Three".
  const tsgen::TeletextService &t = d.teletext[0];
  EXPECT_EQ(0x104, t.pid);
  EXPECT_FALSE(t.clock);
  EXPECT_FALSE(t.foreign_unit);
  EXPECT_EQ(101, t.initial_page);
  EXPECT_EQ(7u, t.units_per_pes);
  EXPECT_EQ(500u, t.cycle_ms);
  ASSERT_EQ(1u, t.pages.size());
  EXPECT_EQ(101, t.pages[0].number);
  EXPECT_EQ(2, t.pages[0].subpage);
  EXPECT_EQ(0x40u, t.pages[0].control);
  EXPECT_EQ("HEAD", t.pages[0].header);
  EXPECT_TRUE(t.pages[0].packet28);
  EXPECT_EQ(4, t.pages[0].family);
  EXPECT_EQ((std::vector<std::string>{"One", "", "Three"}), t.pages[0].rows);

  EXPECT_THROW(tsgen::parse_description("page number=100\n"), std::invalid_argument);
  // Pages for a PID that carries no teletext component cannot be sent.
  d.teletext[0].pid = 0x105;
  EXPECT_THROW(tsgen::generate(d), std::invalid_argument);
  // The PID is put back so that the page number is the one thing wrong; teletext pages run from
  // 100 to 899.
  d.teletext[0].pid = 0x104;
  d.teletext[0].pages[0].number = 900;
  EXPECT_THROW(tsgen::generate(d), std::invalid_argument);
}

TEST(TsgenTeletext, PesFillsWholePacketsOnePerFrame) {
  tsgen::Description d = tsgen::default_description();
  d.duration_ms = 1000;
  tsgen::Output output = tsgen::generate(d);
  // The PES header takes 9 + 36 bytes, the data identifier one, and 15 units of 46 bytes make 690.
  // Together that is 736 bytes, exactly four payloads of 184, so no stuffing is needed.
  size_t packets = 0, starts = 0;
  for (size_t at = 0; at + 188 <= output.ts.size(); at += 188) {
    const uint8_t *p = &output.ts[at];
    if (((p[1] & 0x1F) << 8 | p[2]) != 0x104) continue;
    ++packets;
    if (p[1] & 0x40) {
      ++starts;
      // PES header data length 0x24 and the EBU data identifier.
      EXPECT_EQ(0xBD, p[7]);
      EXPECT_EQ(0x24, p[12]);
      EXPECT_EQ(0x10, p[4 + 9 + 0x24]);
    }
  }
  // 15 units a PES make four packets; one PES every 40 ms.
  EXPECT_EQ(4 * starts, packets);
  // 1000 ms divided by 40 ms is 25; the two to spare cover the edges of the run.
  EXPECT_NEAR(25.0, static_cast<double>(starts), 2.0);
}
