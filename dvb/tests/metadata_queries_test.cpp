// Guide queries over a provider database filled by the parsers.
#include <cstring>
#include <string>

#include <zemta/pemu_runtime.h>

#include "dvb/dvb_metadata.h"
#include "dvb_test_support.h"

using namespace dvbtest;

namespace {

constexpr uint16_t kTs = 1;
constexpr uint16_t kOn = 0x233A;
constexpr uint32_t kBase = 1797235200;

// Empty stands for no preference: read_property then answers 1 and leaves the text unset.
std::string g_preferred;
// Answers for property 1 alone, with a new buffer on each call. The copy leaves out the terminator
// and counts on the extra byte from calloc being zero.
int read_property(uint32_t id, char **text) {
  if (id != 1 || g_preferred.empty()) return 1;
  *text = static_cast<char *>(pemu_mem_calloc(g_preferred.size() + 1));
  std::memcpy(*text, g_preferred.data(), g_preferred.size());
  return 0;
}

// Fills one multiplex with four services that differ in what was received for them, then lets the
// tests query by row id. The helpers turn the C out-pointers into values and free what the getters
// returned.
class MetadataQueries : public ProviderDb {
 protected:
  void SetUp() override {
    ProviderDb::SetUp();
    g_preferred.clear();
    dvb_metadata_set_property_reader(read_property);
    pemu_mpeg2_metadata_init_state();
    // The service filter lives outside the database, so bits left by an earlier test would hide
    // services here.
    for (uint32_t property : {12u, 13u, 14u, 15u}) pemu_mpeg2_metadata_update_service_filter(property, 0);

    // 10 MPEG-2 TV, 11 H.264 TV scrambled, 12 radio, 13 never got a PMT.
    feed(pat(kTs, 1, {{10, 0x100}, {11, 0x110}, {12, 0x120}, {13, 0x130}}));
    // Teletext descriptor body: language, then type in the upper five bits and magazine in the
    // lower three, so 5 << 3 | 1 is type 5 in magazine 1, then the page byte.
    Bytes teletext = bytes("fin");
    put8(teletext, (5 << 3) | 1);
    put8(teletext, 0x88);
    feed(pmt(10, 1, 0x101, {}, {{0x02, 0x101, {}}, {0x03, 0x102, language_descriptor("fin")},
                                 {0x04, 0x103, language_descriptor("swe")}, {0x06, 0x104, descriptor(0x56, teletext)}}),
         0x100);
    // The CA descriptor sits in the program info, so it covers the whole service; 0xE1, 0x00 is
    // three reserved bits and PID 0x100.
    feed(pmt(11, 1, 0x111, descriptor(0x09, {0x0B, 0x00, 0xE1, 0x00}), {{0x1B, 0x111, {}}}), 0x110);
    feed(pmt(12, 1, 0x121, {}, {{0x03, 0x121, language_descriptor("eng")}}), 0x120);
    Bytes multilingual = bytes("fin");
    put8(multilingual, 0);
    put8(multilingual, 5);
    append(multilingual, "Yksi!");
    feed(sdt(kTs, kOn, 1, {{10, false, service_descriptor("P", "One") + descriptor(0x5D, multilingual)},
                           {11, true, service_descriptor("P", "Two HD")},
                           {12, false, service_descriptor("P", "Radio")}}));
    feed(nit(0x3001, 1, {}, {{kTs, kOn, lcn_descriptor({{10, 1}, {11, 2}, {12, 3}})}}), 0x10);
    // Event 2 starts as event 1 ends. 0xC8 is the ISO 6937 diaeresis, put before its letter; the
    // literal is split after it because the a of arlden would otherwise be read as one more hex
    // digit.
    feed(eit(0x4E, 10, kTs, kOn, 1,
             {EitEvent{1, kBase, 3600,
                       short_event("eng", bytes("News"), bytes("World")) +
                           short_event("swe", bytes("Nyheter"), bytes("V\xC8" "arlden")) + parental_rating("FIN", 5)},
              EitEvent{2, kBase + 3600, 1800, short_event("eng", bytes("Late"), {}) + parental_rating("FIN", 0x70)}}),
         0x12);
    for (int n : {10, 11, 12, 13}) id_[n] = program_id(n);
  }

