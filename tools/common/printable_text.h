// Text from the air or a server as the command-line clients print it.
#ifndef TOOLS_COMMON_PRINTABLE_TEXT_H
#define TOOLS_COMMON_PRINTABLE_TEXT_H

#include <cstdio>
#include <string>

// Control bytes (an ESC would start a terminal sequence) are shown escaped
// as \xNN; UTF-8 stays as it is.
inline std::string printable(const std::string &text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

#endif
