/*
 * Keeps the recommendation counts of programmes and the recommended playlist in step with what the
 * social media plug-ins report. Notifications and direct requests become commands in one queue,
 * which a worker thread takes out one by one and runs against the plug-in handed to run or the
 * items the command names. Clip addresses that cannot be turned into clips at once go to a list
 * that a timer tries again. The flag started, the queue and that list are guarded by mutex, while
 * lifecycle orders starting, stopping and joining and is taken before mutex where both are needed.
 */
#include "vimbal/recommendation_updater.h"

#include "vimbal/broadcast_plugin.h"
#include "vimbal/clip.h"
#include "vimbal/playlist.h"
#include "vimbal/program.h"
#include "vimbal/recommender.h"
#include "vimbal/service.h"
#include "vimbal/streaming_plugin.h"
#include "vimbal/unclear_clip_url.h"
#include "vimbal/vimbal.h"

#include <chrono>

namespace {

// Waits between two programmes or items, and between two recommendations. With 600 programmes a
// full update spends at least 60 seconds in these waits alone.
constexpr unsigned int kItemPauseMs = 100;
constexpr unsigned int kRecommendationPauseMs = 250;

std::vector<Plugin *> socialPlugins() {
  return Vimbal::getInstance()->getPluginsOfType(Plugin::PLUGIN_TYPE_SOCIAL_MEDIA);
}

// Null counts as no clip, so list entries that were cleared can be tested without a check of their
// own.
bool isClip(AvContent *item) { return item != nullptr && item->getAvType() == AvContent::AV_TYPE_CLIP; }

// A title, when given, must be equal, and a service name then only narrows the match: a programme
// without a service still passes. Without a title the service name alone decides, and there a
// programme without a service fails. A recommendation with neither matches nothing, so it cannot
// raise the counts of the whole guide.
bool matches(Recommender *recommendation, Program *program) {
  if (!recommendation->programTitle.empty()) {
    if (program->getTitle() != recommendation->programTitle) return false;
    Service *service = program->getService();
    return recommendation->serviceName.empty() || service == nullptr ||
           service->getTitle() == recommendation->serviceName;
  }
  if (!recommendation->serviceName.empty()) {
    Service *service = program->getService();
    return service != nullptr && service->getTitle() == recommendation->serviceName;
  }
  return false;
}

// Returns ids instead of pointers because the callers pause between programmes and look each one
// up again, skipping those that have gone.
std::vector<int> programIds(BroadcastPlugin *plugin) {
  std::vector<int> ids;
  for (Program *program : plugin->getPrograms())
    if (program != nullptr) ids.push_back(static_cast<int>(program->getId()));
  return ids;
}

}  // namespace

// Leaves the updater idle: no worker runs and no social media plug-in is listened to until Start.
// The retry timer reports to timerExpired.
CeRecommendationUpdater::CeRecommendationUpdater(Plugin *plugin, AvContent::AvType type)
    : CeThread(plugin),
      SocialMediaPluginListener(type),
      started(false),
      retryTimer(new CeTimer()),
      retryArmed(false),
      workerEnded(true) {
  setName("RecommendationUpdater");
  retryTimer->addTimerListener(this);
}

// Stop ends the worker's waits, and the join then lasts until it has left run, because the worker
// uses members that are freed afterwards.
CeRecommendationUpdater::~CeRecommendationUpdater() {
  Stop();
  {
    std::lock_guard<std::mutex> hold(lifecycle);
    if (isStarted()) join();
  }
  // The timer's thread ends before the list it retries goes.
  delete retryTimer;
  for (UnclearClipUrl *entry : unresolved) delete entry;
}

// The engine's plug-in list is read before the lifecycle lock: the engine
// closes plug-ins (and so stops this updater) under its own lock.
bool CeRecommendationUpdater::Start() {
  const std::vector<Plugin *> social = socialPlugins();
  std::lock_guard<std::mutex> guard(lifecycle);
  {
    std::lock_guard<std::mutex> hold(mutex);
    // A second Start changes nothing, so the listener is not registered twice.
    if (started) return true;
  }
  // An earlier worker ends on its own once stopped; it is joined here,
  // outside the mutex its last steps take.
  if (isStarted()) join();
  {
    std::lock_guard<std::mutex> hold(mutex);
    // Set before the listeners are registered and the worker starts: notifications that arrive
    // while it is false are thrown away, and a worker that saw it false would end at once.
    started = true;
  }
  registerWithSocialPlugins(social, true);
  start();
  return true;
}

