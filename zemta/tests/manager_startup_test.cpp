// Start and stop of the middleware: "system.dat", core tasks, plug-in
// loading and the attach, and what a failed start leaves behind.
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "manager_test_support.h"
#include "zemta/pemu_file.h"

namespace {

using namespace manager_test;
using namespace std::chrono_literals;

// Each test runs the middleware through start() and stop(), or through the init calls directly,
// and then looks at what the run left: the databases in data_, the interfaces in the registry, the
// number of threads, and the requests that the fake plug-ins saw. Plug-ins are put into lib_
// before the start, with settings that make them refuse or stay silent. Several tests start a
// second time, because leftovers of the first run would show there.
class ManagerStartupTest : public ManagerTest {
 protected:
  // The status is dropped: callers check the pointer, which starts as null, and close the database
  // themselves.
  pemu_db *open_system_dat(uint32_t owner = PEMU_SYSTEM_DB_OWNER_ID) {
    pemu_db *db = nullptr;
    pemu_db_open((data_ + "/system.dat").c_str(), &db, owner, 0);
    return db;
  }

  // A type without entries sets count to 0 and hands out no array, so there is something to free
  // only on status 0.
  uint32_t interface_count(uint32_t type) {
    void **records = nullptr;
    uint32_t count = 0;
    if (pemu_manager_get_interfaces(type, &records, &count) == 0) pemu_mem_free(records);
    return count;
  }
};

TEST_F(ManagerStartupTest, FreshDataFolderGetsTheThreeEmptyTables) {
  ASSERT_EQ(0, start());
  // Stopped first, so the test reads the file as the finished run left it.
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
  // The folder calls hand out a const pointer that is not freed here, unlike the texts of the
  // property calls.
  const char *directory = nullptr;
  ASSERT_EQ(0, pemu_manager_get_data_dir(&directory));
  EXPECT_EQ(data_, directory);
  ASSERT_EQ(0, pemu_manager_get_lib_dir(&directory));
  EXPECT_EQ(lib_, directory);
}

TEST_F(ManagerStartupTest, SystemDatOfAnotherOwnerIsReplacedAndKeptAside) {
  std::filesystem::create_directories(data_);
  pemu_db *foreign = nullptr;
  // Owner 7 is not the system owner, and the last argument 1 creates the file. The result is a
  // sound database that merely belongs to someone else.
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
  // Opening it with owner 7 and finding "mine" shows that the file was moved whole, not rewritten.
  ASSERT_EQ(0, pemu_db_open((data_ + "/system.dat.bad").c_str(), &aside, 7, 0));
  EXPECT_EQ(std::vector<std::string>{"mine"}, table_names(aside));
  pemu_db_close(aside);
}

// A file that cannot be read (wrong owner, a folder or a dangling link in
// its place) is not damage: the start is refused and nothing is touched.
TEST_F(ManagerStartupTest, UnreadableSystemDatIsRefusedAndLeftAsItIs) {
  namespace fs = std::filesystem;
  // make puts the obstacle at the path of "system.dat". root_reads_it marks the case that relies
  // on permission bits, which do not stop root.
  struct Case {
    const char *what;
    void (*make)(const std::string &path);
    bool root_reads_it;
  };
  const Case cases[] = {
      {"dangling link", [](const std::string &path) { fs::create_symlink(path + ".gone", path); }, false},
      {"folder",
       [](const std::string &path) {
         fs::create_directories(path);
         std::ofstream(path + "/inside") << "x";
       },
       false},
      {"no read permission",
       [](const std::string &path) {
         std::ofstream(path) << "old";
         fs::permissions(path, fs::perms::none);
       },
       true},
  };
  for (const Case &c : cases) {
    // As root the start would read the file and succeed, so there is no refusal to test.
    if (c.root_reads_it && ::geteuid() == 0) continue;
    fs::remove_all(data_);
    fs::create_directories(data_);
    std::string path = data_ + "/system.dat";
    c.make(path);
    // symlink_status describes the link itself; status() would follow the dangling link and report
    // that nothing is there.
    const fs::file_status before = fs::symlink_status(path);
    EXPECT_NE(0, start()) << c.what;
    // A failed start may still have set the handle; if so, it has to be stopped before the next
    // case clears the folder.
    if (handle_) stop();
    EXPECT_EQ(before.type(), fs::symlink_status(path).type()) << c.what;
    EXPECT_EQ(before.permissions(), fs::symlink_status(path).permissions()) << c.what;
    EXPECT_FALSE(fs::exists(path + ".bad")) << c.what;
    const char *error = nullptr;
    ASSERT_EQ(0, zemta_last_error(&error));
    // The error text has to name the cause, so a start that fails for some other reason does not
    // pass.
    EXPECT_NE(nullptr, std::strstr(error, "cannot be read")) << c.what << ": " << error;
    if (c.root_reads_it) fs::permissions(path, fs::perms::owner_all);
  }
}

TEST_F(ManagerStartupTest, RestartLeavesEveryProviderUnmountedAndInactive) {
  pemu_manager *manager = nullptr;
  // Uses the manager directly because the test needs manager->system_db to edit the stored rows.
  ASSERT_EQ(0, pemu_manager_init(nullptr, data_.c_str(), lib_.c_str(), nullptr, 0, nullptr, &manager));
  uint32_t first = 0, second = 0;
  ASSERT_EQ(0, pemu_manager_add_provider(3, "One", &first, 1, nullptr));
  ASSERT_EQ(0, pemu_manager_add_provider(3, "Two", &second, 1, nullptr));
  pemu_db *db = manager->system_db;
  // Writes the flags straight into the table, as if a run had ended with one provider mounted and
  // the other active. No plug-in is needed for that.
  ASSERT_TRUE(run(db, "UPDATE provider SET is_mounted = '1' WHERE provider.id = '" + std::to_string(first) + "';"));
  ASSERT_TRUE(run(db, "UPDATE provider SET is_active = '2' WHERE provider.id = '" + std::to_string(second) + "';"));
  // Without the save the edits might not reach the next start, and the test would prove nothing.
  ASSERT_EQ(0, pemu_db_save(db));
  uint32_t status = 0;
  ASSERT_EQ(0, pemu_manager_get_provider_status(second, &status));
  // Confirms that the edited column is the one the status is read from; only then does the 0 after
  // the restart mean that it was cleared.
  ASSERT_EQ(ZEMTA_PROVIDER_STATUS_ACTIVE, status);
  ASSERT_EQ(0, pemu_manager_deinit(&manager));
  EXPECT_EQ(nullptr, manager);

  ASSERT_EQ(0, start());
  for (uint32_t id : {first, second}) {
    // A value no status here has, so a call that succeeds without writing it is noticed.
    status = 99;
    EXPECT_EQ(0, pemu_manager_get_provider_status(id, &status));
    EXPECT_EQ(0u, status) << id;
  }
}

TEST_F(ManagerStartupTest, InitAndDeinitTwiceInOneProcessLeaveNoThread) {
  install_provider("provider.so", 30);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(0, start()) << round;
    // Exactly one in the second round too: the interface of the first round was removed at its
    // stop.
    EXPECT_EQ(1u, interface_count(PEMU_INTERFACE_PROVIDER));
    auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(0, stop());
    // 20 s is the bound for detaches that get no answer; staying below it means that the plug-in
    // answered.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 20s);
    EXPECT_TRUE(threads_back_to(threads_before_)) << thread_count() << " threads, " << threads_before_ << " before";
  }
}

