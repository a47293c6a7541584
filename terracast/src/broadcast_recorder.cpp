/*
 * Records programmes and time spans through the middleware's recorder library and mirrors the
 * library's timers and recordings as scheduling and recording objects. init loads the recordings
 * and activate loads the timers of one provider; recording and time-shift work only after both.
 * The library is asked first and the lists, tags and playlists follow once it has agreed, while
 * its timer events come back through the callback registration. The lists, flags and playlists are
 * guarded by one mutex, which has to be recursive because locking methods call each other. Calls
 * that need the plug-in's service lock are made before that mutex is taken or after it is
 * released.
 */
#include "broadcast_recorder.h"

#include <algorithm>

#include "broadcast_player.h"
#include "broadcast_recorder_playlist.h"
#include "broadcast_recording.h"
#include "service_impl.h"
#include "vimbal/broadcast_plugin.h"
#include "vimbal/program.h"
#include "vimbal/service.h"
#include "vimbal/tag.h"
#include "zemta/pemu_runtime.h"

namespace {

// Values for lastError, collected through getLastError; a single blank there means that nothing
// has gone wrong since the last reading.
const char *const kErrorInit = "recorder.error.init";
const char *const kErrorInternal = "recorder.error.internal";
const char *const kErrorInvalidTime = "recorder.error.invalidtime";
const char *const kErrorConflictingTimer = "recorder.error.conflictingtimer";
const char *const kErrorDiskSpace = "recorder.error.insufficientdiskspace";
// The layer's margin for timers: event 26 comes this many seconds ahead.
constexpr uint32_t kTimerLead = 30;

// Default time source, which setClock can replace. The 32-bit seconds are widened to a signed
// 64-bit value, so differences such as start minus now can go negative.
int64_t systemTime() {
  uint32_t seconds = 0;
  pemu_time_get_system_time(&seconds);
  return seconds;
}

// Starts of 100, 300 and 200 come out as 300, 200, 100. The sort is stable, so items with the same
// start keep their relative order however often the list is sorted again.
template <typename Item>
void sortLatestFirst(std::vector<Item *> *items) {
  std::stable_sort(items->begin(), items->end(),
                   [](Item *a, Item *b) { return a->getStartTimeT() > b->getStartTimeT(); });
}

// Compares addresses only and does not read the item, so a pointer handed in by a caller can be
// checked against a list before it is dereferenced.
template <typename Item>
bool contains(const std::vector<Item *> &items, const void *item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Takes the first match out of the list and does nothing when there is none. The object itself is
// not deleted; that stays with the caller.
template <typename Item>
void erase(std::vector<Item *> *items, const void *item) {
  auto it = std::find(items->begin(), items->end(), item);
  if (it != items->end()) items->erase(it);
}

}  // namespace

// The user value of the four timer callbacks.
class BroadcastRecorder::EventRegistration {
 public:
  // The library gets this object as the user value, so it has to live as long as the four
  // callbacks are registered.
  explicit EventRegistration(BroadcastRecorder *recorder) : recorder(recorder) {
    zemta_callback_add(nullptr, ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING, activating, this);
    zemta_callback_add(nullptr, ZEMTA_EVENT_RECORDER_TIMER_ACTIVE, active, this);
    zemta_callback_add(nullptr, ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE, deactive, this);
    zemta_callback_add(nullptr, ZEMTA_EVENT_RECORDER_DEVICE_FULL, deviceFull, this);
  }
  ~EventRegistration() {
    zemta_callback_remove(nullptr, ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING, activating);
    zemta_callback_remove(nullptr, ZEMTA_EVENT_RECORDER_TIMER_ACTIVE, active);
    zemta_callback_remove(nullptr, ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE, deactive);
    zemta_callback_remove(nullptr, ZEMTA_EVENT_RECORDER_DEVICE_FULL, deviceFull);
  }

 private:
  // Yields null for a missing event or user value, and each callback then returns without doing
  // anything.
  static BroadcastRecorder *target(const zemta_event *event, void *user) {
    if (event == nullptr || user == nullptr) return nullptr;
    return static_cast<EventRegistration *>(user)->recorder;
  }
  // Valid only for events laid out as zemta_recorder_timer_event. The activating event has a
  // structure of its own and is passed on whole instead.
  static uint32_t timerOf(const zemta_event *event) {
    return reinterpret_cast<const zemta_recorder_timer_event *>(event)->timer_id;
  }
  static void activating(const zemta_event *event, void *user) {
    if (BroadcastRecorder *recorder = target(event, user))
      recorder->onTimerActivating(*reinterpret_cast<const zemta_recorder_timer_activating_event *>(event));
  }
  static void active(const zemta_event *event, void *user) {
    if (BroadcastRecorder *recorder = target(event, user)) recorder->onTimerActive(timerOf(event));
  }
  static void deactive(const zemta_event *event, void *user) {
    if (BroadcastRecorder *recorder = target(event, user)) recorder->onTimerDeactive(timerOf(event));
  }
  static void deviceFull(const zemta_event *event, void *user) {
    if (BroadcastRecorder *recorder = target(event, user)) recorder->onDeviceFull(timerOf(event));
  }

