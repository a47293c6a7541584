// The programme updater, delayed programme reports and the guide queries.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_set>

#include "broadcast_plugin_impl.h"
#include "program_impl.h"
#include "service_impl.h"
#include "vimbal/device.h"
#include "vimbal/recommendation_updater.h"
#include "vimbal/string_utils.h"
#include "vimbal/vimbal.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_string.h"

namespace {

constexpr int kNoEvents = 5;
// Ended programmes are kept this long for the guide's look back.
constexpr int64_t kKeepEndedSeconds = 24 * 3600;
// New programmes read for this long go into the guide together.
constexpr std::chrono::milliseconds kGuideBatchTime(100);

bool startsEarlier(Program *a, Program *b) { return a->getStartTimeT() < b->getStartTimeT(); }

// The listed services, sorted by address, for walks over the whole index:
// a binary search per programme instead of a scan of the list. A service's
// programmes mostly come in a row, so the last answer is kept.
class ListedServices {
 public:
  explicit ListedServices(const std::vector<ServiceImpl *> &listed) : sorted(listed.begin(), listed.end()) {
    std::sort(sorted.begin(), sorted.end());
  }
  bool contains(Service *service) {
    if (service != last) {
      last = service;
      lastListed = std::binary_search(sorted.begin(), sorted.end(), service);
    }
    return lastListed;
  }

 private:
  std::vector<Service *> sorted;
  Service *last = nullptr;
  bool lastListed = false;
};

}  // namespace

// ---- The updater thread ------------------------------------------------------

BroadcastPluginImpl::ProgramUpdater::ProgramUpdater(BroadcastPluginImpl *owner)
    : plugin(owner), running(false), enabled(true) {
  setName("ProgramUpdater");
}

BroadcastPluginImpl::ProgramUpdater::~ProgramUpdater() { finish(); }

void BroadcastPluginImpl::ProgramUpdater::finish() {
  std::lock_guard<std::mutex> hold(lifecycle);
  enabled = false;
  join();
}

void BroadcastPluginImpl::ProgramUpdater::setEnabled(bool on) { enabled = on; }

// The running flag is raised by begin(), before the thread exists, so two
// quick starts cannot both pass.
bool BroadcastPluginImpl::ProgramUpdater::begin() {
  std::lock_guard<std::mutex> hold(lifecycle);
  if (!enabled) return false;
  {
    // A pass under way runs once more: what asked for this one may have
    // come after it read the service concerned.
    std::lock_guard<std::mutex> handoff(rerunLock);
    if (running) {
      rerun = true;
      return false;
    }
    running = true;
  }
  // The last pass ended: its thread is released before the next starts.
  join();
  if (start()) return true;
  running = false;
  return false;
}

void BroadcastPluginImpl::ProgramUpdater::run(void *) {
  for (;;) {
    if (enabled && !plugin->isClosing()) plugin->updateAllServicePrograms();
    std::lock_guard<std::mutex> handoff(rerunLock);
    if (rerun && enabled && !plugin->isClosing()) {
      rerun = false;
      continue;
    }
    rerun = false;
    running = false;
    return;
  }
}

void BroadcastPluginImpl::startProgramUpdater() {
  if (programUpdater != nullptr) programUpdater->begin();
}

void BroadcastPluginImpl::updateAllServicePrograms() {
  // Started before the service lock: starting reads the engine's plug-in
  // list under the engine's lock, and the engine holds that lock while it
  // closes this plug-in, which takes the service lock.
  const bool recommending = recommendationUpdater != nullptr && recommendationUpdater->Start();
  std::vector<Service *> visible;
  {
    CeMutexLocker hold(serviceMutex);
    CeMutexLocker changes(guideChangeMutex);
    recheckingAllGuides = allGuidesChanged;
    allGuidesChanged = false;
    visible = services;
  }
  // Services live until the updater has ended (scans and close stop it
  // first), so each is read without the service lock. The new programmes
  // go in by batches, one lock hold each: a reader walking the whole guide
  // under the lock delays the pass once per batch, not once per service.
  GuideBatch batch;
  auto batchStart = std::chrono::steady_clock::now();
  for (Service *service : visible) {
    if (!programUpdater->isEnabled()) {
      // The services not reached compare next time.
      CeMutexLocker changes(guideChangeMutex);
      allGuidesChanged = allGuidesChanged || recheckingAllGuides;
      break;
    }
    GuideRead read;
    if (readServiceGuide(static_cast<ServiceImpl *>(service), &batch.ids, &read))
      batch.reads.push_back(std::move(read));
    if (std::chrono::steady_clock::now() - batchStart >= kGuideBatchTime) {
      applyGuideReads(&batch, recommending);
      batchStart = std::chrono::steady_clock::now();
    }
  }
  applyGuideReads(&batch, recommending);
  CeMutexLocker changes(guideChangeMutex);
  recheckingAllGuides = false;
}

