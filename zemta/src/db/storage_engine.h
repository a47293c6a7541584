// Engine operations the statement and file layers share but do not export.
#ifndef ZEMTA_DB_STORAGE_ENGINE_H
#define ZEMTA_DB_STORAGE_ENGINE_H

#include "zemta/pemu_db.h"

namespace zemta {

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

}  // namespace zemta

#endif
