// Tables of the provider database and the clean-ups the DVB task runs.
#include "dvb/dvb_schema.h"

#include <vector>

#include <zemta/pemu_debug.h>

#include "si/db_access.h"
#include "si/eit_index.h"
#include "si/psi_internal.h"

namespace {

using zemta::dvb::execute;
using zemta::dvb::format;
using zemta::dvb::Query;

constexpr uint32_t kParser = PEMU_DEBUG_CATEGORY_DVB_PARSER;
// In seconds, so one day.
constexpr uint32_t kOldEventAge = 86400;

// One string per array entry. Adjacent literals are joined, so the comma after each closing ");"
// is what separates two statements. The last entry holds several statements, and its indexes refer
// to events and events_text, which therefore have to come earlier in the list.
const char *const kSchemaStatements[] = {
    "CREATE TABLE state (fk_component_id UNSIGNED INTEGER,frequency UNSIGNED INTEGER,handle UNSIGNED INTEGER,"
    "psisi_timestamp INTEGER,time_offset INTEGER,file_location TEXT);",
    "CREATE TABLE program (id UNSIGNED INTEGER AUTOINCREMENT,fk_multiplex_id UNSIGNED INTEGER,program_number "
    "UNSIGNED INTEGER,pmt_pid UNSIGNED INTEGER,pcr_pid UNSIGNED INTEGER,service_type UNSIGNED "
    "INTEGER,logical_channel_number UNSIGNED INTEGER,channel_id TEXT,pmt_version UNSIGNED INTEGER,present UNSIGNED "
    "INTEGER,free_ca_mode UNSIGNED INTEGER,parental_rating UNSIGNED INTEGER,source_id UNSIGNED INTEGER);",
    "CREATE TABLE program_text (id UNSIGNED INTEGER AUTOINCREMENT,fk_program_id UNSIGNED INTEGER,language_code "
    "TEXT,name TEXT,provider_name TEXT);",
    "CREATE TABLE component_subtitling (id UNSIGNED INTEGER AUTOINCREMENT,fk_component_id UNSIGNED "
    "INTEGER,language_code TEXT,subtitling_type UNSIGNED INTEGER,composition_page_id UNSIGNED "
    "INTEGER,ancillary_page_id UNSIGNED INTEGER);",
    "CREATE TABLE component_teletext (id UNSIGNED INTEGER AUTOINCREMENT,fk_component_id UNSIGNED "
    "INTEGER,language_code TEXT,type UNSIGNED INTEGER,magazine_number UNSIGNED INTEGER,page_number UNSIGNED "
    "INTEGER);",
    "CREATE TABLE component (id UNSIGNED INTEGER AUTOINCREMENT,fk_program_id UNSIGNED INTEGER,component_tag "
    "UNSIGNED INTEGER,pid UNSIGNED INTEGER,stream_type UNSIGNED INTEGER,component_type UNSIGNED INTEGER,audio_type "
    "UNSIGNED INTEGER,present UNSIGNED INTEGER,language_code TEXT,description TEXT);",
    "CREATE TABLE multiplex (id UNSIGNED INTEGER AUTOINCREMENT,frequency UNSIGNED INTEGER,bandwidth UNSIGNED "
    "INTEGER,modulation INTEGER,symbolrate INTEGER,orbital_position INTEGER,hp_inner_fec_rate INTEGER,polarisation "
    "INTEGER,nw_id UNSIGNED INTEGER,cell_id UNSIGNED INTEGER,ts_id UNSIGNED INTEGER,on_id UNSIGNED "
    "INTEGER,eit_timestamp INTEGER,psi_timestamp INTEGER,pat_version UNSIGNED INTEGER,sdt_version UNSIGNED "
    "INTEGER,nit_version UNSIGNED INTEGER,quality UNSIGNED INTEGER,is_valid UNSIGNED INTEGER,mgt_version UNSIGNED "
    "INTEGER,vct_pid UNSIGNED INTEGER);",
    "CREATE TABLE multiplex_text (id UNSIGNED INTEGER AUTOINCREMENT,fk_multiplex_id UNSIGNED INTEGER,language_code "
    "TEXT,network_name TEXT);",
    "CREATE TABLE events (id UNSIGNED INTEGER AUTOINCREMENT,fk_program_id UNSIGNED INTEGER,event_id UNSIGNED "
    "INTEGER,start_time INTEGER,end_time INTEGER,parental_rating UNSIGNED INTEGER,running_status UNSIGNED "
    "INTEGER,eit_version UNSIGNED INTEGER,section_number UNSIGNED INTEGER,table_id UNSIGNED INTEGER);",
    "CREATE TABLE events_text (id UNSIGNED INTEGER AUTOINCREMENT,fk_events_id UNSIGNED INTEGER,language_code "
    "TEXT,name TEXT,description TEXT);",
    "CREATE TABLE atsc_mgt (id UNSIGNED INTEGER AUTOINCREMENT,fk_multiplex_id UNSIGNED INTEGER,eit_pid UNSIGNED "
    "INTEGER,ett_pid  UNSIGNED INTEGER,rtt_pid UNSIGNED INTEGER);CREATE INDEX events_id_index ON events (id);CREATE "
    "INDEX events_text_id_index ON events_text (id);CREATE INDEX events_text_fk_events_id_index ON events_text "
    "(fk_events_id);",
};

// Collects the ids first so that callers can delete rows without a query still open on the same
// table. A failed query sets *status to 1 and gives an empty list; success leaves *status as it
// was, so callers must start it at 0 and can pass it to several calls.
std::vector<int32_t> ids_of(pemu_db *db, const std::string &statement, int *status) {
  std::vector<int32_t> ids;
  Query query;
  if (query.run(db, statement) != 0) {
    *status = 1;
    return ids;
  }
  while (query.next()) ids.push_back(query.i("id"));
  return ids;
}

// The texts go first: if that fails, the event row stays and a later run can find it and try
// again. The metadata call is made in either case.
int delete_event(pemu_db *db, int32_t event_id) {
  int status = execute(db, format("DELETE FROM events_text WHERE events_text.fk_events_id = '%d';", event_id));
  if (status == 0) status = execute(db, format("DELETE FROM events WHERE events.id = '%d';", event_id));
  zemta::dvb::metadata_forget_event(db, event_id);
  return status;
}

// Removes the rows that refer to a component but not the component itself, so that _delete_program
// can clear the pages one component at a time and then drop all component rows with a single
// statement.
int delete_component_pages(pemu_db *db, int32_t component_id) {
  if (execute(db, format("DELETE FROM component_subtitling WHERE component_subtitling.fk_component_id = '%d';",
                         component_id)) != 0)
    return 1;
  return execute(db, format("DELETE FROM component_teletext WHERE component_teletext.fk_component_id = '%d';",
                            component_id));
}

int delete_component(pemu_db *db, int32_t component_id) {
  if (delete_component_pages(db, component_id) != 0) return 1;
  return execute(db, format("DELETE FROM component WHERE component.id = '%d';", component_id));
}

}  // namespace

