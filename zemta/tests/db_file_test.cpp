// Database files: exact layout, refusal of damaged files, owners, counters,
// and saves that never lose the database.
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db_test_support.h"
#include "zemta/pemu_file.h"
#include "zemta_test/fault_injection.h"

namespace {

using dbtest::run;
using dbtest::select_texts;

// Puts the high byte first, as the file does: 0, 0, 1, 2 gives 258. Four bytes must exist from the
// given position on.
uint32_t be32(const std::vector<uint8_t> &bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Sums only the first size bytes, so a caller can leave the trailer out by passing the file size
// less 4.
uint32_t crc_of(const std::vector<uint8_t> &bytes, size_t size) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(size)));
}

// Replaces the trailer by the CRC of the bytes before it.
std::vector<uint8_t> with_fresh_crc(std::vector<uint8_t> bytes) {
  uint32_t crc = crc_of(bytes, bytes.size() - 4);
  // Shifts of 24, 16, 8 and 0 write the sum high byte first. The input must already end in four
  // bytes of trailer, whatever their values, as they are overwritten and not appended.
  for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return bytes;
}

// Fixture that gives each test its own scratch folder, with helpers to save a small database and
// to load one. Tests save through the engine, then compare the raw bytes, or change them and check
// that loading refuses.
class FileTest : public ::testing::Test {
 protected:
  std::string path(const char *name = "db.dat") { return folder_.file(name); }

  // Opens without create; the handle or null.
  pemu_db *load(const std::string &file, uint32_t owner = 0) {
    // The handle starts as a non-null dummy, its own address, so the null check below proves that
    // a failed open really clears it.
    pemu_db *db = reinterpret_cast<pemu_db *>(&db);
    if (pemu_db_open(file.c_str(), &db, owner, 0) != 0) {
      EXPECT_EQ(db, nullptr);
      return nullptr;
    }
    return db;
  }

  // A small database with two tables and a few rows, saved.
  void save_small(const std::string &file, uint32_t owner = 0) {
    // Table "t" gets ids 1 and 2 and an indexed column, one negative number and one empty text;
    // "e" holds a single text. Later tests depend on this content and on "t" being the first table
    // in the file.
    pemu_db *db = nullptr;
    ASSERT_EQ(pemu_db_open(file.c_str(), &db, owner, 1), 0);
    ASSERT_EQ(run(db, "CREATE TABLE t (id UNSIGNED INTEGER AUTOINCREMENT, n INTEGER, s TEXT);"
                      "CREATE INDEX ti ON t (id);CREATE TABLE e (x TEXT);"
                      "INSERT INTO t (n, s) VALUES ('-2', 'ab');INSERT INTO t (n, s) VALUES ('3', '');"
                      "INSERT INTO e VALUES ('q');"),
              0);
    ASSERT_EQ(pemu_db_save(db), 0);
    pemu_db_close(db);
  }

  dbtest::ScratchFolder folder_;
};

TEST_F(FileTest, EmptyDatabaseHeaderAndCounters) {
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(path().c_str(), &db, 0x01020304u, 1), 0);
  // The clock is read on both sides of the save, so the time stored at byte 16 can be checked as a
  // range without depending on the exact second.
  uint32_t before = static_cast<uint32_t>(time(nullptr));
  ASSERT_EQ(pemu_db_save(db), 0);
  uint32_t after = static_cast<uint32_t>(time(nullptr));
  std::vector<uint8_t> first = dbtest::read_bytes(path());
  // A header of 21 bytes and a CRC of 4, with no table between them.
  ASSERT_EQ(first.size(), 25u);
  EXPECT_EQ(be32(first, 0), 0xDA7ABA5Eu);
  EXPECT_EQ(be32(first, 4), 2u);
  EXPECT_EQ(be32(first, 8), 0x01020304u);
  // The number at byte 12 starts at 0 and rises with a further save on the same handle.
  EXPECT_EQ(be32(first, 12), 0u);
  EXPECT_GE(be32(first, 16), before);
  EXPECT_LE(be32(first, 16), after);
  EXPECT_EQ(first[20], 0u);
  EXPECT_EQ(be32(first, 21), crc_of(first, 21));
  EXPECT_FALSE(dbtest::file_exists(path() + ".saving"));

  ASSERT_EQ(pemu_db_save(db), 0);
  EXPECT_EQ(be32(dbtest::read_bytes(path()), 12), 1u);
  pemu_db_close(db);

  db = load(path());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->owner_id, 0x01020304u);
  ASSERT_EQ(pemu_db_save(db), 0);
  // The first save after a load writes the number found in the file again, so it is still 1 here
  // and not 2.
  EXPECT_EQ(be32(dbtest::read_bytes(path()), 12), 1u);
  pemu_db_close(db);
}

