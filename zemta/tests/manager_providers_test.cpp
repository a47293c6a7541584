// Providers: binding, mounting, activation and deactivation, attributes;
// properties and their listeners.
#include <cerrno>
#include <cstring>

#include "manager_test_support.h"
#include "zemta/pemu_file.h"
#include "zemta_test/fault_injection.h"

namespace {

using namespace manager_test;
using namespace std::chrono_literals;

// Every provider plug-in in these tests is installed with this task number.
constexpr uint32_t kTask = 30;

// Tests work on a provider from two sides. add() stores it through the pemu_manager calls and
// yields its id; bind() fetches it as a client record through zemta_providers_get. Mounting and
// activating change the status in the caller's record and in the manager, so tests compare
// bound[0].status with what pemu_manager_get_provider_status reports for the id.
class ManagerProvidersTest : public ManagerTest {
 protected:
  // The plug-in has to lie in the library folder before start(), which loads it. extra holds
  // further plug-in settings, one key=value per line, such as "owner_id=2\n". ASSERT_EQ needs a
  // void function and leaves just this helper, so the calling test still runs on.
  void start_with_provider(const std::string &extra = "") {
    install_provider("provider.so", kTask, extra);
    ASSERT_EQ(0, start());
  }

  // The defaults 3 and 1 are the protocol and subtype the fake plug-in serves; another protocol
  // gives a provider that is stored but not bound.
  uint32_t add(const std::string &name, uint32_t protocol = 3, uint32_t subtype = 1) {
    uint32_t id = 0;
    EXPECT_EQ(0, pemu_manager_add_provider(protocol, name.c_str(), &id, subtype, nullptr));
    return id;
  }

  // Copies the records into a vector and frees the array, so callers own plain copies and mount or
  // activate through &bound[0]. If the call hands out nothing, records stays null and count 0,
  // which gives an empty vector.
  std::vector<zemta_provider> bind(int expected_status = 0) {
    zemta_provider *records = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(expected_status, zemta_providers_get(handle_, &records, &count));
    std::vector<zemta_provider> bound(records, records + count);
    pemu_mem_free(records);
    return bound;
  }

  // pemu_file_exists answers 0 for a file that is there, hence the comparison.
  bool exists(const std::string &file) { return pemu_file_exists((data_ + "/" + file).c_str()) == 0; }
};

// Stores P0 to P32. The client gets at most 32 records in stored order, so P32 is the one left
// out.
TEST_F(ManagerProvidersTest, ThirtyThreeStoredProvidersBindThirtyTwo) {
  start_with_provider();
  for (int i = 0; i < 33; ++i) add("P" + std::to_string(i));
  zemta_provider *records = nullptr;
  uint32_t count = 0;
  // Status 1 still comes with a filled array here, which has to be freed as after a 0.
  ASSERT_EQ(1, zemta_providers_get(handle_, &records, &count));
  ASSERT_EQ(32u, count);
  EXPECT_STREQ("P0", records[0].name);
  EXPECT_STREQ("P31", records[31].name);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(3u, records[i].protocol);
    EXPECT_EQ(0u, records[i].status);
  }
  pemu_mem_free(records);
}

TEST_F(ManagerProvidersTest, BindingArgumentsAndProvidersWithoutEsgInterface) {
  start_with_provider();
  add("Served");
  // Protocol 9 has no ESG interface behind it, so bind() below returns one record although two
  // providers are stored.
  add("Nobody serves", 9);
  zemta_provider *records = nullptr;
  uint32_t count = 0;
  // A null handle and a null result pointer both give 2.
  EXPECT_EQ(2, zemta_providers_get(nullptr, &records, &count));
  EXPECT_EQ(2, zemta_providers_get(handle_, nullptr, &count));
  std::vector<zemta_provider> bound = bind();
  ASSERT_EQ(1u, bound.size());
  EXPECT_STREQ("Served", bound[0].name);
  // A match needs protocol and subtype to agree: 3/1 gives 0, 3/2 gives 1, and a null record gives
  // 2.
  EXPECT_EQ(0, zemta_provider_match(&bound[0], 3, 1));
  EXPECT_EQ(1, zemta_provider_match(&bound[0], 3, 2));
  EXPECT_EQ(2, zemta_provider_match(nullptr, 3, 1));
  // Binding again reuses the slot.
  std::vector<zemta_provider> again = bind();
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ(bound[0].slot, again[0].slot);
}

