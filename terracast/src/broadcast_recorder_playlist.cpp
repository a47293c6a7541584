/*
 * Gives playlists a time range and a start-time order, and does the local calendar arithmetic such
 * ranges need. holds() only answers whether a time fits, and setRange() moves the bounds without
 * touching the clips, so listing the right clips is the caller's job. The recorder_calendar
 * functions break a time in seconds into local fields, shift the day or month and convert back at
 * midnight, so their results can serve as bounds.
 */
#include "broadcast_recorder_playlist.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "vimbal/clip.h"
#include "vimbal/scheduling.h"
#include "zemta/pemu_runtime.h"

BroadcastRecorderPlaylist::BroadcastRecorderPlaylist(unsigned int id, Plugin *plugin, int64_t start, int64_t end)
    : Playlist(id, plugin, 0), rangeStart(start), rangeEnd(end) {
  streamType = STREAM_TYPE_TV;
}

BroadcastRecorderPlaylist::~BroadcastRecorderPlaylist() { announceDestruction(); }

void BroadcastRecorderPlaylist::releaseClips() {
  for (Clip *clip : getClips()) removeClip(clip);
}

// Only SORT_NONE is handled, as order by start time; other modes leave the list alone. Clips that
// aren't schedulings count as start 0, and equal starts keep their present order.
void BroadcastRecorderPlaylist::sortClips(SortMode mode) {
  if (mode != SORT_NONE) return;
  std::vector<Clip *> clips = getClips();
  auto startOf = [](Clip *clip) {
    auto *scheduling = dynamic_cast<Scheduling *>(clip);
    return scheduling != nullptr ? scheduling->getStartTimeT() : 0;
  };
  std::vector<Clip *> sorted = clips;
  std::stable_sort(sorted.begin(), sorted.end(), [&](Clip *a, Clip *b) { return startOf(a) < startOf(b); });
  if (sorted == clips) return;
  // The base keeps its list private: put the clips back in the new order.
  for (Clip *clip : clips) removeClip(clip);
  for (Clip *clip : sorted) addClip(clip);
}

bool BroadcastRecorderPlaylist::containsClip(Clip *clip) { return clip != nullptr && indexOf(clip) >= 0; }

void BroadcastRecorderPlaylist::setOrder(int order) { setIntProperty("channelnumber", order); }

// Two negative bounds hold nothing, two zeros hold everything, and a zero end alone means all
// times before start. Otherwise the end is exclusive: with 100 and 200, 100 fits but 200 doesn't,
// so adjoining ranges never share a time.
bool BroadcastRecorderPlaylist::holds(int64_t t) const {
  if (rangeStart < 0 && rangeEnd < 0) return false;
  if (rangeStart == 0 && rangeEnd == 0) return true;
  if (rangeEnd == 0) return t < rangeStart;
  return rangeStart <= t && t < rangeEnd;
}

void BroadcastRecorderPlaylist::setRange(int64_t start, int64_t end) {
  rangeStart = start;
  rangeEnd = end;
}

namespace recorder_calendar {

const char *const kWeekNames[6] = {"recordings.playlist.weeks.this",  "recordings.playlist.weeks.one",
                                   "recordings.playlist.weeks.two",   "recordings.playlist.weeks.three",
                                   "recordings.playlist.weeks.four",  "recordings.playlist.weeks.five"};
const char *const kMonthNames[12] = {
    "recordings.playlist.month.january", "recordings.playlist.month.february", "recordings.playlist.month.march",
    "recordings.playlist.month.april",   "recordings.playlist.month.may",      "recordings.playlist.month.june",
    "recordings.playlist.month.july",    "recordings.playlist.month.august",   "recordings.playlist.month.september",
    "recordings.playlist.month.october", "recordings.playlist.month.november", "recordings.playlist.month.december"};
// In tm_wday order, Sunday first, to match weekdayOf().
const char *const kDayNames[7] = {"schedulings.playlist.sunday",   "schedulings.playlist.monday",
                                  "schedulings.playlist.tuesday",  "schedulings.playlist.wednesday",
                                  "schedulings.playlist.thursday", "schedulings.playlist.friday",
                                  "schedulings.playlist.saturday"};
const char *const kOlderName = "recordings.playlist.older";
const char *const kAllSchedulingsName = "schedulings.playlist.all";

namespace {

struct tm localOf(int64_t t) {
  struct tm local {};
  pemu_localtime_s(&local, t);
  return local;
}

// mktime normalises days and months out of range; daylight saving is left
// to the library.
int64_t midnightAt(struct tm local) {
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  return pemu_mktime(&local);
}

}  // namespace

int64_t midnightOf(int64_t t) { return midnightAt(localOf(t)); }

// Steps by calendar day, not by 86400 seconds, so a 23- or 25-hour day still leads to local
// midnight. The time of day in t is dropped.
int64_t addDays(int64_t t, int days) {
  struct tm local = localOf(t);
  local.tm_mday += days;
  return midnightAt(local);
}

int64_t todayStart(int64_t now) { return midnightOf(now); }

int64_t weekStart(int64_t now) { return addDays(now, -localOf(now).tm_wday); }

int64_t monthStart(int64_t now) { return addDays(now, 1 - localOf(now).tm_mday); }

int64_t addMonths(int64_t monthStartTime, int months) {
  struct tm local = localOf(monthStartTime);
  // Without the first of the month, January 31 plus one month would normalise into March.
  local.tm_mday = 1;
  local.tm_mon += months;
  return midnightAt(local);
}

// On the 15th, 15 / 7.0 rounds up to 3, giving 4; the 31st gives 5 + 1 = 6, the length of
// kWeekNames.
int weekSlots(int64_t now) { return static_cast<int>(std::ceil(localOf(now).tm_mday / 7.0)) + 1; }

int weekdayOf(int64_t t) { return localOf(t).tm_wday; }

int monthOf(int64_t t) { return localOf(t).tm_mon; }

}  // namespace recorder_calendar
