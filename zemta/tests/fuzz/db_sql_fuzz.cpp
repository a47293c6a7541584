// Statement texts reach the database through callers that format outside
// data into them. Runs each input as a statement text against a small
// database with rows, indexes and every column type.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zemta/pemu_db.h"

namespace {

const char kSchema[] =
    "CREATE TABLE events (id UNSIGNED INTEGER AUTOINCREMENT, fk INTEGER, name TEXT);"
    "CREATE INDEX events_id ON events (id); CREATE INDEX events_name ON events (name);"
    "CREATE TABLE other (fk INTEGER, note TEXT);"
    "INSERT INTO events (fk, name) VALUES ('1', 'a'); INSERT INTO events (fk, name) VALUES ('2', 'b');"
    "INSERT INTO events (fk, name) VALUES ('2', 'a'); INSERT INTO other VALUES ('2', 'x');";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  pemu_db *db = nullptr;
  if (pemu_db_open("/nonexistent-fuzz-folder/sql.dat", &db, 0, 1) != 0) return 0;
  pemu_db_result *result = nullptr;
  pemu_db_execute(db, kSchema, &result);
  pemu_db_result_free(result);
  std::string text(reinterpret_cast<const char *>(data), size);
  if (pemu_db_execute(db, text.c_str(), &result) == 0 && result) {
    char line[512];
    while (pemu_db_result_next_row(result) == 0) pemu_db_result_row_to_str(result, line, sizeof line);
  }
  pemu_db_result_free(result);
  // The statement may have run a CREATE TABLE; what is there must still work.
  pemu_db_execute(db, "SELECT * FROM events WHERE events.name = 'a'; DELETE FROM *;", &result);
  pemu_db_result_free(result);
  pemu_db_close(db);
  return 0;
}
