// Lists of the client API on the fake guide: services, programme events
// and feeds of a provider, their results for unusable providers, empty
// providers and bad arguments, and the merge of the guide languages.
#include <gtest/gtest.h>

#include "client_test_support.h"

namespace {

using client_test::ClientTest;
using client_test::Objects;
using client_test::text_attribute;

// Leaves installing the guide and starting to each test; the helpers need both done first.
class ListTest : public ClientTest {
 protected:
  // One stored provider, bound and mounted.
  zemta_provider *mounted_provider(const std::string &name = "One") {
    // Uses EXPECT because a function that returns a value cannot use ASSERT. Callers have to check
    // for null, and the count of one holds only when no other provider is stored.
    add_provider(name);
    auto providers = bind();
    EXPECT_EQ(1u, providers.size());
    if (providers.empty()) return nullptr;
    EXPECT_EQ(0, zemta_provider_mount(providers[0]));
    return providers[0];
  }

  // Empties the provider's language table and refills it in the given order; an empty list leaves
  // the table without rows.
  static void replace_languages(const zemta_provider *provider, std::vector<std::string> codes) {
    pemu_db *db = database_of(provider);
    ASSERT_TRUE(run(db, "DELETE FROM language;"));
    for (const std::string &code : codes) ASSERT_TRUE(run(db, "INSERT INTO language (code) VALUES ('" + code + "');"));
  }
};

TEST_F(ListTest, ServicesEventsAndFeedsOfAMountedProvider) {
  install_guide();
  ASSERT_EQ(0, start());
  zemta_provider *provider = mounted_provider();
  ASSERT_NE(nullptr, provider);

  Objects services;
  ASSERT_EQ(0, zemta_services_get(provider, &services.items, &services.count));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), services.ids());
  EXPECT_EQ(ZEMTA_OBJECT_SERVICE, services.items[0].type);
  // The slot travels with each object, which is how the later calls find the provider from a
  // service or feed alone.
  EXPECT_EQ(provider->slot, services.items[0].slot);
  EXPECT_EQ("Zemta Radio", text_attribute(services.items[1], ZEMTA_ATTRIBUTE_NAME));

  Objects events;
  ASSERT_EQ(0, zemta_program_events_get(&services.items[0], &events.items, &events.count));
  EXPECT_EQ((std::vector<uint32_t>{101, 102}), events.ids());
  EXPECT_EQ(ZEMTA_OBJECT_PROGRAM_EVENT, events.items[1].type);
  EXPECT_EQ("Film", text_attribute(events.items[1], ZEMTA_ATTRIBUTE_NAME));

  Objects none;
  // A stale count goes in to show that the call resets it. The second service has no programme
  // events, and an empty result is reported as 5.
  none.count = 9;
  EXPECT_EQ(5, zemta_program_events_get(&services.items[1], &none.items, &none.count));
  EXPECT_EQ(nullptr, none.items);
  EXPECT_EQ(0u, none.count);

  Objects feeds;
  ASSERT_EQ(0, zemta_esg_object_feeds_get(&services.items[0], &feeds.items, &feeds.count));
  EXPECT_EQ((std::vector<uint32_t>{201, 202, 203}), feeds.ids());
  EXPECT_EQ(ZEMTA_OBJECT_FEED, feeds.items[0].type);
  int32_t type = 0;
  EXPECT_EQ(0, zemta_attribute_get_int(&feeds.items[2], ZEMTA_ATTRIBUTE_FEED_TYPE, &type));
  // This is feed 203, the third of the list.
  EXPECT_EQ(11, type);
  // The guide has no feeds for events; an object type without feeds is refused.
  EXPECT_EQ(5, zemta_esg_object_feeds_get(&events.items[0], &none.items, &none.count));
  // Here 2 marks a wrong kind of object, unlike the 5 above for a valid object that simply has no
  // feeds.
  EXPECT_EQ(2, zemta_esg_object_feeds_get(&feeds.items[0], &none.items, &none.count));
  // A getter without value ("no logo") reads as a bad argument.
  char *logo = nullptr;
  EXPECT_EQ(2, zemta_attribute_get_str(&services.items[0], ZEMTA_ATTRIBUTE_LOGO_FILENAME, &logo));
  EXPECT_EQ(nullptr, logo);
}

