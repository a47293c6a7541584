// The broadcast recorder's side of the layer's timer events, and the
// upkeep of running schedulings that other operations share.
#include <algorithm>

#include "broadcast_recorder.h"
#include "broadcast_recording.h"
#include "vimbal/broadcast_plugin.h"
#include "vimbal/program.h"
#include "vimbal/service.h"
#include "zemta/pemu_runtime.h"

namespace {

// A conflict list longer than this is not one the layer made.
constexpr uint32_t kMostConflicts = 4096;

// Takes out the first match only and does not free it; an item that is not in the list changes
// nothing.
void eraseItem(std::vector<Scheduling *> *items, Scheduling *item) {
  auto it = std::find(items->begin(), items->end(), item);
  if (it != items->end()) items->erase(it);
}

}  // namespace

// Turns the conflicting timer ids into schedulings for the notification. Ids without a scheduling
// are left out, and a null or overlong list leaves the conflicts empty while the notification is
// still sent.
void BroadcastRecorder::onTimerActivating(const zemta_recorder_timer_activating_event &event) {
  CeMutexLocker hold(mutex);
  Scheduling *scheduling = findScheduling(event.timer_id);
  std::vector<Scheduling *> conflicting;
  if (event.conflicts != nullptr && event.conflict_count <= kMostConflicts)
    for (uint32_t i = 0; i < event.conflict_count; ++i)
      if (Scheduling *other = findScheduling(event.conflicts[i])) conflicting.push_back(other);
  sendNotifyRecordingActivating(scheduling, event.value, conflicting);
}

// Marks the scheduling, its recording, services and programmes as running under the mutex, and
// publishes the services in use only after letting it go. An unknown timer, or one without a
// recording in the layer, changes nothing.
void BroadcastRecorder::onTimerActive(uint32_t timerId) {
  std::vector<Service *> inUse;
  {
    CeMutexLocker hold(mutex);
    Scheduling *scheduling = findScheduling(timerId);
    if (scheduling == nullptr) return;
    zemta_esg_object object{};
    if (!recordingOf(scheduling, &object)) return;
    Recording *recording = findRecording(object.id);
    // The first event for a recording creates its object and lists it, so later events find the
    // same one by id instead of making a second.
    if (recording == nullptr) {
      recording = makeRecording(&object);
      recordings.push_back(recording);
    }
    // Each time is copied only when the scheduling has one; an empty text or a zero leaves the
    // recording's own value in place.
    if (!scheduling->getStartTime().empty()) recording->setStartTime(scheduling->getStartTime());
    if (!scheduling->getEndTime().empty()) recording->setEndTime(scheduling->getEndTime());
    if (scheduling->getStartTimeT() > 0) recording->setStartTimeT(scheduling->getStartTimeT());
    if (scheduling->getEndTimeT() > 0) recording->setEndTimeT(scheduling->getEndTimeT());
    recording->addTag(activeTag);
    recording->setActive(true);
    // Kept as the fallback for endRecordingOf, for when the layer no longer names a recording for
    // this scheduling.
    scheduling->setTargetRecording(recording);
    scheduling->setActive(true);
    scheduling->addTag(activeTag);
    // Must follow setActive(true) on the scheduling, since only active schedulings are counted;
    // earlier, this service would be missing from the list.
    inUse = servicesBeingRecorded();
    for (Service *service : inUse) service->addTag(recordedTag);
    for (AvContent *program : *scheduling->getTargetPrograms()) {
      if (auto *item = dynamic_cast<Program *>(program)) item->setScheduledForRecording(true);
      program->addTag(recordedTag);
      program->addTag(activeTag);
    }
    // The group is chosen by start time, so this has to come after the times were copied above.
    addRecordingToPlaylists(recording);
    sendNotifyRecordingActive(scheduling);
  }
  publishPlayableServices(inUse, true);
}

void BroadcastRecorder::onTimerDeactive(uint32_t timerId) {
  // Fetched before the recorder mutex is taken, so that the plug-in is not called with it held.
  const std::vector<Service *> services = owner != nullptr ? owner->getServices() : std::vector<Service *>();
  std::vector<Service *> inUse;
  {
    CeMutexLocker hold(mutex);
    Scheduling *scheduling = findScheduling(timerId);
    if (scheduling == nullptr) return;
    markProgramsEnded(scheduling);
    endRecordingOf(scheduling);
    // Out of the list before the services are tagged again: the scheduling is still marked active
    // here, and would otherwise count its service as being recorded.
    eraseItem(&schedulings, scheduling);
    // The tag may be taken off too eagerly here; the retagging that follows puts it back if
    // another active scheduling records the same service.
    if (AvContent *service = scheduling->getTargetService()) service->removeTag(recordedTag);
    retagRecordingServices(services);
    sortSchedulings();
    sendNotifyRecordingDeactive(scheduling);
    finishScheduling(scheduling, services);
    inUse = servicesBeingRecorded();
    // Comes last, because the notification and finishScheduling still use the scheduling.
    retire(scheduling);
  }
  publishPlayableServices(inUse, true);
}

// Takes the recorder mutex like the other handlers: no layer call made
// under it waits for the event thread.
void BroadcastRecorder::onDeviceFull(uint32_t timerId) {
  const std::vector<Service *> services = owner != nullptr ? owner->getServices() : std::vector<Service *>();
  std::vector<Service *> inUse;
  {
    CeMutexLocker hold(mutex);
    Scheduling *scheduling = findScheduling(timerId);
    if (scheduling == nullptr) return;
    // The layer may drop a timer it stopped for lack of space before the
    // event arrives; a running one is still ours to end.
    if (!findTimerById(timerId) && !scheduling->isActive()) return;
    // As in onTimerDeactive, the scheduling leaves the list first, so the services counted below
    // are those of the remaining recordings.
    eraseItem(&schedulings, scheduling);
    finishScheduling(scheduling, services);
    inUse = servicesBeingRecorded();
    sendNotifyDeviceFull(scheduling);
    retire(scheduling);
  }
  publishPlayableServices(inUse, true);
}

