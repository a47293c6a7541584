// Statements of the database dialect as callers write them.
#include <cstring>
#include <string>
#include <vector>

#include "db_test_support.h"

namespace {

using dbtest::run;
using dbtest::select_texts;

// Gives each test a new database with one table, program, whose id is assigned automatically.
// TearDown closes the database before folder_ is destroyed, and it expects the close to succeed.
class DialectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pemu_db_open(folder_.file("dialect.dat").c_str(), &db_, 0, 1), 0);
    ASSERT_EQ(run(db_,
                  "CREATE TABLE program (id UNSIGNED INTEGER AUTOINCREMENT, present INTEGER, title TEXT, "
                  "pmt_version INTEGER);"),
              0);
  }
  void TearDown() override { EXPECT_EQ(pemu_db_close(db_), 0); }

  // Counts the rows with a full select and frees the result itself, so callers have nothing to
  // release.
  uint32_t rows_of(const char *table) {
    pemu_db_result *result = nullptr;
    EXPECT_EQ(run(db_, std::string("SELECT * FROM ") + table + ";", &result), 0);
    uint32_t count = dbtest::row_count(result);
    pemu_db_result_free(result);
    return count;
  }

  dbtest::ScratchFolder folder_;
  pemu_db *db_ = nullptr;
  pemu_db_result *last_ = nullptr;  // INSERT leaves none
};

struct StatementCase {
  const char *text;
  int status;
};

// Keywords are accepted in either case, and SELECT, UPDATE and DELETE need their semicolon. A
// condition is a single comparison on a column qualified by its own table, so AND, LIKE, >= and <=
// are refused. Empty text and lone semicolons count as success.
TEST_F(DialectTest, TerminatorsOperatorsAndUnknownNames) {
  ASSERT_EQ(run(db_, "INSERT INTO program (present, title) VALUES ('1', 'news');"), 0);
  const StatementCase cases[] = {
      {"SELECT * FROM program where program.present = 1;", 0},
      {"select * from program WHERE program.present = 1;", 0},
      {"SELECT * FROM program where program.present = 1", 1},
      {"SELECT * FROM program", 1},
      {"SELECT * FROM program;", 0},
      {"SELECT * FROM program WHERE ( program.present = '1' ) ;", 0},
      {"SELECT * FROM program WHERE (program.present = '1';", 1},
      {"SELECT * FROM program WHERE event.present = 1;", 1},
      {"SELECT * FROM program WHERE program.present >= 1;", 1},
      {"SELECT * FROM program WHERE program.present <= 1;", 1},
      {"SELECT * FROM program WHERE program.present LIKE 1;", 1},
      {"SELECT * FROM program WHERE program.present = 1 AND program.id = 1;", 1},
      {"SELECT * FROM program WHERE program.nothing = 1;", 1},
      {"SELECT * FROM missing;", 1},
      {"SELECT title FROM program;", 1},
      {"DELETE FROM program", 1},
      {"DELETE FROM missing;", 1},
      {"DELETE FROM * WHERE program.present = 1;", 1},
      {";", 0},
      {"  \t\r\n\v\f ", 0},
      {"", 0},
      {";;;", 0},
      {"FROM program;", 1},
      {"UNIQUE", 1},
      {"'program'", 1},
      {"\xE2\x80\x99", 1},
      {"DROP TABLE program;", 1},
      {"CREATE VIEW v (a INTEGER);", 1},
      {"CREATE TABLE u (a INTEGER UNIQUE);", 1},
      {"CREATE TABLE u (a INTEGER PRIMARY);", 1},
      {"CREATE TABLE u (a INTEGER DEFAULT 0);", 1},
      {"CREATE TABLE u (a UNSIGNED TEXT);", 1},
      {"CREATE TABLE u (a INTEGER", 1},
      {"CREATE TABLE u ();", 1},
      {"CREATE INDEX i ON missing (id);", 1},
      {"CREATE INDEX i ON program (missing);", 1},
      {"UPDATE program SET title = 'x'", 1},
      {"UPDATE program SET title = 'x' WHERE program.id = '1'", 1},
      {"UPDATE missing SET title = 'x';", 1},
      {"UPDATE program title = 'x';", 1},
  };
  for (const StatementCase &c : cases) {
    // The pointer starts as a non-null dummy so that a failing statement is seen to reset it.
    // Successful cases must replace it too, since whatever it holds is freed at the end of the
    // loop.
    pemu_db_result *result = reinterpret_cast<pemu_db_result *>(&result);
    EXPECT_EQ(run(db_, c.text, &result), c.status) << c.text;
    if (c.status != 0) {
      EXPECT_EQ(result, nullptr) << c.text;
    }
    pemu_db_result_free(result);
  }
  // The one row is still there, so none of the refused DROP, DELETE and UPDATE statements touched
  // the table. The lookup of "u" then shows that no refused CREATE TABLE left a table behind.
  EXPECT_EQ(rows_of("program"), 1u);
  pemu_db_table *unwanted = nullptr;
  EXPECT_EQ(pemu_db_get_table(db_, "u", &unwanted), 1);
}

