// The catalogue engine: one object per process through which the host
// application and the plug-ins reach what is global to the catalogue.
#ifndef VIMBAL_VIMBAL_H
#define VIMBAL_VIMBAL_H

#include "vimbal/vimbal_export.h"
#include "vimbal/option.h"
#include "vimbal/plugin.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct pemu_db;

class AudienceMonitor;
class AvContent;
class CeMutex;
class Clip;
class LiveStream;
class LogoUpdater;
class OptionHandler;
class ParentalControlOption;
class Playlist;
class Pool;
class Program;
class Provider;
class Service;
class Tag;
class Updater;

class VIMBAL_API PropertyListener {
 public:
  PropertyListener();
  virtual ~PropertyListener();
  virtual void propertyChanged(std::string key, std::string value) = 0;
};

class VIMBAL_API Vimbal {
  friend class Clip;
  friend class Program;

 public:
  enum poolType : int { CLIP_POOL = 2, PLAYLIST_POOL = 3 };

  struct AvProperties {
    std::string first;
    std::string second;
    std::string third;
    std::string fourth;
  };

  class CeOptionListener : public OptionListener {
   public:
    explicit CeOptionListener(Vimbal *engine);
    virtual ~CeOptionListener();
    virtual void optionChanged(Option *option);

   private:
    Vimbal *engine;
  };

  // Start-up and shutdown.
  static Vimbal *getInstance();
  static Vimbal *getInstance(const char *libraryDirectory, const char *dataDirectory,
                             std::string defaultEsgLanguage);
  // The engine if one exists; never makes one (for callers that only read).
  static Vimbal *existingInstance();
  // Closes an engine that was not closed, then destroys it.
  static void freeInstance();
  // Stores the options, closes the resource cache, the plug-ins and the
  // tags, then the database. Callers drop their items before it.
  void close();
  const std::vector<Plugin *> getPlugins();
  const std::vector<Plugin *> getPlugins(const char *libraryDirectory, const char *dataDirectory);
  const std::vector<Plugin *> getPluginsOfType(Plugin::PluginType type);
  const Plugin *findPlugin(std::string id);
  void update();
  void flush();
  void cancelAll();
  void loadPluginOptions();
  void addOptionGroup(OptionGroup *group);
  void loadOptionValues(OptionGroup *group);
  std::vector<OptionGroup *> *getOptions();
  // False when the options could not be saved.
  bool storeOptionValues();
  bool getParentalControlStatus(int *age);
  // Texts for the viewer about stored data that could not be read back
  // (parental control reset to its strictest setting, for one).
  std::vector<std::string> getStoreNotices();
  // The parental PIN, kept only as a salted SHA-256 in the system
  // properties; "5906" until one is set. A new PIN is 4 to 8 digits.
  // After kPinFreeTries wrong PINs in a row every further try waits, first
  // kPinFirstWaitSeconds, doubling with each wrong PIN up to
  // kPinLongestWaitSeconds; the count survives a restart and a right PIN
  // clears it. While waiting every PIN is refused unchecked.
  bool checkParentalPin(const std::string &pin);
  bool setParentalPin(const std::string &oldPin, const std::string &newPin);
  // Seconds until the next PIN is checked; 0 when one may be tried now.
  int parentalPinWaitSeconds();
  static constexpr int kPinFreeTries = 3;
  static constexpr int kPinFirstWaitSeconds = 30;
  static constexpr int kPinLongestWaitSeconds = 3600;
  // The wall clock of the PIN's waits, in seconds; null: the system's.
  static void setPinClock(int64_t (*now)());
  AudienceMonitor *getAudienceMonitor();
  Pool *createPool(Plugin *plugin, poolType type);
  void flushPools(bool closing);
  static void setDebug(bool enable, bool second);
  static std::string getVersionString();
  void setDefaultHomescreenUrl(std::string url);
  std::string getDefaultHomescreenUrl();
  void setDefaultHomescreenId(std::string id);
  std::string getDefaultHomescreenId();

  // Properties.
  bool setProperty(std::string key, std::string value);
  bool initializeProperty(const std::string &key, const std::string &value);
  std::string getProperty(std::string key);
  std::string getSystemProperty(std::string key);
  void addPropertyListener(std::string key, PropertyListener *listener);
  // Drops every registration of the listener; a plug-in calls it before it
  // goes away.
  void removePropertyListener(PropertyListener *listener);

