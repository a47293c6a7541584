// Teletext encoding: packets, data units, PES and the page carousel.
#include "tsgen/teletext.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tsgen {
namespace teletext {

// Bit i moves to bit 7 - i, so 0x01 becomes 0x80. data_unit applies this last, after the Hamming
// and parity bits are in place.
uint8_t reverse(uint8_t byte) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i)
    if (byte & (1u << i)) out |= static_cast<uint8_t>(0x80u >> i);
  return out;
}

// Interleaves four data bits with four check bits, data in bits 1, 3, 5 and 7. For nibble 0, p1,
// p2 and p3 are 1 and p4 is 0, which gives 0x15. Bits above the low four are ignored.
uint8_t ham84(uint8_t nibble) {
  uint8_t d1 = nibble & 1, d2 = nibble >> 1 & 1, d3 = nibble >> 2 & 1, d4 = nibble >> 3 & 1;
  uint8_t p1 = 1 ^ d1 ^ d3 ^ d4;
  uint8_t p2 = 1 ^ d1 ^ d2 ^ d4;
  uint8_t p3 = 1 ^ d1 ^ d2 ^ d3;
  // p4 covers the other seven bits, so it has to be computed after p1, p2 and p3.
  uint8_t p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
  return static_cast<uint8_t>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 |
                              d4 << 7);
}

// Data bits take the positions, counted from 1, that are not powers of two. Positions 1, 2, 4, 8
// and 16 hold check bits and position 24 the overall parity. Only the low 18 bits of value are
// used.
std::array<uint8_t, 3> ham2418(uint32_t value) {
  static const int kDataPositions[18] = {3,  5,  6,  7,  9,  10, 11, 12, 13,
                                         14, 15, 17, 18, 19, 20, 21, 22, 23};
  uint32_t word = 0;
  for (int i = 0; i < 18; ++i)
    if (value >> i & 1) word |= 1u << (kDataPositions[i] - 1);
  for (int test = 0; test < 5; ++test) {
    uint32_t group = 0;
    // A group holds the positions whose number has bit `test` set. Just one check position, 1 <<
    // test, falls in each group, so setting it does not disturb the other groups.
    for (uint32_t position = 1; position <= 23; ++position)
      if (position & (1u << test)) group |= 1u << (position - 1);
    if (!parity(word & group)) word |= 1u << ((1u << test) - 1);
  }
  // This bit covers the whole word, so it must come after the five group checks.
  if (!parity(word)) word |= 1u << 23;
  return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
          static_cast<uint8_t>(word >> 16)};
}

// The top bit is dropped and reused for parity, so only 7-bit codes survive.
uint8_t odd(uint8_t character) {
  character &= 0x7F;
  return parity(character) ? character : static_cast<uint8_t>(character | 0x80);
}

// Always gives 40 characters: short text is padded with spaces and longer text is cut. It works
// byte by byte, so a multi-byte UTF-8 character takes several columns.
Bytes row_data(const std::string &text) {
  Bytes data(40);
  for (size_t i = 0; i < 40; ++i)
    data[i] = odd(i < text.size() ? static_cast<uint8_t>(text[i]) : ' ');
  return data;
}

// Eight Hamming-coded bytes and 32 characters fill the 40 bytes of a packet. The digits are taken
// as nibbles, so that cycle can pass 0xF, which header_data cannot produce from a decimal page
// number.
Bytes header_data_raw(uint8_t units, uint8_t tens, uint32_t subpage, uint32_t control,
                      const std::string &text) {
  // Bit n of control is control bit Cn, so C11 is 1 << 11.
  auto c = [control](int n) { return static_cast<uint8_t>(control >> n & 1); };
  // The subpage is written as decimal digits: 79 gives s1 = 9 and s2 = 7. The tens digit has only
  // three bits because C4 shares its nibble.
  uint8_t s1 = subpage % 10, s2 = subpage / 10 % 8;
  Bytes data;
  data.push_back(ham84(units));
  data.push_back(ham84(tens));
  data.push_back(ham84(s1));
  data.push_back(ham84(static_cast<uint8_t>(s2 | c(4) << 3)));
  data.push_back(ham84(0));
  data.push_back(ham84(static_cast<uint8_t>(c(5) << 2 | c(6) << 3)));
  data.push_back(ham84(static_cast<uint8_t>(c(7) | c(8) << 1 | c(9) << 2 | c(10) << 3)));
  data.push_back(ham84(static_cast<uint8_t>(c(11) | c(12) << 1 | c(13) << 2 | c(14) << 3)));
  for (size_t i = 0; i < 32; ++i)
    data.push_back(odd(i < text.size() ? static_cast<uint8_t>(text[i]) : ' '));
  return data;
}

