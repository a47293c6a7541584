// Teletext of a broadcast service: the layer renders the asked page into
// pictures that go to the listener.
#ifndef TERRACAST_BROADCAST_TELETEXT_PLAYER_H
#define TERRACAST_BROADCAST_TELETEXT_PLAYER_H

#include <cstdint>
#include <vector>

#include "vimbal/ce_mutex.h"
#include "vimbal/player.h"
#include "zemta/zemta.h"

class BroadcastPluginImpl;

class BroadcastTeletextPlayer : public Player {
 public:
  BroadcastTeletextPlayer(BroadcastPluginImpl *plugin, AvContent *item, void *window, PlayerListener *listener);
  virtual ~BroadcastTeletextPlayer();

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
  virtual bool setTeletextPage(unsigned int page, unsigned int subpage);
  virtual bool changeTeletextPage(CeTeletextPageCmd command);
  virtual void changeAudioLanguage(std::string language);
  virtual void changeSubtitleLanguage(std::string language);
  // Passes the picture to the registered listeners, or releases it when there are none.
  virtual void deliverPicture(OvPic *picture);

  uint32_t getHandle() const { return handle; }

 private:
  // Static because the layer calls it through a plain function pointer; user carries the player.
  static void onPicture(void *picture, void *user);
  std::vector<zemta_esg_object> itemFeeds();

  // Not deleted here. When null, start fails and stop skips the tuner release.
  BroadcastPluginImpl *plugin;
  // The layer's player, destroyed with this object; 0 when there is none.
  uint32_t handle;
  void *window;
  // Read and cleared under lock once pictures can arrive.
  std::vector<PlayerListener *> pictureListeners;
  CeMutex lock;
  // Filled by start, emptied by stop.
  std::vector<zemta_esg_object> teletextFeeds;
  // True only between a successful start and the next stop.
  bool started;
};

#endif