bool BroadcastPluginImpl::isProgramHeld(ProgramImpl *program) {
  if (program->isScheduledForRecording() || program->hasReminder() || program->isFavorite()) return true;
  if (program->getRecommendationsCount() > 0) return true;
  return programNotifier->isWatching(program);
}

// Programmes that ended long ago and that nothing holds leave the guide, so
// a long-running session does not grow without end.
// The caller takes them out of the index, then deletes them.
void BroadcastPluginImpl::forgetOldPrograms(ServiceImpl *service, int64_t now, std::vector<Program *> *fresh,
                                            std::vector<ProgramImpl *> *gone) {
  const int64_t cutoff = now - kKeepEndedSeconds;
  for (ProgramImpl *program : service->getProgramsStartingBefore(cutoff)) {
    if (program->getEndTimeT() >= cutoff || isProgramHeld(program)) continue;
    service->removeProgram(program);
    // An event that came in already that old is not reported either.
    fresh->erase(std::remove(fresh->begin(), fresh->end(), program), fresh->end());
    gone->push_back(program);
  }
}

// The event holds the provider, a count and that many service ids; no ids
// means more changed than it holds.
void BroadcastPluginImpl::noteChangedGuides(const zemta_event *event) {
  uint32_t words[2] = {0, 0};
  std::memcpy(words, event->data, sizeof words);
  const uint32_t count = std::min<uint32_t>(words[1], ZEMTA_PROGRAM_EVENTS_MAX_IDS);
  CeMutexLocker hold(guideChangeMutex);
  if (count == 0) allGuidesChanged = true;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    std::memcpy(&id, event->data + (2 + i) * sizeof id, sizeof id);
    changedGuides.insert(id);
  }
}

bool BroadcastPluginImpl::noteReturningGuides(const std::vector<Service *> &before) {
  const std::set<Service *> listedBefore(before.begin(), before.end());
  bool any = false;
  CeMutexLocker hold(guideChangeMutex);
  for (Service *service : services) {
    if (listedBefore.count(service) != 0) continue;
    changedGuides.insert(static_cast<ServiceImpl *>(service)->getId());
    any = true;
  }
  return any;
}

bool BroadcastPluginImpl::takeGuideChange(ServiceImpl *service) {
  CeMutexLocker hold(guideChangeMutex);
  return changedGuides.erase(service->getId()) == 1 || recheckingAllGuides;
}

// Reads the service's events and builds its new programmes aside, without
// the service lock; false when there is nothing to apply. Only this thread
// writes the index and the service's last pass.
bool BroadcastPluginImpl::readServiceGuide(ServiceImpl *service, std::unordered_set<uint32_t> *madeInBatch,
                                           GuideRead *read) {
  if (state == PLUGIN_OFFLINE || state == PLUGIN_NOT_READY) return false;
  const bool guideChanged = takeGuideChange(service);
  zemta_esg_object *array = nullptr;
  uint32_t count = 0;
  const int result = zemta_program_events_get(&service->getObject(), &array, &count);
  if (result == kNoEvents) return false;
  if (result != 0) {
    pemu_debug_set_level(200);
    pemu_debug_log(pemu_debug_category | PEMU_DEBUG_ERR, __FILE__, __LINE__, "PEMU_ASSERT failed! %s",
                   "zemta_program_events_get Failed in BroadcastPluginImpl");
    pemu_mem_free(array);
    return false;
  }
  read->service = service;
  const std::vector<ServiceImpl::SeenEvent> &seen = service->lastGuidePass();
  read->events.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t newStart = 0;
    int32_t newEnd = 0;
    zemta_attribute_get_int(&array[i], ZEMTA_ATTRIBUTE_START_TIME, &newStart);
    zemta_attribute_get_int(&array[i], ZEMTA_ATTRIBUTE_END_TIME, &newEnd);
    const int64_t start = static_cast<uint32_t>(newStart);
    const int64_t end = static_cast<uint32_t>(newEnd);
    read->events.push_back(ServiceImpl::SeenEvent{array[i].id, start, end});
    // The same event at the same place with the same times as last pass;
    // after a reported change its texts are compared too.
    if (!guideChanged && i < seen.size() && seen[i].id == array[i].id && seen[i].start == start && seen[i].end == end)
      continue;
    if (ProgramImpl *program = programIndex.find(static_cast<int>(array[i].id))) {
      if (program->getService() != service) continue;
      // The middleware keeps an event's id when it moves or renames it:
      // read it again.
      if (start != program->getStartTimeT() || end != program->getEndTimeT() ||
          (guideChanged && program->differsFromGuide())) {
        program->resetAll();
        program->readAll();
        read->moved = true;
        read->fresh.push_back(program);
      }
      continue;
    }
    // Made already in this batch, not in the index yet.
    if (!madeInBatch->insert(array[i].id).second) continue;
    ProgramImpl *program = new ProgramImpl(array[i], service, this);
    program->readAll();
    read->added.push_back(program);
    read->fresh.push_back(program);
    if (!programUpdater->isEnabled()) {
      read->cutShort = true;
      break;
    }
  }
  pemu_mem_free(array);
  return true;
}

