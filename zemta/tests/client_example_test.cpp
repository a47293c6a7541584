// The example client runs a whole session against the fake guide plug-in:
// it scans, lists the provider's services with their attributes, events
// and feeds, opens and closes a feed and stops, leak-free (the sanitizer
// build makes a leak fail its exit status).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "client_test_support.h"

extern char **environ;

namespace {

using client_test::ClientTest;

class ExampleClientTest : public ClientTest {
 protected:
  // Runs the example on the test's folders; its exit status and output.
  int run_example(std::string *output) {
    std::string log = root_ + "/example.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = ZEMTA_EXAMPLE_CLIENT;
    std::string seconds = "10";
    char *argv[] = {&program[0], &data_[0], &lib_[0], &seconds[0], nullptr};
    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    *output = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(ExampleClientTest, WholeSessionRunsCleanly) {
  install_guide(1, "name=Example guide\n");
  std::string output;
  ASSERT_EQ(0, run_example(&output)) << output;
  const char *expected[] = {
      "middleware VK406",
      "no provider stored: scanning",
      "1 provider(s)",
      "provider 1 \"Example guide\" protocol 3",
      "service 1: name=\"Zemta One\" number=1 free=yes types=1",
      "service 2: name=\"Zemta Radio\" number=2 free=no types=2,5",
      "event 101: name=\"News\" start=1700000000 end=1700001800 description=\"Today\"",
      "feed 202: pid=102 type=1 language=\"fin\"",
      "feed 201: opened",
      "feed 201: closed",
      "guide languages: eng fin",
      "stopped",
  };
  for (const char *line : expected) EXPECT_NE(std::string::npos, output.find(line)) << line << "\n" << output;

  // A second run finds the stored provider and scans no more.
  ASSERT_EQ(0, run_example(&output)) << output;
  EXPECT_EQ(std::string::npos, output.find("scanning")) << output;
  EXPECT_NE(std::string::npos, output.find("service 2: name=\"Zemta Radio\"")) << output;
}

// A system database that cannot be read (a folder in its place) stops the
// middleware; a data folder that cannot be written no longer does.
TEST_F(ExampleClientTest, ReportsAMiddlewareThatDoesNotStart) {
  std::string output;
  lib_ = root_ + "/missing/\x01";
  data_ = root_ + "/unreadable";
  ASSERT_EQ(0, ::mkdir(data_.c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((data_ + "/system.dat").c_str(), 0755));
  // It ran (its version line) and then said the middleware did not start.
  EXPECT_EQ(1, run_example(&output)) << output;
  EXPECT_NE(std::string::npos, output.find("middleware ")) << output;
}

}  // namespace
