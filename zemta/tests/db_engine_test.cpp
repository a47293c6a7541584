// Storage engine operations below the statement layer: tables, rows and
// their references, indexes.
#include <cstring>
#include <string>
#include <vector>

#include "db_test_support.h"

namespace {

using dbtest::run;

// Fixture for tests that call the engine on one table "t" and then read its fields, row links and
// index trees directly. Column 0 is an indexed automatic id, column 1 an indexed text, column 2 a
// plain integer. Since "value" starts without an index, conditions on it go through the rows in
// table order, while conditions on "name" use the tree.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pemu_db_open(folder_.file("engine.dat").c_str(), &db_, 0, 1), 0);
    pemu_db_column columns[3] = {};
    columns[0].type = PEMU_DB_TYPE_UNSIGNED;
    std::strcpy(columns[0].name, "id");
    columns[0].flags = PEMU_DB_FLAG_AUTOINCREMENT | PEMU_DB_FLAG_INDEXED;
    columns[1].type = PEMU_DB_TYPE_TEXT;
    std::strcpy(columns[1].name, "name");
    columns[1].flags = PEMU_DB_FLAG_INDEXED;
    columns[2].type = PEMU_DB_TYPE_INTEGER;
    std::strcpy(columns[2].name, "value");
    ASSERT_EQ(pemu_db_new_table(db_, "t", 3, columns, &table_), 0);
    ASSERT_NE(table_, nullptr);
  }
  void TearDown() override { pemu_db_close(db_); }

  // An id of 0 asks the engine for the next automatic one; any other value is stored as given. A
  // null name is allowed and reads back as an empty text.
  void add(const char *name, int32_t value, uint32_t id = 0) {
    pemu_db_value values[3];
    values[0].u = id;
    values[1].s = name;
    values[2].i = value;
    ASSERT_EQ(pemu_db_add_row(table_, values), 0);
  }

  std::vector<std::string> names_in_table_order() {
    std::vector<std::string> names;
    // The walk runs under the table's mutex. Each step gives up the reference on the row before
    // it, so the name is copied into a string while the cursor still holds its row.
    pemu_mutex_lock(&table_->mutex);
    pemu_db_row *cursor = nullptr;
    while (pemu_db_get_next_row(table_, &cursor) == 0) names.emplace_back(pemu_db_row_text(cursor, 1));
    pemu_mutex_unlock(&table_->mutex);
    EXPECT_EQ(cursor, nullptr);
    return names;
  }

  size_t index_size(uint32_t column) {
    const pemu_rbtree *tree = table_->columns[column].index;
    // Both helpers start at root->left, so the root node itself is not counted and an empty index
    // gives 0.
    EXPECT_GT(dbtest::check_tree(tree, tree->root->left), 0);
    return dbtest::count_nodes(tree, tree->root->left);
  }

  dbtest::ScratchFolder folder_;
  pemu_db *db_ = nullptr;
  pemu_db_table *table_ = nullptr;
};

TEST_F(EngineTest, RowsCarryTheirTextsAndAutomaticIds) {
  add("a", 1);
  add(nullptr, 2);
  add("c", 3, 40);
  EXPECT_EQ(table_->row_count, 3u);
  // The counter moves by one for each added row, from 1 to 4 here. The explicit id 40 does not
  // lift it to 41.
  EXPECT_EQ(table_->autoincrement, 4u);
  EXPECT_EQ(names_in_table_order(), (std::vector<std::string>{"a", "", "c"}));
  pemu_db_row *first = table_->rows;
  EXPECT_EQ(first->ref_count, 1u);
  EXPECT_EQ(first->values[0], 1u);
  // Three cells of four bytes each, then "a" with its closing zero: 14 bytes.
  EXPECT_EQ(first->payload_length, 3 * sizeof(uint32_t) + 2);
  EXPECT_EQ(first->prev, nullptr);
  // The text lives inside the row's own block.
  EXPECT_EQ(pemu_db_row_text(first, 1), reinterpret_cast<const char *>(&first->values[3]));
  pemu_db_row *third = first->next->next;
  EXPECT_EQ(third->values[0], 40u);
  EXPECT_EQ(table_->last_row, third);
  EXPECT_EQ(third->prev->prev, first);
  std::string too_long(PEMU_DB_MAX_TEXT + 1, 'x');
  pemu_db_value values[3] = {};
  values[1].s = too_long.c_str();
  EXPECT_EQ(pemu_db_add_row(table_, values), PEMU_ERR_TOO_BIG);
  // The refused row must leave no trace in the count.
  EXPECT_EQ(table_->row_count, 3u);
}

