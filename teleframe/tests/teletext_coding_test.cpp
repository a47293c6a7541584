// Hamming 8/4 and 24/18 against the test encoder: every code word decodes,
// every single-bit error is corrected, double errors are refused.
#include "../src/teletext_coding.h"

#include <gtest/gtest.h>

#include "teletext_encoder.h"

using teleframe::CodeStatus;

// Checks the two Hamming decoders, the parity check and the bit reversal by encoding known values,
// damaging chosen bits and comparing status and value. The 8/4 code is tried with all 16 nibbles,
// the 24/18 code with eight sample values. In both, each single flipped bit must come back as
// corrected with the old value, and each pair of flipped bits must fail.
TEST(TeletextCoding, Hamming84CorrectsOneBitAndRefusesTwo) {
  for (uint8_t nibble = 0; nibble < 16; ++nibble) {
    uint8_t word = teletext_test::ham84(nibble);
    auto clean = teleframe::decode_hamming84(word);
    EXPECT_EQ(CodeStatus::ok, clean.status);
    EXPECT_EQ(nibble, clean.value);
    for (int bit = 0; bit < 8; ++bit) {
      auto one = teleframe::decode_hamming84(static_cast<uint8_t>(word ^ (1u << bit)));
      EXPECT_EQ(CodeStatus::corrected, one.status);
      EXPECT_EQ(nibble, one.value);
      // Bit 5 holds data bit 5 / 2 + 1 = 3, while a repaired check bit such as bit 4 is reported
      // as 0.
      EXPECT_EQ(bit % 2 ? bit / 2 + 1 : 0, one.corrected_bit) << "data bits sit at odd positions";
      for (int other = bit + 1; other < 8; ++other) {
        auto two =
            teleframe::decode_hamming84(static_cast<uint8_t>(word ^ (1u << bit) ^ (1u << other)));
        EXPECT_EQ(CodeStatus::failed, two.status) << int(nibble) << " " << bit << " " << other;
      }
    }
  }
}

TEST(TeletextCoding, Hamming2418CorrectsOneBitAndRefusesTwo) {
  // Values have 18 bits, so 0x3FFFF is the largest.
  const uint32_t values[] = {0, 1, 0x3FFFF, 0x2AAAA, 0x15555, 0x12345, 0x00400, 0x20001};
  for (uint32_t value : values) {
    auto triplet = teletext_test::ham2418(value);
    auto clean = teleframe::decode_hamming2418(triplet.data());
    EXPECT_EQ(CodeStatus::ok, clean.status);
    EXPECT_EQ(value, clean.value);
    for (int bit = 0; bit < 24; ++bit) {
      auto one = triplet;
      one[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      auto fixed = teleframe::decode_hamming2418(one.data());
      EXPECT_EQ(CodeStatus::corrected, fixed.status) << value << " bit " << bit;
      EXPECT_EQ(value, fixed.value) << value << " bit " << bit;
      // Starting above bit gives each pair once, 276 for a triplet, and never flips the same bit
      // back.
      for (int other = bit + 1; other < 24; ++other) {
        auto two = one;
        two[other / 8] ^= static_cast<uint8_t>(1u << (other % 8));
        EXPECT_EQ(CodeStatus::failed, teleframe::decode_hamming2418(two.data()).status)
            << value << " bits " << bit << " " << other;
      }
    }
  }
}

TEST(TeletextCoding, OddParityAndBitReversal) {
  EXPECT_EQ('A', teleframe::decode_odd_parity(teletext_test::odd('A')));
  // One flipped bit makes the number of set bits even, which is reported as -1 instead of a
  // character.
  EXPECT_EQ(-1, teleframe::decode_odd_parity(teletext_test::odd('A') ^ 0x80));
  EXPECT_EQ(0x27, teleframe::reverse_bits(0xE4));
  for (int byte = 0; byte < 256; ++byte)
    EXPECT_EQ(teletext_test::reverse(static_cast<uint8_t>(byte)),
              teleframe::reverse_bits(static_cast<uint8_t>(byte)));
}
