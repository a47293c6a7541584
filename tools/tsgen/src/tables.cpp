// PSI (ISO/IEC 13818-1) and DVB SI (EN 300 468) section builders.
#include "tables.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

namespace tsgen {
namespace {

// Encodes a description of a broadcast network into complete binary table sections: PAT, PMT, NIT,
// SDT, EIT, TDT and TOT. The put functions append big-endian fields to a byte vector, descriptor()
// wraps a body in tag and length, and the build functions assemble these behind a section header.
// Tables that can span sections first collect whole entries and let group_entries pack them,
// because the number of groups must be known before a header can carry last_section_number.
// finish_section runs last, since it patches the length and computes the CRC over everything
// before it; only the TDT goes without it. No state survives between calls, and oversized
// descriptors, texts and sections throw std::invalid_argument.
constexpr size_t kMaxPsiSection = 1024;   // PAT, PMT, NIT, SDT
constexpr size_t kMaxEitSection = 4096;
// EIT schedule tables number their sections by three-hour segments counted from midnight UTC.
constexpr int64_t kSegmentSeconds = 3 * 3600;
constexpr int64_t kDaySeconds = 24 * 3600;

// The cast keeps only the low eight bits, which put16 and put32 rely on when they pass unmasked
// values. A value too large for its field is cut silently, so callers check sizes first.
void put8(Bytes &b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
void put16(Bytes &b, uint32_t v) {
  put8(b, v >> 8);
  put8(b, v);
}
void put32(Bytes &b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v);
}
void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

void put_language(Bytes &b, const std::string &language) {
  if (language.size() != 3) throw std::invalid_argument("language code must have three letters: " + language);
  for (char c : language) put8(b, static_cast<uint8_t>(c));
}

// The length byte counts the body without the two header bytes, hence the limit of 255 and a
// largest descriptor of 257 bytes.
Bytes descriptor(uint8_t tag, const Bytes &body) {
  if (body.size() > 255) throw std::invalid_argument("descriptor 0x" + std::to_string(tag) + " is too long");
  Bytes d(body.size() + 2);
  d[0] = tag;
  d[1] = static_cast<uint8_t>(body.size());
  std::copy(body.begin(), body.end(), d.begin() + 2);
  return d;
}

// A length-prefixed text of at most 255 bytes.
void put_text(Bytes &b, const std::string &text, Charset charset) {
  Bytes encoded = encode_text(text, charset);
  if (encoded.size() > 255) throw std::invalid_argument("text too long: " + text);
  put8(b, static_cast<uint32_t>(encoded.size()));
  append(b, encoded);
}

// 12-bit loop length with the four reserved bits set.
void put_loop(Bytes &b, const Bytes &loop) {
  if (loop.size() > 0x0FFF) throw std::invalid_argument("descriptor loop too long");
  put16(b, 0xF000 | static_cast<uint32_t>(loop.size()));
  append(b, loop);
}

// Expects at least the three leading bytes, with the length bits still zero. section_length counts
// what follows its own field, CRC included: 16 bytes of header and entries give a total of 20 and
// a length of 17.
Bytes finish_section(Bytes section, size_t limit) {
  size_t total = section.size() + 4;
  if (total > limit) throw std::invalid_argument("section of table 0x" + std::to_string(section[0]) + " too long");
  uint32_t length = static_cast<uint32_t>(total - 3);
  // The mask keeps the flag and reserved bits that the caller put in the high nibble, so this
  // works for PSI, SI and the TOT alike.
  section[1] = static_cast<uint8_t>((section[1] & 0xF0) | (length >> 8));
  section[2] = static_cast<uint8_t>(length);
  // The CRC covers the length field, so it has to be computed after the two bytes above are
  // patched.
  put32(section, crc32_mpeg2(section.data(), section.size()));
  return section;
}

// Header of a section with section_syntax_indicator 1, up to last_section_number.
Bytes long_header(uint8_t table_id, bool psi, uint16_t extension, uint8_t version, uint8_t number, uint8_t last) {
  Bytes s;
  put8(s, table_id);
  // Both values set section_syntax_indicator and leave the 12 length bits zero for finish_section.
  // They differ in bit 14, which is 0 in PSI tables and 1 in the DVB ones.
  put16(s, psi ? 0xB000 : 0xF000);
  put16(s, extension);
  // 0xC1 holds the two reserved bits and current_next_indicator 1. The version sits between them
  // and wraps at 32; version 3 gives 0xC7.
  put8(s, 0xC1 | ((version & 0x1F) << 1));
  put8(s, number);
  put8(s, last);
  return s;
}

// Packs two decimal digits into one byte, so 59 becomes 0x59. Valid for 0 to 99 only; callers
// reduce their values to that range.
uint32_t bcd(uint32_t value) { return ((value / 10) << 4) | (value % 10); }

// 16-bit Modified Julian Date and 24-bit BCD time of day.
void put_utc(Bytes &b, int64_t utc) {
  // Rounds down rather than towards zero, so times before 1970 land on the right day. For utc -1
  // this gives day -1, and the seconds below become 86399, which is 23:59:59.
  int64_t days = utc >= 0 ? utc / kDaySeconds : (utc - kDaySeconds + 1) / kDaySeconds;
  int64_t seconds = utc - days * kDaySeconds;
  // 40587 is the Modified Julian Date of 1 January 1970, the Unix epoch.
  put16(b, static_cast<uint32_t>(days + 40587));
  put8(b, bcd(static_cast<uint32_t>(seconds / 3600)));
  put8(b, bcd(static_cast<uint32_t>(seconds / 60 % 60)));
  put8(b, bcd(static_cast<uint32_t>(seconds % 60)));
}

void put_bcd_duration(Bytes &b, uint32_t seconds) {
  // Hours have just two BCD digits, so a duration of 100 hours or more wraps.
  put8(b, bcd(seconds / 3600 % 100));
  put8(b, bcd(seconds / 60 % 60));
  put8(b, bcd(seconds % 60));
}

bool is_video(StreamType type) { return type == StreamType::Mpeg2Video || type == StreamType::H264Video; }
bool is_audio(StreamType type) { return type == StreamType::MpegAudio || type == StreamType::Ac3Audio; }

uint8_t stream_type_code(StreamType type) {
  switch (type) {
    case StreamType::Mpeg2Video: return 0x02;
    case StreamType::H264Video: return 0x1B;
    case StreamType::MpegAudio: return 0x03;
    default: return 0x06;  // AC-3, teletext and subtitles travel as private PES data
  }
}

// Builds the ES info loop of one PMT component. Video types get no descriptor beyond the optional
// component tag, and a tag of 0 counts as absent.
Bytes component_descriptors(const Component &c) {
  Bytes loop;
  if (c.component_tag) append(loop, descriptor(0x52, {c.component_tag}));
  Bytes body;
  switch (c.type) {
    case StreamType::MpegAudio:
      put_language(body, c.language);
      put8(body, 0);  // audio_type undefined
      append(loop, descriptor(0x0A, body));
      break;
    case StreamType::Ac3Audio:
      // AC-3 shares stream_type 0x06 with teletext and subtitles, so this descriptor is what tells
      // a receiver the stream is AC-3. Its zero flags byte announces no optional fields.
      append(loop, descriptor(0x6A, {0x00}));
      put_language(body, c.language);
      put8(body, 0);
      append(loop, descriptor(0x0A, body));
      break;
    case StreamType::Teletext:
      put_language(body, c.language);
      // teletext_type 1 (initial page), magazine number (8 is sent as 0), page BCD
      put8(body, (0x01 << 3) | ((c.teletext_page >> 8) & 0x07));
      // The page is held as hexadecimal digits with the magazine on top, so the low byte already
      // is BCD. Page 0x888 is sent as 0x08 for type and magazine 0, then 0x88.
      put8(body, c.teletext_page & 0xFF);
      append(loop, descriptor(0x56, body));
      break;
    case StreamType::Subtitles:
      put_language(body, c.language);
      put8(body, 0x10);  // DVB subtitles, normal
      put16(body, c.composition_page);
      // The second field is the ancillary page; giving it the composition page's number means no
      // separate ancillary page is used.
      put16(body, c.composition_page);
      append(loop, descriptor(0x59, body));
      break;
    default:
      break;
  }
  return loop;
}

Bytes short_event_descriptor(const Event &e) {
  Bytes body;
  put_language(body, e.language);
  put_text(body, e.name, e.charset);
  put_text(body, e.text, e.charset);
  return descriptor(0x4D, body);
}

// The items go into the first descriptor; the text is cut into pieces so the
// whole text spans as many descriptors as it needs (at most 16).
std::vector<Bytes> extended_event_descriptors(const Event &e) {
  std::vector<Bytes> pieces;
  Bytes text = encode_text(e.extended_text, e.charset);
  Bytes selector;
  if (!text.empty()) {
    // A first byte below 0x20 selects the character table and is not text. 0x10 is followed by two
    // more selector bytes; the other values are taken as one byte long.
    size_t selector_size = text[0] >= 0x20 ? 0 : text[0] == 0x10 ? 3 : 1;
    // The selector is set aside because each descriptor's text field is decoded by itself, so
    // every non-empty piece has to repeat it.
    selector.assign(text.begin(), text.begin() + selector_size);
    text.erase(text.begin(), text.begin() + selector_size);
  }
  Bytes items;
  for (const EventItem &item : e.items) {
    put_text(items, item.description, e.charset);
    put_text(items, item.text, e.charset);
  }
  // This bound keeps the first descriptor legal. With 200 bytes of items the room is 40, and 1
  // number byte, 3 of language, 2 lengths, 200 of items, 3 of selector and 40 of text make 249,
  // under 255.
  if (items.size() > 200) throw std::invalid_argument("extended event items too long");
  constexpr size_t kChunk = 180;  // keeps UCS-2 pairs and short pieces apart
  size_t position = 0;
  bool first = true;
  // The first pass runs even without text, so that items alone still produce a descriptor.
  while (first || position < text.size()) {
    size_t room = kChunk - (first ? std::min(items.size(), kChunk - 40) : 0);
    // With items_alone the first descriptor carries no text, and the whole text starts in the
    // second.
    if (first && e.items_alone) room = 0;
    size_t take = std::min(room, text.size() - position);
    // UCS-2 characters take two bytes, so an even count avoids splitting one between descriptors.
    if (e.charset == Charset::Ucs2) take &= ~static_cast<size_t>(1);
    // Moves the cut back while the next piece would begin with a UTF-8 continuation byte, so no
    // character is split. The end of the text needs no such step.
    if (e.charset == Charset::Utf8)
      while (take > 0 && position + take < text.size() && (text[position + take] & 0xC0) == 0x80) --take;
    Bytes piece(take > 0 ? selector : Bytes{});
    piece.insert(piece.end(), text.begin() + position, text.begin() + position + take);
    Bytes body;
    body.push_back(0);  // numbers filled in below
    put_language(body, e.language);
    if (first) {
      put8(body, static_cast<uint32_t>(items.size()));
      append(body, items);
    } else {
      put8(body, 0);
    }
    put8(body, static_cast<uint32_t>(piece.size()));
    append(body, piece);
    pieces.push_back(body);
    position += take;
    first = false;
  }
  if (pieces.size() > 16) throw std::invalid_argument("extended event text too long");
  std::vector<Bytes> out;
  uint8_t last = static_cast<uint8_t>(pieces.size() - 1);
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Number and last number share one byte, four bits each, which is why 16 pieces are the most.
    // The second of three pieces gets 0x12. It can be written only now that the count is known.
    pieces[i][0] = static_cast<uint8_t>((i << 4) | last);
    out.push_back(descriptor(0x4E, pieces[i]));
  }
  return out;
}

// Builds one event of an EIT loop. Event start times are relative to base_time; only here is the
// sum turned into UTC.
Bytes event_loop_entry(const Description &d, const Event &e, uint8_t running_status, bool scrambled) {
  Bytes descriptors = short_event_descriptor(e);
  if (!e.extended_text.empty() || !e.items.empty())
    for (const Bytes &ext : extended_event_descriptors(e)) append(descriptors, ext);
  if (e.content) append(descriptors, descriptor(0x54, {e.content, 0x00}));
  if (e.parental_age) {
    Bytes body;
    put_language(body, e.rating_country);
    // The rating is sent as age minus 3, so 12 becomes 9. Ages 1 to 3 would fall to zero or below
    // and are sent as 1, meaning age 4.
    put8(body, e.parental_age >= 4 ? e.parental_age - 3 : 1);
    append(descriptors, descriptor(0x55, body));
  }
  Bytes entry;
  put16(entry, e.event_id);
  put_utc(entry, d.base_time + e.start);
  put_bcd_duration(entry, e.duration);
  // A longer loop would spill into the running status and scrambling bits that share the next
  // 16-bit field. Status 4, scrambled, with 100 bytes gives 0x9064.
  if (descriptors.size() > 0x0FFF) throw std::invalid_argument("event descriptors too long");
  put16(entry, (running_status << 13) | (scrambled ? 0x1000 : 0) | static_cast<uint32_t>(descriptors.size()));
  append(entry, descriptors);
  return entry;
}

// Returns pointers into the service's own event list, so they hold only while that list is
// unchanged. The stable sort keeps events with equal starts in their given order.
std::vector<const Event *> events_by_start(const Service &s) {
  std::vector<const Event *> events;
  for (const Event &e : s.events) events.push_back(&e);
  std::stable_sort(events.begin(), events.end(), [](const Event *a, const Event *b) { return a->start < b->start; });
  return events;
}

// Start of the UTC day containing base_time, rounded down as in put_utc so that it also holds
// before 1970.
int64_t first_midnight(const Description &d) {
  int64_t days = d.base_time >= 0 ? d.base_time / kDaySeconds : (d.base_time - kDaySeconds + 1) / kDaySeconds;
  return days * kDaySeconds;
}

}  // namespace

