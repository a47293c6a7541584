// Channel discovery through the MANAGER with the fake provider task.
#include <cstring>

#include "manager_test_support.h"

namespace {

using namespace manager_test;
using namespace std::chrono_literals;

constexpr uint32_t kTask = 30;

// Runs scans against a fake provider plug-in whose behaviour is set by key=value lines. Tests put
// older providers in place with add, start a scan, wait for its progress or finished event and
// then compare stored_names and the provider files in data_. Each file is named after the
// provider's id.
class ManagerDiscoveryTest : public ManagerTest {
 protected:
  // The lines in extra steer the fake, such as discover=hold. Just the two discovery events are
  // registered, so a test can rely on their exact positions in log_.
  void start_with_provider(const std::string &extra = "") {
    install_provider("provider.so", kTask, extra);
    ASSERT_EQ(0, start({{ZEMTA_EVENT_DISCOVER_PROGRESS, EventLog::record},
                        {ZEMTA_EVENT_DISCOVER_FINISHED, EventLog::record}}));
  }

  // Uses EXPECT because an ASSERT can't be used in a function that returns a value. On failure the
  // id stays 0.
  uint32_t add(const std::string &name, uint32_t protocol = 3, uint32_t subtype = 1) {
    uint32_t id = 0;
    EXPECT_EQ(0, pemu_manager_add_provider(protocol, name.c_str(), &id, subtype, nullptr));
    return id;
  }

  // Gives the names in the order in which the MANAGER lists them, or an empty list if the call
  // fails.
  std::vector<std::string> stored_names() {
    zemta_provider_slot *slots = nullptr;
    uint32_t count = 0;
    std::vector<std::string> names;
    if (pemu_manager_get_providers(&slots, &count) == 0) {
      for (uint32_t i = 0; i < count; ++i) names.push_back(slots[i].name);
      // The slot array belongs to the caller; the names have been copied into strings by now.
      pemu_mem_free(slots);
    }
    return names;
  }
};

TEST_F(ManagerDiscoveryTest, ProgressCarriesTheNamesAndTheEndFollows) {
  start_with_provider();
  zemta_frequency_entry entries[2] = {{506000, 8000, 0, 0, 0, 0, 0}, {514000, 8000, 0, 0, 0, 0, 0}};
  zemta_frequency_list list{2, entries};
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, &list, 0));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 1));
  std::vector<SeenEvent> seen = log_.events();
  // Exactly one progress event and one finished event, in that order.
  ASSERT_EQ(2u, seen.size());
  ASSERT_EQ(ZEMTA_EVENT_DISCOVER_PROGRESS, seen[0].id);
  auto *progress = reinterpret_cast<const zemta_discover_progress_event *>(&seen[0].event);
  // One of the two requested frequencies is done: 50 percent, with the frequency of the first
  // entry.
  EXPECT_EQ(50u, progress->progress);
  EXPECT_EQ(506000u, progress->frequency);
  EXPECT_EQ(1u, progress->constant);
  ASSERT_EQ(2u, progress->name_count);
  EXPECT_STREQ("One", progress->names[0]);
  EXPECT_STREQ("Two", progress->names[1]);
  auto *finished = reinterpret_cast<const zemta_discover_finished_event *>(&seen[1].event);
  EXPECT_EQ(3u, finished->protocol);
  // The scan's provider and its database were stored.
  std::vector<std::string> names = stored_names();
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ("FAKE scan 0", names[0]);
}

TEST_F(ManagerDiscoveryTest, EveryProviderOfAScanIsStoredWithItsDatabase) {
  start_with_provider("scan_providers=2\nowner_id=2\n");
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 0));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 1));
  EXPECT_EQ((std::vector<std::string>{"FAKE scan 0", "FAKE scan 1"}), stored_names());
  zemta_provider_slot *slots = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, pemu_manager_get_providers(&slots, &count));
  for (uint32_t i = 0; i < count; ++i) {
    pemu_db *db = nullptr;
    ASSERT_EQ(0, pemu_db_open((data_ + "/" + std::to_string(slots[i].provider_id) + ".dat").c_str(), &db, 2, 0));
    // One service in each file shows that the two providers' services were not written into the
    // same database.
    EXPECT_EQ(1u, row_count(db, "service"));
    pemu_db_close(db);
  }
  pemu_mem_free(slots);
}