// Asks the layer, not our own list. A failed query counts as not found, and the array is freed on
// both paths.
bool BroadcastRecorder::findTimerById(uint32_t timerId) {
  zemta_esg_object *objects = nullptr;
  uint32_t count = 0;
  if (zemta_recorder_list_timers(libraryHandle, &objects, &count) != ZEMTA_RECORDER_OK) {
    pemu_mem_free(objects);
    return false;
  }
  bool found = false;
  for (uint32_t i = 0; i < count && objects != nullptr; ++i) found = found || objects[i].id == timerId;
  pemu_mem_free(objects);
  return found;
}

// ---- Upkeep -------------------------------------------------------------------------

std::vector<Service *> BroadcastRecorder::checkActiveSchedulings() {
  // Marks as active what should be running now and returns the services for publishing. refresh
  // calls this with the mutex already held, so the lock is taken twice on one thread and has to
  // allow that.
  CeMutexLocker hold(mutex);
  const int64_t current = now();
  std::vector<Service *> inUse;
  for (Scheduling *scheduling : schedulings) {
    auto *service = dynamic_cast<Service *>(scheduling->getTargetService());
    if (service == nullptr) continue;
    // Both ends belong to the recording time: with start 100 and end 200, a scheduling still
    // counts at 200 and is passed over at 201. Passing over does not clear an active mark set
    // earlier.
    if (scheduling->getStartTimeT() > current || scheduling->getEndTimeT() < current) continue;
    inUse.push_back(service);
    scheduling->setActive(true);
    for (AvContent *program : *scheduling->getTargetPrograms())
      if (auto *item = dynamic_cast<Program *>(program)) item->setScheduledForRecording(true);
    zemta_esg_object object{};
    if (recordingOf(scheduling, &object)) {
      if (Recording *recording = findRecording(object.id)) {
        scheduling->setTargetRecording(recording);
        // A running recording must not be deleted under the writer.
        recording->setActive(true);
      }
    }
    sendNotifyRecordingActive(scheduling);
  }
  return inUse;
}

// Shared end of a scheduling. Both callers hold the mutex and have already erased it from the
// list; the services are passed in because they were fetched before the mutex was taken.
void BroadcastRecorder::finishScheduling(Scheduling *scheduling, const std::vector<Service *> &services) {
  scheduling->setActive(false);
  scheduling->removeTag(activeTag);
  sortSchedulings();
  markProgramsEnded(scheduling);
  for (Service *service : servicesBeingRecorded())
    if (!service->hasTag(recordedTag)) service->addTag(recordedTag);
  retagRecordingServices(services);
  endRecordingOf(scheduling);
  removeSchedulingFromPlaylists(scheduling);
}

void BroadcastRecorder::markProgramsEnded(Scheduling *scheduling) {
  for (AvContent *program : *scheduling->getTargetPrograms()) {
    // Targets of another type are passed over here, though onTimerActive tags every target.
    if (program->getAvType() != AvContent::AV_TYPE_PROGRAM) continue;
    if (auto *item = dynamic_cast<Program *>(program)) item->setScheduledForRecording(false);
    program->removeTag(recordedTag);
    program->removeTag(activeTag);
  }
}

// Whatever ended the timer, its recording is finished: inactive, deletable
// and with the data the layer has now.
void BroadcastRecorder::endRecordingOf(Scheduling *scheduling) {
  // The recording the layer names now wins over the remembered one, if it is in our list. With
  // neither there is nothing to end.
  Recording *recording = scheduling->getTargetRecording();
  zemta_esg_object object{};
  if (recordingOf(scheduling, &object))
    if (Recording *listed = findRecording(object.id)) recording = listed;
  if (recording == nullptr) return;
  recording->setActive(false);
  recording->removeTag(activeTag);
  recording->fillMetadata();
}

// Clears the tag everywhere, then sets it from the active schedulings, so no tag outlives its
// recording. The hasTag test matters when two schedulings share a service, which is then listed
// twice.
void BroadcastRecorder::retagRecordingServices(const std::vector<Service *> &services) {
  for (Service *service : services) service->removeTag(recordedTag);
  for (Service *service : servicesBeingRecorded())
    if (!service->hasTag(recordedTag)) service->addTag(recordedTag);
}

// One entry per active scheduling, so a service with two running recordings appears twice. Targets
// that are not services are left out.
std::vector<Service *> BroadcastRecorder::servicesBeingRecorded() {
  std::vector<Service *> inUse;
  for (Scheduling *scheduling : schedulings)
    if (scheduling->isActive())
      if (auto *service = dynamic_cast<Service *>(scheduling->getTargetService())) inUse.push_back(service);
  return inUse;
}

// Runs without the recorder mutex: the plug-in takes its service lock.
void BroadcastRecorder::publishPlayableServices(const std::vector<Service *> &inUse, bool resetFirst) {
  if (owner == nullptr) return;
  // Nothing recording and nothing ended: the marks are a small picture's,
  // not ours to clear.
  if (!resetFirst && inUse.empty()) return;
  // An empty list first withdraws the old marks, then the services still in use are set. With
  // resetFirst and nothing in use, the clearing call is the only one.
  if (resetFirst) owner->updatePlayableServices({});
  if (!resetFirst || !inUse.empty()) owner->updatePlayableServices(inUse);
}
