/*
 * Checks big-endian reads, bit field extraction, variable-length numbers, byte swaps, bit arrays
 * and rounding division. Two bit orders are in play: pemu_get_bits_c counts from the most
 * significant bit of a byte, the bit array functions from the least significant. Field extraction
 * is tested with worked values and then against a slow reference that takes one bit at a time. In
 * these tests, refused arguments give result 4.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zemta/pemu_bits.h"

namespace {

// Reference extractor: one bit at a time, most significant first.
uint32_t bits_one_by_one(const std::vector<uint8_t> &bytes, uint32_t offset, uint32_t count) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t bit = offset + i;
    // Bit 10 is in byte 1 and is shifted down by 7 - 2 = 5; each earlier bit moves up one place.
    value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
  }
  return value;
}

TEST(FieldReaders, BigEndian) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(0x12u, pemu_bit_get8(bytes));
  EXPECT_EQ(0x1234u, pemu_bit_get16(bytes));
  EXPECT_EQ(0x123456u, pemu_bit_get24(bytes));
  EXPECT_EQ(0x12345678u, pemu_bit_get32(bytes));
  // Starts at an odd position within the array, so the reader may not depend on alignment.
  EXPECT_EQ(0x3456789Au, pemu_bit_get32(bytes + 1));
  const uint8_t high[] = {0xFF, 0xFE, 0xFD, 0xFC};
  EXPECT_EQ(0xFFFEu, pemu_bit_get16(high));
  EXPECT_EQ(0xFFFEFDFCu, pemu_bit_get32(high));
}

TEST(GetBits, KnownFields) {
  const uint8_t bytes[] = {0xAB, 0xCD, 0xEF, 0x01, 0x23};
  const struct {
    uint32_t offset, count, expected;
  } cases[] = {
      {4, 8, 0xBC},         {0, 16, 0xABCD},      {0, 0, 0},           {7, 0, 0},
      {2, 3, 0x5},          {0, 1, 1},            {1, 1, 0},           {7, 1, 1},
      {0, 32, 0xABCDEF01u}, {7, 32, 0xE6F78091u}, {3, 13, 0x0BCD},     {12, 12, 0xDEF},
  };
  // Offset 4 with count 8 takes the low half of 0xAB and the high half of 0xCD, giving 0xBC.
  // Offset 7 with count 32 is the hard case, as it touches five bytes.
  for (const auto &c : cases) {
    // Preset, so the zero-width cases prove that 0 is really written.
    uint32_t value = 0xDEADBEEF;
    ASSERT_EQ(0, pemu_get_bits_c(bytes, c.offset, c.count, &value)) << c.offset << "/" << c.count;
    EXPECT_EQ(c.expected, value) << "offset " << c.offset << " count " << c.count;
  }
}

TEST(GetBits, MatchesBitByBitEverywhere) {
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(16);
  for (auto &b : bytes) b = static_cast<uint8_t>(random());
  // Offsets run from 0 to 96, so even the widest field ends inside the 16 bytes.
  for (uint32_t offset = 0; offset + 32 <= bytes.size() * 8; ++offset) {
    for (uint32_t count = 0; count <= 32; ++count) {
      uint32_t value = 0;
      ASSERT_EQ(0, pemu_get_bits_c(bytes.data(), offset, count, &value));
      ASSERT_EQ(bits_one_by_one(bytes, offset, count), value)
          << "offset " << offset << " count " << count;
    }
  }
}

TEST(GetBits, FieldBeyondFirst256Bytes) {
  std::vector<uint8_t> bytes(1024, 0);
  bytes[300] = 0xAB;
  bytes[301] = 0xCD;
  bytes[44] = 0x11;  // where a byte offset cut to 8 bits would land
  bytes[45] = 0x22;
  uint32_t value = 0;
  // Bit 2404 is the middle of byte 300, so the field joins B from 0xAB with C from 0xCD.
  ASSERT_EQ(0, pemu_get_bits_c(bytes.data(), 300 * 8 + 4, 8, &value));
  EXPECT_EQ(0xBCu, value);
  ASSERT_EQ(0, pemu_get_bits_c(bytes.data(), 300 * 8, 16, &value));
  EXPECT_EQ(0xABCDu, value);
}

TEST(GetBits, BadArguments) {
  const uint8_t bytes[8] = {};
  uint32_t value = 0;
  EXPECT_EQ(4, pemu_get_bits_c(nullptr, 0, 8, &value));
  EXPECT_EQ(4, pemu_get_bits_c(bytes, 0, 8, nullptr));
  // One bit more than the 32-bit result can hold.
  EXPECT_EQ(4, pemu_get_bits_c(bytes, 0, 33, &value));
}

TEST(VariableLengthNumber, Decodes) {
  const struct {
    std::vector<uint8_t> bytes;
    int result;
    uint32_t value, used;
  } cases[] = {
      {{0x81, 0x00}, 0, 128, 2},
      {{0x7F}, 0, 127, 1},
      {{0x00}, 0, 0, 1},
      {{0xFF, 0xFF, 0x7F}, 0, 0x1FFFFF, 3},
      {{0x81, 0x80, 0x80, 0x00}, 0, 1u << 21, 4},
      {{0xFF, 0xFF, 0xFF, 0x7F}, 0, 0x0FFFFFFF, 4},
      {{0x81, 0x82, 0x83, 0x84, 0x05}, 1, (1u << 21) | (2u << 14) | (3u << 7) | 4u, 4},
  };
  // Each byte adds seven bits and its top bit says that another follows: 0x81 0x00 is (1 << 7) | 0
  // = 128. The last case still has that bit set in its fourth byte, so reading stops there with
  // result 1, the value so far and 4 bytes used.
  for (const auto &c : cases) {
    uint32_t value = 0, used = 0;
    EXPECT_EQ(c.result, pemu_bit_get_vluint8(c.bytes.data(), &value, &used));
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(c.used, used);
  }
  uint32_t value = 0, used = 0;
  const uint8_t one = 1;
  EXPECT_EQ(4, pemu_bit_get_vluint8(&one, nullptr, &used));
  EXPECT_EQ(4, pemu_bit_get_vluint8(&one, &value, nullptr));
  EXPECT_EQ(4, pemu_bit_get_vluint8(nullptr, &value, &used));
}

TEST(ByteSwap, ReversesInPlace) {
  uint16_t half = 0x1234;
  pemu_bit_swap16(&half);
  EXPECT_EQ(0x3412u, half);
  uint32_t word = 0x12345678u;
  pemu_bit_swap32(&word);
  EXPECT_EQ(0x78563412u, word);
  pemu_bit_swap32(&word);
  EXPECT_EQ(0x12345678u, word);
  // Null pointers must be ignored; the calls pass by returning.
  pemu_bit_swap16(nullptr);
  pemu_bit_swap32(nullptr);
}

TEST(BitArray, AllAndAny) {
  uint8_t low3 = 0x07;
  EXPECT_EQ(1, pemu_bit_array_all(&low3, 3));
  EXPECT_EQ(0, pemu_bit_array_all(&low3, 4));
  // Over zero bits "all" holds and "any", checked below, does not.
  EXPECT_EQ(1, pemu_bit_array_all(&low3, 0));
  uint8_t bit3 = 0x08;
  // 0x08 is bit 3, while a count of 3 covers bits 0 to 2.
  EXPECT_EQ(0, pemu_bit_array_any(&bit3, 3));
  EXPECT_EQ(1, pemu_bit_array_any(&bit3, 4));
  EXPECT_EQ(0, pemu_bit_array_any(&bit3, 0));
}

TEST(BitArray, SectionNumbersAcrossBytes) {
  uint8_t sections[32] = {};
  EXPECT_EQ(0, pemu_bit_array_any(sections, 256));
  // Twenty bits fill two bytes and the low four bits of the third, hence 0x0F.
  for (uint32_t n = 0; n < 20; ++n) pemu_bit_array_set(sections, n);
  EXPECT_EQ(0xFF, sections[0]);
  EXPECT_EQ(0xFF, sections[1]);
  EXPECT_EQ(0x0F, sections[2]);
  EXPECT_EQ(1, pemu_bit_array_all(sections, 20));
  EXPECT_EQ(0, pemu_bit_array_all(sections, 21));
  // Ends on a byte boundary, with no partial byte left to test.
  EXPECT_EQ(1, pemu_bit_array_all(sections, 16));

  uint8_t last_only[32] = {};
  pemu_bit_array_set(last_only, 255);
  // Number 255 is bit 7 of byte 31, as 31 * 8 + 7 = 255.
  EXPECT_EQ(0x80, last_only[31]);
  // A count of 255 covers numbers 0 to 254 and stops just before the set bit.
  EXPECT_EQ(0, pemu_bit_array_any(last_only, 255));
  EXPECT_EQ(1, pemu_bit_array_any(last_only, 256));
  for (uint32_t n = 0; n < 255; ++n) pemu_bit_array_set(last_only, n);
  EXPECT_EQ(1, pemu_bit_array_all(last_only, 256));
}

TEST(DivCeil, RoundsUp) {
  // 10 / 4 rounds up to 3, and a divisor of 0 gives 0. The large dividends rule out adding divisor
  // - 1 first: 0xFFFFFFFF + 1 would wrap to 0 in 32 bits.
  const struct {
    uint32_t dividend, divisor, expected;
  } cases[] = {{10, 4, 3},          {8, 4, 2},          {1, 5, 1},
               {7, 0, 0},           {0, 3, 0},          {0xFFFFFFFFu, 2, 0x80000000u},
               {0xFFFFFFFFu, 1, 0xFFFFFFFFu}};
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, pemu_div_ceil(c.dividend, c.divisor)) << c.dividend << "/" << c.divisor;
}

}  // namespace
