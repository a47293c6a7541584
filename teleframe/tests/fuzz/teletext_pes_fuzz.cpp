// Transport-stream packets of a teletext PID come straight from the air:
// the PES assembly, the data units, the packet decoders and the renderer
// that draws what they stored must stay in bounds whatever arrives.
//
// The first byte picks how the rest is fed: as raw transport packets, as
// the data units of a well-formed PES, or as teletext packets inside
// well-formed units (so that the packet decoders are reached often). Its
// four top bits set also render a stored page (rarely, as it is slow).
#include <cstddef>
#include <cstdint>

#include "../teletext_encoder.h"
#include "teleframe/pemu_teletext.h"

namespace {

using teletext_test::Bytes;

void feed(pemu_mpeg2_teletext *decoder, const Bytes &ts) {
  pemu_mpeg2_teletext_handle_ts_packet(decoder, ts.data(), static_cast<uint32_t>(ts.size()));
}

Bytes pes_with_units(const uint8_t *units, size_t size) {
  Bytes pes = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x80, 0x80, 0x24};
  pes.resize(9 + 0x24, 0xFF);
  pes.push_back(0x10);
  pes.insert(pes.end(), units, units + size);
  size_t length = pes.size() - 6;
  if (length > 0xFFFF) length = 0xFFFF;
  pes[4] = static_cast<uint8_t>(length >> 8);
  pes[5] = static_cast<uint8_t>(length);
  return pes;
}

// Each 42 bytes become the address and data of one unit with a valid
// framing code; the bytes are sent as they are, bit order included.
Bytes units_of_packets(const uint8_t *bytes, size_t size) {
  Bytes units;
  for (size_t at = 0; at + 42 <= size; at += 42) {
    units.push_back(0x02);
    units.push_back(0x2C);
    units.push_back(0xC0);
    units.push_back(teletext_test::reverse(0xE4));
    units.insert(units.end(), bytes + at, bytes + at + 42);
  }
  return units;
}

void render_stored_pages(pemu_mpeg2_teletext *decoder) {
  if (pemu_mpeg2_teletext_page_count(decoder) == 0) return;
  pemu_teletext_picture *picture = nullptr;
  uint32_t page = 0, subpage = 0;
  if (pemu_mpeg2_teletext_get_next_page(decoder, &picture, &page, &subpage) != 0) return;
  pemu_mpeg2_teletext_update_page(decoder, page, subpage, &picture);
  pemu_mpeg2_teletext_picture_release(picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  pemu_mpeg2_teletext *decoder = nullptr;
  if (pemu_mpeg2_teletext_init(&decoder, 1) != 0) return 0;
  uint8_t mode = data[0];
  const uint8_t *rest = data + 1;
  size_t rest_size = size - 1;
  uint8_t continuity = 0;
  switch (mode & 0x3) {
    case 0:
      feed(decoder, Bytes(rest, rest + rest_size));
      break;
    case 1:
      feed(decoder, teletext_test::ts_packets(pes_with_units(rest, rest_size), 0x100, continuity));
      break;
    default: {
      Bytes units = units_of_packets(rest, rest_size);
      feed(decoder, teletext_test::ts_packets(pes_with_units(units.data(), units.size()), 0x100,
                                              continuity));
      break;
    }
  }
  if ((mode & 0xF0) == 0xF0) render_stored_pages(decoder);
  pemu_mpeg2_teletext_destroy(decoder);
  return 0;
}
