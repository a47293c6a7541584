// dvb's ESG interface record: its identity, operations and getter slots,
// used the way the client API uses them.
#include <cstring>
#include <set>
#include <utility>

#include <zemta/pemu_runtime.h>

#include "dvb/dvb_esg.h"
#include "dvb/dvb_metadata.h"
#include "dvb_test_support.h"

using namespace dvbtest;

namespace {

// Fills dvb's record of ESG operations and calls it through its function pointers, as a client
// does. The fixture resets the shared metadata state before filling the record and again after the
// test, as that state lives outside the database. One test checks which slots are filled and which
// stay null. The other feeds a PAT, a PMT and an SDT and then goes from services to feeds to their
// attributes, the ids from one call being the input of the next. Returned arrays and strings
// belong to the caller, who releases them with pemu_mem_free.
class EsgInterface : public ProviderDb {
 protected:
  void SetUp() override {
    ProviderDb::SetUp();
    dvb_metadata_set_property_reader(nullptr);
    pemu_mpeg2_metadata_init_state();
    ASSERT_EQ(0, dvb_esg_interface_fill(&record_));
  }
  void TearDown() override {
    pemu_mpeg2_metadata_init_state();
    ProviderDb::TearDown();
  }
  pemu_esg_interface record_{};
};

TEST_F(EsgInterface, RecordNamesDvbAndOffersExactlyItsOperations) {
  EXPECT_STREQ("DVB", record_.name);
  EXPECT_EQ(8u, record_.task_id);
  EXPECT_EQ(3u, record_.protocol);
  EXPECT_EQ(2u, record_.owner_id);
  EXPECT_NE(nullptr, record_.create_tables);
  EXPECT_NE(nullptr, record_.esg_languages_get);
  EXPECT_NE(nullptr, record_.audio_languages_get);
  EXPECT_NE(nullptr, record_.subtitle_languages_get);
  EXPECT_NE(nullptr, record_.services_get);
  EXPECT_NE(nullptr, record_.program_events_get);
  EXPECT_NE(nullptr, record_.feeds_get);
  EXPECT_NE(nullptr, record_.check_services_for_conflicts);
  EXPECT_EQ(nullptr, record_.interactivities_get);
  EXPECT_EQ(nullptr, record_.purchases_get);
  EXPECT_EQ(nullptr, record_.feed_open);
  EXPECT_EQ(nullptr, record_.feed_close);

  // Pairs of object type and attribute number. Types count from 1, so type 7 is found in row 6 of
  // the getter table.
  const std::set<std::pair<uint32_t, uint32_t>> offered = {
      {1, 9},  {1, 18}, {1, 20}, {1, 21}, {1, 22}, {1, 25}, {1, 36}, {1, 41}, {1, 43}, {1, 48}, {2, 1},  {2, 2},
      {2, 3},  {2, 4},  {2, 16}, {2, 22}, {2, 23}, {2, 28}, {7, 10}, {7, 26}, {7, 40}, {7, 41}, {7, 49},
      // The recorder's: a feed's subtitling and teletext descriptors, its program's PCR PID.
      {7, 12}, {7, 39}};
  // Goes through the whole table, so a slot that is filled but not listed fails just like one that
  // is missing.
  for (uint32_t type = 1; type <= PEMU_ESG_OBJECT_TYPES; ++type)
    for (uint32_t attribute = 0; attribute < PEMU_ESG_ATTRIBUTES; ++attribute)
      EXPECT_EQ(offered.count({type, attribute}) == 1, record_.getters[type - 1][attribute] != nullptr)
          << type << "/" << attribute;
  // Row 1 is object type 2; its attributes 16 and 28 are served by the same function.
  EXPECT_EQ(record_.getters[1][16], record_.getters[1][28]);
}

TEST_F(EsgInterface, ClientStyleCallsReachTheQueries) {
  // A new provider database as the manager makes it.
  pemu_db *fresh = nullptr;
  ASSERT_EQ(0, pemu_db_open((dir_ + "/9.dat").c_str(), &fresh, record_.owner_id, 1));
  EXPECT_EQ(0, record_.create_tables(fresh));
  pemu_db_close(fresh);

  // The PAT puts program 10 on PID 0x100, the PID on which the PMT is then fed.
  feed(pat(1, 1, {{10, 0x100}}));
  feed(pmt(10, 1, 0x101, {}, {{0x02, 0x101, {}}, {0x03, 0x102, language_descriptor("fin")}}), 0x100);
  feed(sdt(1, 0x233A, 1, {{10, false, service_descriptor("P", "Yksi")}}));
  uint32_t *services = nullptr, count = 0;
  ASSERT_EQ(0, record_.services_get(db_, &services, &count));
  ASSERT_EQ(1u, count);
  char *name = nullptr;
  EXPECT_EQ(0, record_.getters[PEMU_ESG_OBJECT_SERVICE - 1][22](db_, services[0], &name));
  EXPECT_STREQ("Yksi", name);
  pemu_mem_free(name);
  // The broadcast service id, for the logo query.
  char *serviceId = nullptr;
  EXPECT_EQ(0, record_.getters[PEMU_ESG_OBJECT_SERVICE - 1][18](db_, services[0], &serviceId));
  EXPECT_STREQ("10", serviceId);
  pemu_mem_free(serviceId);

  uint32_t *feeds = nullptr, feed_count = 0;
  ASSERT_EQ(0, record_.feeds_get(db_, PEMU_ESG_OBJECT_SERVICE, services[0], &feeds, &feed_count));
  // One feed for each of the two streams in the PMT; the audio stream with the "fin" descriptor is
  // the second.
  ASSERT_EQ(2u, feed_count);
  // Starts at a value that is not expected, so a getter that leaves it untouched is noticed.
  int32_t type = -1;
  EXPECT_EQ(0, record_.getters[PEMU_ESG_OBJECT_FEED - 1][26](db_, feeds[1], &type));
  EXPECT_EQ(1, type);
  EXPECT_EQ(0, record_.check_services_for_conflicts(db_, services[0], services[0], 0));

  char *codes = nullptr;
  uint32_t languages = 0;
  EXPECT_EQ(0, record_.audio_languages_get(db_, &codes, &languages));
  EXPECT_EQ(1u, languages);
  // Compares the three letters alone and doesn't rely on a terminator after them.
  EXPECT_EQ(0, std::memcmp("fin", codes, 3));
  pemu_mem_free(codes);
  pemu_mem_free(feeds);
  pemu_mem_free(services);
}

}  // namespace
