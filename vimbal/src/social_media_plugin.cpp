#include "vimbal/social_media_plugin.h"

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

void SocialMediaPlugin::addSocialMediaPluginListener(SocialMediaPluginListener *listener) {
  if (listener == nullptr) return;
  socialListeners.push_back(listener);
}

void SocialMediaPlugin::removeSocialMediaPluginListener(SocialMediaPluginListener *listener) {
  if (listener == nullptr) return;
  auto it = std::find(socialListeners.begin(), socialListeners.end(), listener);
  if (it != socialListeners.end()) socialListeners.erase(it);
}