// With validate=1 the bind itself succeeds but returns no record. The status query then fails with
// 1, which shows that the provider left the store and was not just skipped in the answer.
TEST_F(ManagerProvidersTest, ValidationCanDropStoredProviders) {
  start_with_provider("validate=1\n");
  uint32_t id = add("Stale");
  EXPECT_TRUE(bind().empty());
  uint32_t status = 0;
  EXPECT_EQ(1, pemu_manager_get_provider_status(id, &status));
}

TEST_F(ManagerProvidersTest, ProviderFileThatCannotBeReadFailsTheMountAndStays) {
  start_with_provider("owner_id=2\n");
  uint32_t id = add("Unreadable");
  std::string path = data_ + "/" + std::to_string(id) + ".dat";
  // The link's target is never created, so the provider's file name is taken but nothing can be
  // read through it.
  std::filesystem::create_symlink(data_ + "/elsewhere.dat", path);
  std::vector<zemta_provider> bound = bind();
  ASSERT_EQ(1u, bound.size());
  EXPECT_NE(0, zemta_provider_mount(&bound[0]));
  // is_symlink looks at the link itself. exists() would follow it to the absent target and report
  // false even with the link in place.
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  // The ".bad" name is for content that was read and found damaged. A file that cannot be read
  // must not be moved there.
  EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
}

// A disk that takes no writes (one long recording filled it) must not
// cost reading: the stored providers still start, mount and activate.
TEST_F(ManagerProvidersTest, FullDataDiskStillStartsMountsAndActivatesTheStoredProviders) {
  // The destructor turns the fault off even when an ASSERT leaves the test early; otherwise writes
  // would go on failing in the tests that follow.
  struct FullDisk {
    FullDisk() { pemu_file_fail_every_write(ENOSPC); }
    ~FullDisk() { pemu_file_fail_every_write(0); }
  };
  // The first run has a working disk: it stores the provider and lets the mount create its
  // database, so the second run has something to read.
  start_with_provider("owner_id=2\n");
  add("Stored");
  std::vector<zemta_provider> bound = bind();
  ASSERT_EQ(1u, bound.size());
  ASSERT_EQ(0, zemta_provider_mount(&bound[0]));
  ASSERT_EQ(0, zemta_provider_activate(&bound[0]));
  ASSERT_EQ(0, stop());
  join_plugin_threads();

  // Writes fail from here to the end of the test, so the second start, the bind, the mount and the
  // activation all have to do without saving.
  FullDisk full;
  ASSERT_EQ(0, start());
  bound = bind();
  ASSERT_EQ(1u, bound.size());
  EXPECT_STREQ("Stored", bound[0].name);
  // The first run activated this provider, yet the new run begins at status 0 even though nothing
  // can be written.
  EXPECT_EQ(0u, bound[0].status);
  EXPECT_EQ(0, zemta_provider_mount(&bound[0]));
  EXPECT_EQ(0, zemta_provider_activate(&bound[0]));
}

TEST_F(ManagerProvidersTest, MountCreatesTheProviderDatabaseWithTheEsgTables) {
  start_with_provider("owner_id=2\n");
  uint32_t id = add("Mounted");
  std::vector<zemta_provider> bound = bind();
  ASSERT_EQ(1u, bound.size());
  ASSERT_EQ(0, zemta_provider_mount(&bound[0]));
  EXPECT_EQ(ZEMTA_PROVIDER_STATUS_MOUNTED, bound[0].status);
  // Mounting a mounted provider succeeds again.
  EXPECT_EQ(0, zemta_provider_mount(&bound[0]));
  std::string file = std::to_string(id) + ".dat";
  ASSERT_TRUE(exists(file));
  pemu_db *db = nullptr;
  // Owner 2 is the owner_id the plug-in was installed with; a database is opened with the owner it
  // was made for.
  ASSERT_EQ(0, pemu_db_open((data_ + "/" + file).c_str(), &db, 2, 0));
  EXPECT_EQ(std::vector<std::string>{"service"}, table_names(db));
  pemu_db_close(db);
  uint32_t status = 0;
  // bound[0] is the test's own copy, so the manager is asked separately. Mount and unmount have to
  // change both.
  ASSERT_EQ(0, pemu_manager_get_provider_status(id, &status));
  EXPECT_EQ(ZEMTA_PROVIDER_STATUS_MOUNTED, status);
  ASSERT_EQ(0, zemta_provider_unmount(&bound[0]));
  EXPECT_EQ(0u, bound[0].status);
  ASSERT_EQ(0, pemu_manager_get_provider_status(id, &status));
  EXPECT_EQ(0u, status);
}