bool CeRecommendationUpdater::Stop() {
  // Not running: nothing to undo, and the engine may be gone already.
  if (!isRunning()) return true;
  const std::vector<Plugin *> social = socialPlugins();
  std::lock_guard<std::mutex> guard(lifecycle);
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (!started) return true;
    // clearPending does nothing once started is false, so it has to run before the flag changes.
    clearPending();
    started = false;
  }
  registerWithSocialPlugins(social, false);
  // Ends the worker's wait for commands as well as a pause, since both test started. Stop does not
  // wait for the thread; the next Start or the destructor joins it.
  wakeup.notify_all();
  return true;
}

bool CeRecommendationUpdater::IsStarted() { return isRunning(); }

bool CeRecommendationUpdater::isRunning() {
  std::lock_guard<std::mutex> hold(mutex);
  return started;
}

void CeRecommendationUpdater::registerWithSocialPlugins(const std::vector<Plugin *> &social, bool on) {
  for (Plugin *plugin : social) {
    SocialMediaPlugin *social = static_cast<SocialMediaPlugin *>(plugin);
    if (on)
      social->addSocialMediaPluginListener(this);
    else
      social->removeSocialMediaPluginListener(this);
  }
}

// Replaces all pending work by one command: type 2 for the given items, or type 3, a full update,
// when the list is empty. A command the worker has already taken out runs on. While stopped,
// nothing is queued and the result is false.
bool CeRecommendationUpdater::updateContentRecommendations(std::vector<AvContent *> items, Playlist *playlist) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (!started) return false;
    clearPending();
    RecommendationCommand *command = new RecommendationCommand{nullptr, items.empty() ? 3 : 2, {}, items, playlist};
    // Programmes of a broadcast plug-in are stored as plug-in and id and their pointer is cleared;
    // clips stay as pointers with a reference added until destroyCommand. programmes gets one
    // entry for each item, so both lists share their index: a clip followed by programme 7 gives
    // (null, -1) and (owner, 7).
    for (AvContent *&item : command->items) {
      Plugin *owner = item != nullptr ? item->getPlugin() : nullptr;
      const bool programme = item != nullptr && item->getAvType() == AvContent::AV_TYPE_PROGRAM &&
                             owner != nullptr && owner->getType() == Plugin::PLUGIN_TYPE_BROADCAST;
      command->programmes.emplace_back(programme ? owner : nullptr, programme ? static_cast<int>(item->getId()) : -1);
      if (programme) item = nullptr;
      if (isClip(item)) static_cast<Clip *>(item)->referenceAdd();
    }
    queue.push_back(command);
  }
  wakeup.notify_all();
  return true;
}

// Takes over the recommendations: they are deleted here when the updater is stopped or the plug-in
// is null, and otherwise by the worker. Pending commands stay, since each batch adds to the
// counts.
void CeRecommendationUpdater::notifyRecommendationsFetched(Plugin *plugin, std::vector<Recommender *> recommendations) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (!started || plugin == nullptr) {
      for (Recommender *recommendation : recommendations) delete recommendation;
      return;
    }
    queue.push_back(new RecommendationCommand{plugin, 0, recommendations, {}, nullptr});
  }
  wakeup.notify_all();
}

// Drops what is pending and queues a full update as type 1. The two strings are not used.
void CeRecommendationUpdater::notifyUserLoggedIn(Plugin *plugin, std::string, std::string) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (!started || plugin == nullptr) return;
    clearPending();
    queue.push_back(new RecommendationCommand{plugin, 1, {}, {}, nullptr});
  }
  wakeup.notify_all();
}

void CeRecommendationUpdater::notifyUserLoggedOut(Plugin *plugin, std::string) {
  std::lock_guard<std::mutex> hold(mutex);
  if (!started || plugin == nullptr) return;
  // Only commands that carry this plug-in go, which are its fetched recommendations and its login
  // update. Requests from updateContentRecommendations carry a null plug-in and stay.
  for (auto it = queue.begin(); it != queue.end();) {
    if ((*it)->plugin == plugin) {
      destroyCommand(*it);
      it = queue.erase(it);
    } else {
      ++it;
    }
  }
}