// The column list and the values must agree in number, and without a list there may be no more
// values than columns: five values for the four columns of program fail.
TEST_F(DialectTest, MalformedInsertsAddNothing) {
  const char *failing[] = {
      "INSERT INTO program (present, title) VALUES ('1');",
      "INSERT INTO program (present) VALUES ('1', 'x');",
      "INSERT INTO program (nothing) VALUES ('1');",
      "INSERT INTO program VALUES ('1', '2', 'three', '4', '5');",
      "INSERT INTO program VALUES ('1', 'unterminated);",
      "INSERT INTO program VALUES ('1' 'missing comma');",
      "INSERT INTO program VALUES ('1',",
      "INSERT INTO program (present",
      "INSERT INTO missing VALUES ('1');",
      "INSERT program VALUES ('1');",
      "INSERT INTO program;",
      ("INSERT INTO program VALUES ('1','2','3','4','5','6','7','8','9','10','11','12','13','14','15','16','17',"
       "'18','19','20','21','22','23');"),
  };
  for (const char *text : failing) EXPECT_EQ(run(db_, text), 1) << text;
  EXPECT_EQ(rows_of("program"), 0u);
  // Starts at 99 so that the expected 0 must have been written by the call. A refused insert uses
  // up no automatic id.
  uint32_t counter = 99;
  EXPECT_EQ(pemu_db_get_autoincrement_value(db_, "program", &counter), 0);
  EXPECT_EQ(counter, 0u);
}

// The value '0' for the automatic column asks for the next id, so the first row gets id 1. The
// second and third statements show that INSERT, unlike SELECT, works without a semicolon and even
// without VALUES, in which case all columns take their defaults.
TEST_F(DialectTest, InsertFillsColumnsInOrderAndDefaultsTheRest) {
  ASSERT_EQ(run(db_, "INSERT INTO program VALUES ('0', '-5', 'first');"), 0);
  ASSERT_EQ(run(db_, "INSERT INTO program (title) VALUES ('second')"), 0);
  ASSERT_EQ(run(db_, "INSERT INTO program (present, title)"), 0);
  pemu_db_result *result = nullptr;
  ASSERT_EQ(run(db_, "SELECT * FROM program;", &result), 0);
  EXPECT_EQ(dbtest::uints(result, "id"), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(dbtest::texts(result, "title"), (std::vector<std::string>{"first", "second", ""}));
  // Puts the position back before the first row, so that the next step lands on the row inserted
  // with '-5'.
  pemu_db_result_rewind(result);
  ASSERT_EQ(pemu_db_result_next_row(result), 0);
  // Version starts at 7 so that the expected 0 is seen to come from the default of a column the
  // insert did not reach.
  int32_t present = 0, version = 7;
  EXPECT_EQ(pemu_db_result_get_int(result, "present", &present), 0);
  EXPECT_EQ(pemu_db_result_get_int(result, "pmt_version", &version), 0);
  EXPECT_EQ(present, -5);
  EXPECT_EQ(version, 0);
  pemu_db_result_free(result);
}

// Each literal goes into a signed and an unsigned column of the same row, so one insert shows both
// conversions.
TEST(DialectValues, NumbersConvertWithSaturation) {
  dbtest::ScratchFolder folder;
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(folder.file("n.dat").c_str(), &db, 0, 1), 0);
  ASSERT_EQ(run(db, "CREATE TABLE n (i INTEGER, u UNSIGNED INTEGER);"), 0);
  // Leading spaces and a plus sign are accepted, and reading stops at the first character that is
  // not a digit, so ' 12abc' gives 12. Negative values that fit wrap in the unsigned column:
  // -2147483648 becomes 2147483648. Values out of range stop at the limit, and for the unsigned
  // column -99999999999 gives the largest value rather than 0.
  struct {
    const char *literal;
    int32_t i;
    uint32_t u;
  } cases[] = {
      {"'12'", 12, 12},
      {"' 12abc'", 12, 12},
      {"'+7'", 7, 7},
      {"'-1'", -1, 4294967295u},
      {"'abc'", 0, 0},
      {"''", 0, 0},
      {"'99999999999'", 2147483647, 4294967295u},
      {"'-99999999999'", -2147483647 - 1, 4294967295u},
      {"'-2147483648'", -2147483647 - 1, 2147483648u},
      {"4294967295", 2147483647, 4294967295u},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(run(db, std::string("DELETE FROM n;")), 0);
    ASSERT_EQ(run(db, std::string("INSERT INTO n VALUES (") + c.literal + ", " + c.literal + ");"), 0) << c.literal;
    pemu_db_result *result = nullptr;
    ASSERT_EQ(run(db, "SELECT * FROM n;", &result), 0);
    ASSERT_EQ(pemu_db_result_next_row(result), 0);
    // Both variables start at 1, so the cases that expect 0 fail if a getter writes nothing.
    int32_t i = 1;
    uint32_t u = 1;
    pemu_db_result_get_int(result, "i", &i);
    pemu_db_result_get_uint(result, "u", &u);
    EXPECT_EQ(i, c.i) << c.literal;
    EXPECT_EQ(u, c.u) << c.literal;
    pemu_db_result_free(result);
  }
  // Unknown numbers are stored as -1 in UNSIGNED columns and found again.
  ASSERT_EQ(run(db, "DELETE FROM n; INSERT INTO n VALUES ('-1', '-1');"), 0);
  pemu_db_result *result = nullptr;
  // The literal in the condition converts the same way as the stored value, so both sides are
  // 4294967295 and match.
  ASSERT_EQ(run(db, "SELECT * FROM n WHERE n.u = '-1';", &result), 0);
  EXPECT_EQ(dbtest::row_count(result), 1u);
  pemu_db_result_free(result);
  pemu_db_close(db);
}

