/*
 * Keeps the listeners of an input plug-in and passes calls on to them, with the list guarded by
 * the plug-in's mutex. The base class offers no events of its own.
 */
#include "vimbal/input_plugin.h"

#include "item_lock.h"

#include <algorithm>

InputPluginListener::InputPluginListener() = default;
InputPluginListener::~InputPluginListener() = default;
void InputPluginListener::notifyInputEventReceived(Plugin *, std::vector<InputPluginEvent>) {}

InputPlugin::InputPlugin() = default;
InputPlugin::~InputPlugin() = default;

bool InputPlugin::configure(CeProperties *) { return true; }
Plugin::PluginType InputPlugin::getType() { return PLUGIN_TYPE_INPUT; }

void InputPlugin::addInputPluginListener(InputPluginListener *listener) {
  if (listener == nullptr) return;
  ItemLock lock(pluginMutex);
  // Listeners are not checked for duplicates: one added twice is called twice and has to be
  // removed twice.
  inputListeners.push_back(listener);
}

void InputPlugin::removeInputPluginListener(InputPluginListener *listener) {
  if (listener == nullptr) return;
  ItemLock lock(pluginMutex);
  auto it = std::find(inputListeners.begin(), inputListeners.end(), listener);
  if (it != inputListeners.end()) inputListeners.erase(it);
}

void InputPlugin::notifyInputListeners(const std::function<void(InputPluginListener *)> &call) {
  // Held during the calls as well, so a listener that removes itself takes the mutex again on the
  // same thread, which needs a recursive one.
  ItemLock lock(pluginMutex);
  // A listener may remove itself (or another) in its call.
  const std::vector<InputPluginListener *> snapshot = inputListeners;
  for (InputPluginListener *listener : snapshot)
    if (std::find(inputListeners.begin(), inputListeners.end(), listener) != inputListeners.end()) call(listener);
}

size_t InputPlugin::inputListenerCount() {
  ItemLock lock(pluginMutex);
  return inputListeners.size();
}

std::vector<InputPluginEventMap> InputPlugin::getAvailableEventsMap() { return {}; }
