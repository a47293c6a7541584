// Bit fields and variable-length numbers are read straight from broadcast
// bytes: the readers must stay inside the field and agree with a
// bit-by-bit reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zemta/pemu_bits.h"

namespace {

uint32_t bits_one_by_one(const uint8_t *bytes, uint64_t offset, uint32_t count) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t bit = offset + i;
    value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
  }
  return value;
}

void check_field(const uint8_t *data, size_t size) {
  // Byte 0 picks the count, bytes 1 and 2 the offset; the field is read
  // from what follows them.
  uint32_t count = data[0] % 33;
  uint32_t selector = (uint32_t{data[1]} << 8) | data[2];
  const uint8_t *bytes = data + 3;
  uint64_t bits = uint64_t{size - 3} * 8;
  if (bits < count) return;
  uint32_t offset = static_cast<uint32_t>(selector % (bits - count + 1));
  uint32_t value = 0;
  if (pemu_get_bits_c(bytes, offset, count, &value) != 0) abort();
  if (value != bits_one_by_one(bytes, offset, count)) abort();
}

void check_number(const uint8_t *bytes, size_t size) {
  size_t length = 0;
  while (length < size && length < 4 && (bytes[length] & 0x80)) ++length;
  if (length < 4 && length == size) return;  // cut off before its last byte
  uint32_t value = 0, used = 0;
  int result = pemu_bit_get_vluint8(bytes, &value, &used);
  if (used > 4 || used == 0) abort();
  if ((result == 1) != (length == 4)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size >= 3) check_field(data, size);
  check_number(data, size);
  return 0;
}