TEST_F(FileTest, TableLayoutIsBigEndianWithNamesTypesAndFlags) {
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(path().c_str(), &db, 0, 1), 0);
  // The statements before the failing one stay in effect: table "ab" and its index exist for the
  // insert below. The row count of 1 in the expected bytes shows that the failed insert added
  // nothing.
  ASSERT_EQ(run(db, "CREATE TABLE ab (id INTEGER AUTOINCREMENT, u UNSIGNED INTEGER, s TEXT);"
                    "CREATE INDEX i ON ab (id);INSERT INTO ab (u, s) VALUES ('258', 'it''s');"),
            1);  // '' is no escape: the literal ends, the statement fails
  // A writable array and not a literal, because the escape changes the text in place. The file
  // must still hold the plain apostrophe, so the escaped form exists only inside the statement.
  char text[] = "it's";
  pemu_db_escape_string(text);
  pemu_db_result *result = nullptr;
  ASSERT_EQ(pemu_db_executef(db, "INSERT INTO ab (id, u, s) VALUES ('-2', '258', '%s');", &result, text), 0);
  ASSERT_EQ(pemu_db_save(db), 0);
  pemu_db_close(db);

  // Each text is stored as a two-byte length that counts the closing zero, then the letters and
  // the zero: "ab" becomes 0, 3, 'a', 'b', 0. A column is its type letter, its name and a flags
  // byte, and row cells follow in column order without padding.
  const uint8_t table[] = {
      0, 3, 'a', 'b', 0,                        // name
      3,                                        // columns
      'I', 0, 3, 'i', 'd', 0, 6,                // AUTOINCREMENT and indexed
      'U', 0, 2, 'u', 0, 0,                     //
      'S', 0, 2, 's', 0, 0,                     //
      0, 0, 0, 1,                               // rows
      0xFF, 0xFF, 0xFF, 0xFE,                   // -2
      0, 0, 1, 2,                               // 258
      0, 5, 'i', 't', '\'', 's', 0,             // the apostrophe itself
  };
  std::vector<uint8_t> bytes = dbtest::read_bytes(path());
  ASSERT_EQ(bytes.size(), 21 + sizeof table + 4);
  EXPECT_EQ(bytes[20], 1u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 21, bytes.end() - 4), std::vector<uint8_t>(table, table + sizeof table));
  EXPECT_EQ(be32(bytes, bytes.size() - 4), crc_of(bytes, bytes.size() - 4));

  db = load(path());
  ASSERT_NE(db, nullptr);
  pemu_db_table *loaded = nullptr;
  ASSERT_EQ(pemu_db_get_table(db, "ab", &loaded), 0);
  EXPECT_EQ(loaded->columns[0].flags, 6u);
  // The file carries only the flag and no tree, so a loaded index has to be built from the rows.
  EXPECT_NE(loaded->columns[0].index, nullptr);
  EXPECT_EQ(select_texts(db, "SELECT * FROM ab WHERE ab.id = '-2';", "s"), (std::vector<std::string>{"it's"}));
  pemu_db_close(db);
}

TEST_F(FileTest, AnyFlippedByteOrTruncationIsRefused) {
  save_small(path());
  const std::vector<uint8_t> good = dbtest::read_bytes(path());
  ASSERT_GT(good.size(), 40u);
  // The untouched file must load first; otherwise the refusals below would prove nothing.
  pemu_db *db = load(path());
  ASSERT_NE(db, nullptr);
  pemu_db_close(db);
  for (size_t at = 0; at < good.size(); ++at) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0x01;
    dbtest::write_bytes(path(), bad);
    EXPECT_EQ(load(path()), nullptr) << "flipped byte " << at;
    // This comes on top of the first change, so the byte now differs from the good one in every
    // bit but the lowest (0x01 ^ 0xFF = 0xFE).
    bad[at] ^= 0xFF;
    dbtest::write_bytes(path(), bad);
    EXPECT_EQ(load(path()), nullptr) << "inverted byte " << at;
  }
  // Runs from an empty file up to one that lacks just its last byte.
  for (size_t size = 0; size < good.size(); ++size) {
    dbtest::write_bytes(path(), std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size)));
    EXPECT_EQ(load(path()), nullptr) << "cut to " << size;
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  dbtest::write_bytes(path(), longer);
  EXPECT_EQ(load(path()), nullptr);
}

