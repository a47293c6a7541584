// Teletext encoding of the generator: EN 300 706 packets (Hamming 8/4 and
// 24/18, odd parity), EN 300 472 data units and PES packets, transport
// packets of one PID, and the carousel that cycles a service's pages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tsgen {

// Control bits of a page header as TeletextPage::control holds them.
constexpr uint32_t kTeletextErasePage = 1u << 4;        // C4
constexpr uint32_t kTeletextSubtitle = 1u << 6;         // C6
constexpr uint32_t kTeletextSuppressHeader = 1u << 7;   // C7

// One page of a teletext service. Rows 1 to 24; an empty text is not sent.
struct TeletextPage {
  uint16_t number = 100;  // 100 to 899
  uint16_t subpage = 0;   // 0 to 79
  uint32_t control = 0;   // C4 to C14 at bits 4 to 14 (C12 at bit 12)
  std::string header;     // 32 characters after the subcode
  std::vector<std::string> rows;  // rows[0] is row 1
  bool packet28 = false;  // an X/28/0 format 1 designation after the header
  uint8_t family = 0;     // of that packet 28: character-set family 0 to 7
};

// The pages carried on one teletext PID (a teletext component of a service).
struct TeletextService {
  uint16_t pid = 0;
  std::vector<TeletextPage> pages;
  bool clock = true;        // packet 8/30 format 1 with the stream's UTC time
  uint16_t initial_page = 100;
  bool foreign_unit = true;  // one unit per cycle with framing code 0xE5
  uint32_t units_per_pes = 15;  // 3, 7, 11, 15 ... fill whole packets
  // A cycle of pages starts every cycle_ms; PES in between carry stuffing
  // only. 0 sends the cycle back to back.
  uint32_t cycle_ms = 1000;
  // As broadcasters send it: serial mode (C11 in every header), each page
  // closed by a time-filling header (page xFF) of its magazine, rows in
  // data units 0x02 and 0x03 by turns and a stuffing unit after each page.
  bool broadcast = false;
};

namespace teletext {

using Bytes = std::vector<uint8_t>;

uint8_t reverse(uint8_t byte);
inline int parity(uint32_t bits) { return __builtin_popcount(bits) & 1; }
// P1 D1 P2 D2 P3 D3 P4 D4 from bit 0, odd parity in every test.
uint8_t ham84(uint8_t nibble);
// 18 data bits into bits 3, 5-7, 9-15, 17-23 (1-based) with the parity bits
// at 1, 2, 4, 8, 16 and 24, every test odd.
std::array<uint8_t, 3> ham2418(uint32_t value);
// 7-bit character with odd parity.
uint8_t odd(uint8_t character);

// 40 bytes of a row: text padded with spaces, each with odd parity.
Bytes row_data(const std::string &text);
// Header data: page units and tens, subcodes with control bits, 32 characters.
Bytes header_data_raw(uint8_t units, uint8_t tens, uint32_t subpage, uint32_t control,
                      const std::string &text);
Bytes header_data(uint32_t page, uint32_t subpage, uint32_t control, const std::string &text);
// National option as C12 C13 C14 (C12 the most significant).
uint32_t national_control(uint32_t option);
// Packet 8/30 format 1: initial page, UTC time and a local offset in half hours.
Bytes packet830_data(int hours, int minutes, int seconds, int offset_half_hours,
                     uint32_t mjd = 61023, uint32_t initial_page = 100);
// Packet X/28/0 format 1 with a default G0 designation (family << 3 | option).
Bytes packet28_data(uint32_t family, uint32_t option);

// One EN 300 472 data unit of 46 bytes.
Bytes data_unit(uint32_t magazine, uint32_t packet, const Bytes &data, uint8_t unit_id = 0x02,
                uint8_t framing = 0xE4);
Bytes stuffing_unit();
// A PES packet of the units, padded with stuffing units to whole transport
// packets as EN 300 472 asks unless pad is false.
Bytes pes_packet(const std::vector<Bytes> &units, bool pad = true, uint64_t pts = 0);
// Transport packets carrying the PES; the last is filled up with an
// adaptation field.
Bytes ts_packets(const Bytes &pes, uint16_t pid, uint8_t &continuity);

// Cycles the units of a service: 8/30, then each page (header, packet 28,
// rows), then the foreign unit. A page is complete for a receiver once the
// next header of its magazine arrives, so each page shows up within two
// cycles.
class Carousel {
 public:
  explicit Carousel(TeletextService service);
  // The next PES, sent at_ms into the stream; its clock packet says utc.
  Bytes next_pes(double at_ms, int64_t utc, int local_offset_minutes, uint64_t pts);
  // Units of one whole cycle (the clock at utc).
  std::vector<Bytes> cycle(int64_t utc, int local_offset_minutes) const;

 private:
  TeletextService service_;
  size_t position_ = 0;
  double next_cycle_ms_ = 0;
};

// Collects data units and hands them out as transport packets.
class Stream {
 public:
  explicit Stream(uint16_t pid = 0x100) : pid_(pid) {}

  Stream &unit(const Bytes &unit);
  Stream &header(uint32_t page, uint32_t subpage, const std::string &text, uint32_t control = 0);
  Stream &row(uint32_t magazine, uint32_t row, const std::string &text);
  Stream &raw_row(uint32_t magazine, uint32_t row, const Bytes &characters);
  // The units so far as transport packets (PES of up to 15 units each);
  // the units are emptied.
  Bytes take_ts();

 private:
  uint16_t pid_;
  uint8_t continuity_ = 0;
  std::vector<Bytes> units_;
};

}  // namespace teletext
}  // namespace tsgen
