// EIT-like database workload, ours against SQLite (in memory, one
// transaction) on the same statements: as text, and prepared with bound
// values as the ceiling. Each workload runs at 25k, 50k and 100k rows so
// that growth in rows shows; the ratios (best of three repetitions) are
// printed at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "zemta/pemu_db.h"

namespace {

// Puts generated events into pemu_db and SQLite and times inserts, lookups, scans, updates and a
// trip through a file. Events and statements depend only on an index, so the engines work on equal
// rows and ask for equal keys. Each workload function takes the engine as an argument, adds up its
// own clock readings around the part that counts and passes the total to record, which keeps the
// best time per workload, engine and row count. The insert workload also notes the heap held by
// the filled database. The tables printed at the end read those two maps, so they must come after
// the benchmarks have run.
const int kEqualSelects = zemta_bench::full_or_smoke(10000, 100);
const int kRangeScans = zemta_bench::full_or_smoke(1000, 10);
const int kUpdates = zemta_bench::full_or_smoke(10000, 100);
// All are multiples of 50, so each block of 50 events that shares a base start time is full, which
// range_start relies on.
const std::vector<int> kRowCounts = zemta_bench::smoke() ? std::vector<int>{500} : std::vector<int>{25000, 50000, 100000};
// Leaves room in 32 bits: with 100000 rows the latest end is below this plus 3.7 million.
constexpr int32_t kStartBase = 1700000000;

// There is an index on id and one on event_id but none on start_time, so a range query has to read
// the table.
const char kOurSchema[] =
    "CREATE TABLE events (id UNSIGNED INTEGER AUTOINCREMENT,fk_program_id UNSIGNED INTEGER,event_id UNSIGNED "
    "INTEGER,start_time INTEGER,end_time INTEGER,parental_rating UNSIGNED INTEGER,running_status UNSIGNED "
    "INTEGER,eit_version UNSIGNED INTEGER,section_number UNSIGNED INTEGER,table_id UNSIGNED INTEGER,name TEXT,"
    "description TEXT);"
    "CREATE INDEX events_id_index ON events (id);CREATE INDEX events_event_id_index ON events (event_id);";

// An INTEGER PRIMARY KEY is SQLite's own row key, so id needs no separate index here.
const char kSqliteSchema[] =
    "CREATE TABLE events (id INTEGER PRIMARY KEY,fk_program_id INTEGER,event_id INTEGER,start_time INTEGER,"
    "end_time INTEGER,parental_rating INTEGER,running_status INTEGER,eit_version INTEGER,section_number INTEGER,"
    "table_id INTEGER,name TEXT,description TEXT);"
    "CREATE INDEX events_event_id_index ON events (event_id);";

// Shared by pemu_db_executef and by snprintf in insert_text, so its placeholders must keep the
// order and types of the arguments in both. insert_text escapes nothing: a quote in a name or
// description would break the statement.
const char kInsertFormat[] =
    "INSERT INTO events (fk_program_id, event_id, start_time, end_time, parental_rating, running_status, "
    "eit_version, section_number, table_id, name, description) VALUES ('%d', '%d', '%d', '%d', '%d', '%d', '%d', "
    "'%d', '%d', '%s', '%s');";

// One EIT event: services interleave, starts advance by a minute per event.
struct Event {
  int program, event_id, start, end, rating, running, version, section, table;
  std::string name, description;
};

Event make_event(int i) {
  Event e;
  e.program = i % 50;
  e.event_id = i;
  // Fifty events share a half-hour block, shifted by up to six minutes. Event 123 gives 2 * 1800 +
  // 4 * 60, so it starts 3840 seconds after the base.
  e.start = kStartBase + (i / 50) * 1800 + (i % 7) * 60;
  e.end = e.start + 1800;
  e.rating = 0;
  e.running = i % 5 == 0 ? 4 : 1;
  e.version = 0x4E000000 | (i % 32);
  e.section = i % 256;
  e.table = 0x50 + (i % 2);
  // Names repeat after 977 events, while each description holds the index and is unique.
  e.name = "Programme " + std::to_string(i % 977);
  e.description = "An episode of the series, number " + std::to_string(i) + ", with news and weather.";
  return e;
}

// The generated statements stay below the buffer size. Longer texts in make_event need a larger
// buffer, because snprintf cuts the statement short.
std::string insert_text(const Event &e) {
  char text[512];
  std::snprintf(text, sizeof text, kInsertFormat, e.program, e.event_id, e.start, e.end, e.rating, e.running,
                e.version, e.section, e.table, e.name.c_str(), e.description.c_str());
  return text;
}

std::string select_text(int event_id) {
  return "SELECT * FROM events WHERE events.event_id = '" + std::to_string(event_id) + "';";
}

// Starts after about 1% of the rows.
int range_start(int rows, int k) { return kStartBase + (rows / 50) * 1800 - (rows / 50) * 18 - (k % 5); }

// With 25000 rows the bound is the base plus 900000 - 9000 - k % 5. The last five blocks, 250
// rows, lie at or above it; when k % 5 is 0 the seven rows that start exactly on the bound drop
// out, leaving 243.
std::string range_text(int rows, int k) {
  return "SELECT * FROM events WHERE events.start_time > '" + std::to_string(range_start(rows, k)) + "';";
}

std::string update_text(int id, int k) {
  return "UPDATE events SET running_status = '" + std::to_string(k % 5) + "' WHERE events.id = '" +
         std::to_string(id) + "';";
}

// ---- Ours --------------------------------------------------------------------------

struct OurDb {
  pemu_db *db = nullptr;
  std::string path;
  explicit OurDb(const std::string &file) : path(file) {
    pemu_db_result *result = nullptr;
    // The schema runs only if the open succeeded. Failures abort, since timings from a half-built
    // database would mean nothing.
    if (pemu_db_open(path.c_str(), &db, 0, 1) != 0 || pemu_db_execute(db, kOurSchema, &result) != 0) std::abort();
  }
  ~OurDb() {
    pemu_db_close(db);
    // BM_SaveReload writes this file; when nothing was saved there is nothing to remove and the
    // result is ignored.
    unlink(path.c_str());
  }
  void insert(const Event &e) {
    pemu_db_result *result = nullptr;
    if (pemu_db_executef(db, kInsertFormat, &result, e.program, e.event_id, e.start, e.end, e.rating, e.running,
                         e.version, e.section, e.table, e.name.c_str(), e.description.c_str()) != 0)
      std::abort();
  }
  // Runs a query and reads one column of every row; the number of rows.
  int query(const std::string &text) {
    pemu_db_result *result = nullptr;
    if (pemu_db_execute(db, text.c_str(), &result) != 0) std::abort();
    int rows = 0;
    // Zero means that a row was fetched. An UPDATE sent through here must yield exactly one result
    // row as well, which BM_UpdateById checks.
    while (pemu_db_result_next_row(result) == 0) {
      uint32_t value = 0;
      pemu_db_result_get_uint(result, "event_id", &value);
      // Keeps the compiler from dropping the column read, which is part of the measured cost.
      benchmark::DoNotOptimize(value);
      ++rows;
    }
    pemu_db_result_free(result);
    return rows;
  }
};

// The process id keeps two runs at the same time from sharing a file.
std::string scratch_path(const char *name) { return std::string("/tmp/zemta_db_bench_") + name + "_" + std::to_string(getpid()); }

// Uses one fixed name per process, so only one such database may exist at a time; each workload
// destroys its own before the next starts. The pointer hands over the handle without copying it,
// which would close it twice.
std::unique_ptr<OurDb> our_filled(int rows) {
  auto db = std::make_unique<OurDb>(scratch_path("ours"));
  for (int i = 0; i < rows; ++i) db->insert(make_event(i));
  return db;
}

// ---- SQLite ------------------------------------------------------------------------

struct SqliteDb {
  sqlite3 *db = nullptr;
  SqliteDb() {
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
    exec(kSqliteSchema);
  }
  // Closing fails while a statement is still open. The workloads therefore declare each Prepared
  // after its SqliteDb, so that it is destroyed first.
  ~SqliteDb() { sqlite3_close(db); }
  void exec(const char *text) {
    if (sqlite3_exec(db, text, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  // Compiles the text on each call, so parsing is part of the cost of the text variant.
  int query(const std::string &text) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr) != SQLITE_OK) std::abort();
    int rows = step_all(statement);
    sqlite3_finalize(statement);
    return rows;
  }
  // Steps until something other than a row comes back and leaves the statement as it is: the
  // caller resets or finalizes it.
  static int step_all(sqlite3_stmt *statement) {
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      // Columns count from 0, so 2 is event_id, the same column that OurDb::query reads.
      benchmark::DoNotOptimize(sqlite3_column_int(statement, 2));
      ++rows;
    }
    return rows;
  }
};

