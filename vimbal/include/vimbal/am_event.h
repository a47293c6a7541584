// A usage event of the audience monitor.
#ifndef VIMBAL_AM_EVENT_H
#define VIMBAL_AM_EVENT_H

#include "vimbal/vimbal_export.h"

#include <string>

// Pairs an event type with a name; both are given at construction, there are no setters, and the
// getters return copies.
class VIMBAL_API AmEvent {
 public:
  enum AmEventType { AM_EVENT_BROWSE = 1, AM_EVENT_PLAYING_STARTED = 2, AM_EVENT_PLAYING_STOPPED = 3, AM_EVENT_SEARCH = 4 };

  AmEvent(AmEventType eventType, std::string eventName) : type(eventType), name(eventName) {}
  AmEventType getType() const { return type; }
  std::string getName() const { return name; }

 private:
  AmEventType type;
  std::string name;
};

#endif
