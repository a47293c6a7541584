// Base class of the players that plug-ins create, and the listener that a
// player reports to.
#ifndef VIMBAL_PLAYER_H
#define VIMBAL_PLAYER_H

#include "vimbal/vimbal_export.h"
#include "vimbal/ce_timer.h"

#include <cstdint>
#include <string>
#include <vector>

class AvContent;
class Canvas;

// Picture record handed up from the player library; its receiver calls
// the release function once when done with the pixels.
// Field for field the head of the teletext library's picture record.
struct OvPic {
  uint32_t reserved0;
  void *reserved1;
  uint32_t *pixels;
  uint32_t reserved3;
  uint32_t width;
  uint32_t height;
  uint32_t reserved6;
  uint32_t reserved7;
  void (*release)(OvPic *picture);
};

enum CeTeletextPageCmd : int {
  TELETEXT_NEXT_PAGE = 0,
  TELETEXT_PREVIOUS_PAGE = 1,
  TELETEXT_NEXT_SUBPAGE = 2,
  TELETEXT_PREVIOUS_SUBPAGE = 3
};

class VIMBAL_API PlayerListener {
 public:
  PlayerListener();
  virtual ~PlayerListener();
  virtual void pictureReceived(OvPic *picture);
  virtual void playerStarted();
  virtual void playerError();
  virtual void playerStopped();
  virtual void playerBlocked();
  virtual void playerUnblocked();
  virtual void playerPlaying();
  virtual void playerBuffering();
};

class VIMBAL_API Player : public TimerListener {
 public:
  enum PlayerType { PLAYER_TYPE_DEFAULT = 0 };

  Player();
  virtual ~Player();

 private:
  virtual void timerExpired(CeTimer *timer, void *cookie);

 public:
  virtual PlayerType getType();
  virtual void setCanvas(Canvas *canvas);
  virtual Canvas *getCanvas();
  virtual bool start(bool timeShift) = 0;
  virtual bool stop() = 0;
  virtual bool pause(bool paused);
  virtual bool play();
  virtual bool setSize(unsigned int width, unsigned int height) = 0;
  virtual bool setVolume(unsigned char level) = 0;
  virtual unsigned char getVolume() = 0;
  virtual bool setMute(bool mute) = 0;
  // false: the picture is covered and need not be decoded or drawn; the
  // sound plays on. true (as made) shows it again. false when the player
  // cannot leave its picture out.
  virtual bool setVideoShown(bool shown);
  virtual bool isMuted() = 0;
  virtual std::vector<std::string> getAudioLanguages();
  virtual std::vector<std::string> getSubtitleLanguages();
  virtual std::string getSelectedAudioLanguage();
  virtual std::string getSelectedSubtitleLanguage();
  virtual void seek(unsigned int position);
  virtual void drag(unsigned int position);
  virtual unsigned int getDuration();
  virtual unsigned int getCurrentPos();
  virtual double getProgressRatio();
  virtual unsigned int bytesTotal();
  virtual unsigned int bytesLoaded();
  virtual unsigned int bytesStart();
  virtual unsigned int getBufferBegin();
  virtual unsigned int getBufferEnd();
  virtual bool setTeletextPage(unsigned int page, unsigned int subpage);
  virtual bool changeTeletextPage(CeTeletextPageCmd command);
  virtual AvContent *getContent();
  virtual void changeAudioLanguage(std::string language);
  virtual void changeSubtitleLanguage(std::string language);

  static Player *createPlayer(AvContent *content, void *window, PlayerListener *listener);
  static Player *createTeletextPlayer(AvContent *content, void *window, PlayerListener *listener);
  static Player *createSecondaryPlayer(AvContent *content, void *window, PlayerListener *listener);
  static bool destroySecondaryPlayer(Player *player);
  static PlayerType getPlayerType(AvContent *content);
  static int getStreamingFormatSupport();
  static int getStreamingTransportSupport();
  // Seconds between two resets of the idle timers, 30 unless changed
  // (tests shorten it); players made afterwards use it.
  static void setKeepAwakeInterval(int seconds);

  Player(const Player &) = delete;
  Player &operator=(const Player &) = delete;

 protected:
  void preventPowerSaving();

  AvContent *content;
  Canvas *canvas;
  unsigned int width;
  unsigned int height;
  CeTimer *keepAwakeTimer;
  std::string selectedAudioLanguage;
  std::string selectedSubtitleLanguage;
};

#endif
