// Statement layer: parses each statement of a text and maps it onto the
// storage engine. A failing statement changes nothing and ends the text;
// statements before it stay applied.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "db/storage_engine.h"

namespace zemta {
namespace {

constexpr int kEndOfText = PEMU_ERR_NO_ROW;
constexpr size_t kFormatBufferSize = 8192;

// Reads the next token; false at the end of the text or on a reader error.
bool next_token(pemu_db_lexer *lexer, pemu_db_token *token) { return pemu_db_get_next_token(lexer, token) == 0; }

// The token is consumed even when it is the wrong one. Callers give up the statement in that case
// and do not try another reading.
bool expect_token(pemu_db_lexer *lexer, int id) {
  pemu_db_token token;
  return next_token(lexer, &token) && token.id == id;
}

bool read_literal(pemu_db_lexer *lexer, const char **literal) { return pemu_db_get_literal(lexer, literal) == 0; }

// Only the first PEMU_DB_NAME_SIZE bytes count, and case matters, unlike for keywords.
bool same_name(const char *a, const char *b) { return std::strncmp(a, b, PEMU_DB_NAME_SIZE) == 0; }

const char *skip_blanks(const char *text) {
  while (*text == ' ' || *text == '\f' || *text == '\n' || *text == '\r' || *text == '\t' || *text == '\v') ++text;
  return text;
}

// Decimal digits after an optional sign; the magnitude saturates at limit.
uint64_t read_magnitude(const char *text, bool *negative, uint64_t limit) {
  text = skip_blanks(text);
  *negative = false;
  if (*text == '+' || *text == '-') *negative = *text++ == '-';
  uint64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(*text - '0');
    // limit + 1 stands for "too large" and stays there however many digits follow. As it is cut
    // back after each digit, the multiplication by ten cannot overflow 64 bits.
    if (magnitude > limit) magnitude = limit + 1;
  }
  return magnitude;
}

// Out-of-range numbers stop at the nearest end: "3000000000" becomes 2147483647. Reading ends at
// the first non-digit, so "12ab" is 12 and "abc" is 0.
int32_t convert_integer(const char *text) {
  bool negative = false;
  uint64_t magnitude = read_magnitude(text, &negative, 2147483648ull);
  // The magnitude 2147483648 has no positive int32_t, so it is answered with INT32_MIN directly
  // instead of being negated.
  if (negative) return magnitude >= 2147483648ull ? INT32_MIN : -static_cast<int32_t>(magnitude);
  return magnitude > 2147483647ull ? INT32_MAX : static_cast<int32_t>(magnitude);
}

uint32_t convert_unsigned(const char *text) {
  bool negative = false;
  uint64_t magnitude = read_magnitude(text, &negative, 4294967295ull);
  if (magnitude > 4294967295ull) return 4294967295u;
  uint32_t value = static_cast<uint32_t>(magnitude);
  // A minus sign wraps around: "-1" becomes 4294967295. Too large a magnitude has already returned
  // the maximum, whatever its sign.
  return negative ? 0u - value : value;
}

// Turns the literal into a value of the column's type. A TEXT literal is
// unescaped in place: it is the statement's own copy in the reader's scratch.
void convert_value(uint32_t type, const char *literal, pemu_db_value *value) {
  switch (type) {
    case PEMU_DB_TYPE_INTEGER:
      value->i = convert_integer(literal);
      break;
    case PEMU_DB_TYPE_UNSIGNED:
      value->u = convert_unsigned(literal);
      break;
    default: {
      char *text = const_cast<char *>(literal);
      for (; *text; ++text)
        if (static_cast<unsigned char>(*text) == 0xFF) *text = '\'';
      // Points into the reader's scratch, so the value is good only until the reader is released
      // at the end of the text.
      value->s = literal;
      break;
    }
  }
}

// A value to be stored must load again from the file.
bool storable(uint32_t type, const pemu_db_value &value) {
  return type != PEMU_DB_TYPE_TEXT || std::strlen(value.s) <= PEMU_DB_MAX_TEXT;
}

bool is_comparison_operator(int id) {
  return id == PEMU_DB_TOKEN_EQUAL || id == PEMU_DB_TOKEN_NOT_EQUAL || id == PEMU_DB_TOKEN_GREATER ||
         id == PEMU_DB_TOKEN_LESS;
}

// Where clause as written, before its column is looked up.
struct WhereClause {
  // All pointers lead into the reader's scratch. The value stays text because its type is known
  // only once the column has been found in a table.
  const char *table;
  const char *column;
  int op;
  const char *value;
};

// [ "(" ] table "." column operator value [ ")" ] ";"
bool parse_where(pemu_db_lexer *lexer, WhereClause *where) {
  pemu_db_token token;
  // Peeks first, so that without a parenthesis the table name is still there to be read.
  bool parenthesised = pemu_db_peek_next_token(lexer, &token) == 0 && token.id == PEMU_DB_TOKEN_OPEN;
  if (parenthesised) next_token(lexer, &token);
  if (!read_literal(lexer, &where->table) || !expect_token(lexer, PEMU_DB_TOKEN_DOT) ||
      !read_literal(lexer, &where->column))
    return false;
  if (!next_token(lexer, &token) || !is_comparison_operator(token.id)) return false;
  where->op = token.id;
  if (!read_literal(lexer, &where->value)) return false;
  if (parenthesised && !expect_token(lexer, PEMU_DB_TOKEN_CLOSE)) return false;
  // The semicolon is required and consumed here, whereas INSERT and CREATE leave theirs for the
  // next round.
  return expect_token(lexer, PEMU_DB_TOKEN_SEMICOLON);
}

bool resolve_comparison(const pemu_db_table *table, const WhereClause &where, DbComparison *comparison) {
  // An unknown column fails the statement; it does not count as an empty match.
  if (!db_find_column(table, where.column, &comparison->column)) return false;
  comparison->op = where.op;
  // Several tables may convert the same literal; TEXT conversion is idempotent.
  convert_value(table->columns[comparison->column].type, where.value, &comparison->value);
  return true;
}

// What follows the table name of SELECT and DELETE: WHERE and a where
// clause, or any one token. The end of the text is an error.
bool parse_selection_end(pemu_db_lexer *lexer, bool *has_where, WhereClause *where) {
  pemu_db_token token;
  *has_where = false;
  if (!next_token(lexer, &token)) return false;
  if (token.id != PEMU_DB_TOKEN_WHERE) return true;
  *has_where = true;
  return parse_where(lexer, where);
}

// Holds a table's mutex for the rest of a statement.
class TableHold {
 public:
  // The lock lasts until the object leaves its scope, which covers each early return of the
  // statement using it.
  explicit TableHold(pemu_db_table *table) : table_(table) { pemu_mutex_lock(&table_->mutex); }
  ~TableHold() { pemu_mutex_unlock(&table_->mutex); }
  TableHold(const TableHold &) = delete;
  TableHold &operator=(const TableHold &) = delete;