TEST_F(ManagerDiscoveryTest, ReplaceDeletesTheStoredProvidersOfThatProtocolFirst) {
  start_with_provider();
  // Just this one matches both the protocol 3 and the subtype 1 of the scan; the next two differ
  // in one of them and must survive.
  uint32_t same = add("Old same");
  add("Other subtype", 3, 2);
  add("Other protocol", 4, 1);
  std::ofstream(data_ + "/" + std::to_string(same) + ".dat") << "old";
  // The last argument 1 asks for the old providers to be replaced; with 0 the new ones are added
  // to them.
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 1));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 1));
  EXPECT_EQ((std::vector<std::string>{"Other subtype", "Other protocol", "FAKE scan 0"}), stored_names());
  EXPECT_FALSE(std::filesystem::exists(data_ + "/" + std::to_string(same) + ".dat"));
}

TEST_F(ManagerDiscoveryTest, ReplacedProvidersStayUntilTheScanEndsAndComeBackOnCancel) {
  // With hold the scan stays open after its first progress event, so the state in the middle of a
  // scan can be checked.
  start_with_provider("discover=hold\n");
  uint32_t old = add("Old same");
  std::string old_file = data_ + "/" + std::to_string(old) + ".dat";
  // The content does not matter, as the test looks only at whether the file exists.
  std::ofstream(old_file) << "old";
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 1));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_PROGRESS, 1));
  // While the scan runs only its own provider is seen.
  EXPECT_EQ(std::vector<std::string>{"FAKE scan 0"}, stored_names());
  // The old provider is hidden from the list but its file is kept, because a cancel has to bring
  // it back.
  EXPECT_TRUE(std::filesystem::exists(old_file));
  ASSERT_EQ(0, zemta_discover_cancel(handle_));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 1));
  EXPECT_EQ(std::vector<std::string>{"Old same"}, stored_names());
  EXPECT_TRUE(std::filesystem::exists(old_file));
  // The scan's provider got the next number after the old one, so this is where its partial
  // database would be.
  EXPECT_FALSE(std::filesystem::exists(data_ + "/" + std::to_string(old + 1) + ".dat"));
}

// A replacing scan loses the frontend it scans on after its first progress.
// With no receiver left it ends as a stopped scan: its partial list goes
// and the old providers come back. With a second frontend left the scan
// went on there, and its list replaces the old one.
TEST_F(ManagerDiscoveryTest, ReceiverLostMidScanEndsItAsStoppedUnlessAnotherIsLeft) {
  namespace fs = std::filesystem;
  struct Case {
    std::vector<uint32_t> frontends;  // present before the scan; frontend 0 goes
    std::vector<std::string> after;
  };
  // One frontend that is lost, none reported at all, and two of which one remains. The first two
  // leave nothing to scan on and give the same result.
  const Case cases[] = {{{0}, {"Old same"}}, {{}, {"Old same"}}, {{0, 1}, {"FAKE scan 0"}}};
  install_provider("provider.so", kTask, "discover=lose_receiver\n");
  std::string base = data_;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // Each case gets its own data folder, so no provider of an earlier case is found in it.
    data_ = base + std::to_string(i);
    ASSERT_EQ(0, start({{ZEMTA_EVENT_DISCOVER_FINISHED, EventLog::record}}));
    for (uint32_t frontend : cases[i].frontends) {
      pemu_statistics_receiver_present_event report{};
      report.header.message_id = PEMU_STATISTICS_RECEIVER_PRESENT_EVENT;
      report.present = 1;
      report.frontend = frontend;
      report.protocol = 3;
      ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &report.header, sizeof report, 1));
    }
    uint32_t old = add("Old same");
    std::string old_file = data_ + "/" + std::to_string(old) + ".dat";
    std::ofstream(old_file) << "old";
    ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 1));
    // The log is not emptied between the cases, so case 0 waits for one finished event, case 1 for
    // two and case 2 for three.
    ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, i + 1));
    EXPECT_EQ(cases[i].after, stored_names());
    // Exactly one of the two files may remain: the old provider's if the scan counts as stopped,
    // the new one's at old + 1 if it went through.
    const bool kept = cases[i].after == std::vector<std::string>{"Old same"};
    EXPECT_EQ(kept, fs::exists(old_file));
    EXPECT_EQ(!kept, fs::exists(data_ + "/" + std::to_string(old + 1) + ".dat"));
    // The next round calls start again with another folder, so the MANAGER has to be stopped and
    // the plug-in threads ended first.
    ASSERT_EQ(0, stop());
    join_plugin_threads();
  }
}

