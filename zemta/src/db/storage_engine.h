// Engine operations the statement and file layers share but do not export.
#ifndef ZEMTA_DB_STORAGE_ENGINE_H
#define ZEMTA_DB_STORAGE_ENGINE_H

#include "zemta/pemu_db.h"

namespace zemta {

// Marks, in payload_length, a row that lives in a shared block; the mask
// keeps the length.
constexpr uint32_t kRowInBlock = 0x80000000u;
constexpr uint32_t kRowLengthMask = 0x7FFFFFFFu;

// One where-clause comparison, its value already converted to the column's type.
struct DbComparison {
  uint32_t column;
  int op;  // PEMU_DB_TOKEN_EQUAL, _NOT_EQUAL, _GREATER or _LESS
  pemu_db_value value;
};

// Column by name, compared on the first 64 bytes; false when none.
bool db_find_column(const pemu_db_table *table, const char *name, uint32_t *index);
// Rows of the table that satisfy the comparison (all rows for null), each
// with a reference. Null when memory runs out.
pemu_db_result *db_select_rows(pemu_db_table *table, const DbComparison *comparison);
// Replaces a row still in the table by a new one built from values, at the
// end of the table order. A row that left the table meanwhile stays gone.
int db_replace_row(pemu_db_table *table, pemu_db_row *old_row, const pemu_db_value *values);
// Takes the result's rows out of their table; the result keeps them alive.
void db_delete_rows(pemu_db_result *result);
// Copies the row's value words into values (texts still point into the row).
void db_row_values(const pemu_db_table *table, const pemu_db_row *row, pemu_db_value *values);
uint32_t db_table_count(pemu_db *db);
// Drops one reference; the last frees the row. The table's lock is held.
void db_release_row(pemu_db_row *row);

// Appends the rows of a table being loaded from its file: large tables get
// their rows in shared blocks rather than one allocation each, and the
// indexes are built once, from all rows, by finish.
class DbRowLoader {
 public:
  // row_count: the number of rows the file announces.
  DbRowLoader(pemu_db_table *table, uint32_t row_count);
  ~DbRowLoader();
  DbRowLoader(const DbRowLoader &) = delete;
  DbRowLoader &operator=(const DbRowLoader &) = delete;

  // As pemu_db_add_row, without indexing: 0, 28 for a too long text, or 1.
  int add(const pemu_db_value *values);
  // Indexes every row added: 0, or 1 when memory runs out.
  int finish();

 private:
  void *place(size_t size);
  int index_all();

  pemu_db_table *table_;
  bool use_blocks_;
  char *block_ = nullptr;  // the block rows are being placed in
  size_t used_ = 0;
};

}  // namespace zemta

#endif
