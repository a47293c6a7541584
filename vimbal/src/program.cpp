/*
 * Holds a guide programme's start and end times and manages its reminder. Each time exists as a
 * text, which parseGuideTime turns into UTC seconds, and as a separate number of seconds; both are
 * read from the item's properties on first use and then kept. setReminder and restoreReminder put
 * the programme into the shared Reminder queue and store that in the engine's database, and remind
 * takes it out again and passes it to the plug-in. reminderSet mirrors that state for the
 * programme itself.
 */
#include "vimbal/program.h"

#include "vimbal/plugin.h"
#include "vimbal/reminder.h"
#include "vimbal/vimbal.h"

#include <cctype>
#include <cstdlib>

namespace {

// Reads exactly `count` digits at text[*pos].
bool readDigits(const std::string &text, size_t *pos, size_t count, int64_t *value) {
  // On failure neither pos nor value changes, so a short or wrong text leaves the caller's values
  // as they were.
  if (*pos + count > text.size()) return false;
  int64_t result = 0;
  for (size_t i = 0; i < count; ++i) {
    // isdigit is undefined for negative values, which a plain char can have for bytes outside
    // ASCII.
    const unsigned char c = static_cast<unsigned char>(text[*pos + i]);
    if (!std::isdigit(c)) return false;
    result = result * 10 + (c - '0');
  }
  *pos += count;
  *value = result;
  return true;
}

bool expect(const std::string &text, size_t *pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, which puts the leap day at the end. 1970-01-01 thus falls in
  // year 1969: era 4, year of era 369, day of year 306, day of era 135080. Then 4 * 146097 +
  // 135080 - 719468 gives 0.
  year -= month <= 2;
  // Division rounds towards zero, so years below 0 are shifted first: January of year 0 counts as
  // year -1 and belongs to era -1.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The month must be 1 to 12, as it indexes the table; parseGuideTime checks that before it calls.
// February has 29 days in 2000 but 28 in 1900.
int64_t daysInMonth(int64_t year, int64_t month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Accepts "2024-03-01T12:00:00+02:00" and gives 1709287200, which is 10:00 UTC. A text without a
// zone is taken as UTC. Anything left over at the end makes it fail, and seconds is written only
// on success.
bool Program::parseGuideTime(const std::string &text, int64_t *seconds) {
  size_t pos = 0;
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readDigits(text, &pos, 4, &year) || !expect(text, &pos, '-') || !readDigits(text, &pos, 2, &month) ||
      !expect(text, &pos, '-') || !readDigits(text, &pos, 2, &day) || !expect(text, &pos, 'T') ||
      !readDigits(text, &pos, 2, &hour) || !expect(text, &pos, ':') || !readDigits(text, &pos, 2, &minute) ||
      !expect(text, &pos, ':') || !readDigits(text, &pos, 2, &second))
    return false;
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 60)
    return false;
  // Fractions of a second are dropped.
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const size_t digits = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos == digits) return false;
  }
  int64_t offset = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool east = text[pos] == '+';
    ++pos;
    int64_t offsetHours = 0, offsetMinutes = 0;
    if (!readDigits(text, &pos, 2, &offsetHours) || !expect(text, &pos, ':') ||
        !readDigits(text, &pos, 2, &offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
      return false;
    // A zone east of Greenwich is ahead of UTC, so its offset is positive and is subtracted below.
    offset = (offsetHours * 3600 + offsetMinutes * 60) * (east ? 1 : -1);
  }
  if (pos != text.size()) return false;
  *seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  return true;
}

Program::Program(unsigned int itemId, Plugin *owner)
    : AvContent(itemId, owner, AV_TYPE_PROGRAM),
      startTime(0),
      endTime(0),
      service(nullptr),
      reminder(nullptr),
      reminderSet(false),
      scheduledForRecording(false) {
  setContentType(CONTENT_TYPE_PROGRAM);
}

Program::~Program() {
  // A queued reminder must not fire for a programme that is gone.
  Reminder::forgetProgram(this);
  if (Vimbal *engine = Vimbal::existingInstance()) engine->forgetReminderItem(this);
}

