/*
 * Gives plug-ins their shared base: a private set of settings, lists of listeners and providers,
 * and a state that starts as PLUGIN_CONSTRUCTED. load and clear go through setState, which stores
 * the new state and tells the listeners, and notifyReminder passes a due item to them in the same
 * way. pluginMutex guards both lists and stays held while listeners are called. Creating players,
 * running queries and searching have neutral answers here: null, false or no action.
 */
#include "vimbal/plugin.h"

#include "item_lock.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/ce_properties.h"
#include "vimbal/provider.h"

#include <algorithm>
#include <cstdio>

Plugin::Plugin()
    : configuration(new CeProperties()), pluginMutex(new CeMutex()), state(PLUGIN_CONSTRUCTED) {}

// Only the mutex and the settings belong to the plug-in; the listeners and providers it points to
// are not deleted here.
Plugin::~Plugin() {
  delete pluginMutex;
  delete configuration;
}

bool Plugin::configure(CeProperties *settings) {
  // Null, or the plug-in's own table handed back, leaves nothing to copy and still counts as
  // success.
  if (settings == nullptr || settings == configuration) return true;
  // Settings are merged in: a key that is absent from the new set keeps its earlier value.
  for (const std::string &key : settings->getKeys()) configuration->setProperty(key, settings->getProperty(key, ""));
  return true;
}

CeProperties Plugin::getConfiguration() { return *configuration; }

void Plugin::close() {}
Plugin::PluginType Plugin::getType() { return PLUGIN_TYPE_BASE; }
std::string Plugin::getName() { return name; }
std::string Plugin::getId() { return "zemta_default"; }
std::string Plugin::getTitle() { return "Some plugin"; }
Plugin::PluginState Plugin::getState() { return state.load(); }

void Plugin::addListener(PluginListener *listener) {
  if (listener == nullptr) return;
  ItemLock lock(pluginMutex);
  listeners.push_back(listener);
}

void Plugin::removeListener(PluginListener *listener) {
  ItemLock lock(pluginMutex);
  // addListener does not look for duplicates, so a listener added twice is called twice; one
  // removal takes out both entries.
  listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

std::vector<OptionGroup *> &Plugin::getOptions() { return optionGroups; }

Player *Plugin::createPlayer(AvContent *, void *, PlayerListener *) { return nullptr; }
Player *Plugin::createTeletextPlayer(AvContent *, void *, PlayerListener *) { return nullptr; }
Player *Plugin::createSecondaryPlayer(AvContent *, void *, PlayerListener *) { return nullptr; }
bool Plugin::destroySecondaryPlayer(Player *) { return false; }
Player::PlayerType Plugin::getPlayerType(AvContent *) { return Player::PLAYER_TYPE_DEFAULT; }
bool Plugin::executeQuery(CeHttpQuery *, CeHttpListener *) { return false; }
bool Plugin::cancelQuery(CeHttpQuery *) { return false; }

void Plugin::update() { std::printf("Plugin: Update not implemented\n"); }

void Plugin::clear() { setState(PLUGIN_CLEARED); }
void Plugin::load(std::string) { setState(PLUGIN_ACTIVE); }
void Plugin::load() { setState(PLUGIN_ACTIVE); }
void Plugin::cancelAll() {}
void Plugin::search(Search *) {}
void Plugin::cancel(Search *) {}
void Plugin::flush() {}
AccountManager *Plugin::getAccountManager() { return nullptr; }
void Plugin::closeAccountManager(AccountManager *) {}
void Plugin::halt() {}

void Plugin::addProvider(Provider *provider) {
  if (provider == nullptr) return;
  const std::string providerName = provider->getName();
  ItemLock lock(pluginMutex);
  // Names are unique in the list: the first provider with a name stays, and a later one is left
  // out without a word to the caller.
  for (Provider *held : providers)
    if (held->getName() == providerName) return;
  providers.push_back(provider);
}

std::vector<Provider *> Plugin::getProviders() {
  ItemLock lock(pluginMutex);
  return providers;
}

bool Plugin::loadData(Content *) { return false; }

std::vector<PluginListener *> Plugin::listenerSnapshot() { return listeners; }

void Plugin::setState(PluginState newState) {
  // Held through the callbacks, so a change from another thread waits until the listeners have
  // heard of this one. A listener that calls removeListener takes the same mutex again on the same
  // thread, so the mutex must allow that.
  ItemLock lock(pluginMutex);
  const PluginState oldState = getState();
  // Stored before the calls, so a listener that asks getState sees the new state. Listeners are
  // told even if nothing changed: a second load reports PLUGIN_ACTIVE as both old and new.
  state.store(newState);
  // A snapshot: a listener may remove itself (or another) in its call.
  for (PluginListener *listener : listenerSnapshot()) listener->pluginStateChanged(this, oldState, newState);
}

void Plugin::notifyReminder(AvContent *item) {
  ItemLock lock(pluginMutex);
  for (PluginListener *listener : listenerSnapshot()) listener->notifyReminder(this, item);
}

PluginListener::PluginListener() = default;
PluginListener::~PluginListener() = default;
void PluginListener::notifyDiscover(Plugin *, bool, bool, unsigned int, unsigned int, unsigned int,
                                    std::vector<std::string>) {}
void PluginListener::notifyStatistics(Plugin *, unsigned int, unsigned int, bool, unsigned char, unsigned char) {}
void PluginListener::notifyPlayer(Plugin *, bool, bool) {}
void PluginListener::pluginStateChanged(Plugin *, Plugin::PluginState, Plugin::PluginState) {}
void PluginListener::notifyServiceUpdate(Plugin *, std::vector<Service *> *) {}
void PluginListener::notifyProgramUpdate(Plugin *, Service *, std::vector<Program *> *) {}
void PluginListener::notifyReminder(Plugin *, AvContent *) {}
void PluginListener::notifySearch(Plugin *, std::vector<AvContent *>) {}
void PluginListener::notifyProgramStarted(Plugin *, Service *, Program *) {}
void PluginListener::notifyProgramEnded(Plugin *, Service *, Program *) {}
void PluginListener::notifyCurrentProgram(Plugin *, Service *, Program *) {}
