// Statement formatting and result reading shared by the DVB modules.
#include "si/db_access.h"

#include <cstdarg>
#include <cstdio>

#include <zemta/pemu_debug.h>
#include <zemta/pemu_runtime.h>

namespace zemta::dvb {

std::string format(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  // The measuring pass uses up its argument list, so it gets a copy and the original stays unread
  // for the second pass.
  va_copy(copy, arguments);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (needed > 0) {
    // The extra byte holds the terminator that vsnprintf writes; the second resize drops it, so
    // nine characters are formatted into ten bytes and returned as nine.
    text.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(&text[0], text.size(), format, arguments);
    text.resize(static_cast<size_t>(needed));
  }
  va_end(arguments);
  return text;
}

std::string sql_text(const std::string &text) {
  std::string copy = text;
  // The escape rewrites the characters in place, hence the copy; the string's size isn't adjusted
  // afterwards.
  if (!copy.empty()) pemu_db_escape_string(&copy[0]);
  return copy;
}

int Query::run(pemu_db *db, const std::string &statement) {
  reset();
  if (pemu_db_execute(db, statement.c_str(), &result_) != 0) {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_DVB_PARSER | PEMU_DEBUG_ERR, "Error in sql");
    reset();
    return 1;
  }
  return 0;
}

uint32_t Query::rows() const {
  uint32_t count = 0;
  if (result_) pemu_db_result_num_rows(result_, &count);
  return count;
}

int32_t Query::i(const char *column) const {
  if (!result_) return -1;
  int32_t value = -1;
  // A value that doesn't read as signed is tried as unsigned and cast, so 4294967295 comes back as
  // -1, the same as a missing column or result.
  if (pemu_db_result_get_int(result_, column, &value) == 0) return value;
  uint32_t unsigned_value = 0;
  if (pemu_db_result_get_uint(result_, column, &unsigned_value) == 0) return static_cast<int32_t>(unsigned_value);
  return -1;
}

std::string Query::s(const char *column) const {
  const char *text = nullptr;
  if (!result_ || pemu_db_result_get_str(result_, column, &text) != 0 || !text) return std::string();
  return text;
}

void Query::reset() {
  if (result_) pemu_db_result_free(result_);
  // Cleared so that a second reset, for instance from the destructor, doesn't free the result
  // again.
  result_ = nullptr;
}

int execute(pemu_db *db, const std::string &statement) {
  Query query;
  return query.run(db, statement);
}

int32_t last_insert_id(pemu_db *db, const char *table) {
  uint32_t value = 0;
  if (pemu_db_get_autoincrement_value(db, table, &value) != 0) return -1;
  return static_cast<int32_t>(value);
}

uint32_t now_seconds() {
  uint32_t seconds = 0;
  pemu_time_get_system_time(&seconds);
  return seconds;
}

}  // namespace zemta::dvb
