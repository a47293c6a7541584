// The recorder's groups: recordings by age, schedulings by day. A group
// holds the items whose start time lies in its range.
#ifndef TERRACAST_BROADCAST_RECORDER_PLAYLIST_H
#define TERRACAST_BROADCAST_RECORDER_PLAYLIST_H

#include <cstdint>
#include <string>

#include "vimbal/playlist.h"

class BroadcastRecorderPlaylist : public Playlist {
 public:
  BroadcastRecorderPlaylist(unsigned int id, Plugin *plugin, int64_t start, int64_t end);
  virtual ~BroadcastRecorderPlaylist();

  // Removes the clips without deleting them.
  virtual void releaseClips();
  // SORT_NONE orders schedulings by start, earliest first.
  virtual void sortClips(SortMode mode);
  virtual bool containsClip(Clip *clip);
  virtual void setOrder(int order);

  // Ranges: (-1, -1) holds nothing, (0, 0) everything, (a, 0) t < a,
  // otherwise a <= t < b, so neighbouring groups share no second.
  bool holds(int64_t t) const;
  void setRange(int64_t start, int64_t end);
  int64_t getRangeStart() const { return rangeStart; }
  int64_t getRangeEnd() const { return rangeEnd; }

 private:
  int64_t rangeStart;
  int64_t rangeEnd;
};

// Local calendar arithmetic for the groups. Days and weeks are counted in
// calendar dates, so every boundary is a local midnight even across a
// change of daylight saving time.
namespace recorder_calendar {

int64_t midnightOf(int64_t t);
// Midnight of the date `days` after t's date (negative: before).
int64_t addDays(int64_t t, int days);
int64_t todayStart(int64_t now);
// Weeks begin on Sunday.
int64_t weekStart(int64_t now);
int64_t monthStart(int64_t now);
// Midnight of the first of the month `months` after the month of t.
int64_t addMonths(int64_t monthStartTime, int months);
// Week groups worth showing on this date: 2 on days 1-7 up to 6 on 29-31.
int weekSlots(int64_t now);
int weekdayOf(int64_t t);
int monthOf(int64_t t);

extern const char *const kWeekNames[6];
extern const char *const kMonthNames[12];
extern const char *const kDayNames[7];
extern const char *const kOlderName;
extern const char *const kAllSchedulingsName;

}  // namespace recorder_calendar

#endif
