// Text from the air or a server as the command-line clients print it.
#ifndef TOOLS_COMMON_PRINTABLE_TEXT_H
#define TOOLS_COMMON_PRINTABLE_TEXT_H

#include <cstddef>
#include <cstdio>
#include <string>

// Length of the well-formed UTF-8 character that starts at text[at] (1 for
// ASCII), or 0 when the bytes there are no character.
inline size_t utf8_character_length(const std::string &text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// Control characters (an ESC, or the C1 control U+009B, would start a
// terminal sequence) and bytes of no UTF-8 character are shown escaped as
// \xNN; other UTF-8 stays as it is.
inline std::string printable(const std::string &text) {
  std::string shown;
  const auto escape = [&shown](unsigned char c) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    shown += escaped;
  };
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t length = utf8_character_length(text, at);
    const bool c1_control = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    if (length == 0) {
      escape(c);
      ++at;
    } else if (c < 0x20 || c == 0x7F || c1_control) {
      for (size_t i = 0; i < length; ++i) escape(static_cast<unsigned char>(text[at + i]));
      at += length;
    } else {
      shown.append(text, at, length);
      at += length;
    }
  }
  return shown;
}

#endif
