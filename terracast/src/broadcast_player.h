// Live services, programmes and recordings through the player layer: the
// feeds chosen by kind and language, the shared volume and mute, feed
// changes of the playing service and parental blocking.
#ifndef TERRACAST_BROADCAST_PLAYER_H
#define TERRACAST_BROADCAST_PLAYER_H

#include <cstdint>
#include <string>
#include <vector>

#include "vimbal/ce_mutex.h"
#include "vimbal/option.h"
#include "vimbal/player.h"
#include "vimbal/plugin.h"
#include "zemta/zemta.h"

class BroadcastPluginImpl;
class Program;
class Service;

class BroadcastPlayer : public Player {
 public:
  class PlayerPluginListener : public PluginListener {
   public:
    explicit PlayerPluginListener(BroadcastPlayer *player) : player(player) {}
    virtual void notifyProgramStarted(Plugin *plugin, Service *service, Program *program);
    virtual void notifyCurrentProgram(Plugin *plugin, Service *service, Program *program);
    virtual void notifyProgramEnded(Plugin *plugin, Service *service, Program *program);

   private:
    BroadcastPlayer *player;
  };

  class PlayerOptionListener : public OptionListener {
   public:
    explicit PlayerOptionListener(BroadcastPlayer *player) : player(player) {}
    virtual void optionChanged(Option *option);

   private:
    BroadcastPlayer *player;
  };

  BroadcastPlayer(BroadcastPluginImpl *plugin, AvContent *item, void *window, PlayerListener *listener,
                  bool subtitlesEnabled, bool secondary);
  virtual ~BroadcastPlayer();

  virtual void setCanvas(Canvas *canvas);
  virtual Canvas *getCanvas();
  virtual bool start(bool timeShift);
  virtual bool stop();
  virtual bool pause(bool paused);
  virtual bool setSize(unsigned int width, unsigned int height);
  virtual bool setVolume(unsigned char level);
  virtual unsigned char getVolume();
  virtual bool setMute(bool mute);
  virtual bool isMuted();
  virtual bool setVideoShown(bool shown);
  virtual std::vector<std::string> getAudioLanguages();
  virtual std::vector<std::string> getSubtitleLanguages();
  // Read under the player's lock: a PMT change re-selects on the
  // middleware's thread.
  virtual std::string getSelectedAudioLanguage();
  virtual std::string getSelectedSubtitleLanguage();
  virtual void seek(unsigned int position);
  virtual unsigned int getDuration();
  virtual unsigned int getCurrentPos();
  virtual unsigned int getBufferBegin();
  virtual unsigned int getBufferEnd();
  virtual void changeAudioLanguage(std::string language);
  virtual void changeSubtitleLanguage(std::string language);
  virtual void deliverPicture(OvPic *picture);

  void enableSubtitles(bool enabled);
  uint32_t getHandle() const { return handle; }
  bool isSecondary() const { return secondary; }
  bool isBlocked() const { return blocked; }
  bool isStarted();

  // Stops every player of the item and leaves it without one: called
  // before the item is deleted.
  static void releaseContent(AvContent *item);
  // Opens the item's picture and sound ahead of its start through the
  // player layer; false when nothing is opened.
  static bool prepare(BroadcastPluginImpl *plugin, AvContent *item);
  // The plug-in's event dispatcher hands the layer's state events here.
  static void onPlayerEvent(uint32_t handle, bool started, bool failed);
  // Event 24 for every started player; one registration for all of them.
  static void onFeedsChanged(const zemta_event *event, void *user);
  // Whether the feeds-changed callback is registered (tests).
  static bool isFeedsCallbackRegistered();

  // The first feed of the kind, preferring the language (or its
  // bibliographic form); an empty feed (type 0) when there is none.
  static zemta_esg_object selectFeed(BroadcastPluginImpl *plugin, const std::vector<zemta_esg_object> &feeds,
                                     const std::string &language, int kind);
  static int feedKind(const zemta_esg_object &feed);

 private:
  std::vector<zemta_esg_object> itemFeeds();
  void checkProgramBlocked(Service *service, Program *program);
  void checkProgramUnblocked(Service *service);
  void parentalControlChanged(Option *option);
  void listenToParentalControl();
  void applyStoredVolume();
  std::vector<std::string> languagesOfKinds(std::initializer_list<int> kinds);
  std::string languageOf(const zemta_esg_object &feed);
  bool swapFeed(zemta_esg_object *slot, const zemta_esg_object &feed);
  bool isRegisteredListener();
  PlayerListener *registeredListener();
  // Clears the played item's playing mark when the layer ends its playback.
  static void markContentStopped(uint32_t handle);
  Service *playedService();
  // The programme an item stands for now: itself, or a service's current one.
  static Program *currentProgramOf(AvContent *item);
  unsigned int finishedRecordingLength(AvContent *item);

  BroadcastPluginImpl *plugin;
  uint32_t handle;
  void *window;
  std::vector<PlayerListener *> pictureListeners;
  CeMutex lock;
  zemta_esg_object audioFeed;
  zemta_esg_object subtitleFeed;
  zemta_esg_object videoFeed;
  bool secondary;
  unsigned int lastPosition;
  unsigned int lastBufferEnd;
  unsigned int itemDuration;
  // The stored length of the finished recording played; 0 otherwise.
  unsigned int recordedLength = 0;
  uint8_t volume;
  unsigned int bufferMargin;
  bool subtitlesEnabled;
  bool started;
  bool blocked;
  // The programme last announced blocked.
  Program *blockedProgram = nullptr;
  Option *parentalControlOption;
  // Every parental-control option the listener was added to.
  std::vector<Option *> listenedOptions;
  bool registered;
  PlayerPluginListener *pluginListener;
  PlayerOptionListener *optionListener;
};

#endif
