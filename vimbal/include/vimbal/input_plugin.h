// Base of plug-ins that deliver remote-control input, and their listener.
#ifndef VIMBAL_INPUT_PLUGIN_H
#define VIMBAL_INPUT_PLUGIN_H

#include "vimbal/plugin.h"

#include <functional>
#include <string>
#include <vector>

enum InputPluginEvent {
  INPUT_UP = 1,
  INPUT_DOWN = 2,
  INPUT_LEFT = 3,
  INPUT_RIGHT = 4,
  INPUT_ACTION1 = 5,
  INPUT_ACTION2 = 6,
  INPUT_ACTION3 = 7,
  INPUT_ACTION4 = 8,
  INPUT_VOL_UP = 9,
  INPUT_VOL_DOWN = 10,
  INPUT_MUTE = 11,
  INPUT_CH_UP = 12,
  INPUT_CH_DOWN = 13,
  INPUT_ENTER = 14,
  INPUT_RETURN = 15,
  INPUT_EXIT = 16,
  INPUT_INFO = 17,
  INPUT_ESG = 18,
  INPUT_SETTINGS = 19,
  INPUT_MENU = 20,
  INPUT_PLAY = 21,
  INPUT_STOP = 22,
  INPUT_PAUSE = 23,
  INPUT_FAST_FORWARD = 24,
  INPUT_REWIND = 25,
  INPUT_SKIP_FORWARD = 26,
  INPUT_SKIP_BACKWARDS = 27,
  INPUT_RECORD = 28,
  INPUT_LEFT_TO_RIGHT = 29,
  INPUT_RIGHT_TO_LEFT = 30,
  INPUT_NUMERIC_0 = 31,
  INPUT_NUMERIC_1 = 32,
  INPUT_NUMERIC_2 = 33,
  INPUT_NUMERIC_3 = 34,
  INPUT_NUMERIC_4 = 35,
  INPUT_NUMERIC_5 = 36,
  INPUT_NUMERIC_6 = 37,
  INPUT_NUMERIC_7 = 38,
  INPUT_NUMERIC_8 = 39,
  INPUT_NUMERIC_9 = 40
};

// One event a plug-in can deliver, with the name of its key.
struct InputPluginEventMap {
  InputPluginEvent event;
  std::string name;
};

class VIMBAL_API InputPluginListener : public PluginListener {
 public:
  InputPluginListener();
  virtual ~InputPluginListener();
  virtual void notifyInputEventReceived(Plugin *plugin, std::vector<InputPluginEvent> events);
};

class VIMBAL_API InputPlugin : public Plugin {
 public:
  InputPlugin();
  virtual ~InputPlugin();
  virtual bool configure(CeProperties *settings);
  virtual PluginType getType();

  void addInputPluginListener(InputPluginListener *listener);
  void removeInputPluginListener(InputPluginListener *listener);
  std::vector<InputPluginEventMap> getAvailableEventsMap();

 protected:
  // Calls each listener under the plug-in mutex, so that a removal waits for
  // a call in flight; one removed meanwhile is skipped.
  void notifyInputListeners(const std::function<void(InputPluginListener *)> &call);
  size_t inputListenerCount();

  // Guarded by the plug-in mutex.
  std::vector<InputPluginListener *> inputListeners;
};

#endif
