// Result sets: a cursor over rows the result holds references on. Values are
// read without a lock; only dropping the references takes the table's mutex.
#include <cstdio>
#include <cstring>

#include "db/storage_engine.h"
#include "zemta/pemu_string.h"

namespace {

// The current row's column of the wanted type; false when there is none.
bool current_value(pemu_db_result *result, const char *column, uint32_t type, pemu_db_value *value) {
  // The cursor is 0 before the first row, 1 to row_count on a row, and row_count + 1 past the end;
  // only the middle range can be read.
  if (!result || !column || result->cursor == 0 || result->cursor > result->row_count) return false;
  uint32_t index = 0;
  // The type must match exactly, with no conversion: reading an UNSIGNED column through
  // pemu_db_result_get_int fails.
  if (!zemta::db_find_column(result->table, column, &index) || result->table->columns[index].type != type)
    return false;
  const pemu_db_row *row = result->rows[result->cursor - 1];
  if (type == PEMU_DB_TYPE_TEXT)
    value->s = pemu_db_row_text(row, index);
  else
    value->u = row->values[index];
  return true;
}

}  // namespace

extern "C" {

PEMU_API int pemu_db_result_num_rows(pemu_db_result *result, uint32_t *count) {
  if (!count) return 1;
  *count = result ? result->row_count : 0;
  return result ? 0 : 1;
}

PEMU_API int pemu_db_result_next_row(pemu_db_result *result) {
  if (!result) return 1;
  // Stops one past the last row, so repeated calls at the end cannot run on. With two rows the
  // calls return 0, 0, 1, 1.
  if (result->cursor <= result->row_count) result->cursor++;
  return result->cursor <= result->row_count ? 0 : 1;
}

PEMU_API int pemu_db_result_rewind(pemu_db_result *result) {
  if (!result) return 1;
  // Back to before the first row, so pemu_db_result_next_row has to be called before a value can
  // be read.
  result->cursor = 0;
  return 0;
}

// A failure also stores 0, which is a possible value too; only the return code tells them apart.
PEMU_API int pemu_db_result_get_int(pemu_db_result *result, const char *column, int32_t *value) {
  if (!value) return 1;
  pemu_db_value found{};
  bool ok = current_value(result, column, PEMU_DB_TYPE_INTEGER, &found);
  *value = ok ? found.i : 0;
  return ok ? 0 : 1;
}

PEMU_API int pemu_db_result_get_uint(pemu_db_result *result, const char *column, uint32_t *value) {
  if (!value) return 1;
  pemu_db_value found{};
  bool ok = current_value(result, column, PEMU_DB_TYPE_UNSIGNED, &found);
  *value = ok ? found.u : 0;
  return ok ? 0 : 1;
}

// Hands out the row's text without copying it, so the caller must not free it. A failure gives an
// empty string instead of null.
PEMU_API int pemu_db_result_get_str(pemu_db_result *result, const char *column, const char **text) {
  if (!text) return 1;
  pemu_db_value found{};
  bool ok = current_value(result, column, PEMU_DB_TYPE_TEXT, &found);
  *text = ok ? found.s : "";
  return ok ? 0 : 1;
}

PEMU_API int pemu_db_result_get_str_copy(pemu_db_result *result, const char *column, char **text) {
  if (!text) return 1;
  *text = nullptr;
  pemu_db_value found{};
  if (!current_value(result, column, PEMU_DB_TYPE_TEXT, &found)) return 1;
  // Success needs both a good status and a pointer, so a caller that sees 0 can use the text
  // without testing it.
  return pemu_string_duplicate(text, found.s) == 0 && *text ? 0 : 1;
}

// Writes one "table.column: value" line per column and returns 0 in every case; an empty buffer is
// the only sign that there was no current row.
PEMU_API int pemu_db_result_row_to_str(pemu_db_result *result, char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  if (!result || result->cursor == 0 || result->cursor > result->row_count) return 0;
  const pemu_db_table *table = result->table;
  const pemu_db_row *row = result->rows[result->cursor - 1];
  size_t used = 0;
  for (uint32_t c = 0; c < table->column_count && used < size - 1; ++c) {
    const pemu_db_column &column = table->columns[c];
    int written = 0;
    switch (column.type) {
      case PEMU_DB_TYPE_INTEGER:
        written = std::snprintf(buffer + used, size - used, "%s.%s: %d\n", table->name, column.name,
                                static_cast<int32_t>(row->values[c]));
        break;
      case PEMU_DB_TYPE_UNSIGNED:
        written = std::snprintf(buffer + used, size - used, "%s.%s: %u\n", table->name, column.name, row->values[c]);
        break;
      default:
        written = std::snprintf(buffer + used, size - used, "%s.%s: %s\n", table->name, column.name,
                                pemu_db_row_text(row, c));
        break;
    }
    if (written < 0) break;
    used += static_cast<size_t>(written);
    // snprintf returns the length it wanted, not what it wrote. With a size of 16 and a first line
    // of 20 characters, used would be 20; it is cut to 15, where the terminator stands, and the
    // loop ends.
    if (used > size - 1) used = size - 1;
  }
  return 0;
}

// Null is accepted, which execute_text relies on. Otherwise the table must still exist, because
// its mutex guards the release of the rows.
PEMU_API int pemu_db_result_free(pemu_db_result *result) {
  if (!result) return 0;
  pemu_db_table *table = result->table;
  pemu_mutex_lock(&table->mutex);
  for (uint32_t i = 0; i < result->row_count; ++i) {
    pemu_db_row *row = result->rows[i];
    zemta::db_release_row(row);
  }
  pemu_mutex_unlock(&table->mutex);
  pemu_mem_free(result);
  return 0;
}

}  // extern "C"
