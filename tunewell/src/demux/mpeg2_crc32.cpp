// MPEG-2 CRC-32 of PSI/SI sections: MSB first, no reflection, no final
// inversion, so a section run through it together with its CRC gives 0.
#include <array>

#include "tunewell/pemu_mpeg2_demux.h"

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : (r << 1);
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = make_table();

}  // namespace

extern "C" {

PEMU_API uint32_t pemu_mpeg2_crc32(const uint8_t *data, uint32_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  if (!data) return crc;
  for (uint32_t i = 0; i < length; ++i) crc = (crc << 8) ^ kTable[(crc >> 24) ^ data[i]];
  return crc;
}

}  // extern "C"
