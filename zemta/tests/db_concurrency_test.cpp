// One handle shared by several threads: inserts, selects, saves, updates
// and deletes at the same time.
#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db_test_support.h"

namespace {

using dbtest::run;

constexpr int kWriters = 4;
constexpr int kRowsPerWriter = 10000;

// Checks that the index of one column is a sound tree with one node for each row, rows with equal
// keys included. The ASSERT lines leave only this helper, so the calling test goes on after a
// failure here.
void expect_index_sound(pemu_db *db, const char *table_name, const char *column_name, size_t rows) {
  pemu_db_table *table = nullptr;
  ASSERT_EQ(pemu_db_get_table(db, table_name, &table), 0);
  for (uint32_t c = 0; c < table->column_count; ++c) {
    if (std::string(table->columns[c].name) != column_name) continue;
    const pemu_rbtree *tree = table->columns[c].index;
    ASSERT_NE(tree, nullptr);
    // The tree proper hangs from the left link of the root node, so both helpers start there.
    EXPECT_GT(dbtest::check_tree(tree, tree->root->left), 0) << column_name;
    EXPECT_EQ(dbtest::count_nodes(tree, tree->root->left), rows) << column_name;
    return;
  }
  ADD_FAILURE() << "no column " << column_name;
}

// Four writers insert 10000 rows each, 40000 in all, while one reader selects and saves through
// the same handle. Totals, ids and indexes are checked after all threads have been joined.
TEST(DbConcurrency, ParallelInsertsWhileSelectingAndSaving) {
  dbtest::ScratchFolder folder;
  std::string path = folder.file("busy.dat");
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(path.c_str(), &db, 0, 1), 0);
  ASSERT_EQ(run(db, dbtest::provider_event_schema()), 0);
  ASSERT_EQ(run(db, "CREATE INDEX by_program ON events (fk_program_id);"), 0);

  std::atomic<int> failures{0};
  std::atomic<int> writers_left{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // The writer number is captured by value because the loop changes w while the threads run.
    // Everything else is shared by reference and outlives the joins.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kRowsPerWriter; ++i) {
        pemu_db_result *result = nullptr;
        if (pemu_db_executef(db, "INSERT INTO events (fk_program_id, event_id) VALUES ('%d', '%d');", &result, w,
                             i) != 0)
          failures++;
      }
      // Counted down after the writer's last insert, so the reader stops only when no more rows
      // can come.
      writers_left--;
    });
  }
  // Plain integers are enough here: only the reader thread changes them, and the test reads them
  // after joining it.
  int saves = 0;
  int selects = 0;
  std::thread reader([&] {
    while (writers_left.load() > 0) {
      pemu_db_result *result = nullptr;
      if (pemu_db_execute(db, "SELECT * FROM events WHERE events.fk_program_id = '2';", &result) != 0) failures++;
      // Rows are newest first and a writer's rows arrive in order.
      uint32_t previous = UINT32_MAX;
      while (pemu_db_result_next_row(result) == 0) {
        uint32_t event = 0;
        pemu_db_result_get_uint(result, "event_id", &event);
        // The first row passes because previous starts at UINT32_MAX. An equal number also counts
        // as a failure, so a row listed twice is caught as well as one out of order.
        if (event >= previous) failures++;
        previous = event;
      }
      pemu_db_result_free(result);
      ++selects;
      if (pemu_db_save(db) != 0) failures++;
      ++saves;
    }
  });
  for (auto &writer : writers) writer.join();
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(saves, 0);
  EXPECT_GT(selects, 0);

  pemu_db_result *all = nullptr;
  ASSERT_EQ(run(db, "SELECT * FROM events;", &all), 0);
  ASSERT_EQ(dbtest::row_count(all), static_cast<uint32_t>(kWriters * kRowsPerWriter));
  std::vector<uint32_t> ids = dbtest::uints(all, "id");
  std::set<uint32_t> unique(ids.begin(), ids.end());
  // Distinct ids with 1 as the lowest and 40000 as the highest, for 40000 rows, leave no room for
  // a gap: no id was lost or given twice.
  EXPECT_EQ(unique.size(), ids.size());
  EXPECT_EQ(*unique.begin(), 1u);
  EXPECT_EQ(*unique.rbegin(), static_cast<uint32_t>(kWriters * kRowsPerWriter));
  expect_index_sound(db, "events", "id", ids.size());
  expect_index_sound(db, "events", "fk_program_id", ids.size());

  // A result taken before a DELETE still reads its rows afterwards.
  ASSERT_EQ(run(db, "DELETE FROM events WHERE events.fk_program_id = '1';"), 0);
  uint32_t counted = 0;
  pemu_db_result_rewind(all);
  while (pemu_db_result_next_row(all) == 0) {
    uint32_t id = 0;
    ASSERT_EQ(pemu_db_result_get_uint(all, "id", &id), 0);
    ++counted;
  }
  EXPECT_EQ(counted, static_cast<uint32_t>(kWriters * kRowsPerWriter));
  pemu_db_result_free(all);
  // Writer 1's 10000 rows are gone from the index, which leaves 3 * 10000 = 30000 nodes.
  expect_index_sound(db, "events", "fk_program_id", (kWriters - 1) * kRowsPerWriter);

  // What is left saves and loads again, the counter above every stored id.
  ASSERT_EQ(run(db, "SELECT * FROM events;", &all), 0);
  std::vector<uint32_t> left = dbtest::uints(all, "id");
  pemu_db_result_free(all);
  ASSERT_EQ(pemu_db_save(db), 0);
  pemu_db_close(db);
  ASSERT_EQ(pemu_db_open(path.c_str(), &db, 0, 0), 0);
  ASSERT_EQ(run(db, "SELECT * FROM events;", &all), 0);
  // The vectors are compared element by element, so the reload must keep the row order as well as
  // the ids.
  EXPECT_EQ(dbtest::uints(all, "id"), left);
  pemu_db_result_free(all);
  uint32_t counter = 0;
  pemu_db_get_autoincrement_value(db, "events", &counter);
  // A counter below the highest stored id would let a later insert hand out an id that is already
  // in use.
  EXPECT_GE(counter, *std::max_element(left.begin(), left.end()));
  pemu_db_close(db);
}