TEST_F(FileTest, WellSummedFilesBeyondTheLimitsAreRefused) {
  save_small(path());
  const std::vector<uint8_t> good = dbtest::read_bytes(path());
  // Trailing bytes before the CRC.
  std::vector<uint8_t> padded(good.begin(), good.end() - 4);
  // One surplus zero in the body, then four bytes of room for the trailer that with_fresh_crc
  // fills in. As the sum is right, the refusal has to come from the check that the tables use up
  // the whole body.
  padded.push_back(0);
  padded.insert(padded.end(), 4, 0);
  dbtest::write_bytes(path(), with_fresh_crc(padded));
  EXPECT_EQ(load(path()), nullptr);
  // Version 3, and a column type letter that does not exist.
  std::vector<uint8_t> version = good;
  // The version takes bytes 4 to 7, high byte first, so this one alone turns 2 into 3.
  version[7] = 3;
  dbtest::write_bytes(path(), with_fresh_crc(version));
  EXPECT_EQ(load(path()), nullptr);
  std::vector<uint8_t> type = good;
  // Skips the header, the two length bytes, "t" with its zero, and the column count, which leads
  // to byte 26.
  type[21 + 2 + 2 + 1] = 'X';  // first column of table "t"
  dbtest::write_bytes(path(), with_fresh_crc(type));
  EXPECT_EQ(load(path()), nullptr);

  // Hand-built files: a name of 65 bytes, 23 columns, a text of 8193 bytes.
  auto header = [] {
    // Exactly 21 bytes: the magic number, version 2, then owner, save number and time all zero,
    // and a count of one table.
    std::vector<uint8_t> bytes = {0xDA, 0x7A, 0xBA, 0x5E, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return bytes;
  };
  auto put_text = [](std::vector<uint8_t> *bytes, const std::string &text) {
    size_t length = text.size() + 1;
    bytes->push_back(static_cast<uint8_t>(length >> 8));
    bytes->push_back(static_cast<uint8_t>(length));
    bytes->insert(bytes->end(), text.begin(), text.end());
    bytes->push_back(0);
  };
  // Builds a complete file with one table, one text column "c" and one row. The last four zeros
  // only make room for the CRC.
  auto one_text_table = [&](const std::string &table, const std::string &value) {
    std::vector<uint8_t> bytes = header();
    put_text(&bytes, table);
    bytes.push_back(1);
    bytes.push_back('S');
    put_text(&bytes, "c");
    bytes.push_back(0);
    bytes.insert(bytes.end(), {0, 0, 0, 1});
    put_text(&bytes, value);
    bytes.insert(bytes.end(), 4, 0);
    return with_fresh_crc(bytes);
  };
  // Each limit is tried from both sides. The longest text allowed must load, which shows that the
  // hand-built layout is sound and that the next file fails for its one extra byte alone.
  dbtest::write_bytes(path(), one_text_table("t", std::string(PEMU_DB_MAX_TEXT, 'x')));
  pemu_db *db = load(path());
  EXPECT_NE(db, nullptr);
  pemu_db_close(db);
  dbtest::write_bytes(path(), one_text_table("t", std::string(PEMU_DB_MAX_TEXT + 1, 'x')));
  EXPECT_EQ(load(path()), nullptr);
  // 63 letters and the closing zero make 64 bytes, the longest name accepted; one letter more is
  // refused.
  dbtest::write_bytes(path(), one_text_table(std::string(63, 'n'), "v"));
  db = load(path());
  EXPECT_NE(db, nullptr);
  pemu_db_close(db);
  dbtest::write_bytes(path(), one_text_table(std::string(64, 'n'), "v"));
  EXPECT_EQ(load(path()), nullptr);

  std::vector<uint8_t> wide = header();
  put_text(&wide, "w");
  // The table is well formed apart from its width and has no rows, so only the column count can be
  // the reason for the refusal.
  wide.push_back(23);
  for (int c = 0; c < 23; ++c) {
    wide.push_back('I');
    put_text(&wide, "c" + std::to_string(c));
    wide.push_back(0);
  }
  wide.insert(wide.end(), {0, 0, 0, 0});
  wide.insert(wide.end(), 4, 0);
  dbtest::write_bytes(path(), with_fresh_crc(wide));
  EXPECT_EQ(load(path()), nullptr);
}

TEST_F(FileTest, OwnerMustMatchUnlessZero) {
  save_small(path(), 5);
  EXPECT_EQ(load(path(), 1), nullptr);
  // Owner 0 opens a file of any owner, and the handle then takes the owner stored in the file, not
  // the 0 that was passed.
  pemu_db *db = load(path(), 0);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->owner_id, 5u);
  pemu_db_close(db);
  db = load(path(), 5);
  ASSERT_NE(db, nullptr);
  pemu_db_close(db);
}

