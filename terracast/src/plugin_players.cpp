// The plug-in's players, the services one tuner per receiver can reach,
// and the ESG data feed that visits one multiplex after another.
#include <algorithm>
#include <set>

#include "broadcast_player.h"
#include "broadcast_plugin_impl.h"
#include "broadcast_provider.h"
#include "broadcast_recorder.h"
#include "broadcast_teletext_player.h"
#include "program_impl.h"
#include "service_impl.h"
#include "vimbal/ce_logger.h"
#include "zemta/pemu_runtime.h"

namespace {

// The tuner stays free a moment after a player lets go: a channel change
// stops one channel before it starts the next.
constexpr int64_t kResumeSeconds = 2;
// Timers may start a little early; the rotation keeps clear of them.
constexpr int64_t kTimerMarginSeconds = 60;

bool readSource(Service *service, int32_t *source) {
  auto *impl = dynamic_cast<ServiceImpl *>(service);
  return impl != nullptr && zemta_attribute_get_int(&impl->getObject(), ZEMTA_ATTRIBUTE_SOURCE, source) == 0;
}

Logger *logger() {
  static Logger *const playersLogger = Logger::loggerFactory("BroadcastPlayers");
  return playersLogger;
}

// The live service an item is received from; null for recordings.
Service *receivedService(AvContent *content) {
  if (auto *service = dynamic_cast<ServiceImpl *>(content)) return service;
  if (auto *program = dynamic_cast<ProgramImpl *>(content)) return program->getService();
  return nullptr;
}

}  // namespace

// The tuner goes to the main player from its making until it stops or goes.
Player *BroadcastPluginImpl::createPlayer(AvContent *content, void *window, PlayerListener *listener) {
  closeOpenEsgFeed();
  auto *player = new BroadcastPlayer(this, content, window, listener, subtitlesEnabled, false);
  holdTunerFor(player);
  CeMutexLocker hold(esgMutex);
  mainPlayer = player;
  return player;
}

Player *BroadcastPluginImpl::createTeletextPlayer(AvContent *content, void *window, PlayerListener *listener) {
  return new BroadcastTeletextPlayer(this, content, window, listener);
}

// The services whose multiplexes the recordings hold a tuner for.
std::vector<Service *> BroadcastPluginImpl::servicesOfRecordings() {
  return recorder != nullptr ? recorder->getActiveSchedulingsServices() : std::vector<Service *>();
}

bool BroadcastPluginImpl::isUnreachable(const std::vector<Service *> &inUse, Service *service) {
  if (inUse.empty()) return false;
  const std::vector<Service *> unreachable = getUnreachableServices(inUse);
  return std::find(unreachable.begin(), unreachable.end(), service) != unreachable.end();
}

// A small picture on a multiplex the playing main picture leaves no tuner
// for would take the tuner from under it and freeze it: it is refused.
// One the recordings alone shut out is made and fails to start, as before.
Player *BroadcastPluginImpl::createSecondaryPlayer(AvContent *content, void *window, PlayerListener *listener) {
  const std::vector<Service *> recordings = servicesOfRecordings();
  std::vector<Service *> inUse = recordings;
  BroadcastPlayer *main = getMainPlayer();
  if (main != nullptr && main->isStarted())
    if (Service *service = receivedService(main->getContent())) inUse.push_back(service);
  Service *wanted = receivedService(content);
  if (wanted != nullptr && isUnreachable(inUse, wanted) && !isUnreachable(recordings, wanted)) {
    CE_LOG(logger(), "picture-in-picture refused: no tuner is free for \"%s\"", wanted->getName().c_str());
    return nullptr;
  }
  auto *player = new BroadcastPlayer(this, content, window, listener, subtitlesEnabled, true);
  if (wanted != nullptr) inUse.push_back(wanted);
  updatePlayableServices({});
  updatePlayableServices(inUse);
  return player;
}

bool BroadcastPluginImpl::destroySecondaryPlayer(Player *player) {
  delete player;
  updatePlayableServices({});
  updatePlayableServices(recorder != nullptr ? recorder->getActiveSchedulingsServices() : std::vector<Service *>());
  return true;
}