TEST_F(DialectTest, EscapedApostropheRoundTripsAndIsFound) {
  // An array rather than a pointer to a literal, because the escaping changes the text in place.
  // Each apostrophe becomes the single byte 0xFF, so the length stays the same and the buffer need
  // not grow.
  char title[] = "rock'n'roll";
  ASSERT_EQ(pemu_db_escape_string(title), 0);
  EXPECT_EQ(std::strchr(title, '\''), nullptr);
  EXPECT_EQ(static_cast<unsigned char>(title[4]), 0xFFu);
  EXPECT_EQ(pemu_db_escape_string(nullptr), 1);
  pemu_db_result *result = nullptr;
  ASSERT_EQ(pemu_db_executef(db_, "INSERT INTO program (present, title) VALUES ('%d', '%s');", &result, 1, title), 0);
  // Reading turns the byte 0xFF back into an apostrophe, so callers never have to undo the
  // escaping themselves.
  EXPECT_EQ(select_texts(db_, "SELECT * FROM program;", "title"), (std::vector<std::string>{"rock'n'roll"}));
  // A value to compare with has to be escaped just like a value to store, since it stands in a
  // quoted literal too.
  std::string query = std::string("SELECT * FROM program WHERE program.title = '") + title + "';";
  EXPECT_EQ(select_texts(db_, query, "title"), (std::vector<std::string>{"rock'n'roll"}));
  // The raw quote ends the literal early: the statement fails instead of
  // reading past it.
  EXPECT_EQ(run(db_, "INSERT INTO program (title) VALUES ('rock'n'roll');"), 1);
}

// The result of an UPDATE holds the rows as they were before it. The changed row leaves its place
// and goes to the end, so a, b, c becomes b, c, A.
TEST_F(DialectTest, UpdateReturnsOldRowsAndMovesNewRowsLast) {
  ASSERT_EQ(run(db_, "INSERT INTO program (title) VALUES ('a'); INSERT INTO program (title) VALUES ('b');"
                     "INSERT INTO program (title) VALUES ('c');"),
            0);
  pemu_db_result *result = nullptr;
  ASSERT_EQ(pemu_db_executef(db_, "UPDATE program SET title = '%s' WHERE program.id = '%d';", &result, "A", 1), 0);
  EXPECT_EQ(dbtest::texts(result, "title"), (std::vector<std::string>{"a"}));
  pemu_db_result_free(result);
  EXPECT_EQ(select_texts(db_, "SELECT * FROM program;", "title"), (std::vector<std::string>{"b", "c", "A"}));
  uint32_t counter = 0;
  pemu_db_get_autoincrement_value(db_, "program", &counter);
  // The counter stays at 3: moving the updated row to the end takes no new id.
  EXPECT_EQ(counter, 3u);

  // Without a condition all three rows are updated, and the result again holds one old row for
  // each of them.
  ASSERT_EQ(pemu_db_executef(db_, "UPDATE program SET pmt_version = '%d', present = '1';", &result, 9), 0);
  EXPECT_EQ(dbtest::row_count(result), 3u);
  pemu_db_result_free(result);
  ASSERT_EQ(run(db_, "SELECT * FROM program WHERE program.pmt_version = '9';", &result), 0);
  EXPECT_EQ(dbtest::row_count(result), 3u);
  pemu_db_result_free(result);
  // No row matches: an empty result, still a result.
  ASSERT_EQ(run(db_, "UPDATE program SET title = 'z' WHERE program.id = '77';", &result), 0);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(dbtest::row_count(result), 0u);
  pemu_db_result_free(result);
}