 private:
  pemu_db_table *table_;
};

// Serves all statements of one text. Every method reads on from where the previous one left the
// shared reader, and a false return ends the whole text, so no method has to find its way to the
// next statement.
class StatementRunner {
 public:
  StatementRunner(pemu_db *db, pemu_db_lexer *lexer) : db_(db), lexer_(lexer) {}

  // Runs one statement that begins with the token; *result gets what it leaves.
  bool run(const pemu_db_token &token, pemu_db_result **result) {
    switch (token.id) {
      case PEMU_DB_TOKEN_SELECT: return select(result);
      case PEMU_DB_TOKEN_INSERT: return insert();
      case PEMU_DB_TOKEN_UPDATE: return update(result);
      case PEMU_DB_TOKEN_DELETE: return remove(result);
      case PEMU_DB_TOKEN_CREATE: return create();
      // An empty statement. It also takes the semicolon that INSERT and CREATE leave unread.
      case PEMU_DB_TOKEN_SEMICOLON: return true;
      default: return false;
    }
  }

 private:
  bool lookup_table(const char *name, pemu_db_table **table) { return pemu_db_get_table(db_, name, table) == 0; }

  // Selection of SELECT, UPDATE and DELETE on one named table.
  bool select_from(const char *table_name, pemu_db_table *table, bool has_where, const WhereClause &where,
                   pemu_db_result **result) {
    DbComparison comparison{};
    if (has_where) {
      // The clause must name the statement's own table: SELECT * FROM a WHERE b.x = 1; fails.
      if (!same_name(where.table, table_name) || !resolve_comparison(table, where, &comparison)) return false;
    }
    *result = db_select_rows(table, has_where ? &comparison : nullptr);
    return *result != nullptr;
  }