TEST_F(FileTest, OpenRulesForMissingFilesCreateAndLongPaths) {
  EXPECT_EQ(load(path("missing.dat")), nullptr);
  save_small(path());
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(path().c_str(), &db, 0, 1), 0);  // create removes the old file at once
  EXPECT_FALSE(dbtest::file_exists(path()));
  pemu_db_close(db);
  // 5 and 251 characters make a path of 256. The variable still holds the address of the closed
  // handle, so the null check shows that a refused open overwrites it.
  std::string long_path = "/tmp/" + std::string(251, 'p');
  EXPECT_EQ(pemu_db_open(long_path.c_str(), &db, 0, 1), 1);
  EXPECT_EQ(db, nullptr);
  EXPECT_EQ(pemu_db_open(nullptr, &db, 0, 1), 1);
  EXPECT_EQ(pemu_db_open(path().c_str(), nullptr, 0, 1), 1);
  EXPECT_EQ(pemu_db_close(nullptr), 1);
}

TEST_F(FileTest, CounterIsRebuiltAboveStoredIds) {
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(path().c_str(), &db, 0, 1), 0);
  ASSERT_EQ(run(db, "CREATE TABLE p (id UNSIGNED INTEGER AUTOINCREMENT, name TEXT);"), 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(run(db, "INSERT INTO p (name) VALUES ('x');"), 0);
  // Ids 6 to 10 remain. A counter rebuilt from the number of rows would stand at 5 and hand out 6
  // again; taken from the highest stored id it is 10, and the next row gets 11.
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(run(db, "DELETE FROM p WHERE p.id = '" + std::to_string(i) + "';"), 0);
  ASSERT_EQ(pemu_db_save(db), 0);
  pemu_db_close(db);
  db = load(path());
  ASSERT_NE(db, nullptr);
  uint32_t counter = 0;
  ASSERT_EQ(pemu_db_get_autoincrement_value(db, "p", &counter), 0);
  EXPECT_EQ(counter, 10u);
  ASSERT_EQ(run(db, "INSERT INTO p (name) VALUES ('next');"), 0);
  pemu_db_result *result = nullptr;
  ASSERT_EQ(run(db, "SELECT * FROM p WHERE p.name = 'next';", &result), 0);
  EXPECT_EQ(dbtest::uints(result, "id"), (std::vector<uint32_t>{11}));
  pemu_db_result_free(result);
  pemu_db_close(db);
}

TEST_F(FileTest, TenThousandEventsPersistInOrderWithIndexes) {
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(path().c_str(), &db, 3, 1), 0);
  ASSERT_EQ(run(db, dbtest::provider_event_schema()), 0);
  pemu_db_result *result = nullptr;
  for (int i = 0; i < 10000; ++i) {
    // The largest time, 1700000000 + 9999 * 60 + 1800, still fits a signed 32-bit integer, as '%d'
    // requires.
    ASSERT_EQ(pemu_db_executef(db,
                               "INSERT INTO events (fk_program_id, event_id, start_time, end_time, parental_rating, "
                               "running_status, eit_version, section_number, table_id) VALUES ('%d', '%d', '%d', "
                               "'%d', '%d', '%d', '%d', '%d', '%d');",
                               &result, i % 20, i, 1700000000 + i * 60, 1700000000 + i * 60 + 1800, 0, 1,
                               0x4E000000 | (i % 32), i % 256, 0x50),
              0);
  }
  ASSERT_EQ(pemu_db_save(db), 0);
  pemu_db_close(db);

  db = load(path(), 3);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(run(db, "SELECT * FROM events;", &result), 0);
  ASSERT_EQ(dbtest::row_count(result), 10000u);
  std::vector<uint32_t> ids = dbtest::uints(result, "id");
  std::vector<uint32_t> event_ids = dbtest::uints(result, "event_id");
  for (uint32_t i = 0; i < 10000; ++i) {
    // Ids start at 1 and event ids at 0, so row i must hold i + 1 and i. Any change of order in
    // the file or the loader shows up here.
    ASSERT_EQ(ids[i], i + 1);
    ASSERT_EQ(event_ids[i], i);
  }
  pemu_db_result_free(result);
  ASSERT_EQ(run(db, "SELECT * FROM events WHERE events.id = '4321';", &result), 0);
  EXPECT_EQ(dbtest::uints(result, "event_id"), (std::vector<uint32_t>{4320}));
  pemu_db_result_free(result);
  uint32_t counter = 0;
  ASSERT_EQ(pemu_db_get_autoincrement_value(db, "events", &counter), 0);
  EXPECT_EQ(counter + 1, 10001u);
  // Using the counter proves more than reading it: the new row must get id 10001 and be found
  // through that id.
  ASSERT_EQ(run(db, "INSERT INTO events (event_id) VALUES ('77777'); SELECT * FROM events WHERE events.id = '10001';",
                &result),
            0);
  EXPECT_EQ(dbtest::uints(result, "event_id"), (std::vector<uint32_t>{77777}));
  pemu_db_result_free(result);
  pemu_db_close(db);
}