// An explicit PID wins; otherwise the first audio or video component in list order supplies it, so
// audio listed ahead of video is chosen. 0x1FFF states that the service has no PCR.
uint16_t pcr_pid_of(const Service &service) {
  if (service.pcr_pid) return service.pcr_pid;
  for (const Component &c : service.components)
    if (is_video(c.type) || is_audio(c.type)) return c.pid;
  return 0x1FFF;
}

namespace {
// Declared ahead because build_pat uses it before its definition further down.
std::vector<Bytes> group_entries(const std::vector<Bytes> &entries, size_t room_first, size_t room_other);
}  // namespace

std::vector<Bytes> build_pat(const Description &d) {
  std::vector<Bytes> entries;
  Bytes network;
  // Program number 0 is reserved for the PID of the NIT; it takes up an entry like any service.
  put16(network, 0);
  put16(network, 0xE000 | kNitPid);
  entries.push_back(network);
  for (const Service &service : d.services) {
    Bytes entry;
    put16(entry, service.service_id);
    put16(entry, 0xE000 | service.pmt_pid);
    entries.push_back(entry);
  }
  size_t room = kMaxPsiSection - 8 - 4;
  // The limit counts the NIT entry too: with 2 per section, the first section holds that entry and
  // one service. 0 leaves only the size limit, 1012 bytes or 253 entries.
  if (d.pat_programs_per_section != 0) room = std::min(room, size_t{4} * d.pat_programs_per_section);
  std::vector<Bytes> groups = group_entries(entries, room, room);
  std::vector<Bytes> sections;
  uint8_t last = static_cast<uint8_t>(groups.size() - 1);
  for (size_t i = 0; i < groups.size(); ++i) {
    Bytes s = long_header(0x00, true, d.network.transport_stream_id, d.version, static_cast<uint8_t>(i), last);
    append(s, groups[i]);
    sections.push_back(finish_section(s, kMaxPsiSection));
  }
  return sections;
}