  bool select(pemu_db_result **result) {
    const char *name = nullptr;
    pemu_db_table *table = nullptr;
    bool has_where = false;
    WhereClause where{};
    // The conditions run from left to right and each consumes its part of the text, so their order
    // is the grammar. The table is looked up only after the syntax has proved right.
    if (!expect_token(lexer_, PEMU_DB_TOKEN_STAR) || !expect_token(lexer_, PEMU_DB_TOKEN_FROM) ||
        !read_literal(lexer_, &name) || !parse_selection_end(lexer_, &has_where, &where) ||
        !lookup_table(name, &table))
      return false;
    return select_from(name, table, has_where, where, result);
  }

  // "(" item { "," item } ")" with at most 22 items; the "(" is already read.
  bool parse_list(const char **items, uint32_t *count) {
    *count = 0;
    for (;;) {
      const char *item = nullptr;
      // The count is tested before the item is stored, so a list that is too long fails without
      // writing past the array.
      if (!read_literal(lexer_, &item) || *count == PEMU_DB_MAX_COLUMNS) return false;
      items[(*count)++] = item;
      pemu_db_token token;
      if (!next_token(lexer_, &token)) return false;
      if (token.id == PEMU_DB_TOKEN_CLOSE) return true;
      if (token.id != PEMU_DB_TOKEN_COMMA) return false;
    }
  }

  // Accepts VALUES alone or after a list of column names. In place of VALUES only the end of the
  // text will do.
  bool insert() {
    const char *name = nullptr;
    pemu_db_table *table = nullptr;
    if (!expect_token(lexer_, PEMU_DB_TOKEN_INTO) || !read_literal(lexer_, &name) || !lookup_table(name, &table))
      return false;
    uint32_t targets[PEMU_DB_MAX_COLUMNS];
    uint32_t target_count = 0;
    bool named = false;
    const char *literals[PEMU_DB_MAX_COLUMNS];
    uint32_t value_count = 0;
    for (;;) {
      pemu_db_token token;
      int status = pemu_db_get_next_token(lexer_, &token);
      if (status == kEndOfText) break;
      if (status != 0) return false;
      if (token.id == PEMU_DB_TOKEN_OPEN) {
        const char *names[PEMU_DB_MAX_COLUMNS];
        if (!parse_list(names, &target_count)) return false;
        // Names become column positions at once, so the rest of the method works the same with
        // named and unnamed values.
        for (uint32_t i = 0; i < target_count; ++i)
          if (!db_find_column(table, names[i], &targets[i])) return false;
        named = true;
        continue;
      }
      if (token.id != PEMU_DB_TOKEN_VALUES || !expect_token(lexer_, PEMU_DB_TOKEN_OPEN) ||
          !parse_list(literals, &value_count))
        return false;
      break;
    }
    // Without VALUES the row takes defaults; with them, the names and the
    // values pair up, or the values fill the first columns.
    if (named && value_count != 0 && value_count != target_count) return false;
    if (!named) {
      if (value_count > table->column_count) return false;
      // With three columns and two values, the targets are 0 and 1, and the third column keeps its
      // zeroed value.
      for (uint32_t i = 0; i < value_count; ++i) targets[i] = i;
    }
    // Starts out zeroed because pemu_db_add_row gets the whole array, including columns the
    // statement did not mention.
    pemu_db_value values[PEMU_DB_MAX_COLUMNS] = {};
    for (uint32_t i = 0; i < value_count; ++i) {
      uint32_t type = table->columns[targets[i]].type;
      // literals[i] goes to position targets[i], and the type is that of the target column. For
      // (b, a) VALUES (1, 2) on a table with columns a, b, the targets are 1 and 0.
      convert_value(type, literals[i], &values[targets[i]]);
      if (!storable(type, values[targets[i]])) return false;
    }
    return pemu_db_add_row(table, values) == 0;
  }