// A wide table large enough that its loaded rows share blocks: every row
// reads back, and the rows go in any order, some while results hold them.
TEST_F(FileTest, WideTableRowsLoadedIntoSharedBlocksComeAndGo) {
  constexpr uint32_t kColumns = PEMU_DB_MAX_COLUMNS;
  constexpr uint32_t kRows = 12000;
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(path().c_str(), &db, 0, 1), 0);
  pemu_db_column columns[kColumns] = {};
  for (uint32_t c = 0; c < kColumns; ++c) {
    // One text, one signed column and the rest unsigned, so that each kind of cell is read back
    // from a loaded row.
    columns[c].type = c == 1 ? PEMU_DB_TYPE_TEXT : (c == 2 ? PEMU_DB_TYPE_INTEGER : PEMU_DB_TYPE_UNSIGNED);
    std::snprintf(columns[c].name, sizeof columns[c].name, "c%u", c);
  }
  columns[0].flags = PEMU_DB_FLAG_AUTOINCREMENT | PEMU_DB_FLAG_INDEXED;
  columns[2].flags = PEMU_DB_FLAG_INDEXED;
  pemu_db_table *table = nullptr;
  ASSERT_EQ(pemu_db_new_table(db, "wide", kColumns, columns, &table), 0);
  for (uint32_t r = 0; r < kRows; ++r) {
    pemu_db_value values[kColumns] = {};
    std::string text = "row " + std::to_string(r);
    values[1].s = text.c_str();
    // Gives -25 to 24, each value in 12000 / 50 = 240 rows. The deletes and updates below are
    // counted from this.
    values[2].i = static_cast<int32_t>(r % 50) - 25;
    for (uint32_t c = 3; c < kColumns; ++c) values[c].u = r * c;
    ASSERT_EQ(pemu_db_add_row(table, values), 0);
  }
  ASSERT_EQ(pemu_db_save(db), 0);
  pemu_db_close(db);

  db = load(path());
  ASSERT_NE(db, nullptr);
  // The earlier pointer belonged to the closed database, so the table has to be looked up again.
  ASSERT_EQ(pemu_db_get_table(db, "wide", &table), 0);
  ASSERT_EQ(table->row_count, kRows);
  // The top bit of payload_length marks a row that lies in a shared block, so the field is not a
  // plain length for loaded rows.
  EXPECT_NE(table->rows->payload_length & 0x80000000u, 0u);  // placed in a block
  uint32_t r = 0;
  for (const pemu_db_row *row = table->rows; row; row = row->next, ++r) {
    ASSERT_EQ(row->values[0], r + 1);
    ASSERT_STREQ(pemu_db_row_text(row, 1), ("row " + std::to_string(r)).c_str());
    ASSERT_EQ(static_cast<int32_t>(row->values[2]), static_cast<int32_t>(r % 50) - 25);
    ASSERT_EQ(row->values[kColumns - 1], r * (kColumns - 1));
  }
  ASSERT_EQ(r, kRows);
  // This result keeps 240 rows alive that the next statement deletes, which also keeps the memory
  // they lie in from being reused or given back too early.
  pemu_db_result *held = nullptr;
  ASSERT_EQ(run(db, "SELECT * FROM wide WHERE wide.c2 = '7';", &held), 0);
  EXPECT_EQ(dbtest::row_count(held), kRows / 50);
  // The delete takes the values 1 to 24, including the held 7. The update reaches -25 to -21, five
  // values of 240 rows each, which makes 1200 moved rows.
  ASSERT_EQ(run(db, "DELETE FROM wide WHERE wide.c2 > '0';UPDATE wide SET c1 = 'moved' WHERE wide.c2 < '-20';"), 0);
  pemu_db_result *result = nullptr;
  ASSERT_EQ(run(db, "SELECT * FROM wide WHERE wide.c1 = 'moved';", &result), 0);
  EXPECT_EQ(dbtest::row_count(result), kRows / 50 * 5);
  pemu_db_result_free(result);
  // Id 8 was written with r = 7, so its c2 is -18. Neither statement touched it, and it must still
  // read correctly next to deleted neighbours.
  ASSERT_EQ(run(db, "SELECT * FROM wide WHERE wide.c0 = '8';", &result), 0);
  EXPECT_EQ(dbtest::uints(result, "c3"), (std::vector<uint32_t>{7 * 3}));
  pemu_db_result_free(result);
  EXPECT_EQ(dbtest::uints(held, "c0").size(), kRows / 50);  // deleted, still readable
  ASSERT_EQ(run(db, "DELETE FROM wide WHERE wide.c0 > '0';"), 0);
  EXPECT_EQ(table->row_count, 0u);
  // The table is already empty here, so this gives up the last references to the held rows. It
  // must come before the close.
  pemu_db_result_free(held);
  pemu_db_close(db);
}

