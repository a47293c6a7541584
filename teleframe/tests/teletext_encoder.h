// A small teletext encoder for the tests: EN 300 706 packets (Hamming 8/4
// and 24/18, odd parity), EN 300 472 data units and PES packets, and
// transport-stream packets of one PID.
#ifndef TELEFRAME_TESTS_TELETEXT_ENCODER_H
#define TELEFRAME_TESTS_TELETEXT_ENCODER_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace teletext_test {

using Bytes = std::vector<uint8_t>;

inline uint8_t reverse(uint8_t byte) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i)
    if (byte & (1u << i)) out |= static_cast<uint8_t>(0x80u >> i);
  return out;
}

inline int parity(uint32_t bits) { return __builtin_popcount(bits) & 1; }

// P1 D1 P2 D2 P3 D3 P4 D4 from bit 0, odd parity in every test.
inline uint8_t ham84(uint8_t nibble) {
  uint8_t d1 = nibble & 1, d2 = nibble >> 1 & 1, d3 = nibble >> 2 & 1, d4 = nibble >> 3 & 1;
  uint8_t p1 = 1 ^ d1 ^ d3 ^ d4;
  uint8_t p2 = 1 ^ d1 ^ d2 ^ d4;
  uint8_t p3 = 1 ^ d1 ^ d2 ^ d3;
  uint8_t p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
  return static_cast<uint8_t>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 |
                              d4 << 7);
}

// 18 data bits into bits 3, 5-7, 9-15, 17-23 (1-based) with the parity
// bits at 1, 2, 4, 8, 16 and 24, every test odd.
inline std::array<uint8_t, 3> ham2418(uint32_t value) {
  static const int kDataPositions[18] = {3,  5,  6,  7,  9,  10, 11, 12, 13,
                                         14, 15, 17, 18, 19, 20, 21, 22, 23};
  uint32_t word = 0;
  for (int i = 0; i < 18; ++i)
    if (value >> i & 1) word |= 1u << (kDataPositions[i] - 1);
  for (int test = 0; test < 5; ++test) {
    uint32_t group = 0;
    for (uint32_t position = 1; position <= 23; ++position)
      if (position & (1u << test)) group |= 1u << (position - 1);
    if (!parity(word & group)) word |= 1u << ((1u << test) - 1);
  }
  if (!parity(word)) word |= 1u << 23;
  return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
          static_cast<uint8_t>(word >> 16)};
}

inline uint8_t odd(uint8_t character) {
  character &= 0x7F;
  return parity(character) ? character : static_cast<uint8_t>(character | 0x80);
}

// 40 bytes of a row: text padded with spaces, each with odd parity.
inline Bytes row_data(const std::string &text) {
  Bytes data(40);
  for (size_t i = 0; i < 40; ++i)
    data[i] = odd(i < text.size() ? static_cast<uint8_t>(text[i]) : ' ');
  return data;
}