  // All assignments are parsed, converted and checked before the lock is taken, so a syntax error
  // or an overlong text is found before any row is touched.
  bool update(pemu_db_result **result) {
    const char *name = nullptr;
    pemu_db_table *table = nullptr;
    if (!read_literal(lexer_, &name) || !lookup_table(name, &table) || !expect_token(lexer_, PEMU_DB_TOKEN_SET))
      return false;
    uint32_t columns[PEMU_DB_MAX_ASSIGNMENTS];
    pemu_db_value assigned[PEMU_DB_MAX_ASSIGNMENTS];
    uint32_t count = 0;
    bool has_where = false;
    WhereClause where{};
    for (;;) {
      const char *column = nullptr;
      const char *literal = nullptr;
      // The limit comes first in the chain, because columns[count] is written further along in it.
      if (count == PEMU_DB_MAX_ASSIGNMENTS || !read_literal(lexer_, &column) ||
          !db_find_column(table, column, &columns[count]) || !expect_token(lexer_, PEMU_DB_TOKEN_EQUAL) ||
          !read_literal(lexer_, &literal))
        return false;
      uint32_t type = table->columns[columns[count]].type;
      convert_value(type, literal, &assigned[count]);
      if (!storable(type, assigned[count])) return false;
      ++count;
      pemu_db_token token;
      if (!next_token(lexer_, &token)) return false;
      // A comma leads to another assignment, a semicolon means all rows are meant, and WHERE reads
      // its own semicolon.
      if (token.id == PEMU_DB_TOKEN_COMMA) continue;
      if (token.id == PEMU_DB_TOKEN_SEMICOLON) break;
      if (token.id != PEMU_DB_TOKEN_WHERE || !parse_where(lexer_, &where)) return false;
      has_where = true;
      break;
    }
    // Selection and change under one hold of the (recursive) table lock, so
    // no other statement slips in between and changes the same rows.
    TableHold hold(table);
    if (!select_from(name, table, has_where, where, result)) return false;
    pemu_db_value values[PEMU_DB_MAX_COLUMNS];
    for (uint32_t r = 0; r < (*result)->row_count; ++r) {
      // Starts from the row's present values so that unassigned columns keep theirs: SET b = 7 on
      // (1, 2, 3) gives (1, 7, 3). If a column is assigned twice, the later one wins.
      db_row_values(table, (*result)->rows[r], values);
      for (uint32_t a = 0; a < count; ++a) values[columns[a]] = assigned[a];
      if (db_replace_row(table, (*result)->rows[r], values) != 0) return false;
    }
    return true;
  }

  bool remove(pemu_db_result **result) {
    const char *name = nullptr;
    bool has_where = false;
    WhereClause where{};
    if (!expect_token(lexer_, PEMU_DB_TOKEN_FROM) || !read_literal(lexer_, &name) ||
        !parse_selection_end(lexer_, &has_where, &where))
      return false;
    // "*" can arrive here because the reader takes it as a literal. It is handled before the table
    // lookup.
    if (std::strcmp(name, "*") == 0) return remove_from_every_table(has_where, where);
    pemu_db_table *table = nullptr;
    if (!lookup_table(name, &table)) return false;
    // Taken before the selection, so that the rows found are still the same ones when they are
    // deleted.
    TableHold hold(table);
    // The selection stays in *result after the deletion; it is the caller who frees it.
    if (!select_from(name, table, has_where, where, result)) return false;
    db_delete_rows(*result);
    return true;
  }