// A PMT is always a single section, numbered 0 of 0, so too many components make finish_section
// throw instead of being split.
Bytes build_pmt(const Description &d, const Service &service) {
  Bytes s = long_header(0x02, true, service.service_id, d.version, 0, 0);
  put16(s, 0xE000 | pcr_pid_of(service));
  Bytes program_info;
  if (service.ca) {
    Bytes body;
    put16(body, service.ca->system_id);
    put16(body, 0xE000 | service.ca->pid);
    append(program_info, descriptor(0x09, body));
  }
  put_loop(s, program_info);
  for (const Component &c : service.components) {
    put8(s, stream_type_code(c.type));
    put16(s, 0xE000 | c.pid);
    put_loop(s, component_descriptors(c));
  }
  return finish_section(s, kMaxPsiSection);
}

namespace {

// Loop entries packed into groups that each fit one section: `room_first`
// bytes for the loop of section 0, `room_other` for the others.
std::vector<Bytes> group_entries(const std::vector<Bytes> &entries, size_t room_first, size_t room_other) {
  // Starting with one empty group means that an empty list still yields one section, and that
  // callers can compute size() - 1 without underflow.
  std::vector<Bytes> groups(1);
  for (const Bytes &entry : entries) {
    size_t room = groups.size() == 1 ? room_first : room_other;
    // Packs greedily in the given order. With room 10 for the first, 20 for the others and three
    // entries of 8 bytes, the groups hold 8 and 16 bytes.
    if (!groups.back().empty() && groups.back().size() + entry.size() > room) {
      groups.emplace_back();
      room = room_other;
    }
    if (entry.size() > room) throw std::invalid_argument("a table entry does not fit one section");
    append(groups.back(), entry);
  }
  return groups;
}

Bytes terrestrial_descriptor(uint32_t frequency_hz, uint8_t bandwidth_mhz) {
  Bytes terrestrial;
  // The descriptor counts in units of 10 Hz, so 474000000 Hz is sent as 47400000.
  put32(terrestrial, frequency_hz / 10);
  uint8_t bandwidth = bandwidth_mhz == 8 ? 0 : bandwidth_mhz == 7 ? 1 : bandwidth_mhz == 6 ? 2 : 3;
  // priority 1, no time slicing, no MPE-FEC, reserved bits set
  put8(terrestrial, (bandwidth << 5) | 0x1F);
  // 64-QAM, non-hierarchical, code rates 2/3, guard 1/32, 8k, other frequency 0
  put8(terrestrial, (2 << 6) | (0 << 3) | 1);
  put8(terrestrial, (1 << 5) | (0 << 3) | (1 << 1) | 0);
  put32(terrestrial, 0xFFFFFFFF);
  return descriptor(0x5A, terrestrial);
}

// One descriptor per run of entries, each run as long as a descriptor holds.
void append_split(Bytes &out, uint8_t tag, const Bytes &body, size_t entry_size) {
  // The largest multiple of the entry size within 255, so no entry is cut in two: 255 bytes or 85
  // services at 3 bytes each, 252 bytes or 63 channel numbers at 4.
  const size_t most = 255 / entry_size * entry_size;
  for (size_t at = 0; at < body.size(); at += most)
    append(out, descriptor(tag, Bytes(body.begin() + static_cast<std::ptrdiff_t>(at),
                                      body.begin() + static_cast<std::ptrdiff_t>(std::min(body.size(), at + most)))));
}

// The descriptors of one multiplex after its delivery descriptor, each whole.
std::vector<Bytes> nit_transport_descriptors(const Multiplex &m) {
  Bytes service_list;
  for (const Service &service : *m.services) {
    put16(service_list, service.service_id);
    put8(service_list, service.service_type);
  }
  Bytes lcn;
  for (const Service &service : *m.services) {
    // A channel number of 0 means none is assigned, so the service is left out here but stays in
    // the service list.
    if (!service.lcn) continue;
    put16(lcn, service.service_id);
    put16(lcn, 0x8000 | 0x7C00 | (service.lcn & 0x03FF));  // visible, reserved bits set
  }
  Bytes joined;
  append_split(joined, 0x41, service_list, 3);
  if (!lcn.empty()) {
    append(joined, descriptor(0x5F, {0x00, 0x00, 0x00, 0x28}));  // EACEM private data
    append_split(joined, 0x83, lcn, 4);
  }
  std::vector<Bytes> descriptors;
  // Steps from descriptor to descriptor by each length byte plus its two header bytes, so the
  // caller can distribute whole descriptors.
  for (size_t at = 0; at < joined.size(); at += 2u + joined[at + 1])
    descriptors.emplace_back(joined.begin() + static_cast<std::ptrdiff_t>(at),
                             joined.begin() + static_cast<std::ptrdiff_t>(at + 2u + joined[at + 1]));
  return descriptors;
}

// A multiplex's transport loop entries: one, or when its descriptors do not
// fit `room` bytes, several, each with the delivery descriptor, so a
// receiver files every part under the multiplex's frequency.
std::vector<Bytes> nit_transport_entries(const Multiplex &m, size_t room) {
  const Bytes delivery = terrestrial_descriptor(m.frequency_hz, m.bandwidth_mhz);
  std::vector<Bytes> loops(1, delivery);
  for (const Bytes &one : nit_transport_descriptors(m)) {
    // The 6 bytes are the two identifiers and the loop length that precede the descriptors of each
    // entry.
    if (6 + loops.back().size() + one.size() > room) loops.push_back(delivery);
    append(loops.back(), one);
  }
  std::vector<Bytes> entries;
  for (const Bytes &loop : loops) {
    Bytes entry;
    put16(entry, m.transport_stream_id);
    put16(entry, m.original_network_id);
    put_loop(entry, loop);
    entries.push_back(entry);
  }
  return entries;
}

Bytes sdt_service_entry(const Service &service) {
  Bytes descriptors;
  Bytes body;
  put8(body, service.service_type);
  put_text(body, service.provider, service.charset);
  put_text(body, service.name, service.charset);
  append(descriptors, descriptor(0x48, body));
  if (!service.names.empty()) {
    Bytes names;
    for (const auto &[language, name] : service.names) {
      put_language(names, language);
      put_text(names, service.provider, Charset::Utf8);
      put_text(names, name, Charset::Utf8);
    }
    append(descriptors, descriptor(0x5D, names));
  }
  Bytes entry;
  put16(entry, service.service_id);
  // Six reserved bits, then the flags announcing schedule and present/following EIT for this
  // service.
  put8(entry, 0xFC | (service.eit_schedule ? 0x02 : 0) | (service.eit_present_following ? 0x01 : 0));
  if (descriptors.size() > 0x0FFF) throw std::invalid_argument("service descriptors too long");
  // Running status 4, running, is shifted to the top three bits; 0x1000 marks the service as
  // scrambled.
  put16(entry, (4 << 13) | (service.ca ? 0x1000 : 0) | static_cast<uint32_t>(descriptors.size()));
  append(entry, descriptors);
  return entry;
}

}  // namespace

