// In-memory tables of immutable, reference-counted rows with equality
// indexes. Everything that changes a table (its row list, counts, counter
// and index trees) happens under the table's mutex; values of a row can be
// read without a lock because a row never changes once it is built.
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "db/rbtree_walk.h"
#include "db/storage_engine.h"

namespace zemta {
namespace {

class TableLock {
 public:
  explicit TableLock(pemu_db_table *table) : table_(table) { pemu_mutex_lock(&table_->mutex); }
  ~TableLock() { pemu_mutex_unlock(&table_->mutex); }
  TableLock(const TableLock &) = delete;
  TableLock &operator=(const TableLock &) = delete;

 private:
  pemu_db_table *table_;
};

int compare_integer_keys(const void *a, const void *b) {
  int32_t x = *static_cast<const int32_t *>(a);
  int32_t y = *static_cast<const int32_t *>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

int compare_unsigned_keys(const void *a, const void *b) {
  uint32_t x = *static_cast<const uint32_t *>(a);
  uint32_t y = *static_cast<const uint32_t *>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

int compare_text_keys(const void *a, const void *b) {
  int order = std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
  return order > 0 ? 1 : (order < 0 ? -1 : 0);
}

pemu_rbtree_compare_fn comparator_for(uint32_t type) {
  switch (type) {
    case PEMU_DB_TYPE_INTEGER: return compare_integer_keys;
    case PEMU_DB_TYPE_UNSIGNED: return compare_unsigned_keys;
    case PEMU_DB_TYPE_TEXT: return compare_text_keys;
    default: return nullptr;
  }
}

bool is_number_type(uint32_t type) {
  return type == PEMU_DB_TYPE_INTEGER || type == PEMU_DB_TYPE_UNSIGNED;
}

// Key of a row in the index of one column: the value word for numbers, the
// text itself for TEXT.
const void *index_key(const pemu_db_table *table, const pemu_db_row *row, uint32_t column) {
  if (table->columns[column].type == PEMU_DB_TYPE_TEXT) return pemu_db_row_text(row, column);
  return &row->values[column];
}

// Rows of a loaded table share blocks of this size, aligned to it, so a
// row finds its block from its address. A block goes when its last row
// does. Tables whose rows could not fill half a block get one allocation
// per row.
constexpr size_t kRowBlockSize = 2 * 1024 * 1024;

bool rows_fill_blocks(const pemu_db_table *table, uint32_t row_count) {
  size_t smallest_row = sizeof(pemu_db_row) + table->column_count * sizeof(uint32_t);
  return size_t{row_count} * smallest_row >= kRowBlockSize / 2;
}

struct alignas(16) RowBlock {
  uint32_t live;  // rows of the block not yet released
};

// A block straight from the system, in large pages where the system has
// them and made present in one call rather than one fault per page (page
// faults and page-table misses dominate the cost of a load).
void *new_row_block() {
  size_t span = 2 * kRowBlockSize;
  void *mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t aligned = (start + kRowBlockSize - 1) & ~(uintptr_t{kRowBlockSize} - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  uintptr_t end = start + span;
  if (end > aligned + kRowBlockSize) ::munmap(reinterpret_cast<void *>(aligned + kRowBlockSize), end - aligned - kRowBlockSize);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void *>(aligned), kRowBlockSize, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  ::madvise(reinterpret_cast<void *>(aligned), kRowBlockSize, MADV_POPULATE_WRITE);
#endif
  return reinterpret_cast<void *>(aligned);
}

void free_row_block(void *block) { ::munmap(block, kRowBlockSize); }

RowBlock *block_of(pemu_db_row *row) {
  return reinterpret_cast<RowBlock *>(reinterpret_cast<uintptr_t>(row) & ~(uintptr_t{kRowBlockSize} - 1));
}

void drop_reference(pemu_db_row *row) { db_release_row(row); }

void free_row(pemu_db_row *row) {
  if (!(row->payload_length & kRowInBlock)) {
    pemu_mem_free(row);
    return;
  }
  RowBlock *block = block_of(row);
  if (--block->live == 0) free_row_block(block);
}

// Rows leave the table with both links cleared.
bool row_in_table(const pemu_db_table *table, const pemu_db_row *row) {
  return row->next || row->prev || table->rows == row;
}

void append_to_table(pemu_db_table *table, pemu_db_row *row) {
  row->next = nullptr;
  row->prev = table->last_row;
  if (table->last_row)
    table->last_row->next = row;
  else
    table->rows = row;
  table->last_row = row;
}

void unlink_from_table(pemu_db_table *table, pemu_db_row *row) {
  if (row->prev)
    row->prev->next = row->next;
  else
    table->rows = row->next;
  if (row->next)
    row->next->prev = row->prev;
  else
    table->last_row = row->prev;
  row->next = row->prev = nullptr;
}

// Bytes of the row built from values (0 when a text is too long, with the
// text lengths in lengths).
size_t row_size(const pemu_db_table *table, const pemu_db_value *values, size_t *lengths) {
  size_t text_bytes = 0;
  for (uint32_t c = 0; c < table->column_count; ++c) {
    if (table->columns[c].type != PEMU_DB_TYPE_TEXT) continue;
    lengths[c] = values[c].s ? std::strlen(values[c].s) : 0;
    // A longer text would make a file that cannot be loaded again.
    if (lengths[c] > PEMU_DB_MAX_TEXT) return 0;
    text_bytes += lengths[c] + 1;
  }
  return sizeof(pemu_db_row) + table->column_count * sizeof(uint32_t) + text_bytes;
}

// Fills a zeroed block of size bytes: value words, then the texts packed
// in column order. Automatic values are filled in later, under the lock.
void fill_row(const pemu_db_table *table, const pemu_db_value *values, const size_t *lengths, size_t size,
              pemu_db_row *row) {
  row->payload_length = static_cast<uint32_t>(size - sizeof(pemu_db_row));
  row->ref_count = 1;
  uint32_t offset = static_cast<uint32_t>(sizeof(pemu_db_row) + table->column_count * sizeof(uint32_t));
  char *start = reinterpret_cast<char *>(row);
  for (uint32_t c = 0; c < table->column_count; ++c) {
    if (table->columns[c].type != PEMU_DB_TYPE_TEXT) {
      row->values[c] = values[c].u;
      continue;
    }
    if (lengths[c]) std::memcpy(start + offset, values[c].s, lengths[c]);
    start[offset + lengths[c]] = '\0';
    row->values[c] = offset;
    offset += static_cast<uint32_t>(lengths[c] + 1);
  }
}

int build_row(const pemu_db_table *table, const pemu_db_value *values, pemu_db_row **out) {
  *out = nullptr;
  size_t lengths[PEMU_DB_MAX_COLUMNS] = {};
  size_t size = row_size(table, values, lengths);
  if (size == 0) return PEMU_ERR_TOO_BIG;
  auto *row = static_cast<pemu_db_row *>(pemu_mem_calloc(size));
  if (!row) return 1;
  fill_row(table, values, lengths, size, row);
  *out = row;
  return 0;
}

// An automatic column given 0 takes the counter's current value.
void assign_automatic_values(const pemu_db_table *table, pemu_db_row *row) {
  for (uint32_t c = 0; c < table->column_count; ++c) {
    const pemu_db_column &column = table->columns[c];
    if ((column.flags & PEMU_DB_FLAG_AUTOINCREMENT) && is_number_type(column.type) && row->values[c] == 0)
      row->values[c] = table->autoincrement;
  }
}

// Finds the row among the entries equal to its key, walking in from both
// ends of that run so that removing a run oldest-first or newest-first
// costs constant time per row.
void index_remove_entry(pemu_rbtree *tree, const void *key, const pemu_db_row *row) {
  pemu_rbtree_node *low = rbtree_lower_bound(tree, key);
  pemu_rbtree_node *high = rbtree_upper_last(tree, key);
  if (!low || !high || tree->compare(low->key, key) != 0 || tree->compare(high->key, key) != 0) return;
  for (;;) {
    if (low->data == row) {
      pemu_rbtree_delete(tree, low);
      return;
    }
    if (high->data == row) {
      pemu_rbtree_delete(tree, high);
      return;
    }
    if (low == high) return;
    low = rbtree_successor(tree, low);
    if (!low) return;
    if (low == high) continue;
    high = rbtree_predecessor(tree, high);
    if (!high) return;
  }
}

void index_remove_row(pemu_db_table *table, const pemu_db_row *row) {
  for (uint32_t c = 0; c < table->column_count; ++c) {
    pemu_rbtree *tree = table->columns[c].index;
    if (tree) index_remove_entry(tree, index_key(table, row, c), row);
  }
}

bool index_add_row(pemu_db_table *table, pemu_db_row *row) {
  for (uint32_t c = 0; c < table->column_count; ++c) {
    pemu_rbtree *tree = table->columns[c].index;
    if (!tree) continue;
    if (pemu_rbtree_insert(tree, const_cast<void *>(index_key(table, row, c)), row) != 0) {
      for (uint32_t done = 0; done < c; ++done) {
        pemu_rbtree *earlier = table->columns[done].index;
        if (earlier) index_remove_entry(earlier, index_key(table, row, done), row);
      }
      return false;
    }
  }
  return true;
}

// Result of room for `capacity` rows; grows geometrically so that large
// scans stay linear.
pemu_db_result *new_result(pemu_db_table *table, uint32_t capacity) {
  if (capacity == 0) capacity = 1;
  auto *result = static_cast<pemu_db_result *>(
      pemu_mem_calloc(sizeof(pemu_db_result) + capacity * sizeof(pemu_db_row *)));
  if (!result) return nullptr;
  result->table = table;
  result->capacity = capacity;
  return result;
}

bool append_to_result(pemu_db_result **result, pemu_db_row *row) {
  pemu_db_result *current = *result;
  if (current->row_count == current->capacity) {
    uint32_t capacity = current->capacity < 50 ? 100 : current->capacity * 2;
    auto *grown = static_cast<pemu_db_result *>(
        pemu_mem_realloc(current, sizeof(pemu_db_result) + capacity * sizeof(pemu_db_row *)));
    if (!grown) return false;
    grown->capacity = capacity;
    *result = current = grown;
  }
  current->rows[current->row_count++] = row;
  row->ref_count++;
  return true;
}

// Drops the references a half-built result took; the caller holds the lock.
void abandon_result(pemu_db_result *result) {
  for (uint32_t i = 0; i < result->row_count; ++i) drop_reference(result->rows[i]);
  pemu_mem_free(result);
}

template <typename T>
bool holds(int op, T a, T b) {
  switch (op) {
    case PEMU_DB_TOKEN_EQUAL: return a == b;
    case PEMU_DB_TOKEN_NOT_EQUAL: return a != b;
    case PEMU_DB_TOKEN_GREATER: return a > b;
    default: return a < b;
  }
}

bool text_holds(int op, const char *a, const char *b) {
  int order = std::strcmp(a, b);
  switch (op) {
    case PEMU_DB_TOKEN_EQUAL: return order == 0;
    case PEMU_DB_TOKEN_NOT_EQUAL: return order != 0;
    case PEMU_DB_TOKEN_GREATER: return order > 0;
    default: return order < 0;
  }
}

bool row_matches(uint32_t type, const DbComparison &comparison, const pemu_db_row *row) {
  uint32_t word = row->values[comparison.column];
  switch (type) {
    case PEMU_DB_TYPE_INTEGER: return holds(comparison.op, static_cast<int32_t>(word), comparison.value.i);
    case PEMU_DB_TYPE_UNSIGNED: return holds(comparison.op, word, comparison.value.u);
    default:
      return text_holds(comparison.op, pemu_db_row_text(row, comparison.column),
                        comparison.value.s ? comparison.value.s : "");
  }
}

pemu_db_result *scan_rows(pemu_db_table *table, const DbComparison &comparison) {
  uint32_t type = table->columns[comparison.column].type;
  TableLock lock(table);
  pemu_db_result *result = new_result(table, 100);
  if (!result) return nullptr;
  for (pemu_db_row *row = table->rows; row; row = row->next) {
    // The compared value may sit on another cache line than the link.
    if (row->next) __builtin_prefetch(&row->next->values[comparison.column]);
    if (row_matches(type, comparison, row) && !append_to_result(&result, row)) {
      abandon_result(result);
      return nullptr;
    }
  }
  return result;
}

pemu_db_result *all_rows(pemu_db_table *table) {
  TableLock lock(table);
  pemu_db_result *result = new_result(table, table->row_count);
  if (!result) return nullptr;
  for (pemu_db_row *row = table->rows; row; row = row->next) append_to_result(&result, row);
  return result;
}

// Equal keys come newest first: the tree keeps them in insertion order and
// the range walk runs from the top down.
pemu_db_result *index_lookup(pemu_db_table *table, const DbComparison &comparison) {
  const pemu_db_column &column = table->columns[comparison.column];
  const void *key = column.type == PEMU_DB_TYPE_TEXT ? static_cast<const void *>(comparison.value.s ? comparison.value.s : "")
                                                     : static_cast<const void *>(&comparison.value);
  TableLock lock(table);
  pemu_db_result *result = new_result(table, 4);
  if (!result) return nullptr;
  if (column.flags & PEMU_DB_FLAG_AUTOINCREMENT && is_number_type(column.type)) {
    pemu_rbtree_node *node = nullptr;
    if (pemu_rbtree_query(column.index, key, &node) == 0)
      append_to_result(&result, static_cast<pemu_db_row *>(node->data));
    return result;
  }
  pemu_rbtree_node *cursor = nullptr;
  while (pemu_rbtree_enumerate(column.index, key, key, &cursor) == 0) {
    if (!append_to_result(&result, static_cast<pemu_db_row *>(cursor->data))) {
      abandon_result(result);
      return nullptr;
    }
  }
  return result;
}

// Takes every row out of the table and drops the table's reference.
void release_rows(pemu_db_table *table) {
  pemu_db_row *row = table->rows;
  table->rows = table->last_row = nullptr;
  while (row) {
    pemu_db_row *next = row->next;
    row->next = row->prev = nullptr;
    db_release_row(row);
    row = next;
  }
  table->row_count = 0;
}

void free_table(pemu_db_table *table) {
  for (uint32_t c = 0; c < table->column_count; ++c) {
    pemu_rbtree_destroy(table->columns[c].index);
    table->columns[c].index = nullptr;
  }
  release_rows(table);
  if (table->mutex) pemu_mutex_destroy(&table->mutex);
}

void copy_name(char *destination, const char *name) {
  std::strncpy(destination, name, PEMU_DB_NAME_SIZE - 1);
  destination[PEMU_DB_NAME_SIZE - 1] = '\0';
}

}  // namespace

bool db_find_column(const pemu_db_table *table, const char *name, uint32_t *index) {
  if (!table || !name) return false;
  for (uint32_t c = 0; c < table->column_count; ++c) {
    if (std::strncmp(table->columns[c].name, name, PEMU_DB_NAME_SIZE) == 0) {
      if (index) *index = c;
      return true;
    }
  }
  return false;
}

pemu_db_result *db_select_rows(pemu_db_table *table, const DbComparison *comparison) {
  if (!comparison) return all_rows(table);
  // The index may be created meanwhile; the (recursive) lock covers the choice.
  TableLock lock(table);
  const pemu_db_column &column = table->columns[comparison->column];
  if (comparison->op == PEMU_DB_TOKEN_EQUAL && column.index) return index_lookup(table, *comparison);
  return scan_rows(table, *comparison);
}

int db_replace_row(pemu_db_table *table, pemu_db_row *old_row, const pemu_db_value *values) {
  pemu_db_row *row = nullptr;
  int status = build_row(table, values, &row);
  if (status != 0) return status;
  TableLock lock(table);
  if (!row_in_table(table, old_row)) {
    // Deleted or replaced by another statement since it was selected.
    pemu_mem_free(row);
    return 0;
  }
  assign_automatic_values(table, row);
  index_remove_row(table, old_row);
  if (!index_add_row(table, row)) {
    index_add_row(table, old_row);
    pemu_mem_free(row);
    return 1;
  }
  unlink_from_table(table, old_row);
  drop_reference(old_row);
  append_to_table(table, row);
  return 0;
}

void db_delete_rows(pemu_db_result *result) {
  if (!result || !result->table) return;
  pemu_db_table *table = result->table;
  TableLock lock(table);
  for (uint32_t i = 0; i < result->row_count; ++i) {
    pemu_db_row *row = result->rows[i];
    if (!row_in_table(table, row)) continue;
    index_remove_row(table, row);
    unlink_from_table(table, row);
    table->row_count--;
    drop_reference(row);
  }
}

void db_row_values(const pemu_db_table *table, const pemu_db_row *row, pemu_db_value *values) {
  for (uint32_t c = 0; c < table->column_count; ++c) {
    if (table->columns[c].type == PEMU_DB_TYPE_TEXT)
      values[c].s = pemu_db_row_text(row, c);
    else
      values[c].u = row->values[c];
  }
}

uint32_t db_table_count(pemu_db *db) { return pemu_list_len(&db->tables); }

void db_release_row(pemu_db_row *row) {
  if (--row->ref_count == 0) free_row(row);
}

DbRowLoader::DbRowLoader(pemu_db_table *table, uint32_t row_count)
    : table_(table), use_blocks_(rows_fill_blocks(table, row_count)) {}

DbRowLoader::~DbRowLoader() {
  // A block no row took is freed here; others go with their rows.
  if (block_ && reinterpret_cast<RowBlock *>(block_)->live == 0) free_row_block(block_);
}

void *DbRowLoader::place(size_t size) {
  size = (size + 15) & ~size_t{15};
  if (!use_blocks_ || size > kRowBlockSize - sizeof(RowBlock)) return nullptr;
  if (!block_ || used_ + size > kRowBlockSize) {
    if (block_ && reinterpret_cast<RowBlock *>(block_)->live == 0) free_row_block(block_);
    block_ = static_cast<char *>(new_row_block());
    if (!block_) return nullptr;
    reinterpret_cast<RowBlock *>(block_)->live = 0;
    used_ = sizeof(RowBlock);
  }
  // Not cleared: fill_row and the list write every byte a row uses.
  void *at = block_ + used_;
  used_ += size;
  reinterpret_cast<RowBlock *>(block_)->live++;
  return at;
}

int DbRowLoader::add(const pemu_db_value *values) {
  size_t lengths[PEMU_DB_MAX_COLUMNS] = {};
  size_t size = row_size(table_, values, lengths);
  if (size == 0) return PEMU_ERR_TOO_BIG;
  auto *row = static_cast<pemu_db_row *>(place(size));
  bool in_block = row != nullptr;
  if (!row) row = static_cast<pemu_db_row *>(pemu_mem_calloc(size));
  if (!row) return 1;
  std::memset(row, 0, sizeof(pemu_db_row));
  fill_row(table_, values, lengths, size, row);
  if (in_block) row->payload_length |= kRowInBlock;
  TableLock lock(table_);
  assign_automatic_values(table_, row);
  append_to_table(table_, row);
  table_->row_count++;
  table_->autoincrement++;
  return 0;
}

int DbRowLoader::finish() {
  try {
    return index_all();
  } catch (const std::bad_alloc &) {
    return 1;
  }
}

int DbRowLoader::index_all() {
  TableLock lock(table_);
  for (uint32_t c = 0; c < table_->column_count; ++c) {
    pemu_rbtree *tree = table_->columns[c].index;
    if (!tree || table_->row_count == 0) continue;
    pemu_rbtree_node *nodes = rbtree_reserve_nodes(tree, table_->row_count);
    if (!nodes) return 1;
    size_t count = 0;
    bool sorted = true;
    for (pemu_db_row *row = table_->rows; row && count < table_->row_count; row = row->next) {
      nodes[count].key = const_cast<void *>(index_key(table_, row, c));
      nodes[count].data = row;
      if (count > 0 && sorted) sorted = tree->compare(nodes[count - 1].key, nodes[count].key) <= 0;
      ++count;
    }
    // Table order is often key order already (automatic values); equal
    // keys keep table order either way.
    if (!sorted) {
      std::stable_sort(nodes, nodes + count, [tree](const pemu_rbtree_node &a, const pemu_rbtree_node &b) {
        return tree->compare(a.key, b.key) < 0;
      });
    }
    rbtree_link_sorted(tree, nodes, count);
  }
  return 0;
}

}  // namespace zemta

using namespace zemta;

extern "C" {

PEMU_API int pemu_db_new_table(pemu_db *db, const char *name, uint32_t column_count,
                               const pemu_db_column *columns, pemu_db_table **table_out) {
  if (table_out) *table_out = nullptr;
  if (!db || !name || !columns || column_count == 0 || column_count > PEMU_DB_MAX_COLUMNS) return 1;
  // The file holds the table count in one byte.
  if (db_table_count(db) >= PEMU_DB_MAX_TABLES) return 1;
  for (uint32_t c = 0; c < column_count; ++c)
    if (!comparator_for(columns[c].type)) return 1;
  auto *table = static_cast<pemu_db_table *>(pemu_mem_calloc(sizeof(pemu_db_table)));
  if (!table) return 1;
  copy_name(table->name, name);
  table->column_count = column_count;
  table->autoincrement = 1;
  bool ok = true;
  for (uint32_t c = 0; c < column_count && ok; ++c) {
    pemu_db_column &column = table->columns[c];
    column.type = columns[c].type;
    copy_name(column.name, columns[c].name);
    column.flags = columns[c].flags;
    if (column.flags & PEMU_DB_FLAG_INDEXED)
      ok = pemu_rbtree_create(comparator_for(column.type), nullptr, nullptr, &column.index) == 0;
  }
  if (ok) ok = pemu_mutex_init(&table->mutex) == 0 && table->mutex;
  if (!ok) {
    free_table(table);
    pemu_mem_free(table);
    return 1;
  }
  pemu_list_add(&db->tables, table, sizeof(pemu_db_table), nullptr, 0);
  if (table_out) *table_out = table;
  return 0;
}

PEMU_API int pemu_db_create_index(pemu_db_table *table, const char *column_name) {
  uint32_t c = 0;
  if (!table || !db_find_column(table, column_name, &c)) return 1;
  pemu_db_column &column = table->columns[c];
  TableLock lock(table);
  if (column.index) {
    column.flags |= PEMU_DB_FLAG_INDEXED;
    return 0;
  }
  pemu_rbtree_compare_fn compare = comparator_for(column.type);
  if (!compare) return 1;
  pemu_rbtree *tree = nullptr;
  if (pemu_rbtree_create(compare, nullptr, nullptr, &tree) != 0) return 1;
  // Rows already present are indexed too, so look-ups never miss them.
  for (pemu_db_row *row = table->rows; row; row = row->next) {
    if (pemu_rbtree_insert(tree, const_cast<void *>(index_key(table, row, c)), row) != 0) {
      pemu_rbtree_destroy(tree);
      return 1;
    }
  }
  column.index = tree;
  column.flags |= PEMU_DB_FLAG_INDEXED;
  return 0;
}

PEMU_API int pemu_db_get_table(pemu_db *db, const char *name, pemu_db_table **table) {
  if (table) *table = nullptr;
  if (!db || !name || !table) return 1;
  for (pemu_list_node *node = db->tables; node; node = node->next) {
    auto *candidate = reinterpret_cast<pemu_db_table *>(node);
    if (std::strncmp(candidate->name, name, PEMU_DB_NAME_SIZE) == 0) {
      *table = candidate;
      return 0;
    }
  }
  return 1;
}

PEMU_API int pemu_db_add_row(pemu_db_table *table, const pemu_db_value *values) {
  if (!table || !values) return 1;
  pemu_db_row *row = nullptr;
  int status = build_row(table, values, &row);
  if (status != 0) return status;
  TableLock lock(table);
  // The counter is read and advanced under the lock, so concurrent inserts
  // never share an automatic value.
  assign_automatic_values(table, row);
  if (!index_add_row(table, row)) {
    pemu_mem_free(row);
    return 1;
  }
  append_to_table(table, row);
  table->row_count++;
  table->autoincrement++;
  return 0;
}

PEMU_API int pemu_db_get_next_row(pemu_db_table *table, pemu_db_row **cursor) {
  if (!table || !cursor) return 1;
  pemu_db_row *next = *cursor ? (*cursor)->next : table->rows;
  if (*cursor) drop_reference(*cursor);
  *cursor = next;
  if (!next) return 1;
  (*cursor)->ref_count++;
  return 0;
}

PEMU_API int pemu_db_free_storage(pemu_db *db) {
  if (!db) return 1;
  for (pemu_list_node *node = db->tables; node; node = node->next)
    free_table(reinterpret_cast<pemu_db_table *>(node));
  pemu_list_clear(&db->tables);
  return 0;
}

}  // extern "C"
