// Small helpers over the middleware database for the DVB parsers and
// accessors: formatted statements, a result that frees itself, and text
// values made safe for quoting.
#ifndef DVB_SI_DB_ACCESS_H
#define DVB_SI_DB_ACCESS_H

#include <cstdint>
#include <string>

#include <zemta/pemu_db.h>

namespace zemta::dvb {

// printf-style formatting into a string of any length.
std::string format(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// A copy of the text whose quote marks the database reads back as quotes.
std::string sql_text(const std::string &text);

// Runs a statement and keeps its result until destroyed.
class Query {
 public:
  Query() = default;
  Query(const Query &) = delete;
  Query &operator=(const Query &) = delete;
  ~Query() { reset(); }

  // 0 on success, 1 on failure (logged as "Error in sql").
  int run(pemu_db *db, const std::string &statement);
  // Moves to the next row; false after the last (or without a result).
  bool next() { return result_ && pemu_db_result_next_row(result_) == 0; }
  uint32_t rows() const;
  int32_t i(const char *column) const;
  std::string s(const char *column) const;
  void reset();

 private:
  pemu_db_result *result_ = nullptr;
};

// Runs a statement that leaves no result to read; 0 or 1.
int execute(pemu_db *db, const std::string &statement);

// Id of the row an INSERT into table just added; -1 when unknown.
int32_t last_insert_id(pemu_db *db, const char *table);

// Current UTC seconds.
uint32_t now_seconds();

}  // namespace zemta::dvb

#endif