// Under the mutex.
void CeRecommendationUpdater::clearPending() {
  if (!started) return;
  // Timer, flag and list are reset together, so that the next address that fails arms the timer
  // anew.
  retryTimer->clear();
  retryArmed = false;
  for (UnclearClipUrl *entry : unresolved) delete entry;
  unresolved.clear();
  for (RecommendationCommand *command : queue) destroyCommand(command);
  queue.clear();
}

// Gives back the references taken for its clips and deletes the
// recommendations it still owns.
void CeRecommendationUpdater::destroyCommand(RecommendationCommand *command) {
  // Only type 2 holds references, and only for clips: the programme entries were set to null when
  // the command was queued.
  if (command->type == 2)
    for (AvContent *item : command->items)
      if (isClip(item)) static_cast<Clip *>(item)->referenceRemove({});
  for (Recommender *recommendation : command->recommendations) delete recommendation;
  delete command;
}

// Takes the whole list in one step and creates the clips outside the mutex, so addresses that fail
// meanwhile go to the new list and arm the timer again. Each entry gets one further try here and
// is deleted whatever createClip returns.
void CeRecommendationUpdater::timerExpired(CeTimer *, void *) {
  std::vector<UnclearClipUrl *> retry;
  {
    std::lock_guard<std::mutex> hold(mutex);
    retry.swap(unresolved);
    retryArmed = false;
  }
  for (UnclearClipUrl *entry : retry) {
    if (entry->getPlugin() != nullptr) entry->getPlugin()->createClip(entry->getUrl(), entry->getPlaylist());
    delete entry;
  }
}

// Every queued command runs before the worker waits again.
void CeRecommendationUpdater::run(void *plugin) {
  if (plugin == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(mutex);
    workerEnded = false;
  }
  Plugin *target = static_cast<Plugin *>(plugin);
  for (;;) {
    RecommendationCommand *command = nullptr;
    {
      std::unique_lock<std::mutex> hold(mutex);
      wakeup.wait(hold, [this] { return !started || !queue.empty(); });
      if (!started) break;
      command = queue.front();
      queue.pop_front();
    }
    // Runs without the mutex, so notifications can be queued and Stop can get through while the
    // plug-ins work.
    execute(target, command);
    destroyCommand(command);
  }
  std::lock_guard<std::mutex> hold(mutex);
  workerEnded = true;
}

// True means the full time has passed and the work may go on, false that the updater was stopped,
// which ends the wait early. New commands signal the same condition, but the predicate keeps the
// wait going.
bool CeRecommendationUpdater::pause(unsigned int ms) {
  std::unique_lock<std::mutex> hold(mutex);
  return !wakeup.wait_for(hold, std::chrono::milliseconds(ms), [this] { return !started; });
}

void CeRecommendationUpdater::execute(Plugin *target, RecommendationCommand *command) {
  switch (command->type) {
    case 0:
      applyRecommendations(target, command);
      break;
    case 1:
    case 3:
      updateAll(target);
      break;
    case 2:
      updateItems(command);
      break;
    default:
      break;
  }
}

int CeRecommendationUpdater::countOver(const std::vector<Plugin *> &social, AvContent *item) {
  int sum = 0;
  for (Plugin *plugin : social) sum += static_cast<SocialMediaPlugin *>(plugin)->countRecommendations(item, 0, "");
  return sum;
}

// Programmes are fetched by id just before each step: the plug-in may
// replace its guide during the pauses.
void CeRecommendationUpdater::updateAll(Plugin *target) {
  const std::vector<Plugin *> social = socialPlugins();
  if (target->getType() == Plugin::PLUGIN_TYPE_BROADCAST) {
    if (target->getState() != Plugin::PLUGIN_ACTIVE) return;
    BroadcastPlugin *broadcast = static_cast<BroadcastPlugin *>(target);
    for (int id : programIds(broadcast)) {
      if (!isRunning()) return;
      Program *program = broadcast->getProgram(id);
      if (program == nullptr) continue;
      // Set to 0 first, so that a programme nobody recommends any more loses its old number.
      program->setRecommendationsCount(0);
      const int sum = countOver(social, program);
      if (sum > 0) program->setRecommendationsCount(sum);
      if (!pause(kItemPauseMs)) return;
    }
  } else if (target->getType() == Plugin::PLUGIN_TYPE_STREAMING) {
    StreamingPlugin *streaming = static_cast<StreamingPlugin *>(target);
    Playlist *recommended = Vimbal::getInstance()->getPlaylist("ce_playlist_recommended");
    for (Plugin *plugin : social) {
      for (Recommender *recommendation :
           static_cast<SocialMediaPlugin *>(plugin)->getRecommendations(AvContent::AV_TYPE_CLIP, 0, "")) {
        // After a stop the remaining recommendations are no longer made into clips, but the loop
        // still runs on to delete them.
        if (isRunning() && !streaming->createClip(recommendation->clipUrl, recommended))
          keepUnresolved(streaming, recommended, recommendation->clipUrl, kRetryAfterUpdate);
        delete recommendation;
      }
    }
  }
}

