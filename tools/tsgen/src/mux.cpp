// Multiplexer of the generator: tables at their repetition rates, dummy
// PES with PCR, teletext pages, null padding to the bitrate, faults, seamless looping.
#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "tables.h"

namespace tsgen {
namespace {

constexpr size_t kPacket = 188;
// What remains of a packet after its 4-byte header. Sections, PES chunks and stream budgets are
// all measured in this unit.
constexpr size_t kPayload = 184;
// Doubles as the upper bound for usable PIDs: section and stream PIDs have to lie below it.
constexpr uint16_t kNullPid = 0x1FFF;
constexpr double kPcrIntervalMs = 40.0;
// A taken PES leaves this long before its decoding time.
constexpr double kSourceLeadMs = 600.0;

// Notes that a packet carries a piece of a section. Packets are cut before it is known when they
// go out, so emit_payload_packet uses these notes later to fill in the section's first and last
// packet index and its damage.
struct Touch {
  size_t section;  // index into the generator's section list
  bool starts;
  bool ends;
};

struct PsiPacket {
  bool unit_start = false;
  Bytes payload;  // 184 bytes
  std::vector<Touch> touches;
};

// The send queue of one PID. Tables that share a PID, such as TDT and TOT, also share its
// continuity counter and go out in the order they were queued. sections_made numbers the sections
// for BadCrc faults.
struct SectionPid {
  uint16_t pid = 0;
  uint8_t cc = 0;
  uint32_t sections_made = 0;
  std::deque<PsiPacket> pending;
};

// A table is rebuilt each time it is due, from the description passed in. That is how the time
// tables get the current time and all tables the new version after a version change.
struct Table {
  uint16_t pid;
  uint32_t interval_ms;
  double next_due_ms;
  std::function<std::vector<Bytes>(const Description &d, int64_t utc)> build;
};

// One PES of another stream and when it is due (its DTS, else PTS, in ms).
struct SourcePes {
  Bytes bytes;
  double due_ms = 0;
};

// State of one elementary stream. Each slot adds to budget_bits at the stream's rate, and a packet
// costs one payload, which paces the stream. current and position hold the PES being sent, and
// frame counts the PES begun so far and gives generated ones their timestamps. If source is
// filled, its PES are sent; otherwise the carousel, if set, or make_pes supplies them.
struct PesStream {
  uint16_t pid = 0;
  StreamType type = StreamType::Mpeg2Video;
  uint8_t stream_id = 0xE0;
  double bits_per_ms = 0;
  double frame_ms = 40;
  double budget_bits = 0;
  uint64_t frame = 0;
  Bytes current;
  size_t position = 0;
  uint8_t cc = 0;
  std::shared_ptr<teletext::Carousel> carousel;  // teletext pages, else null
  std::vector<SourcePes> source;                  // taken PES, else empty
  size_t source_next = 0;
};

// Puts the 33-bit timestamp together from 3, 15 and 15 bits, leaving out the marker bit that ends
// each group. It reverses put_pts.
uint64_t read_timestamp(const uint8_t *p) {
  return (uint64_t{static_cast<uint8_t>(p[0] & 0x0E)} << 29) | (uint64_t{p[1]} << 22) |
         (uint64_t{static_cast<uint8_t>(p[2] & 0xFE)} << 14) | (uint64_t{p[3]} << 7) | (p[4] >> 1);
}

// The decoding time of a PES in ms, when its header carries one.
bool pes_due_ms(const Bytes &pes, double *ms) {
  if (pes.size() < 14 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return false;
  const uint8_t flags = pes[7] >> 6;
  // Flag value 3 means that a PTS at byte 9 is followed by a DTS at byte 14, which takes 19 bytes.
  // If the PES is cut shorter, the next test still uses the PTS. Both count at 90 kHz, so dividing
  // by 90 gives ms.
  if (flags == 3 && pes.size() >= 19) {
    *ms = read_timestamp(&pes[14]) / 90.0;
    return true;
  }
  if (flags >= 2) {
    *ms = read_timestamp(&pes[9]) / 90.0;
    return true;
  }
  return false;
}

// The PES of one PID of a transport-stream file; the last one as far as
// the file holds it.
std::vector<SourcePes> read_source(const std::string &file, uint16_t pid) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::invalid_argument("cannot read source " + file);
  const Bytes ts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<SourcePes> units;
  Bytes current;
  bool started = false;
  // Closes the PES collected so far; it runs at each unit start and once after the last packet. A
  // PES without a timestamp takes the due time of the one before it, so it follows directly
  // behind.
  auto finish = [&] {
    if (!started || current.empty()) return;
    SourcePes unit;
    unit.bytes = std::move(current);
    if (!pes_due_ms(unit.bytes, &unit.due_ms)) unit.due_ms = units.empty() ? 0 : units.back().due_ms;
    units.push_back(std::move(unit));
    current.clear();
  };
  for (size_t at = 0; at + kPacket <= ts.size();) {
    const uint8_t *p = ts.data() + at;
    // Without a sync byte the search moves on byte by byte, so a file that starts in the middle of
    // a packet still finds its first whole one.
    if (p[0] != 0x47) {
      ++at;
      continue;
    }
    at += kPacket;
    // Packets without payload are skipped. For the others the adaptation field, a length byte plus
    // that many bytes, is stepped over next.
    if (((p[1] & 0x1F) << 8 | p[2]) != pid || (p[3] & 0x10) == 0) continue;
    size_t offset = 4;
    if (p[3] & 0x20) offset += 1 + p[4];
    if (offset >= kPacket) continue;
    if (p[1] & 0x40) {
      finish();
      started = true;
    }
    // Payload before the first unit start is the tail of a PES whose beginning is not in the file,
    // so it is dropped.
    if (started) current.insert(current.end(), p + offset, p + kPacket);
  }
  finish();
  if (units.empty()) throw std::invalid_argument("no PES of the source PID in " + file);
  return units;
}

// last_ms starts far in the past, which makes the first PCR due in the very first slot. cc stays
// 0, because packets without payload do not advance a continuity counter.
struct PcrOwner {
  uint16_t pid = 0;
  double last_ms = -1e9;
  bool first = true;
  uint8_t cc = 0;  // for a PID that only carries PCR
};

bool is_video(StreamType t) { return t == StreamType::Mpeg2Video || t == StreamType::H264Video; }
bool is_audio(StreamType t) { return t == StreamType::MpegAudio || t == StreamType::Ac3Audio; }

// The table with id 0x70, the TDT, has no CRC. A bit flipped in its last byte goes unnoticed by a
// receiver, so queue_sections does not mark such a section as damaged.
bool crc_carried(uint8_t table_id) { return table_id != 0x70; }

// Writes the 5-byte PTS field: the prefix 0010 and the top three bits, then two groups of 15 bits,
// each group closed by a marker bit of 1. The first frame's PTS of 45000 becomes 21 00 03 5F 91 in
// hex.
void put_pts(Bytes &b, uint64_t pts) {
  b.push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
  b.push_back(static_cast<uint8_t>(pts >> 22));
  b.push_back(static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xFE)));
  b.push_back(static_cast<uint8_t>(pts >> 7));
  b.push_back(static_cast<uint8_t>(0x01 | ((pts << 1) & 0xFE)));
}

