/*
 * Runs the logger, the profiler counters and two platform helpers through GoogleTest. The logger
 * tests share one process-wide data folder and one log file, because a file once opened stays
 * where it is. The first test needs a process in which no log file has been opened yet, since it
 * checks the moment of opening and counts lines exactly. The later logger tests search the same
 * file for text of their own, so what earlier tests wrote does not disturb them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "scratch_folder.h"
#include "vimbal/ce_logger.h"
#include "vimbal/ce_platform.h"
#include "vimbal/ce_profiler.h"

namespace {
// std::getline drops the newline and yields no extra entry after a final one, so the size equals
// the number of lines when the text ends in a newline.
std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One data folder for the process: the log file, once open, stays where it
// was opened.
const ScratchFolder &dataFolder() {
  static ScratchFolder folder;
  return folder;
}
}  // namespace

// The logger keeps process-wide state; this test follows it from the start.
TEST(LoggerTest, FileOpensAtTheFirstNewLoggerAfterALineAndThreadsWriteWholeLines) {
  const ScratchFolder &folder = dataFolder();
  Logger::setDataDir(folder.path().c_str());
  const std::string logFile = folder.path("ce_debug.log");
  EXPECT_EQ(logFile, Logger::getLogFilePath());

  Logger *first = Logger::loggerFactory("first");
  EXPECT_EQ(first, Logger::loggerFactory("first"));
  // This line makes the next new logger open the file. Asking for a logger that exists already
  // does not.
  CE_LOG(first, "before the file %d", 1);
  Logger::loggerFactory("first");  // existing: the file stays closed
  EXPECT_FALSE(std::ifstream(logFile).good());
  Logger *second = Logger::loggerFactory("second");
  ASSERT_TRUE(std::ifstream(logFile).good());

  const int kThreads = 4, kLines = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([=] {
      // Odd threads write through one logger and even ones through the other, so the test also
      // covers two loggers sharing one file.
      Logger *logger = t % 2 ? second : first;
      for (int i = 0; i < kLines; ++i) CE_LOG(logger, "thread %d line %d %s", t, i, "payload-payload");
    });
  for (std::thread &thread : threads) thread.join();

  // regex_match must cover the whole line, so a line with another thread's text mixed into it
  // fails. The function name is operator() because the macro runs inside a lambda.
  const std::regex whole(R"(\d+ms (first|second) logger_test\.cpp:\d+ operator\(\): thread (\d) line (\d+) payload-payload)");
  std::map<int, int> nextLine;
  const std::vector<std::string> lines = linesOf(ScratchFolder::read(logFile));
  // Exactly 4 * 10000 = 40000 lines: the line logged before the file was opened is not among them.
  ASSERT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
  for (const std::string &line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
    const int thread = std::stoi(match[2]);
    // A new map entry starts at 0, so each thread's first line must be number 0 and every later
    // one must be one higher.
    EXPECT_EQ(nextLine[thread]++, std::stoi(match[3]));  // each thread's lines in order
  }
}

TEST(LoggerTest, LongMessageIsCutAndStillEndsItsLine) {
  Logger::setDataDir(dataFolder().path().c_str());
  Logger *logger = Logger::loggerFactory("cut");
  CE_LOG(logger, "%s", "opening");
  Logger::loggerFactory("cut-opener");  // opens the file unless a test before did
  const std::string longText(30000, 'z');
  CE_LOG(logger, "%s", longText.c_str());
  CE_LOG(logger, "after");
  const std::string text = ScratchFolder::read(Logger::getLogFilePath());
  // The first space followed by z's is where the header ends and the long message begins.
  const size_t cut = text.find(" zzz");
  ASSERT_NE(std::string::npos, cut);
  // If the cut line is the first in the file, rfind gives npos, and adding 1 wraps to 0, the start
  // of the text.
  const size_t lineStart = text.rfind('\n', cut) + 1;
  const size_t lineEnd = text.find('\n', cut);
  // The limit covers header and message together but not the newline, which still has to follow.
  EXPECT_EQ(Logger::kMaxLine, lineEnd - lineStart);
  EXPECT_NE(std::string::npos, text.find("after\n", lineEnd));
}

TEST(LoggerTest, HeaderNamesTheFileWithoutItsFolders) {
  Logger::setDataDir(dataFolder().path().c_str());
  Logger *logger = Logger::loggerFactory("paths");
  // Calls _log directly, since the macro would pass this test's own file name instead of a chosen
  // path.
  logger->_log("fromWindows", "C:\\src\\core\\win.cpp", 7, "a");
  logger->_log("fromUnix", "/src/core/unix.cpp", 8, "b");
  logger->_log("bare", "bare.cpp", 9, "c");
  Logger::loggerFactory("paths-opener");
  // Logged after the opener, so it is in the file even when this test runs alone. The path mixes
  // both separators, and the name must start after the last of either kind.
  logger->_log("fromBoth", "C:\\mixed/dir\\both.cpp", 10, "d");
  const std::string text = ScratchFolder::read(Logger::getLogFilePath());
  EXPECT_NE(std::string::npos, text.find(" paths both.cpp:10 fromBoth: d\n"));
  // Without a data folder the file would go to the current folder, not "/".
  Logger::setDataDir("");
  EXPECT_EQ("ce_debug.log", Logger::getLogFilePath());
  Logger::setDataDir(dataFolder().path().c_str());
}

TEST(ProfilerTest, CountsRunsAndAddsOneMillisecondPerRun) {
  // The object dies at the end of each pass, which ends one run. Three runs add at least 3 ms in
  // total, however short they were.
  for (int i = 0; i < 3; ++i) Profiler section("section");
  EXPECT_EQ(3u, Profiler::getCount("section"));
  EXPECT_GE(Profiler::getTotalMs("section"), 3);
  EXPECT_LT(Profiler::getTotalMs("section"), 1000);
  // A plain count raises the number of runs but adds no time.
  Profiler::count("counted");
  EXPECT_EQ(1u, Profiler::getCount("counted"));
  EXPECT_EQ(0, Profiler::getTotalMs("counted"));
  const double before = Profiler::getTime();
  EXPECT_GE(Profiler::getTime(), before);
}

TEST(CePlatformTest, TracerPidTellsWhetherADebuggerIsAttached) {
  EXPECT_FALSE(CePlatform::statusShowsTracer("Name:\tx\nTracerPid:\t0\n"));
  EXPECT_TRUE(CePlatform::statusShowsTracer("Name:\tx\nTracerPid:\t4711\nUid:\t0\n"));
  EXPECT_FALSE(CePlatform::statusShowsTracer("Name:\tx\n"));
  EXPECT_STREQ(".so", CePlatform::libraryExtension());
}

namespace {
// Globals, because the hook is a plain function pointer and cannot carry state of its own.
int g_awakeCalls = 0;
bool g_awake = false;
void recordAwake(bool awake) {
  ++g_awakeCalls;
  g_awake = awake;
}
}  // namespace

TEST(CePlatformTest, KeepAwakeGoesToTheInstalledHook) {
  CePlatform::keepAwake(true);  // no hook: nothing happens
  CePlatform::setKeepAwakeHook(&recordAwake);
  CePlatform::keepAwake(true);
  // One call, not two: the request made before the hook was installed is not delivered later.
  EXPECT_EQ(1, g_awakeCalls);
  EXPECT_TRUE(g_awake);
  CePlatform::keepAwake(false);
  EXPECT_FALSE(g_awake);
  CePlatform::setKeepAwakeHook(nullptr);
}
