// The broadcast plug-in: binds the middleware, the player layer and the
// recorder, offers the broadcast options and reads the reception
// locations.
#ifndef TERRACAST_BROADCAST_PLUGIN_IMPL_H
#define TERRACAST_BROADCAST_PLUGIN_IMPL_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "locations_xml_parser.h"
#include "programme_index.h"
#include "service_impl.h"
#include "vimbal/broadcast_plugin.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/ce_thread.h"
#include "vimbal/ce_timer.h"
#include "vimbal/vimbal.h"
#include "zemta/zemta.h"

class BCLocation;
class BroadcastPlayer;
class BroadcastProvider;
class BroadcastRecorder;
class Device;
class Playlist;
class ProgramChangedNotifier;
class ProgramImpl;
class ServiceImpl;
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

  // Fetches the guide of every visible service on a thread of its own.
  class ProgramUpdater : public CeThread {
   public:
    explicit ProgramUpdater(BroadcastPluginImpl *plugin);
    virtual ~ProgramUpdater();
    virtual void run(void *argument);
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return enabled; }
    bool isRunning() const { return running; }
    bool begin();
    // Disables the updater and waits for a pass under way.
    void finish();

   private:
    BroadcastPluginImpl *plugin;
    // Starts come from the middleware's thread, joins from the caller's:
    // the thread handle is touched by one at a time.
    std::mutex lifecycle;
    // Hands a request that came during a pass over to the running thread.
    std::mutex rerunLock;
    bool rerun = false;
    std::atomic<bool> running;
    std::atomic<bool> enabled;
  };

  struct PendingProgramUpdate {
    Service *service;
    std::vector<Program *> programs;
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
  virtual bool preparePlayer(AvContent *content);
  virtual void releasePreparedPlayer();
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
  virtual std::vector<Program *> getProgramsWithTitles(std::vector<std::string> titles);
  virtual std::vector<Device *> getDevices();
  virtual void setServiceOrder(std::vector<Service *> order);
  virtual void updateFavoritePlaylist(Playlist *playlist);
  virtual void allowUpdates();
  virtual std::string getPreferredAudioLanguage();
  virtual std::string getPreferredSubtitleLanguage();
  virtual void esgUpdateEnable(bool enable);
  virtual void closeEsgDataFeeds();

  // PluginListener: player news goes to every listener in every state.
  virtual void notifyPlayer(Plugin *plugin, bool first, bool second);
  // PluginListener: a programme report waits for the notification interval.
  virtual void notifyProgramUpdate(Plugin *plugin, Service *service, std::vector<Program *> *programs);
  // TimerListener
  virtual void timerExpired(CeTimer *timer, void *cookie);
  // PropertyListener
  virtual void propertyChanged(std::string key, std::string value);

  // Where player events go after the listeners: the broadcast players'
  // handler, once they exist.
  typedef void (*PlayerEventHandler)(uint32_t player, bool started, bool failed);
  static PlayerEventHandler playerEventHandler;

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

  // Discovery over the locations.
  bool discoverByLocation(std::string locationName, int protocol, int deliverySystem, bool replace);

  // Providers and services.
  bool loadProviders();
  bool mountMatchingProvider();
  bool activateProvider(BroadcastProvider *provider);
  void activateRecorder();
  std::vector<Service *> fetchServices();
  void refreshServices();
  void clearServices();
  bool isServiceKnown(unsigned int id);
  ServiceImpl *takeKnownService(unsigned int id);
  bool isServiceListed(Service *service);
  std::vector<int> getServiceTypes(const zemta_esg_object &object);
  static std::vector<Service *> removeDuplicateServices(std::vector<Service *> list);
  static bool compareServices(Service *a, Service *b);
  // In the order compareServices gives, each service's keys read once.
  static std::vector<Service *> sortServices(const std::vector<Service *> &list);
  std::vector<Service *> readServiceOrder(const std::vector<Service *> &list);
  static std::vector<Service *> orderServices(const std::string &text, const std::vector<Service *> &list);
  Service *findServiceByName(const std::string &serviceName, int networkId);
  std::string getAttributeString(const zemta_esg_object *object, uint32_t attribute);
  std::string serviceOrderPath() const;

  // Programmes.
  void startProgramUpdater();
  void updateAllServicePrograms();
  // A service's guide as one pass read it, its new programmes built aside.
  struct GuideRead {
    ServiceImpl *service = nullptr;
    std::vector<ServiceImpl::SeenEvent> events;
    std::vector<ProgramImpl *> added;
    std::vector<Program *> fresh;
    bool moved = false;
    bool cutShort = false;
  };
  // The reads not yet in the guide, and the ids of the programmes they made.
  struct GuideBatch {
    std::vector<GuideRead> reads;
    std::unordered_set<uint32_t> ids;
  };
  bool readServiceGuide(ServiceImpl *service, std::unordered_set<uint32_t> *madeInBatch, GuideRead *read);
  void applyGuideReads(GuideBatch *batch, bool recommending);
  void reportGuideRead(GuideRead *read, bool recommending);
  // The services whose events the middleware reports changed: their known
  // events are compared with the guide on the next pass.
  void noteChangedGuides(const zemta_event *event);
  bool takeGuideChange(ServiceImpl *service);
  // Services listed now but not before: their guides are compared on the
  // next pass. True when there are any.
  bool noteReturningGuides(const std::vector<Service *> &before);
  // Programme reports held back while their service was off the list get a
  // timeout again.
  void reportWaitingUpdates();
  void announceCurrentProgram(Service *service, Program *program);
  void announceProgramEnded(Service *service, Program *program);
  void announceProgramStarted(Service *service, Program *program);
  size_t getPendingUpdateCount();
  ProgramUpdater *getProgramUpdater() { return programUpdater; }
  uint32_t getReceiverCount() const { return receiverCount; }

  // Players, tuner sharing and the ESG data feed rotation.
  bool isClosingNow() { return isClosing(); }
  std::vector<Service *> getUnreachableServices(std::vector<Service *> inUse);
  std::vector<Service *> servicesOfRecordings();
  bool isUnreachable(const std::vector<Service *> &inUse, Service *service);
  void openEsgDataFeeds();
  void openNextEsgFeed();
  void rotateEsgFeed();
  bool isEsgFeedOpen();
  // The rotation starts on the feed timer's thread shortly after; safe from
  // any thread, the middleware's included.
  void startEsgRotation();
  // A started player keeps the rotation off the tuner until it lets go.
  void holdTunerFor(const void *player);
  void releaseTunerOf(const void *player);
  // How long the rotation stays on each multiplex.
  void setEsgFeedSeconds(int64_t seconds) { esgFeedSeconds = seconds; }
  size_t esgMultiplexCount();
  // A player going away stops being the main player.
  void forgetPlayer(Player *player);
  BroadcastPlayer *getMainPlayer();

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
  static void forwardPlayerEvent(uint32_t player, bool started, bool failed);
  void onReceiverOn(const zemta_event *event);
  void bringUpReceiversProvider();
  void takeUpPendingArrival();
  void onDiscoverFinished(const zemta_event *event);
  void finishDiscovery(const std::vector<std::string> &names);
  void onStatistics(const zemta_event *event);
  void rebuildLocationChoice();
  bool findServicesOf(BroadcastProvider *provider);
  BroadcastProvider *providerLike(BroadcastProvider *provider);
  void releaseProviders();
  void stopProgramWork();
  void forgetOldPrograms(ServiceImpl *service, int64_t now, std::vector<Program *> *fresh,
                         std::vector<ProgramImpl *> *gone);
  bool isProgramHeld(ProgramImpl *program);

  // A scan may end before discoverFrequencies has entered state 4: its end
  // then waits here for discoverFrequencies to handle.
  std::mutex discoveryStartLock;
  // Held while a discovery starts and while a finished one brings its
  // provider up: a discovery started on hearing of the last one's end
  // waits until that provider work is done, unless started from inside it.
  std::recursive_mutex discoveryWork;
  // Holds discoveryWork. The outermost holder, once it lets go, takes up a
  // receiver's arrival that came meanwhile: the thread delivering it may be
  // the one the holder waits on, so it never waits for the work itself.
  class DiscoveryWorkHold {
   public:
    explicit DiscoveryWorkHold(BroadcastPluginImpl *owner);
    ~DiscoveryWorkHold();
    DiscoveryWorkHold(const DiscoveryWorkHold &) = delete;
    DiscoveryWorkHold &operator=(const DiscoveryWorkHold &) = delete;

   private:
    BroadcastPluginImpl *plugin;
  };
  int discoveryWorkDepth = 0;  // under discoveryWork
  std::atomic<bool> arrivalPending{false};
  bool discoveryStarting = false;
  bool discoveryEndedEarly = false;
  std::vector<std::string> earlyNames;
  // Counts the discoveries the middleware accepted.
  std::atomic<unsigned int> discoveryGeneration{0};
  CeMutex closingMutex;
  CeMutex serviceMutex;
  CeMutex pendingMutex;
  CeMutex discoveryMutex;
  LocationsXmlParser locationParser;
  bool closing;
  BroadcastRecorder *recorder;
  zemta_handle handle;
  bool servicesValid;
  std::atomic<bool> receiverPresent;
  std::atomic<int> receiverCount;
  std::atomic<uint32_t> receiverProtocol;
  std::atomic<uint32_t> receiverDeliverySystem;
  BroadcastProvider *activeProvider;
  BroadcastProvider *matchedProvider;
  std::vector<BroadcastProvider *> providers;
  std::vector<ServiceImpl *> allServices;
  // Services the middleware stopped listing, kept for those pointing at them.
  std::vector<ServiceImpl *> unlistedServices;
  ProgrammeIndex programIndex;
  std::list<PendingProgramUpdate> pendingUpdates;
  // Reports put back while their service was off the list, without a timeout.
  size_t heldReports = 0;
  CeMutex guideChangeMutex;
  std::set<unsigned int> changedGuides;
  bool allGuidesChanged = false;
  // Set by the updater for a pass that compares every service.
  bool recheckingAllGuides = false;
  ProgramUpdater *programUpdater;
  ProgramChangedNotifier *programNotifier;
  Playlist *favoritePlaylist;
  std::vector<Device *> devices;
  zemta_device *deviceRecords;
  std::string dataDirectory;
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
  // Set by requests on the GUI thread and by receiver events on the
  // middleware's.
  std::atomic<BCLocation *> selectedLocation;
  std::vector<std::string> scanLanguages;

  // The main player (not owned), the players holding the tuner and the ESG
  // feed rotation, under esgMutex. No middleware call is made under it, and
  // no other lock is taken under it but the feed timer's.
  void closeOpenEsgFeed();
  bool takeOpenEsgFeed(zemta_esg_object *feed);
  void waitForEsgTurn(std::unique_lock<std::mutex> &hold);
  void beginEsgRotation();
  bool activeProviderRecord(zemta_provider *record);
  void armFeedTimer(int64_t due);
  void retireFeedTimer();
  std::mutex esgMutex;
  BroadcastPlayer *mainPlayer = nullptr;
  std::set<const void *> tunerHolders;
  bool esgRotating = false;
  // The provider the rotation reads its multiplexes from, taken when it starts.
  zemta_provider esgProvider{};
  bool esgHasProvider = false;
  // One feed per multiplex, in the order of the provider's services.
  std::vector<zemta_esg_object> esgMultiplexFeeds;
  int esgIndex = -1;
  zemta_esg_object esgOpenFeed{};
  bool esgFeedOpen = false;
  // A turn's middleware calls are under way; players taking the tuner and
  // the rotation's stop wait for them to end.
  bool esgTurning = false;
  std::condition_variable esgTurnEnded;
  std::atomic<int64_t> esgFeedSeconds{30};
  bool feedTimerGone = false;
};

#endif