  // DELETE FROM *: every table, or with a where clause every table that
  // has the column, compared for equality whatever the operator.
  bool remove_from_every_table(bool has_where, const WhereClause &where) {
    // The clause has to be written as *.column here; naming a single table is refused.
    if (has_where && std::strcmp(where.table, "*") != 0) return false;
    for (pemu_list_node *node = db_->tables; node; node = node->next) {
      // The list node is read as the table itself, so it must stay the first member of
      // pemu_db_table.
      auto *table = reinterpret_cast<pemu_db_table *>(node);
      DbComparison comparison{};
      if (has_where) {
        // A table without the column is passed over. Testing this separately keeps it from
        // counting as the failure that resolve_comparison would report.
        if (!db_find_column(table, where.column, nullptr)) continue;
        // Converted anew for each table since the column types may differ: '5' is the number 5 in
        // one table and the text "5" in another.
        if (!resolve_comparison(table, where, &comparison)) return false;
        comparison.op = PEMU_DB_TOKEN_EQUAL;
      }
      // Locks one table at a time and lets go at the end of each round, so the tables are not
      // emptied as a single step.
      TableHold hold(table);
      pemu_db_result *selected = db_select_rows(table, has_where ? &comparison : nullptr);
      if (!selected) return false;
      db_delete_rows(selected);
      // Takes the table's mutex again while hold still has it, which works because that lock is
      // recursive.
      pemu_db_result_free(selected);
    }
    return true;
  }

  bool create() {
    pemu_db_token token;
    if (!next_token(lexer_, &token)) return false;
    if (token.id == PEMU_DB_TOKEN_TABLE) return create_table();
    if (token.id == PEMU_DB_TOKEN_INDEX) return create_index();
    return false;
  }

  // column type [ AUTOINCREMENT ], then "," or ")".
  bool parse_column(pemu_db_column *column, bool *last) {
    const char *name = nullptr;
    pemu_db_token token;
    if (!read_literal(lexer_, &name) || !*name || !next_token(lexer_, &token)) return false;
    // Copies at most PEMU_DB_NAME_SIZE - 1 bytes, so longer names are cut. The terminating zero
    // comes from create_table, which clears the array beforehand.
    std::strncpy(column->name, name, PEMU_DB_NAME_SIZE - 1);
    switch (token.id) {
      case PEMU_DB_TOKEN_INTEGER: column->type = PEMU_DB_TYPE_INTEGER; break;
      case PEMU_DB_TOKEN_TEXT: column->type = PEMU_DB_TYPE_TEXT; break;
      case PEMU_DB_TOKEN_UNSIGNED:
        // UNSIGNED is only half a type name; INTEGER must follow it.
        if (!expect_token(lexer_, PEMU_DB_TOKEN_INTEGER)) return false;
        column->type = PEMU_DB_TYPE_UNSIGNED;
        break;
      default: return false;
    }
    if (!next_token(lexer_, &token)) return false;
    if (token.id == PEMU_DB_TOKEN_AUTOINCREMENT) {
      column->flags |= PEMU_DB_FLAG_AUTOINCREMENT;
      if (!next_token(lexer_, &token)) return false;
    }
    *last = token.id == PEMU_DB_TOKEN_CLOSE;
    return *last || token.id == PEMU_DB_TOKEN_COMMA;
  }

  bool create_table() {
    const char *name = nullptr;
    if (!read_literal(lexer_, &name) || !*name || !expect_token(lexer_, PEMU_DB_TOKEN_OPEN)) return false;
    pemu_db_column columns[PEMU_DB_MAX_COLUMNS] = {};
    uint32_t count = 0;
    // count goes up after the last column as well, so on leaving the loop it is the number of
    // columns and not the last index.
    for (bool last = false; !last; ++count) {
      if (count == PEMU_DB_MAX_COLUMNS || !parse_column(&columns[count], &last)) return false;
    }
    return pemu_db_new_table(db_, name, count, columns, nullptr) == 0;
  }

