// Recordings and schedulings of the recorder layer as catalogue items: each
// keeps a copy of its layer object and reads its data from the object's
// attributes.
#ifndef TERRACAST_BROADCAST_RECORDING_H
#define TERRACAST_BROADCAST_RECORDING_H

#include <string>
#include <vector>

#include "vimbal/recording.h"
#include "vimbal/scheduling.h"
#include "zemta/zemta.h"

class BroadcastRecording : public Recording {
 public:
  BroadcastRecording(const zemta_esg_object *object, Plugin *plugin);
  virtual ~BroadcastRecording();

  virtual bool isScheduled();
  virtual void setScheduled(bool scheduled);
  virtual void fillMetadata();
  // The feeds the player opens to play the recording; empty on failure.
  virtual std::vector<zemta_esg_object> getFeeds();
  virtual zemta_esg_object *getHandle();

 private:
  zemta_esg_object *handle;
  bool scheduled;
};

class BroadcastScheduling : public Scheduling {
 public:
  BroadcastScheduling(const zemta_esg_object *object, Plugin *plugin);
  virtual ~BroadcastScheduling();

  virtual void fillMetadata();
  virtual zemta_esg_object *getHandle();

 private:
  zemta_esg_object *handle;
};

namespace recorder_items {

// A name the layer accepts: at most 254 bytes, never cut inside a UTF-8
// character.
std::string limitName(const std::string &name);

// The leading decimal number of a rating text; 0 when there is none.
int ratingValue(const std::string &text);

}  // namespace recorder_items

#endif
