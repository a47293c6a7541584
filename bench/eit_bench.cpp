// A 7-day schedule for 30 services (about 6,000 events) through the EIT
// handler into a provider database: cold (empty database) and warm (the
// whole schedule again with a new version, so every event is compared and
// some texts change), at 1x, 2x, 4x and 8x the events; time per event must
// stay flat. The anchor is SQLite (in memory, one transaction) with the
// provider database's tables and indexes, fed by the same section parsing
// and text decoding and doing the same look-ups: as statement texts, as the
// handler issues them ("sqlite"), and with prepared statements as the
// ceiling ("sqlite_prepared"). Last, fetching every event's name,
// description and times for the 30 services through the client API,
// against one SQLite join per service.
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
#include "dvb/dvb_esg.h"
#include "ratio_reporter.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"
#include "zemta/zemta.h"

namespace {

// A smoke run takes three services.
const int kServices = zemta_bench::full_or_smoke(30, 3);
// Seven days are 604800 seconds, so 200 events are 3024 seconds (50 minutes 24 seconds) apart. The
// scale multiplies the number of events and shortens this spacing; the week stays the same.
constexpr int kEventsPerService = 200;  // 7 days of 50-minute events
// A service has 200 / 8 = 25 sections at scale 1 and 200 at scale 8. Eight events with these texts
// take under 800 bytes, well inside the 12-bit section length.
constexpr int kEventsPerSection = 8;
// Start of event 0 in Unix seconds. It falls at 08:00:00 UTC, so the first start time is coded as
// 08 00 00.
constexpr uint32_t kBase = 1797235200;
// 0x233A is 9018, the on_id written as text in both databases' multiplex rows. Change them
// together, or the SQLite look-up by ts_id and on_id finds no multiplex.
constexpr uint16_t kTs = 1, kOn = 0x233A;

using Bytes = std::vector<uint8_t>;

// Keeps the low eight bits only, which put16 relies on for its second byte.
void put8(Bytes &b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
// High byte first, the byte order of MPEG-2 section fields.
void put16(Bytes &b, uint32_t v) {
  put8(b, v >> 8);
  put8(b, v);
}
// Two decimal digits in one byte, so 50 becomes 0x50. The value must be below 100.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// EIT schedule sections of every service; version and a text variant let
// the warm run change what it carries.
std::vector<Bytes> schedule(int scale, uint8_t version) {
  std::vector<Bytes> sections;
  int per_service = kEventsPerService * scale;
  // Divides without remainder at the scales main() uses: 3024, 1512, 756 and 378 seconds. It is
  // also the event's duration, so the events follow each other without gaps or overlaps.
  uint32_t spacing = 7 * 86400 / per_service;
  for (int s = 0; s < kServices; ++s) {
    // index counts a service's sections from 0 and gives both the section number and the table id
    // below.
    for (int first = 0, index = 0; first < per_service; first += kEventsPerSection, ++index) {
      Bytes body;
      for (int e = first; e < first + kEventsPerSection && e < per_service; ++e) {
        // Start times depend only on the event number, so all services carry the same times and
        // names and differ only in service id.
        uint32_t start = kBase + e * spacing;
        std::string name = "Programme " + std::to_string(e);
        // The leading 0x05 selects ISO 8859-9 in DVB text, where 0xE4 is an a with diaeresis. It
        // is a literal of its own because the F of "Folge" is a hex digit and would be read as
        // part of the escape. In version 2 every tenth event says "neu", which makes 20 changed
        // texts per 200 events.
        std::string text = std::string("\x05") + "Folge " + std::to_string(e) + ": Ein Abend mit G\xE4sten, " +
                           (version > 1 && e % 10 == 0 ? "neu" : "Wiederholung") + " aus dem Archiv.";
        // A short event descriptor: tag, length, language, then name and text, each with a length
        // byte before it. The length is 0 until the texts are in.
        Bytes descriptor{0x4D, 0, 'd', 'e', 'u'};
        put8(descriptor, name.size());
        descriptor.insert(descriptor.end(), name.begin(), name.end());
        put8(descriptor, text.size());
        descriptor.insert(descriptor.end(), text.begin(), text.end());
        // The length leaves out the tag and length bytes themselves. Event 5 has an 11-byte name
        // and a 60-byte text, so the descriptor is 78 bytes and this byte is 76. It must stay
        // within 255 if the texts grow.
        descriptor[1] = static_cast<uint8_t>(descriptor.size() - 2);
        put16(body, e);
        // The date is a Modified Julian Date, and 40587 is the day of the Unix epoch. Event 0 is
        // on day 20801, so 61388 is written.
        put16(body, start / 86400 + 40587);
        uint32_t rest = start % 86400;
        put8(body, bcd(rest / 3600));
        put8(body, bcd(rest / 60 % 60));
        put8(body, bcd(rest % 60));
        // The duration as BCD hours, minutes and seconds: 3024 seconds give 00 50 24.
        put8(body, bcd(spacing / 3600));
        put8(body, bcd(spacing / 60 % 60));
        put8(body, bcd(spacing % 60));
        // The top three bits hold running status 4, the same value that Sqlite::store_event
        // writes. The free CA bit is 0 and the low 12 bits are the length of the descriptor loop.
        put16(body, 0x8000 | descriptor.size());
        body.insert(body.end(), descriptor.begin(), descriptor.end());
      }
      // Section numbers have eight bits, so after 256 sections the schedule goes on in the next
      // table id. At scale 8 a service has 200 sections and stays in 0x50.
      uint8_t table_id = static_cast<uint8_t>(0x50 + index / 256);
      Bytes section;
      put8(section, table_id);
      // The length counts what follows this field: 11 more header bytes, the events and the 4 CRC
      // bytes. With the 3 bytes up to here the header is 14 bytes, which is where sqlite_feed
      // starts reading events.
      put16(section, 0xB000 | (11 + body.size() + 4));
      // Matches the program_number of the rows inserted into both databases; a service without
      // such a row has no program to attach its events to.
      put16(section, 0x100 + s);
      // The version sits in bits 1 to 5, and bit 0 marks the section as currently valid. Version 2
      // gives 0xC5, from which sqlite_feed gets (0xC5 >> 1) & 0x1F = 2.
      put8(section, 0xC1 | (version << 1));
      put8(section, index % 256);
      put8(section, 0xFF);
      put16(section, kTs);
      put16(section, kOn);
      put8(section, 0xFF);
      put8(section, 0x5F);
      section.insert(section.end(), body.begin(), body.end());
      // Zero bytes take the place of the CRC so that the section has its full length. sqlite_feed
      // leaves the last four bytes out of its event walk.
      section.insert(section.end(), 4, 0);
      sections.push_back(std::move(section));
    }
  }
  return sections;
}

// ---- Ours -------------------------------------------------------------------

pemu_db *provider_database() {
  // Sets up what the schedule refers to before any section arrives: the one multiplex and a
  // program row per service. The caller owns the returned database and closes it.
  pemu_db *db = nullptr;
  pemu_db_open("/tmp/eit-bench-1.dat", &db, 2, 1);
  _create_esg_tables(db);
  pemu_db_result *result = nullptr;
  pemu_db_execute(db,
                  "INSERT INTO multiplex (frequency, bandwidth, ts_id, on_id, pat_version, sdt_version, nit_version) "
                  "VALUES ('506000', '8000', '1', '9018', '1', '1', '1');",
                  &result);
  // The same result pointer is reused for the next statement, so each result is freed before it is
  // overwritten.
  pemu_db_result_free(result);
  for (int s = 0; s < kServices; ++s) {
    std::string insert = "INSERT INTO program (fk_multiplex_id, program_number, pmt_pid, service_type, present, "
                         "free_ca_mode, pmt_version) VALUES ('1', '" +
                         std::to_string(0x100 + s) + "', '256', '2', '1', '0', '1');";
    pemu_db_execute(db, insert.c_str(), &result);
    pemu_db_result_free(result);
  }
  // Called once the program rows exist and before the first section is fed. The callers make the
  // matching call with nullptr before they close the database.
  pemu_mpeg2_eit_versions_rebuild(db);
  return db;
}

// The tuner state that goes with the rows of provider_database(): the same frequency, multiplex
// row 1 and the ids carried in the sections. The fields are set last because the memset would wipe
// them.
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

// Hands the sections straight to the section handler on PID 0x12, the EIT PID, with no
// demultiplexer in between. One fresh state serves all sections of a call, so a warm run's second
// feed does not inherit the first one's.
void feed(pemu_db *db, const std::vector<Bytes> &sections) {
  mpeg2_multiplex_state state = frontend_state();
  for (const Bytes &section : sections)
    dvb_psi(section.data(), db, &state, static_cast<uint32_t>(section.size()), DVB_NETWORK_TERRESTRIAL, 0x12, nullptr);
}

// Times feed() alone. Sections are built once before the loop, and each iteration gets a newly set
// up database while the clock is stopped. A warm run also loads version 1 off the clock, so only
// the change to version 2 is measured.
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
    // Goes before the close, while the database handle is still valid.
    pemu_mpeg2_eit_versions_rebuild(nullptr);
    pemu_db_close(db);
    state.ResumeTiming();
  }
  // Counts events, not sections, so the rates at different scales compare directly: 30 services at
  // scale 8 make 48000 items per iteration.
  state.SetItemsProcessed(state.iterations() * kServices * kEventsPerService * scale);
}