// Puts the network's own transport first, which build_big_section relies on. The results point
// into the description's service lists, so the description must outlive them.
std::vector<Multiplex> multiplexes(const Description &d) {
  std::vector<Multiplex> out;
  const Network &n = d.network;
  out.push_back({n.transport_stream_id, n.original_network_id, n.frequency_hz, n.bandwidth_mhz, &d.services});
  // A zero original_network_id in another transport means that it shares the network's own.
  for (const OtherTransport &o : d.other_transports)
    out.push_back({o.transport_stream_id, o.original_network_id ? o.original_network_id : n.original_network_id,
                   o.frequency_hz, o.bandwidth_mhz, &o.services});
  return out;
}

std::vector<Bytes> build_nit(const Description &d) {
  const Network &n = d.network;
  Bytes network_descriptors = descriptor(0x40, encode_text(n.name, n.charset));
  // Header 8, two loop lengths 4, CRC 4; the network descriptors in section 0 only.
  size_t room = kMaxPsiSection - 8 - 4 - 4;
  std::vector<Bytes> entries;
  for (const Multiplex &m : multiplexes(d))
    for (Bytes &entry : nit_transport_entries(m, room - network_descriptors.size())) entries.push_back(entry);
  std::vector<Bytes> groups = group_entries(entries, room - network_descriptors.size(), room);
  std::vector<Bytes> sections;
  uint8_t last = static_cast<uint8_t>(groups.size() - 1);
  for (size_t i = 0; i < groups.size(); ++i) {
    Bytes s = long_header(0x40, false, n.network_id, d.version, static_cast<uint8_t>(i), last);
    put_loop(s, i == 0 ? network_descriptors : Bytes{});
    put_loop(s, groups[i]);
    sections.push_back(finish_section(s, kMaxPsiSection));
  }
  return sections;
}

