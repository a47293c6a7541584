// FLUTE packets come from the network: the LCT/ALC reader must stay inside
// the packet, and a session fed any capture (FDTs, symbols, extensions)
// must neither crash, leak nor write outside its objects.
//
// Input: one byte of session flags, then a capture of datagrams, each a
// 2-byte big-endian length and its bytes. The bytes after the first are
// also read as one packet.
#include <cstddef>
#include <cstdint>

#include "zemta/pemu_flute.h"
#include "zemta/pemu_runtime.h"

namespace {

void read_one_packet(const uint8_t *data, size_t size) {
  pemu_flute_lct_header header;
  if (pemu_flute_lct_parse(data, size, &header) != 0 || !header.has_fti) return;
  pemu_flute_blocking blocking;
  if (pemu_flute_blocking_compute(&header.fti, &blocking) != 0) return;
  if (header.payload_length < 4) return;
  uint32_t sbn = (uint32_t{header.payload[0]} << 8) | header.payload[1];
  uint32_t esi = (uint32_t{header.payload[2]} << 8) | header.payload[3];
  uint32_t index = 0, offset = 0, length = 0;
  if (pemu_flute_symbol_locate(&header.fti, &blocking, sbn, esi, &index, &offset, &length) == 0) {
    if (index >= blocking.symbols || uint64_t{offset} + length > header.fti.transfer_length) __builtin_trap();
  }
}

uint32_t session_flags(uint8_t byte) {
  if (byte & 0x80) return 0;  // TSI checked, nothing stored
  uint32_t flags = PEMU_FLUTE_FLAG_STORE_MEMORY | PEMU_FLUTE_FLAG_RECEIVE_ALL;
  if (byte & 0x01) flags |= PEMU_FLUTE_FLAG_FIRST_FDT_ONLY;
  if (byte & 0x02) flags |= PEMU_FLUTE_FLAG_ANNOUNCE;
  if (byte & 0x04) flags |= PEMU_FLUTE_FLAG_REPORT_AT_END;
  if (byte & 0x08) flags |= PEMU_FLUTE_FLAG_REQUESTED_ONLY;
  return flags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  read_one_packet(data + 1, size - 1);

  pemu_flute_session_start_request request{};
  request.reply_queue = 0xFFFFu;  // no such queue: events are built and dropped
  request.tsi = 7;
  request.flags = session_flags(data[0]);
  request.port[0] = '0';
  request.connection.address[0] = '2';
  request.connection.address[1] = '3';
  request.connection.address[2] = '9';
  request.connection.address[3] = '.';
  request.connection.address[4] = '1';
  request.connection.address[5] = '.';
  request.connection.address[6] = '1';
  request.connection.address[7] = '.';
  request.connection.address[8] = '1';
  pemu_flute_session_replay(&request, data + 1, size - 1);
  return 0;
}