Bytes make_pes(const PesStream &s) {
  // Bits per ms times frame length gives the frame size: 1500 * 40 / 8 = 7500 bytes for default
  // video. The minimum of 64 keeps the fixed header bytes written below inside the buffer even at
  // tiny bitrates.
  size_t frame_bytes = static_cast<size_t>(s.bits_per_ms * s.frame_ms / 8.0);
  frame_bytes = std::max<size_t>(frame_bytes, 64);
  // Presentation lies 500 ms after the frame's nominal start: frame 0 gets 45000, frame 1 of a 40
  // ms stream gets 48600.
  uint64_t pts = static_cast<uint64_t>((s.frame * s.frame_ms + 500.0) * 90.0);
  Bytes es(frame_bytes, 0x00);
  switch (s.type) {
    case StreamType::Mpeg2Video: es[2] = 0x01; es[3] = 0x00; break;  // picture start code
    case StreamType::H264Video: es[3] = 0x01; es[4] = 0x09; es[5] = 0xF0; break;  // access unit delimiter
    case StreamType::MpegAudio: es[0] = 0xFF; es[1] = 0xFD; es[2] = 0x94; es[3] = 0x44; break;
    case StreamType::Ac3Audio: es[0] = 0x0B; es[1] = 0x77; break;
    default: break;
  }
  Bytes pes{0x00, 0x00, 0x01, s.stream_id, 0x00, 0x00, 0x80, 0x80, 0x05};
  put_pts(pes, pts);
  pes.insert(pes.end(), es.begin(), es.end());
  // A PES length of 0, meaning unbounded, is allowed for video only, so other types need the real
  // count of the bytes after the length field. It has 16 bits, hence the limit.
  if (!is_video(s.type)) {
    size_t length = pes.size() - 6;
    if (length > 0xFFFF) throw std::invalid_argument("audio frame too large for one PES packet");
    pes[4] = static_cast<uint8_t>(length >> 8);
    pes[5] = static_cast<uint8_t>(length);
  }
  return pes;
}

