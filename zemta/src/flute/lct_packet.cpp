// LCT headers (RFC 3451) with the ALC extensions FLUTE uses, and the
// placement of Compact No-Code symbols in their object. Every read goes
// through a bounded cursor: the packet is outside input.
#include <cstring>

#include "zemta/pemu_flute.h"

namespace zemta {
namespace flute {
namespace {

constexpr uint8_t kExtFti = 64;
constexpr uint8_t kExtFdt = 192;
constexpr uint8_t kExtCenc = 193;
constexpr uint32_t kFtiBytes = 16;  // HET, HEL, L(48), reserved(16), E(16), B(32)

uint32_t read_be(const uint8_t *bytes, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

uint64_t read_be48(const uint8_t *bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < 6; ++i) value = (value << 8) | bytes[i];
  return value;
}

// TOI fields wider than 4 bytes are taken when their value fits 32 bits.
bool read_toi(const uint8_t *bytes, size_t count, uint32_t *toi) {
  if (count == 0) {
    *toi = 0;
    return true;
  }
  // Widths reach 14 bytes (o = 3, h = 1 in the header). The bytes before the last four must be
  // zero: 00 00 00 00 00 07 gives 7, but 00 01 00 00 00 07 is refused.
  for (size_t i = 0; i + 4 < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  size_t low = count < 4 ? count : 4;
  *toi = read_be(bytes + count - low, low);
  return true;
}

// Needs at least 4 readable bytes, which parse_extensions ensures before each call. Returns 0 to
// go on or a drop reason; unknown types are passed over.
int parse_extension(const uint8_t *ext, uint32_t length, pemu_flute_lct_header *header) {
  switch (ext[0]) {
    case kExtFti:
      if (length < kFtiBytes) return PEMU_FLUTE_DROP_EXTENSION;
      header->has_fti = 1;
      header->fti.transfer_length = read_be48(ext + 2);
      header->fti.symbol_length = read_be(ext + 10, 2);
      header->fti.max_block_length = read_be(ext + 12, 4);
      return 0;
    case kExtFdt:
      header->has_fdt_instance = 1;
      // The low 20 bits are the instance ID; the FLUTE version in the 4 bits above is masked off,
      // so C0 10 00 05 gives 5.
      header->fdt_instance_id = read_be(ext + 1, 3) & 0xFFFFFu;
      return 0;
    case kExtCenc:
      header->has_content_encoding = 1;
      header->content_encoding = ext[1];
      if (ext[1] != 0 && ext[1] != 3) return PEMU_FLUTE_DROP_ENCODING;
      return 0;
    default:
      return 0;
  }
}

int parse_extensions(const uint8_t *at, uint32_t left, pemu_flute_lct_header *header) {
  while (left > 0) {
    // Types below 128 hold their length in 32-bit words in the second byte, so 4 there means 16
    // bytes; the others take one word. A length of 0 must be refused, or the loop would never
    // advance.
    uint32_t length = at[0] < 128 ? (left >= 2 ? 4u * at[1] : 0u) : 4u;
    if (length == 0 || length > left) return PEMU_FLUTE_DROP_EXTENSION;
    if (int reason = parse_extension(at, length, header)) return reason;
    at += length;
    left -= length;
  }
  return 0;
}

}  // namespace
}  // namespace flute
}  // namespace zemta

extern "C" {

PEMU_API int pemu_flute_lct_parse(const uint8_t *packet, size_t length, pemu_flute_lct_header *header) {
  using namespace zemta::flute;
  if (!header) return PEMU_FLUTE_DROP_SHORT;
  std::memset(header, 0, sizeof(*header));
  if (!packet || length < 4) return PEMU_FLUTE_DROP_SHORT;
  header->version = packet[0] >> 4;
  if (header->version != 1) return PEMU_FLUTE_DROP_VERSION;
  const size_t cci = 4u * (((packet[0] >> 2) & 3u) + 1u);
  const uint8_t bits = packet[1];
  const size_t s = bits >> 7, o = (bits >> 5) & 3u, h = (bits >> 4) & 1u;
  const size_t t = (bits >> 3) & 1u, r = (bits >> 2) & 1u;
  header->close_session = (bits >> 1) & 1u;
  header->close_object = bits & 1u;
  // The h bit adds a half-word to both TSI and TOI, so fixed stays a multiple of 4. With bits =
  // 0xA0 and a 4-byte CCI, TSI is at 8, TOI at 12 and fixed is 16.
  const size_t tsi_length = 4 * s + 2 * h;
  const size_t toi_length = 4 * o + 2 * h;
  const size_t tsi_at = 4 + cci;
  const size_t toi_at = tsi_at + tsi_length;
  const size_t fixed = toi_at + toi_length + 4 * t + 4 * r;
  if (length < fixed) return PEMU_FLUTE_DROP_SHORT;

  // A 6-byte TSI (s and h both set) is reported as absent, just like a missing one.
  if (tsi_length == 4 || tsi_length == 2)
    header->tsi = read_be(packet + tsi_at, tsi_length);
  else
    header->tsi = PEMU_FLUTE_TSI_ABSENT;
  if (!read_toi(packet + toi_at, toi_length, &header->toi)) return PEMU_FLUTE_DROP_TOI;
  header->codepoint = packet[3];

  const size_t header_length = 4u * packet[2];
  // The lower bound keeps header_length - fixed from wrapping, the upper one keeps extensions and
  // payload inside the packet.
  if (header_length > length || header_length < fixed) return PEMU_FLUTE_DROP_LENGTH;
  header->header_length = static_cast<uint32_t>(header_length);
  if (int reason = parse_extensions(packet + fixed, static_cast<uint32_t>(header_length - fixed), header))
    return reason;
  // Points into the caller's packet, so it is valid only as long as that buffer.
  header->payload = packet + header_length;
  header->payload_length = static_cast<uint32_t>(length - header_length);
  return 0;
}

// Block sizes differ by at most one symbol, larger blocks first. 9500 bytes in 1000-byte symbols,
// at most 4 per block, give t = 10, n = 3, large = 4, small = 3 and one large block: 4, 3, 3.
PEMU_API int pemu_flute_blocking_compute(const pemu_flute_fti *fti, pemu_flute_blocking *blocking) {
  if (!fti || !blocking) return PEMU_ERR_ARGUMENT;
  std::memset(blocking, 0, sizeof(*blocking));
  const uint64_t length = fti->transfer_length;
  const uint64_t e = fti->symbol_length, b = fti->max_block_length;
  // Nonzero inputs keep the divisions defined and make t and n at least 1.
  if (length == 0 || length > 0xFFFFFFFFu || e == 0 || b == 0) return PEMU_ERR_ARGUMENT;
  const uint64_t t = (length + e - 1) / e;
  if (t > PEMU_FLUTE_MAX_SYMBOLS) return PEMU_ERR_ARGUMENT;
  const uint64_t n = (t + b - 1) / b;
  const uint64_t large = (t + n - 1) / n;
  const uint64_t small = t / n;
  blocking->symbols = static_cast<uint32_t>(t);
  blocking->blocks = static_cast<uint32_t>(n);
  blocking->large_length = static_cast<uint32_t>(large);
  blocking->small_length = static_cast<uint32_t>(small);
  blocking->large_blocks = static_cast<uint32_t>(t - small * n);
  return 0;
}

// Returns 1 for a symbol outside the object and leaves the outputs untouched. In the 9500-byte
// example, sbn 2 with esi 2 is index 4 + 3 + 2 = 9, offset 9000, and only 500 bytes long.
PEMU_API int pemu_flute_symbol_locate(const pemu_flute_fti *fti, const pemu_flute_blocking *blocking, uint32_t sbn,
                                      uint32_t esi, uint32_t *index, uint32_t *offset, uint32_t *length) {
  if (!fti || !blocking || !index || !offset || !length) return PEMU_ERR_ARGUMENT;
  if (sbn >= blocking->blocks) return 1;
  const bool large = sbn < blocking->large_blocks;
  if (esi >= (large ? blocking->large_length : blocking->small_length)) return 1;
  uint64_t at = large ? uint64_t{blocking->large_length} * sbn + esi
                      : uint64_t{blocking->large_length} * blocking->large_blocks +
                            uint64_t{blocking->small_length} * (sbn - blocking->large_blocks) + esi;
  if (at >= blocking->symbols) return 1;
  const uint64_t start = at * fti->symbol_length;
  if (start >= fti->transfer_length) return 1;
  const uint64_t rest = fti->transfer_length - start;
  *index = static_cast<uint32_t>(at);
  *offset = static_cast<uint32_t>(start);
  *length = static_cast<uint32_t>(rest < fti->symbol_length ? rest : fti->symbol_length);
  return 0;
}

}  // extern "C"
