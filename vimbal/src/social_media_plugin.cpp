/*
 * Keeps a list of social media listeners, passes events to them, and supplies neutral answers for
 * the plug-in operations. The listener callbacks are empty here, so a subclass defines just those
 * it wants. Adding, removing, counting and notifying take pluginMutex, which guards
 * socialListeners. A timer made in the constructor reports to the plug-in and goes with it.
 */
#include "vimbal/social_media_plugin.h"

#include "item_lock.h"

#include <algorithm>

SocialMediaPluginListener::SocialMediaPluginListener(AvContent::AvType type) : avType(type) {}
SocialMediaPluginListener::~SocialMediaPluginListener() = default;
void SocialMediaPluginListener::notifyMessagesReceived(Plugin *, std::vector<Message *>) {}
void SocialMediaPluginListener::notifyStatusUpdated(Plugin *, MessagePostStatus *) {}
void SocialMediaPluginListener::notifyRecommendationsFetched(Plugin *, std::vector<Recommender *>) {}
void SocialMediaPluginListener::notifyLoginFirstStepCompleted(Plugin *, std::string, bool) {}
void SocialMediaPluginListener::notifyUserLoggedIn(Plugin *, std::string, std::string) {}
void SocialMediaPluginListener::notifyUserLoggedOut(Plugin *, std::string) {}
std::string SocialMediaPluginListener::obtainUserAuthorization(std::string) { return ""; }
void SocialMediaPluginListener::setAvType(AvContent::AvType type) { avType = type; }
AvContent::AvType SocialMediaPluginListener::getAvType() { return avType; }

SocialMediaPlugin::SocialMediaPlugin() : timer(new CeTimer()) { timer->addTimerListener(this); }

// The timer has this object as a listener, so it is stopped and deleted before the plug-in's
// members go.
SocialMediaPlugin::~SocialMediaPlugin() {
  timer->stop();
  delete timer;
}

bool SocialMediaPlugin::configure(CeProperties *) { return true; }
Plugin::PluginType SocialMediaPlugin::getType() { return PLUGIN_TYPE_SOCIAL_MEDIA; }

// Bodies a concrete plug-in may call for the three send operations.
bool SocialMediaPlugin::sendRecommendation(AvContent *, std::string) { return true; }
bool SocialMediaPlugin::sendComment(Message *) { return true; }
bool SocialMediaPlugin::sendStatus(Message *) { return true; }

std::string SocialMediaPlugin::getUserId() { return ""; }
std::string SocialMediaPlugin::getUserImage() { return ""; }
std::string SocialMediaPlugin::getUserName() { return ""; }
std::vector<Message *> SocialMediaPlugin::receiveMessages() { return messages; }

// Duplicates are kept: a listener added twice is called twice, and each removal takes out one
// entry, the earliest.
void SocialMediaPlugin::addSocialMediaPluginListener(SocialMediaPluginListener *listener) {
  if (listener == nullptr) return;
  ItemLock lock(pluginMutex);
  socialListeners.push_back(listener);
}

void SocialMediaPlugin::removeSocialMediaPluginListener(SocialMediaPluginListener *listener) {
  if (listener == nullptr) return;
  ItemLock lock(pluginMutex);
  auto it = std::find(socialListeners.begin(), socialListeners.end(), listener);
  if (it != socialListeners.end()) socialListeners.erase(it);
}

// The callbacks run with pluginMutex held. Removal by another thread waits until the round is
// over; removal inside a callback locks the mutex again on the same thread.
void SocialMediaPlugin::notifySocialListeners(const std::function<void(SocialMediaPluginListener *)> &call) {
  ItemLock lock(pluginMutex);
  // A listener may remove itself (or another) in its call.
  const std::vector<SocialMediaPluginListener *> snapshot = socialListeners;
  // The second look at the live list skips listeners that have gone since the copy: if A removes B
  // in its call, B is not called. One added meanwhile waits for the next round.
  for (SocialMediaPluginListener *listener : snapshot)
    if (std::find(socialListeners.begin(), socialListeners.end(), listener) != socialListeners.end()) call(listener);
}

size_t SocialMediaPlugin::socialListenerCount() {
  ItemLock lock(pluginMutex);
  return socialListeners.size();
}
