// Base of catalogue plug-ins that receive broadcast television through a
// tuner: discovery, services and programmes, the recorder and the guide
// feeds, with helpers that announce progress and updates to the listeners.
#ifndef VIMBAL_BROADCAST_PLUGIN_H
#define VIMBAL_BROADCAST_PLUGIN_H

#include "vimbal/plugin.h"

#include <map>
#include <string>
#include <vector>

struct zemta_frequency_list;

class Device;
class Playlist;
class Program;
class Recorder;
class Service;
class Tag;

class VIMBAL_API BroadcastPlugin : public Plugin {
 public:
  enum DeliverySystem {
    DELIVERY_SYSTEM_ANY = 0,
    DELIVERY_SYSTEM_DVB_T = 1,
    DELIVERY_SYSTEM_DVB_C = 2,
    DELIVERY_SYSTEM_DVB_S = 3,
    DELIVERY_SYSTEM_ATSC = 4,
    DELIVERY_SYSTEM_ISDB_T = 5
  };

  BroadcastPlugin();
  virtual ~BroadcastPlugin();

  virtual void close();
  virtual PluginType getType() = 0;
  virtual bool init(const char *first, const char *second) = 0;
  virtual bool init();
  virtual Player *createPlayer(AvContent *content, void *window, PlayerListener *listener) = 0;
  virtual Player *createTeletextPlayer(AvContent *content, void *window, PlayerListener *listener) = 0;
  virtual Player *createSecondaryPlayer(AvContent *content, void *window, PlayerListener *listener) = 0;
  virtual bool destroySecondaryPlayer(Player *player) = 0;
  virtual void update() = 0;
  virtual void flush() = 0;

  using Plugin::search;
  virtual bool discoverFrequencies(zemta_frequency_list *frequencies, int protocol, DeliverySystem deliverySystem,
                                   bool replace) = 0;
  virtual bool discoverLocation(std::string location, int protocol, int deliverySystem, int replace) = 0;
  virtual bool discover_cancel() = 0;
  virtual bool discover(std::string locationFile, bool replace) = 0;
  virtual std::vector<Service *> getServices() = 0;
  virtual std::vector<Program *> getPrograms() = 0;
  virtual Program *getProgram(int id) = 0;
  virtual void search(Tag *tag);
  virtual std::vector<Program *> search(std::vector<std::string> words) = 0;
  virtual Recorder *getRecorder();
  virtual int getTimeshiftLength() = 0;
  // Marks the services that cannot play beside the listed ones (those
  // being recorded) as not playable; an empty list makes all playable.
  virtual void updatePlayableServices(std::vector<Service *> services) = 0;
  virtual void updateFavoritePlaylist(Playlist *playlist);
  virtual void allowUpdates();
  // Reception-location (country) names and their flag icons.
  virtual std::map<std::string, std::string> getLocationIcons() = 0;
  virtual std::vector<Program *> getProgramsWithTitles(std::vector<std::string> titles);
  virtual std::string getPreferredAudioLanguage();
  virtual std::string getPreferredSubtitleLanguage();
  virtual std::vector<Device *> getDevices();
  virtual void esgUpdateEnable(bool enable);
  virtual void openEsgDataFeeds();
  virtual void closeEsgDataFeeds();
  virtual void setServiceOrder(std::vector<Service *> order);
  // Readies the main player of a live item ahead of its start (a channel
  // change's start delay); false when it cannot. One at a time: the next
  // call, the next start or releasePreparedPlayer lets it go. Last in the
  // table, so that plug-ins built before them keep their slots.
  virtual bool preparePlayer(AvContent *content);
  virtual void releasePreparedPlayer();

 protected:
  // Each helper tells the listeners only in its state (4 for discovery, 3
  // for the others), under the plug-in mutex. The walk runs over a
  // snapshot, so a listener may remove itself during its call.
  void sendNotifyDiscover(Plugin *plugin, bool finished, bool successful, unsigned int progress,
                          unsigned int frequency, unsigned int found, std::vector<std::string> names);
  void sendNotifyStatistics(Plugin *plugin, unsigned int frequency, unsigned int bandwidth, bool locked,
                            unsigned char quality, unsigned char batteryLevel);
  void sendNotifyServiceUpdate(Plugin *plugin, std::vector<Service *> *services);
  void sendNotifyProgramUpdate(Plugin *plugin, Service *service, std::vector<Program *> *programs);
  void sendNotifyProgramStarted(Plugin *plugin, Service *service, Program *program);
  void sendNotifyProgramEnded(Plugin *plugin, Service *service, Program *program);
  void sendNotifyCurrentProgram(Plugin *plugin, Service *service, Program *program);

  // The services getServices answers, kept by the implementation.
  std::vector<Service *> services;
  std::vector<Program *> programs;
};

#endif