// The guide as a client reads it: zemta_* calls on a provider slot that
// carries the DVB guide interface and the database.
void ours_fetch(benchmark::State &state) {
  // The guide is stored once, before timing starts; the loop only reads it.
  pemu_db *db = provider_database();
  feed(db, schedule(1, 1));
  static pemu_esg_interface esg{};
  dvb_esg_interface_fill(&esg);
  // The slot refers to the interface and the database by pointer, so both must stay in place until
  // the loop has ended.
  zemta_provider_slot slot{};
  slot.kind = ZEMTA_SLOT_KIND_PROVIDER;
  slot.provider_id = 1;
  slot.esg = &esg;
  slot.database = db;
  size_t bytes = 0;
  for (auto _ : state) {
    // Runs inside the timed loop, so its cost is part of each pass over the guide.
    pemu_mpeg2_metadata_init_state();
    // These are row ids of the program table, which start at 1, not the service ids from 0x100
    // that the sections carry.
    for (int s = 1; s <= kServices; ++s) {
      zemta_esg_object service{ZEMTA_OBJECT_SERVICE, static_cast<uint32_t>(s), &slot};
      zemta_esg_object *events = nullptr;
      uint32_t count = 0;
      zemta_program_events_get(&service, &events, &count);
      for (uint32_t i = 0; i < count; ++i) {
        // Both start as null so that the length sum and the frees below have a defined value to
        // test even when no string comes back.
        char *name = nullptr, *description = nullptr;
        int32_t start = 0, end = 0;
        zemta_attribute_get_str(&events[i], ZEMTA_ATTRIBUTE_NAME, &name);
        zemta_attribute_get_str(&events[i], ZEMTA_ATTRIBUTE_DESCRIPTION, &description);
        zemta_attribute_get_int(&events[i], ZEMTA_ATTRIBUTE_START_TIME, &start);
        zemta_attribute_get_int(&events[i], ZEMTA_ATTRIBUTE_END_TIME, &end);
        // Adds up everything that was read, so that the compiler cannot drop the calls as unused.
        // The sum itself means nothing.
        bytes += (name ? std::strlen(name) : 0) + (description ? std::strlen(description) : 0) + end - start;
        pemu_mem_free(name);
        pemu_mem_free(description);
      }
      // The event array belongs to the caller, and is freed only after the last attribute call
      // that points into it.
      pemu_mem_free(events);
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kServices * kEventsPerService);
  pemu_mpeg2_eit_versions_rebuild(nullptr);
  pemu_db_close(db);
}

// ---- SQLite ---------------------------------------------------------------------

// The provider database's tables and indexes (an autoincrement id is the
// row id).
const char kSqliteSchema[] =
    "CREATE TABLE state (fk_component_id INTEGER,frequency INTEGER,handle INTEGER,psisi_timestamp INTEGER,"
    "time_offset INTEGER,file_location TEXT);"
    "CREATE TABLE program (id INTEGER PRIMARY KEY,fk_multiplex_id INTEGER,program_number INTEGER,pmt_pid INTEGER,"
    "pcr_pid INTEGER,service_type INTEGER,logical_channel_number INTEGER,channel_id TEXT,pmt_version INTEGER,"
    "present INTEGER,free_ca_mode INTEGER,parental_rating INTEGER,source_id INTEGER);"
    "CREATE TABLE program_text (id INTEGER PRIMARY KEY,fk_program_id INTEGER,language_code TEXT,name TEXT,"
    "provider_name TEXT);"
    "CREATE TABLE component_subtitling (id INTEGER PRIMARY KEY,fk_component_id INTEGER,language_code TEXT,"
    "subtitling_type INTEGER,composition_page_id INTEGER,ancillary_page_id INTEGER);"
    "CREATE TABLE component_teletext (id INTEGER PRIMARY KEY,fk_component_id INTEGER,language_code TEXT,type "
    "INTEGER,magazine_number INTEGER,page_number INTEGER);"
    "CREATE TABLE component (id INTEGER PRIMARY KEY,fk_program_id INTEGER,component_tag INTEGER,pid INTEGER,"
    "stream_type INTEGER,component_type INTEGER,audio_type INTEGER,present INTEGER,language_code TEXT,description "
    "TEXT);"
    "CREATE TABLE multiplex (id INTEGER PRIMARY KEY,frequency INTEGER,bandwidth INTEGER,modulation INTEGER,"
    "symbolrate INTEGER,orbital_position INTEGER,hp_inner_fec_rate INTEGER,polarisation INTEGER,nw_id INTEGER,"
    "cell_id INTEGER,ts_id INTEGER,on_id INTEGER,eit_timestamp INTEGER,psi_timestamp INTEGER,pat_version INTEGER,"
    "sdt_version INTEGER,nit_version INTEGER,quality INTEGER,is_valid INTEGER,mgt_version INTEGER,vct_pid INTEGER);"
    "CREATE TABLE multiplex_text (id INTEGER PRIMARY KEY,fk_multiplex_id INTEGER,language_code TEXT,network_name "
    "TEXT);"
    "CREATE TABLE events (id INTEGER PRIMARY KEY,fk_program_id INTEGER,event_id INTEGER,start_time INTEGER,"
    "end_time INTEGER,parental_rating INTEGER,running_status INTEGER,eit_version INTEGER,section_number INTEGER,"
    "table_id INTEGER);"
    "CREATE TABLE events_text (id INTEGER PRIMARY KEY,fk_events_id INTEGER,language_code TEXT,name TEXT,"
    "description TEXT);"
    "CREATE TABLE atsc_mgt (id INTEGER PRIMARY KEY,fk_multiplex_id INTEGER,eit_pid INTEGER,ett_pid INTEGER,"
    "rtt_pid INTEGER);"
    "CREATE INDEX events_id_index ON events (id);"
    "CREATE INDEX events_text_id_index ON events_text (id);"
    "CREATE INDEX events_text_fk_events_id_index ON events_text (fk_events_id);";

// Column positions of "SELECT *".
enum { kMultiplexTsId = 10, kMultiplexOnId = 11 };
// These positions follow the column order in kSqliteSchema. A column inserted there shifts them
// without any compile error.
enum { kProgramId = 0, kProgramMultiplex = 1 };
enum { kEventId = 0, kEventEventId = 2, kEventStart = 3, kEventEnd = 4, kEventVersion = 7, kEventSection = 8,
       kEventTable = 9 };
enum { kTextId = 0, kTextLanguage = 2, kTextName = 3, kTextDescription = 4 };

// Either issues every statement as text, as the handler does, or binds
// values to statements prepared once.
struct Sqlite {
  sqlite3 *db = nullptr;
  bool prepared = false;
  // Filled only when prepared is true. In text mode they stay null, and the look-ups compile a
  // statement per call instead.
  sqlite3_stmt *find_multiplex = nullptr, *find_program = nullptr, *service_events = nullptr,
               *event_row = nullptr, *update_event = nullptr, *insert_event = nullptr, *text_rows = nullptr,
               *insert_text = nullptr, *update_text = nullptr;
  // Per service: event_id and start time to row id, as our handler keeps.
  std::unordered_map<int, std::unordered_map<int, int64_t>> by_event_id, by_start;
  // Programs whose stored events have been read into the two maps, including those that had none.
  std::unordered_map<int, bool> loaded;

  // Creates the same multiplex and program rows as provider_database(). The tables must exist
  // before the statements are prepared, as SQLite resolves table and column names while compiling.
  // Values quoted as text become integers through the columns' INTEGER affinity.
  explicit Sqlite(bool use_prepared) : prepared(use_prepared) {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, kSqliteSchema, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "INSERT INTO multiplex (frequency, bandwidth, ts_id, on_id, pat_version, sdt_version, "
                     "nit_version) VALUES ('506000', '8000', '1', '9018', '1', '1', '1');",
                 nullptr, nullptr, nullptr);
    for (int s = 0; s < kServices; ++s) {
      std::string insert = "INSERT INTO program (fk_multiplex_id, program_number, pmt_pid, service_type, present, "
                           "free_ca_mode, pmt_version) VALUES ('1', '" +
                           std::to_string(0x100 + s) + "', '256', '2', '1', '0', '1');";
      sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr);
    }
    if (!prepared) return;
    prepare(&find_multiplex, "SELECT * FROM multiplex WHERE multiplex.ts_id = ?;");
    prepare(&find_program, "SELECT * FROM program WHERE program.program_number = ?;");
    prepare(&service_events, "SELECT * FROM events WHERE events.fk_program_id = ?;");
    prepare(&event_row, "SELECT * FROM events WHERE events.id = ?;");
    // The placeholders are numbered by position, so store_event must bind in exactly this order.
    // Here table_id comes before section_number; in the insert below it comes after.
    prepare(&update_event, "UPDATE events SET running_status = ?, parental_rating = ?, start_time = ?, end_time = ?, "
                           "eit_version = ?, table_id = ?, section_number = ?, event_id = ? WHERE events.id = ?;");
    prepare(&insert_event, "INSERT INTO events (fk_program_id, event_id, start_time, end_time, parental_rating, "
                           "running_status, eit_version, section_number, table_id) VALUES (?,?,?,?,?,?,?,?,?);");
    prepare(&text_rows, "SELECT * FROM events_text WHERE events_text.fk_events_id = ?;");
    prepare(&insert_text, "INSERT INTO events_text (fk_events_id, language_code, name, description) VALUES "
                          "(?,?,?,?);");
    prepare(&update_text, "UPDATE events_text SET language_code = ?, name = ?, description = ? WHERE "
                          "events_text.id = ?;");
  }
  // Statements go first, because sqlite3_close refuses to close a connection that still has some.
  // Finalizing a null statement does nothing, so text mode needs no check.
  ~Sqlite() {
    for (sqlite3_stmt *s : {find_multiplex, find_program, service_events, event_row, update_event, insert_event,
                            text_rows, insert_text, update_text})
      sqlite3_finalize(s);
    sqlite3_close(db);
  }
  void prepare(sqlite3_stmt **statement, const char *sql) { sqlite3_prepare_v2(db, sql, -1, statement, nullptr); }

  // The statement to step: the prepared one with its values bound, or the
  // text compiled now. Finished by done().
  sqlite3_stmt *text(char *sql) {
    // Takes over a string made by sqlite3_mprintf and frees it with SQLite's own allocator. The
    // compiled statement does not need the text any more.
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    sqlite3_free(sql);
    return statement;
  }
  void done(sqlite3_stmt *statement) {
    // A prepared statement must be reset before it can be bound again. Clearing its bindings also
    // drops the pointers to the caller's strings, which were bound without a copy.
    if (prepared) {
      sqlite3_reset(statement);
      sqlite3_clear_bindings(statement);
    } else {
      sqlite3_finalize(statement);
    }
  }
  void bind(sqlite3_stmt *statement, std::initializer_list<int64_t> values) {
    // SQLite numbers parameters from 1.
    int at = 1;
    for (int64_t value : values) sqlite3_bind_int64(statement, at++, value);
  }

  // The query selects by transport stream id alone and the loop compares the original network id,
  // stopping at the first match. Returns -1 when there is none.
  int64_t multiplex_of(int ts, int on) {
    sqlite3_stmt *st = find_multiplex;
    if (prepared) bind(st, {ts});
    else st = text(sqlite3_mprintf("SELECT * FROM multiplex WHERE multiplex.ts_id = '%d';", ts));
    int64_t id = -1;
    while (id == -1 && sqlite3_step(st) == SQLITE_ROW)
      if (sqlite3_column_int(st, kMultiplexOnId) == on) id = sqlite3_column_int64(st, 0);
    done(st);
    return id;
  }

  // Searches by service id and then checks the multiplex, since a service id is not unique across
  // multiplexes. Returns -1 when nothing matches.
  int program_of(int service, int64_t multiplex) {
    sqlite3_stmt *st = find_program;
    if (prepared) bind(st, {service});
    else st = text(sqlite3_mprintf("SELECT * FROM program WHERE program.program_number = '%d';", service));
    int id = -1;
    while (id == -1 && sqlite3_step(st) == SQLITE_ROW)
      if (sqlite3_column_int64(st, kProgramMultiplex) == multiplex) id = sqlite3_column_int(st, kProgramId);
    done(st);
    return id;
  }

  // Fills the maps from the database on the first event of a service; after that store_event adds
  // each new row itself. On an empty database the query finds nothing, but the service still
  // counts as loaded and is not queried again.
  void load_service(int program) {
    if (loaded[program]) return;
    loaded[program] = true;
    sqlite3_stmt *st = service_events;
    if (prepared) bind(st, {program});
    else st = text(sqlite3_mprintf("SELECT * FROM events WHERE events.fk_program_id = '%d';", program));
    while (sqlite3_step(st) == SQLITE_ROW) {
      int64_t row = sqlite3_column_int64(st, kEventId);
      by_event_id[program].emplace(sqlite3_column_int(st, kEventEventId), row);
      by_start[program].emplace(sqlite3_column_int(st, kEventStart), row);
    }
    done(st);
  }

  // Finds the event's text in this language and then does one of three things: nothing if name and
  // description are equal, an update if they differ, an insert if there is no such row. A new
  // event cannot have a text yet, so it skips the search.
  void store_text(int64_t row, const char *language, const std::string &name, const std::string &description,
                  bool new_event) {
    int64_t id = -1;
    bool same = false;
    if (!new_event) {
      sqlite3_stmt *st = text_rows;
      if (prepared) bind(st, {row});
      else st = text(sqlite3_mprintf("SELECT * FROM events_text WHERE events_text.fk_events_id = '%lld';",
                                     static_cast<long long>(row)));
      while (id == -1 && sqlite3_step(st) == SQLITE_ROW) {
        if (std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, kTextLanguage)), language) != 0)
          continue;
        id = sqlite3_column_int64(st, kTextId);
        // The compared pointers belong to the statement and are valid only until it is stepped or
        // finished, so the comparison is done here and only its result is kept.
        same = name == reinterpret_cast<const char *>(sqlite3_column_text(st, kTextName)) &&
               description == reinterpret_cast<const char *>(sqlite3_column_text(st, kTextDescription));
      }
      done(st);
    }
    if (same) return;
    sqlite3_stmt *st;
    if (id != -1) {
      st = update_text;
      if (prepared) {
        // SQLITE_STATIC makes no copy. The strings must outlive the step and done() at the end of
        // the function, which they do as the caller's arguments.
        sqlite3_bind_text(st, 1, language, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, description.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 4, id);
      } else {
        // %Q adds the quotes and doubles any quote inside the text, so an apostrophe in a title
        // cannot end the SQL string early.
        st = text(sqlite3_mprintf("UPDATE events_text SET language_code = %Q, name = %Q, description = %Q WHERE "
                                  "events_text.id = '%lld';",
                                  language, name.c_str(), description.c_str(), static_cast<long long>(id)));
      }
    } else {
      st = insert_text;
      if (prepared) {
        sqlite3_bind_int64(st, 1, row);
        sqlite3_bind_text(st, 2, language, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 4, description.c_str(), -1, SQLITE_STATIC);
      } else {
        st = text(sqlite3_mprintf("INSERT INTO events_text (fk_events_id, language_code, name, description) "
                                  "VALUES ('%lld', %Q, %Q, %Q);",
                                  static_cast<long long>(row), language, name.c_str(), description.c_str()));
      }
    }
    sqlite3_step(st);
    done(st);
  }

  // True when the stored row differs from the event.
  bool event_differs(int64_t row, uint32_t start, uint32_t end, int eit_version, int table, int section,
                     int event_id) {
    // A row that is no longer there leaves same false and so counts as different.
    sqlite3_stmt *st = event_row;
    if (prepared) bind(st, {row});
    else st = text(sqlite3_mprintf("SELECT * FROM events WHERE events.id = '%lld';", static_cast<long long>(row)));
    bool same = false;
    if (sqlite3_step(st) == SQLITE_ROW)
      same = sqlite3_column_int(st, kEventStart) == static_cast<int>(start) &&
             sqlite3_column_int(st, kEventEnd) == static_cast<int>(end) &&
             sqlite3_column_int(st, kEventVersion) == eit_version && sqlite3_column_int(st, kEventTable) == table &&
             sqlite3_column_int(st, kEventSection) == section && sqlite3_column_int(st, kEventEventId) == event_id;
    done(st);
    return !same;
  }

  void store_event(int program, int event_id, uint32_t start, uint32_t end, int version, int table, int section,
                   const std::string &name, const std::string &description) {
    // The maps must be loaded before the look-up, or stored events would be taken for new ones and
    // inserted twice.
    load_service(program);
    int64_t row = -1;
    auto &ids = by_event_id[program];
    auto &starts = by_start[program];
    // The event id decides first. Only an id not yet known falls back to the start time, so an
    // event renumbered at the same time takes over the existing row.
    if (ids.count(event_id)) row = ids[event_id];
    else if (starts.count(start)) row = starts[start];
    // Puts the table id above the version, so equal versions in two tables differ: table 0x50,
    // version 1 gives 0x50000001. In a warm run the new version makes each event row differ and be
    // updated, while only one text in ten is rewritten.
    int eit_version = (table << 24) + version;
    bool new_event = row == -1;
    if (!new_event) {
      if (event_differs(row, start, end, eit_version, table, section, event_id)) {
        sqlite3_stmt *st = update_event;
        if (prepared) {
          bind(st, {4, 0, start, end, eit_version, table, section, event_id, row});
        } else {
          st = text(sqlite3_mprintf("UPDATE events SET running_status = '%d', parental_rating = '%d', start_time = "
                                    "'%u', end_time = '%u', eit_version = '%d', table_id = '%d', section_number = "
                                    "'%d', event_id = '%d' WHERE events.id = '%lld';",
                                    4, 0, start, end, eit_version, table, section, event_id,
                                    static_cast<long long>(row)));
        }
        sqlite3_step(st);
        done(st);
      }
    } else {
      sqlite3_stmt *st = insert_event;
      if (prepared) {
        bind(st, {program, event_id, start, end, 0, 4, eit_version, section, table});
      } else {
        st = text(sqlite3_mprintf("INSERT INTO events (fk_program_id, event_id, start_time, end_time, "
                                  "parental_rating, running_status, eit_version, section_number, table_id) VALUES "
                                  "('%d', '%d', '%u', '%u', '%d', '%d', '%d', '%d', '%d');",
                                  program, event_id, start, end, 0, 4, eit_version, section, table));
      }
      sqlite3_step(st);
      done(st);
      // Read before store_text, whose own insert would replace the last row id.
      row = sqlite3_last_insert_rowid(db);
      ids[event_id] = row;
      starts[start] = row;
    }
    store_text(row, "deu", name, description, new_event);
  }
};

