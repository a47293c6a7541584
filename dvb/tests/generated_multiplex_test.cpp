// A multiplex from the transport-stream generator fed section by section
// through the dispatcher: the provider database and the guide queries must
// hold what the generator put in.
#include <array>
#include <map>
#include <set>
#include <string>

#include <tsgen/tsgen.h>
#include <zemta/pemu_runtime.h>

#include "dvb/dvb_metadata.h"
#include "dvb_test_support.h"

using namespace dvbtest;

namespace {

// Feeds a generated transport stream into the provider database and compares the tables with the
// description it was generated from. SetUp makes the default description and its sections;
// feed_all hands the intact ones to the dispatcher, with a section bitmap kept for each pair of
// PID and table id. The tests then read the rows directly and through the guide queries, taking
// most expected values from description_. To send changed content, a test edits description_,
// raises its version and generates output_ again before the next feed_all.
class GeneratedMultiplex : public ProviderDb {
 protected:
  void SetUp() override {
    ProviderDb::SetUp();
    pemu_mpeg2_metadata_init_state();
    description_ = tsgen::default_description();
    output_ = tsgen::generate(description_);
  }

  void TearDown() override {
    pemu_mpeg2_metadata_init_state();
    ProviderDb::TearDown();
  }

  // Every section of the stream, each table with its own section bitmap.
  void feed_all() {
    for (const tsgen::Section &section : output_.sections) {
      // Sections the generator spoiled are left out, since the tables are compared with the
      // undamaged description.
      if (section.crc_flipped || section.damaged) continue;
      // The first byte is the table id, so tables that share a PID don't share a bitmap. The map
      // creates a missing bitmap filled with zeros.
      uint8_t *bitmap = bitmaps_[{section.pid, section.bytes[0]}].data();
      dvb_psi(section.bytes.data(), db_, &state_, static_cast<uint32_t>(section.bytes.size()), DVB_NETWORK_TERRESTRIAL,
              section.pid, bitmap);
    }
  }

  std::string content() {
    std::string text;
    for (const char *table : {"multiplex", "program", "program_text", "component", "component_teletext",
                              "component_subtitling", "events", "events_text"})
      for (auto &row : rows(std::string("SELECT * FROM ") + table + ";")) {
        // psi_timestamp is left out, so that two passes over the same stream can be compared as
        // equal.
        for (auto &column : row)
          if (column.first != "psi_timestamp") text += column.first + "=" + column.second + ";";
        text += "\n";
      }
    return text;
  }

  // Gives an empty row when the number isn't found. Callers should check for that before using
  // names_of or components_by_pid, which need the row's id.
  Row program(int number) {
    auto found = rows("SELECT * FROM program WHERE program.program_number = '" + std::to_string(number) + "';");
    return found.empty() ? Row() : found[0];
  }

  std::map<std::string, Row> names_of(const Row &program) {
    std::map<std::string, Row> names;
    for (auto &row : rows("SELECT * FROM program_text WHERE program_text.fk_program_id = '" + program.at("id") + "';"))
      names[row["language_code"]] = row;
    return names;
  }

  std::map<int, Row> components_by_pid(const Row &program) {
    std::map<int, Row> found;
    for (auto &row : rows("SELECT * FROM component WHERE component.fk_program_id = '" + program.at("id") + "';"))
      found[as_int(row["pid"])] = row;
    return found;
  }

