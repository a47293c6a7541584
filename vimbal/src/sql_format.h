// printf-style formatting of database statements without a length limit:
// a statement cut short would store a different value or none.
#ifndef VIMBAL_SRC_SQL_FORMAT_H
#define VIMBAL_SRC_SQL_FORMAT_H

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vimbal_internal {

inline std::string sqlFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));

inline std::string sqlFormat(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace vimbal_internal

#endif
