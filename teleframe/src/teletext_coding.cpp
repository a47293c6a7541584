#include "teletext_coding.h"

#include <array>

namespace teleframe {
namespace {

// Hamming 8/4 code word of a nibble: P1 D1 P2 D2 P3 D3 P4 D4 from bit 0,
// each test over its group giving odd parity.
uint8_t encode_hamming84(uint8_t nibble) {
  uint8_t d1 = nibble & 1, d2 = (nibble >> 1) & 1, d3 = (nibble >> 2) & 1, d4 = (nibble >> 3) & 1;
  uint8_t p1 = 1 ^ d1 ^ d3 ^ d4;
  uint8_t p2 = 1 ^ d1 ^ d2 ^ d4;
  uint8_t p3 = 1 ^ d1 ^ d2 ^ d3;
  uint8_t p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
  return static_cast<uint8_t>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 |
                              d4 << 7);
}

// Every byte maps to the code word at distance 0 or 1 (the code's distance
// is 4, so there is at most one); anything further is a failure.
struct Hamming84Table {
  std::array<Hamming84, 256> entries{};
  Hamming84Table() {
    static const int kDataBitOfPosition[8] = {0, 1, 0, 2, 0, 3, 0, 4};
    for (auto &entry : entries) entry = {CodeStatus::failed, 0, 0};
    for (uint8_t nibble = 0; nibble < 16; ++nibble) {
      uint8_t word = encode_hamming84(nibble);
      entries[word] = {CodeStatus::ok, nibble, 0};
      for (int bit = 0; bit < 8; ++bit)
        entries[word ^ (1u << bit)] = {CodeStatus::corrected, nibble, kDataBitOfPosition[bit]};
    }
  }
};

int parity(uint32_t bits) { return __builtin_popcount(bits) & 1; }

}  // namespace

uint8_t reverse_bits(uint8_t byte) {
  byte = static_cast<uint8_t>((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
  byte = static_cast<uint8_t>((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
  byte = static_cast<uint8_t>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
  return byte;
}

Hamming84 decode_hamming84(uint8_t byte) {
  static const Hamming84Table table;
  return table.entries[byte];
}

Hamming2418 decode_hamming2418(const uint8_t *bytes) {
  // Bit n (1-based) of the triplet is bit n-1 of the 24-bit word. Tests
  // A to E cover the positions with bit 0 to 4 of their number set; each
  // test and the whole word give odd parity when nothing is wrong.
  uint32_t word = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16;
  uint32_t syndrome = 0;
  for (int test = 0; test < 5; ++test) {
    uint32_t group = 0;
    for (uint32_t position = 1; position <= 23; ++position)
      if (position & (1u << test)) group |= 1u << (position - 1);
    if (!parity(word & group)) syndrome |= 1u << test;
  }
  bool whole_odd = parity(word) != 0;
  CodeStatus status = CodeStatus::ok;
  if (syndrome != 0 || !whole_odd) {
    if (whole_odd || syndrome > 23) return {CodeStatus::failed, 0};
    if (syndrome != 0) word ^= 1u << (syndrome - 1);  // else P6 itself was wrong
    status = CodeStatus::corrected;
  }
  uint32_t value = (word >> 2 & 0x1) | (word >> 4 & 0x7) << 1 | (word >> 8 & 0x7F) << 4 |
                   (word >> 16 & 0x7F) << 11;
  return {status, value};
}

int decode_odd_parity(uint8_t byte) {
  if (!parity(byte)) return -1;
  return byte & 0x7F;
}

}  // namespace teleframe
