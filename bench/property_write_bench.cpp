// Engine property writes: setProperty on a ce_db.dat of 10 and of 2 000
// rows, each write saved at once. Anchors on the same sizes: the floor of
// writing a file as large as ce_db.dat with write + fsync + rename, and
// SQLite's INSERT OR REPLACE with one WAL transaction per write (full
// synchronous, so each write reaches the disk too). A further anchor adds
// the folder sync that makes a rename durable. p50 and p99 of the
// single writes are printed as counters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "vimbal/vimbal.h"
#include "zemta/pemu_db.h"

namespace {

const int kWrites = zemta_bench::full_or_smoke(1000, 20);
const std::string kValue(40, 'v');

std::string scratchFolder() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/property_bench_XXXXXX";
  if (::mkdtemp(&pattern[0]) == nullptr) std::abort();
  return pattern;
}

void removeFolder(const std::string &folder) {
  const std::string command = "rm -rf '" + folder + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", folder.c_str());
}

std::string rowKey(int i) { return "bench.row." + std::to_string(i); }

// A ce_db.dat with the engine's tables and rows user properties, made
// before the engine opens it.
void prepareDatabase(const std::string &data, int rows) {
  pemu_db *db = nullptr;
  if (pemu_db_open((data + "/ce_db.dat").c_str(), &db, 1, 1) != 0) std::abort();
  pemu_db_result *result = nullptr;
  pemu_db_execute(db,
                  "CREATE TABLE avcontent (entry_id UNSIGNED INTEGER AUTOINCREMENT,content_id TEXT,reminder "
                  "UNSIGNED INTEGER,title TEXT,description TEXT,start_time TEXT,end_time TEXT,plugin_id TEXT);"
                  "CREATE TABLE favorite_program (title TEXT,favorited_time INTEGER);"
                  "CREATE TABLE last_shown_service (name TEXT);"
                  "CREATE TABLE system_string_property (key TEXT,value TEXT);"
                  "CREATE TABLE string_property (key TEXT,value TEXT);",
                  &result);
  pemu_db_result_free(result);
  for (int i = 0; i < rows; ++i) {
    pemu_db_executef(db, "INSERT INTO string_property ( key, value ) VALUES ('%s', '%s' );", &result,
                     rowKey(i).c_str(), kValue.c_str());
    pemu_db_result_free(result);
  }
  pemu_db_save(db);
  pemu_db_close(db);
}

void reportPercentiles(benchmark::State &state, std::vector<double> &samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["p50_us"] = samples[samples.size() / 2] * 1e6;
  state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] * 1e6;
}

template <typename Write>
void timeWrites(benchmark::State &state, Write write) {
  std::vector<double> samples;
  int i = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!write(i++)) state.SkipWithError("write failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    samples.push_back(seconds);
  }
  reportPercentiles(state, samples);
}

void Ours(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string folder = scratchFolder();
  const std::string data = folder + "/data";
  ::mkdir(data.c_str(), 0755);
  prepareDatabase(data, rows);
  Vimbal *engine = Vimbal::getInstance(folder.c_str(), data.c_str(), "eng");
  timeWrites(state, [&](int i) { return engine->setProperty(rowKey(i % rows), kValue); });
  Vimbal::freeInstance();
  removeFolder(folder);
}

// Writes a file as large as the engine's database and renames it over the
// old one: the least any saving store must do. The durable variant also
// syncs the folder, so that the rename itself survives a power cut, as
// the database's save does.
void replaceFile(benchmark::State &state, bool syncFolder) {
  const int rows = static_cast<int>(state.range(0));
  const std::string folder = scratchFolder();
  prepareDatabase(folder, rows);
  struct stat status;
  if (::stat((folder + "/ce_db.dat").c_str(), &status) != 0) std::abort();
  const std::vector<char> image(static_cast<size_t>(status.st_size), 'x');
  const std::string target = folder + "/ce_db.dat";
  const std::string temporary = target + ".saving";
  timeWrites(state, [&](int) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!written || !synced || ::rename(temporary.c_str(), target.c_str()) != 0) return false;
    if (!syncFolder) return true;
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const bool folderSynced = directory >= 0 && ::fsync(directory) == 0;
    if (directory >= 0) ::close(directory);
    return folderSynced;
  });
  removeFolder(folder);
}

void Floor(benchmark::State &state) { replaceFile(state, false); }
void DurableFloor(benchmark::State &state) { replaceFile(state, true); }

void Sqlite(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string folder = scratchFolder();
  sqlite3 *db = nullptr;
  if (sqlite3_open((folder + "/props.sqlite").c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL;PRAGMA synchronous=FULL;"
               "CREATE TABLE string_property (key TEXT PRIMARY KEY, value TEXT);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt *insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO string_property (key, value) VALUES (?, ?);", -1, &insert, nullptr);
  auto write = [&](const std::string &key) {
    sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, kValue.c_str(), -1, SQLITE_TRANSIENT);
    const bool done = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
    return done;
  };
  sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
  for (int i = 0; i < rows; ++i) write(rowKey(i));
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  timeWrites(state, [&](int i) {
    // One transaction per write, as each engine write is saved alone.
    return sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK && write(rowKey(i % rows)) &&
           sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
  });
  sqlite3_finalize(insert);
  sqlite3_close(db);
  removeFolder(folder);
}

void registerCase(const char *name, int rows) {
  const std::string base = name;
  benchmark::RegisterBenchmark((base + "/ours").c_str(), Ours)->Arg(rows)->Iterations(kWrites)->UseManualTime();
  benchmark::RegisterBenchmark((base + "/floor").c_str(), Floor)->Arg(rows)->Iterations(kWrites)->UseManualTime();
  benchmark::RegisterBenchmark((base + "/floor_dirsync").c_str(), DurableFloor)
      ->Arg(rows)
      ->Iterations(kWrites)
      ->UseManualTime();
  benchmark::RegisterBenchmark((base + "/sqlite").c_str(), Sqlite)->Arg(rows)->Iterations(kWrites)->UseManualTime();
}

}  // namespace

int main(int argc, char **argv) {
  registerCase("set_property_10_rows", 10);
  registerCase("set_property_2000_rows", zemta_bench::full_or_smoke(2000, 100));
  return zemta_bench::run_with_ratios(argc, argv);
}