struct Prepared {
  sqlite3_stmt *statement = nullptr;
  Prepared(sqlite3 *db, const char *text) {
    if (sqlite3_prepare_v2(db, text, -1, &statement, nullptr) != SQLITE_OK) std::abort();
  }
  ~Prepared() { sqlite3_finalize(statement); }
};

const char kPreparedInsert[] =
    "INSERT INTO events (fk_program_id, event_id, start_time, end_time, parental_rating, running_status, "
    "eit_version, section_number, table_id, name, description) VALUES (?,?,?,?,?,?,?,?,?,?,?);";

void bind_event(sqlite3_stmt *statement, const Event &e) {
  // Parameters count from 1, and the values below must follow the column order of kPreparedInsert.
  int column = 1;
  for (int value : {e.program, e.event_id, e.start, e.end, e.rating, e.running, e.version, e.section, e.table})
    sqlite3_bind_int64(statement, column++, value);
  // SQLITE_STATIC makes SQLite keep the pointer without copying, so the event must stay alive and
  // unchanged until the statement has been stepped.
  sqlite3_bind_text(statement, column++, e.name.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(statement, column++, e.description.c_str(), -1, SQLITE_STATIC);
}

void sqlite_fill(SqliteDb *db, int rows, bool prepared) {
  // One transaction around the fill; otherwise each insert would commit on its own.
  db->exec("BEGIN;");
  if (prepared) {
    Prepared insert(db->db, kPreparedInsert);
    for (int i = 0; i < rows; ++i) {
      Event e = make_event(i);
      bind_event(insert.statement, e);
      if (sqlite3_step(insert.statement) != SQLITE_DONE) std::abort();
      // A statement that has been stepped must be reset before new values can be bound.
      sqlite3_reset(insert.statement);
    }
  } else {
    for (int i = 0; i < rows; ++i) db->exec(insert_text(make_event(i)).c_str());
  }
  db->exec("COMMIT;");
}

// ---- Timing records for the ratio table -------------------------------------------------

std::map<std::string, double> g_seconds;  // "workload/engine/rows" -> seconds per iteration

void record(benchmark::State &state, const std::string &workload, const std::string &engine, double seconds) {
  // A key looks like "insert/ours/25000". print_ratios puts the same pieces together, so a
  // workload renamed in one place only vanishes from the table.
  std::string key = workload + "/" + engine + "/" + std::to_string(state.range(0));
  double per_iteration = seconds / static_cast<double>(state.iterations());
  // The best of the repetitions: the machine's other load only adds time.
  auto found = g_seconds.find(key);
  if (found == g_seconds.end() || per_iteration < found->second) g_seconds[key] = per_iteration;
}

// Each insert iteration overwrites its entry, so the last one stays.
std::map<std::string, double> g_memory;   // "engine/rows" -> MB held by the filled database

// Bytes the C heap has handed out, allocator overhead included; both
// engines allocate through it.
size_t heap_in_use() { return mallinfo2().uordblks; }

using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

enum class Engine { kOurs, kSqliteText, kSqlitePrepared };
// These names are also the middle part of the keys that print_ratios looks up.
const char *engine_name(Engine engine) {
  switch (engine) {
    case Engine::kOurs: return "ours";
    case Engine::kSqliteText: return "sqlite_text";
    default: return "sqlite_prepared";
  }
}

// ---- Workloads ----------------------------------------------------------------------------

void BM_Insert(benchmark::State &state, Engine engine) {
  int rows = static_cast<int>(state.range(0));
  std::vector<Event> events;
  // Made before the first heap reading, so this vector does not count as database memory.
  for (int i = 0; i < rows; ++i) events.push_back(make_event(i));
  double total = 0;
  for (auto _ : state) {
    // Read before the database is opened, so the empty database and its schema count towards the
    // memory while the clock starts only after them.
    size_t before = heap_in_use();
    if (engine == Engine::kOurs) {
      OurDb db(scratch_path("insert"));
      auto start = Clock::now();
      for (const Event &e : events) db.insert(e);
      total += since(start);
      // Taken inside the block, while the database is still open and holds its rows.
      state.counters["memory_MB"] = static_cast<double>(heap_in_use() - before) / 1e6;
    } else {
      SqliteDb db;
      auto start = Clock::now();
      sqlite_fill(&db, rows, engine == Engine::kSqlitePrepared);
      total += since(start);
      state.counters["memory_MB"] = static_cast<double>(heap_in_use() - before) / 1e6;
    }
    g_memory[std::string(engine_name(engine)) + "/" + std::to_string(rows)] = state.counters["memory_MB"];
  }
  // The total spans all iterations, so it is divided by the rows and by the iterations.
  state.counters["ns_per_row"] = total * 1e9 / static_cast<double>(rows) / static_cast<double>(state.iterations());
  record(state, "insert", engine_name(engine), total);
}

// Equality on the indexed event_id, one row each.
void BM_EqualSelect(benchmark::State &state, Engine engine) {
  int rows = static_cast<int>(state.range(0));
  double total = 0;
  if (engine == Engine::kOurs) {
    auto db = our_filled(rows);
    for (auto _ : state) {
      auto start = Clock::now();
      // Multiplying by 7919 scatters the lookups: with 25000 rows they go 0, 7919, 15838, 23757,
      // 6676. The factor shares no divisor with the row counts, so a key comes back only after as
      // many lookups as there are rows. The largest product, 9999 * 7919, still fits an int. As
      // event_id equals the index, each key matches one row.
      for (int k = 0; k < kEqualSelects; ++k)
        if (db->query(select_text((k * 7919) % rows)) != 1) std::abort();
      total += since(start);
    }
  } else {
    SqliteDb db;
    // Filled through the prepared path for both SQLite variants, because the fill is not timed
    // here.
    sqlite_fill(&db, rows, true);
    Prepared select(db.db, "SELECT * FROM events WHERE events.event_id = ?;");
    for (auto _ : state) {
      auto start = Clock::now();
      // The transaction is inside the time, and opening it once spares SQLite a separate one for
      // each select.
      db.exec("BEGIN;");
      for (int k = 0; k < kEqualSelects; ++k) {
        int found = 0;
        if (engine == Engine::kSqliteText) {
          found = db.query(select_text((k * 7919) % rows));
        } else {
          sqlite3_bind_int64(select.statement, 1, (k * 7919) % rows);
          found = SqliteDb::step_all(select.statement);
          // Makes the statement ready for the next bind, and ends the read that it still holds.
          sqlite3_reset(select.statement);
        }
        if (found != 1) std::abort();
      }
      db.exec("COMMIT;");
      total += since(start);
    }
  }
  record(state, "equal_select", engine_name(engine), total);
}

// start_time > value: a scan in both engines (no index on start_time).
void BM_RangeScan(benchmark::State &state, Engine engine) {
  int rows = static_cast<int>(state.range(0));
  double total = 0;
  int64_t found = 0;
  if (engine == Engine::kOurs) {
    auto db = our_filled(rows);
    for (auto _ : state) {
      auto start = Clock::now();
      // The counts are added up rather than checked, since the number of matches changes with k.
      for (int k = 0; k < kRangeScans; ++k) found += db->query(range_text(rows, k));
      total += since(start);
    }
  } else {
    SqliteDb db;
    sqlite_fill(&db, rows, true);
    Prepared scan(db.db, "SELECT * FROM events WHERE events.start_time > ?;");
    for (auto _ : state) {
      auto start = Clock::now();
      db.exec("BEGIN;");
      for (int k = 0; k < kRangeScans; ++k) {
        if (engine == Engine::kSqliteText) {
          found += db.query(range_text(rows, k));
        } else {
          sqlite3_bind_int64(scan.statement, 1, range_start(rows, k));
          found += SqliteDb::step_all(scan.statement);
          sqlite3_reset(scan.statement);
        }
      }
      db.exec("COMMIT;");
      total += since(start);
    }
  }
  // A check on the comparison: the figure should agree between the engines. With 25000 rows it is
  // (243 + 4 * 250) / 5 = 248.6.
  state.counters["rows_per_scan"] = static_cast<double>(found) / kRangeScans / static_cast<double>(state.iterations());
  record(state, "range_scan", engine_name(engine), total);
}

// UPDATE by the automatic id.
void BM_UpdateById(benchmark::State &state, Engine engine) {
  int rows = static_cast<int>(state.range(0));
  double total = 0;
  if (engine == Engine::kOurs) {
    auto db = our_filled(rows);
    for (auto _ : state) {
      auto start = Clock::now();
      // Ids start at 1 while the scattered index starts at 0, hence the 1 added: k = 4 with 25000
      // rows updates id 6677.
      for (int k = 0; k < kUpdates; ++k)
        if (db->query(update_text(1 + (k * 7919) % rows, k)) != 1) std::abort();
      total += since(start);
    }
  } else {
    SqliteDb db;
    sqlite_fill(&db, rows, true);
    Prepared update(db.db, "UPDATE events SET running_status = ? WHERE events.id = ?;");
    for (auto _ : state) {
      auto start = Clock::now();
      db.exec("BEGIN;");
      for (int k = 0; k < kUpdates; ++k) {
        if (engine == Engine::kSqliteText) {
          db.exec(update_text(1 + (k * 7919) % rows, k).c_str());
        } else {
          sqlite3_bind_int64(update.statement, 1, k % 5);
          // Parameter 1 is the new status and 2 the id, in the order of the question marks in the
          // statement.
          sqlite3_bind_int64(update.statement, 2, 1 + (k * 7919) % rows);
          if (sqlite3_step(update.statement) != SQLITE_DONE) std::abort();
          sqlite3_reset(update.statement);
        }
      }
      db.exec("COMMIT;");
      total += since(start);
    }
  }
  record(state, "update_by_id", engine_name(engine), total);
}

// Write the whole database to a file and read it back into memory.
void BM_SaveReload(benchmark::State &state, Engine engine) {
  int rows = static_cast<int>(state.range(0));
  double total = 0;
  if (engine == Engine::kOurs) {
    auto db = our_filled(rows);
    double saving = 0;
    for (auto _ : state) {
      auto start = Clock::now();
      if (pemu_db_save(db->db) != 0) std::abort();
      // Both readings count from the same start, so total covers save and load, and the load time
      // is the difference.
      saving += since(start);
      pemu_db *loaded = nullptr;
      if (pemu_db_open(db->path.c_str(), &loaded, 0, 0) != 0) std::abort();
      // Read before the loaded copy is closed, so closing is not timed.
      total += since(start);
      pemu_db_close(loaded);
    }
    state.counters["save_ms"] = saving * 1e3 / static_cast<double>(state.iterations());
    state.counters["load_ms"] = (total - saving) * 1e3 / static_cast<double>(state.iterations());
  } else {
    SqliteDb db;
    sqlite_fill(&db, rows, true);
    std::string path = scratch_path("sqlite");
    for (auto _ : state) {
      // Each round starts without a file, and removing the old one is not timed.
      unlink(path.c_str());
      auto start = Clock::now();
      sqlite3 *file = nullptr;
      sqlite3_open(path.c_str(), &file);
      sqlite3_backup *out = sqlite3_backup_init(file, "main", db.db, "main");
      // A step of -1 copies all remaining pages in one call.
      sqlite3_backup_step(out, -1);
      sqlite3_backup_finish(out);
      // The connection is closed and the file opened anew, so the way back starts from what was
      // written to the file, as the reload of the other engine does.
      sqlite3_close(file);
      sqlite3 *memory = nullptr;
      sqlite3_open(":memory:", &memory);
      sqlite3_open(path.c_str(), &file);
      sqlite3_backup *in = sqlite3_backup_init(memory, "main", file, "main");
      sqlite3_backup_step(in, -1);
      sqlite3_backup_finish(in);
      sqlite3_close(file);
      total += since(start);
      sqlite3_close(memory);
    }
    unlink(path.c_str());
  }
  record(state, "save_reload", engine_name(engine), total);
}

void sizes(benchmark::internal::Benchmark *bench) {
  // The row count becomes range(0) in the workloads and the last part of their keys.
  for (int rows : kRowCounts) bench->Arg(rows);
  bench->Unit(benchmark::kMillisecond)
      ->Iterations(zemta_bench::full_or_smoke(2, 1))
      ->Repetitions(zemta_bench::full_or_smoke(3, 1));
}

// The engine argument serves twice: as the case name, giving BM_Insert/kOurs, and as the
// enumerator after Engine::, so it must be spelled exactly like one.
#define DB_BENCH(function, engine) BENCHMARK_CAPTURE(function, engine, Engine::engine)->Apply(sizes)

DB_BENCH(BM_Insert, kOurs);
DB_BENCH(BM_Insert, kSqliteText);
DB_BENCH(BM_Insert, kSqlitePrepared);
DB_BENCH(BM_EqualSelect, kOurs);
DB_BENCH(BM_EqualSelect, kSqliteText);
DB_BENCH(BM_EqualSelect, kSqlitePrepared);
DB_BENCH(BM_RangeScan, kOurs);
DB_BENCH(BM_RangeScan, kSqliteText);
DB_BENCH(BM_RangeScan, kSqlitePrepared);
DB_BENCH(BM_UpdateById, kOurs);
DB_BENCH(BM_UpdateById, kSqliteText);
DB_BENCH(BM_UpdateById, kSqlitePrepared);
DB_BENCH(BM_SaveReload, kOurs);
// The backup runs no SQL statements, so there is no prepared variant of this workload.
DB_BENCH(BM_SaveReload, kSqliteText);

void print_ratios() {
  std::printf("\n%-14s %7s %12s %12s %12s %10s %10s\n", "workload", "rows", "ours ms", "sqlite txt", "prepared",
              "ours/txt", "ours/prep");
  for (const char *workload : {"insert", "equal_select", "range_scan", "update_by_id", "save_reload"}) {
    for (int rows : kRowCounts) {
      // Gives 0 for a case that did not run, for instance when a filter left it out; the ratios
      // below test for that before dividing.
      auto find = [&](const char *engine) {
        auto it = g_seconds.find(std::string(workload) + "/" + engine + "/" + std::to_string(rows));
        return it == g_seconds.end() ? 0.0 : it->second;
      };
      double ours = find("ours"), text = find("sqlite_text"), prepared = find("sqlite_prepared");
      if (ours == 0) continue;
      std::printf("%-14s %7d %12.2f %12.2f %12.2f %10.2f %10.2f\n", workload, rows, ours * 1e3, text * 1e3,
                  prepared * 1e3, text > 0 ? ours / text : 0.0, prepared > 0 ? ours / prepared : 0.0);
    }
  }
  std::printf("(save_reload: SQLite backs the in-memory database up to a file and back; both columns are that.)\n");
  std::printf("\n%-14s %7s %12s %12s %10s\n", "memory MB", "rows", "ours", "sqlite", "ours/sqlite");
  for (int rows : kRowCounts) {
    // Indexing adds a zero entry for a missing key, which the test below then skips.
    double ours = g_memory["ours/" + std::to_string(rows)];
    // The heap reading of the prepared fill stands for SQLite, as both of its variants store the
    // same rows.
    double sqlite = g_memory["sqlite_prepared/" + std::to_string(rows)];
    if (ours > 0 && sqlite > 0)
      std::printf("%-14s %7d %12.2f %12.2f %10.2f\n", "filled table", rows, ours, sqlite, ours / sqlite);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (!zemta_bench::initialize(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_ratios();
  return 0;
}