std::vector<Bytes> build_sdt(const Description &d, const Multiplex &m, bool actual) {
  std::vector<Bytes> entries;
  for (const Service &service : *m.services) entries.push_back(sdt_service_entry(service));
  // The 3 bytes are original_network_id and the reserved byte written after the header below.
  size_t room = kMaxPsiSection - 8 - 3 - 4;
  std::vector<Bytes> groups = group_entries(entries, room, room);
  std::vector<Bytes> sections;
  uint8_t last = static_cast<uint8_t>(groups.size() - 1);
  for (size_t i = 0; i < groups.size(); ++i) {
    Bytes s = long_header(actual ? 0x42 : 0x46, false, m.transport_stream_id, d.version, static_cast<uint8_t>(i), last);
    put16(s, m.original_network_id);
    put8(s, 0xFF);
    append(s, groups[i]);
    sections.push_back(finish_section(s, kMaxPsiSection));
  }
  return sections;
}

namespace {

// Header of an EIT section; the caller appends events and finishes it.
Bytes eit_header(const Description &d, const Multiplex &m, uint8_t table_id, const Service &s, uint8_t number,
                 uint8_t last, uint8_t segment_last, uint8_t last_table) {
  Bytes sec = long_header(table_id, false, s.service_id, d.version, number, last);
  put16(sec, m.transport_stream_id);
  put16(sec, m.original_network_id);
  put8(sec, segment_last);
  put8(sec, last_table);
  return sec;
}

}  // namespace