// Contrast with the unreadable file above: this one can be read but holds no database. The mount
// moves it to ".bad", creates a new database under the old name and succeeds.
TEST_F(ManagerProvidersTest, ProviderDatabaseThatFailsToLoadIsKeptAside) {
  start_with_provider("owner_id=2\n");
  uint32_t id = add("Damaged");
  std::string file = data_ + "/" + std::to_string(id) + ".dat";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // mount looks for the file.
  std::ofstream(file) << "not a database";
  std::vector<zemta_provider> bound = bind();
  ASSERT_EQ(0, zemta_provider_mount(&bound[0]));
  std::ifstream aside(file + ".bad");
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
  EXPECT_EQ("not a database", text);
  pemu_db *db = nullptr;
  ASSERT_EQ(0, pemu_db_open(file.c_str(), &db, 2, 0));
  pemu_db_close(db);
}

TEST_F(ManagerProvidersTest, ActivatingAnUnmountedProviderMountsItAndASecondActivatePostsNothing) {
  start_with_provider();
  uint32_t id = add("Active");
  std::vector<zemta_provider> bound = bind();
  // No mount comes first: activation has to do it, which the two status bits and the new ".dat"
  // file confirm.
  ASSERT_EQ(0, zemta_provider_activate(&bound[0]));
  EXPECT_EQ(ZEMTA_PROVIDER_STATUS_MOUNTED | ZEMTA_PROVIDER_STATUS_ACTIVE, bound[0].status);
  EXPECT_TRUE(exists(std::to_string(id) + ".dat"));
  uint32_t status = 0;
  ASSERT_EQ(0, pemu_manager_get_provider_status(id, &status));
  EXPECT_EQ(ZEMTA_PROVIDER_STATUS_MOUNTED | ZEMTA_PROVIDER_STATUS_ACTIVE, status);
  ASSERT_EQ(0, zemta_provider_activate(&bound[0]));
  // Two requests are asked for within 500 ms but one id is expected, since the second activate
  // returned 0 without posting. Asking for just one could not show that.
  EXPECT_EQ((std::vector<uint32_t>{id}), observed(PEMU_ESG_ACTIVATE_REQUEST, 2, 500ms));
  // An active provider stays mounted.
  EXPECT_EQ(1, zemta_provider_unmount(&bound[0]));
}

TEST_F(ManagerProvidersTest, DeactivateReturnsWhenTheTaskAnswered) {
  start_with_provider();
  uint32_t id = add("Active");
  std::vector<zemta_provider> bound = bind();
  ASSERT_EQ(0, zemta_provider_activate(&bound[0]));
  auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(0, zemta_provider_deactivate(&bound[0]));
  // The limit tells a return on the task's answer from one that sat out a longer wait.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
  // Deactivating clears the active bit alone. The provider stays mounted, and the unmount below
  // now succeeds where an active provider gets 1.
  EXPECT_EQ(ZEMTA_PROVIDER_STATUS_MOUNTED, bound[0].status);
  EXPECT_EQ((std::vector<uint32_t>{id}), observed(PEMU_ESG_DEACTIVATE_REQUEST, 1));
  EXPECT_EQ(0, zemta_provider_deactivate(&bound[0]));  // not active: nothing to do
  ASSERT_EQ(0, zemta_provider_unmount(&bound[0]));
}

TEST_F(ManagerProvidersTest, StaleRecordsAreRefused) {
  start_with_provider();
  add("One");
  std::vector<zemta_provider> bound = bind();
  // Starting a discovery makes the records bound before it stale: the record bind() just returned
  // is refused with 2 from here on.
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 0));
  EXPECT_EQ(2, zemta_provider_mount(&bound[0]));
  EXPECT_EQ(2, zemta_provider_activate(&bound[0]));
  // An all-zero record never came from a bind and gets the same 2.
  zemta_provider forged{};
  EXPECT_EQ(2, zemta_provider_mount(&forged));
}