// The hundreds digit is dropped here. The caller must pass it to data_unit as the magazine, as in
// 123: magazine 1, tens 2, units 3.
Bytes header_data(uint32_t page, uint32_t subpage, uint32_t control, const std::string &text) {
  uint8_t units = page % 10, tens = page / 10 % 10;
  return header_data_raw(units, tens, subpage, control, text);
}

// The order of the bits is turned round: the highest bit of the option goes to C12 and the lowest
// to C14, so option 1 gives 1 << 14.
uint32_t national_control(uint32_t option) {
  return (option >> 2 & 1) << 12 | (option >> 1 & 1) << 13 | (option & 1) << 14;
}

Bytes packet830_data(int hours, int minutes, int seconds, int offset_half_hours, uint32_t mjd,
                     uint32_t initial_page) {
  Bytes data(40, odd(' '));
  data[0] = ham84(0);
  // Initial page: units, tens, subcode 3F7F with the magazine in the
  // address bits (sent from magazine 8, whose number is 0 on the air).
  uint32_t magazine = initial_page / 100 % 8;
  // For initial page 100 the magazine is 1, so its low bit turns the nibble of byte 4 into 0xF,
  // and the two upper bits leave byte 6 at 3.
  data[1] = ham84(static_cast<uint8_t>(initial_page % 10));
  data[2] = ham84(static_cast<uint8_t>(initial_page / 10 % 10));
  data[3] = ham84(0xF);
  data[4] = ham84(static_cast<uint8_t>(0x7 | (magazine & 1) << 3));
  data[5] = ham84(0xF);
  data[6] = ham84(static_cast<uint8_t>(0x3 | (magazine >> 1 & 3) << 2));
  data[7] = 0x12;
  data[8] = 0x34;
  uint8_t magnitude =
      static_cast<uint8_t>(offset_half_hours < 0 ? -offset_half_hours : offset_half_hours);
  // Sign and magnitude, in half hours: the magnitude sits in bits 1 to 5 and bit 6 marks a
  // negative offset. Two hours ahead (4) gives 0x89, two hours behind 0xC9.
  data[9] = static_cast<uint8_t>(0x81 | (magnitude & 0x1F) << 1 | (offset_half_hours < 0 ? 0x40 : 0));
  uint8_t d[5];
  // Digits come out last first, each raised by one: MJD 60000 becomes 7, 1, 1, 1, 1 and is sent as
  // F7 11 11.
  for (int i = 4; i >= 0; --i) {
    d[i] = static_cast<uint8_t>(mjd % 10 + 1);
    mjd /= 10;
  }
  data[10] = static_cast<uint8_t>(0xF0 | d[0]);
  data[11] = static_cast<uint8_t>(d[1] << 4 | d[2]);
  data[12] = static_cast<uint8_t>(d[3] << 4 | d[4]);
  // The same plus-one digits for the time, so 23 becomes 0x34.
  auto two = [](int value) {
    return static_cast<uint8_t>((value / 10 + 1) << 4 | (value % 10 + 1));
  };
  data[13] = two(hours);
  data[14] = two(minutes);
  data[15] = two(seconds);
  return data;
}

// A designation byte and 13 triplets of three bytes make 40 bytes. Only the first triplet carries
// values; the rest are coded zeros, since each still needs its check bits.
Bytes packet28_data(uint32_t family, uint32_t option) {
  Bytes data;
  data.push_back(ham84(0));
  // Family and option form one 7-bit number from bit 7 on: family 1 with option 2 is 0x0A, shifted
  // to 0x500.
  uint32_t first =
      0 /* LOP */ | 0 << 4 /* 7-bit with parity */ | ((family << 3 | option) & 0x7F) << 7;
  for (int triplet = 0; triplet < 13; ++triplet) {
    auto coded = ham2418(triplet == 0 ? first : 0);
    data.insert(data.end(), coded.begin(), coded.end());
  }
  return data;
}

// Every unit is 46 bytes: id, length 0x2C (44), then line byte, framing code, two address bytes
// and 40 data bytes. pes_packet relies on this size for its padding.
Bytes data_unit(uint32_t magazine, uint32_t packet, const Bytes &data, uint8_t unit_id,
                uint8_t framing) {
  Bytes unit;
  unit.push_back(unit_id);
  unit.push_back(0x2C);
  unit.push_back(0xC0 | 0x15);  // field parity, line offset
  unit.push_back(reverse(framing));
  // Three magazine bits and the low packet bit share the first nibble; the second holds the rest
  // of the packet number. Magazine 8, packet 30 gives nibbles 0 and 15.
  uint8_t address = static_cast<uint8_t>((magazine & 7) | (packet & 1) << 3);
  unit.push_back(reverse(ham84(address)));
  unit.push_back(reverse(ham84(static_cast<uint8_t>(packet >> 1))));
  for (size_t i = 0; i < 40; ++i) unit.push_back(reverse(i < data.size() ? data[i] : 0));
  return unit;
}