TEST_F(EngineTest, UpdateKeepsCountsAndMovesTheRowLast) {
  add("a", 1);
  add("b", 2);
  add("c", 3);
  // An update puts a replacement row at the end of the table, hence a, c, b. It keeps its id, so
  // the counter stays at 4, and the old row's entries must leave both indexes or their sizes would
  // be 4.
  ASSERT_EQ(run(db_, "UPDATE t SET value = '20' WHERE t.name = 'b';"), 0);
  EXPECT_EQ(table_->row_count, 3u);
  EXPECT_EQ(table_->autoincrement, 4u);
  EXPECT_EQ(names_in_table_order(), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(index_size(0), 3u);
  EXPECT_EQ(index_size(1), 3u);
}

TEST_F(EngineTest, DeletedRowLivesUntilItsResultIsFreed) {
  add("a", 1);
  add("b", 2);
  pemu_db_result *held = nullptr;
  ASSERT_EQ(run(db_, "SELECT * FROM t WHERE t.name = 'a';", &held), 0);
  pemu_db_row *row = held->rows[0];
  // One reference belongs to the table and one to the result. The delete gives up only the
  // table's, so the row's memory stays valid until the result is freed.
  EXPECT_EQ(row->ref_count, 2u);
  uint64_t blocks_before = 0;
  pemu_mem_usage(&blocks_before, nullptr);
  ASSERT_EQ(run(db_, "DELETE FROM t WHERE t.name = 'a';"), 0);
  EXPECT_EQ(row->ref_count, 1u);
  EXPECT_EQ(table_->row_count, 1u);
  EXPECT_EQ(index_size(1), 1u);
  const char *name = nullptr;
  ASSERT_EQ(pemu_db_result_next_row(held), 0);
  ASSERT_EQ(pemu_db_result_get_str(held, "name", &name), 0);
  EXPECT_STREQ(name, "a");
  uint64_t blocks_after_delete = 0;
  pemu_mem_usage(&blocks_after_delete, nullptr);
  pemu_db_result_free(held);
  uint64_t blocks_after_free = 0;
  pemu_mem_usage(&blocks_after_free, nullptr);
  EXPECT_EQ(blocks_after_free + 2, blocks_after_delete);  // the row and the result
}

TEST_F(EngineTest, WalkHoldsAReferenceOnItsRow) {
  add("a", 1);
  add("b", 2);
  pemu_mutex_lock(&table_->mutex);
  pemu_db_row *cursor = nullptr;
  ASSERT_EQ(pemu_db_get_next_row(table_, &cursor), 0);
  // The table's reference plus the cursor's. Moving on returns the first row to 1, and the step
  // past the last row returns 1 and clears the cursor, so a walk that runs to its end leaves
  // nothing to release.
  EXPECT_EQ(cursor->ref_count, 2u);
  pemu_db_row *first = cursor;
  ASSERT_EQ(pemu_db_get_next_row(table_, &cursor), 0);
  EXPECT_EQ(first->ref_count, 1u);
  EXPECT_EQ(pemu_db_get_next_row(table_, &cursor), 1);
  EXPECT_EQ(cursor, nullptr);
  pemu_mutex_unlock(&table_->mutex);
  EXPECT_EQ(first->ref_count, 1u);
}

TEST_F(EngineTest, CreateIndexTakesExistingRows) {
  add("a", 5);
  add("b", 5);
  ASSERT_EQ(pemu_db_create_index(table_, "value"), 0);
  EXPECT_EQ(table_->columns[2].flags, PEMU_DB_FLAG_INDEXED);
  EXPECT_EQ(index_size(2), 2u);
  add("c", 5);
  EXPECT_EQ(index_size(2), 3u);
  // Rows with equal keys come out of the index newest first; a scan in table order would give a,
  // b, c.
  EXPECT_EQ(dbtest::select_texts(db_, "SELECT * FROM t WHERE t.value = '5';", "name"),
            (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(pemu_db_create_index(table_, "missing"), 1);
  // Asking again for an index that exists counts as success, while an unknown column returns 1.
  EXPECT_EQ(pemu_db_create_index(table_, "value"), 0);
}

TEST_F(EngineTest, LongRunsOfEqualKeysLeaveTheIndexCleanly) {
  // Every row has the same name, so finding one row's own entry in the name index means telling it
  // apart from thousands of equal keys.
  for (int i = 0; i < 3000; ++i) add("same", i);
  EXPECT_EQ(index_size(1), 3000u);
  // Oldest first (scan order), then newest first (index order).
  ASSERT_EQ(run(db_, "DELETE FROM t WHERE t.value < '1000';"), 0);
  EXPECT_EQ(index_size(1), 2000u);
  // The update changes the very key it searches by, so entries leave the run of "same" while
  // others enter under "moved". The total has to stay at 2000.
  ASSERT_EQ(run(db_, "UPDATE t SET name = 'moved' WHERE t.name = 'same';"), 0);
  EXPECT_EQ(index_size(1), 2000u);
  EXPECT_EQ(dbtest::select_texts(db_, "SELECT * FROM t WHERE t.name = 'same';", "name").size(), 0u);
  EXPECT_EQ(dbtest::select_texts(db_, "SELECT * FROM t WHERE t.name = 'moved';", "name").size(), 2000u);
  ASSERT_EQ(run(db_, "DELETE FROM t WHERE t.name = 'moved';"), 0);
  EXPECT_EQ(index_size(1), 0u);
  EXPECT_EQ(index_size(0), 0u);
  EXPECT_EQ(table_->rows, nullptr);
}

TEST_F(EngineTest, TablesRefuseBadShapesAndTheTwoHundredFiftySixth) {
  pemu_db_column column = {};
  column.type = 'X';
  std::strcpy(column.name, "c");
  EXPECT_EQ(pemu_db_new_table(db_, "bad", 1, &column, nullptr), 1);
  column.type = PEMU_DB_TYPE_TEXT;
  EXPECT_EQ(pemu_db_new_table(db_, "none", 0, &column, nullptr), 1);
  // Starts at 1 because SetUp has already made table "t"; the loop fills the database exactly to
  // its limit.
  for (int i = 1; i < PEMU_DB_MAX_TABLES; ++i)
    ASSERT_EQ(pemu_db_new_table(db_, ("t" + std::to_string(i)).c_str(), 1, &column, nullptr), 0) << i;
  EXPECT_EQ(pemu_db_new_table(db_, "one_too_many", 1, &column, nullptr), 1);
  EXPECT_EQ(run(db_, "CREATE TABLE one_too_many (c TEXT);"), 1);
  ASSERT_EQ(pemu_db_save(db_), 0);
  std::vector<uint8_t> bytes = dbtest::read_bytes(folder_.file("engine.dat"));
  // Byte 20 of the file holds the number of tables in a single byte, so 255 is the most it can
  // express.
  EXPECT_EQ(bytes[20], 255u);
}

TEST_F(EngineTest, DuplicateTableNamesFindTheFirst) {
  ASSERT_EQ(run(db_, "CREATE TABLE t (other TEXT);"), 0);
  pemu_db_table *found = nullptr;
  ASSERT_EQ(pemu_db_get_table(db_, "t", &found), 0);
  // A second table of the same name is accepted, but lookup by name keeps returning the older one.
  EXPECT_EQ(found, table_);
}

}  // namespace