// A padding PES of exactly `packets` whole payloads.
Bytes make_padding_pes(size_t packets) {
  size_t total = packets * kPayload;
  // The length field leaves out the first 6 bytes: one packet of 184 bytes is announced as 178.
  Bytes pes{0x00, 0x00, 0x01, 0xBE, static_cast<uint8_t>((total - 6) >> 8), static_cast<uint8_t>(total - 6)};
  pes.resize(total, 0xFF);
  return pes;
}

// Splits the time in 27 MHz ticks into a 33-bit base at 90 kHz and a remainder of 0 to 299. 40 ms
// are 1080000 ticks, so base 3600 and extension 0. The 0x7E sets the six reserved bits between the
// two.
void put_pcr(Bytes &b, double ms) {
  uint64_t ticks = static_cast<uint64_t>(ms * 27000.0);
  uint64_t base = (ticks / 300) & 0x1FFFFFFFFull;
  uint32_t ext = static_cast<uint32_t>(ticks % 300);
  b.push_back(static_cast<uint8_t>(base >> 25));
  b.push_back(static_cast<uint8_t>(base >> 17));
  b.push_back(static_cast<uint8_t>(base >> 9));
  b.push_back(static_cast<uint8_t>(base >> 1));
  b.push_back(static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8)));
  b.push_back(static_cast<uint8_t>(ext));
}

// Packs sections back to back; a packet in which a section starts gets the
// unit start flag and a pointer to the first such section.
std::vector<PsiPacket> packetize_sections(const std::vector<std::pair<size_t, Bytes>> &sections) {
  std::vector<PsiPacket> packets;
  // offset is how much of sections[i] earlier packets already carry; 0 means that section has not
  // been started.
  size_t i = 0, offset = 0;
  while (i < sections.size()) {
    PsiPacket packet;
    const Bytes &current = sections[i].second;
    size_t rest = current.size() - offset;
    // A start packet spends one byte on the pointer field, so a tail of up to 182 bytes leaves
    // room for at least one byte of a following section. Longer tails go into a packet without
    // pointer. A 400-byte section sends 183 bytes, then 184, and its last 33 follow a pointer of
    // 33.
    if (offset > 0 && rest > 182) {
      size_t take = std::min(rest, kPayload);
      packet.payload.assign(current.begin() + offset, current.begin() + offset + take);
      offset += take;
      bool ends = offset == current.size();
      packet.touches.push_back({sections[i].first, false, ends});
      if (ends) {
        ++i;
        offset = 0;
      }
      packet.payload.resize(kPayload, 0xFF);
      packets.push_back(std::move(packet));
      continue;
    }
    packet.unit_start = true;
    // The pointer counts the bytes of the old section that stand before the first new one. It is 0
    // when the packet begins with a new section.
    packet.payload.push_back(static_cast<uint8_t>(offset > 0 ? rest : 0));
    if (offset > 0) {
      packet.payload.insert(packet.payload.end(), current.begin() + offset, current.end());
      packet.touches.push_back({sections[i].first, false, true});
      ++i;
      offset = 0;
    }
    while (i < sections.size() && packet.payload.size() < kPayload) {
      const Bytes &next = sections[i].second;
      size_t take = std::min(next.size(), kPayload - packet.payload.size());
      packet.payload.insert(packet.payload.end(), next.begin(), next.begin() + take);
      bool ends = take == next.size();
      packet.touches.push_back({sections[i].first, true, ends});
      // The section did not fit, so i stays on it and offset tells the next round where to go on.
      if (!ends) {
        offset = take;
        break;
      }
      ++i;
    }
    // The gap is filled with 0xFF, which is no valid table id, so a decoder stops looking for
    // sections there.
    packet.payload.resize(kPayload, 0xFF);
    packets.push_back(std::move(packet));
  }
  return packets;
}

// Builds the stream slot by slot, a slot being the time one packet takes at the total bitrate. The
// constructor plans tables, streams and faults; run then picks a packet for each slot, and the
// emit functions pass it down to write_packet, which appends to out_. The counters and queues are
// used up on the way and finish moves the section list out, so one object serves for one run. The
// description is held by reference and must outlive it.
class Muxer {
 public:
  explicit Muxer(const Description &d) : d_(d) {
    if (d.bitrate < 100000) throw std::invalid_argument("bitrate below 100 kbit/s");
    // At the default of 5000000 bits per second a slot lasts 188 * 8 * 1000 / 5000000 = 0.3008 ms.
    slot_ms_ = kPacket * 8.0 * 1000.0 / d.bitrate;
    // The tables have to be planned first, because plan_streams tells a PID clash by looking into
    // section_pids_.
    plan_tables();
    check_teletext_pids();
    plan_streams();
    // Several faults may share a PID and number, so they are gathered in a list. For BadCrc the
    // number counts sections, for the other kinds payload packets; each place that looks a fault
    // up acts only on its own kinds.
    for (const Fault &f : d.faults) faults_[{f.pid, f.occurrence}].push_back(f.kind);
  }