void BroadcastPluginImpl::forgetPlayer(Player *player) {
  {
    CeMutexLocker hold(esgMutex);
    if (mainPlayer == player) mainPlayer = nullptr;
  }
  releaseTunerOf(player);
}

BroadcastPlayer *BroadcastPluginImpl::getMainPlayer() {
  CeMutexLocker hold(esgMutex);
  return mainPlayer;
}

void BroadcastPluginImpl::updatePlayableServices(std::vector<Service *> inUse) {
  if (!inUse.empty()) {
    for (Service *service : getUnreachableServices(inUse)) service->setPlayable(false);
  } else {
    CeMutexLocker hold(serviceMutex);
    for (ServiceImpl *service : allServices) service->setPlayable(true);
  }
  refreshServices();
}

std::vector<Service *> BroadcastPluginImpl::getUnreachableServices(std::vector<Service *> inUse) {
  CeMutexLocker hold(serviceMutex);
  int freeTuners = std::max(1, static_cast<int>(receiverCount));
  std::set<int32_t> usedSources;
  for (Service *service : inUse) {
    int32_t source = 0;
    if (!readSource(service, &source)) return {};
    if (usedSources.count(source) == 0 && freeTuners > 0) {
      usedSources.insert(source);
      --freeTuners;
    }
  }
  if (freeTuners > 0) return {};
  std::vector<Service *> unreachable;
  for (ServiceImpl *service : allServices) {
    int32_t source = 0;
    if (readSource(service, &source) && usedSources.count(source) == 0) unreachable.push_back(service);
  }
  return unreachable;
}

// ---- ESG data feeds ------------------------------------------------------------
//
// The rotation keeps one feed open on one multiplex after another, so that
// the middleware collects the guide of every multiplex. Its middleware and
// feed-timer calls run under esgMutex; the service mutex and the recorder's
// are never taken under it.

bool BroadcastPluginImpl::isEsgFeedOpen() {
  CeMutexLocker hold(esgMutex);
  return esgFeedOpen;
}

size_t BroadcastPluginImpl::esgMultiplexCount() {
  CeMutexLocker hold(esgMutex);
  return esgMultiplexFeeds.size();
}

// Closes the open feed once; the cursor stays where it is.
void BroadcastPluginImpl::closeOpenEsgFeed() {
  CeMutexLocker hold(esgMutex);
  if (!esgFeedOpen) return;
  zemta_feeds_close(&esgOpenFeed, 1, 0);
  esgFeedOpen = false;
}

// The active provider's record, read as the service reads read it.
bool BroadcastPluginImpl::activeProviderRecord(zemta_provider *record) {
  CeMutexLocker hold(serviceMutex);
  BroadcastProvider *provider = providerLike(activeProvider);
  if (provider == nullptr) return false;
  *record = *provider->getRecord();
  return true;
}

// The first feed of the first service of each multiplex; false when the
// provider has no services to give.
bool BroadcastPluginImpl::loadEsgMultiplexes(const zemta_provider &provider) {
  CeMutexLocker hold(esgMutex);
  esgMultiplexFeeds.clear();
  esgIndex = -1;
  zemta_esg_object *services = nullptr;
  uint32_t count = 0;
  if (zemta_services_get(&provider, &services, &count) != 0) return false;
  std::set<int32_t> multiplexes;
  for (uint32_t i = 0; i < count; ++i) {
    zemta_esg_object *feeds = nullptr;
    uint32_t feedCount = 0;
    if (zemta_esg_object_feeds_get(&services[i], &feeds, &feedCount) == 0 && feedCount > 0) {
      int32_t multiplex = -1;
      if (zemta_attribute_get_int(&feeds[0], ZEMTA_ATTRIBUTE_NUMBER, &multiplex) == 0 &&
          multiplexes.insert(multiplex).second)
        esgMultiplexFeeds.push_back(feeds[0]);
    }
    pemu_mem_free(feeds);
  }
  pemu_mem_free(services);
  if (esgMultiplexFeeds.empty()) return false;
  esgIndex = 0;
  CE_LOG(logger(), "guide rotation over %zu multiplexes", esgMultiplexFeeds.size());
  return true;
}