  // CREATE INDEX name ON table "(" column ")"; the index name is not kept.
  bool create_index() {
    const char *index_name = nullptr;
    const char *table_name = nullptr;
    const char *column = nullptr;
    pemu_db_table *table = nullptr;
    // The && chain reads the statement from left to right, and the engine is called only once all
    // of it has been read.
    return read_literal(lexer_, &index_name) && expect_token(lexer_, PEMU_DB_TOKEN_ON) &&
           read_literal(lexer_, &table_name) && expect_token(lexer_, PEMU_DB_TOKEN_OPEN) &&
           read_literal(lexer_, &column) && expect_token(lexer_, PEMU_DB_TOKEN_CLOSE) &&
           lookup_table(table_name, &table) && pemu_db_create_index(table, column) == 0;
  }

  pemu_db *db_;
  pemu_db_lexer *lexer_;
};

// Runs statement after statement and leaves the result of the last one. Each further statement,
// even an empty one, drops what came before: a second semicolon after a SELECT leaves null.
int execute_text(pemu_db *db, const char *text, pemu_db_result **result) {
  pemu_db_lexer lexer;
  pemu_db_init_lexer(&lexer, text);
  StatementRunner runner(db, &lexer);
  int status = 0;
  for (;;) {
    pemu_db_token token;
    int read = pemu_db_get_next_token(&lexer, &token);
    // Tested before the result is freed, so that reaching the end of the text keeps the last
    // result.
    if (read == kEndOfText) break;
    pemu_db_result_free(*result);
    *result = nullptr;
    if (read != 0 || !runner.run(token, result)) {
      // An UPDATE can fail after it has made its selection, so the result is dropped here too; the
      // caller never gets one together with status 1.
      pemu_db_result_free(*result);
      *result = nullptr;
      status = 1;
      break;
    }
  }
  // Frees the literals, which must not happen earlier because values and clauses point into them
  // while statements run.
  pemu_db_deinit_lexer(&lexer);
  return status;
}

}  // namespace
}  // namespace zemta

extern "C" {

PEMU_API int pemu_db_execute(pemu_db *db, const char *statement, pemu_db_result **result) {
  if (!result) return 1;
  *result = nullptr;
  if (!db || !statement) return 1;
  return zemta::execute_text(db, statement, result);
}

// The result stands before the variable arguments, since va_start needs the last named parameter.
// Text for an apostrophe literal goes through pemu_db_escape_string first.
PEMU_API int pemu_db_executef(pemu_db *db, const char *format, pemu_db_result **result, ...) {
  if (!result) return 1;
  *result = nullptr;
  if (!db || !format) return 1;
  char buffer[zemta::kFormatBufferSize];
  va_list arguments;
  va_start(arguments, result);
  va_list again;
  // The first vsnprintf uses up its argument list; a second pass needs this copy.
  va_copy(again, arguments);
  int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  int status = 1;
  // length leaves out the terminator, so 8191 characters still fit the buffer and 8192 take the
  // other path.
  if (length >= 0 && static_cast<size_t>(length) < sizeof buffer) {
    status = pemu_db_execute(db, buffer, result);
  } else if (length >= 0) {
    // Never run a cut statement: format the whole text into a bigger buffer.
    auto *text = static_cast<char *>(pemu_mem_calloc(static_cast<size_t>(length) + 1));
    // Runs the text only if the second pass gave exactly the length measured before; otherwise
    // status stays 1.
    if (text && std::vsnprintf(text, static_cast<size_t>(length) + 1, format, again) == length)
      status = pemu_db_execute(db, text, result);
    pemu_mem_free(text);
  }
  va_end(again);
  return status;
}

// Works in place because one byte replaces one byte. The byte 0xFF does not occur in valid UTF-8,
// and convert_value turns it back into an apostrophe for TEXT columns: "it's" passes through the
// reader in one piece and is stored as written.
PEMU_API int pemu_db_escape_string(char *string) {
  if (!string) return 1;
  for (char *at = string; *at; ++at)
    if (*at == '\'') *at = static_cast<char>(0xFF);
  return 0;
}

}  // extern "C"
