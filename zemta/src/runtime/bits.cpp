// Big-endian field readers, the bit-field extractor and bit arrays used by
// the broadcast table parsers.
#include "zemta/pemu_bits.h"

namespace {

// Reads numbers from byte buffers, most significant byte first, and keeps flags in bit arrays; no
// state is held between calls. pemu_get_bits_c counts bits from the high end of each byte, whereas
// the bit arrays count from the low end. The fixed-width readers and the array functions check
// neither pointers nor sizes, so the caller must provide enough bytes.
constexpr uint32_t kMaxFieldBits = 32;
constexpr uint32_t kMaxVluintBytes = 4;

}  // namespace

extern "C" {

PEMU_API uint8_t pemu_bit_get8(const uint8_t *bytes) { return bytes[0]; }

PEMU_API uint16_t pemu_bit_get16(const uint8_t *bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

PEMU_API uint32_t pemu_bit_get24(const uint8_t *bytes) {
  return (uint32_t{bytes[0]} << 16) | (uint32_t{bytes[1]} << 8) | bytes[2];
}

PEMU_API uint32_t pemu_bit_get32(const uint8_t *bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         bytes[3];
}

PEMU_API int pemu_get_bits_c(const uint8_t *buffer, uint32_t bit_offset, uint32_t count,
                             uint32_t *value) {
  if (!buffer || !value || count > kMaxFieldBits) return PEMU_ERR_BAD_ARGS;
  if (count == 0) {
    *value = 0;
    return PEMU_OK;
  }
  // The whole offset addresses the start byte: a field may lie anywhere in
  // the buffer, not only in its first 256 bytes.
  const uint8_t *first = buffer + bit_offset / 8;
  // For offset 13 and count 6, first is byte 1, shift 5 and span 11, so 2 bytes are read. Shifting
  // right by 16 - 11 = 5 drops the bits behind the field, and the mask 0x3F drops those before it.
  uint32_t shift = bit_offset % 8;
  uint32_t span = shift + count;  // at most 39 bits, so 5 bytes
  uint32_t byte_count = (span + 7) / 8;
  uint64_t bits = 0;
  for (uint32_t i = 0; i < byte_count; ++i) bits = (bits << 8) | first[i];
  bits >>= byte_count * 8 - span;
  *value = static_cast<uint32_t>(bits & ((uint64_t{1} << count) - 1));
  return PEMU_OK;
}

// Each byte adds 7 bits, and a clear top bit marks the last one: 0x81 0x05 gives (1 << 7) | 5 =
// 133 from 2 bytes. If the fourth byte still has its top bit set, the call fails, though the 28
// bits read are stored.
PEMU_API int pemu_bit_get_vluint8(const uint8_t *buffer, uint32_t *value, uint32_t *bytes_used) {
  if (!buffer || !value || !bytes_used) return PEMU_ERR_BAD_ARGS;
  uint32_t number = 0;
  for (uint32_t i = 0; i < kMaxVluintBytes; ++i) {
    number = (number << 7) | (buffer[i] & 0x7Fu);
    if ((buffer[i] & 0x80u) == 0) {
      *value = number;
      *bytes_used = i + 1;
      return PEMU_OK;
    }
  }
  *value = number;
  *bytes_used = kMaxVluintBytes;
  return PEMU_ERR_FAIL;
}

PEMU_API void pemu_bit_swap16(uint16_t *value) {
  if (!value) return;
  *value = static_cast<uint16_t>((*value >> 8) | (*value << 8));
}

PEMU_API void pemu_bit_swap32(uint32_t *value) {
  if (!value) return;
  uint32_t v = *value;
  *value = (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// Bit 11 is mask 0x08 in array[1].
PEMU_API void pemu_bit_array_set(uint8_t *array, uint32_t n) {
  array[n / 8] = static_cast<uint8_t>(array[n / 8] | (1u << (n % 8)));
}

// n is a number of bits, not an index. For n = 11 it checks one whole byte and then the low 3 bits
// with mask 0x07. With n = 0 the answer is 1, whereas pemu_bit_array_any gives 0.
PEMU_API int pemu_bit_array_all(const uint8_t *array, uint32_t n) {
  for (uint32_t i = 0; i < n / 8; ++i) {
    if (array[i] != 0xFF) return 0;
  }
  uint32_t rest = n % 8;
  if (rest == 0) return 1;
  uint8_t mask = static_cast<uint8_t>((1u << rest) - 1);
  return (array[n / 8] & mask) == mask ? 1 : 0;
}

PEMU_API int pemu_bit_array_any(const uint8_t *array, uint32_t n) {
  for (uint32_t i = 0; i < n / 8; ++i) {
    if (array[i] != 0) return 1;
  }
  uint32_t rest = n % 8;
  if (rest == 0) return 0;
  uint8_t mask = static_cast<uint8_t>((1u << rest) - 1);
  return (array[n / 8] & mask) != 0 ? 1 : 0;
}

// 10 by 4 gives 2 + 1 = 3; a zero divisor gives 0 instead of trapping.
PEMU_API uint32_t pemu_div_ceil(uint32_t dividend, uint32_t divisor) {
  if (divisor == 0) return 0;
  // Written without dividend + divisor - 1, which overflows near UINT32_MAX.
  return dividend / divisor + (dividend % divisor != 0 ? 1 : 0);
}

}  // extern "C"