extern "C" {

// The outcome of a statement is not examined: one that fails does not stop the ones after it, and
// the function returns 0 in any case. A result object, if one is handed out, has to be freed here.
PEMU_API int _create_esg_tables(pemu_db *db) {
  for (const char *statement : kSchemaStatements) {
    pemu_db_result *result = nullptr;
    pemu_db_execute(db, statement, &result);
    if (result) pemu_db_result_free(result);
  }
  return 0;
}

PEMU_API int dvb_purge_events_before(pemu_db *db, uint32_t now) {
  PEMU_LOG(kParser | PEMU_DEBUG_INFO, "Removing old events");
  // Computed in 64 bits so that a small clock value gives a negative limit instead of wrapping
  // around: now = 1000000 gives 913600, and now = 0 gives -86400, which matches no event with a
  // start time from 0 up.
  int64_t limit = static_cast<int64_t>(now) - kOldEventAge;
  int status = 0;
  // The start time decides, not the end time.
  std::vector<int32_t> old = ids_of(db, format("SELECT * FROM events WHERE events.start_time < '%lld';",
                                               static_cast<long long>(limit)), &status);
  for (int32_t id : old) {
    // The first event that cannot be deleted ends the run; those already deleted stay deleted.
    if (delete_event(db, id) != 0) return 1;
  }
  zemta::dvb::eit_index_forget(db);
  return status;
}

PEMU_API int _purge_old_events(pemu_db *db) { return dvb_purge_events_before(db, zemta::dvb::now_seconds()); }

PEMU_API int _purge_absent_programs(pemu_db *db) {
  // Every row that hangs off an absent program or component goes with it.
  int status = 0;
  // Programs come first and take their own components with them, so the second loop is left mostly
  // with components that vanished from programs still present. A failure is remembered in status,
  // but the remaining rows are still tried.
  for (int32_t program : ids_of(db, "SELECT * FROM program WHERE program.present = '0';", &status)) {
    if (_delete_program(db, program) != 0) status = 1;
  }
  for (int32_t component : ids_of(db, "SELECT * FROM component WHERE component.present = '0';", &status)) {
    if (delete_component(db, component) != 0) status = 1;
  }
  zemta::dvb::eit_index_forget(db);
  return status;
}

// Works from the leaves up: texts, component pages, components, events, and the program row last.
// Rows refer to their parent by id, so removing the parent early would leave children that no
// later run could reach through it.
PEMU_API int _delete_program(pemu_db *db, int32_t program_id) {
  int status = 0;
  if (execute(db, format("DELETE FROM program_text WHERE program_text.fk_program_id = '%d';", program_id)) != 0)
    return 1;
  std::vector<int32_t> components =
      ids_of(db, format("SELECT * FROM component WHERE component.fk_program_id = '%d';", program_id), &status);
  for (int32_t component : components) {
    if (delete_component_pages(db, component) != 0) return 1;
  }
  if (execute(db, format("DELETE FROM component WHERE component.fk_program_id = '%d';", program_id)) != 0) return 1;
  std::vector<int32_t> events =
      ids_of(db, format("SELECT * FROM events WHERE events.fk_program_id = '%d';", program_id), &status);
  for (int32_t event : events) {
    if (delete_event(db, event) != 0) return 1;
  }
  zemta::dvb::eit_index_forget(db);
  // If one of the id lists could not be read, some dependent rows may remain. The program row is
  // kept then, so the deletion can be repeated.
  if (status != 0) return 1;
  status = execute(db, format("DELETE FROM program WHERE program.id = '%d';", program_id));
  zemta::dvb::metadata_forget_service(db, program_id);
  return status;
}

// Deletes in the same order, dependents first. The multiplex row is reached only if its program
// list could be read and each program in it was deleted; otherwise it stays for another attempt.
PEMU_API int _delete_multiplex(pemu_db *db, int32_t multiplex_id) {
  int status = 0;
  std::vector<int32_t> programs =
      ids_of(db, format("SELECT * FROM program WHERE program.fk_multiplex_id = '%d';", multiplex_id), &status);
  for (int32_t program : programs) {
    if (_delete_program(db, program) != 0) return 1;
  }
  if (status != 0) return 1;
  if (execute(db, format("DELETE FROM multiplex_text WHERE multiplex_text.fk_multiplex_id = '%d';", multiplex_id)) !=
      0)
    return 1;
  return execute(db, format("DELETE FROM multiplex WHERE multiplex.id = '%d';", multiplex_id));
}

// Gives programs without a name a made-up one from frequency and program number. Returns 1 if the
// multiplex is unknown or a query fails, and 0 also when there was nothing to do.
PEMU_API int _name_unnamed_programs(pemu_db *db, int32_t multiplex_id) {
  if (multiplex_id == -1) return 1;
  Query multiplex;
  if (multiplex.run(db, format("SELECT * FROM multiplex WHERE multiplex.id = '%d';", multiplex_id)) != 0 ||
      !multiplex.next())
    return 1;
  // -1 is the value insert_multiplex writes, so any other value means a service description table
  // has been stored and the names are left to it.
  if (multiplex.i("sdt_version") != -1) return 0;
  // The stored frequency is in kHz and the division drops the rest: 482167 becomes 482, and
  // program 3 is then named "482_3".
  int32_t megahertz = multiplex.i("frequency") / 1000;
  Query programs;
  if (programs.run(db, format("SELECT * FROM program WHERE program.fk_multiplex_id = '%d';", multiplex_id)) != 0)
    return 1;
  while (programs.next()) {
    int32_t id = programs.i("id");
    int32_t number = programs.i("program_number");
    Query texts;
    if (texts.run(db, format("SELECT * FROM program_text WHERE program_text.fk_program_id = '%d';", id)) != 0)
      return 1;
    // Only the first text row is looked at. No row at all leads to an insert, an empty name to an
    // update, and a program that has a name is left alone.
    if (!texts.next()) {
      execute(db, format("INSERT INTO program_text (fk_program_id, name, language_code) VALUES ('%d', '%d_%d', "
                         "'XXX');",
                         id, megahertz, number));
    } else if (texts.s("name").empty()) {
      // The update goes by program id, so it sets the name and language in all text rows of the
      // program, not just the one examined.
      execute(db, format("UPDATE program_text SET name='%d_%d', language_code='XXX' WHERE "
                         "program_text.fk_program_id='%d';",
                         megahertz, number, id));
    }
  }
  return 0;
}

}  // extern "C"
