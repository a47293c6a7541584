// Keeps the recommendation counts of one plug-in's items current from the
// social-media plug-ins, and turns clips recommended there into entries of
// the recommended playlist. Work runs on a thread of its own, one queued
// command after another.
#ifndef VIMBAL_RECOMMENDATION_UPDATER_H
#define VIMBAL_RECOMMENDATION_UPDATER_H

#include "vimbal/av_content.h"
#include "vimbal/ce_thread.h"
#include "vimbal/ce_timer.h"
#include "vimbal/social_media_plugin.h"
#include "vimbal/vimbal_export.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class Playlist;
class Recommender;
class UnclearClipUrl;

struct RecommendationCommand {
  Plugin *plugin;
  int type;
  std::vector<Recommender *> recommendations;
  std::vector<AvContent *> items;
  Playlist *playlist;
  // Programmes of a broadcast plug-in travel as their plug-in and id (their
  // item is null): a rescan may delete them while the work pauses.
  std::vector<std::pair<Plugin *, int>> programmes = {};
};

class VIMBAL_API CeRecommendationUpdater : public CeThread, public SocialMediaPluginListener, public TimerListener {
 public:
  CeRecommendationUpdater(Plugin *plugin, AvContent::AvType type);
  virtual ~CeRecommendationUpdater();

  bool Start();
  bool Stop();
  bool IsStarted();
  // Replaces all queued work by a recount of the items (all of the served
  // plug-in's when empty); false when not started. The caller keeps the
  // items alive until the work is done or dropped.
  bool updateContentRecommendations(std::vector<AvContent *> items, Playlist *playlist);

  virtual void notifyRecommendationsFetched(Plugin *plugin, std::vector<Recommender *> recommendations);
  virtual void notifyUserLoggedIn(Plugin *plugin, std::string userId, std::string userName);
  virtual void notifyUserLoggedOut(Plugin *plugin, std::string userId);
  virtual void timerExpired(CeTimer *timer, void *cookie);
  virtual void run(void *plugin);

  // Seconds after which unresolved clip addresses are tried again, after a
  // full update and after fetched recommendations.
  static constexpr int kRetryAfterUpdate = 30;
  static constexpr int kRetryAfterFetch = 60;

  CeRecommendationUpdater(const CeRecommendationUpdater &) = delete;
  CeRecommendationUpdater &operator=(const CeRecommendationUpdater &) = delete;

 private:
  void clearPending();
  void destroyCommand(RecommendationCommand *command);
  void registerWithSocialPlugins(const std::vector<Plugin *> &social, bool on);
  void execute(Plugin *served, RecommendationCommand *command);
  void updateAll(Plugin *served);
  void applyRecommendations(Plugin *served, RecommendationCommand *command);
  void updateItems(RecommendationCommand *command);
  void keepUnresolved(Plugin *streaming, Playlist *playlist, const std::string &url, int retrySeconds);
  int countOver(const std::vector<Plugin *> &social, AvContent *item);
  // Waits the milliseconds unless the updater stops first; false then.
  bool pause(unsigned int ms);
  bool isRunning();

  std::deque<RecommendationCommand *> queue;
  std::condition_variable wakeup;
  std::mutex mutex;
  std::vector<UnclearClipUrl *> unresolved;
  bool started;
  CeTimer *retryTimer;
  bool retryArmed;
  bool workerEnded;
  // Serialises Start, Stop and the destructor, which join the worker.
  std::mutex lifecycle;
};

#endif