// Treats base_time as the current moment, so start 0 is now. An event from -1800 lasting 3600
// seconds is present, and the next one is following.
std::vector<Bytes> build_eit_present_following(const Description &d, const Multiplex &m, const Service &service,
                                               bool actual) {
  const Event *present = nullptr;
  const Event *following = nullptr;
  for (const Event *e : events_by_start(service)) {
    // An event ending exactly now counts as over, so back-to-back events do not both claim the
    // present slot.
    bool ended = e->start + static_cast<int64_t>(e->duration) <= 0;
    if (ended) continue;
    if (!present && e->start <= 0) {
      present = e;
    } else if (!following) {
      following = e;
    }
  }
  uint8_t table_id = actual ? 0x4E : 0x4F;
  std::vector<Bytes> sections;
  const Event *slots[2] = {present, following};
  for (uint8_t number = 0; number < 2; ++number) {
    Bytes sec = eit_header(d, m, table_id, service, number, 1, 1, table_id);
    // An empty slot still gets its section, without events, as during a gap between programmes.
    // Status 4 is running, 1 is not running.
    if (slots[number]) append(sec, event_loop_entry(d, *slots[number], number == 0 ? 4 : 1, service.ca.has_value()));
    sections.push_back(finish_section(sec, kMaxEitSection));
  }
  return sections;
}

