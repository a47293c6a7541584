#include "vimbal/input_plugin.h"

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
  inputListeners.push_back(listener);
}

void InputPlugin::removeInputPluginListener(InputPluginListener *listener) {
  if (listener == nullptr) return;
  auto it = std::find(inputListeners.begin(), inputListeners.end(), listener);
  if (it != inputListeners.end()) inputListeners.erase(it);
}

std::vector<InputPluginEventMap> InputPlugin::getAvailableEventsMap() { return {}; }