// An update takes a row out and enters it again at the end, so a racing delete could bring a row
// back, lose it or leave index nodes behind. Two updaters cover all ten groups while the deleter
// removes single ids from those groups.
TEST(DbConcurrency, RacingUpdatesAndDeletesOfTheSameRows) {
  dbtest::ScratchFolder folder;
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(folder.file("race.dat").c_str(), &db, 0, 1), 0);
  ASSERT_EQ(run(db, "CREATE TABLE t (id UNSIGNED INTEGER AUTOINCREMENT, grp INTEGER, n INTEGER);"
                    "CREATE INDEX t_id ON t (id); CREATE INDEX t_grp ON t (grp);"),
            0);
  constexpr int kRows = 2000;
  for (int i = 0; i < kRows; ++i)
    ASSERT_EQ(run(db, "INSERT INTO t (grp, n) VALUES ('" + std::to_string(i % 10) + "', '0');"), 0);

  std::atomic<int> failures{0};
  auto updater = [&] {
    for (int round = 0; round < 20; ++round)
      for (int g = 0; g < 10; ++g)
        if (run(db, "UPDATE t SET n = '" + std::to_string(round) + "' WHERE t.grp = '" + std::to_string(g) + "';") != 0)
          failures++;
  };
  auto deleter = [&] {
    for (int id = 1; id <= kRows; id += 3)
      if (run(db, "DELETE FROM t WHERE t.id = '" + std::to_string(id) + "';") != 0) failures++;
  };
  // The first two threads run the same lambda over the same rows, so updates race with each other
  // as well as with the deletes.
  std::thread a(updater), b(updater), c(deleter);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(failures.load(), 0);

  pemu_db_result *all = nullptr;
  ASSERT_EQ(run(db, "SELECT * FROM t;", &all), 0);
  std::vector<uint32_t> ids = dbtest::uints(all, "id");
  pemu_db_result_free(all);
  std::set<uint32_t> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  // The deleter removed ids 1, 4, 7 and so on up to 1999, exactly those where id - 1 divides by 3.
  // None of them may have been brought back by an update.
  for (uint32_t id : ids) EXPECT_NE((id - 1) % 3, 0u) << id;
  // (2000 + 2) / 3 is 667 deleted rows, so 1333 must be left. The table's own row count and both
  // indexes have to agree with that number.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kRows - (kRows + 2) / 3));
  pemu_db_table *table = nullptr;
  ASSERT_EQ(pemu_db_get_table(db, "t", &table), 0);
  EXPECT_EQ(table->row_count, ids.size());
  expect_index_sound(db, "t", "id", ids.size());
  expect_index_sound(db, "t", "grp", ids.size());
  pemu_db_close(db);
}

}  // namespace