// The data folder as a kill -9 after the first progress event leaves it.
TEST_F(ManagerDiscoveryTest, ScanKilledAfterItsFirstProgressKeepsTheOldList) {
  namespace fs = std::filesystem;
  start_with_provider("discover=hold\n");
  uint32_t old = add("Old same");
  std::ofstream(data_ + "/" + std::to_string(old) + ".dat") << "old";
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 1));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_PROGRESS, 1));
  std::string killed = root_ + "/killed";
  // Copied while the scan is still open. After stop the folder could look different, because that
  // is an orderly end.
  fs::copy(data_, killed, fs::copy_options::recursive);
  // Makes sure that the copy holds the partial file; otherwise its absence after the restart would
  // prove nothing.
  ASSERT_TRUE(fs::exists(killed + "/" + std::to_string(old + 1) + ".dat"));
  ASSERT_EQ(0, stop());
  join_plugin_threads();
  // The restart works on the copy, and it must drop the unfinished scan and show the old provider
  // again.
  data_ = killed;
  ASSERT_EQ(0, start());
  EXPECT_EQ(std::vector<std::string>{"Old same"}, stored_names());
  EXPECT_TRUE(fs::exists(killed + "/" + std::to_string(old) + ".dat"));
  EXPECT_FALSE(fs::exists(killed + "/" + std::to_string(old + 1) + ".dat"));
}

TEST_F(ManagerDiscoveryTest, DamagedSystemDatIsSetAsideAndRebuiltFromTheProviderFiles) {
  namespace fs = std::filesystem;
  start_with_provider("scan_providers=2\nowner_id=2\nsubtype=4\n");
  // Takes a number ahead of the scan's providers and is deleted later. The numbers in use then
  // start above it, so a rebuild that merely counted afresh would be noticed.
  uint32_t gone = add("Deleted later", 3, 4);
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 4, nullptr, 0));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 1));
  ASSERT_EQ(0, pemu_manager_delete_provider(gone));
  ASSERT_EQ(0, stop());
  join_plugin_threads();
  std::string system = data_ + "/system.dat";
  std::string bytes;
  {
    // Read in a block of its own, so the stream is closed before the same file is written again.
    std::ifstream in(system, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 64u);
  // Flips a single bit in the middle. The length stays the same, so the damage can be seen only in
  // the content.
  bytes[bytes.size() / 2] ^= 0x10;
  std::ofstream(system, std::ios::binary | std::ios::trunc) << bytes;

  ASSERT_EQ(0, start());
  EXPECT_EQ((std::vector<std::string>{"FAKE scan 0", "FAKE scan 1"}), stored_names());
  zemta_provider_slot *slots = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, pemu_manager_get_providers(&slots, &count));
  ASSERT_EQ(2u, count);
  for (uint32_t i = 0; i < count; ++i) {
    // The numbers come from the files: if gone were 1, the providers would have to be 2 and 3
    // again, in that order.
    EXPECT_EQ(gone + 1 + i, slots[i].provider_id);
    EXPECT_EQ(3u, slots[i].protocol);
    EXPECT_EQ(4u, slots[i].subtype);
  }
  pemu_mem_free(slots);
  EXPECT_TRUE(fs::exists(system + ".bad"));
  // A new provider takes a number no file holds.
  EXPECT_EQ(gone + 3, add("New"));
}