// Loading builds the indexes in one go: lookups on keys out of table order,
// with repeats, must answer as on the database that was saved, and rows of
// the loaded tables can be replaced and deleted afterwards.
TEST_F(FileTest, LoadedIndexesAnswerLikeTheSavedOnes) {
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(path().c_str(), &db, 0, 1), 0);
  ASSERT_EQ(run(db, "CREATE TABLE k (id UNSIGNED INTEGER AUTOINCREMENT, n INTEGER, s TEXT);"
                    "CREATE INDEX ki ON k (id);CREATE INDEX kn ON k (n);CREATE INDEX ks ON k (s);"),
            0);
  pemu_db_result *result = nullptr;
  for (int i = 0; i < 700; ++i) {
    // Yields -50 to 50 in scattered order; 700 rows over 101 values repeat each one six or seven
    // times. The texts run from w0 to w28.
    int n = (i * 37) % 101 - 50;  // out of order, every value repeated
    ASSERT_EQ(pemu_db_executef(db, "INSERT INTO k (n, s) VALUES ('%d', 'w%d');", &result, n, (i * 13) % 29), 0);
  }
  ASSERT_EQ(pemu_db_save(db), 0);
  // The saved database stays open beside the loaded one, so both can be asked the same questions.
  pemu_db *loaded = load(path());
  ASSERT_NE(loaded, nullptr);
  // Collects the ids for every key, including keys just outside the stored ones: -51, 51, w29, and
  // the ids 0 and 701. Ids are kept in result order, so the comparison also covers the order among
  // equal keys.
  auto lookups = [](pemu_db *from) {
    std::vector<std::vector<uint32_t>> answers;
    pemu_db_result *found = nullptr;
    for (int n = -51; n <= 51; ++n) {
      EXPECT_EQ(pemu_db_executef(from, "SELECT * FROM k WHERE k.n = '%d';", &found, n), 0);
      answers.push_back(dbtest::uints(found, "id"));
      pemu_db_result_free(found);
    }
    for (int w = 0; w < 30; ++w) {
      EXPECT_EQ(pemu_db_executef(from, "SELECT * FROM k WHERE k.s = 'w%d';", &found, w), 0);
      answers.push_back(dbtest::uints(found, "id"));
      pemu_db_result_free(found);
    }
    for (int id : {0, 1, 350, 700, 701}) {
      EXPECT_EQ(pemu_db_executef(from, "SELECT * FROM k WHERE k.id = '%d';", &found, id), 0);
      answers.push_back(dbtest::uints(found, "id"));
      pemu_db_result_free(found);
    }
    return answers;
  };
  EXPECT_EQ(lookups(db), lookups(loaded));
  // Rows of the loaded table go and come while results still hold some.
  pemu_db_result *held = nullptr;
  ASSERT_EQ(run(loaded, "SELECT * FROM k WHERE k.n = '7';", &held), 0);
  // Both databases get the same changes, so they must still agree afterwards. The held rows with n
  // = 7 are among those the update replaces, yet the result must stay readable.
  ASSERT_EQ(run(db, "UPDATE k SET s = 'moved' WHERE k.n > '0';DELETE FROM k WHERE k.n < '-10';"), 0);
  ASSERT_EQ(run(loaded, "UPDATE k SET s = 'moved' WHERE k.n > '0';DELETE FROM k WHERE k.n < '-10';"), 0);
  EXPECT_EQ(lookups(db), lookups(loaded));
  EXPECT_FALSE(dbtest::uints(held, "id").empty());
  pemu_db_result_free(held);
  ASSERT_EQ(run(loaded, "DELETE FROM k;"), 0);
  ASSERT_EQ(run(loaded, "SELECT * FROM k;", &result), 0);
  EXPECT_EQ(dbtest::row_count(result), 0u);
  pemu_db_result_free(result);
  pemu_db_close(loaded);
  pemu_db_close(db);
}