TEST_F(ManagerProvidersTest, ChangedAttributeReadsBackItsNewValue) {
  start_with_provider();
  uint32_t id = add("Attributes");
  // This name is written twice with another one in between, so the reads below would show an old
  // value that was kept or a neighbour that was overwritten.
  ASSERT_EQ(0, pemu_manager_set_provider_attribute(id, "ZEMTA_PROPERTY_CHAR_ENCODING", "ISO-8859-9", 0));
  // An apostrophe ends a text literal in SQL, so this value comes back whole only if it is escaped
  // or bound on the way in.
  ASSERT_EQ(0, pemu_manager_set_provider_attribute(id, "other", "it's kept", 5));
  ASSERT_EQ(0, pemu_manager_set_provider_attribute(id, "ZEMTA_PROPERTY_CHAR_ENCODING", "ISO-8859-15", 0));
  std::vector<zemta_provider> bound = bind();
  char *text = nullptr;
  // The client's property constant leads to the attribute stored above under the name
  // "ZEMTA_PROPERTY_CHAR_ENCODING".
  ASSERT_EQ(0, zemta_provider_property_get(&bound[0], ZEMTA_PROVIDER_PROPERTY_CHAR_ENCODING, &text));
  EXPECT_STREQ("ISO-8859-15", text);
  pemu_mem_free(text);
  uint32_t number = 0;
  ASSERT_EQ(0, pemu_manager_get_provider_attribute(id, "other", &text, &number));
  EXPECT_STREQ("it's kept", text);
  EXPECT_EQ(5u, number);
  pemu_mem_free(text);
  // The failures have different codes: 45 for a name that was never stored, 4 for a null name, and
  // 1 from the client call for property 7.
  EXPECT_EQ(45, pemu_manager_get_provider_attribute(id, "missing", &text, nullptr));
  EXPECT_EQ(4, pemu_manager_get_provider_attribute(id, nullptr, &text, nullptr));
  EXPECT_EQ(1, zemta_provider_property_get(&bound[0], 7, &text));
}

TEST_F(ManagerProvidersTest, FailedAttributeWriteKeepsEveryStoredValueInMemoryAndOnDisk) {
  start_with_provider();
  uint32_t id = add("Attributes");
  ASSERT_EQ(0, pemu_manager_set_provider_attribute(id, "kept", "old", 1));
  ASSERT_EQ(0, pemu_manager_set_provider_attribute(id, "other", "x", 2));
  const std::string too_long(9000, 'v');
  // Run after each failed write and once more after a restart. Before the restart it shows the
  // values the running manager holds, afterwards those read from disk. "fresh" must stay unknown
  // (45), because no write of it ever succeeds.
  auto expect_unchanged = [&] {
    char *text = nullptr;
    uint32_t number = 0;
    ASSERT_EQ(0, pemu_manager_get_provider_attribute(id, "kept", &text, &number));
    EXPECT_STREQ("old", text);
    EXPECT_EQ(1u, number);
    pemu_mem_free(text);
    ASSERT_EQ(0, pemu_manager_get_provider_attribute(id, "other", &text, &number));
    EXPECT_STREQ("x", text);
    pemu_mem_free(text);
    EXPECT_EQ(45, pemu_manager_get_provider_attribute(id, "fresh", &text, nullptr));
  };
  // A value the table refuses, for a stored name and for a new one.
  EXPECT_NE(0, pemu_manager_set_provider_attribute(id, "kept", too_long.c_str(), 3));
  EXPECT_NE(0, pemu_manager_set_provider_attribute(id, "fresh", too_long.c_str(), 3));
  expect_unchanged();
  // A save that fails.
  for (const char *name : {"kept", "fresh"}) {
    // Makes the next file write fail, so the value is acceptable but its save is not. "kept" must
    // go back to "old" and 1, and "fresh" must vanish again.
    pemu_file_fail_next_write(ENOSPC, 0);
    EXPECT_NE(0, pemu_manager_set_provider_attribute(id, name, "new", 4)) << name;
    // Disarms the fault so that it cannot hit a later write, such as one made by stop().
    pemu_file_fail_next_write(0, 0);
    expect_unchanged();
  }
  ASSERT_EQ(0, stop());
  ASSERT_EQ(0, start());
  expect_unchanged();
}