// Adds the batch's programmes to the guide under one hold of the service
// lock, then reports them.
void BroadcastPluginImpl::applyGuideReads(GuideBatch *batch, bool recommending) {
  batch->ids.clear();
  if (batch->reads.empty()) return;
  // Only this thread changes the index: it reads it here without the lock.
  std::vector<ProgrammeIndex::Entry> added;
  for (const GuideRead &read : batch->reads)
    for (ProgramImpl *program : read.added)
      added.push_back(ProgrammeIndex::Entry{static_cast<int>(program->getId()), program, read.service});
  std::vector<ProgrammeIndex::Entry> merged;
  const bool adding = !added.empty();
  if (adding) merged = programIndex.withAdded(std::move(added));
  {
    CeMutexLocker hold(serviceMutex);
    if (adding) programIndex.replace(std::move(merged));
    std::vector<ProgramImpl *> gone;
    for (GuideRead &read : batch->reads) {
      ServiceImpl *service = read.service;
      service->addPrograms(read.added);
      if (read.moved) service->markUnsorted();
      // A pass cut short compares against nothing next time.
      if (read.cutShort) {
        service->lastGuidePass().clear();
        continue;
      }
      service->lastGuidePass().swap(read.events);
      forgetOldPrograms(service, Vimbal::getInstance()->getTimeI(true), &read.fresh, &gone);
      if (!read.fresh.empty() || read.moved) service->linkPrograms();
    }
    programIndex.remove(gone);
    for (ProgramImpl *program : gone) delete program;
  }
  for (GuideRead &read : batch->reads)
    if (!read.cutShort) reportGuideRead(&read, recommending);
  batch->reads.clear();
}

void BroadcastPluginImpl::reportGuideRead(GuideRead *read, bool recommending) {
  ServiceImpl *service = read->service;
  if (read->fresh.empty() && !read->moved) {
    // A service whose guide arrived while the plug-in was not active was
    // never watched; it is now, without waiting for new programmes.
    if (!programNotifier->isWatchingService(service)) programNotifier->watchService(service);
    return;
  }
  // Stored reminders name their programmes by guide place, known only now.
  Vimbal::getInstance()->updateReminders(this, read->fresh);
  notifyProgramUpdate(this, service, &read->fresh);
  programNotifier->watchService(service);
  if (recommending) {
    std::vector<AvContent *> items(read->fresh.begin(), read->fresh.end());
    recommendationUpdater->updateContentRecommendations(items, nullptr);
  }
}

// ---- Delayed reports ------------------------------------------------------------

void BroadcastPluginImpl::notifyProgramUpdate(Plugin *, Service *service, std::vector<Program *> *programs) {
  CeMutexLocker hold(pendingMutex);
  // A report still waiting for the service takes these programmes too.
  for (PendingProgramUpdate &pending : pendingUpdates) {
    if (pending.service != service) continue;
    if (programs == nullptr) return;
    std::unordered_set<Program *> held(pending.programs.begin(), pending.programs.end());
    for (Program *program : *programs)
      if (held.insert(program).second) pending.programs.push_back(program);
    return;
  }
  int interval = std::atoi(getConfiguration().getProperty("notification_interval", "1").c_str());
  // An interval below a second would be refused by the timer and the
  // report would wait for some later one.
  if (interval < 1) interval = 1;
  notificationDue = CeTimer::now() + interval;
  pendingUpdates.push_back(PendingProgramUpdate{service, programs != nullptr ? *programs : std::vector<Program *>()});
  if (notificationTimer != nullptr) notificationTimer->addTimeout(notificationDue, nullptr);
}

void BroadcastPluginImpl::timerExpired(CeTimer *timer, void *) {
  if (timer == feedTimer) {
    rotateEsgFeed();
    return;
  }
  PendingProgramUpdate entry{nullptr, {}};
  {
    CeMutexLocker hold(pendingMutex);
    if (pendingUpdates.empty()) return;
    entry = pendingUpdates.front();
    pendingUpdates.pop_front();
  }
  // The services may be cleared meanwhile; the service mutex keeps them.
  CeMutexLocker hold(serviceMutex);
  if (std::find(services.begin(), services.end(), entry.service) != services.end()) {
    sendNotifyProgramUpdate(this, entry.service, &entry.programs);
    return;
  }
  // Off the list for now (hidden, or its multiplex between a new PAT and
  // its PMTs): the report waits until the list changes again.
  if (std::find(unlistedServices.begin(), unlistedServices.end(), entry.service) != unlistedServices.end() ||
      isServiceListed(entry.service)) {
    CeMutexLocker pending(pendingMutex);
    pendingUpdates.push_back(std::move(entry));
    ++heldReports;
  }
}

