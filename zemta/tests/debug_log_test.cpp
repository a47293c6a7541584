/*
 * Checks the debug log and the table of message names. The log tests set a level mask and perhaps
 * a data directory, write through pemu_debug_log and then look at captured standard output or at
 * debug.log. Mask, directory and task slots are state of the whole process, so the fixture resets
 * the mask and the directory around each of its tests. The message name tests run without the
 * fixture and share one registry whose entries outlive a test, so the ids they register must not
 * clash with those the core has already named.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zemta/pemu_debug.h"

namespace {

// mkdtemp writes the final name into its argument, so the pattern has to be a writable array and
// not a string constant. A failure gives an empty string.
std::string make_temp_dir() {
  char pattern[] = "/tmp/zemta-debug-XXXXXX";
  const char *dir = mkdtemp(pattern);
  return dir ? dir : "";
}

// A file that cannot be opened reads as an empty string, so a missing log shows up as a line count
// of 0 in the caller.
std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Level 0 silences the log and a null directory detaches the file. Doing both before and after
// keeps a mask or path set by one test from reaching the next.
class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    pemu_debug_init();
    pemu_debug_set_level(0);
    pemu_debug_set_data_directory(nullptr);
  }
  void TearDown() override {
    pemu_debug_set_level(0);
    pemu_debug_set_data_directory(nullptr);
  }
};

// A line is written when the call carries a level bit and shares a category bit with the filter,
// and the filter names a destination such as 0x40 for standard output. A filter without level bits
// lets all tested levels through; one with level bits must share one with the call. For 0xFFFFFF48
// and 0x40004 the category matches, but 0x8 and 0x4 have no bit in common, so nothing is written.
TEST_F(DebugLog, FilterNeedsALevelAndACategoryBit) {
  const struct {
    uint32_t global;
    uint32_t call;
    bool written;
  } cases[] = {
      {0, 0xFFFFFFFF, false},                 // mask 0 writes nothing
      {0xFFFFFF40, 0x40004, true},
      {0xFFFFFF40, 0x40000, false},           // category only
      {0xFFFFFF40, PEMU_DEBUG_WARN, false},   // level only
      {0x00000140, 0x40004, false},           // category not enabled
      {0xFFFFFF00, 0x40004, false},           // no destination in the filter
      {0xFFFFFF48, 0x40004, false},           // the filter asks for errors only
      {0xFFFFFF4C, 0x40004, true},
      {0xFFFFFF4C, 0x4000C, true},
  };
  for (auto c : cases) {
    pemu_debug_set_level(c.global);
    testing::internal::CaptureStdout();
    pemu_debug_log(c.call, "x.cpp", 1, "hello");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.written, !out.empty()) << std::hex << c.global << " " << c.call;
  }
}

TEST_F(DebugLog, LineFormatAndLabels) {
  std::string dir = make_temp_dir();
  // The directory is set although the mask lacks the file bit, so the missing debug.log at the end
  // is due to the mask alone.
  pemu_debug_set_data_directory(dir.c_str());
  pemu_debug_set_level(0xFFFFFF40);
  testing::internal::CaptureStdout();
  pemu_debug_log(0x40004, "/src/dvb/dvb_task.c", 726, "value %d", 42);
  // Two level bits at once have no single label, so the line says [N/A]. The folder part is
  // dropped at backslashes as well as at slashes.
  pemu_debug_log(0x40000 | PEMU_DEBUG_WARN | PEMU_DEBUG_ERR, "C:\\pemu\\dvb.c", 3, "two");
  pemu_debug_log(0x100 | PEMU_DEBUG_FATAL, "plain.c", 9, "three");
  std::string out = testing::internal::GetCapturedStdout();
  // Elapsed time and task name differ from run to run, so the pattern leaves them open and fixes
  // only the rest of the line.
  std::regex warn(R"(^\d+ms \S+ dvb_task\.c:726 WARN: value 42\n)");
  EXPECT_TRUE(std::regex_search(out, warn)) << out;
  EXPECT_NE(std::string::npos, out.find(" dvb.c:3 [N/A]: two\n")) << out;
  EXPECT_NE(std::string::npos, out.find(" plain.c:9 FATAL: three\n")) << out;
  // No file bit: no debug.log.
  EXPECT_NE(0, access((dir + "/debug.log").c_str(), F_OK));
}

TEST_F(DebugLog, LongLinesAreCutTo510Characters) {
  pemu_debug_set_level(0xFFFFFF40);
  std::string long_text(2000, 'x');
  testing::internal::CaptureStdout();
  pemu_debug_log(0x101, "a.c", 1, "%s", long_text.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  // The limit covers the whole line with its time, task and file prefix, not just the message: 510
  // characters plus the newline make 511.
  ASSERT_EQ(511u, out.size());
  EXPECT_EQ('\n', out.back());
}

TEST_F(DebugLog, FileIsEmptiedAtStartAndTakesWholeLinesFromManyThreads) {
  std::string dir = make_temp_dir();
  std::string path = dir + "/debug.log";
  // The temporary stream closes at the end of this statement, so the old line is on disk before
  // the logger is given the directory.
  std::ofstream(path) << "old content\n";
  pemu_debug_set_data_directory(dir.c_str());
  // 0x80 sends lines to the file. Bit 0x40 is absent, so the 2400 lines do not reach standard
  // output.
  pemu_debug_set_level(0xFFFFFF80 | PEMU_DEBUG_INFO);

  constexpr int kThreads = 8, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread passes its own number both as the source line and in the message, which lets the
    // reader below detect a line pieced together from two threads.
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) pemu_debug_log(0x102, "t.c", t, "thread %d line %d %s", t, i, "payload");
    });
  }
  for (std::thread &thread : threads) thread.join();

  std::istringstream lines(read_file(path));
  // One digit is enough for the thread number only while kThreads is at most 10. The leftover "old
  // content" line would not match either, so this also proves that the file was emptied.
  std::regex shape(R"(^\d+ms \S+ t\.c:(\d) INFO: thread (\d) line (\d+) payload$)");
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    EXPECT_EQ(m[1], m[2]);
    ++count;
  }
  EXPECT_EQ(kThreads * kLines, count);
}

// The mask asks for every destination, yet without a directory the file is skipped quietly: the
// call still returns 0 and the console gets its line.
TEST_F(DebugLog, NoDataDirectoryMeansNoFile) {
  pemu_debug_set_level(0xFFFFFFFF);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, pemu_debug_log(0x101, "a.c", 1, "only console"));
  EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
}

TEST_F(DebugLog, TaskSlots) {
  pemu_debug_set_level(0xFFFFFF40);
  pemu_debug_task_slot *slots = nullptr;
  // The pointer leads to the live table rather than a snapshot, so the checks further down see
  // later changes through it without asking again.
  ASSERT_EQ(0, pemu_debug_get_task_names(&slots));
  EXPECT_STREQ("DEFAULT", slots[0].name);

  // Task 29 has no effect on any slot. The loop also shows that pemu_debug_set_level had put the
  // global mask into all of them.
  pemu_debug_set_level_for_task(29, 0);
  for (int i = 0; i < PEMU_DEBUG_TASK_SLOTS; ++i) EXPECT_EQ(0xFFFFFF40u, slots[i].mask);

  // Registering slot 8 also names the calling thread, since the next line logged from here carries
  // "DVB". A number without a registered name, such as 40, is given as its digits.
  pemu_debug_register_task(8, "DVB");
  testing::internal::CaptureStdout();
  pemu_debug_log(0x40002, "dvb.c", 5, "named");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("ms DVB dvb.c:5 INFO: named")) << out;

  char name[PEMU_DEBUG_NAME_SIZE];
  pemu_debug_queue_name(8, name, sizeof name);
  EXPECT_STREQ("DVB", name);
  pemu_debug_queue_name(40, name, sizeof name);
  EXPECT_STREQ("40", name);

  // The global mask would let 0x40002 through, but the slot's own mask has only category 0x100 and
  // the error level, so the call misses on both.
  pemu_debug_set_level_for_task(8, 0x100 | PEMU_DEBUG_STDOUT | PEMU_DEBUG_ERR);
  testing::internal::CaptureStdout();
  pemu_debug_log(0x40002, "dvb.c", 6, "filtered by the slot");
  EXPECT_TRUE(testing::internal::GetCapturedStdout().empty());
  // The test thread goes on to run other tests, so its slot is given back. The name in the table
  // must be null afterwards.
  pemu_debug_unregister_task(8);
  EXPECT_EQ(nullptr, slots[8].name);
}

TEST(MessageNames, CoreMessagesAreNamedAfterInit) {
  pemu_debug_init();
  char name[PEMU_DEBUG_NAME_SIZE];
  uint32_t category = 0;
  ASSERT_EQ(0, pemu_debug_message_name(1536, 0, 0, 0, name, &category));
  EXPECT_STREQ("PEMU_SOCKET_DATA_AVAILABLE_EVENT", name);
  EXPECT_EQ(0x100u, category);
}

TEST(MessageNames, RegistryOwnsItsCopiesAndNamesEveryKind) {
  {
    std::vector<std::string> texts = {"PEMU_ESG_ATTACH_REQUEST", "PEMU_ESG_FEEDS_STATUS_EVENT", "PEMU_X_EVENT"};
    std::vector<pemu_message_name> records(3);
    // An id the core does not name: the core's names are registered by the
    // test before, and the first name of an id stays.
    records[0].message_id = 28416;
    records[0].event = 0xFFFF;
    records[0].name = texts[0].c_str();
    records[1].message_id = 536;
    records[1].event = 40;
    records[1].name = texts[1].c_str();
    records[2].message_id = 5888;
    records[2].event = 41;
    records[2].name = texts[2].c_str();
    // The registry has to copy the names, because the vectors end with this block and the lookups
    // come after it. It also writes the given category back into the caller's records.
    ASSERT_EQ(0, pemu_debug_register_messages(records.data(), 3, 0x100));
    EXPECT_EQ(0x100u, records[1].category);
  }  // the caller's records and texts are gone now
  // The id picks the key: 0 looks up the request, 1 the request plus a label for the response, 2
  // the event, and other values the message id itself. So 536 is found through its event 40, and
  // 5888 directly. An unknown key is still a success: the text is built from the numbers, and the
  // category becomes 0xFFFFFF00.
  const struct {
    uint32_t id, request, response, event;
    const char *name;
    uint32_t category;
  } cases[] = {
      {0, 28416, 0, 0, "PEMU_ESG_ATTACH_REQUEST", 0x100},
      {0, 999, 0, 0, "request=999", 0xFFFFFF00},
      {1, 28416, 2, 0, "PEMU_ESG_ATTACH_REQUEST(BUSY)", 0x100},
      {1, 998, 7, 0, "request=998([N/A])", 0xFFFFFF00},
      {2, 0, 0, 40, "PEMU_ESG_FEEDS_STATUS_EVENT", 0x100},
      {2, 0, 0, 77, "event=77", 0xFFFFFF00},
      {5888, 0, 0, 0, "PEMU_X_EVENT", 0x100},
      {0x1234, 1, 2, 3, "unknown=(type=0x1234,req=1,rsp=2,ev=3)", 0xFFFFFF00},
  };
  for (auto c : cases) {
    // pemu_debug_message_name is not told the length of the buffer, so it must have the full
    // PEMU_DEBUG_NAME_SIZE.
    char name[PEMU_DEBUG_NAME_SIZE];
    uint32_t category = 0;
    ASSERT_EQ(0, pemu_debug_message_name(c.id, c.request, c.response, c.event, name, &category));
    EXPECT_STREQ(c.name, name);
    EXPECT_EQ(c.category, category) << c.name;
  }
}

}  // namespace