// Has the size of a data_unit, so one can stand in for the other without changing the length of
// the PES.
Bytes stuffing_unit() {
  Bytes unit(46, 0xFF);
  unit[1] = 0x2C;
  return unit;
}

// The 45-byte header and the data identifier together take 46 bytes, the same as one unit.
Bytes pes_packet(const std::vector<Bytes> &units, bool pad, uint64_t pts) {
  Bytes pes = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x80, 0x80, 0x24};
  pes.push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
  pes.push_back(static_cast<uint8_t>(pts >> 22));
  pes.push_back(static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xFE)));
  pes.push_back(static_cast<uint8_t>(pts >> 7));
  pes.push_back(static_cast<uint8_t>(0x01 | ((pts << 1) & 0xFE)));
  while (pes.size() < 9 + 0x24) pes.push_back(0xFF);
  pes.push_back(0x10);  // data identifier: EBU data
  for (const Bytes &unit : units) pes.insert(pes.end(), unit.begin(), unit.end());
  // Four times 46 is 184, so with 46-byte units at most three stuffing units fill the last TS
  // payload. Units of another size could keep this loop from ever reaching a multiple.
  while (pad && pes.size() % 184 != 0) {
    Bytes stuffing = stuffing_unit();
    pes.insert(pes.end(), stuffing.begin(), stuffing.end());
  }
  // The length field counts what follows it, so the first six bytes are left out. It is filled in
  // last because padding changes the size.
  size_t length = pes.size() - 6;
  if (length > 0xFFFF) throw std::invalid_argument("teletext PES too long");
  pes[4] = static_cast<uint8_t>(length >> 8);
  pes[5] = static_cast<uint8_t>(length);
  return pes;
}

// The caller keeps the continuity counter for the PID between calls; it must be 0 to 15 on entry,
// since it is ORed into the header byte.
Bytes ts_packets(const Bytes &pes, uint16_t pid, uint8_t &continuity) {
  Bytes out;
  size_t at = 0;
  bool first = true;
  while (at < pes.size()) {
    size_t left = pes.size() - at;
    uint8_t packet[188];
    packet[0] = 0x47;
    packet[1] = static_cast<uint8_t>((first ? 0x40 : 0) | (pid >> 8 & 0x1F));
    packet[2] = static_cast<uint8_t>(pid);
    size_t payload = left >= 184 ? 184 : left;
    size_t header = 4;
    if (payload < 184) {
      // A short last payload is pushed to the packet's end by an adaptation field. With 100 bytes
      // left the field length is 83 and the payload starts at 88. With 183 left the length is 0
      // and no flags byte follows.
      size_t adaptation = 183 - payload;  // length byte value
      packet[3] = static_cast<uint8_t>(0x30 | continuity);
      packet[4] = static_cast<uint8_t>(adaptation);
      if (adaptation > 0) {
        packet[5] = 0x00;
        std::memset(packet + 6, 0xFF, adaptation - 1);
      }
      header = 5 + adaptation;
    } else {
      packet[3] = static_cast<uint8_t>(0x10 | continuity);
    }
    std::memcpy(packet + header, pes.data() + at, payload);
    out.insert(out.end(), packet, packet + 188);
    at += payload;
    continuity = (continuity + 1) & 0xF;
    first = false;
  }
  return out;
}

// The limits match the encoding: 1000 units stay within the 16-bit PES length, subpage 79 is the
// highest header_data_raw can write, and 24 rows map to packets 1 to 24.
Carousel::Carousel(TeletextService service) : service_(std::move(service)) {
  if (service_.units_per_pes == 0 || service_.units_per_pes > 1000)
    throw std::invalid_argument("teletext units per PES out of range");
  for (const TeletextPage &page : service_.pages) {
    if (page.number < 100 || page.number > 899 || page.number / 10 % 10 > 9)
      throw std::invalid_argument("teletext page number out of range");
    if (page.subpage > 79) throw std::invalid_argument("teletext subpage out of range");
    if (page.rows.size() > 24) throw std::invalid_argument("teletext page has more than 24 rows");
  }
}

