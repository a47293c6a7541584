// The broadcast plug-in: binds the middleware, the player layer and the
// recorder, offers the broadcast options and reads the reception
// locations.
#ifndef TERRACAST_BROADCAST_PLUGIN_IMPL_H
#define TERRACAST_BROADCAST_PLUGIN_IMPL_H

#include <map>
#include <string>
#include <vector>

#include "locations_xml_parser.h"
#include "vimbal/broadcast_plugin.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/ce_timer.h"
#include "vimbal/vimbal.h"
#include "zemta/zemta.h"

class BCLocation;
class BroadcastRecorder;
class CeRecommendationUpdater;
class Option;

class BroadcastPluginImpl : public BroadcastPlugin, public PluginListener, public TimerListener, public PropertyListener {
 public:
  class BroadcastOptionListener : public OptionListener {
   public:
    explicit BroadcastOptionListener(BroadcastPluginImpl *plugin);
    virtual ~BroadcastOptionListener();
    virtual void optionChanged(Option *option);

   private:
    BroadcastPluginImpl *plugin;
  };

  // The one object of the process, made at the first call.
  static BroadcastPluginImpl *instance();

  BroadcastPluginImpl();
  virtual ~BroadcastPluginImpl();

  // Plugin
  virtual void close();
  virtual PluginType getType();
  virtual std::string getName();
  virtual std::string getId();
  virtual bool init(const char *dataDirectory, const char *libraryDirectory);
  virtual bool init();
  virtual std::vector<OptionGroup *> &getOptions();
  virtual Player *createPlayer(AvContent *content, void *window, PlayerListener *listener);
  virtual Player *createTeletextPlayer(AvContent *content, void *window, PlayerListener *listener);
  virtual Player *createSecondaryPlayer(AvContent *content, void *window, PlayerListener *listener);
  virtual bool destroySecondaryPlayer(Player *player);
  virtual void update();
  virtual void flush();

  // BroadcastPlugin
  using BroadcastPlugin::search;
  virtual bool discoverFrequencies(zemta_frequency_list *frequencies, int protocol, DeliverySystem deliverySystem,
                                   bool replace);
  virtual bool discoverLocation(std::string location, int protocol, int deliverySystem, int replace);
  virtual bool discover_cancel();
  virtual bool discover(std::string locationName, bool replace);
  virtual std::vector<Service *> getServices();
  virtual std::vector<Program *> getPrograms();
  virtual Program *getProgram(int id);
  virtual std::vector<Program *> search(std::vector<std::string> words);
  virtual Recorder *getRecorder();
  virtual int getTimeshiftLength();
  virtual void updatePlayableServices(std::vector<Service *> services);
  virtual std::map<std::string, std::string> getLocationIcons();
  virtual std::string getPreferredAudioLanguage();
  virtual std::string getPreferredSubtitleLanguage();
  virtual void esgUpdateEnable(bool enable);
  virtual void closeEsgDataFeeds();

  // PluginListener: player news goes to every listener in every state.
  virtual void notifyPlayer(Plugin *plugin, bool first, bool second);
  // TimerListener
  virtual void timerExpired(CeTimer *timer, void *cookie);
  // PropertyListener
  virtual void propertyChanged(std::string key, std::string value);

  // The middleware's client callback for every registered event.
  static void onZemtaEvent(const zemta_event *event, void *user);

  void onOptionChanged(Option *option);
  void setMiddlewareProperty(const std::string &optionId, const std::string &value);
  std::string getMiddlewareProperty(uint32_t propertyId);

  // Reception locations and scan configuration.
  std::vector<std::string> loadLocationFiles();
  void addLocationsFromFile(const std::string &path);
  static bool compareLocationNames(const std::string &a, const std::string &b);
  bool readScanConfig(const std::string &path);
  static std::vector<std::string> getLanguageCodes();

  // Read-only views for the driver and the tests.
  const std::vector<BCLocation *> &getLocations() const { return locations; }
  const std::vector<std::string> &getLocationNames() const { return locationNames; }
  const std::vector<std::string> &getScanLanguages() const { return scanLanguages; }
  BCLocation *getSelectedLocation() const { return selectedLocation; }
  zemta_handle getMiddlewareHandle() const { return handle; }
  unsigned int getFlushCount() const { return flushCount; }
  LocationsXmlParser &getLocationParser() { return locationParser; }

 private:
  void dispatch(const zemta_event *event);
  bool isClosing();
  void buildOptionGroup(const std::string &libraryDirectory);
  Option *makeOption(OptionType type, OptionCategory category, const char *id, const char *description);
  void addLanguageOptions(OptionGroup *group, const std::string &libraryDirectory);
  void addLocationOption(OptionGroup *group);
  void writeUnsetHideProperties();
  void releaseLocations();
  void selectLocationNamed(const std::string &name);

  CeMutex closingMutex;
  CeMutex serviceMutex;
  CeMutex pendingMutex;
  CeMutex discoveryMutex;
  LocationsXmlParser locationParser;
  bool closing;
  BroadcastRecorder *recorder;
  zemta_handle handle;
  bool servicesValid;
  bool receiverPresent;
  int receiverCount;
  uint32_t receiverProtocol;
  uint32_t receiverDeliverySystem;
  zemta_provider *activeProvider;
  zemta_provider *matchedProvider;
  int64_t notificationDue;
  bool subtitlesEnabled;
  int timeshiftLength;
  unsigned int flushCount;
  CeTimer *notificationTimer;
  CeTimer *feedTimer;
  CeRecommendationUpdater *recommendationUpdater;
  BroadcastOptionListener *optionListener;
  Option *hideRadioOption;
  Option *hideProtectedOption;
  Option *audioLanguageOption;
  Option *subtitleLanguageOption;
  Option *locationOption;
  // Every location read, in parse order.
  std::vector<BCLocation *> locations;
  std::vector<std::string> locationNames;
  std::map<std::string, std::string> locationIcons;
  BCLocation *selectedLocation;
  std::vector<std::string> scanLanguages;
};

#endif