  Output run() {
    double now = 0;
    // The time is computed from the slot number rather than summed up, so rounding errors do not
    // add up over a long stream.
    for (uint64_t slot = 0; now < d_.duration_ms; ++slot, now = slot * slot_ms_) {
      schedule_tables(now);
      // The cap of 64 payloads limits the burst a stream can send after sections or a wait for its
      // source have held it back.
      for (PesStream &s : pes_) s.budget_bits = std::min(s.budget_bits + s.bits_per_ms * slot_ms_, 64.0 * kPayload * 8);
      // The order sets the priority: clock references first, as their spacing matters most, then
      // tables, then streams, and padding for what is left. Without padding an idle slot writes
      // nothing, but time still moves on.
      if (emit_due_pcr(now)) continue;
      if (emit_section_packet(now)) continue;
      if (emit_pes_packet(now)) continue;
      if (d_.pad_with_null_packets) emit_null();
    }
    // Every started section is finished, so the output ends on whole sections.
    double end = d_.duration_ms;
    while (emit_section_packet(end)) {
    }
    // Has to follow the flush above, since it counts each PID's packets and more sections would
    // upset the result.
    if (d_.loop) close_loop(end);
    return finish();
  }

 private:
  void plan_tables() {
    const Repetition &r = d_.repetition;
    using Sections = std::vector<Bytes>;
    add_section_pid(kPatPid);
    tables_.push_back({kPatPid, r.pat, 0, [](const Description &d, int64_t) { return build_pat(d); }});
    for (size_t i = 0; i < d_.services.size(); ++i) {
      add_section_pid(d_.services[i].pmt_pid);
      // The builder captures the index and not the service, so that it reads from whichever
      // description it is given, the original or the one after the version change.
      tables_.push_back({d_.services[i].pmt_pid, r.pmt, 0,
                         [i](const Description &d, int64_t) { return Sections{build_pmt(d, d.services[i])}; }});
    }
    if (r.nit != 0) {
      add_section_pid(kNitPid);
      tables_.push_back({kNitPid, r.nit, 0, [](const Description &d, int64_t) { return build_nit(d); }});
    }
    if (r.sdt != 0) {
      add_section_pid(kSdtPid);
      tables_.push_back({kSdtPid, r.sdt, 0, [](const Description &d, int64_t) {
                           Sections all;
                           std::vector<Multiplex> list = multiplexes(d);
                           for (size_t m = 0; m < list.size(); ++m)
                             for (Bytes &b : build_sdt(d, list[m], m == 0)) all.push_back(std::move(b));
                           return all;
                         }});
    }
    add_section_pid(kEitPid);
    tables_.push_back({kEitPid, r.eit_present_following, 0, [](const Description &d, int64_t) {
                         Sections all;
                         std::vector<Multiplex> list = multiplexes(d);
                         for (size_t m = 0; m < list.size(); ++m)
                           for (const Service &s : *list[m].services)
                             if (s.eit_present_following)
                               for (Bytes &b : build_eit_present_following(d, list[m], s, m == 0))
                                 all.push_back(std::move(b));
                         return all;
                       }});
    // Kept apart from present/following, though on the same PID, so that each has its own
    // interval.
    tables_.push_back({kEitPid, r.eit_schedule, 0, [](const Description &d, int64_t) {
                         Sections all;
                         std::vector<Multiplex> list = multiplexes(d);
                         for (size_t m = 0; m < list.size(); ++m)
                           for (const Service &s : *list[m].services)
                             if (s.eit_schedule)
                               for (Bytes &b : build_eit_schedule(d, list[m], s, m == 0)) all.push_back(std::move(b));
                         return all;
                       }});
    if (d_.big_section)
      tables_.push_back({kEitPid, r.big_section, 0, [](const Description &d, int64_t) { return Sections{build_big_section(d)}; }});
    add_section_pid(kTdtPid);
    tables_.push_back({kTdtPid, r.tdt, 0, [](const Description &, int64_t utc) { return Sections{build_tdt(utc)}; }});
    tables_.push_back({kTdtPid, r.tot, 0, [](const Description &d, int64_t utc) { return Sections{build_tot(d, utc)}; }});
    // An interval of 0 would never move next_due_ms on, and the table would be queued again in
    // every slot. For NIT and SDT 0 means absent, and they were not added above in that case.
    for (const Table &t : tables_)
      if (t.interval_ms == 0) throw std::invalid_argument("table repetition interval must not be 0");
    changed_ = d_;
    // The version field has 5 bits, so 31 is followed by 0.
    changed_.version = static_cast<uint8_t>((d_.version + 1) & 0x1F);
  }