  // The reader, the filter and the metadata state are not part of the database, so each is put
  // back before the base class ends.
  void TearDown() override {
    dvb_metadata_set_property_reader(nullptr);
    for (uint32_t property : {12u, 13u, 14u, 15u}) pemu_mpeg2_metadata_update_service_filter(property, 0);
    pemu_mpeg2_metadata_init_state();
    ProviderDb::TearDown();
  }

  // The number must be on file, since the first row is taken without a check.
  uint32_t program_id(int number) {
    return static_cast<uint32_t>(
        as_int(rows("SELECT * FROM program WHERE program.program_number = '" + std::to_string(number) + "';")[0]["id"]));
  }

  std::vector<uint32_t> services() {
    uint32_t *ids = nullptr, count = 0;
    EXPECT_EQ(0, pemu_mpeg2_services_get(db_, &ids, &count));
    std::vector<uint32_t> list(ids, ids + count);
    pemu_mem_free(ids);
    return list;
  }

  // The getters share one signature with the out-pointer as void *, so here it is the address of a
  // char *. A null string comes back as a marker text, which keeps it apart from an empty one.
  std::string text(int (*getter)(pemu_db *, uint32_t, void *), uint32_t id, int expected_status = 0) {
    char *out = nullptr;
    EXPECT_EQ(expected_status, getter(db_, id, &out));
    std::string value = out ? out : "<null>";
    pemu_mem_free(out);
    return value;
  }

  // -99 is none of the expected values, so a getter that returns 0 without writing shows up.
  int32_t number(int (*getter)(pemu_db *, uint32_t, void *), uint32_t id) {
    int32_t value = -99;
    EXPECT_EQ(0, getter(db_, id, &value));
    return value;
  }

  std::vector<uint32_t> events_of(uint32_t service) {
    uint32_t *ids = nullptr, count = 0;
    EXPECT_EQ(0, pemu_mpeg2_program_events_get(db_, service, &ids, &count));
    std::vector<uint32_t> list(ids, ids + count);
    pemu_mem_free(ids);
    return list;
  }

  std::vector<uint32_t> feeds_of(uint32_t service) {
    uint32_t *ids = nullptr, count = 0;
    EXPECT_EQ(0, pemu_mpeg2_feeds_get(db_, 1, service, &ids, &count));
    std::vector<uint32_t> list(ids, ids + count);
    pemu_mem_free(ids);
    return list;
  }

