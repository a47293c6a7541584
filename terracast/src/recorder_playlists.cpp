// The broadcast recorder's groups: recordings by week, month and older,
// schedulings in one group of all and one per day of the coming week.
#include <algorithm>

#include "broadcast_recorder.h"
#include "broadcast_recorder_playlist.h"
#include "vimbal/broadcast_plugin.h"
#include "vimbal/recording.h"
#include "vimbal/scheduling.h"

namespace {

// Lower limit for the week groups; setRecordingRanges adds more when the month needs them, and the
// number never goes down.
constexpr int kMinimumWeekSlots = 5;
constexpr int kMonthGroups = 11;
constexpr int kDayGroups = 7;
// One past the day groups, whose orders run from 0 to 6.
constexpr int kAllGroupOrder = 7;

}  // namespace

BroadcastRecorderPlaylist *BroadcastRecorder::newPlaylist(int64_t start, int64_t end) {
  return new BroadcastRecorderPlaylist(++playlistIdCounter, owner, start, end);
}

// The order in the vector is fixed: weeks first, then eleven months, then the older group. With 5
// week slots these are indexes 0 to 4, 5 to 15 and 16. setRecordingRanges finds each group by this
// position.
void BroadcastRecorder::buildRecordingPlaylists() {
  weekSlotCount = std::max(kMinimumWeekSlots, recorder_calendar::weekSlots(now()));
  for (int i = 0; i < weekSlotCount + kMonthGroups + 1; ++i) recordingPlaylists.push_back(newPlaylist(-1, -1));
  setRecordingRanges();
  for (Recording *recording : recordings) addRecordingToPlaylists(recording);
}

// Every range anew from today's date, so days missed between two calls
// leave no group behind.
void BroadcastRecorder::setRecordingRanges() {
  using namespace recorder_calendar;
  // Read once, so that all ranges come from the same moment even if midnight passes meanwhile.
  const int64_t current = now();
  const int weeks = weekSlots(current);
  // Late in a month more weeks are shown than were made at the start.
  while (weekSlotCount < weeks) {
    // Inserted at the end of the week part, which moves the months and the older group up by one.
    // The month index below is worked out from weekSlotCount and so stays right.
    recordingPlaylists.insert(recordingPlaylists.begin() + weekSlotCount, newPlaylist(-1, -1));
    ++weekSlotCount;
  }
  const int64_t week = weekStart(current);
  for (int k = 0; k < weekSlotCount; ++k) {
    BroadcastRecorderPlaylist *slot = recordingPlaylists[static_cast<size_t>(k)];
    if (k < weeks) {
      // Slot 0 runs from this week's start to 7 days later, slot 1 from 7 days before it up to it;
      // each range ends where the newer one starts.
      slot->setRange(addDays(week, -7 * k), addDays(week, 7 - 7 * k));
      slot->setName(kWeekNames[k]);
    } else {
      // A slot not needed this month keeps its place, without a name or a real range, so the
      // positions behind it do not shift.
      slot->setRange(-1, -1);
      slot->setName("");
    }
  }
  const int64_t month = monthStart(current);
  for (int i = 1; i <= kMonthGroups; ++i) {
    BroadcastRecorderPlaylist *slot = recordingPlaylists[static_cast<size_t>(weekSlotCount + i - 1)];
    const int64_t start = addMonths(month, -i);
    // For i = 1 this is the whole previous month, ending where the current one starts; for i = 11
    // it runs from eleven months back to ten.
    slot->setRange(start, addMonths(month, 1 - i));
    slot->setName(kMonthNames[monthOf(start)]);
  }
  BroadcastRecorderPlaylist *older = recordingPlaylists.back();
  // Uses the start of the eleventh month group, so no gap lies between the two.
  older->setRange(addMonths(month, -kMonthGroups), 0);
  older->setName(kOlderName);
  for (BroadcastRecorderPlaylist *playlist : recordingPlaylists)
    if (!playlist->hasTag(recordedTag)) playlist->addTag(recordedTag);
}