TEST_F(ListTest, UnmountedEmptyAndUnboundProviders) {
  install_guide();
  ASSERT_EQ(0, start());
  add_provider("One");
  auto providers = bind();
  ASSERT_EQ(1u, providers.size());
  Objects services;
  // Bound but not mounted, so the answer is 4; the same call gives 5 below once the provider is
  // mounted and its service table is empty.
  EXPECT_EQ(4, zemta_services_get(providers[0], &services.items, &services.count));

  ASSERT_EQ(0, zemta_provider_mount(providers[0]));
  ASSERT_TRUE(run(database_of(providers[0]), "DELETE FROM service;"));
  // Junk output values show that an empty list still sets the pointer to null and the count to
  // zero.
  services.items = reinterpret_cast<zemta_esg_object *>(0x1);
  services.count = 7;
  EXPECT_EQ(5, zemta_services_get(providers[0], &services.items, &services.count));
  EXPECT_EQ(nullptr, services.items);
  EXPECT_EQ(0u, services.count);

  zemta_esg_object service{ZEMTA_OBJECT_SERVICE, 1, providers[0]->slot};
  zemta_esg_object unbound{ZEMTA_OBJECT_SERVICE, 1, nullptr};
  // Only the copy loses its slot, so the bound provider stays usable for the calls that follow.
  zemta_provider no_slot = *providers[0];
  no_slot.slot = nullptr;
  EXPECT_EQ(2, zemta_services_get(nullptr, &services.items, &services.count));
  EXPECT_EQ(2, zemta_services_get(&no_slot, &services.items, &services.count));
  EXPECT_EQ(2, zemta_services_get(providers[0], &services.items, nullptr));
  EXPECT_EQ(2, zemta_program_events_get(&unbound, &services.items, &services.count));
  EXPECT_EQ(2, zemta_esg_object_feeds_get(&unbound, &services.items, &services.count));
  // These three calls get valid arguments on a mounted provider and still answer 11, which keeps
  // them apart from the bad-argument 2 and the unmounted 4.
  EXPECT_EQ(11, zemta_interactivities_get(&service, &services.items, &services.count));
  EXPECT_EQ(11, zemta_services_check_for_conflicts(&service, &service, 0));
  EXPECT_EQ(11, zemta_purchases_get(providers[0], &services.items, &services.count));

  ASSERT_EQ(0, zemta_provider_unmount(providers[0]));
  EXPECT_EQ(4, zemta_program_events_get(&service, &services.items, &services.count));
  EXPECT_EQ(4, zemta_esg_object_feeds_get(&service, &services.items, &services.count));
  EXPECT_EQ("<none>", text_attribute(service, ZEMTA_ATTRIBUTE_NAME));
}

TEST_F(ListTest, GuideLanguagesOfAllProvidersMergeInOrder) {
  install_guide();
  ASSERT_EQ(0, start());
  add_provider("One");
  add_provider("Two");
  add_provider("Three");  // stays unmounted: not asked
  auto providers = bind();
  ASSERT_EQ(3u, providers.size());
  ASSERT_EQ(0, zemta_provider_mount(providers[0]));
  ASSERT_EQ(0, zemta_provider_mount(providers[1]));
  // The two lists overlap in "fin", which has to appear once, at the place where the first
  // provider put it: eng and fin, then swe from the second.
  replace_languages(providers[0], {"eng", "fin"});
  replace_languages(providers[1], {"fin", "swe"});

  char *codes = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_available_esg_languages_get(handle_, &codes, &count));
  ASSERT_EQ(3u, count);
  // The codes are packed three characters each without separators, so three languages take 9
  // characters. The length is given explicitly so that the check does not depend on a terminator.
  EXPECT_EQ("engfinswe", std::string(codes, 9));
  pemu_mem_free(codes);

  replace_languages(providers[0], {});
  replace_languages(providers[1], {});
  codes = reinterpret_cast<char *>(0x1);
  // No languages at all is still a success here, with a null pointer and a zero count, unlike the
  // object lists, which answer 5 when empty.
  ASSERT_EQ(0, zemta_available_esg_languages_get(handle_, &codes, &count));
  EXPECT_EQ(nullptr, codes);
  EXPECT_EQ(0u, count);
  EXPECT_EQ(1, zemta_available_esg_languages_get(nullptr, &codes, &count));
}

}  // namespace
