// A 7-day schedule for 30 services (about 6,000 events) through the EIT
// handler into a provider database: cold (empty database) and warm (the
// whole schedule again with a new version, so every event is compared and
// some texts change), at 1x, 2x, 4x and 8x the events; time per event must
// stay flat. The anchor is SQLite (in memory, one transaction) with the same
// tables and indexes, fed by the same section parsing and text decoding and
// doing the same look-ups. Last, fetching every event's name, description
// and times for the 30 services through the guide queries, against one
// SQLite join per service.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dvb/dvb_metadata.h"
#include "dvb/dvb_schema.h"
#include "dvb/dvb_si.h"
#include "dvb/dvb_text.h"
#include "ratio_reporter.h"
#include "zemta/pemu_runtime.h"

namespace {

constexpr int kServices = 30;
constexpr int kEventsPerService = 200;  // 7 days of 50-minute events
constexpr int kEventsPerSection = 8;
constexpr uint32_t kBase = 1797235200;
constexpr uint16_t kTs = 1, kOn = 0x233A;

using Bytes = std::vector<uint8_t>;

void put8(Bytes &b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
void put16(Bytes &b, uint32_t v) {
  put8(b, v >> 8);
  put8(b, v);
}
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// EIT schedule sections of every service; version and a text variant let
// the warm run change what it carries.
std::vector<Bytes> schedule(int scale, uint8_t version) {
  std::vector<Bytes> sections;
  int per_service = kEventsPerService * scale;
  uint32_t spacing = 7 * 86400 / per_service;
  for (int s = 0; s < kServices; ++s) {
    for (int first = 0, index = 0; first < per_service; first += kEventsPerSection, ++index) {
      Bytes body;
      for (int e = first; e < first + kEventsPerSection && e < per_service; ++e) {
        uint32_t start = kBase + e * spacing;
        Bytes descriptor;
        std::string name = "Programme " + std::to_string(e);
        std::string text = std::string("\x05") + "Folge " + std::to_string(e) + ": Ein Abend mit G\xE4sten, " +
                           (version > 1 && e % 10 == 0 ? "neu" : "Wiederholung") + " aus dem Archiv.";
        descriptor = {0x4D, 0, 'd', 'e', 'u'};
        put8(descriptor, name.size());
        descriptor.insert(descriptor.end(), name.begin(), name.end());
        put8(descriptor, text.size());
        descriptor.insert(descriptor.end(), text.begin(), text.end());
        descriptor[1] = static_cast<uint8_t>(descriptor.size() - 2);
        put16(body, e);
        put16(body, start / 86400 + 40587);
        uint32_t rest = start % 86400;
        put8(body, bcd(rest / 3600));
        put8(body, bcd(rest / 60 % 60));
        put8(body, bcd(rest % 60));
        put8(body, bcd(spacing / 3600));
        put8(body, bcd(spacing / 60 % 60));
        put8(body, bcd(spacing % 60));
        put16(body, 0x8000 | descriptor.size());
        body.insert(body.end(), descriptor.begin(), descriptor.end());
      }
      uint8_t table_id = static_cast<uint8_t>(0x50 + index / 256);
      Bytes section;
      put8(section, table_id);
      put16(section, 0xB000 | (11 + body.size() + 4));
      put16(section, 0x100 + s);
      put8(section, 0xC1 | (version << 1));
      put8(section, index % 256);
      put8(section, 0xFF);
      put16(section, kTs);
      put16(section, kOn);
      put8(section, 0xFF);
      put8(section, 0x5F);
      section.insert(section.end(), body.begin(), body.end());
      section.insert(section.end(), 4, 0);
      sections.push_back(std::move(section));
    }
  }
  return sections;
}

// ---- Ours -------------------------------------------------------------------

pemu_db *provider_database() {
  pemu_db *db = nullptr;
  pemu_db_open("/tmp/eit-bench-1.dat", &db, 2, 1);
  _create_esg_tables(db);
  pemu_db_result *result = nullptr;
  pemu_db_execute(db,
                  "INSERT INTO multiplex (frequency, bandwidth, ts_id, on_id, pat_version, sdt_version, nit_version) "
                  "VALUES ('506000', '8000', '1', '9018', '1', '1', '1');",
                  &result);
  pemu_db_result_free(result);
  for (int s = 0; s < kServices; ++s) {
    std::string insert = "INSERT INTO program (fk_multiplex_id, program_number, pmt_pid, service_type, present, "
                         "free_ca_mode, pmt_version) VALUES ('1', '" +
                         std::to_string(0x100 + s) + "', '256', '2', '1', '0', '1');";
    pemu_db_execute(db, insert.c_str(), &result);
    pemu_db_result_free(result);
  }
  pemu_mpeg2_eit_versions_rebuild(db);
  return db;
}

mpeg2_multiplex_state frontend_state() {
  mpeg2_multiplex_state state;
  std::memset(&state, 0, sizeof state);
  dvb_multiplex_state_reset(&state, 0);
  state.frequency = 506000;
  state.multiplex_id = 1;
  state.transport_stream_id = kTs;
  state.original_network_id = kOn;
  return state;
}

void feed(pemu_db *db, const std::vector<Bytes> &sections) {
  mpeg2_multiplex_state state = frontend_state();
  for (const Bytes &section : sections)
    dvb_psi(section.data(), db, &state, static_cast<uint32_t>(section.size()), DVB_NETWORK_TERRESTRIAL, 0x12, nullptr);
}

void ours_load(benchmark::State &state, int scale, bool warm) {
  auto cold_sections = schedule(scale, 1);
  auto warm_sections = schedule(scale, 2);
  for (auto _ : state) {
    state.PauseTiming();
    pemu_db *db = provider_database();
    if (warm) feed(db, cold_sections);
    state.ResumeTiming();
    feed(db, warm ? warm_sections : cold_sections);
    state.PauseTiming();
    pemu_mpeg2_eit_versions_rebuild(nullptr);
    pemu_db_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kServices * kEventsPerService * scale);
}

void ours_fetch(benchmark::State &state) {
  pemu_db *db = provider_database();
  feed(db, schedule(1, 1));
  size_t bytes = 0;
  for (auto _ : state) {
    pemu_mpeg2_metadata_init_state();
    for (int s = 1; s <= kServices; ++s) {
      uint32_t *ids = nullptr, count = 0;
      pemu_mpeg2_program_events_get(db, s, &ids, &count);
      for (uint32_t i = 0; i < count; ++i) {
        char *name = nullptr, *description = nullptr;
        int32_t start = 0, end = 0;
        pemu_mpeg2_program_event_name_get(db, ids[i], &name);
        pemu_mpeg2_program_event_description_get(db, ids[i], &description);
        pemu_mpeg2_program_event_start_time_get(db, ids[i], &start);
        pemu_mpeg2_program_event_end_time_get(db, ids[i], &end);
        bytes += (name ? std::strlen(name) : 0) + (description ? std::strlen(description) : 0) + end - start;
        pemu_mem_free(name);
        pemu_mem_free(description);
      }
      pemu_mem_free(ids);
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kServices * kEventsPerService);
  pemu_mpeg2_eit_versions_rebuild(nullptr);
  pemu_db_close(db);
}

// ---- SQLite ---------------------------------------------------------------------

const char kSqliteSchema[] =
    "CREATE TABLE program (id INTEGER PRIMARY KEY,fk_multiplex_id INTEGER,program_number INTEGER,pmt_pid INTEGER,"
    "service_type INTEGER,present INTEGER,free_ca_mode INTEGER,pmt_version INTEGER);"
    "CREATE TABLE multiplex (id INTEGER PRIMARY KEY,frequency INTEGER,ts_id INTEGER,on_id INTEGER);"
    "CREATE TABLE events (id INTEGER PRIMARY KEY,fk_program_id INTEGER,event_id INTEGER,start_time INTEGER,"
    "end_time INTEGER,parental_rating INTEGER,running_status INTEGER,eit_version INTEGER,section_number INTEGER,"
    "table_id INTEGER);"
    "CREATE TABLE events_text (id INTEGER PRIMARY KEY,fk_events_id INTEGER,language_code TEXT,name TEXT,"
    "description TEXT);"
    "CREATE INDEX events_text_fk_events_id_index ON events_text (fk_events_id);";

struct Sqlite {
  sqlite3 *db = nullptr;
  sqlite3_stmt *find_multiplex = nullptr, *find_program = nullptr, *service_events = nullptr,
               *event_row = nullptr, *update_event = nullptr, *insert_event = nullptr, *text_row = nullptr,
               *insert_text = nullptr, *update_text = nullptr;
  // Per service: event_id and start time to row id, as our handler keeps.
  std::unordered_map<int, std::unordered_map<int, int64_t>> by_event_id, by_start;
  std::unordered_map<int, bool> loaded;

  Sqlite() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, kSqliteSchema, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "INSERT INTO multiplex (frequency, ts_id, on_id) VALUES (506000, 1, 9018);", nullptr, nullptr,
                 nullptr);
    for (int s = 0; s < kServices; ++s) {
      std::string insert = "INSERT INTO program (fk_multiplex_id, program_number, pmt_pid, service_type, present, "
                           "free_ca_mode, pmt_version) VALUES (1, " + std::to_string(0x100 + s) + ", 256, 2, 1, 0, 1);";
      sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr);
    }
    prepare(&find_multiplex, "SELECT id FROM multiplex WHERE ts_id = ? AND on_id = ?;");
    prepare(&find_program, "SELECT id FROM program WHERE program_number = ? AND fk_multiplex_id = ?;");
    prepare(&service_events, "SELECT id, event_id, start_time FROM events WHERE fk_program_id = ?;");
    prepare(&event_row, "SELECT running_status, parental_rating, start_time, end_time, eit_version, table_id, "
                        "section_number, event_id FROM events WHERE id = ?;");
    prepare(&update_event, "UPDATE events SET running_status = ?, parental_rating = ?, start_time = ?, end_time = ?, "
                           "eit_version = ?, table_id = ?, section_number = ?, event_id = ? WHERE id = ?;");
    prepare(&insert_event, "INSERT INTO events (fk_program_id, event_id, start_time, end_time, parental_rating, "
                           "running_status, eit_version, section_number, table_id) VALUES (?,?,?,?,?,?,?,?,?);");
    prepare(&text_row, "SELECT id, name, description FROM events_text WHERE fk_events_id = ? AND language_code = ?;");
    prepare(&insert_text, "INSERT INTO events_text (fk_events_id, language_code, name, description) VALUES "
                          "(?,?,?,?);");
    prepare(&update_text, "UPDATE events_text SET name = ?, description = ? WHERE id = ?;");
  }
  ~Sqlite() {
    for (sqlite3_stmt *s : {find_multiplex, find_program, service_events, event_row, update_event, insert_event,
                            text_row, insert_text, update_text})
      sqlite3_finalize(s);
    sqlite3_close(db);
  }
  void prepare(sqlite3_stmt **statement, const char *sql) { sqlite3_prepare_v2(db, sql, -1, statement, nullptr); }