// Uses the same text decoder as the DVB code, so that both sides pay for decoding. The decoder's
// buffer is copied and freed here, and a null result becomes an empty string.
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
  // One transaction around all sections spares SQLite a commit per statement.
  sqlite3_exec(lite.db, "BEGIN;", nullptr, nullptr, nullptr);
  // Version last stored for each section, kept for this call only. A repeated section with the
  // same version is skipped, but a warm run's second call starts with an empty map.
  std::unordered_map<uint64_t, int> versions;
  for (const Bytes &s : sections) {
    int table = s[0], version = (s[5] >> 1) & 0x1F, section = s[6];
    int service = (s[3] << 8) | s[4], ts = (s[8] << 8) | s[9], on = (s[10] << 8) | s[11];
    int64_t multiplex = lite.multiplex_of(ts, on);
    // Packs the ids into separate bit ranges: ts from bit 48, on from 32, service from 16, table
    // from 8, section from 0. Service 0x100, table 0x50, section 3 has 0x01005003 as its low half.
    uint64_t key = (static_cast<uint64_t>(ts) << 48) | (static_cast<uint64_t>(on) << 32) | (service << 16) |
                   (table << 8) | section;
    auto known = versions.find(key);
    if (known != versions.end() && known->second == version) continue;
    int program = lite.program_of(service, multiplex);
    // Leaves out the four CRC bytes, so that they are not read as the start of an event.
    size_t end = s.size() - 4;
    // Events start after the 14-byte header, and each has 12 fixed bytes before its descriptors.
    // The condition stops the walk when fewer than that remain.
    for (size_t at = 14; at + 12 <= end;) {
      int event_id = (s[at] << 8) | s[at + 1];
      // The time bytes are passed on still in BCD, together with the Modified Julian Date.
      pemu_utc_time utc = {static_cast<uint16_t>((s[at + 2] << 8) | s[at + 3]), s[at + 4], s[at + 5], s[at + 6]};
      uint32_t start = 0;
      pemu_utc_time_to_pemu_time(&utc, &start);
      // Reverses bcd(): 0x50 gives 5 * 10 + 0 = 50, so a duration of 00 50 24 comes out as 3024
      // seconds.
      auto b = [](uint8_t v) { return (v >> 4) * 10u + (v & 0x0Fu); };
      uint32_t duration = b(s[at + 7]) * 3600 + b(s[at + 8]) * 60 + b(s[at + 9]);
      // Masks off the running status and the free CA bit, which share this field with the length.
      size_t loop = ((s[at + 10] & 0x0F) << 8) | s[at + 11];
      // Relies on schedule() writing exactly one short event descriptor per event. The name length
      // is at d[5], the name follows it, then come the text length and the text.
      const uint8_t *d = &s[at + 12];
      uint8_t name_length = d[5];
      std::string name = decoded(d + 6, name_length);
      std::string text = decoded(d + 7 + name_length, d[6 + name_length]);
      lite.store_event(program, event_id, start, start + duration, version, table, section, name, text);
      at += 12 + loop;
    }
    // Recorded only after the section's events are stored.
    versions[key] = version;
  }
  sqlite3_exec(lite.db, "COMMIT;", nullptr, nullptr, nullptr);
}

