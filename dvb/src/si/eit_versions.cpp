// The cache belongs to one database at a time; asked about another one (or
// about a handle that now holds another database) it starts empty.
#include "si/eit_versions.h"

#include <map>
#include <mutex>
#include <tuple>

#include "dvb/dvb_si.h"
#include "si/db_access.h"
#include "si/eit_index.h"
#include "si/psi_internal.h"

namespace zemta::dvb {
namespace {

using Key = uint64_t;

// Remembers the last version of each EIT section in a map whose 64-bit key packs the five
// identifying fields side by side (16, 16, 16, 8 and 8 bits), so no two sections share a key.
// Reading and setting a version both start with own(), which empties the map when the handle or
// the address of the events table differs. After such a switch the map fills only through
// eit_version_set, until pemu_mpeg2_eit_versions_rebuild reads the stored events again. One mutex
// guards the cache, and own() and fill_from() need it held.
Key key_of(const SubTable &t) {
  return (static_cast<uint64_t>(t.transport_stream_id) << 48) | (static_cast<uint64_t>(t.original_network_id) << 32) |
         (static_cast<uint64_t>(t.service_id) << 16) | (static_cast<uint64_t>(t.table_id) << 8) | t.section_number;
}

struct Cache {
  pemu_db *db = nullptr;
  pemu_db_table *events = nullptr;
  std::map<Key, uint8_t> versions;
};

std::mutex g_mutex;
Cache g_cache;

pemu_db_table *events_table(pemu_db *db) {
  pemu_db_table *table = nullptr;
  // A null handle gives a null table, because the rebuild calls this before it tests the handle.
  if (!db || pemu_db_get_table(db, "events", &table) != 0) return nullptr;
  return table;
}

// Starts over when the database is not the one the cache was filled from.
void own(pemu_db *db) {
  pemu_db_table *events = events_table(db);
  if (g_cache.db == db && g_cache.events == events) return;
  g_cache.versions.clear();
  g_cache.db = db;
  g_cache.events = events;
}

// A failed query for one multiplex or program skips just that one, so the cache may end up partly
// filled.
void fill_from(pemu_db *db) {
  Query multiplexes;
  if (multiplexes.run(db, "SELECT * FROM multiplex;") != 0) return;
  while (multiplexes.next()) {
    int32_t multiplex_id = multiplexes.i("id");
    Query programs;
    if (programs.run(db, format("SELECT * FROM program WHERE program.fk_multiplex_id = %d;", multiplex_id)) != 0)
      continue;
    while (programs.next()) {
      Query events;
      if (events.run(db, format("SELECT * FROM events WHERE events.fk_program_id = %d;", programs.i("id"))) != 0)
        continue;
      int32_t previous_table = -1, previous_section = -1, previous_version = -1;
      while (events.next()) {
        int32_t table_id = events.i("table_id");
        int32_t section = events.i("section_number");
        // Keeps the low five bits, the width of the version field in a section, so values run from
        // 0 to 31.
        int32_t version = events.i("eit_version") & 0x1F;
        // Events of one section share these three values, so a run of such rows costs one map
        // write. Where rows of a section disagree, the last one read stays.
        if (table_id == previous_table && section == previous_section && version == previous_version) continue;
        previous_table = table_id;
        previous_section = section;
        previous_version = version;
        SubTable key{static_cast<uint16_t>(multiplexes.i("ts_id")), static_cast<uint16_t>(multiplexes.i("on_id")),
                     static_cast<uint16_t>(programs.i("program_number")), static_cast<uint8_t>(table_id),
                     static_cast<uint8_t>(section)};
        g_cache.versions[key_of(key)] = static_cast<uint8_t>(version);
      }
    }
  }
}

}  // namespace

bool eit_version_get(pemu_db *db, const SubTable &key, uint8_t *version) {
  std::lock_guard<std::mutex> lock(g_mutex);
  own(db);
  auto found = g_cache.versions.find(key_of(key));
  if (found == g_cache.versions.end()) return false;
  *version = found->second;
  return true;
}

void eit_version_set(pemu_db *db, const SubTable &key, uint8_t version) {
  std::lock_guard<std::mutex> lock(g_mutex);
  own(db);
  g_cache.versions[key_of(key)] = version;
}

}  // namespace zemta::dvb

using namespace zemta::dvb;

extern "C" {

PEMU_API int pemu_mpeg2_eit_versions_rebuild(pemu_db *db) {
  // Done before this lock is taken, so the two mutexes are not held together here.
  eit_index_forget(nullptr);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cache.versions.clear();
  g_cache.db = db;
  g_cache.events = events_table(db);
  if (!db) return 0;
  fill_from(db);
  const auto &versions = g_cache.versions;
  if (!versions.empty()) {
    Key first = versions.begin()->first;
    // Nine bytes per entry are the 8-byte key and the 1-byte version, without the map's own
    // overhead. The shifts undo key_of for the lowest key.
    DVB_LOG(kInfo, "events: eit subtable versions length %zu (%zu bytes): 0x%04x 0x%04x 0x%02x 0x%02x %d %d",
            versions.size(), versions.size() * 9, static_cast<unsigned>(first >> 48),
            static_cast<unsigned>((first >> 32) & 0xFFFF), static_cast<unsigned>((first >> 16) & 0xFFFF),
            static_cast<unsigned>((first >> 8) & 0xFF), static_cast<int>(first & 0xFF),
            versions.begin()->second);
  }
  return 0;
}

PEMU_API uint32_t pemu_mpeg2_eit_versions_count(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<uint32_t>(g_cache.versions.size());
}

}  // extern "C"