// The attributes come back with the providers, whether they were set while
// the scan filled the file, while it was mounted or while it lay on disk. A
// file from before the attribute copy still gives its provider back.
TEST_F(ManagerDiscoveryTest, DamagedSystemDatIsRebuiltWithTheProviderAttributes) {
  namespace fs = std::filesystem;
  // The encoding line makes the fake set an attribute during the scan, which is the first of the
  // three moments.
  start_with_provider("scan_providers=2\nowner_id=2\nencoding=ISO-8859-15\n");
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 0));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 1));
  zemta_provider *records = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_providers_get(handle_, &records, &count));
  ASSERT_EQ(2u, count);
  // One provider is mounted below and the other is left alone, so the attribute calls reach one
  // open database and one that is just a file.
  const uint32_t mounted = records[0].provider_id, on_disk = records[1].provider_id;
  ASSERT_EQ(0, zemta_provider_mount(&records[0]));
  pemu_mem_free(records);
  // The single quotes would break an SQL statement put together from unescaped text, so they must
  // come back unchanged.
  ASSERT_EQ(0, pemu_manager_set_provider_attribute(mounted, "PLATFORM", "dvb-t2 'hd'", 7));
  ASSERT_EQ(0, pemu_manager_set_provider_attribute(on_disk, "ZEMTA_PROPERTY_CHAR_ENCODING", "UTF-8", 0));
  // A provider whose file names it in the older way, without attributes.
  const uint32_t older = add("Older", 3, 1);
  // Expected to be lost: the older kind of file holds no attributes, and system.dat is overwritten
  // below.
  ASSERT_EQ(0, pemu_manager_set_provider_attribute(older, "PLATFORM", "kept in system.dat only", 1));
  {
    pemu_db *db = nullptr;
    ASSERT_EQ(0, pemu_db_open((data_ + "/" + std::to_string(older) + ".dat").c_str(), &db, 2, 1));
    // This identity table has the name, protocol and subtype but no attributes, which is enough to
    // list the provider again.
    ASSERT_TRUE(run(db, "CREATE TABLE provider_identity ( name TEXT, protocol UNSIGNED INTEGER, subtype UNSIGNED "
                        "INTEGER);"));
    ASSERT_TRUE(run(db, "INSERT INTO provider_identity (name, protocol, subtype) VALUES ('Older', '3', '1');"));
    ASSERT_EQ(0, pemu_db_save(db));
    pemu_db_close(db);
  }
  ASSERT_EQ(0, stop());
  join_plugin_threads();
  std::string system = data_ + "/system.dat";
  ASSERT_TRUE(fs::exists(system));
  // Here the whole content is replaced by a short text, where the test above changes one bit.
  std::ofstream(system, std::ios::binary | std::ios::trunc) << "damaged";

  ASSERT_EQ(0, start());
  EXPECT_EQ((std::vector<std::string>{"FAKE scan 0", "FAKE scan 1", "Older"}), stored_names());
  // The on_disk rows also show that a later setting wins over the scan's encoding, that PLATFORM
  // does not spill over from the other provider, and that the mark of an unfinished discovery does
  // not come back after a finished scan.
  const struct {
    uint32_t provider;
    const char *name;
    int status;
    const char *text;
    uint32_t number;
  } expected[] = {
      {mounted, "ZEMTA_PROPERTY_CHAR_ENCODING", 0, "ISO-8859-15", 0},
      {mounted, "PLATFORM", 0, "dvb-t2 'hd'", 7},
      {on_disk, "ZEMTA_PROPERTY_CHAR_ENCODING", 0, "UTF-8", 0},
      {on_disk, "PLATFORM", PEMU_ERR_NO_ROW, nullptr, 0},
      {on_disk, "ZEMTA_DISCOVERY_UNFINISHED", PEMU_ERR_NO_ROW, nullptr, 0},
      {older, "PLATFORM", PEMU_ERR_NO_ROW, nullptr, 0},
  };
  for (const auto &e : expected) {
    SCOPED_TRACE(std::to_string(e.provider) + " " + e.name);
    char *text = nullptr;
    // Differs from the expected 0 and 7, so a call that succeeds without writing the number is
    // noticed.
    uint32_t number = 99;
    ASSERT_EQ(e.status, pemu_manager_get_provider_attribute(e.provider, e.name, &text, &number));
    if (e.status == 0) {
      EXPECT_STREQ(e.text, text);
      EXPECT_EQ(e.number, number);
    }
    pemu_mem_free(text);
  }
}