  void add_section_pid(uint16_t pid) {
    if (pid >= kNullPid) throw std::invalid_argument("section PID out of range");
    // Several tables, or services with a common PMT PID, may ask for the same PID; it gets one
    // queue and one place in the round-robin order.
    if (section_pids_.count(pid)) return;
    section_pids_[pid].pid = pid;
    section_order_.push_back(pid);
  }

  void plan_streams() {
    std::set<uint16_t> used;
    for (const Service &s : d_.services) {
      uint16_t pcr = pcr_pid_of(s);
      for (const Component &c : s.components) {
        if (c.type == StreamType::Teletext) {
          plan_teletext(c, used);
          continue;
        }
        if (!is_video(c.type) && !is_audio(c.type)) continue;
        if (section_pids_.count(c.pid) || c.pid >= kNullPid) throw std::invalid_argument("stream PID clashes");
        // A component shared by several services is sent once, with the settings of the first
        // service that lists it.
        if (!used.insert(c.pid).second) continue;
        PesStream stream;
        stream.pid = c.pid;
        stream.type = c.type;
        if (!c.source_file.empty()) {
          plan_source(c, stream);
          continue;
        }
        // Without a bitrate of its own, video runs at 1.5 Mbit/s and audio at 192 kbit/s.
        double bitrate = c.bitrate ? c.bitrate : is_video(c.type) ? 1500000.0 : 192000.0;
        stream.bits_per_ms = bitrate / 1000.0;
        stream.stream_id = is_video(c.type) ? 0xE0 : c.type == StreamType::MpegAudio ? 0xC0 : 0xBD;
        // The audio values are the frame lengths at 48 kHz: 1152 samples of MPEG audio last 24 ms,
        // 1536 samples of AC-3 last 32 ms.
        stream.frame_ms = is_video(c.type) ? 40.0 : c.type == StreamType::MpegAudio ? 24.0 : 32.0;
        pes_.push_back(stream);
      }
      // A PCR PID of 0x1FFF means that the service has no clock. A PID used by several services
      // gets a single owner, so its PCR is not sent twice as often.
      if (pcr == kNullPid || pcrs_.count(pcr)) continue;
      PcrOwner owner;
      owner.pid = pcr;
      pcrs_[pcr] = owner;
    }
  }

  // A taken stream runs at half again its average rate, each PES from its
  // decoding time less the lead; the clock follows the first source.
  void plan_source(const Component &c, PesStream stream) {
    stream.source = read_source(c.source_file, c.source_pid);
    size_t bytes = 0;
    for (const SourcePes &unit : stream.source) bytes += unit.bytes.size();
    const double first = stream.source.front().due_ms;
    // At least 40 ms, so that a source with a single PES does not lead to a division by zero.
    const double span = std::max(stream.source.back().due_ms - first, 40.0);
    stream.bits_per_ms = c.bitrate ? c.bitrate / 1000.0 : bytes * 8.0 * 1.5 * kPacket / kPayload / span;
    // Shifts the clock so that the first PES is due at once: with a first decoding time of 10000
    // ms the offset is 9400, and 10000 - 600 - 9400 = 0. Later sources are timed against the same
    // offset.
    if (!have_source_) pcr_offset_ms_ = std::max(first - kSourceLeadMs, 0.0);
    have_source_ = true;
    pes_.push_back(stream);
  }

  bool source_waits(const PesStream &s, double now) const {
    // Only the start of a PES can wait; one already begun is sent to its end. Once the list is
    // used up the stream waits for good and falls silent.
    if (s.source.empty() || s.position < s.current.size()) return false;
    if (s.source_next >= s.source.size()) return true;
    return s.source[s.source_next].due_ms - kSourceLeadMs - pcr_offset_ms_ > now;
  }

  // A teletext component with pages sends one PES of the carousel per
  // 40 ms frame, in whole transport packets.
  void plan_teletext(const Component &c, std::set<uint16_t> &used) {
    const TeletextService *service = nullptr;
    for (const TeletextService &t : d_.teletext)
      if (t.pid == c.pid) service = &t;
    // A teletext component without pages is no error; it stays in the tables but sends nothing.
    if (!service) return;
    if (section_pids_.count(c.pid) || c.pid >= kNullPid) throw std::invalid_argument("stream PID clashes");
    if (!used.insert(c.pid).second) return;
    PesStream stream;
    stream.pid = c.pid;
    stream.type = StreamType::Teletext;
    stream.stream_id = 0xBD;
    stream.frame_ms = 40.0;
    stream.carousel = std::make_shared<teletext::Carousel>(*service);
    // Each unit takes 46 bytes, and one more block of that size is counted for what comes before
    // them. With 15 units that is 736 bytes, exactly 4 payloads, and so 147.2 bits per ms.
    size_t pes_bytes = 46 * (service->units_per_pes + 1);
    size_t packets = (pes_bytes + kPayload - 1) / kPayload;
    stream.bits_per_ms = packets * kPayload * 8.0 / stream.frame_ms;
    pes_.push_back(stream);
  }