// File size limit: writes beyond it fail with EFBIG instead of a signal.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The signal is ignored before the limit drops, because its default action would end the whole
    // test program at the first write beyond the limit.
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without special rights.
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    // Reverse order of the constructor: the limit goes back up before the signal gets its old
    // handling.
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  sighandler_t previous_handler_;
};

TEST_F(FileTest, InterruptedSavesLeaveOldOrNewDatabase) {
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(path().c_str(), &db, 0, 1), 0);
  ASSERT_EQ(run(db, "CREATE TABLE t (s TEXT); INSERT INTO t VALUES ('old');"), 0);
  ASSERT_EQ(pemu_db_save(db), 0);
  const std::vector<uint8_t> old_bytes = dbtest::read_bytes(path());
  // Large enough that the new content takes several buffered writes.
  std::string filler(8000, 'f');
  for (int i = 0; i < 40; ++i) ASSERT_EQ(run(db, "INSERT INTO t VALUES ('" + filler + "');"), 0);
  ASSERT_EQ(run(db, "INSERT INTO t VALUES ('new');"), 0);

  size_t new_size = 0;
  // Steps of one byte cut the save at each point of the header and the first table bytes. After
  // that, steps of 4093 shift slowly against 4096-byte boundaries, so the cuts fall at varying
  // places. The loop ends only when a save succeeds.
  for (rlim_t limit = 0;; limit += (limit < 64 ? 1 : 4093)) {
    int status;
    {
      // The limit holds for the save alone and is lifted at the end of this block, before the
      // files are checked.
      FileSizeLimit cap(limit);
      status = pemu_db_save(db);
    }
    EXPECT_FALSE(dbtest::file_exists(path() + ".saving")) << limit;
    pemu_db *reloaded = load(path());
    ASSERT_NE(reloaded, nullptr) << "limit " << limit;
    std::vector<std::string> rows = select_texts(reloaded, "SELECT * FROM t;", "s");
    pemu_db_close(reloaded);
    if (status != 0) {
      EXPECT_EQ(status, 1);
      // A failed save must leave the old file the same byte for byte, not merely loadable.
      EXPECT_EQ(dbtest::read_bytes(path()), old_bytes) << "limit " << limit;
      continue;
    }
    // The old row, 40 fillers and the new row.
    EXPECT_EQ(rows.size(), 42u);
    EXPECT_EQ(rows.back(), "new");
    new_size = dbtest::read_bytes(path()).size();
    // Success is only possible once the limit covers the whole file, so a smaller limit here would
    // mean that an incomplete write was reported as good.
    EXPECT_GE(limit, new_size);
    break;
  }
  EXPECT_GT(new_size, 320000u);
  pemu_db_close(db);
}

TEST_F(FileTest, FullDiskReportsFortySixAndKeepsTheOldFile) {
  save_small(path());
  const std::vector<uint8_t> old_bytes = dbtest::read_bytes(path());
  pemu_db *db = load(path());
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(run(db, "INSERT INTO e VALUES ('more');"), 0);
  // Each case gives the error to raise, how many bytes the write accepts before it, and the status
  // the save must return. Both a full disk and a used-up quota report as disk full; another I/O
  // error gives the general 1.
  struct {
    int error;
    uint32_t accepted;
    int status;
  } cases[] = {{ENOSPC, 0, PEMU_ERR_DISK_FULL}, {ENOSPC, 10, PEMU_ERR_DISK_FULL}, {EDQUOT, 3, PEMU_ERR_DISK_FULL},
               {EIO, 5, 1}};
  for (const auto &c : cases) {
    pemu_file_fail_next_write(c.error, c.accepted);
    EXPECT_EQ(pemu_db_save(db), c.status) << c.error;
    EXPECT_EQ(dbtest::read_bytes(path()), old_bytes);
    EXPECT_FALSE(dbtest::file_exists(path() + ".saving"));
  }
  // Sets no error, so the next save goes through. It runs on the same handle, which shows that the
  // failed saves did not lose the unsaved row "more".
  pemu_file_fail_next_write(0, 0);
  ASSERT_EQ(pemu_db_save(db), 0);
  pemu_db_close(db);
  db = load(path());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(select_texts(db, "SELECT * FROM e;", "x"), (std::vector<std::string>{"q", "more"}));
  pemu_db_close(db);
}