TEST_F(ManagerProvidersTest, PropertiesStoreTextsAndTellTheirListeners) {
  ASSERT_EQ(0, start());
  char *text = nullptr;
  ASSERT_EQ(0, zemta_property_get(handle_, ZEMTA_PROPERTY_RECORDING_DIRECTORY, &text));
  // An unset property reads as an empty text with status 0 through the client call, while the
  // manager call below reports 1.
  EXPECT_STREQ("", text);
  pemu_mem_free(text);
  EXPECT_EQ(1, pemu_manager_get_property(ZEMTA_PROPERTY_RECORDING_DIRECTORY, &text));
  // text still held the freed pointer, so null here shows that the failing call writes its output.
  EXPECT_EQ(nullptr, text);

  ASSERT_EQ(0, pemu_msg_queue_create(kObserverQueue));
  ASSERT_EQ(0, pemu_manager_property_listener_add(ZEMTA_PROPERTY_PREFERRED_ESG_LANGUAGE, kObserverQueue));
  ASSERT_EQ(0, zemta_property_set(handle_, ZEMTA_PROPERTY_PREFERRED_ESG_LANGUAGE, "l'eng"));
  ASSERT_EQ(0, zemta_property_set(handle_, ZEMTA_PROPERTY_PREFERRED_ESG_LANGUAGE, "fin"));
  // No listener was added for this property, so the change must not appear in the queue.
  ASSERT_EQ(0, zemta_property_set(handle_, ZEMTA_PROPERTY_HIDE_RADIO, "true"));
  std::vector<uint32_t> told;
  pemu_message *event = nullptr;
  // Drains the queue without waiting, so both events have to be queued by the time
  // zemta_property_set returns.
  while (pemu_msg_queue_recv(kObserverQueue, &event, 0) == 0) {
    EXPECT_EQ(PEMU_MANAGER_PROPERTY_CHANGED_EVENT, event->message_id);
    told.push_back(reinterpret_cast<pemu_manager_property_changed_event *>(event)->property_id);
    // The receiver owns each message and frees it.
    pemu_mem_free(event);
  }
  // Two changes of property 1 give two events; the third call changed another property.
  EXPECT_EQ((std::vector<uint32_t>{1, 1}), told);
  ASSERT_EQ(0, zemta_property_get(handle_, ZEMTA_PROPERTY_PREFERRED_ESG_LANGUAGE, &text));
  EXPECT_STREQ("fin", text);
  pemu_mem_free(text);
  EXPECT_EQ(0, pemu_manager_property_listener_remove(ZEMTA_PROPERTY_PREFERRED_ESG_LANGUAGE, kObserverQueue));
  // The first removal took the only entry for this pair, so the second finds none.
  EXPECT_EQ(1, pemu_manager_property_listener_remove(ZEMTA_PROPERTY_PREFERRED_ESG_LANGUAGE, kObserverQueue));
}

TEST_F(ManagerProvidersTest, ApostropheRoundTripsAndSurvivesARestart) {
  ASSERT_EQ(0, start());
  ASSERT_EQ(0, zemta_property_set(handle_, ZEMTA_PROPERTY_RECORDING_DIRECTORY, "/home/o'neil/rec"));
  // The restart makes the manager read the value back from disk instead of answering from memory.
  ASSERT_EQ(0, stop());
  ASSERT_EQ(0, start());
  char *text = nullptr;
  ASSERT_EQ(0, zemta_property_get(handle_, ZEMTA_PROPERTY_RECORDING_DIRECTORY, &text));
  EXPECT_STREQ("/home/o'neil/rec", text);
  pemu_mem_free(text);
}

TEST_F(ManagerProvidersTest, SixtyFifthListenerIsRefused) {
  ASSERT_EQ(0, start());
  // Properties 0 to 63 are spread over queues 40 to 47, so no pair repeats: entry 8 uses queue 40
  // again, but for property 8.
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(0, pemu_manager_property_listener_add(i, 40 + i % 8));
  // Property 99 on queue 40 is a new pair as well, so it is the number of listeners that gets it
  // refused.
  EXPECT_EQ(1, pemu_manager_property_listener_add(99, 40));
}

// Nothing is started here. The client calls answer 3 to a null handle, the manager calls 1 when no
// manager exists.
TEST_F(ManagerProvidersTest, PropertiesWithoutManagerFail) {
  char *text = nullptr;
  EXPECT_EQ(3, zemta_property_get(nullptr, 1, &text));
  EXPECT_EQ(3, zemta_property_set(nullptr, 1, "x"));
  EXPECT_EQ(1, pemu_manager_set_property(1, "x"));
  EXPECT_EQ(1, pemu_manager_get_property(1, &text));
}

}  // namespace