// Mirrors ours_load step by step, so that the two times cover the same work: set-up, the first
// load of a warm run and tear-down are off the clock.
void sqlite_load(benchmark::State &state, int scale, bool warm, bool prepared) {
  auto cold_sections = schedule(scale, 1);
  auto warm_sections = schedule(scale, 2);
  for (auto _ : state) {
    state.PauseTiming();
    // On the heap so that it can be destroyed while the clock is stopped, not at the end of the
    // scope when timing has resumed.
    auto *lite = new Sqlite(prepared);
    if (warm) sqlite_feed(*lite, cold_sections);
    state.ResumeTiming();
    sqlite_feed(*lite, warm ? warm_sections : cold_sections);
    state.PauseTiming();
    delete lite;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kServices * kEventsPerService * scale);
}

void sqlite_fetch(benchmark::State &state, bool prepared) {
  Sqlite lite(prepared);
  sqlite_feed(lite, schedule(1, 1));
  const char join_text[] =
      "SELECT e.id, e.start_time, e.end_time, t.name, t.description FROM events e JOIN events_text t ON "
      "t.fk_events_id = e.id WHERE e.fk_program_id = ?;";
  sqlite3_stmt *join = nullptr;
  if (prepared) sqlite3_prepare_v2(lite.db, join_text, -1, &join, nullptr);
  size_t bytes = 0;
  for (auto _ : state) {
    // Row ids of the program table, as in ours_fetch.
    for (int s = 1; s <= kServices; ++s) {
      // Text mode pays for compiling the join once per service; prepared mode compiled it before
      // the loop.
      if (!prepared) sqlite3_prepare_v2(lite.db, join_text, -1, &join, nullptr);
      sqlite3_bind_int(join, 1, s);
      while (sqlite3_step(join) == SQLITE_ROW) {
        bytes += std::strlen(reinterpret_cast<const char *>(sqlite3_column_text(join, 3))) +
                 std::strlen(reinterpret_cast<const char *>(sqlite3_column_text(join, 4))) +
                 sqlite3_column_int(join, 2) - sqlite3_column_int(join, 1);
      }
      if (prepared) {
        // Needed before the next service's id can be bound, as SQLite rejects a bind on a
        // statement that has been stepped and not reset. That bind replaces the old value, so
        // nothing has to be cleared.
        sqlite3_reset(join);
      } else {
        sqlite3_finalize(join);
        join = nullptr;
      }
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kServices * kEventsPerService);
  // Finalizes the prepared join before lite's destructor closes the connection. In text mode join
  // is null by now and this does nothing.
  sqlite3_finalize(join);
}

}  // namespace