  void check_teletext_pids() const {
    for (const TeletextService &t : d_.teletext) {
      bool found = false;
      for (const Service &s : d_.services)
        for (const Component &c : s.components) found = found || (c.type == StreamType::Teletext && c.pid == t.pid);
      if (!found) throw std::invalid_argument("teletext pages for a PID without teletext component");
    }
  }

  void schedule_tables(double now) {
    for (Table &t : tables_) {
      if (t.next_due_ms > now) continue;
      // Adding to the due time, not to now, keeps the average rate exact. A table due at 100 ms
      // goes out in the slot at 100.1664 ms at the default bitrate, and is next due at 200, not
      // later.
      t.next_due_ms += t.interval_ms;
      int64_t utc = d_.base_time + static_cast<int64_t>(now / 1000.0);
      bool changed = d_.version_change_ms && now >= d_.version_change_ms;
      queue_sections(t.pid, t.build(changed ? changed_ : d_, utc));
    }
  }

  // Records each section for the output and queues its packets. The batch is packed by itself, so
  // sections queued at different times never share a packet.
  void queue_sections(uint16_t pid, std::vector<Bytes> sections) {
    SectionPid &target = section_pids_[pid];
    std::vector<std::pair<size_t, Bytes>> batch;
    for (Bytes &bytes : sections) {
      Section record;
      record.pid = pid;
      auto fault = faults_.find({pid, target.sections_made});
      if (fault != faults_.end() &&
          std::count(fault->second.begin(), fault->second.end(), FaultKind::BadCrc) > 0) {
        // The flip comes before the bytes are copied into the record, so the output lists the
        // section exactly as it was sent.
        bytes.back() ^= 0x01;
        record.crc_flipped = true;
        record.damaged = crc_carried(bytes[0]);
      }
      ++target.sections_made;
      record.bytes = bytes;
      sections_.push_back(record);
      // Packets refer to their section by its index; a pointer would not survive the growth of
      // sections_.
      batch.emplace_back(sections_.size() - 1, std::move(bytes));
    }
    for (PsiPacket &p : packetize_sections(batch)) target.pending.push_back(std::move(p));
  }

  bool emit_section_packet(double) {
    for (size_t n = 0; n < section_order_.size(); ++n) {
      // The search starts behind the PID served last, so a long queue such as the EIT schedule
      // cannot hold up the PAT. next_section_pid_ may equal the size, which the modulo brings back
      // to 0.
      size_t index = (next_section_pid_ + n) % section_order_.size();
      SectionPid &s = section_pids_[section_order_[index]];
      if (s.pending.empty()) continue;
      next_section_pid_ = index + 1;
      PsiPacket packet = std::move(s.pending.front());
      s.pending.pop_front();
      emit_payload_packet(s.pid, s.cc, packet.unit_start, {}, packet.payload, &packet.touches);
      return true;
    }
    return false;
  }

  bool pcr_due(uint16_t pid, double now) {
    auto found = pcrs_.find(pid);
    return found != pcrs_.end() && now - found->second.last_ms >= kPcrIntervalMs;
  }

  // Adaptation field with a PCR (and the discontinuity flag on the first one
  // of a looped stream, whose time base restarts on every replay).
  Bytes pcr_field(uint16_t pid, double now) {
    // Calling this marks the PCR as sent, so it may only be called when the packet really goes
    // out. The result starts with the flags byte; write_packet puts the length byte in front.
    PcrOwner &owner = pcrs_[pid];
    Bytes field;
    uint8_t flags = 0x10;
    if (owner.first && d_.loop) flags |= 0x80;
    owner.first = false;
    owner.last_ms = now;
    field.push_back(flags);
    put_pcr(field, now + pcr_offset_ms_);
    return field;
  }