TEST_F(ManagerDiscoveryTest, ActiveProvidersAreDeactivatedAndThenReplaced) {
  start_with_provider();
  uint32_t id = add("Active old");
  zemta_provider *records = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_providers_get(handle_, &records, &count));
  // records holds just the provider added above, so the first entry is the one to activate. The
  // array is freed only after this call has used it.
  ASSERT_EQ(0, zemta_provider_activate(&records[0]));
  pemu_mem_free(records);
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 1));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 1));
  // One deactivate request, for the old provider's id, must reach the plug-in before its data is
  // replaced.
  EXPECT_EQ((std::vector<uint32_t>{id}), observed(PEMU_ESG_DEACTIVATE_REQUEST, 1));
  EXPECT_EQ(std::vector<std::string>{"FAKE scan 0"}, stored_names());
}

TEST_F(ManagerDiscoveryTest, SecondStartWhileOneRunsIsIgnored) {
  start_with_provider("discover=hold\n");
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 0));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_PROGRESS, 1));
  // Returns 0 although it is ignored, so the result does not tell a caller whether a new scan
  // began.
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 0));
  ASSERT_EQ(0, zemta_discover_cancel(handle_));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 1));
  // Waits 300 ms for a second request and expects that just the first one came.
  EXPECT_EQ(1u, observed(PEMU_PROVIDER_DISCOVER_START_REQUEST, 2, 300ms).size());
}

TEST_F(ManagerDiscoveryTest, CancelEndsWithOneFinishedEventOnceTheProviderAnswered) {
  start_with_provider("discover=hold\n");
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 0));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_PROGRESS, 1));
  ASSERT_EQ(0, zemta_discover_cancel(handle_));
  // The repeated cancel also returns 0, but it must neither send the provider a second request nor
  // cause a second finished event.
  ASSERT_EQ(0, zemta_discover_cancel(handle_));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 1));
  EXPECT_EQ(1u, observed(PEMU_PROVIDER_DISCOVER_CANCEL_REQUEST, 2, 300ms).size());
  EXPECT_FALSE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 2, 300ms));
  // A new discovery may start afterwards.
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 0));
  // The first scan's progress is still in the log, so the new scan gives the second one.
  EXPECT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_PROGRESS, 2));
}

// Waits out the cancel wait of 10 s.
TEST_F(ManagerDiscoveryTest, CancelThatIsNeverAnsweredEndsAfterTheWaitAndANewStartWorks) {
  start_with_provider("discover=hold\ncancel=silent\n");
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 0));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_PROGRESS, 1));
  // Taken before the cancel call, so the measured time covers the whole wait.
  auto cancelled = std::chrono::steady_clock::now();
  ASSERT_EQ(0, zemta_discover_cancel(handle_));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 1, 30000ms));
  // 8 seconds instead of the full 10 allow for a coarse timer and still rule out an early end.
  EXPECT_GE(std::chrono::steady_clock::now() - cancelled, 8s);
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 0));
  EXPECT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_PROGRESS, 2));
  // The abandoned scan ended with one finished event, and starting the new one added none.
  EXPECT_EQ(1u, log_.count(ZEMTA_EVENT_DISCOVER_FINISHED));
}

TEST_F(ManagerDiscoveryTest, RefusingProviderEndsTheDiscovery) {
  start_with_provider("discover=refuse\n");
  ASSERT_EQ(0, zemta_discover_start(handle_, 0, 0, nullptr, 0));
  ASSERT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 1));
  // A refusal goes straight to the finished event with no progress before it.
  EXPECT_EQ(0u, log_.count(ZEMTA_EVENT_DISCOVER_PROGRESS));
}

TEST_F(ManagerDiscoveryTest, WithoutProviderInterfacesDiscoveryEndsAtOnce) {
  // No plug-in is installed here. The finished event still has to come, so that a client waiting
  // for the end does not hang.
  ASSERT_EQ(0, start({{ZEMTA_EVENT_DISCOVER_FINISHED, EventLog::record}}));
  ASSERT_EQ(0, zemta_discover_start(handle_, 3, 1, nullptr, 0));
  EXPECT_TRUE(log_.wait_for(ZEMTA_EVENT_DISCOVER_FINISHED, 1));
  // A null handle is refused with 2.
  EXPECT_EQ(2, zemta_discover_start(nullptr, 3, 1, nullptr, 0));
}

}  // namespace
