// Start and stop of the middleware: "system.dat", core tasks, plug-in
// loading and the attach, and what a failed start leaves behind.
#include <chrono>

#include "manager_test_support.h"
#include "zemta/pemu_file.h"

namespace {

using namespace manager_test;
using namespace std::chrono_literals;

class ManagerStartupTest : public ManagerTest {
 protected:
  pemu_db *open_system_dat(uint32_t owner = PEMU_SYSTEM_DB_OWNER_ID) {
    pemu_db *db = nullptr;
    pemu_db_open((data_ + "/system.dat").c_str(), &db, owner, 0);
    return db;
  }

  uint32_t interface_count(uint32_t type) {
    void **records = nullptr;
    uint32_t count = 0;
    if (pemu_manager_get_interfaces(type, &records, &count) == 0) pemu_mem_free(records);
    return count;
  }
};

TEST_F(ManagerStartupTest, FreshDataFolderGetsTheThreeEmptyTables) {
  ASSERT_EQ(0, start());
  ASSERT_EQ(0, stop());
  pemu_db *db = open_system_dat();
  ASSERT_NE(nullptr, db);
  EXPECT_EQ((std::vector<std::string>{"provider", "provider_attributes", "property"}), table_names(db));
  for (const char *table : {"provider", "provider_attributes", "property"}) EXPECT_EQ(0u, row_count(db, table));
  pemu_db_close(db);
}

TEST_F(ManagerStartupTest, LibraryWithoutMiddlewarePluginsStarts) {
  install("fake_catalogue", "catalogue.so");
  install("fake_provider", "readme.txt");  // not a ".so": never loaded
  ASSERT_EQ(0, start());
  EXPECT_EQ(0u, interface_count(PEMU_INTERFACE_PROVIDER));
  const char *directory = nullptr;
  ASSERT_EQ(0, pemu_manager_get_data_dir(&directory));
  EXPECT_EQ(data_, directory);
  ASSERT_EQ(0, pemu_manager_get_lib_dir(&directory));
  EXPECT_EQ(lib_, directory);
}

TEST_F(ManagerStartupTest, SystemDatOfAnotherOwnerIsReplacedAndKeptAside) {
  std::filesystem::create_directories(data_);
  pemu_db *foreign = nullptr;
  ASSERT_EQ(0, pemu_db_open((data_ + "/system.dat").c_str(), &foreign, 7, 1));
  ASSERT_TRUE(run(foreign, "CREATE TABLE mine ( id INTEGER);"));
  ASSERT_EQ(0, pemu_db_save(foreign));
  pemu_db_close(foreign);

  ASSERT_EQ(0, start());
  ASSERT_EQ(0, stop());
  pemu_db *db = open_system_dat();
  ASSERT_NE(nullptr, db);
  EXPECT_EQ(3u, table_names(db).size());
  pemu_db_close(db);
  // The other owner's file is not destroyed.
  pemu_db *aside = nullptr;
  ASSERT_EQ(0, pemu_db_open((data_ + "/system.dat.bad").c_str(), &aside, 7, 0));
  EXPECT_EQ(std::vector<std::string>{"mine"}, table_names(aside));
  pemu_db_close(aside);
}

TEST_F(ManagerStartupTest, RestartLeavesEveryProviderUnmountedAndInactive) {
  pemu_manager *manager = nullptr;
  ASSERT_EQ(0, pemu_manager_init(nullptr, data_.c_str(), lib_.c_str(), nullptr, 0, nullptr, &manager));
  uint32_t first = 0, second = 0;
  ASSERT_EQ(0, pemu_manager_add_provider(3, "One", &first, 1, nullptr));
  ASSERT_EQ(0, pemu_manager_add_provider(3, "Two", &second, 1, nullptr));
  pemu_db *db = manager->system_db;
  ASSERT_TRUE(run(db, "UPDATE provider SET is_mounted = '1' WHERE provider.id = '" + std::to_string(first) + "';"));
  ASSERT_TRUE(run(db, "UPDATE provider SET is_active = '2' WHERE provider.id = '" + std::to_string(second) + "';"));
  ASSERT_EQ(0, pemu_db_save(db));
  uint32_t status = 0;
  ASSERT_EQ(0, pemu_manager_get_provider_status(second, &status));
  ASSERT_EQ(ZEMTA_PROVIDER_STATUS_ACTIVE, status);
  ASSERT_EQ(0, pemu_manager_deinit(&manager));
  EXPECT_EQ(nullptr, manager);

  ASSERT_EQ(0, start());
  for (uint32_t id : {first, second}) {
    status = 99;
    EXPECT_EQ(0, pemu_manager_get_provider_status(id, &status));
    EXPECT_EQ(0u, status) << id;
  }
}

TEST_F(ManagerStartupTest, InitAndDeinitTwiceInOneProcessLeaveNoThread) {
  install_provider("provider.so", 30);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(0, start()) << round;
    EXPECT_EQ(1u, interface_count(PEMU_INTERFACE_PROVIDER));
    auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(0, stop());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 20s);
    EXPECT_TRUE(threads_back_to(threads_before_)) << thread_count() << " threads, " << threads_before_ << " before";
  }
}