  tsgen::Description description_;
  tsgen::Output output_;
  std::map<std::pair<uint16_t, uint8_t>, std::array<uint8_t, DVB_SECTION_BITMAP_SIZE>> bitmaps_;
};

TEST_F(GeneratedMultiplex, PsiAndSiGiveTheMultiplexProgramsNamesComponentsAndNumbers) {
  feed_all();
  auto multiplexes = rows("SELECT * FROM multiplex;");
  ASSERT_EQ(1u, multiplexes.size());
  const tsgen::Network &network = description_.network;
  EXPECT_EQ(std::to_string(network.transport_stream_id), multiplexes[0]["ts_id"]);
  EXPECT_EQ(std::to_string(network.original_network_id), multiplexes[0]["on_id"]);
  EXPECT_EQ(std::to_string(network.network_id), multiplexes[0]["nw_id"]);
  // The description counts in hertz and the table in kilohertz: 506000000 would be stored as
  // 506000.
  EXPECT_EQ(std::to_string(network.frequency_hz / 1000), multiplexes[0]["frequency"]);
  EXPECT_EQ("8000", multiplexes[0]["bandwidth"]);
  EXPECT_EQ(std::to_string(description_.version), multiplexes[0]["sdt_version"]);
  EXPECT_EQ(std::to_string(description_.version), multiplexes[0]["nit_version"]);
  auto network_name = rows("SELECT * FROM multiplex_text;");
  ASSERT_EQ(1u, network_name.size());
  EXPECT_EQ(network.name, network_name[0]["network_name"]);

  ASSERT_EQ(description_.services.size(), count("program"));
  // Listed in the order of the default description's services and read with the same index, so a
  // service added there needs an entry here too.
  const int32_t expected_class[] = {2, 4, 1};
  for (size_t s = 0; s < description_.services.size(); ++s) {
    const tsgen::Service &service = description_.services[s];
    SCOPED_TRACE(service.name);
    Row p = program(service.service_id);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(std::to_string(service.pmt_pid), p["pmt_pid"]);
    EXPECT_EQ(std::to_string(expected_class[s]), p["service_type"]);
    EXPECT_EQ(service.ca ? "1" : "0", p["free_ca_mode"]);
    EXPECT_EQ(std::to_string(service.lcn), p["logical_channel_number"]);
    EXPECT_EQ("1", p["present"]);

    auto names = names_of(p);
    // The row with an empty language code holds the service's default name. The names per language
    // come on top, hence the count of 1 + names.size() rows.
    EXPECT_EQ(service.name, names[""]["name"]);
    EXPECT_EQ(service.provider, names[""]["provider_name"]);
    for (auto &name : service.names) EXPECT_EQ(name.second, names[name.first]["name"]);
    EXPECT_EQ(1 + service.names.size(), names.size());

    auto components = components_by_pid(p);
    // Must come before the loop: looking up a missing PID there adds an empty row and would make
    // the sizes agree.
    EXPECT_EQ(service.components.size(), components.size());
    for (const tsgen::Component &component : service.components) {
      Row &row = components[component.pid];
      bool video = component.type == tsgen::StreamType::Mpeg2Video || component.type == tsgen::StreamType::H264Video;
      EXPECT_EQ(video ? "" : component.language, row["language_code"]) << component.pid;  // video has no language
      EXPECT_EQ(std::to_string(component.component_tag), row["component_tag"]);
    }
  }
  auto first = components_by_pid(program(0x0101));
  // Stream types are stored in decimal, so 27 below is 0x1B. The teletext stream is stored under
  // DVB_STREAM_TYPE_TELETEXT, while the stream on PID 0x0105 keeps 6.
  EXPECT_EQ("2", first[0x0101]["stream_type"]);
  EXPECT_EQ("3", first[0x0102]["stream_type"]);
  EXPECT_EQ("129", first[0x0103]["stream_type"]);
  EXPECT_EQ(std::to_string(DVB_STREAM_TYPE_TELETEXT), first[0x0104]["stream_type"]);
  EXPECT_EQ("6", first[0x0105]["stream_type"]);
  EXPECT_EQ("27", components_by_pid(program(0x0201))[0x0201]["stream_type"]);
  auto pages = rows("SELECT * FROM component_teletext;");
  ASSERT_EQ(1u, pages.size());
  EXPECT_EQ(first[0x0104]["id"], pages[0]["fk_component_id"]);
  EXPECT_EQ("1", pages[0]["type"]);
  // Magazine 1 with page 0 is the page a viewer knows as 100.
  EXPECT_EQ("1", pages[0]["magazine_number"]);
  EXPECT_EQ("0", pages[0]["page_number"]);
  auto subtitles = rows("SELECT * FROM component_subtitling;");
  ASSERT_EQ(1u, subtitles.size());
  EXPECT_EQ("deu", subtitles[0]["language_code"]);
}

// The short text, the extended text, then one line per item.
std::string whole_description(const tsgen::Event &event) {
  std::string text = event.text;
  // The line break goes in only between two texts: "Kurz" and "Lang" give "Kurz\nLang", while a
  // long text alone starts without one.
  if (!event.extended_text.empty()) text += (text.empty() ? "" : "\n") + event.extended_text;
  // This break is added unconditionally, so an event with items needs a short or long text for the
  // expectation to hold.
  for (const tsgen::EventItem &item : event.items) text += "\n" + item.description + ": " + item.text;
  return text;
}

TEST_F(GeneratedMultiplex, EventsCarryTheGeneratorsTimesTextsAndRatings) {
  feed_all();
  for (const tsgen::Service &service : description_.services) {
    Row p = program(service.service_id);
    for (const tsgen::Event &event : service.events) {
      SCOPED_TRACE(event.name);
      // The search goes by event id alone, so ids must be unique across the services of the
      // description.
      auto found = rows("SELECT * FROM events WHERE events.event_id = '" + std::to_string(event.event_id) + "';");
      ASSERT_EQ(1u, found.size());
      Row &row = found[0];
      EXPECT_EQ(p["id"], row["fk_program_id"]);
      EXPECT_EQ(std::to_string(description_.base_time + event.start), row["start_time"]);
      EXPECT_EQ(std::to_string(description_.base_time + event.start + event.duration), row["end_time"]);
      // The table keeps the rating as broadcast, three below the age: age 12 is stored as 9, and 0
      // stands for no rating. The rating query further down adds the three again and gives "12",
      // or "0" without a rating.
      EXPECT_EQ(std::to_string(event.parental_age ? event.parental_age - 3 : 0), row["parental_rating"]);
      auto texts = rows("SELECT * FROM events_text WHERE events_text.fk_events_id = '" + row["id"] + "';");
      ASSERT_EQ(1u, texts.size());
      EXPECT_EQ(event.language, texts[0]["language_code"]);
      EXPECT_EQ(event.name, texts[0]["name"]);
      EXPECT_EQ(whole_description(event), texts[0]["description"]);

      uint32_t id = static_cast<uint32_t>(as_int(row["id"]));
      int32_t start = 0, end = 0;
      EXPECT_EQ(0, pemu_mpeg2_program_event_start_time_get(db_, id, &start));
      EXPECT_EQ(0, pemu_mpeg2_program_event_end_time_get(db_, id, &end));
      EXPECT_EQ(description_.base_time + event.start, start);
      EXPECT_EQ(event.duration, static_cast<uint32_t>(end - start));
      char *name = nullptr, *rating = nullptr, *text = nullptr;
      EXPECT_EQ(0, pemu_mpeg2_program_event_name_get(db_, id, &name));
      EXPECT_STREQ(event.name.c_str(), name);
      EXPECT_EQ(0, pemu_mpeg2_program_event_description_get(db_, id, &text));
      // The query may leave the pointer null for an event without a description; that counts as an
      // empty text here.
      EXPECT_EQ(whole_description(event), text ? text : "");
      pemu_mem_free(text);
      EXPECT_EQ(0, pemu_mpeg2_program_event_parental_rating_get(db_, id, &rating));
      EXPECT_EQ(event.parental_age ? std::to_string(event.parental_age) : "0", rating);
      pemu_mem_free(name);
      pemu_mem_free(rating);
    }
  }
}

TEST_F(GeneratedMultiplex, TheSameStreamAgainLeavesTheDatabaseUnchanged) {
  feed_all();
  std::string first = content();
  size_t events = count("events"), texts = count("events_text");
  // Puts the bitmaps back to their state before the first pass, so they can't be what holds the
  // sections back. The unchanged tables then have to come from the handling of the sections
  // themselves.
  for (auto &bitmap : bitmaps_) bitmap.second.fill(0);
  feed_all();
  EXPECT_EQ(events, count("events"));
  EXPECT_EQ(texts, count("events_text"));
  EXPECT_EQ(first, content());
}

TEST_F(GeneratedMultiplex, VersionChangeUpdatesEvents) {
  feed_all();
  // The new version has to get the sections through by itself, as the bitmaps keep what the first
  // pass left in them. The default description must therefore use another version than 2.
  description_.version = 2;
  // This has to be the event with id 1, which the query below looks for.
  description_.services[0].events[0].name = "Spätnachrichten";
  output_ = tsgen::generate(description_);
  feed_all();
  auto found = rows("SELECT * FROM events WHERE events.event_id = '1';");
  ASSERT_EQ(1u, found.size());
  auto texts = rows("SELECT * FROM events_text WHERE events_text.fk_events_id = '" + found[0]["id"] + "';");
  ASSERT_EQ(1u, texts.size());
  EXPECT_EQ("Spätnachrichten", texts[0]["name"]);
}

TEST_F(GeneratedMultiplex, ServicesThroughTheQueriesAreThePlayableOnes) {
  feed_all();
  uint32_t *ids = nullptr, count = 0;
  ASSERT_EQ(0, pemu_mpeg2_services_get(db_, &ids, &count));
  EXPECT_EQ(3u, count);
  pemu_mem_free(ids);
  // One of the three services is protected, so the count falls to two. The rows stay as they are;
  // the filter acts when services are queried.
  pemu_mpeg2_metadata_update_service_filter(14, 1);  // hide protected
  ASSERT_EQ(0, pemu_mpeg2_services_get(db_, &ids, &count));
  EXPECT_EQ(2u, count);
  pemu_mem_free(ids);
  // The filter is set without a database handle and stays in force after the query, so it is put
  // back here.
  pemu_mpeg2_metadata_update_service_filter(14, 0);
}

}  // namespace