// One table per 32 three-hour segments (four days); a segment's events may
// take up to eight sections.
std::vector<Bytes> build_eit_schedule(const Description &d, const Multiplex &m, const Service &service, bool actual) {
  int64_t midnight = first_midnight(d);
  std::map<int64_t, std::vector<Bytes>> segments;  // segment -> event entries
  for (const Event *e : events_by_start(service)) {
    int64_t start = d.base_time + e->start;
    if (start + static_cast<int64_t>(e->duration) <= d.base_time) continue;
    // An event that began before midnight but is still on would get a negative index, so it is put
    // in segment 0. With base_time 10:00, an event three hours later starts at 13:00 and falls in
    // segment 4.
    int64_t segment = std::max<int64_t>(0, (start - midnight) / kSegmentSeconds);
    if (segment >= 32 * 16) continue;  // beyond the 64 days schedule tables can hold
    segments[segment].push_back(event_loop_entry(d, *e, 0, service.ca.has_value()));
  }
  std::vector<Bytes> sections;
  if (segments.empty()) return sections;
  // 14 bytes of EIT header and 4 of CRC.
  size_t room = kMaxEitSection - 14 - 4;
  std::map<int64_t, std::vector<Bytes>> grouped;
  for (const auto &[segment, entries] : segments) {
    grouped[segment] = group_entries(entries, room, room);
    if (grouped[segment].size() > 8) throw std::invalid_argument("more events in three hours than eight sections hold");
  }
  uint8_t base = actual ? 0x50 : 0x60;
  int64_t last_segment = segments.rbegin()->first;
  // Each table id covers 32 segments, so segment 40 belongs to the second table, 0x51 for the
  // actual transport.
  uint8_t last_table = static_cast<uint8_t>(base + last_segment / 32);
  for (int64_t table = 0; table <= last_segment / 32; ++table) {
    int64_t table_last_segment = std::min<int64_t>(last_segment, table * 32 + 31);
    auto last_found = grouped.find(table_last_segment);
    // A segment without events still takes one empty section, so it counts as 1 here, matching the
    // loop below.
    size_t last_count = last_found == grouped.end() ? 1 : last_found->second.size();
    uint8_t last_section = static_cast<uint8_t>((table_last_segment % 32) * 8 + last_count - 1);
    for (int64_t segment = table * 32; segment <= table_last_segment; ++segment) {
      auto found = grouped.find(segment);
      std::vector<Bytes> groups = found == grouped.end() ? std::vector<Bytes>(1) : found->second;
      // Each segment owns eight section numbers: segment 4 starts at 32, whether or not earlier
      // segments fill theirs. Unused numbers are skipped, and segment_last tells receivers where
      // the segment ends.
      uint8_t first = static_cast<uint8_t>((segment % 32) * 8);
      uint8_t segment_last = static_cast<uint8_t>(first + groups.size() - 1);
      for (size_t i = 0; i < groups.size(); ++i) {
        Bytes sec = eit_header(d, m, static_cast<uint8_t>(base + table), service, static_cast<uint8_t>(first + i),
                               last_section, segment_last, last_table);
        append(sec, groups[i]);
        sections.push_back(finish_section(sec, kMaxEitSection));
      }
    }
  }
  return sections;
}