TEST_F(ManagerStartupTest, NullArguments) {
  EXPECT_EQ(2, zemta_init(nullptr, nullptr, data_.c_str(), lib_.c_str(), nullptr, 0, nullptr));
  EXPECT_EQ(2, zemta_deinit(nullptr));
  EXPECT_EQ(2, pemu_manager_deinit(nullptr));
}

TEST_F(ManagerStartupTest, PluginThatRefusesIsUnloadedWithItsInterfaces) {
  install("fake_provider", "refuses.so", "init_result=1\nprovider=1\nesg=1\nstatistics=1\ntask_id=31\n");
  install_provider("keeps.so", 30);
  ASSERT_EQ(0, start());
  void **records = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, pemu_manager_get_interfaces(PEMU_INTERFACE_PROVIDER, &records, &count));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(30u, static_cast<pemu_provider_interface *>(records[0])->task_id);
  pemu_mem_free(records);
  EXPECT_EQ(0u, interface_count(PEMU_INTERFACE_STATISTICS));
}

TEST_F(ManagerStartupTest, ProviderThatRefusesAttachLosesItsInterface) {
  install_provider("a_refuses.so", 30, "provider_attach=refuse\nesg=0\n");
  install_provider("b_keeps.so", 31);
  ASSERT_EQ(0, start());
  void **records = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, pemu_manager_get_interfaces(PEMU_INTERFACE_PROVIDER, &records, &count));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(31u, static_cast<pemu_provider_interface *>(records[0])->task_id);
  pemu_mem_free(records);
}

// Waits out the attach time-out of 10 s.
TEST_F(ManagerStartupTest, SilentProviderLosesItsInterfaceAfterTheTimeOutAndStartGoesOn) {
  install_provider("a_silent.so", 30, "provider_attach=silent\nesg=0\ndetach=silent\n");
  install_provider("b_answers.so", 31);
  auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(0, start());
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 9s);
  void **records = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, pemu_manager_get_interfaces(PEMU_INTERFACE_PROVIDER, &records, &count));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(31u, static_cast<pemu_provider_interface *>(records[0])->task_id);
  pemu_mem_free(records);
}

TEST_F(ManagerStartupTest, ThirtyThirdPluginFailsTheStartWithoutLeavingAThread) {
  for (int i = 0; i < 33; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "empty%02d.so", i);
    install("fake_provider", name);
  }
  uint32_t before = thread_count();
  EXPECT_EQ(1, start());
  EXPECT_EQ(nullptr, handle_);
  EXPECT_TRUE(threads_back_to(before)) << thread_count() << " threads, " << before << " before";
  // Nothing is left running: a new start with 32 succeeds.
  std::filesystem::remove(lib_ + "/empty32.so");
  ASSERT_EQ(0, start());
}

TEST_F(ManagerStartupTest, FailedStartStopsThePluginTasksItStarted) {
  install_provider("a_provider.so", 30);
  for (int i = 0; i < 32; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "empty%02d.so", i);
    install("fake_provider", name);
  }
  uint32_t before = thread_count();
  EXPECT_EQ(1, start());
  EXPECT_TRUE(threads_back_to(before)) << thread_count() << " threads, " << before << " before";
  EXPECT_EQ(1u, observed(PEMU_PROVIDER_DETACH_REQUEST, 1).size());
}

TEST_F(ManagerStartupTest, CloseRequestStopsTheManagerCleanly) {
  install_provider("provider.so", 30);
  ASSERT_EQ(0, start());
  pemu_message close{};
  close.message_id = PEMU_MANAGER_CLOSE_REQUEST;
  ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &close, sizeof close, 1));
  EXPECT_EQ(1u, observed(PEMU_PROVIDER_DETACH_REQUEST, 1).size());
  auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(0, stop());
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
  EXPECT_TRUE(threads_back_to(threads_before_));
}

}  // namespace
