// DVB text fields to UTF-8: control codes are removed as whole characters
// of the field's character set (a byte-wise removal would cut two-byte and
// UTF-8 characters apart), then the selected table is converted.
#include "dvb/dvb_text.h"

#include <cstring>
#include <string>

#include <zemta/pemu_debug.h>
#include <zemta/pemu_runtime.h>
#include <zemta/pemu_string.h>

namespace {

constexpr uint32_t kParser = PEMU_DEBUG_CATEGORY_DVB_PARSER;

enum class Layout { SingleByte, Utf8, TwoByte, DoubleByteEuc };

// Bytes the selector takes at the front of the field.
uint32_t selector_length(const uint8_t *text, uint32_t length) {
  if (length == 0 || text[0] >= 0x20) return 0;
  if (text[0] == 0x10) return length >= 3 ? 3 : length;
  return 1;
}

Layout layout_of(const uint8_t *text, uint32_t length) {
  if (length == 0) return Layout::SingleByte;
  switch (text[0]) {
    case 0x11:
    case 0x14:
      return Layout::TwoByte;
    case 0x12:
    case 0x13:
      return Layout::DoubleByteEuc;
    case 0x15:
      return Layout::Utf8;
    default:
      return Layout::SingleByte;
  }
}

// Single-byte tables: emphasis (0x86, 0x87), line break (0x8A) and the
// shift and line-feed bytes are dropped.
void clean_single_byte(const uint8_t *text, uint32_t length, std::string &out) {
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t byte = text[i];
    if (byte == 0x0A || byte == 0x0E || byte == 0x0F || byte == 0x86 || byte == 0x87 || byte == 0x8A) continue;
    out.push_back(static_cast<char>(byte));
  }
}

// Two-byte units (UCS-2 and UTF-16, big-endian): emphasis on and off go,
// the line-break code becomes a line feed.
void clean_two_byte(const uint8_t *text, uint32_t length, std::string &out) {
  uint32_t i = 0;
  for (; i + 1 < length; i += 2) {
    uint16_t unit = static_cast<uint16_t>((text[i] << 8) | text[i + 1]);
    if (unit == 0xE086 || unit == 0xE087) continue;
    if (unit == 0xE08A) unit = 0x000A;
    out.push_back(static_cast<char>(unit >> 8));
    out.push_back(static_cast<char>(unit & 0xFF));
  }
  if (i < length) out.push_back(static_cast<char>(text[i]));
}

uint32_t utf8_sequence_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// UTF-8: the control code points (C0 shifts, C1 and private-use emphasis)
// go as whole sequences; line breaks become a line feed.
void clean_utf8(const uint8_t *text, uint32_t length, std::string &out) {
  for (uint32_t i = 0; i < length;) {
    uint32_t count = utf8_sequence_length(text[i]);
    if (i + count > length) count = length - i;
    uint32_t code = text[i];
    if (count == 2) code = ((text[i] & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
    if (count == 3) code = ((text[i] & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
    bool emphasis = code == 0x0E || code == 0x0F || code == 0x86 || code == 0x87 || code == 0xE086 || code == 0xE087;
    bool line_break = (count > 1) && (code == 0x8A || code == 0xE08A);
    if (line_break) {
      out.push_back('\n');
    } else if (!emphasis) {
      out.append(reinterpret_cast<const char *>(text + i), count);
    }
    i += count;
  }
}

// EUC forms: only the ASCII shift bytes can be told apart from the bytes
// of a two-byte character.
void clean_euc(const uint8_t *text, uint32_t length, std::string &out) {
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] == 0x0E || text[i] == 0x0F) continue;
    out.push_back(static_cast<char>(text[i]));
  }
}

// Cuts a UTF-8 text to at most max bytes without splitting a character.
void cut_utf8(char *text, uint32_t max) {
  size_t length = std::strlen(text);
  if (max == 0 || length <= max) return;
  size_t end = max;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  text[end] = '\0';
}

const char *const kIso8859Names[] = {nullptr,       "ISO 8859-1",  "ISO 8859-2",  "ISO 8859-3",  "ISO 8859-4",
                                     "ISO 8859-5",  "ISO 8859-6",  "ISO 8859-7",  "ISO 8859-8",  "ISO 8859-9",
                                     "ISO 8859-10", "ISO 8859-11", "ISO 8859-12", "ISO 8859-13", "ISO 8859-14",
                                     "ISO 8859-15"};

}  // namespace

extern "C" {

PEMU_API const char *dvb_text_charset_name(const uint8_t *text, uint32_t length) {
  if (!text || length == 0 || text[0] >= 0x20) return "ISO 6937";
  uint8_t first = text[0];
  if (first >= 0x01 && first <= 0x0B) return kIso8859Names[first + 4];
  switch (first) {
    case 0x10:
      if (length >= 3 && text[1] == 0x00 && text[2] >= 1 && text[2] <= 15) return kIso8859Names[text[2]];
      return "ISO 8859-15";
    case 0x11:
      return "ISO 10646-1";
    case 0x12:
      return "KSX1001-2004";
    case 0x13:
      return "GB-2312-1980";
    case 0x14:
      return "UTF16-BE";
    case 0x15:
      return "UTF-8";
    default:
      break;
  }
  PEMU_LOG(kParser | PEMU_DEBUG_WARN,
           "Could not detect character encoding: assuming ISO8859_15: str[0] == %c (dec %d, 0x%02x)",
           first >= 0x20 ? first : '?', first, first);
  return "ISO 8859-15";
}

PEMU_API int dvb_text_to_utf8(const uint8_t *text, uint32_t length, uint32_t max_bytes, char **out) {
  if (!out) return 1;
  *out = nullptr;
  if (!text || length == 0) {
    *out = static_cast<char *>(pemu_mem_calloc(1));
    return *out ? 0 : 1;
  }
  uint32_t selector = selector_length(text, length);
  std::string cleaned(reinterpret_cast<const char *>(text), selector);
  const uint8_t *body = text + selector;
  uint32_t body_length = length - selector;
  switch (layout_of(text, length)) {
    case Layout::SingleByte:
      clean_single_byte(body, body_length, cleaned);
      break;
    case Layout::Utf8:
      clean_utf8(body, body_length, cleaned);
      break;
    case Layout::TwoByte:
      clean_two_byte(body, body_length, cleaned);
      break;
    case Layout::DoubleByteEuc:
      clean_euc(body, body_length, cleaned);
      break;
  }
  const char *charset = dvb_text_charset_name(text, length);
  if (pemu_string_to_utf8(charset, cleaned.data(), static_cast<uint32_t>(cleaned.size()), out) != 0) {
    PEMU_LOG(kParser | PEMU_DEBUG_ERR, "text conversion from %s failed (%u bytes)", charset, length);
    return 1;
  }
  cut_utf8(*out, max_bytes);
  return 0;
}

PEMU_API int dvb_language_code(const uint8_t *bytes, char *code) {
  if (!code) return 1;
  code[0] = '\0';
  if (!bytes) return 1;
  for (int i = 0; i < 3; ++i) {
    uint8_t c = bytes[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 1;
  }
  std::memcpy(code, bytes, 3);
  code[3] = '\0';
  return 0;
}

}  // extern "C"
