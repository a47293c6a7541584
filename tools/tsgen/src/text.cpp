// DVB text fields (EN 300 468 annex A): a character-table selector followed
// by the text encoded in that table.
#include <stdexcept>

#include "tsgen/tsgen.h"

namespace tsgen {
namespace {

// Throws on a bad lead byte, a sequence cut off by the end of the text, or a wrong continuation
// byte.
std::vector<uint32_t> decode_utf8(const std::string &text) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = static_cast<uint8_t>(text[i]);
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    // For a multi-byte character the last byte must lie inside the text; a single byte always
    // passes, as the loop condition has already checked i.
    if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0))
      throw std::invalid_argument("text is not valid UTF-8: " + text);
    // The mask keeps the payload bits of the lead byte: C4 9E gives 4, then 4 << 6 | 0x1E = 0x11E.
    uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw std::invalid_argument("text is not valid UTF-8: " + text);
      point = (point << 6) | (next & 0x3F);
    }
    points.push_back(point);
    i += extra + 1;
  }
  return points;
}

// Being noreturn lets the mapping functions end in this call without returning a value.
[[noreturn]] void unencodable(uint32_t point, const char *table) {
  throw std::invalid_argument("character U+" + std::to_string(point) + " has no code in " + table);
}

uint8_t to_iso8859_9(uint32_t point) {
  switch (point) {
    case 0x011E: return 0xD0;
    case 0x0130: return 0xDD;
    case 0x015E: return 0xDE;
    case 0x011F: return 0xF0;
    case 0x0131: return 0xFD;
    case 0x015F: return 0xFE;
    // These Latin-1 characters gave up their codes to the six Turkish letters above. Without this
    // case the range test below would pass them through as the wrong letters.
    case 0xD0: case 0xDD: case 0xDE: case 0xF0: case 0xFD: case 0xFE: unencodable(point, "ISO 8859-9");
    default: break;
  }
  if (point < 0x80 || (point >= 0xA0 && point <= 0xFF)) return static_cast<uint8_t>(point);
  unencodable(point, "ISO 8859-9");
}

uint8_t to_iso8859_5(uint32_t point) {
  if (point < 0x80 || point == 0xA0 || point == 0xAD) return static_cast<uint8_t>(point);
  if (point == 0x2116) return 0xF0;
  if (point == 0xA7) return 0xFD;
  // Cyrillic maps by a fixed shift, so U+0410 becomes 0xB0. The three excluded points would land
  // on 0xAD, 0xF0 and 0xFD, which belong to the soft hyphen, the numero sign and the section sign.
  if (point >= 0x0401 && point <= 0x045F && point != 0x040D && point != 0x0450 && point != 0x045D)
    return static_cast<uint8_t>(point - 0x0401 + 0xA1);
  unencodable(point, "ISO 8859-5");
}

void append_single_byte(std::vector<uint8_t> &out, const std::vector<uint32_t> &points, uint8_t (*map)(uint32_t)) {
  for (uint32_t point : points) out.push_back(map(point));
}

}  // namespace

std::vector<uint8_t> encode_text(const std::string &utf8, Charset charset) {
  std::vector<uint32_t> points = decode_utf8(utf8);
  std::vector<uint8_t> out;
  // Empty text gives an empty field, without even a selector.
  if (points.empty()) return out;
  switch (charset) {
    case Charset::Default:
      for (uint32_t point : points) {
        // This table has no selector, so a first byte below 0x20 would be read as one.
        if (point >= 0x80 || point < 0x20) unencodable(point, "the default table (ASCII part)");
        out.push_back(static_cast<uint8_t>(point));
      }
      break;
    case Charset::Iso8859_1:
      out = {0x10, 0x00, 0x01};
      append_single_byte(out, points, [](uint32_t p) -> uint8_t {
        if (p < 0x80 || (p >= 0xA0 && p <= 0xFF)) return static_cast<uint8_t>(p);
        unencodable(p, "ISO 8859-1");
      });
      break;
    case Charset::Iso8859_5:
      out = {0x01};
      append_single_byte(out, points, to_iso8859_5);
      break;
    case Charset::Iso8859_9:
      out = {0x05};
      append_single_byte(out, points, to_iso8859_9);
      break;
    // Same character codes as Iso8859_9, but announced by the three-byte selector.
    case Charset::Iso8859_9Long:
      out = {0x10, 0x00, 0x09};
      append_single_byte(out, points, to_iso8859_9);
      break;
    case Charset::Utf8:
      out.push_back(0x15);
      // The bytes are copied as they came; decoding them above has served as the validity check.
      out.insert(out.end(), utf8.begin(), utf8.end());
      break;
    case Charset::Ucs2:
      out.push_back(0x11);
      for (uint32_t point : points) {
        // Each character takes two bytes, high byte first, and surrogate pairs are not formed, so
        // larger code points are refused.
        if (point > 0xFFFF) unencodable(point, "UCS-2");
        out.push_back(static_cast<uint8_t>(point >> 8));
        out.push_back(static_cast<uint8_t>(point));
      }
      break;
  }
  return out;
}

// Works from the highest bit down, with no final inversion, so running it over data followed by
// its own CRC, high byte first, gives 0. Empty input returns 0xFFFFFFFF.
uint32_t crc32_mpeg2(const uint8_t *data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      bool in = ((data[i] >> bit) & 1) != 0;
      bool top = (crc & 0x80000000u) != 0;
      crc <<= 1;
      if (in != top) crc ^= 0x04C11DB7u;
    }
  }
  return crc;
}

}  // namespace tsgen