// Registers each load as a group of three with a common name prefix, ours beside the two SQLite
// anchors, then the three fetches. Nothing runs until run_with_ratios, so the lambdas capture by
// value: the loop variables are gone by then.
int main(int argc, char **argv) {
  // A smoke run stores the guide once and fetches it once.
  const std::vector<int> scales = zemta_bench::full_or_smoke(std::vector<int>{1, 2, 4, 8}, std::vector<int>{1});
  const struct {
    const char *name;
    bool prepared;
  } anchors[] = {{"sqlite", false}, {"sqlite_prepared", true}};
  for (int scale : scales) {
    for (bool warm : {false, true}) {
      std::string name = std::string(warm ? "eit_warm_x" : "eit_cold_x") + std::to_string(scale);
      // A fixed count replaces the library's own search for one, which would repeat the untimed
      // set-up many times. The larger scales run once.
      int iterations = zemta_bench::smoke() || scale >= 4 ? 1 : 3;
      benchmark::RegisterBenchmark((name + "/ours").c_str(), [=](benchmark::State &s) { ours_load(s, scale, warm); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(iterations);
      for (const auto &anchor : anchors) {
        bool prepared = anchor.prepared;
        benchmark::RegisterBenchmark((name + "/" + anchor.name).c_str(),
                                     [=](benchmark::State &s) { sqlite_load(s, scale, warm, prepared); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
      }
    }
  }
  // The fetches have no costly set-up per iteration, so a full run leaves the iteration count to
  // the library; only a smoke run fixes it at one.
  auto fetch = [](benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMillisecond);
    if (zemta_bench::smoke()) b->Iterations(1);
  };
  fetch(benchmark::RegisterBenchmark("fetch_events/ours", ours_fetch));
  fetch(benchmark::RegisterBenchmark("fetch_events/sqlite", [](benchmark::State &s) { sqlite_fetch(s, false); }));
  fetch(benchmark::RegisterBenchmark("fetch_events/sqlite_prepared",
                                     [](benchmark::State &s) { sqlite_fetch(s, true); }));
  return zemta_bench::run_with_ratios(argc, argv);
}