// Waits out the 20 s bound of a stop whose plug-ins never answer the detach.
TEST_F(ManagerStartupTest, StopReturnsWithinTwentySecondsWhenDetachesAreNotAnswered) {
  // Three silent tasks show that the bound covers the whole stop: 20 s for each would add up to 60
  // s, far past the 22 s allowed below.
  for (uint32_t task : {30u, 31u, 32u}) install_provider("silent" + std::to_string(task) + ".so", task, "detach=silent\n");
  ASSERT_EQ(0, start());
  auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(0, stop());
  auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_GE(took, 19s);
  EXPECT_LT(took, 22s);
  // The MANAGER ended: a new start works.
  std::string empty = root_ + "/empty";
  // An empty library folder keeps the silent plug-ins out of the second run, whose stop would
  // otherwise wait again.
  std::filesystem::create_directories(empty);
  zemta_handle again = nullptr;
  ASSERT_EQ(0, zemta_init(&again, nullptr, data_.c_str(), empty.c_str(), nullptr, 0, nullptr));
  EXPECT_EQ(0, zemta_deinit(again));
}

TEST_F(ManagerStartupTest, NullArguments) {
  EXPECT_EQ(2, zemta_init(nullptr, nullptr, data_.c_str(), lib_.c_str(), nullptr, 0, nullptr));
  EXPECT_EQ(2, zemta_deinit(nullptr));
  EXPECT_EQ(2, pemu_manager_deinit(nullptr));
}

