// Shared helpers of the demultiplexer tests: recording callbacks, filters
// that take every section of a PID, and feeding in random chunks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tsgen/tsgen.h"
#include "tunewell/pemu_mpeg2_demux.h"

namespace demux_test {

using Bytes = std::vector<uint8_t>;

struct DeliveredSection {
  uint32_t frontend;
  uint16_t pid;
  Bytes bytes;
  void *client;
};

struct DeliveredPacket {
  uint32_t frontend;
  uint32_t pid;
  Bytes bytes;
  void *client;
};

inline std::vector<DeliveredSection> &sections() {
  static std::vector<DeliveredSection> list;
  return list;
}

inline std::vector<DeliveredPacket> &packets() {
  static std::vector<DeliveredPacket> list;
  return list;
}

inline void record_section(uint32_t frontend, uint16_t pid, const uint8_t *data, int32_t length, void *client) {
  sections().push_back({frontend, pid, Bytes(data, data + length), client});
}

inline void record_packet(uint32_t frontend, uint32_t pid, const uint8_t *data, int32_t length, void *client) {
  packets().push_back({frontend, pid, Bytes(data, data + length), client});
}

inline void init_demux() {
  pemu_mpeg2_ts_init(record_section, record_packet);
  sections().clear();
  packets().clear();
}

const uint8_t kZero[PEMU_MPEG2_TS_FILTER_DEPTH] = {};

// A filter with mask 0 matches every section of its PID.
inline int add_every_section_filter(uint32_t frontend, uint32_t pid, void *client, int32_t hits = -1) {
  return pemu_mpeg2_ts_add_section_filter(frontend, pid, kZero, kZero, kZero, hits, client);
}

inline std::vector<Bytes> delivered_to(void *client, uint32_t frontend = 0) {
  std::vector<Bytes> out;
  for (const DeliveredSection &s : sections())
    if (s.client == client && s.frontend == frontend) out.push_back(s.bytes);
  return out;
}

// What a demultiplexer that follows the standard delivers for one PID: every
// undamaged section that starts at or after packet `first_packet`.
inline std::vector<Bytes> expected_sections(const tsgen::Output &output, uint16_t pid, uint64_t first_packet) {
  std::vector<Bytes> out;
  for (const tsgen::Section &s : output.sections)
    if (s.pid == pid && !s.damaged && s.first_packet >= first_packet) out.push_back(s.bytes);
  return out;
}

inline void feed(uint32_t frontend, const Bytes &ts) {
  pemu_mpeg2_ts_handle_buffer(frontend, ts.data(), static_cast<uint32_t>(ts.size()));
}

// Chunks of 1 byte to 64 KiB; half of them short so that packets and
// section headers are split in every possible place.
inline std::vector<size_t> random_chunks(size_t total, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> small(1, 400);
  std::uniform_int_distribution<size_t> large(1, 65536);
  std::vector<size_t> sizes;
  for (size_t done = 0; done < total;) {
    size_t size = (random() & 1) ? small(random) : large(random);
    size = std::min(size, total - done);
    sizes.push_back(size);
    done += size;
  }
  return sizes;
}

inline void feed_in_chunks(uint32_t frontend, const Bytes &ts, uint32_t seed) {
  size_t position = 0;
  for (size_t size : random_chunks(ts.size(), seed)) {
    // Each chunk is its own allocation so reads past its end are caught.
    Bytes chunk(ts.begin() + position, ts.begin() + position + size);
    pemu_mpeg2_ts_handle_buffer(frontend, chunk.data(), static_cast<uint32_t>(chunk.size()));
    position += size;
  }
}

// A compact stream of the default description: no null padding.
inline tsgen::Description compact_description() {
  tsgen::Description d = tsgen::default_description();
  d.pad_with_null_packets = false;
  d.big_section = true;
  d.duration_ms = 1500;
  return d;
}

inline void set_crc(Bytes &s);

// A long-form section of `total` bytes with a valid CRC_32.
inline Bytes make_section(uint8_t table_id, uint16_t extension, uint8_t version, size_t total, uint8_t fill = 0x5A) {
  Bytes s(total, fill);
  uint32_t length = static_cast<uint32_t>(total - 3);
  s[0] = table_id;
  s[1] = static_cast<uint8_t>(0xB0 | (length >> 8));
  s[2] = static_cast<uint8_t>(length);
  s[3] = static_cast<uint8_t>(extension >> 8);
  s[4] = static_cast<uint8_t>(extension);
  s[5] = static_cast<uint8_t>(0xC1 | (version << 1));
  s[6] = 0;
  s[7] = 0;
  set_crc(s);
  return s;
}

inline void set_crc(Bytes &s) {
  uint32_t crc = tsgen::crc32_mpeg2(s.data(), s.size() - 4);
  for (int i = 0; i < 4; ++i) s[s.size() - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// One packet; a payload shorter than 184 bytes is filled with 0xFF.
inline Bytes ts_packet(uint16_t pid, bool unit_start, uint8_t cc, Bytes payload) {
  payload.resize(184, 0xFF);
  Bytes p;
  p.reserve(188);
  p.push_back(0x47);
  p.push_back(static_cast<uint8_t>((unit_start ? 0x40 : 0) | (pid >> 8)));
  p.push_back(static_cast<uint8_t>(pid));
  p.push_back(static_cast<uint8_t>(0x10 | (cc & 0x0F)));
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

inline Bytes adaptation_only_packet(uint16_t pid, uint8_t cc) {
  Bytes p{0x47, static_cast<uint8_t>(pid >> 8), static_cast<uint8_t>(pid), static_cast<uint8_t>(0x20 | (cc & 0x0F)),
          183, 0x00};
  p.resize(188, 0xFF);
  return p;
}

// Five null packets: what the hunt for sync after init consumes.
inline Bytes sync_lead() {
  Bytes lead;
  for (int i = 0; i < PEMU_MPEG2_TS_RESYNC_PACKETS; ++i) {
    Bytes p{0x47, 0x1F, 0xFF, 0x10};
    p.resize(188, 0xFF);
    lead.insert(lead.end(), p.begin(), p.end());
  }
  return lead;
}

// Cuts sections packed back to back into packets of one PID, with a pointer
// field in every packet where a section starts.
inline Bytes packetize(uint16_t pid, const std::vector<Bytes> &list, uint8_t first_cc = 0) {
  Bytes all;
  std::vector<size_t> starts;
  for (const Bytes &s : list) {
    starts.push_back(all.size());
    all.insert(all.end(), s.begin(), s.end());
  }
  Bytes out;
  uint8_t cc = first_cc;
  size_t position = 0;
  while (position < all.size()) {
    size_t next_start = all.size();
    for (size_t start : starts)
      if (start >= position && start < position + 183) {
        next_start = start;
        break;
      }
    Bytes payload;
    bool unit_start = next_start < all.size();
    if (unit_start) payload.push_back(static_cast<uint8_t>(next_start - position));
    size_t take = std::min(all.size() - position, 184 - payload.size());
    payload.insert(payload.end(), all.begin() + position, all.begin() + position + take);
    position += take;
    Bytes packet = ts_packet(pid, unit_start, cc++, payload);
    out.insert(out.end(), packet.begin(), packet.end());
  }
  return out;
}

inline void append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace demux_test