// Header data: page units and tens, subcodes with control bits, 32 characters.
// control holds C4 to C14 at bits 4 to 14 in the plain order of the code
// (C12 at bit 12), as a broadcaster would set them.
inline Bytes header_data_raw(uint8_t units, uint8_t tens, uint32_t subpage, uint32_t control,
                             const std::string &text) {
  auto c = [control](int n) { return static_cast<uint8_t>(control >> n & 1); };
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

inline Bytes header_data(uint32_t page, uint32_t subpage, uint32_t control,
                         const std::string &text) {
  uint8_t units = page % 10, tens = page / 10 % 10;
  return header_data_raw(units, tens, subpage, control, text);
}

// National option as C12 C13 C14 (C12 the most significant).
inline uint32_t national_control(uint32_t option) {
  return (option >> 2 & 1) << 12 | (option >> 1 & 1) << 13 | (option & 1) << 14;
}

// Packet 8/30 format 1: UTC time and a local offset in half hours.
inline Bytes packet830_data(int hours, int minutes, int seconds, int offset_half_hours,
                            uint32_t mjd = 61023) {
  Bytes data(40, odd(' '));
  data[0] = ham84(0);
  for (int i = 1; i <= 6; ++i) data[i] = ham84(0);
  data[7] = 0x12;
  data[8] = 0x34;
  uint8_t magnitude =
      static_cast<uint8_t>(offset_half_hours < 0 ? -offset_half_hours : offset_half_hours);
  data[9] = static_cast<uint8_t>(0x81 | magnitude << 1 | (offset_half_hours < 0 ? 0x40 : 0));
  uint8_t d[5];
  for (int i = 4; i >= 0; --i) {
    d[i] = static_cast<uint8_t>(mjd % 10 + 1);
    mjd /= 10;
  }
  data[10] = static_cast<uint8_t>(0xF0 | d[0]);
  data[11] = static_cast<uint8_t>(d[1] << 4 | d[2]);
  data[12] = static_cast<uint8_t>(d[3] << 4 | d[4]);
  auto two = [](int value) {
    return static_cast<uint8_t>((value / 10 + 1) << 4 | (value % 10 + 1));
  };
  data[13] = two(hours);
  data[14] = two(minutes);
  data[15] = two(seconds);
  return data;
}

// Packet X/28/0 format 1 with a default G0 designation (family << 3 | option).
inline Bytes packet28_data(uint32_t family, uint32_t option) {
  Bytes data;
  data.push_back(ham84(0));
  uint32_t first =
      0 /* LOP */ | 0 << 4 /* 7-bit with parity */ | ((family << 3 | option) & 0x7F) << 7;
  for (int triplet = 0; triplet < 13; ++triplet) {
    auto coded = ham2418(triplet == 0 ? first : 0);
    data.insert(data.end(), coded.begin(), coded.end());
  }
  return data;
}

// One EN 300 472 data unit of 46 bytes.
inline Bytes data_unit(uint32_t magazine, uint32_t packet, const Bytes &data,
                       uint8_t unit_id = 0x02, uint8_t framing = 0xE4) {
  Bytes unit;
  unit.push_back(unit_id);
  unit.push_back(0x2C);
  unit.push_back(0xC0 | 0x15);  // field parity, line offset
  unit.push_back(reverse(framing));
  uint8_t address = static_cast<uint8_t>((magazine & 7) | (packet & 1) << 3);
  unit.push_back(reverse(ham84(address)));
  unit.push_back(reverse(ham84(static_cast<uint8_t>(packet >> 1))));
  for (size_t i = 0; i < 40; ++i) unit.push_back(reverse(i < data.size() ? data[i] : 0));
  return unit;
}

inline Bytes stuffing_unit() {
  Bytes unit(46, 0xFF);
  unit[1] = 0x2C;
  return unit;
}

// A PES packet of the units. Padded with stuffing units to whole transport
// packets as EN 300 472 asks unless pad is false.
inline Bytes pes_packet(const std::vector<Bytes> &units, bool pad = true) {
  Bytes pes = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x80,
               0x80, 0x24, 0x21, 0x00, 0x01, 0x00, 0x01};  // PTS 0
  while (pes.size() < 9 + 0x24) pes.push_back(0xFF);
  pes.push_back(0x10);  // data identifier: EBU data
  for (const Bytes &unit : units) pes.insert(pes.end(), unit.begin(), unit.end());
  while (pad && pes.size() % 184 != 0) {
    Bytes stuffing = stuffing_unit();
    pes.insert(pes.end(), stuffing.begin(), stuffing.end());
  }
  size_t length = pes.size() - 6;
  pes[4] = static_cast<uint8_t>(length >> 8);
  pes[5] = static_cast<uint8_t>(length);
  return pes;
}

// Transport-stream packets carrying the PES; the last is filled up with an
// adaptation field.
inline Bytes ts_packets(const Bytes &pes, uint16_t pid, uint8_t &continuity) {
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

// Collects data units and hands them out as transport-stream packets.
class Stream {
 public:
  explicit Stream(uint16_t pid = 0x100) : pid_(pid) {}

  Stream &unit(const Bytes &unit) {
    units_.push_back(unit);
    return *this;
  }
  Stream &header(uint32_t page, uint32_t subpage, const std::string &text, uint32_t control = 0) {
    return unit(data_unit(page / 100, 0, header_data(page, subpage, control, text)));
  }
  Stream &row(uint32_t magazine, uint32_t row, const std::string &text) {
    return unit(data_unit(magazine, row, row_data(text)));
  }
  Stream &raw_row(uint32_t magazine, uint32_t row, const Bytes &characters) {
    Bytes data(40, odd(' '));
    for (size_t i = 0; i < characters.size() && i < 40; ++i) data[i] = odd(characters[i]);
    return unit(data_unit(magazine, row, data));
  }
  // The PES so far as transport packets; the units are emptied.
  Bytes take_ts() {
    Bytes out;
    // Several PES packets of up to 15 units, as a broadcaster sends them.
    for (size_t start = 0; start < units_.size(); start += 15) {
      std::vector<Bytes> part(
          units_.begin() + static_cast<std::ptrdiff_t>(start),
          units_.begin() + static_cast<std::ptrdiff_t>(std::min(units_.size(), start + 15)));
      Bytes ts = ts_packets(pes_packet(part), pid_, continuity_);
      out.insert(out.end(), ts.begin(), ts.end());
    }
    units_.clear();
    return out;
  }

 private:
  uint16_t pid_;
  uint8_t continuity_ = 0;
  std::vector<Bytes> units_;
};

}  // namespace teletext_test

#endif