TEST_F(ManagerStartupTest, PluginThatRefusesIsUnloadedWithItsInterfaces) {
  // This plug-in offers provider, ESG and statistics interfaces with task 31 but returns 1 from
  // its init, so all of them have to be withdrawn.
  install("fake_provider", "refuses.so", "init_result=1\nprovider=1\nesg=1\nstatistics=1\ntask_id=31\n");
  install_provider("keeps.so", 30);
  ASSERT_EQ(0, start());
  void **records = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, pemu_manager_get_interfaces(PEMU_INTERFACE_PROVIDER, &records, &count));
  ASSERT_EQ(1u, count);
  // Task 30 belongs to keeps.so, so the interface that is left is not the refusing plug-in's.
  EXPECT_EQ(30u, static_cast<pemu_provider_interface *>(records[0])->task_id);
  pemu_mem_free(records);
  EXPECT_EQ(0u, interface_count(PEMU_INTERFACE_STATISTICS));
}

// The folders given are the user's own: used as given, never repaired like
// names from broadcasts, and never cut.
TEST_F(ManagerStartupTest, DataDirectoryIsUsedAsGiven) {
  namespace fs = std::filesystem;
  // The name has an ampersand, a space and a two-byte UTF-8 letter, each of which a name repair
  // might change.
  data_ = root_ + "/tv&data caf\xc3\xa9";
  ASSERT_EQ(0, start());
  const char *reported = nullptr;
  ASSERT_EQ(0, pemu_manager_get_data_dir(&reported));
  EXPECT_EQ(data_, reported);
  EXPECT_TRUE(fs::is_regular_file(fs::u8path(data_ + "/system.dat")));
  // This is the name the folder would have if the ampersand had been replaced.
  EXPECT_FALSE(fs::exists(root_ + "/tv_data caf\xc3\xa9"));
  ASSERT_EQ(0, stop());
  // Its content is found again on the next start.
  ASSERT_EQ(0, start());
  ASSERT_EQ(0, stop());
  EXPECT_FALSE(fs::exists(root_ + "/tv_data caf\xc3\xa9"));

  // Too long for the runtime's paths: refused, nothing made under a cut name.
  for (size_t length : {size_t{300}, size_t{250}}) {
    SCOPED_TRACE(length);
    data_ = root_ + "/";
    // Pads the path so that its full length, with root_ and the slash, is exactly length. At 250
    // the folder name still has to leave room for file names: with "/system.dat" it comes to 261
    // characters.
    data_ += std::string(length - data_.size(), 'd');
    EXPECT_NE(0, start());
    handle_ = nullptr;
    // A path that had been cut would show up as another folder in root_, where only the library
    // folder and the one from above may be.
    for (const auto &entry : fs::directory_iterator(root_)) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "lib" || name.rfind("tv&data", 0) == 0) << name;
    }
  }
}