TEST_F(DialectTest, UpdateOfMissingColumnFailsAndChangesNothing) {
  ASSERT_EQ(run(db_, "INSERT INTO program (title) VALUES ('a');"), 0);
  pemu_db_result *result = nullptr;
  // The first assignment is valid on its own, yet the title must stay 'a': the unknown second
  // column stops the statement before any row is changed.
  EXPECT_EQ(run(db_, "UPDATE program SET title = 'b', missing = '1';", &result), 1);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(select_texts(db_, "SELECT * FROM program;", "title"), (std::vector<std::string>{"a"}));
  // 21 assignments are allowed, the 22nd is not.
  std::string text = "UPDATE program SET title = 'x'";
  // The text already holds one assignment and the loop adds 20, which makes 21. Repeated
  // assignments to the same column each count towards the limit.
  for (int i = 1; i < 21; ++i) text += ", present = '1'";
  EXPECT_EQ(run(db_, text + ";"), 0);
  EXPECT_EQ(run(db_, text + ", present = '2';"), 1);
}

// The column names begin with the keywords SET, ON, TABLE and TEXT. The parser has to read each as
// one whole name instead of splitting off the keyword.
TEST(DialectNames, KeywordPrefixedColumnsUpdateAndSelect) {
  dbtest::ScratchFolder folder;
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(folder.file("k.dat").c_str(), &db, 0, 1), 0);
  ASSERT_EQ(run(db, "CREATE TABLE service (settings TEXT, online INTEGER, table_id INTEGER, textual TEXT);"), 0);
  ASSERT_EQ(run(db, "INSERT INTO service (settings, online, table_id, textual) VALUES ('s', '1', '2', 't');"), 0);
  EXPECT_EQ(run(db, "UPDATE service SET settings = 'S';"), 0);
  // The updates build on each other: this one finds online = 1 and sets table_id to 6, the next
  // finds the settings value 'S' from the first and sets table_id to 7. The final select therefore
  // finds the row only if all three worked.
  EXPECT_EQ(run(db, "UPDATE service SET online = '5', table_id = '6' WHERE service.online = '1';"), 0);
  EXPECT_EQ(run(db, "UPDATE service SET table_id = '7' WHERE (service.settings = 'S');"), 0);
  pemu_db_result *result = nullptr;
  ASSERT_EQ(run(db, "SELECT * FROM service WHERE service.table_id = '7';", &result), 0);
  ASSERT_EQ(pemu_db_result_next_row(result), 0);
  int32_t online = 0;
  const char *settings = nullptr;
  EXPECT_EQ(pemu_db_result_get_int(result, "online", &online), 0);
  EXPECT_EQ(pemu_db_result_get_str(result, "settings", &settings), 0);
  EXPECT_EQ(online, 5);
  EXPECT_STREQ(settings, "S");
  pemu_db_result_free(result);
  pemu_db_close(db);
}