  BroadcastRecorder *recorder;
};

// The same four events, in the same order, as EventRegistration registers.
const uint32_t BroadcastRecorder::kEventIds[4] = {
    ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING, ZEMTA_EVENT_RECORDER_TIMER_ACTIVE, ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE,
    ZEMTA_EVENT_RECORDER_DEVICE_FULL};

BroadcastRecorder::BroadcastRecorder(BroadcastPlugin *plugin)
    : Recorder(plugin),
      owner(plugin),
      libraryHandle(0),
      middlewareHandle(nullptr),
      provider{},
      hasProvider(false),
      favoritePlaylist(nullptr),
      timeshiftRecording(nullptr),
      available(false),
      recordingPlaylistsBuilt(false),
      schedulingPlaylistsBuilt(false),
      activated(false),
      created(false),
      lastError(" "),
      playlistIdCounter(99000),
      weekSlotCount(0),
      recordedTag(nullptr),
      activeTag(nullptr),
      registration(nullptr),
      clock(systemTime) {
  registration = new EventRegistration(this);
  if (owner != nullptr) owner->addListener(this);
  recordedTag = TagFactory::getInstance()->getTag("Recorded", "Recorded", "");
  activeTag = TagFactory::getInstance()->getTag("IsActiveRecording", "IsActiveRecording", "");
  // Without a library handle, created stays false and init returns at once. available then stays
  // false too, and isReady turns every recording request down.
  if (zemta_recorder_create(&libraryHandle) == ZEMTA_RECORDER_OK) {
    created = true;
  } else {
    libraryHandle = 0;
    lastError = kErrorInit;
  }
}

BroadcastRecorder::~BroadcastRecorder() {
  // The sources of new calls are cut first, the plug-in's listener list and then the library
  // callbacks, so that neither reaches a recorder whose lists are being deleted.
  if (owner != nullptr) owner->removeListener(this);
  delete registration;
  registration = nullptr;
  // Has to come before the library is closed, because deleteRecording asks the library to remove
  // the file and needs its handle.
  if (timeshiftRecording != nullptr) deleteRecording(timeshiftRecording);
  if (created) zemta_recorder_close(libraryHandle);
  for (Scheduling *scheduling : schedulings) delete scheduling;
  for (Scheduling *scheduling : retiredSchedulings) delete scheduling;
  for (Recording *recording : recordings) {
    // Players let go of the recording before the object they play from is deleted.
    BroadcastPlayer::releaseContent(recording);
    delete recording;
  }
  for (Playlist *playlist : schedulingPlaylists) delete playlist;
  for (Playlist *playlist : recordingPlaylists) delete playlist;
}

// An empty function brings the system clock back, so clock can be called at any time without a
// check.
void BroadcastRecorder::setClock(std::function<int64_t()> source) {
  CeMutexLocker hold(mutex);
  clock = source ? std::move(source) : std::function<int64_t()>(systemTime);
}

int64_t BroadcastRecorder::now() { return clock(); }

bool BroadcastRecorder::isAvailable() { return available; }

// available comes from init, activated and hasProvider from activate. hasProvider stays set after
// deactivate, so activated is what tells a bound recorder from a released one. A refusal also
// leaves the init error in lastError.
bool BroadcastRecorder::isReady() {
  if (available && activated && hasProvider) return true;
  lastError = kErrorInit;
  return false;
}

void BroadcastRecorder::failWith(int code) {
  switch (code) {
    case ZEMTA_RECORDER_NO_DISK_SPACE: lastError = kErrorDiskSpace; break;
    case ZEMTA_RECORDER_CONFLICTING_TIMER: lastError = kErrorConflictingTimer; break;
    case ZEMTA_RECORDER_INVALID_TIME: lastError = kErrorInvalidTime; break;
    // A result code without a text of its own is reported as an initialisation error.
    default: lastError = kErrorInit; break;
  }
}

// Reading clears the error: a second call straight after the first returns the single blank.
std::string BroadcastRecorder::getLastError() {
  CeMutexLocker hold(mutex);
  const std::string error = lastError;
  lastError = " ";
  return error;
}

// The caller owns the result until it is put in recordings or timeshiftRecording.
BroadcastRecording *BroadcastRecorder::makeRecording(const zemta_esg_object *object) {
  auto *recording = new BroadcastRecording(object, owner);
  recording->fillMetadata();
  return recording;
}

BroadcastScheduling *BroadcastRecorder::makeScheduling(const zemta_esg_object *object) {
  auto *scheduling = new BroadcastScheduling(object, owner);
  scheduling->fillMetadata();
  return scheduling;
}

// Searches the current schedulings only, so the id of a retired one gives null. The cast holds
// because the list is filled with objects from makeScheduling. The caller holds the mutex.
BroadcastScheduling *BroadcastRecorder::findScheduling(uint32_t id) {
  for (Scheduling *scheduling : schedulings)
    if (scheduling->getContentId() == id) return static_cast<BroadcastScheduling *>(scheduling);
  return nullptr;
}

// The time-shift recording is kept outside this list, so its id is not found here.
BroadcastRecording *BroadcastRecorder::findRecording(uint32_t id) {
  for (Recording *recording : recordings)
    if (recording->getContentId() == id) return static_cast<BroadcastRecording *>(recording);
  return nullptr;
}

// True only when the library answers and the object carries an id. The object is cleared first, so
// an id of 0 after a successful call means that the timer has no recording.
bool BroadcastRecorder::recordingOf(Scheduling *scheduling, zemta_esg_object *object) {
  *object = zemta_esg_object{};
  return zemta_recorder_get_recording(libraryHandle, static_cast<BroadcastScheduling *>(scheduling)->getHandle(),
                                      object) == ZEMTA_RECORDER_OK &&
         object->id != 0;
}

void BroadcastRecorder::sortSchedulings() { sortLatestFirst(&schedulings); }

// ---- Start-up ----------------------------------------------------------------------

void BroadcastRecorder::init() {
  // A second call does nothing once the recorder is available.
  if (!created || available) return;
  if (!recordingPlaylistsBuilt) {
    loadRecordings();
    CeMutexLocker hold(mutex);
    buildRecordingPlaylists();
    recordingPlaylistsBuilt = true;
  }
  Playlist *favorite = nullptr;
  {
    CeMutexLocker hold(mutex);
    available = true;
    favorite = favoritePlaylist;
  }
  // updateFavoritePlaylist only remembers a playlist while the recorder is unavailable. One that
  // was set before this point is therefore handed in again now that available is true, and gets
  // its favourite recordings.
  if (favorite != nullptr) updateFavoritePlaylist(favorite);
}

void BroadcastRecorder::loadRecordings() {
  zemta_esg_object *objects = nullptr;
  uint32_t count = 0;
  // The library is asked without the mutex, which is taken only to fill the list. The returned
  // array belongs to the caller and is freed on both paths.
  if (zemta_recorder_list_recordings(libraryHandle, &objects, &count) != ZEMTA_RECORDER_OK) {
    pemu_mem_free(objects);
    return;
  }
  {
    CeMutexLocker hold(mutex);
    // Ids already in the list are skipped, so loading again adds no second object for the same
    // recording.
    for (uint32_t i = 0; i < count && objects != nullptr; ++i)
      if (findRecording(objects[i].id) == nullptr) recordings.push_back(makeRecording(&objects[i]));
  }
  pemu_mem_free(objects);
}

void BroadcastRecorder::loadTimers(const std::vector<Service *> &services) {
  zemta_esg_object *objects = nullptr;
  uint32_t count = 0;
  if (zemta_recorder_list_timers(libraryHandle, &objects, &count) != ZEMTA_RECORDER_OK) {
    pemu_mem_free(objects);
    return;
  }
  CeMutexLocker hold(mutex);
  for (uint32_t i = 0; i < count && objects != nullptr; ++i) {
    // A timer that already has a scheduling keeps it, along with the programmes attached to it.
    if (findScheduling(objects[i].id) != nullptr) continue;
    BroadcastScheduling *scheduling = makeScheduling(&objects[i]);
    const std::string name = scheduling->getTargetServiceName();
    const unsigned int network = scheduling->getTargetServiceNetworkId();
    // The first service with the timer's name and network is taken. For a timer on "News" with
    // network 5, a "News" on network 3 is passed over and one on network 5 chosen; with network 0
    // the first "News" wins. Without a match the scheduling is still listed, but gets no target
    // service here.
    for (Service *service : services) {
      if (service->getName() != name) continue;
      if (network != 0 && service->getOriginalNetwork() != static_cast<int>(network)) continue;
      scheduling->setTargetService(service);
      break;
    }
    schedulings.push_back(scheduling);
  }
  pemu_mem_free(objects);
}

bool BroadcastRecorder::activate(zemta_handle middleware, zemta_provider *bound) {
  if (bound == nullptr) return false;
  // The plug-in's service lock is taken here, before the recorder's.
  const std::vector<Service *> services = owner != nullptr ? owner->getServices() : std::vector<Service *>();
  std::vector<Service *> inUse;
  Playlist *favorite = nullptr;
  {
    CeMutexLocker hold(mutex);
    // An active recorder answers true without looking at the provider passed in, so changing
    // providers takes a deactivate first.
    if (activated) return true;
    middlewareHandle = middleware;
    // The record is copied, because later timer calls and deactivate use it after the caller's
    // pointer may be gone.
    provider = *bound;
    hasProvider = true;
    // On a refusal activated stays false, so isReady keeps refusing and a later activate can try
    // again.
    if (zemta_recorder_activate(libraryHandle, &provider) != ZEMTA_RECORDER_OK) {
      lastError = kErrorInit;
      return false;
    }
    // The order matters: loading the timers gives the schedulings their target services, and
    // attaching programmes reads the guide through those services.
    loadTimers(services);
    sortSchedulings();
    if (!schedulingPlaylistsBuilt) {
      buildSchedulingPlaylists();
      schedulingPlaylistsBuilt = true;
    }
    attachProgramsToSchedulings();
    inUse = checkActiveSchedulings();
    activated = true;
    favorite = favoritePlaylist;
  }
  if (favorite != nullptr) updateFavoritePlaylist(favorite);
  // Done with the mutex released, as in cancelScheduling, from the list gathered while it was
  // held.
  if (!inUse.empty()) publishPlayableServices(inUse, false);
  return true;
}

void BroadcastRecorder::deactivate() {
  bool wasRecording = false;
  {
    CeMutexLocker hold(mutex);
    if (timeshiftRecording != nullptr) deleteRecording(timeshiftRecording);
    if (!hasProvider) return;
    // When the library refuses, the schedulings, their tags and the active state all stay as they
    // were.
    if (zemta_recorder_deactivate(libraryHandle, &provider) != ZEMTA_RECORDER_OK) return;
    // The layer has ended every running recording: none stays active.
    for (Recording *recording : recordings) {
      if (!recording->isActive()) continue;
      recording->setActive(false);
      recording->removeTag(activeTag);
      recording->fillMetadata();
    }
    for (Scheduling *scheduling : schedulings) {
      // Read before the flag is cleared below, since it decides both the notification and whether
      // the services need new tags afterwards.
      const bool ran = scheduling->isActive();
      wasRecording = wasRecording || ran;
      scheduling->setActive(false);
      scheduling->removeTag(activeTag);
      markProgramsEnded(scheduling);
      // Pending timers stay with the layer: only one that ran has ended.
      if (ran) sendNotifyRecordingDeactive(scheduling);
    }
    // The playlists go before their schedulings are retired, because retiring may delete older
    // schedulings and no playlist should still point at one.
    for (BroadcastRecorderPlaylist *playlist : schedulingPlaylists) {
      playlist->releaseClips();
      delete playlist;
    }
    schedulingPlaylists.clear();
    for (Scheduling *scheduling : schedulings) retire(scheduling);
    schedulings.clear();
    activated = false;
    // The next activate then builds the scheduling playlists anew from the timers it loads.
    schedulingPlaylistsBuilt = false;
  }
  if (wasRecording && owner != nullptr) {
    // getServices takes the plug-in's service lock, which comes before the recorder's, so the list
    // is fetched between the two locked sections.
    const std::vector<Service *> services = owner->getServices();
    {
      CeMutexLocker hold(mutex);
      retagRecordingServices(services);
    }
    owner->updatePlayableServices({});
  }
}

// ---- Timers ------------------------------------------------------------------------

Scheduling *BroadcastRecorder::addTimer(const std::string &name, Service *service, uint32_t start, uint32_t end) {
  // The library needs the middleware object of the service, which only a ServiceImpl carries;
  // other services end in an internal error. Callers hold the mutex and have passed isReady, since
  // the provider's protocol is used below.
  auto *impl = dynamic_cast<ServiceImpl *>(service);
  if (impl == nullptr) {
    lastError = kErrorInternal;
    return nullptr;
  }
  zemta_esg_object timer{};
  const int result = zemta_recorder_add_timer(libraryHandle, provider.protocol, &impl->getObject(),
                                              ZEMTA_RECORDER_KIND_TIMER, start, end, kTimerLead,
                                              recorder_items::limitName(name).c_str(), &timer);
  if (result != ZEMTA_RECORDER_OK) {
    failWith(result);
    return nullptr;
  }
  // The scheduling is not listed yet: both record methods add it to schedulings, which then owns
  // it.
  BroadcastScheduling *scheduling = makeScheduling(&timer);
  scheduling->setTargetService(service);
  return scheduling;
}

Scheduling *BroadcastRecorder::record(Program *program) {
  CeMutexLocker hold(mutex);
  if (!isReady()) return nullptr;
  if (program == nullptr || program->getService() == nullptr) return nullptr;
  const uint32_t start = static_cast<uint32_t>(program->getStartTimeT());
  uint32_t end = static_cast<uint32_t>(program->getEndTimeT());
  // A programme without an end time gets one from its duration: start 1000 and duration 600 give
  // 1600.
  if (end == 0) end = start + program->getDuration();
  const int64_t current = now();
  // A programme already running may still be recorded; only its end counts. With an end of 1600 it
  // is accepted at 1599 and refused at 1600 as an invalid time. A start of 0 is reported as an
  // internal error instead.
  if (start == 0 || static_cast<int64_t>(end) <= current) {
    lastError = start != 0 ? kErrorInvalidTime : kErrorInternal;
    return nullptr;
  }
  Scheduling *scheduling = addTimer(program->getName(), program->getService(), start, end);
  if (scheduling == nullptr) return nullptr;
  // Marked only after the library accepted the timer, so a refused request leaves the programme
  // untouched.
  program->setScheduledForRecording(true);
  program->addTag(recordedTag);
  scheduling->addTargetProgram(program);
  schedulings.push_back(scheduling);
  sortSchedulings();
  addSchedulingToPlaylists(scheduling);
  return scheduling;
}

// Records a free time span. The times are not checked here; the library judges them and failWith
// turns its answer into the error text.
Scheduling *BroadcastRecorder::record(std::string name, Service *service, int start, int end) {
  CeMutexLocker hold(mutex);
  if (!isReady()) return nullptr;
  if (service == nullptr) return nullptr;
  Scheduling *scheduling = addTimer(name, service, static_cast<uint32_t>(start), static_cast<uint32_t>(end));
  if (scheduling == nullptr) return nullptr;
  schedulings.push_back(scheduling);
  sortSchedulings();
  addSchedulingToPlaylists(scheduling);
  // The span may cover several programmes, so they are looked up in the service's guide rather
  // than given by the caller.
  attachProgramsToSchedulings();
  return scheduling;
}

bool BroadcastRecorder::modifyScheduling(Scheduling *scheduling, int start, int end, std::string name) {
  CeMutexLocker hold(mutex);
  // Checked by address first, so a scheduling that is already cancelled is refused without being
  // read.
  if (scheduling == nullptr || !contains(schedulings, scheduling)) return false;
  auto *timer = static_cast<BroadcastScheduling *>(scheduling);
  const int result = zemta_recorder_modify_timer(libraryHandle, timer->getHandle(), static_cast<uint32_t>(start),
                                                 static_cast<uint32_t>(end), kTimerLead,
                                                 recorder_items::limitName(name).c_str());
  if (result != ZEMTA_RECORDER_OK) {
    failWith(result);
    return false;
  }
  // The metadata is read again before anything else, because the programme marks, the sorting and
  // the day playlists below all work from the new start and end.
  timer->fillMetadata();
  moveProgramMarks(timer);
  sortSchedulings();
  // A new start may move the scheduling to another day.
  const int64_t begins = timer->getStartTimeT();
  for (BroadcastRecorderPlaylist *playlist : schedulingPlaylists) {
    // Moved from Monday to Tuesday, the timer is dropped from Monday's playlist, whose update
    // carries no clip, and added to Tuesday's, whose update names it. If the day stays the same,
    // that playlist is only sorted again and reported. Playlists that neither cover the start nor
    // have the clip are skipped.
    const bool holds = playlist->holds(begins);
    const bool has = playlist->containsClip(timer);
    if (!holds && !has) continue;
    if (holds && !has) playlist->addClip(timer);
    if (!holds && has) playlist->removeClip(timer);
    playlist->sortClips(Playlist::SORT_NONE);
    sendNotifyPlaylistUpdated(playlist, holds ? std::vector<Clip *>{timer} : std::vector<Clip *>());
  }
  return true;
}

// Takes ownership of a scheduling that is leaving the active list. It is kept for a while, as
// others may still hold the pointer, and the oldest are deleted once the limit is passed: with a
// limit of 2, retiring a third deletes the first. Playlists must have let go of it by then.
void BroadcastRecorder::retire(Scheduling *scheduling) {
  retiredSchedulings.push_back(scheduling);
  while (retiredSchedulings.size() > kKeptRetiredSchedulings) {
    delete retiredSchedulings.front();
    retiredSchedulings.pop_front();
  }
}

size_t BroadcastRecorder::getRetiredCount() {
  CeMutexLocker hold(mutex);
  return retiredSchedulings.size();
}

bool BroadcastRecorder::cancelScheduling(Scheduling *scheduling) {
  const std::vector<Service *> services = owner != nullptr ? owner->getServices() : std::vector<Service *>();
  std::vector<Service *> inUse;
  {
    CeMutexLocker hold(mutex);
    if (scheduling == nullptr || !contains(schedulings, scheduling)) return false;
    // Only a timer the layer let go unmarks its programmes.
    if (zemta_recorder_remove_timer(libraryHandle, static_cast<BroadcastScheduling *>(scheduling)->getHandle()) !=
        ZEMTA_RECORDER_OK)
      return false;
    markProgramsEnded(scheduling);
    // Taken off the list before the services in use are gathered, so that the cancelled scheduling
    // is no longer among those considered.
    erase(&schedulings, scheduling);
    sortSchedulings();
    for (Scheduling *each : schedulings) {
      if (!each->isActive()) {
        each->removeTag(activeTag);
        continue;
      }
      each->addTag(activeTag);
    }
    endRecordingOf(scheduling);
    scheduling->setActive(false);
    scheduling->removeTag(activeTag);
    if (AvContent *service = scheduling->getTargetService()) service->removeTag(recordedTag);
    retagRecordingServices(services);
    inUse = servicesBeingRecorded();
    sendNotifyRecordingDeactive(scheduling);
    removeSchedulingFromPlaylists(scheduling);
    // Comes last because the notification and the playlists above still need the object; from here
    // on the retired list owns it.
    retire(scheduling);
  }
  publishPlayableServices(inUse, true);
  return true;
}

Scheduling *BroadcastRecorder::getSchedulingForProgram(Program *program) {
  CeMutexLocker hold(mutex);
  if (program == nullptr) return nullptr;
  // When several schedulings contain the programme, the last one in the list wins. As the list
  // runs from latest to earliest, that is the one that starts first: of starts 300 and 100, the
  // one at 100.
  Scheduling *found = nullptr;
  for (Scheduling *scheduling : schedulings)
    if (contains(*scheduling->getTargetPrograms(), program)) found = scheduling;
  return found;
}

// ---- Time-shift ----------------------------------------------------------------------

Recording *BroadcastRecorder::timeshift(Service *service, int seconds) {
  CeMutexLocker hold(mutex);
  if (!isReady()) return nullptr;
  auto *impl = dynamic_cast<ServiceImpl *>(service);
  // A null service is refused without touching lastError, while a service of another kind is an
  // internal error.
  if (service == nullptr) return nullptr;
  if (impl == nullptr) {
    lastError = kErrorInternal;
    return nullptr;
  }
  if (timeshiftRecording != nullptr) endTimeshift(timeshiftRecording);
  const int64_t current = now();
  // A positive length in seconds comes first, then the plug-in's time-shift length in minutes;
  // with neither, the end stays 0. At time 1000, 90 seconds give 1090, and no seconds with 30
  // minutes give 2800. The minutes are multiplied in 64 bits so that a large setting cannot
  // overflow an int.
  uint32_t end = 0;
  if (seconds > 0) {
    end = static_cast<uint32_t>(current + seconds);
  } else {
    const int minutes = owner != nullptr ? owner->getTimeshiftLength() : 0;
    if (minutes > 0) end = static_cast<uint32_t>(current + 60 * static_cast<int64_t>(minutes));
  }
  zemta_esg_object object{};
  const int result =
      zemta_recorder_add_timer(libraryHandle, provider.protocol, &impl->getObject(), ZEMTA_RECORDER_KIND_TIMESHIFT, 0,
                               end, 0, recorder_items::limitName(service->getName()).c_str(), &object);
  if (result != ZEMTA_RECORDER_OK) {
    failWith(result);
    return nullptr;
  }
  BroadcastRecording *recording = makeRecording(&object);
  recording->setTargetService(service);
  // Held in a field of its own and not in recordings, so getRecorded and the recording playlists
  // built from that list do not take it for a finished recording.
  timeshiftRecording = recording;
  return recording;
}

void BroadcastRecorder::endTimeshift(Recording *recording) {
  CeMutexLocker hold(mutex);
  if (!isReady()) return;
  // Only the running time-shift is accepted; a pointer from an earlier one is refused by
  // comparison alone.
  if (recording == nullptr || recording != timeshiftRecording) {
    lastError = kErrorInternal;
    return;
  }
  // Its players stop before its file goes.
  BroadcastPlayer::releaseContent(recording);
  // A refused removal keeps the recording, and it stays the running one.
  if (zemta_recorder_remove_recording(libraryHandle, static_cast<BroadcastRecording *>(recording)->getHandle()) !=
      ZEMTA_RECORDER_OK)
    return;
  // The object is deleted here, so a pointer the caller got from timeshift or
  // getTimeshiftRecording is dead after a successful call.
  timeshiftRecording = nullptr;
  delete recording;
}

Recording *BroadcastRecorder::getTimeshiftRecording() {
  CeMutexLocker hold(mutex);
  return timeshiftRecording;
}

// ---- Recordings ----------------------------------------------------------------------

bool BroadcastRecorder::deleteRecording(Recording *recording) {
  CeMutexLocker hold(mutex);
  if (!available) {
    lastError = kErrorInit;
    return false;
  }
  if (recording == nullptr) {
    lastError = kErrorInternal;
    return false;
  }
  // The time-shift recording is not in the list, so it needs its own test to count as known.
  const bool isTimeshift = recording == timeshiftRecording;
  if (!isTimeshift && !contains(recordings, recording)) {
    lastError = kErrorInternal;
    return false;
  }
  // An active recording is refused, and lastError is left as it was.
  if (recording->isActive()) return false;
  if (recording->isFavorite()) recording->setFavorite(false, 0);
  BroadcastPlayer::releaseContent(recording);
  // The library removes its recording first. If it refuses, the object stays listed and usable,
  // though its players have already been released.
  if (zemta_recorder_remove_recording(libraryHandle, static_cast<BroadcastRecording *>(recording)->getHandle()) !=
      ZEMTA_RECORDER_OK)
    return false;
  if (isTimeshift) timeshiftRecording = nullptr;
  erase(&recordings, recording);
  removeRecordingFromPlaylists(recording);
  if (favoritePlaylist != nullptr) favoritePlaylist->removeClip(recording);
  // The last pointers to the recording held here are cleared before it is deleted; otherwise a
  // scheduling would keep a dead target.
  for (Scheduling *scheduling : schedulings)
    if (scheduling->getTargetRecording() == recording) scheduling->setTargetRecording(nullptr);
  delete recording;
  return true;
}

std::vector<Playlist *> BroadcastRecorder::getPlaylists() { return {}; }
// Nothing is looked up in advance: a conflict shows when the library refuses the timer and
// failWith sets the conflict error.
std::vector<Recording *> BroadcastRecorder::getConflicting(Program *) { return {}; }

bool BroadcastRecorder::isRecordingsActive() {
  CeMutexLocker hold(mutex);
  for (Scheduling *scheduling : getScheduled())
    if (scheduling->isActive()) return true;
  return false;
}

// True while a timer runs or when one starts within the given seconds. At 1000 with 60 seconds, a
// start at 1060 counts and one at 1061 does not. A timer due since 900 but not yet active counts
// as long as its end lies after 1000.
bool BroadcastRecorder::needsTunerWithin(int64_t seconds) {
  CeMutexLocker hold(mutex);
  const int64_t current = now();
  for (Scheduling *scheduling : getScheduled()) {
    if (scheduling->isActive()) return true;
    if (scheduling->getEndTimeT() > current && scheduling->getStartTimeT() - current <= seconds) return true;
  }
  return false;
}

std::vector<Playlist *> BroadcastRecorder::getRecordings() {
  CeMutexLocker hold(mutex);
  return std::vector<Playlist *>(recordingPlaylists.begin(), recordingPlaylists.end());
}

// The vector is a copy, but the playlists still belong to the recorder, and deactivate deletes
// them.
std::vector<Playlist *> BroadcastRecorder::getSchedulings() {
  CeMutexLocker hold(mutex);
  return std::vector<Playlist *>(schedulingPlaylists.begin(), schedulingPlaylists.end());
}

std::vector<Recording *> BroadcastRecorder::getRecorded() {
  CeMutexLocker hold(mutex);
  return recordings;
}

// Returns a copy, so callers can walk it without the list changing under them; the schedulings
// themselves stay the recorder's.
std::vector<Scheduling *> BroadcastRecorder::getScheduled() {
  CeMutexLocker hold(mutex);
  return schedulings;
}

std::vector<Service *> BroadcastRecorder::getActiveSchedulingsServices() {
  CeMutexLocker hold(mutex);
  return servicesBeingRecorded();
}

bool BroadcastRecorder::setRecordingDirectory(std::string directory) {
  // The handle arrives with the first activate; before that the directory can be neither set nor
  // read.
  if (middlewareHandle == nullptr) return false;
  return zemta_property_set(middlewareHandle, ZEMTA_PROPERTY_RECORDING_DIRECTORY, directory.c_str()) == 0;
}

std::string BroadcastRecorder::getRecordingDirectory() {
  if (middlewareHandle == nullptr) return "";
  char *text = nullptr;
  if (zemta_property_get(middlewareHandle, ZEMTA_PROPERTY_RECORDING_DIRECTORY, &text) != 0) {
    pemu_mem_free(text);
    return "";
  }
  // Copied into a string before the middleware's buffer is freed.
  std::string directory = text != nullptr ? text : "";
  pemu_mem_free(text);
  // The middleware stores apostrophes as 0xFF.
  std::replace(directory.begin(), directory.end(), '\xFF', '\'');
  return directory;
}

void BroadcastRecorder::updateFavoritePlaylist(Playlist *playlist) {
  if (playlist == nullptr) return;
  CeMutexLocker hold(mutex);
  // Remembered even when the recorder is not available yet, because init and activate pick it up
  // from here later.
  favoritePlaylist = playlist;
  if (!available) {
    lastError = kErrorInit;
    return;
  }
  for (Recording *recording : recordings)
    if (recording->isFavorite()) playlist->addClip(recording);
}

// ---- Programmes ----------------------------------------------------------------------

void BroadcastRecorder::matchSchedulingPrograms(Scheduling *scheduling, const std::vector<Program *> &programs) {
  bool matched = false;
  for (Program *program : programs) {
    // Only programmes lying wholly inside the timer are attached. For a timer from 1000 to 2000,
    // one from 1000 to 1500 matches, while 900 to 1500 and 1500 to 2100 do not.
    if (program->getStartTimeT() < scheduling->getStartTimeT() ||
        program->getEndTimeT() > scheduling->getEndTimeT())
      continue;
    program->setScheduledForRecording(true);
    scheduling->addTargetProgram(program);
    program->addTag(recordedTag);
    matched = true;
  }
  // One notification covers all programmes matched in this call, and there is none when nothing
  // matched.
  if (matched) sendNotifyScheduledRecordingUpdated(scheduling);
}

// After a change of span: programmes outside it are unmarked and let go,
// the service's programmes inside it are attached.
void BroadcastRecorder::moveProgramMarks(Scheduling *scheduling) {
  const int64_t start = scheduling->getStartTimeT();
  const int64_t end = scheduling->getEndTimeT();
  // A copy, because removeTargetProgram changes the scheduling's own list during the loop.
  const std::vector<AvContent *> previous = *scheduling->getTargetPrograms();
  for (AvContent *program : previous) {
    auto *item = dynamic_cast<Program *>(program);
    // When a timer moves from 1000-2000 to 1500-2500, the programme at 1500-2000 stays attached,
    // the one at 1000-1500 loses its marks here, and the one at 2000-2500 is attached further
    // down. Content that is not a Program is let go as well.
    if (item != nullptr && item->getStartTimeT() >= start && item->getEndTimeT() <= end) continue;
    if (item != nullptr) item->setScheduledForRecording(false);
    program->removeTag(recordedTag);
    program->removeTag(activeTag);
    scheduling->removeTargetProgram(program);
  }
  auto *service = dynamic_cast<Service *>(scheduling->getTargetService());
  if (service == nullptr) return;
  std::vector<Program *> inside;
  // Programmes kept by the loop above are left out, so they are not attached a second time.
  for (Program *program : service->getPrograms(false))
    if (!contains(*scheduling->getTargetPrograms(), static_cast<AvContent *>(program))) inside.push_back(program);
  matchSchedulingPrograms(scheduling, inside);
}

void BroadcastRecorder::attachProgramsToSchedulings() {
  CeMutexLocker hold(mutex);
  // Schedulings without a target service have no guide to read and are passed over.
  for (Scheduling *scheduling : schedulings)
    if (auto *service = dynamic_cast<Service *>(scheduling->getTargetService()))
      matchSchedulingPrograms(scheduling, service->getPrograms(false));
}

void BroadcastRecorder::notifyProgramUpdate(Plugin *, Service *service, std::vector<Program *> *) {
  if (service == nullptr) return;
  CeMutexLocker hold(mutex);
  const std::string name = service->getName();
  for (Scheduling *scheduling : schedulings) {
    auto *target = dynamic_cast<Service *>(scheduling->getTargetService());
    // Only schedulings that have no programmes yet are filled, such as a timer loaded before its
    // service had a guide. Services are matched by name, and the target's whole guide is read
    // instead of the reported list, so programmes that came in earlier are found too.
    if (target == nullptr || target->getName() != name || !scheduling->getTargetPrograms()->empty()) continue;
    matchSchedulingPrograms(scheduling, target->getPrograms(false));
  }
}
