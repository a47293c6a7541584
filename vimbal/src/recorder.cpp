// The recorder base with its listeners, and the recording and scheduling
// items.
#include "vimbal/recorder.h"

#include "vimbal/ce_mutex.h"
#include "vimbal/recorder_listener.h"
#include "vimbal/recording.h"
#include "vimbal/scheduling.h"

#include <algorithm>
#include <mutex>

namespace {

// Registration may come from a thread other than the notifier's.
std::mutex listenerListLock;

}  // namespace

Recorder::Recorder(Plugin *owner) : plugin(owner) {}
Recorder::~Recorder() = default;

// A listener added twice is kept twice and hears each event twice; removeRecorderListener takes
// out one entry for each call.
void Recorder::addRecorderListener(RecorderListener *listener) {
  std::lock_guard<std::mutex> hold(listenerListLock);
  listeners.push_back(listener);
}

// An unknown listener is ignored. A notification already under way works on its own copy of the
// list, so a listener removed meanwhile can still get that one call.
void Recorder::removeRecorderListener(RecorderListener *listener) {
  std::lock_guard<std::mutex> hold(listenerListLock);
  auto it = std::find(listeners.begin(), listeners.end(), listener);
  if (it != listeners.end()) listeners.erase(it);
}

// The base has no recording folder: it refuses every path with false and reports an empty one.
bool Recorder::setRecordingDirectory(std::string) { return false; }
std::string Recorder::getRecordingDirectory() { return ""; }

namespace {

// Takes the list by reference so that the copy is made with the lock held. The callers then loop
// over the copy with the lock free, which lets a listener add or remove listeners from its
// callback; the lock is not recursive, so calling out under it would block there. One lock serves
// the lists of all recorders.
std::vector<RecorderListener *> snapshot(const std::vector<RecorderListener *> &listeners) {
  std::lock_guard<std::mutex> hold(listenerListLock);
  return listeners;
}

}  // namespace

// Listeners are called on the caller's thread, one after the other in the order they were added.
// The other sendNotify methods work the same way.
void Recorder::sendNotifyScheduledRecordingUpdated(Scheduling *scheduling) {
  for (RecorderListener *listener : snapshot(listeners)) listener->notifyScheduledRecordingUpdated(scheduling);
}

void Recorder::sendNotifyRecordingActive(Scheduling *scheduling) {
  for (RecorderListener *listener : snapshot(listeners)) listener->notifyRecordingActive(scheduling);
}

// The value and the conflicting items are passed through as they come; nothing is checked here.
void Recorder::sendNotifyRecordingActivating(Scheduling *scheduling, unsigned int value,
                                             std::vector<Scheduling *> conflicting) {
  for (RecorderListener *listener : snapshot(listeners))
    listener->notifyRecordingActivating(scheduling, value, conflicting);
}

void Recorder::sendNotifyRecordingDeactive(Scheduling *scheduling) {
  for (RecorderListener *listener : snapshot(listeners)) listener->notifyRecordingDeactive(scheduling);
}

void Recorder::sendNotifyDeviceFull(Scheduling *scheduling) {
  for (RecorderListener *listener : snapshot(listeners)) listener->notifyDeviceFull(scheduling);
}

void Recorder::sendNotifyPlaylistUpdated(Playlist *playlist, std::vector<Clip *> clips) {
  for (RecorderListener *listener : snapshot(listeners)) listener->notifyPlaylistUpdated(playlist, clips);
}

// ---- Recording ------------------------------------------------------------------

namespace {

// Search and insertion share one lock, so two threads adding the same item cannot both find it
// missing. Items are compared by address, and the order of insertion is kept.
void addOnce(CeMutex *mutex, std::vector<AvContent *> *list, AvContent *item) {
  CeMutexLocker hold(*mutex);
  if (std::find(list->begin(), list->end(), item) == list->end()) list->push_back(item);
}

// An item that is not in the list is ignored. Taking out the first match is enough as long as the
// list is filled through addOnce.
void removeFirst(CeMutex *mutex, std::vector<AvContent *> *list, AvContent *item) {
  CeMutexLocker hold(*mutex);
  auto it = std::find(list->begin(), list->end(), item);
  if (it != list->end()) list->erase(it);
}

}  // namespace

// The content id starts as the item's own id. Both times start at 0 with empty texts until they
// are set.
Recording::Recording(Plugin *owner, unsigned int id, AvContent::AvType type)
    : Clip(id, owner, type),
      active(false),
      contentId(id),
      startTime(0),
      endTime(0),
      targetService(nullptr),
      itemMutex(new CeMutex()),
      targetServiceNetworkId(0) {}

// Only the mutex is owned. The target service and programmes are plain pointers and are not
// deleted here.
Recording::~Recording() { delete itemMutex; }

