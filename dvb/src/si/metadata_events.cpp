// Programme-event queries, answered from a one-event cache that holds the
// texts in the preferred language.
#include <mutex>
#include <string>

#include <zemta/pemu_runtime.h>

#include "dvb/dvb_metadata.h"
#include "si/db_access.h"
#include "si/metadata_common.h"
#include "si/psi_internal.h"

namespace zemta::dvb {
namespace {

// The event looked up last: answers only for the same database, id and
// preferred language; emptied when a look-up finds no row.
struct EventCache {
  pemu_db *db = nullptr;
  pemu_db_table *table = nullptr;
  int32_t id = -1;
  std::string language;
  int32_t start_time = 0;
  int32_t end_time = 0;
  int32_t parental_rating = 0;
  char start_text[PEMU_DATE_TIME_STR_SIZE] = "";
  char end_text[PEMU_DATE_TIME_STR_SIZE] = "";
  std::string name;
  std::string description;
};

std::mutex g_event_mutex;
EventCache g_event;

pemu_db_table *events_table(pemu_db *db) {
  pemu_db_table *table = nullptr;
  if (pemu_db_get_table(db, "events", &table) != 0) return nullptr;
  return table;
}

// The texts in the preferred language, else those of the event's first
// text row (lowest id: an indexed look-up does not return rows in table
// order).
void load_texts(pemu_db *db, int32_t event_id, const std::string &preferred) {
  Query rows;
  if (rows.run(db, format("SELECT * FROM events_text WHERE events_text.fk_events_id = '%d';", event_id)) != 0) return;
  int32_t first_id = -1;
  while (rows.next()) {
    if (!preferred.empty() && rows.s("language_code").compare(0, 3, preferred) == 0) {
      g_event.name = rows.s("name");
      g_event.description = rows.s("description");
      return;
    }
    int32_t id = rows.i("id");
    if (first_id == -1 || id < first_id) {
      first_id = id;
      g_event.name = rows.s("name");
      g_event.description = rows.s("description");
    }
  }
}

// Fills the cache; false when the event has no row. Event lock held.
bool load_event(pemu_db *db, uint32_t event_id) {
  std::string preferred = preferred_language();
  pemu_db_table *table = events_table(db);
  if (table && g_event.db == db && g_event.table == table && g_event.id == static_cast<int32_t>(event_id) &&
      g_event.language == preferred)
    return true;
  g_event = EventCache();
  Query row;
  if (!table || row.run(db, format("SELECT * FROM events WHERE events.id = '%u';", event_id)) != 0 || !row.next())
    return false;
  g_event.db = db;
  g_event.table = table;
  g_event.id = static_cast<int32_t>(event_id);
  g_event.language = preferred;
  g_event.start_time = row.i("start_time");
  g_event.end_time = row.i("end_time");
  g_event.parental_rating = row.i("parental_rating");
  pemu_time_to_date_time_str(static_cast<uint32_t>(g_event.start_time), g_event.start_text);
  pemu_time_to_date_time_str(static_cast<uint32_t>(g_event.end_time), g_event.end_text);
  load_texts(db, g_event.id, preferred);
  return true;
}

template <typename Pick>
int answer(pemu_db *db, uint32_t event_id, void *out, Pick pick) {
  if (!out) return 1;
  std::lock_guard<std::mutex> lock(g_event_mutex);
  if (!load_event(db, event_id)) return 1;
  return pick(g_event, out);
}

int text_out(void *out, const std::string &text) {
  auto **slot = static_cast<char **>(out);
  *slot = nullptr;
  if (text.empty()) return 0;  // no text of that kind
  *slot = copy_text(text);
  return *slot ? 0 : 1;
}

int int_out(void *out, int32_t value) {
  *static_cast<int32_t *>(out) = value;
  return 0;
}

}  // namespace

void metadata_forget_event(pemu_db *db, int32_t event_id) {
  std::lock_guard<std::mutex> lock(g_event_mutex);
  if (g_event.db == db && (event_id == -1 || g_event.id == event_id)) g_event = EventCache();
}

}  // namespace zemta::dvb

using namespace zemta::dvb;

extern "C" {

PEMU_API int pemu_mpeg2_program_events_get(pemu_db *db, uint32_t service_id, uint32_t **ids, uint32_t *count) {
  hand_out_ids(row_ids(db, format("SELECT * FROM events WHERE events.fk_program_id = '%u';", service_id)), ids,
               count);
  return 0;
}

PEMU_API int pemu_mpeg2_program_event_name_get(pemu_db *db, uint32_t event_id, void *out) {
  return answer(db, event_id, out, [](const EventCache &e, void *o) { return text_out(o, e.name); });
}

PEMU_API int pemu_mpeg2_program_event_description_get(pemu_db *db, uint32_t event_id, void *out) {
  return answer(db, event_id, out, [](const EventCache &e, void *o) { return text_out(o, e.description); });
}

PEMU_API int pemu_mpeg2_program_event_start_time_get(pemu_db *db, uint32_t event_id, void *out) {
  return answer(db, event_id, out, [](const EventCache &e, void *o) { return int_out(o, e.start_time); });
}

PEMU_API int pemu_mpeg2_program_event_end_time_get(pemu_db *db, uint32_t event_id, void *out) {
  return answer(db, event_id, out, [](const EventCache &e, void *o) { return int_out(o, e.end_time); });
}

PEMU_API int pemu_mpeg2_program_event_start_time_string_get(pemu_db *db, uint32_t event_id, void *out) {
  return answer(db, event_id, out, [](const EventCache &e, void *o) { return text_out(o, e.start_text); });
}

PEMU_API int pemu_mpeg2_program_event_end_time_string_get(pemu_db *db, uint32_t event_id, void *out) {
  return answer(db, event_id, out, [](const EventCache &e, void *o) { return text_out(o, e.end_text); });
}

// Ratings 0x01 to 0x0F are the minimum age minus 3; higher ones are the
// broadcaster's own, so the text takes whatever number it holds.
PEMU_API int pemu_mpeg2_program_event_parental_rating_get(pemu_db *db, uint32_t event_id, void *out) {
  return answer(db, event_id, out, [](const EventCache &e, void *o) {
    std::string text = e.parental_rating != 0 ? std::to_string(static_cast<int64_t>(e.parental_rating) + 3) : "0";
    auto **slot = static_cast<char **>(o);
    *slot = copy_text(text);
    return *slot ? 0 : 1;
  });
}

PEMU_API void pemu_mpeg2_metadata_reset_event_cache(void) {
  std::lock_guard<std::mutex> lock(g_event_mutex);
  g_event = EventCache();
}

}  // extern "C"