  int64_t single(sqlite3_stmt *statement) {
    int64_t id = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) id = sqlite3_column_int64(statement, 0);
    sqlite3_reset(statement);
    return id;
  }

  void load_service(int program) {
    if (loaded[program]) return;
    loaded[program] = true;
    sqlite3_bind_int(service_events, 1, program);
    while (sqlite3_step(service_events) == SQLITE_ROW) {
      int64_t row = sqlite3_column_int64(service_events, 0);
      by_event_id[program].emplace(sqlite3_column_int(service_events, 1), row);
      by_start[program].emplace(sqlite3_column_int(service_events, 2), row);
    }
    sqlite3_reset(service_events);
  }

  void store_text(int64_t row, const char *language, const std::string &name, const std::string &description) {
    sqlite3_bind_int64(text_row, 1, row);
    sqlite3_bind_text(text_row, 2, language, 3, SQLITE_STATIC);
    if (sqlite3_step(text_row) == SQLITE_ROW) {
      int64_t id = sqlite3_column_int64(text_row, 0);
      bool same = name == reinterpret_cast<const char *>(sqlite3_column_text(text_row, 1)) &&
                  description == reinterpret_cast<const char *>(sqlite3_column_text(text_row, 2));
      sqlite3_reset(text_row);
      if (!same) {
        sqlite3_bind_text(update_text, 1, name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(update_text, 2, description.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(update_text, 3, id);
        sqlite3_step(update_text);
        sqlite3_reset(update_text);
      }
      return;
    }
    sqlite3_reset(text_row);
    sqlite3_bind_int64(insert_text, 1, row);
    sqlite3_bind_text(insert_text, 2, language, 3, SQLITE_STATIC);
    sqlite3_bind_text(insert_text, 3, name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert_text, 4, description.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(insert_text);
    sqlite3_reset(insert_text);
  }

  void store_event(int program, int event_id, uint32_t start, uint32_t end, int version, int table, int section,
                   const std::string &name, const std::string &description) {
    load_service(program);
    int64_t row = -1;
    auto &ids = by_event_id[program];
    auto &starts = by_start[program];
    if (ids.count(event_id)) row = ids[event_id];
    else if (starts.count(start)) row = starts[start];
    int eit_version = (table << 24) + version;
    if (row != -1) {
      sqlite3_bind_int64(event_row, 1, row);
      bool same = false;
      if (sqlite3_step(event_row) == SQLITE_ROW)
        same = sqlite3_column_int(event_row, 2) == static_cast<int>(start) &&
               sqlite3_column_int(event_row, 3) == static_cast<int>(end) &&
               sqlite3_column_int(event_row, 4) == eit_version && sqlite3_column_int(event_row, 5) == table &&
               sqlite3_column_int(event_row, 6) == section && sqlite3_column_int(event_row, 7) == event_id;
      sqlite3_reset(event_row);
      if (!same) {
        int values[] = {4, 0, static_cast<int>(start), static_cast<int>(end), eit_version, table, section, event_id};
        for (int i = 0; i < 8; ++i) sqlite3_bind_int(update_event, i + 1, values[i]);
        sqlite3_bind_int64(update_event, 9, row);
        sqlite3_step(update_event);
        sqlite3_reset(update_event);
      }
    } else {
      int values[] = {program, event_id, static_cast<int>(start), static_cast<int>(end), 0, 4, eit_version,
                      section, table};
      for (int i = 0; i < 9; ++i) sqlite3_bind_int(insert_event, i + 1, values[i]);
      sqlite3_step(insert_event);
      sqlite3_reset(insert_event);
      row = sqlite3_last_insert_rowid(db);
      ids[event_id] = row;
      starts[start] = row;
    }
    store_text(row, "deu", name, description);
  }
};

std::string decoded(const uint8_t *bytes, uint32_t length) {
  char *text = nullptr;
  dvb_text_to_utf8(bytes, length, PEMU_DB_MAX_TEXT, &text);
  std::string copy = text ? text : "";
  pemu_mem_free(text);
  return copy;
}

// The same section walk as the handler (the sections are well formed), with
// the same look-ups against SQLite.
void sqlite_feed(Sqlite &lite, const std::vector<Bytes> &sections) {
  sqlite3_exec(lite.db, "BEGIN;", nullptr, nullptr, nullptr);
  std::unordered_map<uint64_t, int> versions;
  for (const Bytes &s : sections) {
    int table = s[0], version = (s[5] >> 1) & 0x1F, section = s[6];
    int service = (s[3] << 8) | s[4], ts = (s[8] << 8) | s[9], on = (s[10] << 8) | s[11];
    sqlite3_bind_int(lite.find_multiplex, 1, ts);
    sqlite3_bind_int(lite.find_multiplex, 2, on);
    int64_t multiplex = lite.single(lite.find_multiplex);
    uint64_t key = (static_cast<uint64_t>(ts) << 48) | (static_cast<uint64_t>(on) << 32) | (service << 16) |
                   (table << 8) | section;
    auto known = versions.find(key);
    if (known != versions.end() && known->second == version) continue;
    sqlite3_bind_int(lite.find_program, 1, service);
    sqlite3_bind_int64(lite.find_program, 2, multiplex);
    int program = static_cast<int>(lite.single(lite.find_program));
    size_t end = s.size() - 4;
    for (size_t at = 14; at + 12 <= end;) {
      int event_id = (s[at] << 8) | s[at + 1];
      pemu_utc_time utc = {static_cast<uint16_t>((s[at + 2] << 8) | s[at + 3]), s[at + 4], s[at + 5], s[at + 6]};
      uint32_t start = 0;
      pemu_utc_time_to_pemu_time(&utc, &start);
      auto b = [](uint8_t v) { return (v >> 4) * 10u + (v & 0x0Fu); };
      uint32_t duration = b(s[at + 7]) * 3600 + b(s[at + 8]) * 60 + b(s[at + 9]);
      size_t loop = ((s[at + 10] & 0x0F) << 8) | s[at + 11];
      const uint8_t *d = &s[at + 12];
      uint8_t name_length = d[5];
      std::string name = decoded(d + 6, name_length);
      std::string text = decoded(d + 7 + name_length, d[6 + name_length]);
      lite.store_event(program, event_id, start, start + duration, version, table, section, name, text);
      at += 12 + loop;
    }
    versions[key] = version;
  }
  sqlite3_exec(lite.db, "COMMIT;", nullptr, nullptr, nullptr);
}

void sqlite_load(benchmark::State &state, int scale, bool warm) {
  auto cold_sections = schedule(scale, 1);
  auto warm_sections = schedule(scale, 2);
  for (auto _ : state) {
    state.PauseTiming();
    auto *lite = new Sqlite();
    if (warm) sqlite_feed(*lite, cold_sections);
    state.ResumeTiming();
    sqlite_feed(*lite, warm ? warm_sections : cold_sections);
    state.PauseTiming();
    delete lite;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kServices * kEventsPerService * scale);
}

void sqlite_fetch(benchmark::State &state) {
  Sqlite lite;
  sqlite_feed(lite, schedule(1, 1));
  sqlite3_stmt *join = nullptr;
  sqlite3_prepare_v2(lite.db,
                     "SELECT e.id, e.start_time, e.end_time, t.name, t.description FROM events e JOIN events_text t "
                     "ON t.fk_events_id = e.id WHERE e.fk_program_id = ?;",
                     -1, &join, nullptr);
  size_t bytes = 0;
  for (auto _ : state) {
    for (int s = 1; s <= kServices; ++s) {
      sqlite3_bind_int(join, 1, s);
      while (sqlite3_step(join) == SQLITE_ROW) {
        bytes += std::strlen(reinterpret_cast<const char *>(sqlite3_column_text(join, 3))) +
                 std::strlen(reinterpret_cast<const char *>(sqlite3_column_text(join, 4))) +
                 sqlite3_column_int(join, 2) - sqlite3_column_int(join, 1);
      }
      sqlite3_reset(join);
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kServices * kEventsPerService);
  sqlite3_finalize(join);
}

}  // namespace

int main(int argc, char **argv) {
  for (int scale : zemta_bench::smoke() ? std::vector<int>{1} : std::vector<int>{1, 2, 4, 8}) {
    for (bool warm : {false, true}) {
      std::string name = std::string(warm ? "eit_warm_x" : "eit_cold_x") + std::to_string(scale);
      benchmark::RegisterBenchmark((name + "/ours").c_str(),
                                   [=](benchmark::State &s) { ours_load(s, scale, warm); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(zemta_bench::smoke() || scale >= 4 ? 1 : 3);
      benchmark::RegisterBenchmark((name + "/sqlite").c_str(),
                                   [=](benchmark::State &s) { sqlite_load(s, scale, warm); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(zemta_bench::smoke() || scale >= 4 ? 1 : 3);
    }
  }
  benchmark::RegisterBenchmark("fetch_events/ours", ours_fetch)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("fetch_events/sqlite", sqlite_fetch)->Unit(benchmark::kMillisecond);
  return zemta_bench::run_with_ratios(argc, argv);
}
