/*
 * Hands audience events to the registered listeners and keeps a table of named parameters, where
 * "dev_id" is filled from the engine's properties on first need.
 */
#include "vimbal/audience_monitor.h"

#include "vimbal/vimbal.h"

#include <algorithm>

AudienceMonitor::AudienceMonitor()
    : browse(AmEvent::AM_EVENT_BROWSE, "Browse"),
      playingStarted(AmEvent::AM_EVENT_PLAYING_STARTED, "Playing started"),
      playingStopped(AmEvent::AM_EVENT_PLAYING_STOPPED, "Playing stopped"),
      search(AmEvent::AM_EVENT_SEARCH, "Search") {}

AudienceMonitor::~AudienceMonitor() = default;

void AudienceMonitor::notifyAmEvent(AmEvent *event) {
  // Walks a copy, so a listener may register or unregister during its call without upsetting the
  // loop; one removed midway still gets this event.
  const std::vector<AudienceMonitorListener *> current = listeners;
  for (AudienceMonitorListener *listener : current)
    if (listener != nullptr) listener->notifyAmEvent(event);
}

void AudienceMonitor::notifyAmEvent(AvContent *item, AmEvent *event) {
  const std::vector<AudienceMonitorListener *> current = listeners;
  for (AudienceMonitorListener *listener : current)
    if (listener != nullptr) listener->notifyAmEvent(item, event);
}

void AudienceMonitor::registerAmListener(AudienceMonitorListener *listener) { listeners.push_back(listener); }

void AudienceMonitor::unregisterAmListener(AudienceMonitorListener *listener) {
  auto it = std::find(listeners.begin(), listeners.end(), listener);
  if (it != listeners.end()) listeners.erase(it);
}

void AudienceMonitor::setParameter(std::string name, std::string value) {
  // The first non-empty value stays: "a" and then "b" leaves "a". An empty value leaves the slot
  // open for a later one.
  std::string &held = parameters[name];
  if (held.empty()) held = value;
}

std::string AudienceMonitor::getParameter(std::string name) {
  auto it = parameters.find(name);
  if (it != parameters.end() && !it->second.empty()) return it->second;
  if (name != "dev_id") return "";
  const std::string deviceId = Vimbal::getInstance()->getProperty("dev_id");
  // An empty id is not kept, so the next call asks the engine again.
  setParameter("dev_id", deviceId);
  return deviceId;
}