// The refusal counts whether the answer is a sized copy or a message queued
// without a size.
TEST_F(ManagerStartupTest, ProviderThatRefusesAttachLosesItsInterface) {
  for (const char *post : {"copy", "unsized"}) {
    SCOPED_TRACE(post);
    // Loaded modules stay: each round brings plug-ins of new names.
    std::error_code ignored;
    // The plug-ins of the round before have to go, or they would be loaded again beside the new
    // ones.
    for (const auto &entry : std::filesystem::directory_iterator(lib_)) std::filesystem::remove(entry.path(), ignored);
    // This one refuses the attach and has no ESG interface; the other, with task 31, accepts. Both
    // post their answers in the way under test.
    install_provider(std::string("a_refuses_") + post + ".so", 30,
                     std::string("provider_attach=refuse\nesg=0\nanswer_post=") + post + "\n");
    install_provider(std::string("b_keeps_") + post + ".so", 31, std::string("answer_post=") + post + "\n");
    ASSERT_EQ(0, start());
    void **records = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(0, pemu_manager_get_interfaces(PEMU_INTERFACE_PROVIDER, &records, &count));
    ASSERT_EQ(1u, count);
    // Task 31 shows that the accepting plug-in is the one that kept its interface.
    EXPECT_EQ(31u, static_cast<pemu_provider_interface *>(records[0])->task_id);
    pemu_mem_free(records);
    ASSERT_EQ(0, stop());
    join_plugin_threads();
  }
}

// Waits out the attach time-out of 10 s.
TEST_F(ManagerStartupTest, SilentProviderLosesItsInterfaceAfterTheTimeOutAndStartGoesOn) {
  // Silent on attach and on detach, so it never answers the manager at all.
  install_provider("a_silent.so", 30, "provider_attach=silent\nesg=0\ndetach=silent\n");
  install_provider("b_answers.so", 31);
  auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(0, start());
  // The lower limit shows that the start waited for an answer. 9 s leaves some slack below the 10
  // s time-out.
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 9s);
  void **records = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, pemu_manager_get_interfaces(PEMU_INTERFACE_PROVIDER, &records, &count));
  ASSERT_EQ(1u, count);
  // The plug-in that answered keeps its interface, so one silent neighbour does not fail the
  // start.
  EXPECT_EQ(31u, static_cast<pemu_provider_interface *>(records[0])->task_id);
  pemu_mem_free(records);
}

TEST_F(ManagerStartupTest, ThirtyThirdPluginFailsTheStartWithoutLeavingAThread) {
  // Creates empty00.so to empty32.so. They get no settings, so it is their number alone that fails
  // the start.
  for (int i = 0; i < 33; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "empty%02d.so", i);
    install("fake_provider", name);
  }
  // Counted right before the start, so the comparison covers just the threads that this start
  // adds.
  uint32_t before = thread_count();
  EXPECT_EQ(1, start());
  EXPECT_EQ(nullptr, handle_);
  EXPECT_TRUE(threads_back_to(before)) << thread_count() << " threads, " << before << " before";
  // Nothing is left running: a new start with 32 succeeds.
  std::filesystem::remove(lib_ + "/empty32.so");
  ASSERT_EQ(0, start());
}

TEST_F(ManagerStartupTest, FailedStartStopsThePluginTasksItStarted) {
  // With the 32 below this makes 33 again, but this plug-in has a task running when the start
  // gives up.
  install_provider("a_provider.so", 30);
  for (int i = 0; i < 32; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "empty%02d.so", i);
    install("fake_provider", name);
  }
  uint32_t before = thread_count();
  EXPECT_EQ(1, start());
  EXPECT_TRUE(threads_back_to(before)) << thread_count() << " threads, " << before << " before";
  // The detach request shows that the task had been started and was then stopped in the regular
  // way, not just abandoned.
  EXPECT_EQ(1u, observed(PEMU_PROVIDER_DETACH_REQUEST, 1).size());
}

TEST_F(ManagerStartupTest, CloseRequestStopsTheManagerCleanly) {
  install_provider("provider.so", 30);
  ASSERT_EQ(0, start());
  pemu_message close{};
  close.message_id = PEMU_MANAGER_CLOSE_REQUEST;
  // Asks the manager to close through its own queue, without going through stop().
  ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &close, sizeof close, 1));
  // Waiting for the detach makes sure that the manager is already closing before stop() is called.
  EXPECT_EQ(1u, observed(PEMU_PROVIDER_DETACH_REQUEST, 1).size());
  auto begun = std::chrono::steady_clock::now();
  // stop() must still succeed when the manager is closing or has ended by itself, and within 2 s,
  // so it cannot be waiting for an answer that no longer comes.
  ASSERT_EQ(0, stop());
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
  EXPECT_TRUE(threads_back_to(threads_before_));
}

}  // namespace