void CeRecommendationUpdater::applyRecommendations(Plugin *target, RecommendationCommand *command) {
  std::vector<Recommender *> recommendations;
  // Emptying the command's list makes this method the only owner; destroyCommand then finds
  // nothing left to delete a second time.
  recommendations.swap(command->recommendations);
  size_t next = 0;
  if (target->getType() == Plugin::PLUGIN_TYPE_BROADCAST) {
    BroadcastPlugin *broadcast = static_cast<BroadcastPlugin *>(target);
    for (; next < recommendations.size() && isRunning(); ++next) {
      Recommender *recommendation = recommendations[next];
      for (int id : programIds(broadcast)) {
        if (!isRunning()) break;
        Program *program = broadcast->getProgram(id);
        // Adds to the present count, where updateAll sets a fresh sum: a programme at 2 that two
        // recommendations match ends at 4.
        if (program != nullptr && matches(recommendation, program))
          program->setRecommendationsCount(program->getRecommendationsCount() + 1);
      }
      delete recommendation;
      // Null marks what is done, so the last loop can run over the whole list and delete only what
      // a stop left behind.
      recommendations[next] = nullptr;
      if (!pause(kRecommendationPauseMs)) {
        ++next;
        break;
      }
    }
  } else if (target->getType() == Plugin::PLUGIN_TYPE_STREAMING) {
    StreamingPlugin *streaming = static_cast<StreamingPlugin *>(target);
    Playlist *recommended = Vimbal::getInstance()->getPlaylist("ce_playlist_recommended");
    for (; next < recommendations.size() && isRunning(); ++next) {
      Recommender *recommendation = recommendations[next];
      if (!recommendation->clipUrl.empty() && !streaming->createClip(recommendation->clipUrl, recommended))
        keepUnresolved(streaming, recommended, recommendation->clipUrl, kRetryAfterFetch);
      delete recommendation;
      recommendations[next] = nullptr;
    }
  }
  for (Recommender *left : recommendations) delete left;
}

// Each clip's queueing reference is given back by destroyCommand, whether
// the playlist took the clip or not.
void CeRecommendationUpdater::updateItems(RecommendationCommand *command) {
  const std::vector<Plugin *> social = socialPlugins();
  // Without social media plug-ins the old counts stay as they are.
  if (social.empty()) return;
  Playlist *recommended = Vimbal::getInstance()->getPlaylist("ce_playlist_recommended");
  for (size_t i = 0; i < command->items.size(); ++i) {
    if (!isRunning()) return;
    // A programme is fetched by id just before its step.
    AvContent *item = command->items[i];
    if (i < command->programmes.size() && command->programmes[i].first != nullptr)
      item = static_cast<BroadcastPlugin *>(command->programmes[i].first)->getProgram(command->programmes[i].second);
    if (item == nullptr) continue;
    item->setRecommendationsCount(0);
    const int sum = countOver(social, item);
    if (sum > 0) {
      item->setRecommendationsCount(sum);
      // A clip moves to the front only if it has at least one recommendation and the request named
      // the recommended playlist itself.
      if (command->playlist != nullptr && recommended != nullptr &&
          command->playlist->getId() == recommended->getId() && isClip(item))
        recommended->addClipToFront(static_cast<Clip *>(item));
    }
    if (!pause(kItemPauseMs)) return;
  }
}

void CeRecommendationUpdater::keepUnresolved(Plugin *streaming, Playlist *playlist, const std::string &url,
                                             int retrySeconds) {
  std::lock_guard<std::mutex> hold(mutex);
  unresolved.push_back(new UnclearClipUrl(static_cast<StreamingPlugin *>(streaming), playlist, url));
  // One timeout serves the whole batch. With a delay of 10 seconds, an address added 4 seconds
  // after the first is tried again after 6.
  if (!retryArmed) {
    retryTimer->addTimeout(CeTimer::now() + retrySeconds, nullptr);
    retryArmed = true;
  }
}
