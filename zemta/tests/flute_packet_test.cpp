// LCT/ALC packet reading and the placement of symbols in their object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flute_sender.h"
#include "zemta/pemu_flute.h"

namespace {

using flute_sender::Bytes;
using flute_sender::Header;

// The packet bytes are viewed as unsigned octets, and the parser's result is handed back
// unchanged: 0 for a packet taken, or one of the PEMU_FLUTE_DROP_ reasons. The tests compare
// against that exact number.
int parse(const Bytes &packet, pemu_flute_lct_header *header) {
  return pemu_flute_lct_parse(reinterpret_cast<const uint8_t *>(packet.data()), packet.size(), header);
}

TEST(FluteLctParse, ReadsHeaderExtensionsAndPayload) {
  Header h;
  h.tsi = 0x01020304;
  h.toi = 9;
  // Five hex digits fill all 20 bits of the instance id in EXT_FDT, so a mask that is too narrow
  // shows up as a lost digit.
  h.fdt_instance = 0xABCDE;
  h.content_encoding = 3;
  // This value needs 37 bits, so a parser that kept only the low 32 bits of the length would fail
  // the comparison below.
  h.transfer_length = 0x0000123456789AULL;
  h.symbol_length = 1400;
  h.max_block_length = 64;
  Bytes packet = flute_sender::packet(h, 2, 5, "symbol");
  pemu_flute_lct_header header;
  ASSERT_EQ(0, parse(packet, &header));
  EXPECT_EQ(1u, header.version);
  EXPECT_EQ(0x01020304u, header.tsi);
  EXPECT_EQ(9u, header.toi);
  EXPECT_EQ(1u, header.has_fdt_instance);
  EXPECT_EQ(0xABCDEu, header.fdt_instance_id);
  EXPECT_EQ(1u, header.has_content_encoding);
  EXPECT_EQ(3u, header.content_encoding);
  ASSERT_EQ(1u, header.has_fti);
  EXPECT_EQ(0x0000123456789AULL, header.fti.transfer_length);
  EXPECT_EQ(1400u, header.fti.symbol_length);
  EXPECT_EQ(64u, header.fti.max_block_length);
  // The payload starts with the four bytes that number the symbol, block 2 and symbol 5 in two
  // bytes each. With the six bytes of "symbol" that makes 10, so whoever uses the payload has to
  // read past those four bytes to reach the data.
  ASSERT_EQ(10u, header.payload_length);
  // The length of 10 is spelled out on both sides because the expected bytes begin with a zero,
  // which would end a plain C string at once.
  EXPECT_EQ(Bytes("\x00\x02\x00\x05symbol", 10), Bytes(reinterpret_cast<const char *>(header.payload), 10));
}

TEST(FluteLctParse, FieldWidthsFromTheFlags) {
  // V=1, C=0; S=0 O=0 H=1: 2-byte TSI and TOI; HDR_LEN 3 (12 bytes).
  const Bytes half = Bytes("\x10\x10\x03\x00", 4) + Bytes(4, '\0') + Bytes("\x12\x34\x00\x07", 4);
  pemu_flute_lct_header header;
  ASSERT_EQ(0, parse(half, &header));
  EXPECT_EQ(0x1234u, header.tsi);
  EXPECT_EQ(7u, header.toi);
  // No TSI field at all reads as the absent TSI; no TOI field as TOI 0.
  const Bytes bare = Bytes("\x10\x00\x02\x00", 4) + Bytes(4, '\0');
  // HDR_LEN 2 is 8 bytes, just the fixed word and the congestion control word, which leaves no
  // room for either identifier.
  ASSERT_EQ(0, parse(bare, &header));
  EXPECT_EQ(PEMU_FLUTE_TSI_ABSENT, header.tsi);
  EXPECT_EQ(0u, header.toi);
  // A 64-bit TOI (O=2) is taken when it fits 32 bits, refused otherwise.
  const Bytes wide = Bytes("\x10\xC0\x05\x00", 4) + Bytes(4, '\0') + Bytes("\0\0\0\x07", 4) + Bytes("\0\0\0\0\0\0\0\x09", 8);
  // The flag byte 0xC0 means S=1 and O=2, so a 4-byte TSI is followed by an 8-byte TOI. With the
  // first 8 bytes that makes 20, which is HDR_LEN 5.
  ASSERT_EQ(0, parse(wide, &header));
  EXPECT_EQ(9u, header.toi);
  Bytes too_wide = wide;
  // The TOI occupies bytes 12 to 19, so byte 15 is the lowest of its upper half. Setting it to 1
  // turns TOI 9 into 2^32 + 9.
  too_wide[15] = 1;
  EXPECT_EQ(static_cast<int>(PEMU_FLUTE_DROP_TOI), parse(too_wide, &header));
}

TEST(FluteLctParse, DropsMalformedPackets) {
  Header h;
  h.toi = 1;
  h.transfer_length = 100;
  const Bytes good = flute_sender::packet(h, 0, 0, "x");
  struct Case {
    const char *name;
    Bytes packet;
    int reason;
  };
  Bytes version2 = good;
  version2[0] = 0x20;
  Bytes header_past_end = good;
  // HDR_LEN counts 4-byte words. The division rounds down, so adding one gives a header end beyond
  // the packet whatever its size is.
  header_past_end[2] = static_cast<char>(good.size() / 4 + 1);
  Bytes header_below_fixed = good;
  // Two words cover only the first 8 bytes, while the flags still announce a TSI and a TOI behind
  // them.
  header_below_fixed[2] = 2;
  Bytes zero_extension = good;
  // Byte 16 is where the first extension starts, after 4 bytes each of fixed part, congestion
  // control, TSI and TOI. An extension length of 0 has to be refused, since a walk that advances
  // by it would stay on the same spot.
  zero_extension[16] = 1;  // HET 1 with HEL 0
  zero_extension[17] = 0;
  Bytes extension_past_header = good;
  extension_past_header[17] = 9;  // EXT_FTI longer than the header
  // HDR_LEN 5 leaves a single word after the TOI. It holds an EXT_FTI (type 0x40) that gives its
  // own length as 1 word, too little for a transfer length and the block sizes.
  Bytes short_fti = Bytes("\x10\xA0\x05\x00", 4) + Bytes(4, '\0') + Bytes("\0\0\0\x07\0\0\0\x01\x40\x01\0\0", 12);
  Bytes bad_encoding = flute_sender::packet([] {
    Header e;
    e.content_encoding = 1;
    return e;
  }(), 0, 0, "x");
  Bytes big_cci = good;
  big_cci[0] = 0x1C;  // C=3: 16 bytes of congestion control information
  const std::vector<Case> cases = {
      {"empty", Bytes(), PEMU_FLUTE_DROP_SHORT},
      {"three bytes", good.substr(0, 3), PEMU_FLUTE_DROP_SHORT},
      {"version 2", version2, PEMU_FLUTE_DROP_VERSION},
      {"version 0", Bytes("\x00", 1) + good.substr(1), PEMU_FLUTE_DROP_VERSION},
      {"cut in the TOI", good.substr(0, 14), PEMU_FLUTE_DROP_SHORT},
      {"header past the end", header_past_end, PEMU_FLUTE_DROP_LENGTH},
      {"header shorter than fixed part", header_below_fixed, PEMU_FLUTE_DROP_LENGTH},
      {"extension of length 0", zero_extension, PEMU_FLUTE_DROP_EXTENSION},
      {"extension past the header", extension_past_header, PEMU_FLUTE_DROP_EXTENSION},
      {"EXT_FTI too short", short_fti, PEMU_FLUTE_DROP_EXTENSION},
      {"content encoding 1", bad_encoding, PEMU_FLUTE_DROP_ENCODING},
      {"congestion info past the end", big_cci.substr(0, 20), PEMU_FLUTE_DROP_SHORT},
  };
  for (const Case &c : cases) {
    pemu_flute_lct_header header;
    EXPECT_EQ(c.reason, parse(c.packet, &header)) << c.name;
  }
}

TEST(FluteBlocking, SplitsObjectsAsTheBlockingAlgorithmSays) {
  struct Case {
    uint64_t length;
    uint32_t e, b;
    // Worked for the first row: 10000 bytes in symbols of 1000 give 10 symbols, and at most 4 per
    // block means 3 blocks. Those hold 4 symbols rounded up or 3 rounded down, and 10 - 3 * 3 = 1
    // block is of the larger kind.
    pemu_flute_blocking expected;
  } cases[] = {
      {10000, 1000, 4, {10, 3, 4, 3, 1}},
      {1, 1024, 16, {1, 1, 1, 1, 0}},
      {16 * 1024, 1024, 16, {16, 1, 16, 16, 0}},
      {16 * 1024 + 1, 1024, 16, {17, 2, 9, 8, 1}},
  };
  for (const Case &c : cases) {
    pemu_flute_fti fti{c.length, c.e, c.b};
    pemu_flute_blocking blocking;
    ASSERT_EQ(0, pemu_flute_blocking_compute(&fti, &blocking)) << c.length;
    EXPECT_EQ(c.expected.symbols, blocking.symbols) << c.length;
    EXPECT_EQ(c.expected.blocks, blocking.blocks) << c.length;
    EXPECT_EQ(c.expected.large_length, blocking.large_length) << c.length;
    EXPECT_EQ(c.expected.small_length, blocking.small_length) << c.length;
    EXPECT_EQ(c.expected.large_blocks, blocking.large_blocks) << c.length;
  }
  pemu_flute_blocking blocking;
  // Zero in any field leaves nothing to divide. A length of 2^32 no longer fits the 32-bit offsets
  // that pemu_flute_symbol_locate returns, and the last entry would need 268435456 blocks, far
  // more than a two-byte block number can name.
  const pemu_flute_fti refused[] = {
      {0, 1024, 16}, {100, 0, 16}, {100, 1024, 0}, {1ULL << 32, 1024, 16}, {0xFFFFFFFFULL, 1, 16}};
  for (const pemu_flute_fti &fti : refused)
    EXPECT_NE(0, pemu_flute_blocking_compute(&fti, &blocking)) << fti.transfer_length;
}

TEST(FluteSymbolLocate, EverySymbolOnceAndNothingOutside) {
  pemu_flute_fti fti{10000, 1000, 4};
  pemu_flute_blocking blocking;
  ASSERT_EQ(0, pemu_flute_blocking_compute(&fti, &blocking));
  // Blocks of 4, 3, 3 symbols; the last symbol is a full 1000 bytes.
  std::vector<int> seen(blocking.symbols, 0);
  for (uint32_t sbn = 0; sbn < 3; ++sbn) {
    for (uint32_t esi = 0; esi < (sbn == 0 ? 4u : 3u); ++esi) {
      uint32_t index, offset, length;
      ASSERT_EQ(0, pemu_flute_symbol_locate(&fti, &blocking, sbn, esi, &index, &offset, &length));
      ASSERT_LT(index, blocking.symbols);
      // Counting per index catches two block and symbol pairs that land on the same place. For
      // example block 1, symbol 2 comes after the 4 symbols of block 0, which gives index 6 and
      // offset 6000.
      ++seen[index];
      EXPECT_EQ(index * 1000u, offset);
      EXPECT_EQ(1000u, length);
    }
  }
  for (int count : seen) EXPECT_EQ(1, count);
  uint32_t index, offset, length;
  EXPECT_EQ(1, pemu_flute_symbol_locate(&fti, &blocking, 3, 0, &index, &offset, &length));
  EXPECT_EQ(1, pemu_flute_symbol_locate(&fti, &blocking, 0, 4, &index, &offset, &length));
  // Symbol 3 exists in block 0 but not in block 1, which is one of the smaller blocks. The limit
  // has to come from the block at hand and not from the largest one.
  EXPECT_EQ(1, pemu_flute_symbol_locate(&fti, &blocking, 1, 3, &index, &offset, &length));
  EXPECT_EQ(1, pemu_flute_symbol_locate(&fti, &blocking, 0xFFFF, 0xFFFF, &index, &offset, &length));

  // 2500 bytes make three symbols in one block, and the last one starts at 2000 and has only 500
  // bytes left.
  pemu_flute_fti tail{2500, 1000, 16};
  ASSERT_EQ(0, pemu_flute_blocking_compute(&tail, &blocking));
  ASSERT_EQ(0, pemu_flute_symbol_locate(&tail, &blocking, 0, 2, &index, &offset, &length));
  EXPECT_EQ(2000u, offset);
  EXPECT_EQ(500u, length);
}

}  // namespace
