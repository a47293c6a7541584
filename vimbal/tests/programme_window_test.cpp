/*
 * Checks which programmes a service returns for a time window, how programme times are parsed and
 * cached, and how reminders and services behave. The window tests go through a fixture service
 * whose plug-in must be active, and then compare the static selection function with a plain scan
 * over a guide with repeated starts. The reminder tests use the shared Reminder instance and start
 * times relative to the current clock, so they do not depend on the date they run.
 */
#include "catalogue_fixtures.h"

#include "vimbal/program.h"
#include "vimbal/reminder.h"
#include "vimbal/service.h"
#include "vimbal/tag.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

// Reduces programmes to their start times in the given order, so a comparison checks order and
// repeats as well as membership.
std::vector<int64_t> starts(const std::vector<Program *> &programs) {
  std::vector<int64_t> result;
  for (Program *program : programs) result.push_back(program->getStartTimeT());
  return result;
}

TEST(ProgrammeWindow, ProgrammesStartingWithinTheWindow) {
  FixturePlugin plugin;
  // Without this the plug-in is in state 0, for which every window is empty.
  plugin.load();
  FixtureService service(1, &plugin);
  for (int64_t start : {100, 200, 300}) service.addProgram(start);
  // Both ends are inclusive, but the result is empty unless some programme starts before the end.
  // So 100 to 300 includes the one at 300, while 0 to 100 gives nothing although one starts at
  // 100, and 0 to 101 finds it.
  struct Case {
    int from, to;
    std::vector<int64_t> expected;
  } cases[] = {
      {150, 250, {200}},     {100, 300, {100, 200, 300}}, {300, 400, {300}}, {301, 400, {}},
      {200, 200, {}},        {0, 99, {}},                 {0, 100, {}},      {0, 101, {100}},
      {-50, 1000, {100, 200, 300}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(starts(service.getPrograms(c.from, c.to)), c.expected) << c.from << ".." << c.to;
}

TEST(ProgrammeWindow, EmptyUnlessThePluginIsActive) {
  FixturePlugin plugin;
  FixtureService service(1, &plugin);
  service.addProgram(100);
  EXPECT_TRUE(service.getPrograms(0, 1000).empty()) << "state 0";
  plugin.setState(Plugin::PLUGIN_ACTIVE_NO_DB);
  EXPECT_TRUE(service.getPrograms(0, 1000).empty());
  plugin.setState(Plugin::PLUGIN_ACTIVE);
  // The same window now finds the programme, so the empty results above came from the plug-in's
  // state and not from the times.
  EXPECT_EQ(service.getPrograms(0, 1000).size(), 1u);

  FixtureService empty(2, &plugin);
  EXPECT_TRUE(empty.getPrograms(0, 1000).empty());
}

// The windows of a long guide agree with a straight scan by the stated rule.
TEST(ProgrammeWindow, AgreesWithAScanOnEveryWindowOfAGuideWithRepeats) {
  std::vector<Program *> guide;
  // The starts are in ascending order, with 10 twice and 30 three times to test both edges of a
  // window on repeats.
  const int64_t startTimes[] = {10, 10, 20, 30, 30, 30, 45, 60, 61, 90};
  for (int64_t s : startTimes) {
    guide.push_back(new Program(0, nullptr));
    guide.back()->setStartTimeT(s);
  }
  // The end starts at from itself, so windows of zero length are covered too.
  for (int64_t from = 0; from <= 100; from += 1)
    for (int64_t to = from; to <= 100; to += 3) {
      std::vector<int64_t> scan;
      // Records whether a match lies strictly before the end. From 45 to 60 the scan keeps 45 and
      // 60; from 10 to 10 it collects both tens, but none is earlier than 10, so the list is
      // cleared.
      bool startsBeforeTo = false;
      for (int64_t s : startTimes)
        if (s >= from && s <= to) {
          scan.push_back(s);
          startsBeforeTo = startsBeforeTo || s < to;
        }
      if (!startsBeforeTo) {
        scan.clear();
      }
      ASSERT_EQ(starts(Service::programsInWindow(guide, from, to)), scan) << from << ".." << to;
    }
  for (Program *program : guide) delete program;
}

TEST(ProgrammeTimes, GuideTextsConvertToUtcSeconds) {
  // Offsets are subtracted to reach UTC: 08:03 at +02:00 and 01:33 at -04:30 are both 06:03. A
  // text without a zone counts as UTC and a fraction is dropped. Impossible dates, missing
  // seconds, an offset without a colon and trailing text are refused.
  struct Case {
    const char *text;
    bool ok;
    int64_t seconds;
  } cases[] = {
      {"2013-03-07T08:03:00+02:00", true, 1362636180},
      {"2013-03-07T06:03:00", true, 1362636180},
      {"2013-03-07T06:03:00Z", true, 1362636180},
      {"2013-03-07T01:33:00-04:30", true, 1362636180},
      {"2013-03-07T06:03:00.250", true, 1362636180},
      {"1970-01-01T00:00:00", true, 0},
      {"2100-01-01T00:00:00", true, 4102444800LL},
      {"2016-02-29T00:00:00", true, 1456704000},
      {"2015-02-29T00:00:00", false, 0},
      {"2013-13-07T06:03:00", false, 0},
      {"2013-03-07 06:03:00", false, 0},
      {"2013-03-07T06:03", false, 0},
      {"2013-03-07T06:03:00+0200", false, 0},
      {"2013-03-07T06:03:00junk", false, 0},
      {"", false, 0},
  };
  for (const Case &c : cases) {
    // Starts at -1 so that the 1970 case, whose answer is 0, proves the value was written. It is
    // compared only after a successful parse.
    int64_t seconds = -1;
    EXPECT_EQ(Program::parseGuideTime(c.text, &seconds), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

TEST(ProgrammeTimes, TextsAndSecondsAreCachedFromTheProperties) {
  Program program(1, nullptr);
  program.propertyAdd("starttime", "2013-03-07T08:03:00+02:00");
  EXPECT_EQ(program.getStartTime(), "2013-03-07T08:03:00+02:00");
  EXPECT_EQ(program.getStartTimeUtc(), 1362636180);
  program.propertyAdd("endtime", "garbage");
  // A text that cannot be parsed gives 0 and no error.
  EXPECT_EQ(program.getEndTimeUtc(), 0);

  program.propertyAdd("starttime:int", "4102444800");
  EXPECT_EQ(program.getStartTimeT(), 4102444800LL);
  // The first read has cached the number, so a later change of the property has no effect; a value
  // set through setStartTimeT takes its place.
  program.propertyAdd("starttime:int", "5");
  EXPECT_EQ(program.getStartTimeT(), 4102444800LL) << "read once";
  program.setStartTimeT(77);
  program.propertyAdd("starttime:int", "9");
  EXPECT_EQ(program.getStartTimeT(), 77) << "the property no longer counts";
  program.setEndTimeT(88);
  EXPECT_EQ(program.getEndTimeT(), 88);
  // The UTC value was cached from the earlier text, so setting a new text must replace it as well.
  program.setStartTime("2000-01-01T00:00:00");
  EXPECT_EQ(program.getStartTimeUtc(), 946684800);
  EXPECT_EQ(program.getType(), Content::CONTENT_TYPE_PROGRAM);
  EXPECT_EQ(program.getAvType(), AvContent::AV_TYPE_PROGRAM);
}

TEST(ProgrammeReminders, QueuedForFutureProgrammesOnceAndOffAlwaysSucceeds) {
  FixturePlugin plugin;
  Program future(1, &plugin);
  // An hour ahead leaves ample room for the programme to stay in the future while the test runs.
  future.setStartTimeT(static_cast<int64_t>(std::time(nullptr)) + 3600);
  EXPECT_TRUE(future.setReminder(true));
  EXPECT_TRUE(future.hasReminder());
  EXPECT_FALSE(future.addReminder()) << "already set";
  // Also takes the programme, a local object, out of the shared Reminder before it is destroyed.
  EXPECT_TRUE(future.setReminder(false));
  EXPECT_FALSE(future.hasReminder());
  EXPECT_TRUE(future.setReminder(false)) << "taking out an absent programme succeeds";

  Program past(2, &plugin);
  past.setStartTimeT(static_cast<int64_t>(std::time(nullptr)) - 10);
  EXPECT_FALSE(past.setReminder(true));
  EXPECT_FALSE(past.hasReminder());

  Service *notAProgramme = nullptr;
  (void)notAProgramme;
  EXPECT_FALSE(Reminder::getInstance()->addReminder(nullptr));
}

// Counts the calls and keeps the last arguments, so a test can check that one notice came with the
// right plug-in and item.
class ReminderListener : public PluginListener {
 public:
  void notifyReminder(Plugin *plugin, AvContent *item) override {
    ++calls;
    lastPlugin = plugin;
    lastItem = item;
  }
  int calls = 0;
  Plugin *lastPlugin = nullptr;
  AvContent *lastItem = nullptr;
};

TEST(ProgrammeReminders, RemindClearsTheMarkAndTellsThePluginListeners) {
  FixturePlugin plugin;
  ReminderListener listener;
  plugin.addListener(&listener);
  Program program(1, &plugin);
  program.setStartTimeT(static_cast<int64_t>(std::time(nullptr)) + 3600);
  ASSERT_TRUE(program.setReminder(true));
  // Called directly instead of waiting for the start time an hour away.
  program.remind();
  EXPECT_FALSE(program.hasReminder());
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(listener.lastPlugin, &plugin);
  EXPECT_EQ(listener.lastItem, &program);
}

TEST(Services, CarryTheActiveTagAndCompareByIdAndPlugin) {
  FixturePlugin first("one"), second("two");
  FixtureService a(5, &first), b(5, &second), c(5, &first), d(6, &first);
  EXPECT_TRUE(a.hasTag(std::string("Active")));
  // Compares pointers: the factory has to return the same Tag object when asked again for the id
  // "Active".
  EXPECT_EQ(a.getTags().front(), TagFactory::getInstance()->getTag("Active", "", ""));
  // Equality needs both the id and the plug-in to match: b shares only the id, d only the plug-in,
  // and c both.
  EXPECT_FALSE(a.equals(&b));
  EXPECT_TRUE(a.equals(&c));
  EXPECT_FALSE(a.equals(&d));
  EXPECT_FALSE(a.equals(nullptr));
  a.setChannelNumber(12);
  EXPECT_EQ(a.getChannelNumber(), 12u);
  a.setQuality(80);
  EXPECT_EQ(a.getQuality(), 80u);
  // Nothing has set a network or added a programme, so these are the defaults, -1 and null.
  EXPECT_EQ(a.getOriginalNetwork(), -1);
  EXPECT_EQ(a.getCurrentProgram(), nullptr);
  EXPECT_EQ(a.getAvType(), AvContent::AV_TYPE_SERVICE);
}

}  // namespace