// Each report held back gets its timeout again: one timeout sends one report.
void BroadcastPluginImpl::reportWaitingUpdates() {
  CeMutexLocker hold(pendingMutex);
  if (notificationTimer == nullptr) return;
  for (; heldReports > 0; --heldReports) notificationTimer->addTimeout(CeTimer::now() + 1, nullptr);
}

size_t BroadcastPluginImpl::getPendingUpdateCount() {
  CeMutexLocker hold(pendingMutex);
  return pendingUpdates.size();
}

void BroadcastPluginImpl::announceCurrentProgram(Service *service, Program *program) {
  sendNotifyCurrentProgram(this, service, program);
}
void BroadcastPluginImpl::announceProgramEnded(Service *service, Program *program) {
  sendNotifyProgramEnded(this, service, program);
}
void BroadcastPluginImpl::announceProgramStarted(Service *service, Program *program) {
  sendNotifyProgramStarted(this, service, program);
}

// ---- Guide queries ------------------------------------------------------------

// The walk runs on a snapshot taken with the service list, after the lock
// is released: it compares addresses only, and the updater is not held up.
std::vector<Program *> BroadcastPluginImpl::getPrograms() {
  ProgrammeIndex::Snapshot entries;
  std::vector<ServiceImpl *> known;
  {
    CeMutexLocker hold(serviceMutex);
    entries = programIndex.snapshot();
    known = allServices;
  }
  ListedServices listed(known);
  std::vector<Program *> all;
  all.reserve(entries->size());
  for (const ProgrammeIndex::Entry &entry : *entries)
    if (listed.contains(entry.service)) all.push_back(entry.program);
  return all;
}

Program *BroadcastPluginImpl::getProgram(int programId) {
  CeMutexLocker hold(serviceMutex);
  return programIndex.find(programId);
}

// Runs under the service mutex, so a starting scan cannot free what it reads.
std::vector<Program *> BroadcastPluginImpl::search(std::vector<std::string> words) {
  for (std::string &word : words) word = lowerSearchText(word);
  std::vector<Program *> matches;
  if (state == PLUGIN_OFFLINE) return matches;
  CeMutexLocker hold(serviceMutex);
  ListedServices listed(allServices);
  // Each start read once, not at every comparison.
  std::vector<std::pair<int64_t, Program *>> found;
  for (const ProgrammeIndex::Entry &entry : programIndex.entries()) {
    if (state == PLUGIN_OFFLINE) break;
    ProgramImpl *program = entry.program;
    if (!listed.contains(entry.service)) continue;
    if (program->matchesAnyWord(words)) found.emplace_back(program->getStartTimeT(), program);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  matches.reserve(found.size());
  for (const auto &match : found) matches.push_back(match.second);
  return matches;
}

std::vector<Program *> BroadcastPluginImpl::getProgramsWithTitles(std::vector<std::string> titles) {
  std::vector<Program *> result;
  if (state != PLUGIN_ACTIVE) return result;
  CeMutexLocker hold(serviceMutex);
  const int64_t now = Vimbal::getInstance()->getTimeI(true);
  // Only programmes with a wanted title are sorted.
  auto wanted = [&titles](Program *program) {
    return std::find(titles.begin(), titles.end(), program->getTitle()) != titles.end();
  };
  std::vector<Program *> candidates;
  for (ServiceImpl *service : allServices) {
    Program *current = service->getCurrentProgram();
    if (current != nullptr && wanted(current)) candidates.push_back(current);
    for (Program *program : service->getPrograms(true))
      if (program->getStartTimeT() >= now && program->getStartTimeT() <= now + 86400 && wanted(program))
        candidates.push_back(program);
  }
  std::stable_sort(candidates.begin(), candidates.end(), startsEarlier);
  for (Program *candidate : candidates) {
    if (titles.empty()) break;
    auto wanted = std::find(titles.begin(), titles.end(), candidate->getTitle());
    if (wanted == titles.end()) continue;
    if (std::find(result.begin(), result.end(), candidate) != result.end()) continue;
    result.push_back(candidate);
    titles.erase(wanted);
  }
  return result;
}

std::vector<Device *> BroadcastPluginImpl::getDevices() {
  if (handle == nullptr) return {};
  if (!devices.empty()) return devices;
  zemta_device *array = nullptr;
  uint32_t count = 0;
  if (zemta_device_get(handle, &array, &count) != 0) return {};
  // The devices read their records for as long as they live.
  deviceRecords = array;
  for (uint32_t i = 0; i < count; ++i) devices.push_back(new Device(&array[i]));
  return devices;
}