void BroadcastPluginImpl::openEsgDataFeeds() {
  {
    CeMutexLocker hold(esgMutex);
    closeOpenEsgFeed();
    esgRotating = true;
    esgMultiplexFeeds.clear();
    esgIndex = -1;
  }
  rotateEsgFeed();
}

void BroadcastPluginImpl::startEsgRotation() {
  {
    CeMutexLocker hold(esgMutex);
    esgRotating = true;
    esgMultiplexFeeds.clear();
    esgIndex = -1;
  }
  armFeedTimer(CeTimer::now() + 1);
}

// Opens the feed of the multiplex at the cursor, or of the next one that
// opens; the cursor moves past it.
void BroadcastPluginImpl::openNextEsgFeed() {
  CeMutexLocker hold(esgMutex);
  if (esgIndex < 0 || esgMultiplexFeeds.empty()) return;
  const size_t count = esgMultiplexFeeds.size();
  for (size_t step = 0; step < count; ++step) {
    const size_t at = (static_cast<size_t>(esgIndex) + step) % count;
    if (zemta_feed_open(&esgMultiplexFeeds[at], 0) == 0) {
      esgOpenFeed = esgMultiplexFeeds[at];
      esgFeedOpen = true;
      esgIndex = static_cast<int>((at + 1) % count);
      return;
    }
  }
}

// One turn of the rotation (the feed timer). A player holding the tuner
// ends the rotation until it lets go; a recording only skips the turn.
// Neither lock is held while the other is taken.
void BroadcastPluginImpl::rotateEsgFeed() {
  // A guide feed on another multiplex would take the only tuner from a
  // recording starting while it is open: none opens within a stay of a timer.
  const bool recording = recorder != nullptr && recorder->needsTunerWithin(esgFeedSeconds + kTimerMarginSeconds);
  zemta_provider provider{};
  const bool haveProvider = activeProviderRecord(&provider);
  int64_t due = 0;
  {
    CeMutexLocker hold(esgMutex);
    closeOpenEsgFeed();
    if (!esgRotating || !tunerHolders.empty()) return;
    if (!recording) {
      if (esgIndex < 0 && (!haveProvider || !loadEsgMultiplexes(provider))) return;
      openNextEsgFeed();
    }
    due = CeTimer::now() + esgFeedSeconds;
  }
  armFeedTimer(due);
}

// The feed timer holds the next turn only. Its thread calls the plug-in
// without the timer's lock, so the timer may be called under esgMutex.
void BroadcastPluginImpl::armFeedTimer(int64_t due) {
  CeMutexLocker hold(esgMutex);
  if (feedTimerGone || feedTimer == nullptr) return;
  feedTimer->clear();
  feedTimer->addTimeout(due, nullptr);
}

// No turn is armed once close has begun to take the timer down.
void BroadcastPluginImpl::retireFeedTimer() {
  closeEsgDataFeeds();
  CeMutexLocker hold(esgMutex);
  feedTimerGone = true;
}

void BroadcastPluginImpl::holdTunerFor(const void *player) {
  CeMutexLocker hold(esgMutex);
  tunerHolders.insert(player);
  closeOpenEsgFeed();
}

void BroadcastPluginImpl::releaseTunerOf(const void *player) {
  bool resume = false;
  {
    CeMutexLocker hold(esgMutex);
    resume = tunerHolders.erase(player) > 0 && tunerHolders.empty() && esgRotating;
  }
  if (resume) armFeedTimer(CeTimer::now() + kResumeSeconds);
}

void BroadcastPluginImpl::closeEsgDataFeeds() {
  CeMutexLocker hold(esgMutex);
  if (!feedTimerGone && feedTimer != nullptr) feedTimer->clear();
  esgRotating = false;
  closeOpenEsgFeed();
  esgMultiplexFeeds.clear();
  esgIndex = -1;
}