  bool emit_pes_packet(double now) {
    for (size_t n = 0; n < pes_.size(); ++n) {
      size_t index = (next_pes_ + n) % pes_.size();
      PesStream &s = pes_[index];
      // A stream sends only when it has saved up a whole payload, and it pays for a whole one even
      // if the end of a PES fills less.
      if (s.budget_bits < kPayload * 8.0 || source_waits(s, now)) continue;
      next_pes_ = index + 1;
      s.budget_bits -= kPayload * 8.0;
      Bytes adaptation;
      if (pcr_due(s.pid, now)) adaptation = pcr_field(s.pid, now);
      emit_pes_chunk(s, adaptation);
      return true;
    }
    return false;
  }

  void emit_pes_chunk(PesStream &s, const Bytes &adaptation) {
    // The next PES is fetched only when the current one is used up, so each begins in a packet of
    // its own with the unit start flag.
    if (s.position >= s.current.size()) {
      if (!s.source.empty())
        s.current = s.source_next < s.source.size() ? s.source[s.source_next++].bytes : make_padding_pes(1);
      else
        s.current = s.carousel ? next_teletext_pes(s) : make_pes(s);
      s.position = 0;
      ++s.frame;
    }
    bool unit_start = s.position == 0;
    // A PCR field has 7 bytes and needs a length byte, which leaves 176 bytes for the payload. A
    // chunk at the end of a PES may be shorter; write_packet then fills the packet up.
    size_t room = kPayload - (adaptation.empty() ? 0 : adaptation.size() + 1);
    size_t take = std::min(room, s.current.size() - s.position);
    Bytes payload(s.current.begin() + s.position, s.current.begin() + s.position + take);
    s.position += take;
    emit_payload_packet(s.pid, s.cc, unit_start, adaptation, payload, nullptr);
  }

  Bytes next_teletext_pes(PesStream &s) {
    // The time follows from the number of PES sent, not from the slot, so the pages and the clock
    // packet do not depend on how busy the multiplex is.
    double at_ms = s.frame * s.frame_ms;
    int64_t utc = d_.base_time + static_cast<int64_t>(at_ms / 1000.0);
    uint64_t pts = static_cast<uint64_t>((at_ms + 500.0) * 90.0);
    return s.carousel->next_pes(at_ms, utc, d_.local_time_offset, pts);
  }

  // A due PCR goes out first: with the PID's next payload when its stream
  // has one ready, else in a packet of its own without payload, which keeps
  // the PID's counter (not incremented without payload).
  bool emit_due_pcr(double now) {
    for (auto &[pid, owner] : pcrs_) {
      if (!pcr_due(pid, now)) continue;
      PesStream *stream = nullptr;
      for (PesStream &s : pes_)
        if (s.pid == pid) stream = &s;
      if (stream && stream->budget_bits >= kPayload * 8.0 && !source_waits(*stream, now)) {
        stream->budget_bits -= kPayload * 8.0;
        emit_pes_chunk(*stream, pcr_field(pid, now));
        return true;
      }
      // cc holds the value for the next payload packet, so the one last sent is one less: (0 + 15)
      // & 15 = 15.
      uint8_t cc = stream ? static_cast<uint8_t>((stream->cc + 15) & 0x0F) : owner.cc;
      write_packet(pid, false, false, 2, cc, pcr_field(pid, now), {});
      return true;
    }
    return false;
  }

  void emit_null() {
    Bytes payload(kPayload, 0xFF);
    write_packet(kNullPid, false, false, 1, 0, {}, payload);
  }

  // One packet with payload, with the faults planned for it.
  void emit_payload_packet(uint16_t pid, uint8_t &cc, bool unit_start, const Bytes &adaptation, const Bytes &payload,
                           const std::vector<Touch> *touches) {
    // Counted for every payload packet, with or without faults, since close_loop also needs the
    // total.
    uint64_t occurrence = payload_packets_[pid]++;
    std::vector<FaultKind> kinds;
    auto found = faults_.find({pid, occurrence});
    if (found != faults_.end()) kinds = found->second;
    auto has = [&](FaultKind k) { return std::count(kinds.begin(), kinds.end(), k) > 0; };

    if (has(FaultKind::AdaptationOnly)) {
      Bytes empty_field{0x00};
      write_packet(pid, false, false, 2, static_cast<uint8_t>((cc + 15) & 0x0F), empty_field, {});
    }
    // The jump is made on the stored counter, so later packets carry on from the new value and the
    // gap occurs just once.
    if (has(FaultKind::ContinuityJump)) cc = (cc + 1) & 0x0F;
    // Taken after an inserted adaptation-only packet, so the index is that of the packet with the
    // section data.
    uint64_t index = packet_count_;
    bool error = has(FaultKind::TransportError);
    write_packet(pid, unit_start, error, adaptation.empty() ? 1 : 3, cc, adaptation, payload);
    // The copy has the same counter, as the standard asks of a duplicate. It does not go through
    // write_packet, hence the packet count is raised here by hand.
    if (has(FaultKind::Duplicate)) {
      Bytes copy(out_.end() - kPacket, out_.end());
      out_.insert(out_.end(), copy.begin(), copy.end());
      ++packet_count_;
    }
    cc = (cc + 1) & 0x0F;
    if (!touches) return;
    for (const Touch &t : *touches) {
      Section &s = sections_[t.section];
      if (t.starts) s.first_packet = index;
      if (t.ends) s.last_packet = index;
      // A transport error spoils each section in the packet. A counter jump only breaks those
      // begun earlier: if one section ends here and another starts, the first is damaged and the
      // second can still be read.
      if (error || (has(FaultKind::ContinuityJump) && !t.starts)) s.damaged = true;
    }
  }

