// Software transport-stream demultiplexer. All state is module-wide and
// guarded by one recursive lock: the packet path, the section filters, the
// PES filters, reset and remove-all all take it, so the writer threads and
// the DVB task never see a half-changed table.
#include <algorithm>
#include <cstring>

#include <zemta/pemu_debug.h>
#include <zemta/pemu_runtime.h>

#include "tunewell/pemu_mpeg2_demux.h"

namespace {

constexpr uint32_t kLogCategory = PEMU_DEBUG_CATEGORY_DVB_PARSER;
constexpr uint32_t kInfo = kLogCategory | PEMU_DEBUG_INFO;
constexpr uint32_t kWarn = kLogCategory | PEMU_DEBUG_WARN;
constexpr uint32_t kErr = kLogCategory | PEMU_DEBUG_ERR;

constexpr int kPacketSize = PEMU_MPEG2_TS_PACKET_SIZE;
constexpr uint8_t kSync = PEMU_MPEG2_TS_SYNC_BYTE;
constexpr uint32_t kFreePid = 0xFFFFFFFFu;
constexpr int kDepth = PEMU_MPEG2_TS_FILTER_DEPTH;
constexpr int kPidCount = 0x2000;
// The index tables hold bytes and 0xFF means none, so slots and PES entries may number at most 255
// each, giving indexes 0 to 254.
constexpr uint8_t kNoIndex = 0xFF;
// The longest section plus the payload of the packet that completes it.
constexpr uint32_t kSectionBufferSize = 4284;
constexpr uint8_t kStuffing = 0xFF;

// filter and mask pick the bits to compare, mode says per byte whether they must agree or differ.
// The entry's place in the array sets its priority in deliver_section.
struct FilterEntry {
  uint32_t frontend;
  uint8_t filter[kDepth];
  uint8_t mask[kDepth];
  uint8_t mode[kDepth];
  void *client;
  uint32_t active;
  int32_t hits;        // sections still to deliver; negative: no limit
  uint32_t references; // identical adds share the entry
};

// Filters of one PID and the assembly of its sections. There is one section buffer, so one section
// at a time is put together and then offered to the filters. collected at 0 means none is in
// progress.
struct PidSlot {
  uint32_t frontend;
  uint32_t pid;  // kFreePid when free
  int32_t last_cc; // -1 until the first packet with payload
  bool duplicate_seen;
  int32_t section_length; // header included; -1 while unknown
  // Counts adds, not entries: it is the sum of references over the filters, and 0 in a used slot
  // marks one taken by the catch-all.
  uint32_t filter_count;
  uint32_t collected;
  uint32_t entries_used;  // entries at and past this index were never taken
  FilterEntry filters[PEMU_MPEG2_TS_FILTERS_PER_PID];
  uint8_t section[kSectionBufferSize];
};

struct PesEntry {
  uint32_t frontend;
  uint32_t pid;  // kFreePid when free
  uint32_t bytes_delivered;
  uint32_t start_time;
  void *client;
  uint32_t active;
  int32_t references;
  int32_t last_cc; // -1 = not known
  bool duplicate_seen;
};

// A packet that straddles two buffers of one frontend.
struct FrontendInput {
  uint8_t carry[kPacketSize];
  uint32_t carry_held = 0;
  int resync = PEMU_MPEG2_TS_RESYNC_PACKETS;
};

struct Demux {
  pemu_mutex lock = nullptr;
  pemu_mpeg2_section_callback section_callback = nullptr;
  pemu_mpeg2_pes_callback pes_callback = nullptr;
  bool catch_all = false;
  void *catch_all_client = nullptr;
  PidSlot slots[PEMU_MPEG2_TS_PID_SLOTS];
  PesEntry pes[PEMU_MPEG2_TS_PES_ENTRIES];
  FrontendInput inputs[PEMU_MPEG2_TS_FRONTENDS];
  // Index of the PID slot and PES entry of (frontend, PID), kNoIndex if none.
  uint8_t slot_index[PEMU_MPEG2_TS_FRONTENDS][kPidCount];
  uint8_t pes_index[PEMU_MPEG2_TS_FRONTENDS][kPidCount];
};

Demux g_demux;
// Static storage starts the tables at 0, where each index would name slot 0 and no slot would look
// free. Entry points that reach the tables run free_all_tables first while this is false.
bool g_indexes_ready = false;

class DemuxLock {
 public:
  DemuxLock() { pemu_mutex_lock(&g_demux.lock); }
  ~DemuxLock() { pemu_mutex_unlock(&g_demux.lock); }
  DemuxLock(const DemuxLock &) = delete;
  DemuxLock &operator=(const DemuxLock &) = delete;
};

// Creates the lock on first use, so the other entry points work before pemu_mpeg2_ts_init. Call it
// ahead of DemuxLock, which does not test the lock.
bool ensure_lock() {
  if (g_demux.lock) return true;
  pemu_mutex_init(&g_demux.lock);
  return g_demux.lock != nullptr;
}

const char *flag_text(bool on) { return on ? "TRUE" : "FALSE"; }

// ---- Tables ----------------------------------------------------------------

void clear_section_progress(PidSlot &slot) {
  // The bytes in section stay as they are; complete_collected_section relies on that.
  slot.collected = 0;
  slot.section_length = -1;
}

void free_slot(uint32_t index) {
  PidSlot &slot = g_demux.slots[index];
  // Comes before the fields are reset, since frontend and pid locate the index byte. Left behind,
  // it would lead the PID's packets to a freed slot.
  if (slot.pid != kFreePid && slot.frontend < PEMU_MPEG2_TS_FRONTENDS && slot.pid < kPidCount)
    g_demux.slot_index[slot.frontend][slot.pid] = kNoIndex;
  slot.pid = kFreePid;
  slot.frontend = 0;
  slot.last_cc = -1;
  slot.duplicate_seen = false;
  slot.filter_count = 0;
  clear_section_progress(slot);
  for (uint32_t i = 0; i < slot.entries_used; ++i) slot.filters[i] = FilterEntry{};
  slot.entries_used = 0;
}

void free_pes_entry(uint32_t index) {
  PesEntry &entry = g_demux.pes[index];
  if (entry.pid != kFreePid && entry.frontend < PEMU_MPEG2_TS_FRONTENDS && entry.pid < kPidCount)
    g_demux.pes_index[entry.frontend][entry.pid] = kNoIndex;
  entry = PesEntry{};
  entry.pid = kFreePid;
  entry.last_cc = -1;
}

void free_all_tables() {
  // The full wipe of the index tables, 8192 bytes per frontend in each, is done once. Afterwards
  // free_slot and free_pes_entry reset just the bytes their entries own.
  if (!g_indexes_ready) {
    std::memset(g_demux.slot_index, kNoIndex, sizeof g_demux.slot_index);
    std::memset(g_demux.pes_index, kNoIndex, sizeof g_demux.pes_index);
    g_indexes_ready = true;
  }
  for (uint32_t i = 0; i < PEMU_MPEG2_TS_PID_SLOTS; ++i) free_slot(i);
  for (uint32_t i = 0; i < PEMU_MPEG2_TS_PES_ENTRIES; ++i) free_pes_entry(i);
}

void clear_input(FrontendInput &input) {
  input.carry_held = 0;
  input.resync = PEMU_MPEG2_TS_RESYNC_PACKETS;
}

PidSlot *find_slot(uint32_t frontend, uint32_t pid) {
  // No range check here: callers must pass a frontend below PEMU_MPEG2_TS_FRONTENDS and a pid
  // below kPidCount.
  uint8_t index = g_demux.slot_index[frontend][pid];
  return index == kNoIndex ? nullptr : &g_demux.slots[index];
}

PesEntry *find_pes(uint32_t frontend, uint32_t pid) {
  uint8_t index = g_demux.pes_index[frontend][pid];
  return index == kNoIndex ? nullptr : &g_demux.pes[index];
}

bool has_active_pes(uint32_t frontend, uint32_t pid) {
  const PesEntry *entry = find_pes(frontend, pid);
  return entry && entry->active;
}

// Gives the PID a fresh slot, or null when the table is full. Call it after find_slot found
// nothing, else one PID would hold two slots and the index would name just the one taken last.
PidSlot *take_slot(uint32_t frontend, uint32_t pid) {
  for (uint32_t i = 0; i < PEMU_MPEG2_TS_PID_SLOTS; ++i) {
    PidSlot &slot = g_demux.slots[i];
    if (slot.pid != kFreePid) continue;
    free_slot(i);
    slot.frontend = frontend;
    slot.pid = pid;
    g_demux.slot_index[frontend][pid] = static_cast<uint8_t>(i);
    return &slot;
  }
  return nullptr;
}

uint32_t slot_number(const PidSlot *slot) { return static_cast<uint32_t>(slot - g_demux.slots); }

// Slots the catch-all took for itself carry no filters.
void free_catch_all_slots() {
  for (uint32_t i = 0; i < PEMU_MPEG2_TS_PID_SLOTS; ++i)
    if (g_demux.slots[i].pid != kFreePid && g_demux.slots[i].filter_count == 0) free_slot(i);
}

// ---- Sections ----------------------------------------------------------------

// Tables that carry no CRC_32 field, or whose CRC is left to their parser.
bool crc_exempt(uint8_t table_id) {
  // Still checked are 0x00 to 0x03, 0x40 to 0x42, 0x46, 0x4A, 0x4E to 0x6F, 0x73 to 0x78 and 0x7F;
  // 0xFF is dropped by deliver_section before it gets here.
  if (table_id == 0x70 || table_id == 0x71 || table_id == 0x72 || table_id == 0x7E) return true;
  if (table_id >= 0x04 && table_id <= 0x3F) return true;
  if (table_id >= 0x43 && table_id <= 0x45) return true;
  if (table_id >= 0x47 && table_id <= 0x49) return true;
  if (table_id >= 0x4B && table_id <= 0x4D) return true;
  if (table_id >= 0x79 && table_id <= 0x7D) return true;
  return table_id >= 0x80 && table_id <= 0xFE;
}

bool section_crc_ok(uint32_t pid, const uint8_t *section, uint32_t length) {
  if (length == 0) return false;
  if (crc_exempt(section[0])) return true;
  uint32_t crc = pemu_mpeg2_crc32(section, length);
  if (crc == 0) return true;
  PEMU_LOG(kInfo, "CRC check failed for table 0x%02x (%d), length %d / %08x", section[0], section[0],
           static_cast<int>(length), crc);
  PEMU_LOG(kInfo, "tsdemux: crc check failed, section ignored (0x%04x/0x%02x)", pid, section[0]);
  return false;
}

bool filter_matches(const FilterEntry &entry, uint32_t frontend, const uint8_t *vector) {
  if (!entry.active || entry.frontend != frontend) return false;
  for (int j = 0; j < kDepth; ++j) {
    // Each position must pass. Filter 0x42 with mask 0xFF lets 0x42 through in mode 0 and, in any
    // other mode, anything but 0x42. With mask 0 both sides are equal, so mode 0 accepts any byte
    // and another mode rejects it.
    uint8_t m = entry.mask[j];
    bool equal = (entry.filter[j] & m) == (vector[j] & m);
    if (entry.mode[j] == 0 ? !equal : equal) return false;
  }
  return true;
}

// Hands one whole section to at most one client. The callback runs under the lock, and section
// points into the packet or the slot's buffer, whose bytes are later overwritten, so a client that
// needs them longer must copy them.
void deliver_section(PidSlot &slot, const uint8_t *section, uint32_t length) {
  if (length == 0 || section[0] == kStuffing) return;
  if (!section_crc_ok(slot.pid, section, length)) return;
  pemu_mpeg2_section_callback callback = g_demux.section_callback;
  uint16_t pid = static_cast<uint16_t>(slot.pid);
  // While the catch-all is on it takes the section in place of the PID's own filters, whose hits
  // are left alone.
  if (g_demux.catch_all) {
    if (callback && g_demux.catch_all_client)
      callback(slot.frontend, pid, section, static_cast<int32_t>(length), g_demux.catch_all_client);
    return;
  }
  // The table_id, then the bytes after section_length; missing bytes read 0.
  uint8_t vector[kDepth] = {};
  vector[0] = section[0];
  for (uint32_t j = 1; j < kDepth && j + 2 < length; ++j) vector[j] = section[j + 2];
  // The first match ends the search, so a section wanted by two filters goes to the one at the
  // lower index. hits counts down just when the callback ran.
  for (uint32_t i = 0; i < slot.entries_used; ++i) {
    FilterEntry &entry = slot.filters[i];
    // A spent filter delivers nothing and hides no live one behind it.
    if (entry.hits == 0 || !filter_matches(entry, slot.frontend, vector)) continue;
    if (callback && entry.client) {
      callback(slot.frontend, pid, section, static_cast<int32_t>(length), entry.client);
      if (entry.hits > 0) --entry.hits;
    }
    return;
  }
}

int32_t read_section_length(const uint8_t *header) {
  // The length field has 12 bits and leaves out the 3 header bytes. B0 0D gives 3 + 13 = 16; the
  // range is 3 to 4098.
  return 3 + (((header[1] & 0x0F) << 8) | header[2]);
}

void append_to_section(PidSlot &slot, const uint8_t *bytes, uint32_t count) {
  // An unfinished section holds at most 4097 bytes and a payload has at most 184, which makes 4281
  // and fits in the buffer; the limit guards the copy should either figure change.
  count = std::min(count, kSectionBufferSize - slot.collected);
  std::memcpy(slot.section + slot.collected, bytes, count);
  slot.collected += count;
  if (slot.section_length < 0 && slot.collected >= 3) slot.section_length = read_section_length(slot.section);
}

void complete_collected_section(PidSlot &slot) {
  uint32_t length = static_cast<uint32_t>(slot.section_length);
  clear_section_progress(slot);
  deliver_section(slot, slot.section, length);
}

// Payload of a packet without unit start: the continuation of the section
// being collected. Bytes after its end can only be stuffing.
void continue_section(PidSlot &slot, const uint8_t *payload, uint32_t size) {
  // Nothing was begun, as after a gap or when joining in mid-section, so the bytes are skipped
  // until a unit start.
  if (slot.collected == 0) return;
  append_to_section(slot, payload, size);
  if (slot.section_length >= 0 && slot.collected >= static_cast<uint32_t>(slot.section_length))
    complete_collected_section(slot);
}

// The bytes between the pointer field and the first new section end the
// section being collected; anything else means it was damaged.
void finish_section_from_prefix(PidSlot &slot, const uint8_t *prefix, uint32_t prefix_size) {
  // Here 1 or 2 bytes are held, so the subtraction cannot wrap. With 2 held and a prefix of 10,
  // one byte ends the header; if that gives length 12, the 9 still needed are exactly the 9 left
  // and the section is delivered.
  if (slot.section_length < 0) {
    uint32_t header_bytes = std::min(prefix_size, 3u - slot.collected);
    append_to_section(slot, prefix, header_bytes);
    prefix += header_bytes;
    prefix_size -= header_bytes;
  }
  if (slot.section_length >= 0) {
    uint32_t missing = static_cast<uint32_t>(slot.section_length) - slot.collected;
    if (missing <= prefix_size) {
      append_to_section(slot, prefix, missing);
      complete_collected_section(slot);
      return;
    }
  }
  clear_section_progress(slot);
}

void start_sections(PidSlot &slot, const uint8_t *position, uint32_t left) {
  while (left > 0) {
    if (*position == kStuffing) {
      clear_section_progress(slot);
      return;
    }
    // Too short to read the length; the bytes are kept and the next packet completes the header.
    if (left < 3) {
      clear_section_progress(slot);
      append_to_section(slot, position, left);
      return;
    }
    uint32_t length = static_cast<uint32_t>(read_section_length(position));
    if (length > left) {
      clear_section_progress(slot);
      append_to_section(slot, position, left);
      return;
    }
    // A section that lies whole in the packet is delivered from there without a copy. With 183
    // bytes left and a length of 16, the next one is looked for at 16 with 167 left.
    deliver_section(slot, position, length);
    position += length;
    left -= length;
  }
}

// Duplicate packets (same counter, sent twice) are dropped alone; any other
// gap drops the section in progress. Returns false for a packet to skip.
bool section_continuity_ok(PidSlot &slot, uint8_t cc) {
  if (slot.last_cc >= 0) {
    // One repeat is dropped. A third packet with the same counter is no longer a repeat but a gap,
    // since the counter should have moved on.
    if (cc == slot.last_cc && !slot.duplicate_seen) {
      slot.duplicate_seen = true;
      return false;
    }
    // Wraps after 15: last_cc 15 expects 0. After a gap the packet itself is still used, so a
    // section starting in it is not lost.
    uint8_t expected = static_cast<uint8_t>((slot.last_cc + 1) & 0x0F);
    if (cc != expected) {
      PEMU_LOG(kInfo, "TS discontinuity pid=0x%04x cc=%d expected_cc=%d", slot.pid, cc, expected);
      clear_section_progress(slot);
    }
  }
  slot.last_cc = cc;
  slot.duplicate_seen = false;
  return true;
}

void handle_section_payload(PidSlot &slot, bool unit_start, uint8_t cc, int offset, const uint8_t *payload,
                            uint32_t size) {
  if (!section_continuity_ok(slot, cc)) return;
  if (!unit_start) {
    continue_section(slot, payload, size);
    return;
  }
  uint32_t pointer = payload[0];
  // For a payload of 184 bytes, pointer 182 is the largest accepted and leaves one byte for the
  // new section; 183 would start it outside.
  if (pointer + 1 >= size) {
    PEMU_LOG(kWarn, "dataflow: payload pointer points outside TS packet: 0x%04x offset %d payload ptr %d -> %d!",
             slot.pid, offset, static_cast<int>(pointer), static_cast<int>(offset + 1 + pointer));
    clear_section_progress(slot);
    return;
  }
  // The old section is finished first, as start_sections may overwrite the buffer it is held in.
  if (slot.collected > 0) finish_section_from_prefix(slot, payload + 1, pointer);
  start_sections(slot, payload + 1 + pointer, size - 1 - pointer);
}

// ---- PES -------------------------------------------------------------------

void deliver_pes(PesEntry &entry, const uint8_t *packet) {
  if (!g_demux.pes_callback) return;
  g_demux.pes_callback(entry.frontend, entry.pid, packet, kPacketSize, entry.client);
  entry.bytes_delivered += kPacketSize;
}

// Every packet of the PID is relayed whole; the receiver sees gaps in the
// packets' own counters. Only a duplicate is held back.
void handle_pes_packet(PesEntry &entry, const uint8_t *packet, uint8_t cc) {
  if (entry.last_cc >= 0 && cc == entry.last_cc && !entry.duplicate_seen) {
    entry.duplicate_seen = true;
    return;
  }
  entry.last_cc = cc;
  entry.duplicate_seen = false;
  deliver_pes(entry, packet);
}

bool starts_pes(const uint8_t *payload, uint32_t size) {
  return size >= 3 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1;
}

// ---- Packets ---------------------------------------------------------------

// Most packets belong to PIDs nobody asked for; this check stays small so
// the buffer loop can make it inline.
inline bool packet_wanted(uint32_t frontend, const uint8_t *packet) {
  uint32_t pid = ((packet[1] & 0x1Fu) << 8) | packet[2];
  // Precedes the lookups so that null packets are refused even with the catch-all on.
  if (pid == PEMU_MPEG2_TS_NULL_PID) return false;
  return g_demux.slot_index[frontend][pid] != kNoIndex || g_demux.pes_index[frontend][pid] != kNoIndex ||
         g_demux.catch_all;
}

void handle_packet(uint32_t frontend, const uint8_t *packet) {
  if (packet[1] & 0x80) return;  // transport_error_indicator
  uint32_t pid = ((packet[1] & 0x1Fu) << 8) | packet[2];
  bool unit_start = (packet[1] & 0x40) != 0;
  uint8_t adaptation_control = (packet[3] >> 4) & 0x03;
  uint8_t cc = packet[3] & 0x0F;
  // Reserved (0) and adaptation-only (2) packets carry no payload and do not
  // advance the continuity counter.
  if (adaptation_control == 0 || adaptation_control == 2) return;
  int offset = 4;
  if (adaptation_control == 3) {
    // The 4 header bytes, the length byte and the field itself. Length 10 puts the payload at 15;
    // 182 leaves one payload byte, at 187, and 183 is refused, so size below is at least 1 and
    // payload[0] can be read.
    offset = 5 + packet[4];
    if (offset > kPacketSize - 1) {
      PEMU_LOG(kWarn, "dataflow: invalid adaptation field length: %d", packet[4]);
      return;
    }
  }
  const uint8_t *payload = packet + offset;
  uint32_t size = static_cast<uint32_t>(kPacketSize - offset);

  PesEntry *pes = find_pes(frontend, pid);
  if (pes && !pes->active) pes = nullptr;
  PidSlot *slot = find_slot(frontend, pid);
  if (!slot && !pes) {
    if (!g_demux.catch_all) return;
    // The catch-all takes a slot at a PID's first packet with payload. A PID with an active PES
    // entry and no slot does not get here, so its sections are not assembled.
    slot = take_slot(frontend, pid);
    if (!slot) {
      PEMU_LOG(kWarn, "Maximum number of pids reached");
      return;
    }
  }
  if (pes) {
    handle_pes_packet(*pes, packet, cc);
    // With both kinds of filter on the PID, a PES start would otherwise be read as a pointer field
    // of 0 and a table_id of 0.
    if (unit_start && starts_pes(payload, size)) return;
  }
  if (slot) handle_section_payload(*slot, unit_start, cc, offset, payload, size);
}

// Skips packets until five consecutive sync bytes were seen; consumes the
// five. Returns the bytes used from the buffer.
uint32_t hunt_for_sync(FrontendInput &input, const uint8_t *buffer, uint32_t length, uint32_t position,
                       uint32_t &discarded) {
  // Another byte moves on by one and restarts the count, since the sync value can also occur
  // inside a payload. With seven stray bytes and then ten packets, discarded ends at 7 + 5 * 188 =
  // 947 and the sixth packet is the first one used.
  while (input.resync > 0 && position < length) {
    if (buffer[position] != kSync) {
      input.resync = PEMU_MPEG2_TS_RESYNC_PACKETS;
      ++position;
      ++discarded;
      continue;
    }
    // Stops at a sync byte with less than a packet behind it; position then stays below length,
    // which tells demultiplex to carry the tail.
    if (length - position < static_cast<uint32_t>(kPacketSize)) break;
    --input.resync;
    position += kPacketSize;
    discarded += kPacketSize;
  }
  return position;
}

void carry_tail(FrontendInput &input, const uint8_t *bytes, uint32_t count) {
  std::memcpy(input.carry, bytes, count);
  input.carry_held = count;
}

// Completes the carried packet from the buffer; returns the bytes used.
uint32_t complete_carry(uint32_t frontend, FrontendInput &input, const uint8_t *buffer, uint32_t length) {
  uint32_t missing = kPacketSize - input.carry_held;
  uint32_t used = std::min(missing, length);
  std::memcpy(input.carry + input.carry_held, buffer, used);
  input.carry_held += used;
  if (input.carry_held < static_cast<uint32_t>(kPacketSize)) return used;
  input.carry_held = 0;
  if (input.resync > 0)
    --input.resync;  // a packet carried while hunting counts as one of the five
  else if (input.carry[0] == kSync && packet_wanted(frontend, input.carry))
    handle_packet(frontend, input.carry);
  return used;
}

// Cuts one buffer into packets. The carried packet is completed first, then the hunt runs if
// alignment is lost, then whole packets are handled and the rest is kept, so buffers may be split
// at any byte.
void demultiplex(uint32_t frontend, const uint8_t *buffer, uint32_t length) {
  FrontendInput &input = g_demux.inputs[frontend];
  uint32_t position = 0;
  if (input.carry_held > 0) {
    bool was_hunting = input.resync > 0;
    position = complete_carry(frontend, input, buffer, length);
    if (input.carry_held > 0) return;
    if (was_hunting && input.resync == 0)
      PEMU_LOG(kInfo, "resyncing: got sync, discarding %d bytes", static_cast<int>(kPacketSize));
  }
  // Alignment is tested once per buffer, at its first packet start. Past that, a packet without
  // the sync byte is skipped in the loop and the hunt is left to a later buffer.
  if (position < length && buffer[position] != kSync) input.resync = PEMU_MPEG2_TS_RESYNC_PACKETS;
  if (input.resync > 0) {
    uint32_t discarded = 0;
    position = hunt_for_sync(input, buffer, length, position, discarded);
    if (input.resync > 0) {
      if (position < length) {
        carry_tail(input, buffer + position, length - position);
        return;
      }
      PEMU_LOG(kInfo, "resyncing: did not get sync, discarding %d bytes", static_cast<int>(length));
      return;
    }
    PEMU_LOG(kInfo, "resyncing: got sync, discarding %d bytes", static_cast<int>(discarded));
  }
  // position stays at or below length, so the unsigned difference cannot wrap.
  for (; length - position >= static_cast<uint32_t>(kPacketSize); position += kPacketSize) {
    const uint8_t *packet = buffer + position;
    if (packet[0] == kSync && packet_wanted(frontend, packet)) handle_packet(frontend, packet);
  }
  if (position < length) carry_tail(input, buffer + position, length - position);
}

bool vectors_valid(const uint8_t *filter, const uint8_t *mask, const uint8_t *mode) {
  return filter && mask && mode;
}

bool same_filter(const FilterEntry &entry, uint32_t frontend, const uint8_t *filter, const uint8_t *mask,
                 const uint8_t *mode) {
  // The client is not compared, so two clients with equal vectors share one entry.
  return entry.active && entry.frontend == frontend && std::memcmp(entry.filter, filter, kDepth) == 0 &&
         std::memcmp(entry.mask, mask, kDepth) == 0 && std::memcmp(entry.mode, mode, kDepth) == 0;
}

FilterEntry *find_same_filter(PidSlot &slot, uint32_t frontend, const uint8_t *filter, const uint8_t *mask,
                              const uint8_t *mode) {
  for (uint32_t i = 0; i < slot.entries_used; ++i)
    if (same_filter(slot.filters[i], frontend, filter, mask, mode)) return &slot.filters[i];
  return nullptr;
}

FilterEntry *find_inactive_filter(PidSlot &slot) {
  for (uint32_t i = 0; i < PEMU_MPEG2_TS_FILTERS_PER_PID; ++i) {
    if (slot.filters[i].active) continue;
    // entries_used covers holes: with three entries and the middle one removed, the next add
    // reuses index 1 and the value stays 3.
    slot.entries_used = std::max(slot.entries_used, i + 1);
    return &slot.filters[i];
  }
  return nullptr;
}

bool pid_usable(uint32_t pid) {
  // The limit must stay below kPidCount, since callers index the tables with pid next.
  if (pid <= PEMU_MPEG2_TS_MAX_SECTION_PID) return true;
  PEMU_LOG(kErr, "invalid pid: 0x%08x", pid);
  return false;
}

bool frontend_usable(uint32_t frontend) {
  if (frontend < PEMU_MPEG2_TS_FRONTENDS) return true;
  PEMU_LOG(kErr, "invalid frontend: %u", frontend);
  return false;
}

uint32_t seconds_now() {
  uint32_t seconds = 0;
  pemu_time_get_system_time(&seconds);
  return seconds;
}

}  // namespace

