// Base class of every catalogue plug-in and the listener through which a
// plug-in reports to the host application.
#ifndef VIMBAL_PLUGIN_H
#define VIMBAL_PLUGIN_H

#include "vimbal/vimbal_export.h"
#include "vimbal/ce_properties.h"
#include "vimbal/player.h"

#include <atomic>
#include <string>
#include <vector>

// Gives content sources of different kinds one abstract face, so that a host can configure, start,
// search and play them without knowing the concrete class. Requests go in through the virtual
// methods; results and progress come back through the PluginListener objects registered with
// addListener. A concrete plug-in must supply the pure methods, among them both init forms,
// update, flush and close, and may override the rest. The listener list and the plug-in mutex are
// shared with derived classes, as is the current state.
class AccountManager;
class AvContent;
class CeHttpListener;
class CeHttpQuery;
class CeMutex;
class Content;
class OptionGroup;
class PluginListener;
class Program;
class Provider;
class Search;
class Service;

class VIMBAL_API Plugin {
 public:
  enum PluginType {
    PLUGIN_TYPE_BASE = 0,
    PLUGIN_TYPE_BROADCAST = 1,
    PLUGIN_TYPE_STREAMING = 2,
    PLUGIN_TYPE_SOCIAL_MEDIA = 3,
    PLUGIN_TYPE_INPUT = 4
  };
  // The numbers are no scale of readiness. A test such as state >= PLUGIN_ACTIVE (3) would also
  // accept PLUGIN_DISCOVERING (4) and PLUGIN_CLEARED (6), so compare with the named states.
  enum PluginState {
    PLUGIN_CONSTRUCTED = 0,
    PLUGIN_NOT_READY = 1,
    PLUGIN_OFFLINE = 2,
    PLUGIN_ACTIVE = 3,
    PLUGIN_DISCOVERING = 4,
    PLUGIN_ACTIVE_NO_DB = 5,
    PLUGIN_CLEARED = 6
  };

  Plugin();
  virtual ~Plugin();
  virtual bool configure(CeProperties *settings);
  virtual CeProperties getConfiguration();
  virtual void close() = 0;
  virtual PluginType getType() = 0;
  virtual std::string getName() = 0;
  virtual std::string getId() = 0;
  virtual std::string getTitle();
  virtual PluginState getState();
  virtual void addListener(PluginListener *listener);
  virtual void removeListener(PluginListener *listener);
  virtual bool init(const char *first, const char *second) = 0;
  virtual bool init() = 0;
  // Returns a reference where getProviders returns a copy: changes made through it reach the
  // referenced list, and it must not be used once that list is gone.
  virtual std::vector<OptionGroup *> &getOptions();
  virtual Player *createPlayer(AvContent *content, void *window, PlayerListener *listener);
  virtual Player *createTeletextPlayer(AvContent *content, void *window, PlayerListener *listener);
  virtual Player *createSecondaryPlayer(AvContent *content, void *window, PlayerListener *listener);
  virtual bool destroySecondaryPlayer(Player *player);
  virtual Player::PlayerType getPlayerType(AvContent *content);
  virtual bool executeQuery(CeHttpQuery *query, CeHttpListener *listener);
  virtual bool cancelQuery(CeHttpQuery *query);
  virtual void update() = 0;
  virtual void clear();
  // Overriding just one load form in a derived class hides the other for calls made through that
  // class; a using declaration brings it back. The two cancel-style names, cancel and cancelAll,
  // do not clash this way.
  virtual void load(std::string source);
  virtual void load();
  virtual void cancelAll();
  virtual void search(Search *search);
  virtual void cancel(Search *search);
  virtual void flush() = 0;
  virtual AccountManager *getAccountManager();
  virtual void closeAccountManager(AccountManager *manager);
  virtual void halt();
  virtual void addProvider(Provider *provider);
  // The vector is the caller's own copy, but its pointers still lead to the same Provider objects.
  virtual std::vector<Provider *> getProviders();
  virtual bool loadData(Content *content);

  // Tells every listener that the reminder of the item is due.
  void notifyReminder(AvContent *item);

  // Copying is barred because a copy would share the raw configuration and mutex pointers with the
  // original.
  Plugin(const Plugin &) = delete;
  Plugin &operator=(const Plugin &) = delete;

 protected:
  void setState(PluginState state);
  // The listeners as they stand now; callers hold the plug-in mutex.
  std::vector<PluginListener *> listenerSnapshot();

  std::string id;
  std::string name;
  std::vector<PluginListener *> listeners;
  std::vector<Provider *> providers;
  CeProperties *configuration;
  std::vector<OptionGroup *> optionGroups;
  CeMutex *pluginMutex;
  // Atomic, so a single read or write needs no mutex. A check followed by a separate write is
  // still two steps, and another thread can change the state in between.
  std::atomic<PluginState> state;
};

// No callback is pure, so a listener overrides just those it needs. The parameters must match
// exactly, or the new method hides the callback instead of overriding it.
class VIMBAL_API PluginListener {
 public:
  PluginListener();
  virtual ~PluginListener();
  virtual void notifyDiscover(Plugin *plugin, bool finished, bool successful, unsigned int progress,
                              unsigned int frequency, unsigned int found, std::vector<std::string> names);
  virtual void notifyStatistics(Plugin *plugin, unsigned int frequency, unsigned int bandwidth, bool locked,
                                unsigned char quality, unsigned char batteryLevel);
  virtual void notifyPlayer(Plugin *plugin, bool first, bool second);
  virtual void pluginStateChanged(Plugin *plugin, Plugin::PluginState oldState, Plugin::PluginState newState);
  // The list arrives by pointer, so the listener works on the sender's vector; notifySearch passes
  // its list by value instead.
  virtual void notifyServiceUpdate(Plugin *plugin, std::vector<Service *> *services);
  virtual void notifyProgramUpdate(Plugin *plugin, Service *service, std::vector<Program *> *programs);
  virtual void notifyReminder(Plugin *plugin, AvContent *item);
  virtual void notifySearch(Plugin *plugin, std::vector<AvContent *> results);
  virtual void notifyProgramStarted(Plugin *plugin, Service *service, Program *program);
  virtual void notifyProgramEnded(Plugin *plugin, Service *service, Program *program);
  virtual void notifyCurrentProgram(Plugin *plugin, Service *service, Program *program);
};

#endif
