// Arbitrary bytes through the demultiplexer's buffer entry, cut into
// buffers of varying length on two frontends, with section filters, a PES
// filter and optionally the catch-all. Every delivered section must lie
// within its declared length and every PES packet be a whole packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tunewell/pemu_mpeg2_demux.h"

namespace {

volatile uint32_t g_sink;

void touch(const uint8_t *data, int32_t length) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < length; ++i) sum += data[i];
  g_sink = g_sink + sum;
}

void on_section(uint32_t, uint16_t pid, const uint8_t *section, int32_t length, void *client) {
  if (!client || length < 3 || length > PEMU_MPEG2_TS_MAX_SECTION_SIZE || pid > 0x1FFE) abort();
  if (length != 3 + (((section[1] & 0x0F) << 8) | section[2])) abort();
  touch(section, length);
}

void on_pes(uint32_t, uint32_t pid, const uint8_t *packet, int32_t length, void *) {
  if (length != PEMU_MPEG2_TS_PACKET_SIZE || packet[0] != 0x47 || pid > 0x1FFE) abort();
  touch(packet, length);
}

int g_clients[8];
const uint8_t kZero[PEMU_MPEG2_TS_FILTER_DEPTH] = {};

void add_filters(uint8_t flags, uint8_t pes_pid_low) {
  static const uint32_t kPids[] = {0x0000, 0x0010, 0x0011, 0x0012, 0x0014, 0x0100};
  for (uint32_t frontend = 0; frontend < 2; ++frontend)
    for (int i = 0; i < 6; ++i) pemu_mpeg2_ts_add_section_filter(frontend, kPids[i], kZero, kZero, kZero, -1, &g_clients[i]);
  // A version filter with a hit limit beside the open ones.
  uint8_t filter[PEMU_MPEG2_TS_FILTER_DEPTH] = {0x02, 0, 0, 0x02};
  uint8_t mask[PEMU_MPEG2_TS_FILTER_DEPTH] = {0xFF, 0, 0, 0x3E};
  uint8_t mode[PEMU_MPEG2_TS_FILTER_DEPTH] = {0, 0, 0, 1};
  pemu_mpeg2_ts_add_section_filter(0, 0x0100, filter, mask, mode, 1, &g_clients[6]);
  if (flags & 0x02) pemu_mpeg2_ts_add_pes_filter(0, 0x0100 | pes_pid_low, &g_clients[7]);
  if (flags & 0x01) pemu_mpeg2_ts_add_section_filter(0, PEMU_MPEG2_TS_CATCH_ALL_PID, kZero, kZero, kZero, -1, &g_clients[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  uint8_t flags = data[0];
  uint8_t pes_pid_low = data[1];
  uint8_t chunk_seed = data[2];
  data += 3;
  size -= 3;

  pemu_mpeg2_ts_init(on_section, on_pes);
  add_filters(flags, pes_pid_low);

  // Mostly start in sync, so the fuzzer reaches the packet path at once.
  std::vector<uint8_t> input;
  if (!(flags & 0x04)) {
    for (int i = 0; i < PEMU_MPEG2_TS_RESYNC_PACKETS; ++i) {
      uint8_t null_packet[PEMU_MPEG2_TS_PACKET_SIZE] = {0x47, 0x1F, 0xFF, 0x10};
      input.insert(input.end(), null_packet, null_packet + sizeof null_packet);
    }
  }
  input.insert(input.end(), data, data + size);

  bool two_frontends = (flags & 0x08) != 0;
  size_t position = 0;
  for (uint32_t n = 0; position < input.size(); ++n) {
    size_t chunk = 1 + (chunk_seed * 131u + n * 977u) % (flags & 0x10 ? 64u : 2000u);
    chunk = chunk < input.size() - position ? chunk : input.size() - position;
    // Each buffer is its own allocation so a read past its end is caught.
    std::vector<uint8_t> buffer(input.begin() + position, input.begin() + position + chunk);
    uint32_t frontend = two_frontends ? n % 2 : 0;
    pemu_mpeg2_ts_handle_buffer(frontend, buffer.data(), static_cast<uint32_t>(buffer.size()));
    position += chunk;
    if ((flags & 0x20) && n == 3) pemu_mpeg2_ts_reset(0);
  }
  return 0;
}