  void write_packet(uint16_t pid, bool unit_start, bool error, uint8_t control, uint8_t cc, const Bytes &adaptation,
                    const Bytes &payload) {
    if (control == 1 && payload.size() < kPayload) control = 3;  // stuff the short payload
    size_t start = out_.size();
    out_.push_back(0x47);
    out_.push_back(static_cast<uint8_t>((error ? 0x80 : 0) | (unit_start ? 0x40 : 0) | (pid >> 8)));
    out_.push_back(static_cast<uint8_t>(pid));
    out_.push_back(static_cast<uint8_t>((control << 4) | (cc & 0x0F)));
    if (control & 0x02) {
      // The field takes up what the payload leaves: 100 bytes of payload give a length of 83. With
      // 183 bytes the length is 0 and the length byte alone fills the gap, without a flags byte.
      size_t field_length = kPacket - 4 - 1 - payload.size();
      out_.push_back(static_cast<uint8_t>(field_length));
      Bytes field = adaptation;
      field.resize(field_length, 0xFF);
      if (field_length > 0 && adaptation.empty()) field[0] = 0x00;
      out_.insert(out_.end(), field.begin(), field.end());
    }
    out_.insert(out_.end(), payload.begin(), payload.end());
    if (out_.size() - start != kPacket) throw std::logic_error("packet of wrong size");
    ++packet_count_;
  }

  // Every PID ends on a multiple of 16 payload packets so the counters run
  // on without a gap when the output is replayed.
  void close_loop(double now) {
    for (PesStream &s : pes_) {
      while (s.position < s.current.size()) emit_pes_chunk(s, {});
      // After 37 packets, 37 % 16 = 5, so 11 more are needed. A padding PES of that many whole
      // payloads yields exactly 11 packets, since no adaptation field takes away room.
      uint64_t rest = (16 - payload_packets_[s.pid] % 16) % 16;
      if (rest == 0) continue;
      s.current = make_padding_pes(rest);
      s.position = 0;
      while (s.position < s.current.size()) emit_pes_chunk(s, {});
    }
    for (uint16_t pid : section_order_) {
      SectionPid &s = section_pids_[pid];
      // Sections have no padding packet type, so packets full of 0xFF without the unit start flag
      // move the counter on.
      while (payload_packets_[pid] % 16 != 0) {
        Bytes stuffing(kPayload, 0xFF);
        emit_payload_packet(pid, s.cc, false, {}, stuffing, nullptr);
      }
    }
    (void)now;
  }

  Output finish() {
    Output output;
    output.packets = packet_count_;
    std::vector<size_t> order(sections_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sections were recorded when queued, but PIDs take turns in sending, so the order has to be
    // set by the last packet. Sections ending in the same packet keep their order because the sort
    // is stable.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sections_[a].last_packet < sections_[b].last_packet; });
    for (size_t i : order) output.sections.push_back(std::move(sections_[i]));
    size_t cut = std::min<size_t>(d_.start_offset, out_.size());
    output.ts.assign(out_.begin() + cut, out_.end());
    return output;
  }

  const Description &d_;
  Description changed_;  // the description after the version change
  double slot_ms_ = 0;
  std::vector<Table> tables_;
  std::map<uint16_t, SectionPid> section_pids_;
  std::vector<uint16_t> section_order_;
  size_t next_section_pid_ = 0;
  std::vector<PesStream> pes_;
  size_t next_pes_ = 0;
  bool have_source_ = false;
  double pcr_offset_ms_ = 0;  // the clock's value at the first packet
  std::map<uint16_t, PcrOwner> pcrs_;
  std::map<std::pair<uint16_t, uint64_t>, std::vector<FaultKind>> faults_;
  std::map<uint16_t, uint64_t> payload_packets_;
  std::vector<Section> sections_;
  Bytes out_;
  uint64_t packet_count_ = 0;
};

}  // namespace

Output generate(const Description &description) {
  Muxer muxer(description);
  return muxer.run();
}

}  // namespace tsgen
