// Hub for usage events (browsing, playback, search) and the named
// parameters its listeners read, the device id among them.
#ifndef VIMBAL_AUDIENCE_MONITOR_H
#define VIMBAL_AUDIENCE_MONITOR_H

#include "vimbal/am_event.h"
#include "vimbal/vimbal_export.h"

#include <map>
#include <string>
#include <vector>

class AvContent;

class VIMBAL_API AudienceMonitorListener {
 public:
  virtual void notifyAmEvent(AmEvent *event) = 0;
  virtual void notifyAmEvent(AvContent *item, AmEvent *event) = 0;

 protected:
  ~AudienceMonitorListener() = default;
};

class VIMBAL_API AudienceMonitor final {
 public:
  AudienceMonitor();
  ~AudienceMonitor();
  virtual void notifyAmEvent(AmEvent *event);
  virtual void notifyAmEvent(AvContent *item, AmEvent *event);
  virtual void registerAmListener(AudienceMonitorListener *listener);
  virtual void unregisterAmListener(AudienceMonitorListener *listener);
  // A name that holds a non-empty value keeps it.
  virtual void setParameter(std::string name, std::string value);
  // "dev_id" without a value is filled from the engine's property; any
  // other name without a value answers "".
  virtual std::string getParameter(std::string name);

  AmEvent *getBrowseEvent() { return &browse; }
  AmEvent *getPlayingStartedEvent() { return &playingStarted; }
  AmEvent *getPlayingStoppedEvent() { return &playingStopped; }
  AmEvent *getSearchEvent() { return &search; }

  AudienceMonitor(const AudienceMonitor &) = delete;
  AudienceMonitor &operator=(const AudienceMonitor &) = delete;

 private:
  AmEvent browse;
  AmEvent playingStarted;
  AmEvent playingStopped;
  AmEvent search;
  std::vector<AudienceMonitorListener *> listeners;
  std::map<std::string, std::string> parameters;
};

#endif
