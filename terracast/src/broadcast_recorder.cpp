#include "broadcast_recorder.h"

#include "vimbal/broadcast_plugin.h"
#include "vimbal/playlist.h"
#include "vimbal/recording.h"
#include "vimbal/scheduling.h"
#include "vimbal/tag.h"
#include "zemta/pemu_runtime.h"

namespace {
const char *const kErrorInit = "recorder.error.init";
}

const uint32_t BroadcastRecorder::kEventIds[4] = {
    ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING, ZEMTA_EVENT_RECORDER_TIMER_ACTIVE, ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE,
    ZEMTA_EVENT_RECORDER_DEVICE_FULL};

BroadcastRecorder::BroadcastRecorder(BroadcastPlugin *plugin)
    : Recorder(plugin),
      owner(plugin),
      libraryHandle(0),
      middlewareHandle(nullptr),
      provider{},
      created(false),
      available(false),
      activated(false),
      lastError(" "),
      recordedTag(nullptr),
      activeRecordingTag(nullptr),
      timeshiftRecording(nullptr),
      favoritePlaylist(nullptr) {
  registerCallbacks();
  if (owner != nullptr) owner->addListener(this);
  recordedTag = TagFactory::getInstance()->getTag("Recorded", "Recorded", "");
  activeRecordingTag = TagFactory::getInstance()->getTag("IsActiveRecording", "IsActiveRecording", "");
  if (zemta_recorder_create(&libraryHandle) == ZEMTA_RECORDER_OK) {
    created = true;
  } else {
    libraryHandle = 0;
    lastError = kErrorInit;
  }
}

BroadcastRecorder::~BroadcastRecorder() {
  if (owner != nullptr) owner->removeListener(this);
  removeCallbacks();
  if (timeshiftRecording != nullptr) deleteRecording(timeshiftRecording);
  if (created) zemta_recorder_close(libraryHandle);
  for (Scheduling *scheduling : schedulings) delete scheduling;
  for (Recording *recording : recordings) delete recording;
  for (Playlist *playlist : schedulingPlaylists) delete playlist;
  for (Playlist *playlist : recordingPlaylists) delete playlist;
}

void BroadcastRecorder::registerCallbacks() {
  zemta_callback_add(nullptr, ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING, onTimerActivating, this);
  zemta_callback_add(nullptr, ZEMTA_EVENT_RECORDER_TIMER_ACTIVE, onTimerActive, this);
  zemta_callback_add(nullptr, ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE, onTimerDeactive, this);
  zemta_callback_add(nullptr, ZEMTA_EVENT_RECORDER_DEVICE_FULL, onDeviceFull, this);
}

void BroadcastRecorder::removeCallbacks() {
  zemta_callback_remove(nullptr, ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING, onTimerActivating);
  zemta_callback_remove(nullptr, ZEMTA_EVENT_RECORDER_TIMER_ACTIVE, onTimerActive);
  zemta_callback_remove(nullptr, ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE, onTimerDeactive);
  zemta_callback_remove(nullptr, ZEMTA_EVENT_RECORDER_DEVICE_FULL, onDeviceFull);
}

// The timer events drive schedulings and recordings; until those are kept
// here the events change nothing.
void BroadcastRecorder::onTimerActivating(const zemta_event *, void *) {}
void BroadcastRecorder::onTimerActive(const zemta_event *, void *) {}
void BroadcastRecorder::onTimerDeactive(const zemta_event *, void *) {}
void BroadcastRecorder::onDeviceFull(const zemta_event *, void *) {}

bool BroadcastRecorder::isAvailable() { return available; }

void BroadcastRecorder::init() {
  if (created && !available) available = true;
}

bool BroadcastRecorder::activate(zemta_handle middleware, zemta_provider *bound) {
  if (activated || bound == nullptr) return activated;
  middlewareHandle = middleware;
  provider = *bound;
  if (zemta_recorder_activate(libraryHandle, &provider) != ZEMTA_RECORDER_OK) {
    lastError = kErrorInit;
    return false;
  }
  activated = true;
  return true;
}

void BroadcastRecorder::deactivate() {
  if (timeshiftRecording != nullptr) deleteRecording(timeshiftRecording);
  if (!activated) return;
  if (zemta_recorder_deactivate(libraryHandle, &provider) != ZEMTA_RECORDER_OK) return;
  CeMutexLocker hold(mutex);
  for (Scheduling *scheduling : schedulings) delete scheduling;
  schedulings.clear();
  for (Playlist *playlist : schedulingPlaylists) delete playlist;
  schedulingPlaylists.clear();
  activated = false;
}

Scheduling *BroadcastRecorder::record(std::string, Service *, int, int) {
  if (!activated) lastError = kErrorInit;
  return nullptr;
}

Scheduling *BroadcastRecorder::record(Program *) {
  if (!activated) lastError = kErrorInit;
  return nullptr;
}

bool BroadcastRecorder::modifyScheduling(Scheduling *, int, int, std::string) { return false; }
bool BroadcastRecorder::cancelScheduling(Scheduling *) { return false; }
Scheduling *BroadcastRecorder::getSchedulingForProgram(Program *) { return nullptr; }

Recording *BroadcastRecorder::timeshift(Service *, int) {
  if (!activated) lastError = kErrorInit;
  return nullptr;
}

void BroadcastRecorder::endTimeshift(Recording *) {}
std::vector<Playlist *> BroadcastRecorder::getPlaylists() { return {}; }
bool BroadcastRecorder::isRecordingsActive() { return false; }

std::vector<Playlist *> BroadcastRecorder::getRecordings() {
  CeMutexLocker hold(mutex);
  return recordingPlaylists;
}

std::vector<Playlist *> BroadcastRecorder::getSchedulings() {
  CeMutexLocker hold(mutex);
  return schedulingPlaylists;
}

std::vector<Recording *> BroadcastRecorder::getRecorded() {
  CeMutexLocker hold(mutex);
  return recordings;
}

std::vector<Scheduling *> BroadcastRecorder::getScheduled() {
  CeMutexLocker hold(mutex);
  return schedulings;
}

bool BroadcastRecorder::deleteRecording(Recording *recording) {
  if (!available) {
    lastError = kErrorInit;
    return false;
  }
  if (recording == nullptr) {
    lastError = "recorder.error.internal";
    return false;
  }
  return false;
}

std::vector<Recording *> BroadcastRecorder::getConflicting(Program *) { return {}; }

std::string BroadcastRecorder::getLastError() {
  const std::string error = lastError;
  lastError = " ";
  return error;
}

void BroadcastRecorder::refresh() {}

bool BroadcastRecorder::setRecordingDirectory(std::string directory) {
  return zemta_property_set(middlewareHandle, ZEMTA_PROPERTY_RECORDING_DIRECTORY, directory.c_str()) == 0;
}

std::string BroadcastRecorder::getRecordingDirectory() {
  char *text = nullptr;
  if (zemta_property_get(middlewareHandle, ZEMTA_PROPERTY_RECORDING_DIRECTORY, &text) != 0) return "";
  std::string directory = text != nullptr ? text : "";
  pemu_mem_free(text);
  return directory;
}

std::vector<Service *> BroadcastRecorder::getActiveSchedulingsServices() { return {}; }

void BroadcastRecorder::updateFavoritePlaylist(Playlist *playlist) {
  if (playlist == nullptr) return;
  favoritePlaylist = playlist;
  if (!available) lastError = kErrorInit;
}