// The row order depends on how the rows are found. The name column has an index, which gives equal
// keys newest first, while genre has none and is scanned in table order, oldest first.
TEST_F(DialectTest, EqualIndexedKeysComeNewestFirstAndScansOldestFirst) {
  ASSERT_EQ(run(db_, "CREATE TABLE event (name TEXT, genre TEXT); CREATE INDEX event_name ON event (name);"), 0);
  for (const char *genre : {"first", "second", "third"})
    ASSERT_EQ(pemu_db_executef(db_, "INSERT INTO event (name, genre) VALUES ('same', '%s');",
                               &last_, genre),
              0);
  ASSERT_EQ(run(db_, "INSERT INTO event (name, genre) VALUES ('other', 'x');"), 0);
  EXPECT_EQ(select_texts(db_, "SELECT * FROM event WHERE event.name = 'same';", "genre"),
            (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_EQ(select_texts(db_, "SELECT * FROM event WHERE event.genre <> 'x';", "genre"),
            (std::vector<std::string>{"first", "second", "third"}));
  // An updated row entered the index last, so it now comes first.
  ASSERT_EQ(run(db_, "UPDATE event SET genre = 'again' WHERE event.genre = 'first';"), 0);
  EXPECT_EQ(select_texts(db_, "SELECT * FROM event WHERE event.name = 'same';", "genre"),
            (std::vector<std::string>{"again", "third", "second"}));
  EXPECT_EQ(select_texts(db_, "SELECT * FROM event WHERE event.name = 'none';", "genre").size(), 0u);
}

// Bytes are compared as unsigned values and a longer text sorts after its own prefix. So 'ma' is
// above 'm', 'M' (0x4D) is below 'm' (0x6D), and the text starting with 0xC3 is above them all.
// Without an index the matches come back in the order they were inserted.
TEST_F(DialectTest, TextComparisonIsBytewise) {
  ASSERT_EQ(run(db_, "CREATE TABLE word (w TEXT);"), 0);
  for (const char *w : {"n", "M", "z", "m", "ma", "", "\xC3\xA9"})
    ASSERT_EQ(pemu_db_executef(db_, "INSERT INTO word (w) VALUES ('%s');", &last_, w), 0);
  EXPECT_EQ(select_texts(db_, "SELECT * FROM word WHERE word.w > 'm';", "w"),
            (std::vector<std::string>{"n", "z", "ma", "\xC3\xA9"}));
  EXPECT_EQ(select_texts(db_, "SELECT * FROM word WHERE word.w < 'm';", "w"), (std::vector<std::string>{"M", ""}));
  EXPECT_EQ(select_texts(db_, "SELECT * FROM word WHERE word.w = 'M';", "w"), (std::vector<std::string>{"M"}));
}

TEST_F(DialectTest, UniqueIsRefusedButDuplicatesAreStored) {
  EXPECT_EQ(run(db_, "CREATE TABLE channel (number INTEGER UNIQUE);"), 1);
  ASSERT_EQ(run(db_, "CREATE TABLE channel (number INTEGER);CREATE INDEX channel_number ON channel (number);"), 0);
  // A second index on an already indexed column is accepted, and the inserts that follow must
  // still store each row once.
  EXPECT_EQ(run(db_, "CREATE INDEX again ON channel (number);"), 0);
  EXPECT_EQ(run(db_, "INSERT INTO channel VALUES ('5'); INSERT INTO channel VALUES ('5');"), 0);
  EXPECT_EQ(rows_of("channel"), 2u);
}

TEST_F(DialectTest, DeleteFromEveryTable) {
  // Tables a and c have the column provider_id, b and program do not. In c the column is indexed,
  // so the deletion also covers an indexed table.
  ASSERT_EQ(run(db_, "CREATE TABLE a (provider_id INTEGER, x TEXT); CREATE TABLE b (x TEXT);"
                     "CREATE TABLE c (provider_id INTEGER); CREATE INDEX ci ON c (provider_id);"),
            0);
  ASSERT_EQ(run(db_, "INSERT INTO a VALUES ('1', 'p'); INSERT INTO a VALUES ('2', 'q'); INSERT INTO b VALUES ('r');"
                     "INSERT INTO c VALUES ('2'); INSERT INTO c VALUES ('3'); INSERT INTO program (title) VALUES ('t');"),
            0);
  pemu_db_result *result = reinterpret_cast<pemu_db_result *>(&result);
  // Equality whatever the operator; tables without the column keep their rows.
  ASSERT_EQ(run(db_, "DELETE FROM * WHERE *.provider_id > '2';", &result), 0);
  EXPECT_EQ(result, nullptr);
  // This check shows that '>' was treated as equality. A true comparison would keep both rows of
  // a, as neither 1 nor 2 is above 2, whereas equality removes 'q' and leaves 'p'.
  EXPECT_EQ(select_texts(db_, "SELECT * FROM a;", "x"), (std::vector<std::string>{"p"}));
  EXPECT_EQ(rows_of("b"), 1u);
  EXPECT_EQ(rows_of("c"), 1u);
  EXPECT_EQ(rows_of("program"), 1u);
  ASSERT_EQ(run(db_, "DELETE FROM *;", &result), 0);
  // Deleting across all tables gives no result, whereas a DELETE on one table returns the rows it
  // removed.
  EXPECT_EQ(result, nullptr);
  for (const char *table : {"a", "b", "c", "program"}) EXPECT_EQ(rows_of(table), 0u) << table;
}

// Statements in one text run in turn and the caller receives the outcome of the last one only. An
// INSERT at the end therefore leaves a null result even after a SELECT that found rows.
TEST_F(DialectTest, LastStatementResultWinsAndFailureKeepsEarlierWork) {
  pemu_db_result *result = nullptr;
  ASSERT_EQ(run(db_, "INSERT INTO program (title) VALUES ('x');\nSELECT * FROM program;", &result), 0);
  EXPECT_EQ(dbtest::texts(result, "title"), (std::vector<std::string>{"x"}));
  pemu_db_result_free(result);
  ASSERT_EQ(run(db_, "SELECT * FROM program; INSERT INTO program (title) VALUES ('y');", &result), 0);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(run(db_, "INSERT INTO program (title) VALUES ('z'); SELECT * FROM nowhere;", &result), 1);
  EXPECT_EQ(result, nullptr);
  // The rows x, y and z are all there. The third text failed at its SELECT, but the INSERT before
  // it is not undone.
  EXPECT_EQ(rows_of("program"), 3u);
  // A null database, a null text and a null result pointer are each refused with status 1.
  EXPECT_EQ(pemu_db_execute(nullptr, ";", &result), 1);
  EXPECT_EQ(pemu_db_execute(db_, nullptr, &result), 1);
  EXPECT_EQ(pemu_db_execute(db_, ";", nullptr), 1);
}

// The counter moves on by one for each insert, even when the id is given. It stands at 2 after the
// first two rows, the row with id 7 takes it to 3, and the next automatic id is therefore 4 and
// not 8.
TEST_F(DialectTest, AutomaticIdsAndTheCounter) {
  ASSERT_EQ(run(db_,
                "CREATE TABLE provider ( id UNSIGNED INTEGER AUTOINCREMENT, name TEXT, protocol UNSIGNED INTEGER, "
                "subtype UNSIGNED INTEGER, is_mounted INTEGER, is_active INTEGER);"),
            0);
  for (const char *name : {"dvb", "iptv"})
    ASSERT_EQ(pemu_db_executef(db_, "INSERT INTO provider (name, protocol, subtype) VALUES ('%s', '%d', '%d');",
                               &last_, name, 1, 2),
              0);
  uint32_t counter = 0;
  ASSERT_EQ(pemu_db_get_autoincrement_value(db_, "provider", &counter), 0);
  EXPECT_EQ(counter, 2u);
  ASSERT_EQ(run(db_, "INSERT INTO provider (id, name) VALUES ('7', 'seven');"), 0);
  ASSERT_EQ(run(db_, "INSERT INTO provider (name) VALUES ('four');"), 0);
  pemu_db_result *result = nullptr;
  ASSERT_EQ(run(db_, "SELECT * FROM provider;", &result), 0);
  EXPECT_EQ(dbtest::uints(result, "id"), (std::vector<uint32_t>{1, 2, 7, 4}));
  pemu_db_result_free(result);
  // An unknown table fails and also sets the output to 0, so the earlier count does not survive in
  // the variable.
  EXPECT_EQ(pemu_db_get_autoincrement_value(db_, "nothing", &counter), 1);
  EXPECT_EQ(counter, 0u);
}

// A result keeps the rows it was made from, so it has to be freed on its own whatever happens to
// the table later. Here before still lists both old titles after one row was deleted and the other
// updated.
TEST_F(DialectTest, ResultKeepsRowsAfterDeleteAndUpdate) {
  ASSERT_EQ(run(db_, "INSERT INTO program (title) VALUES ('kept'); INSERT INTO program (title) VALUES ('other');"), 0);
  pemu_db_result *before = nullptr;
  ASSERT_EQ(run(db_, "SELECT * FROM program;", &before), 0);
  pemu_db_result *deleted = nullptr;
  ASSERT_EQ(run(db_, "DELETE FROM program WHERE program.title = 'kept';", &deleted), 0);
  EXPECT_EQ(dbtest::texts(deleted, "title"), (std::vector<std::string>{"kept"}));
  pemu_db_result_free(deleted);
  ASSERT_EQ(run(db_, "UPDATE program SET title = 'changed';"), 0);
  EXPECT_EQ(dbtest::texts(before, "title"), (std::vector<std::string>{"kept", "other"}));
  pemu_db_result_free(before);
  EXPECT_EQ(select_texts(db_, "SELECT * FROM program;", "title"), (std::vector<std::string>{"changed"}));
}

// A getter needs a current row, a known column and the exact column type. When it refuses, it
// still writes a neutral value: 0, an empty text or null. The variables start at other values so
// that this is visible.
TEST_F(DialectTest, GettersRefuseWrongColumnsAndPositions) {
  ASSERT_EQ(run(db_, "INSERT INTO program (present, title) VALUES ('3', 'x');"), 0);
  pemu_db_result *result = nullptr;
  ASSERT_EQ(run(db_, "SELECT * FROM program;", &result), 0);
  int32_t i = 5;
  uint32_t u = 5;
  const char *text = nullptr;
  char *copy = reinterpret_cast<char *>(&copy);
  EXPECT_EQ(pemu_db_result_get_int(result, "present", &i), 1);  // before the first row
  EXPECT_EQ(i, 0);
  ASSERT_EQ(pemu_db_result_next_row(result), 0);
  EXPECT_EQ(pemu_db_result_get_uint(result, "present", &u), 1);  // INTEGER, not UNSIGNED
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(pemu_db_result_get_str(result, "missing", &text), 1);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(pemu_db_result_get_str_copy(result, "present", &copy), 1);
  EXPECT_EQ(copy, nullptr);
  // The copy belongs to the caller and is freed here. The text from pemu_db_result_get_str is not
  // released by its callers.
  ASSERT_EQ(pemu_db_result_get_str_copy(result, "title", &copy), 0);
  EXPECT_STREQ(copy, "x");
  pemu_mem_free(copy);
  char line[256];
  EXPECT_EQ(pemu_db_result_row_to_str(result, line, sizeof line), 0);
  EXPECT_STREQ(line, "program.id: 1\nprogram.present: 3\nprogram.title: x\nprogram.pmt_version: 0\n");
  // Ten bytes hold nine characters and the closing zero, so the line is cut to "program.i".
  char small[10];
  pemu_db_result_row_to_str(result, small, sizeof small);
  EXPECT_STREQ(small, "program.i");
  // Stepping past the last row fails each time it is tried, and the getters then refuse as they
  // did before the first row. A rewind makes the rows readable again.
  EXPECT_EQ(pemu_db_result_next_row(result), 1);
  EXPECT_EQ(pemu_db_result_next_row(result), 1);
  EXPECT_EQ(pemu_db_result_get_int(result, "present", &i), 1);
  EXPECT_EQ(pemu_db_result_rewind(result), 0);
  EXPECT_EQ(pemu_db_result_next_row(result), 0);
  pemu_db_result_free(result);
  uint32_t count = 9;
  EXPECT_EQ(pemu_db_result_num_rows(nullptr, &count), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(pemu_db_result_next_row(nullptr), 1);
  EXPECT_EQ(pemu_db_result_free(nullptr), 0);
}

TEST_F(DialectTest, LongStatementsAreNeverCut) {
  // The long value comes first in the format, so finding the row by '42' shows that the arguments
  // after it also arrived intact.
  std::string value(8000, 'v');
  pemu_db_result *result = nullptr;
  // The formatted text is over 8191 bytes; a cut would leave the literal open.
  ASSERT_EQ(pemu_db_executef(db_, "INSERT INTO program (title, present) VALUES ('%s', '%d');", &result, value.c_str(),
                             42),
            0);
  ASSERT_EQ(run(db_, "SELECT * FROM program WHERE program.present = '42';", &result), 0);
  EXPECT_EQ(dbtest::texts(result, "title"), (std::vector<std::string>{value}));
  pemu_db_result_free(result);
  // A statement with many long literals needs more scratch than text + 1000.
  std::string many = "INSERT INTO program (title, title, title, title) VALUES ('" + std::string(3000, 'a') + "', '" +
                     std::string(3000, 'b') + "', '" + std::string(3000, 'c') + "', '" + std::string(3000, 'd') + "');";
  // The four literals add up to 12000 bytes. The same column is named four times and the last
  // value wins, which is why the row reads back as d's.
  EXPECT_EQ(run(db_, many), 0);
  EXPECT_EQ(select_texts(db_, "SELECT * FROM program WHERE program.id = '2';", "title"),
            (std::vector<std::string>{std::string(3000, 'd')}));
}

// The limit is inclusive: PEMU_DB_MAX_TEXT bytes are stored and one more is refused. The refused
// UPDATE must also leave the stored row as it was.
TEST_F(DialectTest, TextsOverTheFileLimitAreRefused) {
  std::string longest(PEMU_DB_MAX_TEXT, 'x');
  std::string too_long(PEMU_DB_MAX_TEXT + 1, 'x');
  pemu_db_result *result = nullptr;
  EXPECT_EQ(pemu_db_executef(db_, "INSERT INTO program (title) VALUES ('%s');", &result, longest.c_str()), 0);
  EXPECT_EQ(pemu_db_executef(db_, "INSERT INTO program (title) VALUES ('%s');", &result, too_long.c_str()), 1);
  EXPECT_EQ(pemu_db_executef(db_, "UPDATE program SET title = '%s';", &result, too_long.c_str()), 1);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(select_texts(db_, "SELECT * FROM program;", "title"), (std::vector<std::string>{longest}));
  // Only stored values are limited; a long value may still be compared.
  ASSERT_EQ(pemu_db_executef(db_, "SELECT * FROM program WHERE program.title < '%s';", &result, too_long.c_str()), 0);
  // The stored text is one byte shorter than the compared value and otherwise equal to it. As a
  // prefix it sorts below, so the row matches '<'.
  EXPECT_EQ(dbtest::row_count(result), 1u);
  pemu_db_result_free(result);
}

// Creating the index has to enter the rows that are already there, and in their stored order.
// Otherwise a lookup of id 1 would miss 'old' or not list it after the later row 'new'.
TEST_F(DialectTest, IndexCreatedOnFilledTableFindsExistingRows) {
  ASSERT_EQ(run(db_, "CREATE TABLE events (id INTEGER, name TEXT);"), 0);
  ASSERT_EQ(run(db_, "INSERT INTO events VALUES ('1', 'old'); INSERT INTO events VALUES ('2', 'older');"), 0);
  ASSERT_EQ(run(db_, "CREATE INDEX events_id_index ON events (id);"), 0);
  ASSERT_EQ(run(db_, "INSERT INTO events VALUES ('1', 'new');"), 0);
  EXPECT_EQ(select_texts(db_, "SELECT * FROM events WHERE events.id = '1';", "name"),
            (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(select_texts(db_, "SELECT * FROM events WHERE events.id = '2';", "name"),
            (std::vector<std::string>{"older"}));
}

TEST(DialectTables, ColumnLimitsAndLongNames) {
  dbtest::ScratchFolder folder;
  pemu_db *db = nullptr;
  ASSERT_EQ(pemu_db_open(folder.file("t.dat").c_str(), &db, 0, 1), 0);
  std::string columns;
  // Builds c0 to c21, which is 22 columns and the most a table may have. Adding c22 makes 23 and
  // is refused.
  for (int i = 0; i < 22; ++i) columns += (i ? ", c" : "c") + std::to_string(i) + " INTEGER";
  EXPECT_EQ(run(db, "CREATE TABLE wide (" + columns + ");"), 0);
  EXPECT_EQ(run(db, "CREATE TABLE wider (" + columns + ", c22 INTEGER);"), 1);
  pemu_db_column many[23] = {};
  for (auto &column : many) {
    column.type = PEMU_DB_TYPE_INTEGER;
    std::strcpy(column.name, "c");
  }
  // The same limit holds when a table is made directly from column records. The refused call
  // leaves no table behind that would stop the next one from using the name "x", and the equal
  // column names are no obstacle here.
  EXPECT_EQ(pemu_db_new_table(db, "x", 23, many, nullptr), 1);
  EXPECT_EQ(pemu_db_new_table(db, "x", 22, many, nullptr), 0);

  std::string name63(63, 'n');
  std::string name64(64, 'n');
  // The name is stored cut to 63 characters. Lookups compare the name as given, so the table
  // answers to the 63-character form and not to the 64-character one it was created with.
  EXPECT_EQ(run(db, "CREATE TABLE " + name64 + " (a INTEGER);"), 0);
  pemu_db_table *table = nullptr;
  EXPECT_EQ(pemu_db_get_table(db, name63.c_str(), &table), 0);
  EXPECT_EQ(pemu_db_get_table(db, name64.c_str(), &table), 1);
  EXPECT_EQ(run(db, "SELECT * FROM " + name64 + ";"), 1);
  EXPECT_EQ(run(db, "SELECT * FROM " + name63 + ";"), 0);
  pemu_db_close(db);
}

}  // namespace