extern "C" {

// Empties the tables and input state before setting the callbacks, and may be called again to
// start over. Either callback may be null; its data is then dropped on delivery.
PEMU_API int pemu_mpeg2_ts_init(pemu_mpeg2_section_callback section_callback,
                                pemu_mpeg2_pes_callback pes_callback) {
  if (!ensure_lock()) return 1;
  DemuxLock hold;
  free_all_tables();
  for (FrontendInput &input : g_demux.inputs) clear_input(input);
  g_demux.catch_all = false;
  g_demux.catch_all_client = nullptr;
  g_demux.section_callback = section_callback;
  g_demux.pes_callback = pes_callback;
  return 0;
}

PEMU_API int pemu_mpeg2_ts_remove_all(void) {
  PEMU_LOG(kInfo, "pemu_mpeg2_ts_remove_all");
  if (!ensure_lock()) return 1;
  DemuxLock hold;
  free_all_tables();
  return 0;
}

// Frees the frontend's section slots with their filters but keeps active PES entries, so PES
// clients go on receiving from the next multiplex. A frontend out of range also returns 0.
PEMU_API int pemu_mpeg2_ts_reset(uint32_t frontend) {
  if (!frontend_usable(frontend) || !ensure_lock()) return 0;
  DemuxLock hold;
  if (!g_indexes_ready) free_all_tables();
  for (uint32_t i = 0; i < PEMU_MPEG2_TS_PID_SLOTS; ++i) {
    const PidSlot &slot = g_demux.slots[i];
    if (slot.pid != kFreePid && slot.frontend == frontend) free_slot(i);
  }
  for (uint32_t i = 0; i < PEMU_MPEG2_TS_PES_ENTRIES; ++i) {
    PesEntry &entry = g_demux.pes[i];
    if (entry.pid == kFreePid || entry.frontend != frontend) continue;
    if (!entry.active) {
      free_pes_entry(i);
    } else {
      // Forgets the counter, else the first packet after the reset could match the old one and be
      // held back as a duplicate.
      entry.last_cc = -1;
      entry.duplicate_seen = false;
    }
  }
  // Bytes of the previous multiplex must not complete a packet of the next.
  // The next one is taken from its first packet when its first byte is a
  // sync byte, as a tuner's first block is; else the hunt starts there.
  FrontendInput &input = g_demux.inputs[frontend];
  input.carry_held = 0;
  input.resync = 0;
  return 0;
}

// Returns -1 on failure, 1 for the catch-all, else the adds now held by the PID plus 1 if an
// active PES filter is there too.
PEMU_API int pemu_mpeg2_ts_add_section_filter(uint32_t frontend, uint32_t pid, const uint8_t *filter,
                                              const uint8_t *mask, const uint8_t *mode, int32_t hits,
                                              void *client) {
  if (!client) {
    PEMU_LOG(kErr, "Can not create section filter, because client_ptr == NULL");
    return -1;
  }
  if (!ensure_lock()) return -1;
  DemuxLock hold;
  if (!g_indexes_ready) free_all_tables();
  // Tested before the frontend, PID and vector checks because the catch-all needs none of them; it
  // covers all frontends.
  if (pid == PEMU_MPEG2_TS_CATCH_ALL_PID) {
    g_demux.catch_all_client = client;
    g_demux.catch_all = true;
    return 1;
  }
  if (!vectors_valid(filter, mask, mode)) {
    PEMU_LOG(kErr, "Can not create section filter, filter, mask or mode missing");
    return -1;
  }
  if (!frontend_usable(frontend) || !pid_usable(pid)) return -1;
  PEMU_LOG(kInfo, "!searching filter, mask is %s", "set");
  PidSlot *slot = find_slot(frontend, pid);
  bool new_slot = false;
  if (!slot) {
    slot = take_slot(frontend, pid);
    if (!slot) {
      PEMU_LOG(kWarn, "Maximum number of pids reached");
      return -1;
    }
    new_slot = true;
  }
  FilterEntry *entry = find_same_filter(*slot, frontend, filter, mask, mode);
  if (!entry) {
    entry = find_inactive_filter(*slot);
    if (!entry) {
      PEMU_LOG(kWarn, "Too many section filters!");
      // Left in place, a slot without filters would count as one of the catch-all's.
      if (new_slot) free_slot(slot_number(slot));
      return -1;
    }
    entry->references = 0;
  }
  // A repeated add comes through here too: client and hits take the latest values and references
  // goes up, so as many removes are needed to end the entry.
  entry->frontend = frontend;
  std::memcpy(entry->filter, filter, kDepth);
  std::memcpy(entry->mask, mask, kDepth);
  std::memcpy(entry->mode, mode, kDepth);
  entry->client = client;
  entry->active = 1;
  entry->hits = hits;
  ++entry->references;
  ++slot->filter_count;
  bool pes_too = has_active_pes(frontend, pid);
  int result = static_cast<int>(slot->filter_count) + (pes_too ? 1 : 0);
  PEMU_LOG(kInfo, "Section filter for pid 0x%04x added (hit count %d), number_of_filters=%u, i=%u, debug_flag=%s ",
           pid, hits, static_cast<unsigned>(result), static_cast<unsigned>(entry - slot->filters),
           flag_text(pes_too));
  return result;
}

PEMU_API int pemu_mpeg2_ts_remove_section_filter(uint32_t frontend, uint32_t pid, const uint8_t *filter,
                                                 const uint8_t *mask, const uint8_t *mode) {
  if (!ensure_lock()) return -1;
  DemuxLock hold;
  if (!g_indexes_ready) free_all_tables();
  if (pid == PEMU_MPEG2_TS_CATCH_ALL_PID) {
    g_demux.catch_all = false;
    g_demux.catch_all_client = nullptr;
    free_catch_all_slots();
    return 0;
  }
  if (!vectors_valid(filter, mask, mode) || !frontend_usable(frontend) || !pid_usable(pid)) return -1;
  PidSlot *slot = find_slot(frontend, pid);
  if (!slot || slot->filter_count == 0) {
    PEMU_LOG(kInfo, "flt: remove filter failed: could not find section storage structure");
    return -1;
  }
  FilterEntry *entry = find_same_filter(*slot, frontend, filter, mask, mode);
  if (!entry) {
    PEMU_LOG(kInfo, "flt: remove filter failed: could not find filter for pid 0x%04x, number of filters %d", pid,
             static_cast<int>(slot->filter_count));
    return -1;
  }
  uint32_t index = static_cast<uint32_t>(entry - slot->filters);
  if (--entry->references == 0) {
    std::memset(entry->filter, 0, kDepth);
    std::memset(entry->mask, 0, kDepth);
    entry->client = nullptr;
    entry->active = 0;
  }
  uint32_t left = --slot->filter_count;
  // Frees the slot with its last filter, which also drops a half-collected section.
  if (left == 0) free_slot(slot_number(slot));
  bool pes_too = has_active_pes(frontend, pid);
  int result = static_cast<int>(left) + (pes_too ? 1 : 0);
  PEMU_LOG(kInfo, "Section filter for pid 0x%04x removed, number_of_filters=%u, i=%u, debug_flag=%s ", pid,
           static_cast<unsigned>(result), index, flag_text(pes_too));
  return result;
}

PEMU_API int pemu_mpeg2_ts_add_pes_filter(uint32_t frontend, uint32_t pid, void *client) {
  if (!ensure_lock()) return -1;
  DemuxLock hold;
  if (!g_indexes_ready) free_all_tables();
  if (!frontend_usable(frontend) || !pid_usable(pid)) return -1;
  // The result is 1 for a new filter and 2 for a repeated one, plus 1 if the PID also has a
  // section slot or the catch-all is on.
  int base = 1;
  PesEntry *entry = find_pes(frontend, pid);
  if (entry) {
    if (entry->active) {
      PEMU_LOG(kInfo, "flt: PES filter 0x%04x already exists!", pid);
      base = 2;
    }
  } else {
    for (uint32_t i = 0; i < PEMU_MPEG2_TS_PES_ENTRIES && !entry; ++i) {
      if (g_demux.pes[i].pid != kFreePid) continue;
      entry = &g_demux.pes[i];
      // Blanks the entry, so it must come before start_time is set. A repeated add skips this
      // block, which keeps the start time and byte count of the first.
      free_pes_entry(i);
      entry->start_time = seconds_now();
      g_demux.pes_index[frontend][pid] = static_cast<uint8_t>(i);
    }
    if (!entry) {
      PEMU_LOG(kErr, "Failed to add pes filter: Too many filters!");
      return -1;
    }
  }
  entry->client = client;
  entry->active = 1;
  entry->pid = pid;
  entry->frontend = frontend;
  ++entry->references;
  bool sections_too = find_slot(frontend, pid) || g_demux.catch_all;
  int result = base + (sections_too ? 1 : 0);
  PEMU_LOG(kInfo, "Pes filter for pid 0x%04x added, number_of_filters=%u, i=%u, debug_flag=%s ", pid,
           static_cast<unsigned>(result), static_cast<unsigned>(entry - g_demux.pes), flag_text(sections_too));
  return result;
}

// count receives -1 if there is no such filter, the references left, or after the last one 1 or 0
// for whether a section slot remains.
PEMU_API int pemu_mpeg2_ts_remove_pes_filter(uint32_t frontend, uint32_t pid, int32_t *count) {
  int32_t ignored = 0;
  if (!count) count = &ignored;
  if (!ensure_lock()) return 1;
  DemuxLock hold;
  if (!g_indexes_ready) free_all_tables();
  PesEntry *entry = frontend < PEMU_MPEG2_TS_FRONTENDS && pid < kPidCount ? find_pes(frontend, pid) : nullptr;
  if (!entry) {
    PEMU_LOG(kInfo, "flt: failed to remove pes filter: filter 0x%04x not found!", pid);
    *count = -1;
    return 1;
  }
  uint32_t index = static_cast<uint32_t>(entry - g_demux.pes);
  bool sections_too = find_slot(frontend, pid) != nullptr;
  if (--entry->references > 0) {
    PEMU_LOG(kInfo, "pes flt de-referenced, still %d reference(s) left for PID 0x%04x", entry->references, pid);
    *count = entry->references;
  } else {
    uint32_t elapsed = seconds_now() - entry->start_time;
    // Under one second there is no rate, and the division would be by 0. The integer division
    // drops fractions of a byte per second: 3000000 bytes in 4 s give 750000, shown as 6.00 Mbps.
    if (elapsed >= 1) {
      double mbps = static_cast<double>(entry->bytes_delivered / elapsed) * 8.0 / 1000000.0;
      PEMU_LOG(kInfo, "flt: removing PES filter PID 0x%04x, received %d bytes (~ %.2f Mbps)", pid,
               static_cast<int>(entry->bytes_delivered), mbps);
    } else {
      PEMU_LOG(kInfo, "flt: removing PES filter PID 0x%04x, received %d bytes", pid,
               static_cast<int>(entry->bytes_delivered));
    }
    // Follows the logging, which still reads the entry's start time and byte count.
    free_pes_entry(index);
    *count = sections_too ? 1 : 0;
  }
  PEMU_LOG(kInfo, "Pes filter for pid 0x%04x removed, number_of_filters=%u, i=%u, debug_flag=%s ", pid,
           static_cast<unsigned>(*count), index, flag_text(sections_too));
  return 0;
}

// Accepts buffers of any length and alignment and keeps no pointer to them; an unfinished packet
// is copied into the carry. Callbacks run on the calling thread before this returns. Returns 2 for
// a bad frontend and 1 for a null buffer or when there is no lock.
PEMU_API int pemu_mpeg2_ts_handle_buffer(uint32_t frontend, const uint8_t *buffer, uint32_t length) {
  if (!buffer) {
    PEMU_LOG(kErr, "buffer is null!");
    return 1;
  }
  if (!frontend_usable(frontend)) return 2;
  if (!ensure_lock()) return 1;
  DemuxLock hold;
  if (!g_indexes_ready) free_all_tables();
  demultiplex(frontend, buffer, length);
  return 0;
}

}  // extern "C"
