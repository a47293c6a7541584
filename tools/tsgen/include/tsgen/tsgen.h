// Transport-stream generator for tests: builds an ISO/IEC 13818-1 stream
// with DVB service information (EN 300 468) from a small description and
// returns, beside the bytes, the list of every section it emitted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tsgen/teletext.h"

namespace tsgen {

// Character tables of DVB text fields; the description's texts are UTF-8.
enum class Charset {
  Default,     // no selector: the ISO 6937 default table (ASCII texts only)
  Iso8859_1,   // selector 0x10 0x00 0x01
  Iso8859_5,   // selector 0x01
  Iso8859_9,   // selector 0x05
  Iso8859_9Long, // selector 0x10 0x00 0x09
  Utf8,        // selector 0x15
  Ucs2,        // selector 0x11 (BMP, big-endian)
};

enum class StreamType { Mpeg2Video, H264Video, MpegAudio, Ac3Audio, Teletext, Subtitles };

struct Component {
  StreamType type = StreamType::Mpeg2Video;
  uint16_t pid = 0;
  std::string language = "eng";  // ISO 639-2 code
  uint8_t component_tag = 0;
  uint32_t bitrate = 0;          // PES bits per second; 0 = the type's default
  uint16_t teletext_page = 0x100;  // teletext: magazine and page
  uint16_t composition_page = 1;   // subtitling
  // Video or audio taken from another transport stream: the PES of
  // source_pid in source_file, timestamps kept, paced by their DTS.
  std::string source_file{};
  uint16_t source_pid = 0;
};

struct EventItem {
  std::string description;
  std::string text;
};

struct Event {
  uint16_t event_id = 0;
  int64_t start = 0;        // seconds relative to the description's base time
  uint32_t duration = 1800; // seconds
  std::string language = "eng";
  Charset charset = Charset::Default;
  std::string name;
  std::string text;               // short event descriptor
  std::vector<EventItem> items;   // extended event descriptor items
  std::string extended_text;      // split over as many 0x4E descriptors as it needs
  bool items_alone = false;       // the first 0x4E carries the items only; the text starts in the second
  uint8_t content = 0;            // content_nibble_level_1/2; 0 = no descriptor
  uint8_t parental_age = 0;       // minimum age; 0 = no descriptor
  std::string rating_country = "GBR";
};

struct CaSystem {
  uint16_t system_id = 0;
  uint16_t pid = 0;
};

struct Service {
  uint16_t service_id = 0;
  uint16_t pmt_pid = 0;
  uint16_t pcr_pid = 0;  // 0: the first video or audio component
  uint8_t service_type = 0x01;
  Charset charset = Charset::Default;
  std::string name;
  std::string provider;
  std::vector<std::pair<std::string, std::string>> names;  // 0x5D: language, name
  uint16_t lcn = 0;  // logical channel number; 0 = not listed
  std::optional<CaSystem> ca;
  std::vector<Component> components;
  std::vector<Event> events;
  bool eit_present_following = true;
  bool eit_schedule = true;
};

struct Network {
  uint16_t network_id = 0x3001;
  std::string name = "tsgen network";
  Charset charset = Charset::Default;
  uint16_t original_network_id = 0x233A;
  uint16_t transport_stream_id = 1;
  uint32_t frequency_hz = 506000000;
  uint8_t bandwidth_mhz = 8;  // 8, 7, 6 or 5
};

// Another multiplex of the same network: listed in the NIT actual, with
// SDT other and EIT other (present/following and schedule) for its services.
// Only the SI fields of its services are used (no PMT, no streams).
struct OtherTransport {
  uint16_t transport_stream_id = 2;
  uint16_t original_network_id = 0;  // 0: the network's
  uint32_t frequency_hz = 514000000;
  uint8_t bandwidth_mhz = 8;
  std::vector<Service> services;
};

// Milliseconds between two emissions of each table; 0 for the NIT or the
// SDT leaves that table out of the multiplex.
struct Repetition {
  uint32_t pat = 100;
  uint32_t pmt = 100;
  uint32_t nit = 500;
  uint32_t sdt = 500;
  uint32_t eit_present_following = 500;
  uint32_t eit_schedule = 2000;
  uint32_t tdt = 1000;
  uint32_t tot = 1000;
  uint32_t big_section = 1000;
};

enum class FaultKind {
  BadCrc,          // one bit of a section's last byte flipped
  ContinuityJump,  // the counter skips one value from this packet on
  TransportError,  // transport_error_indicator set
  AdaptationOnly,  // an adaptation-only packet inserted before this one
  Duplicate,       // the packet sent twice
};

// For BadCrc: the occurrence-th section of the PID; otherwise the
// occurrence-th payload packet of the PID (both counted from 0).
struct Fault {
  FaultKind kind = FaultKind::BadCrc;
  uint16_t pid = 0;
  uint32_t occurrence = 0;
};

struct Description {
  int64_t base_time = 1797235200;  // UTC seconds of the stream's first packet
  int16_t local_time_offset = 60;  // minutes, for the TOT
  std::string country = "DEU";
  uint32_t bitrate = 5000000;      // bits per second of the multiplex
  uint32_t duration_ms = 2000;
  bool pad_with_null_packets = true;  // fill to the bitrate; false drops the padding
  bool loop = false;  // counters continue seamlessly when the output is replayed
  bool big_section = false;  // one 4096-byte EIT schedule section (table 0x51)
  uint8_t version = 1;
  uint32_t version_change_ms = 0;  // from then on every table has version + 1; 0 = never
  Network network;
  std::vector<Service> services;
  std::vector<OtherTransport> other_transports;
  Repetition repetition;
  std::vector<Fault> faults;
  // Pages of teletext components, by PID; a teletext component without an
  // entry sends no PES.
  std::vector<TeletextService> teletext;
  uint32_t start_offset = 0;  // bytes cut from the front: a start mid-packet
  // Programs per PAT section; 0: as many as fit. The PAT takes more
  // sections when its programs do not fit one.
  uint32_t pat_programs_per_section = 0;
};

struct Section {
  uint16_t pid = 0;
  std::vector<uint8_t> bytes;
  uint64_t first_packet = 0;  // packet indexes in the stream before start_offset is cut
  uint64_t last_packet = 0;
  bool crc_flipped = false;
  bool damaged = false;  // a decoder following the standard cannot recover it
};

struct Output {
  std::vector<uint8_t> ts;
  std::vector<Section> sections;  // in the order their last byte was sent
  uint64_t packets = 0;           // before start_offset is cut
};

// A description with every feature: three services with UTF-8, ISO 8859-9
// and default-table names, MPEG-2/H.264 video, MPEG/AC-3 audio, teletext,
// subtitles, a CA descriptor, events now, next and later.
Description default_description();

// The default description's teletext: page 100 with subpages 1 and 2 and a
// packet 28, page 101, subtitle page 888, the clock and a foreign unit.
TeletextService default_teletext(uint16_t pid);

// Throws std::invalid_argument for a description it cannot encode.
Output generate(const Description &description);

// Reads the line-oriented text description of the command-line tool.
// Throws std::invalid_argument with the line number on errors.
Description parse_description(const std::string &text);

// DVB text field: selector bytes followed by the text in that table.
std::vector<uint8_t> encode_text(const std::string &utf8, Charset charset);

// MPEG-2 CRC-32 of the generator (bitwise, independent of the demux's).
uint32_t crc32_mpeg2(const uint8_t *data, size_t length);

}  // namespace tsgen
