// Per-service event look-up of the EIT handler.
#include "si/eit_index.h"

#include <mutex>
#include <unordered_map>

#include "si/db_access.h"

namespace zemta::dvb {
namespace {

// Answers which row of the events table holds a service's event, using hash maps filled by one
// query per service. For a look-up, current() first checks that the handle, table address and row
// count still match and drops the maps if they don't; load() then reads the service unless it is
// already held. Whoever writes a row reports it through eit_index_note, which keeps the maps and
// the expected row count in step, so the next look-up need not reload. One mutex guards the shared
// state, and the helpers count on their caller holding it.
struct ServiceEvents {
  std::unordered_map<int32_t, int32_t> by_event_id;  // event_id -> row id
  std::unordered_map<int32_t, int32_t> by_start;     // start_time -> row id
  // The reverse direction, so that an update can find the entries made under the row's former
  // event id and start time.
  std::unordered_map<int32_t, std::pair<int32_t, int32_t>> keys;  // row id -> (event_id, start)
};

// What is known of one database. The events table's address and row count
// tell whether someone else changed the table since (or whether the handle
// now holds another database).
struct DatabaseEvents {
  pemu_db_table *table = nullptr;
  uint32_t row_count = 0;
  std::unordered_map<int32_t, ServiceEvents> services;
};

// One database at a time: the handler writes the active provider's.
std::mutex g_mutex;
pemu_db *g_db = nullptr;
DatabaseEvents g_known;

pemu_db_table *events_table(pemu_db *db) {
  pemu_db_table *table = nullptr;
  if (pemu_db_get_table(db, "events", &table) != 0) return nullptr;
  return table;
}

uint32_t row_count_of(pemu_db_table *table) {
  pemu_mutex_lock(&table->mutex);
  uint32_t count = table->row_count;
  pemu_mutex_unlock(&table->mutex);
  return count;
}

DatabaseEvents *current(pemu_db *db) {
  pemu_db_table *table = events_table(db);
  if (!table) return nullptr;
  if (g_db != db) {
    g_known = DatabaseEvents();
    g_db = db;
  }
  DatabaseEvents &known = g_known;
  uint32_t count = row_count_of(table);
  if (known.table != table || known.row_count != count) {
    known.services.clear();
    known.table = table;
    known.row_count = count;
  }
  return &known;
}

ServiceEvents *load(pemu_db *db, DatabaseEvents &known, int32_t program_id) {
  auto found = known.services.find(program_id);
  if (found != known.services.end()) return &found->second;
  Query query;
  if (query.run(db, format("SELECT * FROM events WHERE events.fk_program_id = '%d';", program_id)) != 0)
    return nullptr;
  // Created only once the query has succeeded: a failed read is tried again on the next call,
  // while a service without events keeps an empty entry and is not queried again.
  ServiceEvents &events = known.services[program_id];
  while (query.next()) {
    int32_t row = query.i("id");
    int32_t event_id = query.i("event_id");
    int32_t start = query.i("start_time");
    // emplace keeps the first row read when an event id or start time repeats.
    events.by_event_id.emplace(event_id, row);
    events.by_start.emplace(start, row);
    events.keys[row] = {event_id, start};
  }
  return &events;
}

// Another row may have taken over the same key since, so the entry goes only while it still points
// at this row.
void erase_if_row(std::unordered_map<int32_t, int32_t> &map, int32_t key, int32_t row) {
  auto it = map.find(key);
  if (it != map.end() && it->second == row) map.erase(it);
}

}  // namespace

int32_t eit_index_find(pemu_db *db, int32_t program_id, int32_t event_id, int32_t start_time) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DatabaseEvents *known = current(db);
  if (!known) return -1;
  ServiceEvents *events = load(db, *known, program_id);
  if (!events) return -1;
  auto by_id = events->by_event_id.find(event_id);
  if (by_id != events->by_event_id.end()) return by_id->second;
  auto by_start = events->by_start.find(start_time);
  if (by_start != events->by_start.end()) return by_start->second;
  return -1;
}

void eit_index_note(pemu_db *db, int32_t program_id, int32_t row_id, int32_t event_id, int32_t start_time,
                    bool inserted) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_db != db) return;
  DatabaseEvents &known = g_known;
  // Counted before the comparison: with 10 rows known and one inserted, the table must report 11.
  // Finding 12 means another writer, and the maps are dropped.
  if (inserted) known.row_count++;
  pemu_db_table *table = events_table(db);
  if (!table || table != known.table || row_count_of(table) != known.row_count) {
    known.services.clear();
    known.table = table;
    known.row_count = table ? row_count_of(table) : 0;
    return;
  }
  auto service = known.services.find(program_id);
  // A service not loaded yet needs no update, as load() will read the new row with the rest.
  if (service == known.services.end()) return;
  ServiceEvents &events = service->second;
  auto old = events.keys.find(row_id);
  if (old != events.keys.end()) {
    erase_if_row(events.by_event_id, old->second.first, row_id);
    erase_if_row(events.by_start, old->second.second, row_id);
  }
  events.by_event_id[event_id] = row_id;
  events.by_start[start_time] = row_id;
  events.keys[row_id] = {event_id, start_time};
}

void eit_index_forget(pemu_db *db) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (db && g_db != db) return;
  g_known = DatabaseEvents();
  g_db = nullptr;
}

}  // namespace zemta::dvb