TEST_F(FileTest, CompleteTemporaryFileIsLoadedWhenTheDatabaseFileIsMissing) {
  save_small(path());
  std::vector<uint8_t> bytes = dbtest::read_bytes(path());
  // The state an older saver leaves when it stops between delete and rename.
  ASSERT_EQ(std::rename(path().c_str(), (path() + ".saving").c_str()), 0);
  // With the main file gone, the load falls back to the ".saving" file, and the next save brings
  // the database back under its proper name.
  pemu_db *db = load(path());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(select_texts(db, "SELECT * FROM e;", "x"), (std::vector<std::string>{"q"}));
  ASSERT_EQ(pemu_db_save(db), 0);
  pemu_db_close(db);
  EXPECT_TRUE(dbtest::file_exists(path()));
  // A partial temporary file is not a database.
  ASSERT_EQ(std::remove(path().c_str()), 0);
  // Five bytes less removes the CRC and one byte of the content.
  dbtest::write_bytes(path() + ".saving", std::vector<uint8_t>(bytes.begin(), bytes.end() - 5));
  EXPECT_EQ(load(path()), nullptr);
  // A database created anew drops both files.
  dbtest::write_bytes(path() + ".saving", bytes);
  ASSERT_EQ(pemu_db_open(path().c_str(), &db, 0, 1), 0);
  pemu_db_close(db);
  EXPECT_FALSE(dbtest::file_exists(path() + ".saving"));
  // Creating removes both files and writes nothing until a save, so there is nothing left to load.
  EXPECT_EQ(load(path()), nullptr);
}

TEST_F(FileTest, NamesTheFileSystemWouldRefuseAreRepairedOnce) {
  // The comma and the semicolon each become an underscore. Load, save and create must all apply
  // the same change, or a database saved under such a name could not be found again by that name.
  std::string odd = path("a,b;c.dat");
  save_small(odd);
  EXPECT_TRUE(dbtest::file_exists(path("a_b_c.dat")));
  pemu_db *db = load(odd);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(pemu_db_save(db), 0);
  pemu_db_close(db);
  ASSERT_EQ(pemu_db_open(odd.c_str(), &db, 0, 1), 0);
  pemu_db_close(db);
  EXPECT_FALSE(dbtest::file_exists(path("a_b_c.dat")));
}

TEST_F(FileTest, SaveIntoMissingFolderFailsAndKeepsNothingBehind) {
  pemu_db *db = nullptr;
  std::string nowhere = folder_.file("no/such/folder/db.dat");
  // Creating succeeds without the folder because the file is first written by the save, which is
  // where the failure appears.
  ASSERT_EQ(pemu_db_open(nowhere.c_str(), &db, 0, 1), 0);
  EXPECT_EQ(pemu_db_save(db), 1);
  pemu_db_close(db);
}

TEST_F(FileTest, LoadFromMemoryMatchesLoadFromFile) {
  save_small(path());
  std::vector<uint8_t> bytes = dbtest::read_bytes(path());
  pemu_db *db = nullptr;
  // The handle's own file never exists; the content comes only from the buffer.
  ASSERT_EQ(pemu_db_open(path("other.dat").c_str(), &db, 0, 1), 0);
  ASSERT_EQ(pemu_db_load_storage_buffer(db, bytes.data(), bytes.size(), 0), 0);
  EXPECT_EQ(select_texts(db, "SELECT * FROM t;", "s"), (std::vector<std::string>{"ab", ""}));
  pemu_db_close(db);
  ASSERT_EQ(pemu_db_open(path("other.dat").c_str(), &db, 0, 1), 0);
  // Turns the 'd' of the column name "id" into 'e'. The layout stays well formed, so it is the CRC
  // that gives the change away, and the failed load must leave no tables in the handle.
  bytes[30] ^= 1;
  EXPECT_EQ(pemu_db_load_storage_buffer(db, bytes.data(), bytes.size(), 0), 1);
  EXPECT_EQ(db->tables, nullptr);
  pemu_db_close(db);
}

}  // namespace
