/*
 * Supplies neutral defaults for a broadcast source and passes its events on to the registered
 * listeners. The defaults do nothing or give empty, null or false results, except that init
 * reports success. Each sendNotify method first checks the plug-in's state, then takes the plug-in
 * lock and calls the listeners one after another on the calling thread. An event that comes in the
 * wrong state is dropped, not queued.
 */
#include "vimbal/broadcast_plugin.h"

#include "item_lock.h"

BroadcastPlugin::BroadcastPlugin() = default;
BroadcastPlugin::~BroadcastPlugin() = default;

void BroadcastPlugin::close() {}
bool BroadcastPlugin::init() { return true; }
void BroadcastPlugin::search(Tag *) {}
Recorder *BroadcastPlugin::getRecorder() { return nullptr; }
void BroadcastPlugin::updateFavoritePlaylist(Playlist *) {}
void BroadcastPlugin::allowUpdates() {}
std::vector<Program *> BroadcastPlugin::getProgramsWithTitles(std::vector<std::string>) { return {}; }
std::string BroadcastPlugin::getPreferredAudioLanguage() { return ""; }
std::string BroadcastPlugin::getPreferredSubtitleLanguage() { return ""; }
std::vector<Device *> BroadcastPlugin::getDevices() { return {}; }
void BroadcastPlugin::esgUpdateEnable(bool) {}
void BroadcastPlugin::openEsgDataFeeds() {}
void BroadcastPlugin::closeEsgDataFeeds() {}
void BroadcastPlugin::setServiceOrder(std::vector<Service *>) {}
// False tells the caller that no player was prepared, so releasePreparedPlayer has nothing to
// undo.
bool BroadcastPlugin::preparePlayer(AvContent *) { return false; }
void BroadcastPlugin::releasePreparedPlayer() {}

void BroadcastPlugin::sendNotifyDiscover(Plugin *plugin, bool finished, bool successful, unsigned int progress,
                                         unsigned int frequency, unsigned int found,
                                         std::vector<std::string> names) {
  // Scan progress passes only while discovering, whereas the other notifications need
  // PLUGIN_ACTIVE and are therefore lost during a scan. The state tested is this object's, not
  // that of the plugin argument, which is merely handed on.
  if (getState() != PLUGIN_DISCOVERING) return;
  // Held throughout the callbacks, so a slow listener delays other threads that need the same
  // lock.
  ItemLock lock(pluginMutex);
  for (PluginListener *listener : listenerSnapshot())
    listener->notifyDiscover(plugin, finished, successful, progress, frequency, found, names);
}

void BroadcastPlugin::sendNotifyStatistics(Plugin *plugin, unsigned int frequency, unsigned int bandwidth,
                                           bool locked, unsigned char quality, unsigned char batteryLevel) {
  if (getState() != PLUGIN_ACTIVE) return;
  ItemLock lock(pluginMutex);
  for (PluginListener *listener : listenerSnapshot())
    listener->notifyStatistics(plugin, frequency, bandwidth, locked, quality, batteryLevel);
}

void BroadcastPlugin::sendNotifyServiceUpdate(Plugin *plugin, std::vector<Service *> *serviceList) {
  if (getState() != PLUGIN_ACTIVE) return;
  ItemLock lock(pluginMutex);
  // Listeners get the caller's own list pointer, not a copy, so the list must stay valid until
  // this method returns.
  for (PluginListener *listener : listenerSnapshot()) listener->notifyServiceUpdate(plugin, serviceList);
}

void BroadcastPlugin::sendNotifyProgramUpdate(Plugin *plugin, Service *service, std::vector<Program *> *programList) {
  if (getState() != PLUGIN_ACTIVE) return;
  ItemLock lock(pluginMutex);
  for (PluginListener *listener : listenerSnapshot()) listener->notifyProgramUpdate(plugin, service, programList);
}

// No method here derives a start, an end or a current programme from another, so the caller has to
// send each.
void BroadcastPlugin::sendNotifyProgramStarted(Plugin *plugin, Service *service, Program *program) {
  if (getState() != PLUGIN_ACTIVE) return;
  ItemLock lock(pluginMutex);
  for (PluginListener *listener : listenerSnapshot()) listener->notifyProgramStarted(plugin, service, program);
}

void BroadcastPlugin::sendNotifyProgramEnded(Plugin *plugin, Service *service, Program *program) {
  if (getState() != PLUGIN_ACTIVE) return;
  ItemLock lock(pluginMutex);
  for (PluginListener *listener : listenerSnapshot()) listener->notifyProgramEnded(plugin, service, program);
}

void BroadcastPlugin::sendNotifyCurrentProgram(Plugin *plugin, Service *service, Program *program) {
  if (getState() != PLUGIN_ACTIVE) return;
  ItemLock lock(pluginMutex);
  for (PluginListener *listener : listenerSnapshot()) listener->notifyCurrentProgram(plugin, service, program);
}