  // Catalogue queries.
  const std::vector<Service *> getServices(std::vector<Plugin *> plugins, std::vector<std::string> tags);
  Service *getFirstService();
  std::vector<Service *> sortServices(std::vector<Service *> services, bool unused, bool radioLast);
  Playlist *getPlaylist(std::string id);
  const std::vector<Playlist *> getPlaylists(std::vector<Plugin *> plugins, std::vector<std::string> tags);
  std::vector<Playlist *> getPlaylists(std::vector<Tag *> tags);
  const std::vector<LiveStream *> getLiveStreams(std::vector<Plugin *> plugins, std::vector<std::string> tags);
  std::vector<Tag *> getTags(std::string prefix);
  std::vector<Tag *> getCatalogs();
  std::vector<Tag *> getProviders();
  std::vector<Provider *> getProviderObjects();
  Service *getLastShownService();
  void setLastShownService(Service *service);
  Playlist *getLastShownPlaylist();
  void setLastShownPlaylist(Playlist *playlist);
  Clip *getLastShownClip();
  void setLastShownClip(Clip *clip);
  std::string createFriendlyUri(std::string uri);
  Updater *getUpdater();
  LogoUpdater *getLogoUpdater();
  AvProperties getProperties();
  void notifyFileSizeChanged(std::string path);

  // Favourites, reminders, time and language codes.
  std::vector<Program *> getFavoritePrograms();
  void dbInsertReminder(AvContent *item, bool on);
  void dbDeleteAvcontent(unsigned int contentId);
  std::vector<AvContent *> *updateReminders(Plugin *plugin);
  // Restores the stored reminders among these programmes of the plug-in,
  // as a guide arrives.
  std::vector<AvContent *> *updateReminders(Plugin *plugin, const std::vector<Program *> &programs);
  void removeReminders(Plugin *plugin);
  bool isReminder(AvContent *item);
  int64_t getTimeI(bool unused);
  std::string getTime(bool unused);
  void setDemoTime(std::string time);
  static std::string getIso6392bFromIso6392t(std::string code);

  // Address of the portal server, ending in "/v3/"; the base of the
  // default images. The engine sets it at start from VIMBAL_URL_PORTAL, as
  // it sets "system.url.logos" and "system.url.update" from
  // VIMBAL_URL_LOGOS and VIMBAL_URL_UPDATE.
  std::string getPortalUrl();

  Vimbal(const Vimbal &) = delete;
  Vimbal &operator=(const Vimbal &) = delete;

 private:
  Vimbal();
  ~Vimbal();

  bool setSystemProperty(std::string key, std::string value);
  bool pinMatches(const std::string &pin);
  void openDatabase(std::string dataDirectory);
  void closeDatabase();
  // One statement sequence and its save under the database lock; the
  // listeners are told after the lock is released.
  bool writeProperty(const char *table, const std::string &key, const std::string &value);
  std::string readProperty(const char *table, const std::string &key);
  void notifyPropertyListeners(const std::string &key, const std::string &value);
  void storeServerAddresses();
  void createOptionGroups();
  void fillHomescreenList();
  void parentalControlChanged(Option *option);
  // When the stored options or the PIN could not be read back, parental
  // control comes on at its strictest age.
  void failClosedWhenStoresLost();
  void setFavoriteProgram(Program *program, bool favorite);
  bool isFavoriteProgram(Program *program);
  // A programme going away leaves the reminder list.
  void forgetReminderItem(AvContent *item);
  // A clip going away leaves the built-in playlists, which hold it unowned.
  void forgetClip(Clip *clip);
  AvProperties properties;
  std::vector<Plugin *> plugins;
  std::vector<AvContent *> reminders;
  Playlist *favoritePlaylist;
  Playlist *recommendedPlaylist;
  Playlist *downloadsPlaylist;
  Playlist *previewPlaylist;
  Playlist *lastShownPlaylist;
  std::vector<Pool *> clipPools;
  std::vector<Pool *> listPools;
  std::vector<std::string> favoriteTitles;
  bool favoriteTitlesLoaded;
  std::atomic<bool> closed;  // read by plug-in threads while the engine closes
  Updater *updater;
  LogoUpdater *logoUpdater;
  OptionHandler *optionHandler;
  std::atomic<bool> parentalControlEnabled;
  std::atomic<int> parentalControlAge;
  CeMutex *engineMutex;
  AudienceMonitor *audienceMonitor;
  Option *homescreenListOption;
  std::string defaultEsgLanguage;
  pemu_db *database;
  CeOptionListener *optionListener;
  std::vector<std::pair<std::string, PropertyListener *>> propertyListeners;
  // Guards the database handle and the property listeners.
  CeMutex *databaseLock;
  // The engine's own option groups and options, handed to the store.
  OptionGroup *generalOptions;
  ParentalControlOption *parentalOption;
  OptionGroup *homescreenOptions;
  Option *homescreenActiveOption;
  bool engineStoreLost;
  std::atomic<bool> diskFull;  // a save found the disk full
  std::vector<std::string> storeNotices;
};

#endif
