// The provider database's tables, columns and indexes, and its clean-ups.
#include <string>
#include <vector>

#include "dvb_test_support.h"

using namespace dvbtest;

namespace {

// What one table should look like, kept as text so that a mismatch prints readably. The columns
// string must match what shape_of writes, the comma at the end included.
struct TableShape {
  std::string name;
  std::string columns;  // "name:type," per column; type I, U or S
  std::vector<std::string> indexed;
};

// Writes each column as name:type, with + for autoincrement, so the id column comes out as
// "id:U+," and a plain text one as "name:S,". It works because the type value is itself the
// letter.
std::string shape_of(const pemu_db_table *table) {
  std::string text;
  for (uint32_t c = 0; c < table->column_count; ++c) {
    const pemu_db_column &column = table->columns[c];
    text += std::string(column.name) + ":" + static_cast<char>(column.type);
    if (column.flags & PEMU_DB_FLAG_AUTOINCREMENT) text += "+";
    text += ",";
  }
  return text;
}

// In the order of the database's own table list, since both schema tests compare by position; a
// table or column added to the provider schema has to be added at the same place here.
const std::vector<TableShape> kSchema = {
    {"state", "fk_component_id:U,frequency:U,handle:U,psisi_timestamp:I,time_offset:I,file_location:S,", {}},
    {"program",
     "id:U+,fk_multiplex_id:U,program_number:U,pmt_pid:U,pcr_pid:U,service_type:U,logical_channel_number:U,"
     "channel_id:S,pmt_version:U,present:U,free_ca_mode:U,parental_rating:U,source_id:U,",
     {}},
    {"program_text", "id:U+,fk_program_id:U,language_code:S,name:S,provider_name:S,", {}},
    {"component_subtitling",
     "id:U+,fk_component_id:U,language_code:S,subtitling_type:U,composition_page_id:U,ancillary_page_id:U,",
     {}},
    {"component_teletext", "id:U+,fk_component_id:U,language_code:S,type:U,magazine_number:U,page_number:U,", {}},
    {"component",
     "id:U+,fk_program_id:U,component_tag:U,pid:U,stream_type:U,component_type:U,audio_type:U,present:U,"
     "language_code:S,description:S,",
     {}},
    {"multiplex",
     "id:U+,frequency:U,bandwidth:U,modulation:I,symbolrate:I,orbital_position:I,hp_inner_fec_rate:I,"
     "polarisation:I,nw_id:U,cell_id:U,ts_id:U,on_id:U,eit_timestamp:I,psi_timestamp:I,pat_version:U,"
     "sdt_version:U,nit_version:U,quality:U,is_valid:U,mgt_version:U,vct_pid:U,",
     {}},
    {"multiplex_text", "id:U+,fk_multiplex_id:U,language_code:S,network_name:S,", {}},
    {"events",
     "id:U+,fk_program_id:U,event_id:U,start_time:I,end_time:I,parental_rating:U,running_status:U,eit_version:U,"
     "section_number:U,table_id:U,",
     {"id"}},
    {"events_text", "id:U+,fk_events_id:U,language_code:S,name:S,description:S,", {"id", "fk_events_id"}},
    {"atsc_mgt", "id:U+,fk_multiplex_id:U,eit_pid:U,ett_pid:U,rtt_pid:U,", {}},
};

class ProviderSchema : public ProviderDb {};

TEST_F(ProviderSchema, NewDatabaseHoldsExactlyTheTablesColumnsAndIndexesWithoutRows) {
  std::vector<const pemu_db_table *> tables;
  for (pemu_list_node *node = db_->tables; node; node = node->next)
    tables.push_back(reinterpret_cast<const pemu_db_table *>(node));
  ASSERT_EQ(kSchema.size(), tables.size());
  for (size_t t = 0; t < kSchema.size(); ++t) {
    SCOPED_TRACE(kSchema[t].name);
    EXPECT_EQ(kSchema[t].name, tables[t]->name);
    EXPECT_EQ(kSchema[t].columns, shape_of(tables[t]));  // ett_pid comes through its double blank
    std::vector<std::string> indexed;
    // Only events and events_text have indexed columns; a column counts as one when its index
    // member is set.
    for (uint32_t c = 0; c < tables[t]->column_count; ++c)
      if (tables[t]->columns[c].index) indexed.push_back(tables[t]->columns[c].name);
    EXPECT_EQ(kSchema[t].indexed, indexed);
    EXPECT_EQ(0u, tables[t]->row_count);
  }
}

TEST_F(ProviderSchema, SavedDatabaseLoadsWithTheSameSchema) {
  ASSERT_EQ(0, pemu_db_save(db_));
  pemu_db *loaded = nullptr;
  ASSERT_EQ(0, pemu_db_open((dir_ + "/1.dat").c_str(), &loaded, 2, 0));
  size_t count = 0;
  for (pemu_list_node *node = loaded->tables; node; node = node->next) {
    const auto *table = reinterpret_cast<const pemu_db_table *>(node);
    // Keeps a surplus table from reading past kSchema; a shortage is caught by the count after the
    // loop.
    ASSERT_LT(count, kSchema.size());
    EXPECT_EQ(kSchema[count].columns, shape_of(table));
    ++count;
  }
  EXPECT_EQ(kSchema.size(), count);
  pemu_db_close(loaded);
}

// Row ids count up from 1 in each table, so the foreign keys below depend on the order of the
// inserts: event 1 is the old one and the first text belongs to it.
TEST_F(ProviderSchema, PurgeRemovesOldEventsWithTextsAndAbsentProgramsAndComponents) {
  // Hides the two-argument exec to spare the database argument. ASSERT_EQ returns from the lambda
  // alone, so a failed insert is reported and the test goes on.
  auto exec = [&](const std::string &s) { ASSERT_EQ(0, dvbtest::exec(db_, s)); };
  exec("INSERT INTO program (fk_multiplex_id, program_number, present) VALUES ('1', '10', '1');");
  exec("INSERT INTO program (fk_multiplex_id, program_number, present) VALUES ('1', '11', '0');");
  exec("INSERT INTO component (fk_program_id, pid, present) VALUES ('1', '100', '1');");
  exec("INSERT INTO component (fk_program_id, pid, present) VALUES ('1', '101', '0');");
  const uint32_t now = 1800000000;
  // 90000 seconds is 25 hours and 3600 is one hour. Both starts lie before now, yet only the first
  // event goes, so the purge keeps a margin of at least the last hour.
  exec("INSERT INTO events (fk_program_id, event_id, start_time) VALUES ('1', '1', '" + std::to_string(now - 90000) +
       "');");
  exec("INSERT INTO events (fk_program_id, event_id, start_time) VALUES ('1', '2', '" + std::to_string(now - 3600) +
       "');");
  exec("INSERT INTO events_text (fk_events_id, language_code, name) VALUES ('1', 'eng', 'old');");
  exec("INSERT INTO events_text (fk_events_id, language_code, name) VALUES ('2', 'eng', 'recent');");

  // Both events belong to program 1, which stays, so it is their age alone that decides here.
  EXPECT_EQ(0, dvb_purge_events_before(db_, now));
  EXPECT_EQ(0, _purge_absent_programs(db_));

  auto events = rows("SELECT * FROM events;");
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("2", events[0]["event_id"]);
  auto texts = rows("SELECT * FROM events_text;");
  ASSERT_EQ(1u, texts.size());
  EXPECT_EQ("recent", texts[0]["name"]);
  auto programs = rows("SELECT * FROM program;");
  ASSERT_EQ(1u, programs.size());
  EXPECT_EQ("10", programs[0]["program_number"]);
  auto components = rows("SELECT * FROM component;");
  ASSERT_EQ(1u, components.size());
  EXPECT_EQ("100", components[0]["pid"]);
}

// A service that left the multiplex goes with its texts, components,
// teletext and subtitling pages and its events; an absent component of a
// service that stays goes with its pages.
TEST_F(ProviderSchema, PurgeOfAbsentProgramsLeavesNoRowsOfThem) {
  auto exec = [&](const std::string &s) { ASSERT_EQ(0, dvbtest::exec(db_, s)); };
  exec("INSERT INTO program (fk_multiplex_id, program_number, present) VALUES ('1', '10', '1');");
  exec("INSERT INTO program (fk_multiplex_id, program_number, present) VALUES ('1', '11', '0');");
  exec("INSERT INTO program_text (fk_program_id, name) VALUES ('1', 'stays');");
  exec("INSERT INTO program_text (fk_program_id, name) VALUES ('2', 'gone');");
  exec("INSERT INTO component (fk_program_id, pid, present) VALUES ('1', '100', '1');");
  exec("INSERT INTO component (fk_program_id, pid, present) VALUES ('1', '101', '0');");
  // Component 3 is present itself but belongs to the absent program 2, while component 2 is absent
  // under a program that stays; both have to go, for different reasons.
  exec("INSERT INTO component (fk_program_id, pid, present) VALUES ('2', '110', '1');");
  // Gives each component one teletext and one subtitling row, so that a row left behind would show
  // by its component id.
  for (const char *component : {"1", "2", "3"}) {
    exec(std::string("INSERT INTO component_teletext (fk_component_id, page_number) VALUES ('") + component +
         "', '0');");
    exec(std::string("INSERT INTO component_subtitling (fk_component_id, subtitling_type) VALUES ('") + component +
         "', '16');");
  }
  exec("INSERT INTO events (fk_program_id, event_id) VALUES ('1', '1');");
  exec("INSERT INTO events (fk_program_id, event_id) VALUES ('2', '2');");
  exec("INSERT INTO events_text (fk_events_id, name) VALUES ('1', 'kept');");
  exec("INSERT INTO events_text (fk_events_id, name) VALUES ('2', 'orphan');");

  EXPECT_EQ(0, _purge_absent_programs(db_));

  // Each table is checked by a column that tells its surviving row from the removed ones.
  struct Expected {
    const char *table;
    const char *column;
    std::vector<std::string> values;
  } expected[] = {
      {"program", "id", {"1"}},
      {"program_text", "name", {"stays"}},
      {"component", "id", {"1"}},
      {"component_teletext", "fk_component_id", {"1"}},
      {"component_subtitling", "fk_component_id", {"1"}},
      {"events", "fk_program_id", {"1"}},
      {"events_text", "name", {"kept"}},
  };
  for (const Expected &table : expected) {
    std::vector<std::string> values;
    for (auto &row : rows(std::string("SELECT * FROM ") + table.table + ";")) values.push_back(row[table.column]);
    EXPECT_EQ(table.values, values) << table.table;
  }
}

// Multiplex 1 has a row at each level below it and multiplex 2 only a program and an event. The
// delete has to work down through programs, components and events, because the rows further down
// hold their parent's id and not the multiplex id.
TEST_F(ProviderSchema, DeleteMultiplexTakesItsProgramsAndEverythingBelowThem) {
  auto exec = [&](const std::string &s) { ASSERT_EQ(0, dvbtest::exec(db_, s)); };
  exec("INSERT INTO multiplex (frequency) VALUES ('506000');");
  exec("INSERT INTO multiplex (frequency) VALUES ('514000');");
  exec("INSERT INTO program (fk_multiplex_id, program_number) VALUES ('1', '10');");
  exec("INSERT INTO program (fk_multiplex_id, program_number) VALUES ('2', '20');");
  exec("INSERT INTO program_text (fk_program_id, name) VALUES ('1', 'one');");
  exec("INSERT INTO component (fk_program_id, pid) VALUES ('1', '100');");
  exec("INSERT INTO component_teletext (fk_component_id, page_number) VALUES ('1', '0');");
  exec("INSERT INTO component_subtitling (fk_component_id, subtitling_type) VALUES ('1', '16');");
  exec("INSERT INTO events (fk_program_id, event_id) VALUES ('1', '1');");
  exec("INSERT INTO events_text (fk_events_id, name) VALUES ('1', 'e');");
  exec("INSERT INTO events (fk_program_id, event_id) VALUES ('2', '2');");

  EXPECT_EQ(0, _delete_multiplex(db_, 1));
  // The counts of 1 are multiplex 2 with its program 20 and event 2.
  EXPECT_EQ(1u, count("multiplex"));
  EXPECT_EQ(1u, count("program"));
  EXPECT_EQ(0u, count("program_text"));
  EXPECT_EQ(0u, count("component"));
  EXPECT_EQ(0u, count("component_teletext"));
  EXPECT_EQ(0u, count("component_subtitling"));
  EXPECT_EQ(1u, count("events"));
  EXPECT_EQ(0u, count("events_text"));
}

// An sdt_version of -1 means that no SDT came, so no names can be expected from it. Program 1 has
// no text row and program 2 has one with an empty name; both count as unnamed.
TEST_F(ProviderSchema, UnnamedProgramsOfAMultiplexWithoutSdtGetFrequencyAndNumber) {
  auto exec = [&](const std::string &s) { ASSERT_EQ(0, dvbtest::exec(db_, s)); };
  exec("INSERT INTO multiplex (frequency, sdt_version) VALUES ('506000', '-1');");
  exec("INSERT INTO program (fk_multiplex_id, program_number) VALUES ('1', '10');");
  exec("INSERT INTO program (fk_multiplex_id, program_number) VALUES ('1', '11');");
  exec("INSERT INTO program_text (fk_program_id, language_code, name) VALUES ('2', '', '');");

  // Two programs get a name but the result is 1, so it is not their number; by the second call
  // both are named and it is 0.
  EXPECT_EQ(1, _name_unnamed_programs(db_, -1));
  EXPECT_EQ(0, _name_unnamed_programs(db_, 1));
  // Still two rows: program 2's empty one was filled in and not joined by another.
  ASSERT_EQ(2u, count("program_text"));
  auto first = rows("SELECT * FROM program_text WHERE program_text.fk_program_id = '1';");
  ASSERT_EQ(1u, first.size());
  // 506000 kHz becomes 506, followed by the program number.
  EXPECT_EQ("506_10", first[0]["name"]);
  EXPECT_EQ("XXX", first[0]["language_code"]);
  auto second = rows("SELECT * FROM program_text WHERE program_text.fk_program_id = '2';");
  ASSERT_EQ(1u, second.size());
  EXPECT_EQ("506_11", second[0]["name"]);
}

}  // namespace
