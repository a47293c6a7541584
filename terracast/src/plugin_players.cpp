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
#include "terracast/zemta_player.h"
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
  std::lock_guard<std::mutex> hold(esgMutex);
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

// Live services and programmes only, on the multiplex the main player
// receives (the player layer checks that).
bool BroadcastPluginImpl::preparePlayer(AvContent *content) {
  if (getState() != Plugin::PLUGIN_ACTIVE || isClosingNow() || receivedService(content) == nullptr) {
    releasePreparedPlayer();
    return false;
  }
  return BroadcastPlayer::prepare(this, content);
}

void BroadcastPluginImpl::releasePreparedPlayer() { zemta_player_prepare(nullptr, 0); }

bool BroadcastPluginImpl::destroySecondaryPlayer(Player *player) {
  delete player;
  updatePlayableServices({});
  updatePlayableServices(recorder != nullptr ? recorder->getActiveSchedulingsServices() : std::vector<Service *>());
  return true;
}

void BroadcastPluginImpl::forgetPlayer(Player *player) {
  {
    std::lock_guard<std::mutex> hold(esgMutex);
    if (mainPlayer == player) mainPlayer = nullptr;
  }
  releaseTunerOf(player);
}

BroadcastPlayer *BroadcastPluginImpl::getMainPlayer() {
  std::lock_guard<std::mutex> hold(esgMutex);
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
// the middleware collects the guide of every multiplex. Its state is taken
// and changed under esgMutex; the middleware is called afterwards, without
// it: the middleware's threads reach esgMutex through players' stops, and
// close waits for the turn in progress. While a turn's calls are under way
// (esgTurning), a player taking the tuner and the rotation's stop wait for
// them, so that no guide feed opens after a player's feeds.

namespace {

// The first feed of the first service of each multiplex of the provider.
std::vector<zemta_esg_object> multiplexFeedsOf(const zemta_provider &provider) {
  std::vector<zemta_esg_object> found;
  zemta_esg_object *services = nullptr;
  uint32_t count = 0;
  if (zemta_services_get(&provider, &services, &count) != 0) return found;
  std::set<int32_t> multiplexes;
  for (uint32_t i = 0; i < count; ++i) {
    zemta_esg_object *feeds = nullptr;
    uint32_t feedCount = 0;
    if (zemta_esg_object_feeds_get(&services[i], &feeds, &feedCount) == 0 && feedCount > 0) {
      int32_t multiplex = -1;
      if (zemta_attribute_get_int(&feeds[0], ZEMTA_ATTRIBUTE_NUMBER, &multiplex) == 0 &&
          multiplexes.insert(multiplex).second)
        found.push_back(feeds[0]);
    }
    pemu_mem_free(feeds);
  }
  pemu_mem_free(services);
  return found;
}

}  // namespace

// As a turn leaves it: a turn closes one feed before it opens the next.
bool BroadcastPluginImpl::isEsgFeedOpen() {
  std::unique_lock<std::mutex> hold(esgMutex);
  waitForEsgTurn(hold);
  return esgFeedOpen;
}

size_t BroadcastPluginImpl::esgMultiplexCount() {
  std::lock_guard<std::mutex> hold(esgMutex);
  return esgMultiplexFeeds.size();
}

// Under esgMutex: the open feed leaves the state, for the caller to close
// once the lock is released.
bool BroadcastPluginImpl::takeOpenEsgFeed(zemta_esg_object *feed) {
  if (!esgFeedOpen) return false;
  *feed = esgOpenFeed;
  esgFeedOpen = false;
  return true;
}

// Under esgMutex, held by `hold`: returns once no turn's calls are under way.
void BroadcastPluginImpl::waitForEsgTurn(std::unique_lock<std::mutex> &hold) {
  esgTurnEnded.wait(hold, [this] { return !esgTurning; });
}

// Closes the open feed once; the cursor stays where it is.
void BroadcastPluginImpl::closeOpenEsgFeed() {
  zemta_esg_object feed{};
  bool open = false;
  {
    std::lock_guard<std::mutex> hold(esgMutex);
    open = takeOpenEsgFeed(&feed);
  }
  if (open) zemta_feeds_close(&feed, 1, 0);
}

// The active provider's record, read as the service reads read it.
bool BroadcastPluginImpl::activeProviderRecord(zemta_provider *record) {
  CeMutexLocker hold(serviceMutex);
  BroadcastProvider *provider = providerLike(activeProvider);
  if (provider == nullptr) return false;
  *record = *provider->getRecord();
  return true;
}

// The rotation starts over on the active provider. Its turns read no more
// than this record, so that they wait on no lock of the plug-in's but
// esgMutex. A turn under way ends first: cut short, it would find the list
// gone and leave no feed open until the next turn.
void BroadcastPluginImpl::beginEsgRotation() {
  zemta_provider provider{};
  const bool haveProvider = activeProviderRecord(&provider);
  std::unique_lock<std::mutex> hold(esgMutex);
  waitForEsgTurn(hold);
  esgRotating = true;
  esgProvider = provider;
  esgHasProvider = haveProvider;
  esgMultiplexFeeds.clear();
  esgIndex = -1;
}

void BroadcastPluginImpl::openEsgDataFeeds() {
  closeOpenEsgFeed();
  beginEsgRotation();
  rotateEsgFeed();
}

void BroadcastPluginImpl::startEsgRotation() {
  beginEsgRotation();
  armFeedTimer(CeTimer::now() + 1);
}

// Opens the feed of the multiplex at the cursor, or of the next one that
// opens; the cursor moves past it. Called by a turn, without esgMutex; the
// feed is kept only if the rotation still has the tuner, else closed again.
void BroadcastPluginImpl::openNextEsgFeed() {
  std::vector<zemta_esg_object> feeds;
  size_t from = 0;
  {
    std::lock_guard<std::mutex> hold(esgMutex);
    if (esgIndex < 0 || esgMultiplexFeeds.empty()) return;
    feeds = esgMultiplexFeeds;
    from = static_cast<size_t>(esgIndex);
  }
  for (size_t step = 0; step < feeds.size(); ++step) {
    const size_t at = (from + step) % feeds.size();
    if (zemta_feed_open(&feeds[at], 0) != 0) continue;
    bool keep = false;
    {
      std::lock_guard<std::mutex> hold(esgMutex);
      keep = esgRotating && tunerHolders.empty();
      if (keep) {
        esgOpenFeed = feeds[at];
        esgFeedOpen = true;
        if (esgIndex >= 0) esgIndex = static_cast<int>((at + 1) % feeds.size());
      }
    }
    if (!keep) zemta_feeds_close(&feeds[at], 1, 0);
    return;
  }
}

// One turn of the rotation (the feed timer). A player holding the tuner
// ends the rotation until it lets go; a recording only skips the turn.
void BroadcastPluginImpl::rotateEsgFeed() {
  // A guide feed on another multiplex would take the only tuner from a
  // recording starting while it is open: none opens within a stay of a timer.
  const bool recording = recorder != nullptr && recorder->needsTunerWithin(esgFeedSeconds + kTimerMarginSeconds);
  zemta_esg_object previous{};
  bool hadFeed = false;
  bool turning = false;
  bool needList = false;
  zemta_provider provider{};
  {
    std::unique_lock<std::mutex> hold(esgMutex);
    waitForEsgTurn(hold);
    hadFeed = takeOpenEsgFeed(&previous);
    turning = esgRotating && tunerHolders.empty();
    if (turning) {
      esgTurning = true;
      needList = !recording && esgIndex < 0 && esgHasProvider;
      provider = esgProvider;
    }
  }
  if (hadFeed) zemta_feeds_close(&previous, 1, 0);
  if (!turning) return;
  if (needList) {
    std::vector<zemta_esg_object> feeds = multiplexFeedsOf(provider);
    const size_t count = feeds.size();
    bool taken = false;
    {
      std::lock_guard<std::mutex> hold(esgMutex);
      taken = esgRotating && esgIndex < 0 && count > 0;
      if (taken) {
        esgMultiplexFeeds.swap(feeds);
        esgIndex = 0;
      }
    }
    if (taken) CE_LOG(logger(), "guide rotation over %zu multiplexes", count);
  }
  if (!recording) openNextEsgFeed();
  bool again = false;
  {
    std::lock_guard<std::mutex> hold(esgMutex);
    esgTurning = false;
    again = esgRotating && tunerHolders.empty() && (recording || esgIndex >= 0);
  }
  esgTurnEnded.notify_all();
  if (again) armFeedTimer(CeTimer::now() + esgFeedSeconds);
}

// The feed timer holds the next turn only. Its thread calls the plug-in
// without the timer's lock, and the timer takes no other lock, so it may be
// called under esgMutex; there close's retiring of the timer is seen.
void BroadcastPluginImpl::armFeedTimer(int64_t due) {
  std::lock_guard<std::mutex> hold(esgMutex);
  if (feedTimerGone || feedTimer == nullptr) return;
  feedTimer->clear();
  feedTimer->addTimeout(due, nullptr);
}

// The rotation stops and no turn is armed again: close then ends the
// timer's thread, which has no turn under way or ends it without waiting
// on anything of close's.
void BroadcastPluginImpl::retireFeedTimer() {
  closeEsgDataFeeds();
  std::lock_guard<std::mutex> hold(esgMutex);
  feedTimerGone = true;
}

void BroadcastPluginImpl::holdTunerFor(const void *player) {
  zemta_esg_object feed{};
  bool open = false;
  {
    std::unique_lock<std::mutex> hold(esgMutex);
    tunerHolders.insert(player);
    // A feed a turn opens meanwhile is closed by that turn.
    waitForEsgTurn(hold);
    open = takeOpenEsgFeed(&feed);
  }
  if (open) zemta_feeds_close(&feed, 1, 0);
}

void BroadcastPluginImpl::releaseTunerOf(const void *player) {
  bool resume = false;
  {
    std::lock_guard<std::mutex> hold(esgMutex);
    resume = tunerHolders.erase(player) > 0 && tunerHolders.empty() && esgRotating;
  }
  if (resume) armFeedTimer(CeTimer::now() + kResumeSeconds);
}

void BroadcastPluginImpl::closeEsgDataFeeds() {
  zemta_esg_object feed{};
  bool open = false;
  {
    std::unique_lock<std::mutex> hold(esgMutex);
    esgRotating = false;
    if (!feedTimerGone && feedTimer != nullptr) feedTimer->clear();
    waitForEsgTurn(hold);
    open = takeOpenEsgFeed(&feed);
    esgMultiplexFeeds.clear();
    esgIndex = -1;
  }
  if (open) zemta_feeds_close(&feed, 1, 0);
}