  // Service number to row id. Only 10 to 13 are filled in; operator[] on another number would add
  // an entry of 0.
  std::map<int, uint32_t> id_;
};

// Service 13 is on file but has no PMT, so it is not listed even with no filter set. Property 12
// hides the MPEG-2 service 10 and 15 the radio service 12. Properties 13 and 14 both hide service
// 11, which is H.264 and scrambled at once.
TEST_F(MetadataQueries, ServicesAreThePlayableOnesAndEachHidePropertyHidesItsClass) {
  EXPECT_EQ((std::vector<uint32_t>{id_[10], id_[11], id_[12]}), services());
  struct Case {
    uint32_t property;
    std::vector<int> shown;
  } cases[] = {{12, {11, 12}}, {13, {10, 12}}, {14, {10, 12}}, {15, {10, 11}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.property);
    pemu_mpeg2_metadata_update_service_filter(c.property, 1);
    std::vector<uint32_t> expected;
    for (int n : c.shown) expected.push_back(id_[n]);
    EXPECT_EQ(expected, services());
    pemu_mpeg2_metadata_update_service_filter(c.property, 0);
  }
  EXPECT_EQ(DVB_SERVICE_FILTER_ALL, pemu_mpeg2_metadata_service_filter());
}

TEST_F(MetadataQueries, NamesFollowThePreferredLanguage) {
  EXPECT_EQ("One", text(pemu_mpeg2_service_name_get, id_[10]));
  g_preferred = "fin";
  EXPECT_EQ("Yksi!", text(pemu_mpeg2_service_name_get, id_[10]));
  EXPECT_EQ("Two HD", text(pemu_mpeg2_service_name_get, id_[11]));  // no Finnish name: the default
  // No name at all still gives status 0, with a null string.
  EXPECT_EQ("<null>", text(pemu_mpeg2_service_name_get, id_[13]));

  uint32_t event = events_of(id_[10]).at(0);
  g_preferred = "swe";
  EXPECT_EQ("Nyheter", text(pemu_mpeg2_program_event_name_get, event));
  EXPECT_EQ("V\xC3\xA4rlden", text(pemu_mpeg2_program_event_description_get, event));
  g_preferred.clear();
  // The event was last read in Swedish, so its cache is emptied before it is asked for without a
  // preference.
  pemu_mpeg2_metadata_reset_event_cache();
  EXPECT_EQ("News", text(pemu_mpeg2_program_event_name_get, event));
}

TEST_F(MetadataQueries, EventAttributesReturnTheBroadcastValues) {
  auto events = events_of(id_[10]);
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(static_cast<int32_t>(kBase), number(pemu_mpeg2_program_event_start_time_get, events[0]));
  EXPECT_EQ(static_cast<int32_t>(kBase + 3600), number(pemu_mpeg2_program_event_end_time_get, events[0]));
  EXPECT_EQ("2026-12-14T08:00:00", text(pemu_mpeg2_program_event_start_time_string_get, events[0]));
  EXPECT_EQ("2026-12-14T09:00:00", text(pemu_mpeg2_program_event_end_time_string_get, events[0]));
  // DVB codes the minimum age less 3, so the broadcast 5 reads as 8; the same sum turns 0x70,
  // which is 112, into 115 below.
  EXPECT_EQ("8", text(pemu_mpeg2_program_event_parental_rating_get, events[0]));
  EXPECT_EQ("115", text(pemu_mpeg2_program_event_parental_rating_get, events[1]));  // broadcaster-defined
  EXPECT_EQ("<null>", text(pemu_mpeg2_program_event_description_get, events[1]));
  // No event 999 exists, so the call has to give up before it writes through the null out-pointer.
  EXPECT_EQ(1, pemu_mpeg2_program_event_name_get(db_, 999, nullptr));
  EXPECT_TRUE(events_of(id_[12]).empty());
}

TEST_F(MetadataQueries, ServiceAttributes) {
  int32_t value = -1;
  EXPECT_EQ(0, pemu_mpeg2_service_is_free(db_, id_[10], &value));
  EXPECT_EQ(1, value);
  EXPECT_EQ(0, pemu_mpeg2_service_is_protected(db_, id_[11], &value));
  EXPECT_EQ(1, value);
  EXPECT_EQ(2, number(pemu_mpeg2_logical_channel_number_get, id_[11]));
  int32_t *types = nullptr;
  uint32_t count = 0;
  // The getter has one out-pointer, so the pair carries the addresses of both the array and its
  // length.
  dvb_int_array_out pair{&types, &count};
  // Types as clients see them: 1 for television, 2 for radio and 0 for service 13, whose streams
  // are unknown without a PMT. The getter hands out an array on each call, which the loop frees.
  for (auto expected : {std::pair<int, int32_t>{10, 1}, {11, 1}, {12, 2}, {13, 0}}) {
    ASSERT_EQ(0, pemu_mpeg2_service_type_get(db_, id_[expected.first], &pair));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(expected.second, types[0]);
    pemu_mem_free(types);
  }
  exec(db_, "UPDATE multiplex SET quality = '87';");
  EXPECT_EQ(87, number(pemu_mpeg2_service_signal_quality_get, id_[10]));
  EXPECT_EQ(kOn, number(pemu_mpeg2_service_network_get, id_[10]));
  EXPECT_EQ(as_int(rows("SELECT * FROM multiplex;")[0]["id"]), number(pemu_mpeg2_service_source_get, id_[10]));
  char *logo = nullptr;
  EXPECT_NE(0, pemu_mpeg2_service_logo_filename_get(db_, id_[10], &logo));
  EXPECT_EQ(nullptr, logo);
  EXPECT_TRUE(pemu_mpeg2_service_is_radio(db_, id_[12]));
  EXPECT_FALSE(pemu_mpeg2_service_is_tv(db_, id_[12]));
  EXPECT_TRUE(pemu_mpeg2_service_is_tv_or_radio(db_, id_[11]));
}

// Puts a service in the cache and then asks for something that must not be answered from it: first
// an unknown id, then the same id in a second database.
TEST_F(MetadataQueries, ServiceCacheNeverAnswersForAnotherService) {
  EXPECT_EQ(1, number(pemu_mpeg2_logical_channel_number_get, id_[10]));
  int32_t value = -99;
  EXPECT_EQ(1, pemu_mpeg2_logical_channel_number_get(db_, 999, &value));
  EXPECT_EQ(-99, value);
  EXPECT_EQ(0, pemu_mpeg2_service_is_playable(db_, 999));

  // Another database with a service of the same row id.
  pemu_db *other = nullptr;
  ASSERT_EQ(0, pemu_db_open((dir_ + "/2.dat").c_str(), &other, 2, 1));
  _create_esg_tables(other);
  exec(other, "INSERT INTO program (fk_multiplex_id, program_number, logical_channel_number, service_type, present, "
              "free_ca_mode) VALUES ('1', '10', '42', '0', '1', '0');");
  // Brings the first database's service back into the cache just before the other one is asked, so
  // 42 can come only from the other row.
  EXPECT_EQ(1, number(pemu_mpeg2_logical_channel_number_get, id_[10]));
  value = -99;
  EXPECT_EQ(0, pemu_mpeg2_logical_channel_number_get(other, 1, &value));
  EXPECT_EQ(42, value);
  EXPECT_EQ(0, pemu_mpeg2_service_is_playable(other, 1));
  pemu_db_close(other);
}

// A cached service or event reads back the new values once a new table
// version changed its row.
TEST_F(MetadataQueries, CachedAttributesFollowANewTableVersion) {
  // This first read fills the cache with channel 1, which version 2 of the NIT then has to
  // displace.
  EXPECT_EQ(1, number(pemu_mpeg2_logical_channel_number_get, id_[10]));
  feed(nit(0x3001, 2, {}, {{kTs, kOn, lcn_descriptor({{10, 7}, {11, 2}, {12, 3}})}}), 0x10);
  EXPECT_EQ(7, number(pemu_mpeg2_logical_channel_number_get, id_[10]));

  int32_t free = -1;
  ASSERT_EQ(0, pemu_mpeg2_service_is_free(db_, id_[10], &free));
  EXPECT_EQ(1, free);
  feed(sdt(kTs, kOn, 2, {{10, true, service_descriptor("P", "One")},
                         {11, true, service_descriptor("P", "Two HD")},
                         {12, false, service_descriptor("P", "Radio")}}));
  ASSERT_EQ(0, pemu_mpeg2_service_is_free(db_, id_[10], &free));
  EXPECT_EQ(0, free);

  auto events = events_of(id_[10]);
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ("News", text(pemu_mpeg2_program_event_name_get, events[0]));
  EXPECT_EQ(static_cast<int32_t>(kBase + 3600), number(pemu_mpeg2_program_event_end_time_get, events[0]));
  feed(eit(0x4E, 10, kTs, kOn, 2,
           {EitEvent{1, kBase, 1800, short_event("eng", bytes("Headlines"), bytes("World"))},
            EitEvent{2, kBase + 3600, 1800, short_event("eng", bytes("Late"), {})}}),
       0x12);
  // The ids were taken before version 2, so the event must keep its row id while its name and end
  // time change; the length drops from 3600 to 1800 seconds.
  EXPECT_EQ("Headlines", text(pemu_mpeg2_program_event_name_get, events[0]));
  EXPECT_EQ(static_cast<int32_t>(kBase + 1800), number(pemu_mpeg2_program_event_end_time_get, events[0]));
}

TEST_F(MetadataQueries, ConflictsAreServicesOnDifferentFrequencies) {
  EXPECT_EQ(0, pemu_mpeg2_check_services_for_conflicts(db_, id_[10], id_[11], 0));
  exec(db_, "INSERT INTO multiplex (frequency) VALUES ('514000');");
  int32_t other = as_int(rows("SELECT * FROM multiplex WHERE multiplex.frequency = '514000';")[0]["id"]);
  exec(db_, "INSERT INTO program (fk_multiplex_id, program_number) VALUES ('" + std::to_string(other) + "', '50');");
  EXPECT_EQ(1, pemu_mpeg2_check_services_for_conflicts(db_, id_[10], program_id(50), 0));
}

TEST_F(MetadataQueries, FeedsAndTheirAttributes) {
  auto feeds = feeds_of(id_[10]);
  ASSERT_EQ(4u, feeds.size());
  // In PMT order: video 2, the two audio streams 1 and teletext 12.
  int32_t expected_types[] = {2, 1, 1, 12};
  for (size_t i = 0; i < feeds.size(); ++i) EXPECT_EQ(expected_types[i], number(pemu_mpeg2_feed_type_get, feeds[i]));
  EXPECT_EQ(0x102, number(pemu_mpeg2_feed_pid_get, feeds[1]));
  EXPECT_EQ(4, number(pemu_mpeg2_feed_stream_type_get, feeds[2]));
  EXPECT_EQ("swe", text(pemu_mpeg2_feed_language_get, feeds[2]));
  EXPECT_EQ("<null>", text(pemu_mpeg2_feed_language_get, feeds[0], 1));
  int32_t multiplex = as_int(rows("SELECT * FROM multiplex;")[0]["id"]);
  EXPECT_EQ(multiplex, number(pemu_mpeg2_feed_multiplex_id_get, feeds[0]));
  EXPECT_TRUE(feeds_of(id_[13]).empty());

  int32_t pid = 0, stream_type = 0, pmt_pid = 0, radio = -1;
  mpeg2_multiplex_state state{};
  ASSERT_EQ(0, pemu_mpeg2_get_feed_info(db_, feeds[1], &pid, &stream_type, &state, &pmt_pid, &radio));
  EXPECT_EQ(0x102, pid);
  EXPECT_EQ(3, stream_type);
  EXPECT_EQ(0x100, pmt_pid);
  EXPECT_EQ(0, radio);
  EXPECT_EQ(506000, state.frequency);
  EXPECT_EQ(kTs, state.transport_stream_id);
  EXPECT_EQ(kOn, state.original_network_id);
  EXPECT_EQ(0x3001, state.network_id);
  EXPECT_EQ(1, pemu_mpeg2_get_feed_info(db_, 999, &pid, &stream_type, &state, nullptr, nullptr));

  dvb_pmt_pid *triples = nullptr;
  uint32_t count = 0;
  mpeg2_multiplex_state by_frequency{};
  // Leaves the other fields unset rather than zero, so that only the frequency picks the
  // multiplex.
  dvb_multiplex_state_reset(&by_frequency, 0);
  by_frequency.frequency = 506000;
  ASSERT_EQ(0, pemu_mpeg2_get_pmt_pids(db_, &by_frequency, &triples, &count));
  ASSERT_EQ(4u, count);
  std::map<int32_t, dvb_pmt_pid> by_number;
  for (uint32_t i = 0; i < count; ++i) by_number[triples[i].program_number] = triples[i];
  EXPECT_EQ(0x100, by_number[10].pmt_pid);
  EXPECT_EQ(1, by_number[10].pmt_version);
  EXPECT_EQ(0x130, by_number[13].pmt_pid);
  // The PAT alone gave this PMT PID; -1 says that no PMT has been read.
  EXPECT_EQ(-1, by_number[13].pmt_version);
  pemu_mem_free(triples);
}

TEST_F(MetadataQueries, AvailableLanguagesEachOnce) {
  auto languages = [&](int (*get)(pemu_db *, char **, uint32_t *)) {
    char *codes = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(0, get(db_, &codes, &count));
    // Codes are packed three letters each with no separator, and count is the number of codes:
    // engswe is 2.
    std::string packed = codes ? std::string(codes, count * 3) : std::string();
    pemu_mem_free(codes);
    return packed;
  };
  EXPECT_EQ("engswe", languages(pemu_mpeg2_available_esg_languages_get));
  EXPECT_EQ("finsweeng", languages(pemu_mpeg2_available_audio_languages_get));
  // The one teletext page is of type 5, not the subtitle type 2, so its Finnish does not count.
  EXPECT_EQ("", languages(pemu_mpeg2_available_subtitle_languages_get));
}

}  // namespace