void Program::setFavorite(bool favorite, int64_t) {
  if (Vimbal *engine = Vimbal::existingInstance()) engine->setFavoriteProgram(this, favorite);
}

bool Program::isFavorite() {
  Vimbal *engine = Vimbal::existingInstance();
  return engine != nullptr && engine->isFavoriteProgram(this);
}

std::string Program::getStartTime() {
  if (startTimeText.empty()) startTimeText = propertyGet("starttime", "");
  return startTimeText;
}

// Gives 0 for a missing or malformed text, which can't be told from the start of 1970.
int64_t Program::getStartTimeUtc() {
  int64_t seconds = 0;
  return parseGuideTime(getStartTime(), &seconds) ? seconds : 0;
}

int64_t Program::cachedSeconds(int64_t *cache, const char *key) {
  // 0 means not read yet, so a property that is itself 0 is asked for again at each call.
  if (*cache == 0) *cache = getInt64Property(key);
  return *cache;
}

int64_t Program::getStartTimeT() { return cachedSeconds(&startTime, "starttime:int"); }

std::string Program::getEndTime() {
  if (endTimeText.empty()) endTimeText = propertyGet("endtime", "");
  return endTimeText;
}

int64_t Program::getEndTimeT() { return cachedSeconds(&endTime, "endtime:int"); }

int64_t Program::getEndTimeUtc() {
  int64_t seconds = 0;
  return parseGuideTime(getEndTime(), &seconds) ? seconds : 0;
}

void Program::setScheduledForRecording(bool scheduled) { scheduledForRecording = scheduled; }
bool Program::isScheduledForRecording() { return scheduledForRecording; }

void Program::setStartTime(std::string text) { startTimeText = text; }
void Program::setEndTime(std::string text) { endTimeText = text; }
void Program::setStartTimeT(int64_t seconds) { startTime = seconds; }
void Program::setEndTimeT(int64_t seconds) { endTime = seconds; }

bool Program::setReminder(bool on) {
  reminder = Reminder::getInstance();
  Vimbal *engine = Vimbal::getInstance();
  if (!on) {
    // Nothing is written to the database if the programme was not in the queue.
    if (!reminder->removeReminder(this)) return false;
    engine->dbInsertReminder(this, false);
    reminderSet = false;
    return true;
  }
  const int64_t offset = static_cast<int64_t>(std::atoi(engine->getProperty("system.reminder_notification_time").c_str())) * 60;
  const int64_t now = engine->getTimeI(false);
  // The notification moment must still lie ahead. With a start at 10000 and a setting of 5
  // minutes, the offset is 300: at 9600 the result is 100 and the reminder is set, at 9700 it is 0
  // and is refused.
  if (getStartTimeT() - offset - now > 0) {
    if (reminderSet) return false;
    if (!reminder->addReminder(this)) return false;
    engine->dbInsertReminder(this, true);
    reminderSet = true;
    return true;
  }
  reminderSet = false;
  engine->dbInsertReminder(this, false);
  return false;
}

// The program may start after a stored reminder's moment (it was closed,
// or the schedule came late): the viewer still hears of a programme that
// has not begun, rather than lose the reminder.
bool Program::restoreReminder() {
  Vimbal *engine = Vimbal::getInstance();
  // For a programme that has begun, setReminder finds no time left, clears the stored reminder and
  // returns false, given a notification time of zero or more.
  if (getStartTimeT() <= engine->getTimeI(false)) return setReminder(true);
  if (reminderSet) return false;
  reminder = Reminder::getInstance();
  if (!reminder->addReminder(this)) return false;
  engine->dbInsertReminder(this, true);
  reminderSet = true;
  return true;
}

bool Program::addReminder() { return setReminder(true); }
bool Program::hasReminder() { return reminderSet; }

void Program::remind() {
  Reminder *queue = Reminder::getInstance();
  // Taken out before the plug-in is told, so its listeners already find the reminder gone. The
  // plug-in is told even if the programme was not queued.
  if (queue->removeReminder(this)) {
    Vimbal::getInstance()->dbInsertReminder(this, false);
    reminderSet = false;
  }
  if (Plugin *owner = getPlugin()) owner->notifyReminder(this);
}