std::vector<Bytes> Carousel::cycle(int64_t utc, int local_offset_minutes) const {
  std::vector<Bytes> units;
  if (service_.clock) {
    // The remainder is made non-negative so that times before 1970 fall on the right day: utc -1
    // gives second 86399 of MJD 40586. 40587 is the MJD of 1 January 1970.
    int64_t day_seconds = ((utc % 86400) + 86400) % 86400;
    uint32_t mjd = static_cast<uint32_t>(40587 + (utc - day_seconds) / 86400);
    // Time and date stay in UTC; the local offset travels separately, with parts of a half hour
    // dropped.
    int half_hours = local_offset_minutes / 30;
    units.push_back(data_unit(8, 30,
                              packet830_data(static_cast<int>(day_seconds / 3600),
                                             static_cast<int>(day_seconds / 60 % 60),
                                             static_cast<int>(day_seconds % 60), half_hours, mjd,
                                             service_.initial_page)));
  }
  const bool broadcast = service_.broadcast;
  constexpr uint32_t kSerial = 1u << 11;  // C11
  for (const TeletextPage &page : service_.pages) {
    uint32_t magazine = page.number / 100;
    uint32_t control = page.control | (broadcast ? kSerial : 0);
    units.push_back(
        data_unit(magazine, 0, header_data(page.number, page.subpage, control, page.header)));
    if (page.packet28) units.push_back(data_unit(magazine, 28, packet28_data(page.family, 0)));
    uint8_t unit_id = 0x02;
    for (size_t row = 0; row < page.rows.size(); ++row) {
      // Empty rows send nothing but still count, so later rows keep their packet numbers.
      if (page.rows[row].empty()) continue;
      units.push_back(data_unit(magazine, static_cast<uint32_t>(row + 1), row_data(page.rows[row]),
                                unit_id));
      if (broadcast) unit_id = unit_id == 0x02 ? 0x03 : 0x02;
    }
    if (broadcast) {
      // A header with page digits FF, which no page of the carousel uses, ends the page before the
      // next one begins.
      units.push_back(data_unit(magazine, 0, header_data_raw(0xF, 0xF, 0, kSerial, page.header)));
      units.push_back(stuffing_unit());
    }
  }
  if (service_.foreign_unit)
    units.push_back(data_unit(1, 1, row_data("not for this decoder"), 0x02, 0xE5));
  return units;
}

Bytes Carousel::next_pes(double at_ms, int64_t utc, int local_offset_minutes, uint64_t pts) {
  std::vector<Bytes> units;
  // Between cycles the PES carries only stuffing, until at_ms reaches the planned start.
  bool between_cycles = position_ == 0 && at_ms < next_cycle_ms_;
  if (!between_cycles) {
    // The cycle is rebuilt for each PES so that the clock packet is current. The number of units
    // depends on the service alone, not on the time, so position_ still points to the right unit.
    std::vector<Bytes> all = cycle(utc, local_offset_minutes);
    if (position_ == 0) next_cycle_ms_ = at_ms + service_.cycle_ms;
    // A cycle that spans several PES goes on where the last one stopped;
    // with cycles back to back, units run on across the cycle's end.
    for (uint32_t i = 0; i < service_.units_per_pes && !all.empty(); ++i) {
      units.push_back(all[position_ % all.size()]);
      position_ = (position_ + 1) % all.size();
      // With a cycle time set, the rest of the PES becomes stuffing: 20 units at 15 per PES give
      // 15, then 5 and 10 stuffing units.
      if (position_ == 0 && service_.cycle_ms > 0) break;
    }
  }
  // Every PES has the same size, so that the stream's rate stays as planned.
  while (units.size() < service_.units_per_pes) units.push_back(stuffing_unit());
  return pes_packet(units, true, pts);
}

// Only queues the unit; nothing is packed until take_ts.
Stream &Stream::unit(const Bytes &unit) {
  units_.push_back(unit);
  return *this;
}

Stream &Stream::header(uint32_t page, uint32_t subpage, const std::string &text, uint32_t control) {
  return unit(data_unit(page / 100, 0, header_data(page, subpage, control, text)));
}

Stream &Stream::row(uint32_t magazine, uint32_t row, const std::string &text) {
  return unit(data_unit(magazine, row, row_data(text)));
}

Stream &Stream::raw_row(uint32_t magazine, uint32_t row, const Bytes &characters) {
  Bytes data(40, odd(' '));
  for (size_t i = 0; i < characters.size() && i < 40; ++i) data[i] = odd(characters[i]);
  return unit(data_unit(magazine, row, data));
}

// Empties the queue but keeps continuity_, so the output of successive calls can be joined into
// one stream.
Bytes Stream::take_ts() {
  Bytes out;
  // Several PES packets of up to 15 units, as a broadcaster sends them.
  for (size_t start = 0; start < units_.size(); start += 15) {
    std::vector<Bytes> part(
        units_.begin() + static_cast<std::ptrdiff_t>(start),
        units_.begin() + static_cast<std::ptrdiff_t>(std::min(units_.size(), start + 15)));
    // Fifteen 46-byte units and the 46 bytes before them make 736 bytes, exactly four TS payloads.
    Bytes ts = ts_packets(pes_packet(part), pid_, continuity_);
    out.insert(out.end(), ts.begin(), ts.end());
  }
  units_.clear();
  return out;
}

}  // namespace teletext
}  // namespace tsgen
