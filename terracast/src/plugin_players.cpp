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

constexpr int64_t kEsgFeedSeconds = 30;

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

Player *BroadcastPluginImpl::createPlayer(AvContent *content, void *window, PlayerListener *listener) {
  // The tuner goes to the player: the rotation stops, feed and timer.
  if (feedTimer != nullptr) feedTimer->clear();
  closeOpenEsgFeed();
  auto *player = new BroadcastPlayer(this, content, window, listener, subtitlesEnabled, false);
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
  CeMutexLocker hold(esgMutex);
  if (mainPlayer == player) mainPlayer = nullptr;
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

bool BroadcastPluginImpl::isEsgFeedOpen() {
  CeMutexLocker hold(esgMutex);
  return esgOpenFeed != nullptr;
}

// Closes the open feed once; the cursor stays where it is.
void BroadcastPluginImpl::closeOpenEsgFeed() {
  CeMutexLocker hold(esgMutex);
  if (esgOpenFeed == nullptr) return;
  zemta_feeds_close(esgOpenFeed, 1, 0);
  pemu_mem_free(esgOpenFeed);
  esgOpenFeed = nullptr;
}

void BroadcastPluginImpl::openEsgDataFeeds() {
  if (recorder != nullptr && recorder->isRecordingsActive()) return;
  BroadcastProvider *provider = providerLike(activeProvider);
  if (provider == nullptr) return;
  {
    CeMutexLocker hold(esgMutex);
    closeOpenEsgFeed();
    pemu_mem_free(esgServices);
    esgServices = nullptr;
    esgServiceCount = 0;
    esgIndex = -1;
    esgLastMultiplex = -1;
    if (zemta_services_get(provider->getRecord(), &esgServices, &esgServiceCount) != 0) {
      esgServices = nullptr;
      esgServiceCount = 0;
      return;
    }
    esgIndex = 0;
    openNextEsgFeed();
  }
  if ((recorder == nullptr || !recorder->isRecordingsActive()) && feedTimer != nullptr)
    feedTimer->addTimeout(CeTimer::now() + kEsgFeedSeconds, nullptr);
}

void BroadcastPluginImpl::openNextEsgFeed() {
  if (recorder != nullptr && recorder->isRecordingsActive()) return;
  CeMutexLocker hold(esgMutex);
  if (esgServices == nullptr || esgIndex < 0) return;
  for (uint32_t i = static_cast<uint32_t>(esgIndex); i < esgServiceCount; ++i) {
    zemta_esg_object *feeds = nullptr;
    uint32_t count = 0;
    if (zemta_esg_object_feeds_get(&esgServices[i], &feeds, &count) != 0 || count == 0) {
      pemu_mem_free(feeds);
      return;
    }
    int32_t multiplex = -1;
    zemta_attribute_get_int(&feeds[0], ZEMTA_ATTRIBUTE_NUMBER, &multiplex);
    if (multiplex != esgLastMultiplex && zemta_feed_open(&feeds[0], 0) == 0) {
      esgIndex = static_cast<int>(i);
      esgOpenFeed = feeds;
      esgLastMultiplex = multiplex;
      return;
    }
    pemu_mem_free(feeds);
  }
  esgIndex = 0;
}

void BroadcastPluginImpl::rotateEsgFeed() {
  {
    CeMutexLocker hold(esgMutex);
    const int lastMultiplex = esgLastMultiplex;
    closeOpenEsgFeed();
    openNextEsgFeed();
    if (esgOpenFeed == nullptr && esgServices != nullptr) {
      // Nothing on another multiplex: the one there is stays collected.
      esgLastMultiplex = -1;
      openNextEsgFeed();
      if (esgOpenFeed == nullptr) esgLastMultiplex = lastMultiplex;
    }
  }
  if ((recorder == nullptr || !recorder->isRecordingsActive()) && feedTimer != nullptr)
    feedTimer->addTimeout(CeTimer::now() + kEsgFeedSeconds, nullptr);
}

void BroadcastPluginImpl::closeEsgDataFeeds() {
  if (feedTimer != nullptr) feedTimer->clear();
  CeMutexLocker hold(esgMutex);
  closeOpenEsgFeed();
  pemu_mem_free(esgServices);
  esgServices = nullptr;
  esgServiceCount = 0;
  esgIndex = -1;
}
