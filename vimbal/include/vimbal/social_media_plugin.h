// Base of plug-ins that post recommendations to a social network and
// receive its messages, and their listener.
#ifndef VIMBAL_SOCIAL_MEDIA_PLUGIN_H
#define VIMBAL_SOCIAL_MEDIA_PLUGIN_H

#include "vimbal/av_content.h"
#include "vimbal/ce_timer.h"
#include "vimbal/plugin.h"

#include <functional>
#include <string>
#include <vector>

class Message;
class MessagePostStatus;
class Recommender;

class VIMBAL_API SocialMediaPluginListener : public PluginListener {
 public:
  explicit SocialMediaPluginListener(AvContent::AvType type = AvContent::AV_TYPE_NONE);
  virtual ~SocialMediaPluginListener();
  // The messages and recommenders become the listener's.
  virtual void notifyMessagesReceived(Plugin *plugin, std::vector<Message *> messages);
  virtual void notifyStatusUpdated(Plugin *plugin, MessagePostStatus *status);
  virtual void notifyRecommendationsFetched(Plugin *plugin, std::vector<Recommender *> recommenders);
  virtual void notifyLoginFirstStepCompleted(Plugin *plugin, std::string text, bool success);
  virtual void notifyUserLoggedIn(Plugin *plugin, std::string userId, std::string userName);
  virtual void notifyUserLoggedOut(Plugin *plugin, std::string userId);
  // The code the user obtained at the address; "" by default.
  virtual std::string obtainUserAuthorization(std::string url);
  virtual void setAvType(AvContent::AvType type);
  virtual AvContent::AvType getAvType();

 private:
  AvContent::AvType avType;
};

class VIMBAL_API SocialMediaPlugin : public Plugin, public TimerListener {
 public:
  SocialMediaPlugin();
  virtual ~SocialMediaPlugin();
  virtual bool configure(CeProperties *settings);
  virtual PluginType getType();

  virtual bool sendRecommendation(AvContent *item, std::string text) = 0;
  virtual bool sendComment(Message *message) = 0;
  virtual bool sendStatus(Message *message) = 0;
  virtual std::string getUserId();
  virtual std::string getUserImage();
  virtual std::string getUserName();
  virtual std::vector<Message *> receiveMessages();
  virtual bool isAvailable() = 0;
  // The two login steps: a user text, then the code the user obtained.
  virtual bool startLogin(std::string text) = 0;
  virtual bool finalizeLogin(std::string code) = 0;
  virtual bool logout() = 0;
  // The caller owns the recommenders returned.
  virtual std::vector<Recommender *> getRecommendations(AvContent::AvType type, int first, std::string second) = 0;
  virtual int countRecommendations(AvContent *item, int first, std::string second) = 0;
  virtual std::vector<Recommender *> getRecommenders(AvContent *item, int first, std::string second) = 0;
  virtual void fetchRecommendations() = 0;
  virtual void fetchMessages() = 0;

  virtual void timerExpired(CeTimer *timer, void *cookie) = 0;

  void addSocialMediaPluginListener(SocialMediaPluginListener *listener);
  void removeSocialMediaPluginListener(SocialMediaPluginListener *listener);

 protected:
  CeTimer *getTimer() { return timer; }
  // Calls each listener under the plug-in mutex, so that a removal waits for
  // a call in flight; one removed meanwhile is skipped.
  void notifySocialListeners(const std::function<void(SocialMediaPluginListener *)> &call);
  size_t socialListenerCount();

  std::vector<Message *> messages;
  // Guarded by the plug-in mutex.
  std::vector<SocialMediaPluginListener *> socialListeners;
  CeTimer *timer;
};

#endif
