// Channel coding of teletext bytes: bit order of DVB data units, Hamming
// 8/4 and 24/18, and odd parity.
#ifndef TELEFRAME_TELETEXT_CODING_H
#define TELEFRAME_TELETEXT_CODING_H

#include <cstdint>

namespace teleframe {

// Data units carry each byte with its bits in transmission order, which is
// the reverse of the teletext bit numbering.
uint8_t reverse_bits(uint8_t byte);

// Outcome of a decode.
enum class CodeStatus { ok, corrected, failed };

struct Hamming84 {
  CodeStatus status;
  uint8_t value;      // 4 data bits D1 (bit 0) to D4 (bit 3)
  int corrected_bit;  // 1 to 4 when a data bit was corrected, else 0
};
Hamming84 decode_hamming84(uint8_t byte);

struct Hamming2418 {
  CodeStatus status;
  uint32_t value;  // 18 data bits D1 (bit 0) to D18 (bit 17)
};
// The triplet's first byte is its least significant.
Hamming2418 decode_hamming2418(const uint8_t *bytes);

// 7 data bits of an odd-parity byte, or -1 when the parity fails.
int decode_odd_parity(uint8_t byte);

}  // namespace teleframe

#endif