// The kind of date asked for plays no part: the start time's text is the answer for each. The cast
// is needed because getStartTime is not const, though it only reads.
std::string Recording::getDate(DateType) const { return const_cast<Recording *>(this)->getStartTime(); }
unsigned int Recording::getContentId() { return contentId; }
bool Recording::isActive() { return active; }
void Recording::setActive(bool on) { active = on; }
AvContent *Recording::getTargetService() { return targetService; }
void Recording::setTargetService(AvContent *service) { targetService = service; }
std::string Recording::getTargetServiceName() { return targetServiceName; }
void Recording::setTargetServiceName(std::string name) { targetServiceName = name; }
unsigned int Recording::getTargetServiceNetworkId() { return targetServiceNetworkId; }
void Recording::setTargetServiceNetworkId(unsigned int networkId) { targetServiceNetworkId = networkId; }
// Hands out the address of the member itself, so later additions and removals show through it. It
// is valid only while the recording exists, and the caller must not delete it.
std::vector<AvContent *> *Recording::getTargetPrograms() { return &targetPrograms; }
void Recording::addTargetProgram(AvContent *program) { addOnce(itemMutex, &targetPrograms, program); }
void Recording::removeTargetProgram(AvContent *program) { removeFirst(itemMutex, &targetPrograms, program); }
int64_t Recording::getStartTimeT() { return startTime; }
int64_t Recording::getEndTimeT() { return endTime; }
// Seconds and text are separate fields: setStartTimeT(3600) leaves getStartTime as it was, so a
// caller that changes a time has to set both.
void Recording::setStartTimeT(int64_t seconds) { startTime = seconds; }
void Recording::setEndTimeT(int64_t seconds) { endTime = seconds; }
std::string Recording::getStartTime() { return startTimeText; }
std::string Recording::getEndTime() { return endTimeText; }
void Recording::setStartTime(std::string text) { startTimeText = text; }
void Recording::setEndTime(std::string text) { endTimeText = text; }

// ---- Scheduling -------------------------------------------------------------------

Scheduling::Scheduling(Plugin *owner, unsigned int id, AvContent::AvType type)
    : Clip(id, owner, type),
      active(false),
      contentId(id),
      startTime(0),
      endTime(0),
      targetService(nullptr),
      itemMutex(new CeMutex()),
      targetRecording(nullptr),
      targetServiceNetworkId(0) {}

// As with a recording, only the mutex goes; the target service, programmes and recording are left
// alone.
Scheduling::~Scheduling() { delete itemMutex; }

// Answers with the start time's text for each kind of date, as Recording does.
std::string Scheduling::getDate(DateType) const { return const_cast<Scheduling *>(this)->getStartTime(); }
unsigned int Scheduling::getContentId() { return contentId; }
bool Scheduling::isActive() { return active; }
void Scheduling::setActive(bool on) { active = on; }
AvContent *Scheduling::getTargetService() { return targetService; }
void Scheduling::setTargetService(AvContent *service) { targetService = service; }
std::string Scheduling::getTargetServiceName() { return targetServiceName; }
void Scheduling::setTargetServiceName(std::string name) { targetServiceName = name; }
unsigned int Scheduling::getTargetServiceNetworkId() { return targetServiceNetworkId; }
void Scheduling::setTargetServiceNetworkId(unsigned int networkId) { targetServiceNetworkId = networkId; }
std::vector<AvContent *> *Scheduling::getTargetPrograms() { return &targetPrograms; }
// Works under this item's own mutex, so adding to one scheduling does not hold up another.
void Scheduling::addTargetProgram(AvContent *program) { addOnce(itemMutex, &targetPrograms, program); }
void Scheduling::removeTargetProgram(AvContent *program) { removeFirst(itemMutex, &targetPrograms, program); }
int64_t Scheduling::getStartTimeT() { return startTime; }
int64_t Scheduling::getEndTimeT() { return endTime; }
// The text of the start time is not derived from this value and has to be set as well.
void Scheduling::setStartTimeT(int64_t seconds) { startTime = seconds; }
void Scheduling::setEndTimeT(int64_t seconds) { endTime = seconds; }
std::string Scheduling::getStartTime() { return startTimeText; }
std::string Scheduling::getEndTime() { return endTimeText; }
void Scheduling::setStartTime(std::string text) { startTimeText = text; }
void Scheduling::setEndTime(std::string text) { endTimeText = text; }
// Null until a recording has been set.
Recording *Scheduling::getTargetRecording() { return targetRecording; }
void Scheduling::setTargetRecording(Recording *recording) { targetRecording = recording; }

// Bodies a back-end may call from its own fillMetadata.
void Recording::fillMetadata() {}
void Scheduling::fillMetadata() {}
