// The recorder's groups: local calendar ranges (daylight saving included),
// range membership, and the layer-safe names and ratings of its items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "broadcast_recorder_playlist.h"
#include "broadcast_recording.h"

namespace {

using namespace recorder_calendar;

// Runs the test body in a time zone with daylight saving.
class RecorderCalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *zone = std::getenv("TZ");
    savedZone = zone != nullptr ? zone : "";
    hadZone = zone != nullptr;
    ::setenv("TZ", "Europe/Helsinki", 1);
    ::tzset();
  }
  void TearDown() override {
    if (hadZone)
      ::setenv("TZ", savedZone.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

  static int64_t local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    struct tm at {};
    at.tm_year = year - 1900;
    at.tm_mon = month - 1;
    at.tm_mday = day;
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_sec = second;
    at.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&at));
  }

  static std::string text(int64_t t) {
    const std::time_t seconds = static_cast<std::time_t>(t);
    struct tm at {};
    localtime_r(&seconds, &at);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %a", &at);
    return buffer;
  }

  std::string savedZone;
  bool hadZone = false;
};

TEST_F(RecorderCalendarTest, WeekSlotsGrowWithTheDayOfTheMonth) {
  const struct {
    int day;
    int slots;
  } cases[] = {{1, 2}, {3, 2}, {7, 2}, {8, 3}, {14, 3}, {15, 4}, {21, 4}, {22, 5}, {28, 5}, {29, 6}, {31, 6}};
  for (const auto &c : cases) EXPECT_EQ(c.slots, weekSlots(local(2026, 12, c.day, 12))) << "day " << c.day;
}

TEST_F(RecorderCalendarTest, BoundariesStayAtLocalMidnightAcrossDaylightSaving) {
  // Summer time began on Sunday 29 March 2026 at 03:00; early on Tuesday
  // a count of 86400-second days lands on Saturday evening.
  const int64_t tuesday = local(2026, 3, 31, 0, 30);
  EXPECT_EQ("2026-03-29 00:00:00 Sun", text(weekStart(tuesday)));
  EXPECT_EQ("2026-03-31 00:00:00 Tue", text(todayStart(tuesday)));
  EXPECT_EQ("2026-03-01 00:00:00 Sun", text(monthStart(tuesday)));
  // The day before the change is 24 hours, the day of it 23.
  EXPECT_EQ(24 * 3600, addDays(tuesday, -2) - addDays(tuesday, -3));
  EXPECT_EQ(23 * 3600, addDays(tuesday, -1) - addDays(tuesday, -2));
  // Winter time again on 25 October: the week after has 169 hours.
  const int64_t october = local(2026, 10, 27, 23, 30);
  EXPECT_EQ("2026-10-25 00:00:00 Sun", text(weekStart(october)));
  EXPECT_EQ("2026-11-01 00:00:00 Sun", text(addDays(weekStart(october), 7)));
}

TEST_F(RecorderCalendarTest, MonthsRunBackIntoThePreviousYear) {
  const int64_t month = monthStart(local(2026, 2, 10, 15));
  const struct {
    int back;
    const char *start;
    const char *name;
  } cases[] = {{1, "2026-01-01", "recordings.playlist.month.january"},
               {2, "2025-12-01", "recordings.playlist.month.december"},
               {11, "2025-03-01", "recordings.playlist.month.march"}};
  for (const auto &c : cases) {
    const int64_t start = addMonths(month, -c.back);
    EXPECT_EQ(std::string(c.start) + " 00:00:00", text(start).substr(0, 19)) << c.back;
    EXPECT_STREQ(c.name, kMonthNames[monthOf(start)]);
    // Each month ends where the next one begins: no second is lost.
    EXPECT_EQ(addMonths(month, 1 - c.back), addMonths(start, 1));
  }
}

TEST(RecorderPlaylistRange, HoldsTheStartAndNotTheEnd) {
  BroadcastRecorderPlaylist week(99001, nullptr, 1000, 2000);
  BroadcastRecorderPlaylist placeholder(99002, nullptr, -1, -1);
  BroadcastRecorderPlaylist all(99003, nullptr, 0, 0);
  BroadcastRecorderPlaylist older(99004, nullptr, 1000, 0);
  const struct {
    BroadcastRecorderPlaylist *playlist;
    int64_t t;
    bool held;
  } cases[] = {{&week, 999, false},       {&week, 1000, true},       {&week, 1999, true},
               {&week, 2000, false},      {&placeholder, -1, false}, {&placeholder, 0, false},
               {&all, 0, true},           {&all, 5000000000, true},  {&older, 0, true},
               {&older, 999, true},       {&older, 1000, false}};
  for (const auto &c : cases)
    EXPECT_EQ(c.held, c.playlist->holds(c.t)) << c.playlist->getRangeStart() << ".." << c.playlist->getRangeEnd()
                                              << " t " << c.t;
  EXPECT_EQ(AvContent::STREAM_TYPE_TV, week.getStreamType());
}

TEST_F(RecorderCalendarTest, ARecordingAtTheWeekStartIsInThatWeekOnly) {
  const int64_t now = local(2026, 12, 16, 10);  // a Wednesday
  const int64_t start = weekStart(now);
  BroadcastRecorderPlaylist thisWeek(1, nullptr, start, addDays(start, 7));
  BroadcastRecorderPlaylist lastWeek(2, nullptr, addDays(start, -7), start);
  EXPECT_TRUE(thisWeek.holds(start));
  EXPECT_FALSE(lastWeek.holds(start));
  EXPECT_TRUE(lastWeek.holds(start - 1));
}

TEST(RecorderItemNames, CutAtTheLayerLimitOnACharacterBoundary) {
  const std::string ascii(300, 'a');
  EXPECT_EQ(254u, recorder_items::limitName(ascii).size());
  EXPECT_EQ(std::string(254, 'b'), recorder_items::limitName(std::string(254, 'b')));
  // "ä" is two bytes: one starting at byte 253 would be split by a plain cut.
  const std::string straddling = std::string(253, 'c') + "\xC3\xA4" + "tail";
  EXPECT_EQ(std::string(253, 'c'), recorder_items::limitName(straddling));
  // A three-byte character ending exactly at the limit stays whole.
  const std::string euro = std::string(251, 'd') + "\xE2\x82\xAC" + "x";
  EXPECT_EQ(std::string(251, 'd') + "\xE2\x82\xAC", recorder_items::limitName(euro));
}

TEST(RecorderItemRatings, LeadingNumberOrUnrated) {
  const struct {
    const char *text;
    int value;
  } cases[] = {{"12", 12}, {"", -1}, {"18+", 18}, {"none", -1}, {"0", -1}, {"007", 7}, {"99999999999999", 9999999}};
  for (const auto &c : cases) EXPECT_EQ(c.value, recorder_items::ratingValue(c.text)) << c.text;
}

}  // namespace