// The group of all gets its name before the ranges are set, because that name is how
// setSchedulingRanges and refresh tell it from the day groups.
void BroadcastRecorder::buildSchedulingPlaylists() {
  BroadcastRecorderPlaylist *all = newPlaylist(0, 0);
  all->setName(recorder_calendar::kAllSchedulingsName);
  all->setOrder(kAllGroupOrder);
  schedulingPlaylists.push_back(all);
  for (int i = 0; i < kDayGroups; ++i) {
    BroadcastRecorderPlaylist *day = newPlaylist(-1, -1);
    day->setOrder(i);
    schedulingPlaylists.push_back(day);
  }
  setSchedulingRanges();
  sortSchedulings();
  for (Scheduling *scheduling : schedulings) addSchedulingToPlaylists(scheduling);
}

void BroadcastRecorder::setSchedulingRanges() {
  using namespace recorder_calendar;
  const int64_t today = todayStart(now());
  int day = 0;
  for (BroadcastRecorderPlaylist *playlist : schedulingPlaylists) {
    if (playlist->getName() == kAllSchedulingsName) continue;
    const int64_t start = addDays(today, day);
    playlist->setRange(start, addDays(today, day + 1));
    playlist->setName(kDayNames[weekdayOf(start)]);
    ++day;
  }
}

// Adds to one group at most: the search stops at the first that takes the recording, so a week
// group goes before a month group where their ranges overlap.
void BroadcastRecorder::addRecordingToPlaylists(Recording *recording) {
  const int64_t start = recording->getStartTimeT();
  for (BroadcastRecorderPlaylist *playlist : recordingPlaylists) {
    if (!playlist->holds(start) || playlist->containsClip(recording)) continue;
    playlist->addClip(recording);
    sendNotifyPlaylistUpdated(playlist, {recording});
    return;
  }
}

// Looks for the clip itself in every group rather than going by start time, so it is found even if
// the time or the ranges have changed since it was added.
void BroadcastRecorder::removeRecordingFromPlaylists(Recording *recording) {
  for (BroadcastRecorderPlaylist *playlist : recordingPlaylists) {
    if (!playlist->containsClip(recording)) continue;
    playlist->removeClip(recording);
    sendNotifyPlaylistUpdated(playlist, {});
  }
}

// Unlike a recording, a scheduling may join several groups, the group of all and that of its day,
// so the loop runs on after a match.
void BroadcastRecorder::addSchedulingToPlaylists(Scheduling *scheduling) {
  const int64_t start = scheduling->getStartTimeT();
  for (BroadcastRecorderPlaylist *playlist : schedulingPlaylists) {
    if (!playlist->holds(start) || playlist->containsClip(scheduling)) continue;
    playlist->addClip(scheduling);
    playlist->sortClips(Playlist::SORT_NONE);
    sendNotifyPlaylistUpdated(playlist, {scheduling});
  }
}

void BroadcastRecorder::removeSchedulingFromPlaylists(Scheduling *scheduling) {
  for (BroadcastRecorderPlaylist *playlist : schedulingPlaylists) {
    if (playlist->indexOf(scheduling) < 0) continue;
    playlist->removeClip(scheduling);
    playlist->sortClips(Playlist::SORT_NONE);
    sendNotifyPlaylistUpdated(playlist, {});
  }
}

// Sets the ranges anew and files everything again, for the groups already built. The mutex is
// released before publishing, because the plug-in takes its own lock there.
void BroadcastRecorder::refresh() {
  std::vector<Service *> inUse;
  {
    CeMutexLocker hold(mutex);
    if (schedulingPlaylistsBuilt) {
      setSchedulingRanges();
      for (BroadcastRecorderPlaylist *playlist : schedulingPlaylists) {
        // The group of all is not emptied, since its range does not move with the date; the
        // containsClip test keeps its clips from being added twice.
        if (playlist->getName() == recorder_calendar::kAllSchedulingsName) continue;
        playlist->releaseClips();
        sendNotifyPlaylistUpdated(playlist, {});
      }
      sortSchedulings();
      for (Scheduling *scheduling : schedulings) addSchedulingToPlaylists(scheduling);
    }
    if (recordingPlaylistsBuilt) {
      for (BroadcastRecorderPlaylist *playlist : recordingPlaylists) {
        playlist->releaseClips();
        sendNotifyPlaylistUpdated(playlist, {});
      }
      // Has to come before the recordings are added back, as each is filed by the range that holds
      // its start.
      setRecordingRanges();
      for (Recording *recording : recordings) addRecordingToPlaylists(recording);
    }
    inUse = checkActiveSchedulings();
  }
  publishPlayableServices(inUse, false);
}