Bytes build_big_section(const Description &d) {
  if (d.services.empty()) throw std::invalid_argument("the big section needs a service");
  const Service &service = d.services.front();
  Bytes sec = eit_header(d, multiplexes(d).front(), 0x51, service, 0, 0, 0, 0x51);
  // Events of the second schedule table, then one event whose stuffing
  // descriptors bring the section to exactly 4096 bytes.
  uint16_t event_id = 0xC000;
  // The second schedule table starts four days after midnight; subtracting base_time makes it
  // relative, as event starts are.
  int64_t start = first_midnight(d) + 4 * kDaySeconds - d.base_time;
  for (;;) {
    Event e;
    e.event_id = event_id++;
    e.start = start;
    e.duration = 600;
    e.name = "Filler " + std::to_string(e.event_id - 0xC000);
    e.text = "Event that fills the longest section an EIT may have.";
    start += 600;
    Bytes entry = event_loop_entry(d, e, 0, false);
    // Leaves space for the CRC, the last event's 12 fixed bytes and two full descriptors, so at
    // least 514 bytes remain for stuffing.
    if (sec.size() + entry.size() + 4 + 12 + 2 * 257 > kMaxEitSection) break;
    append(sec, entry);
  }
  size_t room = kMaxEitSection - 4 - sec.size() - 12;  // bytes left for the last event's descriptors
  Bytes stuffing;
  while (room > 0) {
    size_t body = std::min<size_t>(room - 2, 255);
    // A descriptor needs two bytes, so one leftover byte could not be filled. With 258 left, a
    // body of 255 would strand one; 254 leaves two, which an empty descriptor takes.
    if (room - 2 - body == 1) --body;  // never leave a single byte
    Bytes filler(body, 0xFF);
    append(stuffing, descriptor(0x42, filler));
    room -= body + 2;
  }
  put16(sec, event_id);
  put_utc(sec, d.base_time + start);
  put_bcd_duration(sec, 600);
  // The stuffing length alone fills this field, so running status and scrambling are zero.
  put16(sec, static_cast<uint32_t>(stuffing.size()));
  append(sec, stuffing);
  Bytes out = finish_section(sec, kMaxEitSection);
  if (out.size() != kMaxEitSection) throw std::logic_error("big section has the wrong size");
  return out;
}

Bytes build_tdt(int64_t utc) {
  Bytes s;
  put8(s, 0x70);
  // The length is the constant 5, two bytes of date and three of time, so finish_section is not
  // needed.
  put16(s, 0x7000 | 5);  // section_syntax_indicator 0, no CRC
  put_utc(s, utc);
  return s;
}

Bytes build_tot(const Description &d, int64_t utc) {
  Bytes s;
  put8(s, 0x73);
  // Like the TDT this has section_syntax_indicator 0, but it does carry a CRC, so the length stays
  // zero until finish_section sets it.
  put16(s, 0x7000);
  put_utc(s, utc);
  Bytes body;
  put_language(body, d.country);
  int offset = d.local_time_offset;
  uint8_t polarity = offset < 0 ? 1 : 0;
  // Sign and size travel separately. The offset is in minutes: -90 gives polarity 1 and the BCD
  // bytes 0x01 0x30.
  uint32_t magnitude = static_cast<uint32_t>(offset < 0 ? -offset : offset);
  put8(body, 0x02 | polarity);  // region 0, reserved bit set
  put8(body, bcd(magnitude / 60));
  put8(body, bcd(magnitude % 60));
  put_utc(body, utc + 180 * kDaySeconds);  // next change, half a year ahead
  // The offset after the change repeats the current one, so the announced change alters nothing.
  put8(body, bcd(magnitude / 60));
  put8(body, bcd(magnitude % 60));
  put_loop(s, descriptor(0x58, body));
  return finish_section(s, kMaxPsiSection);
}

}  // namespace tsgen
