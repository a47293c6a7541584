// Listener of a recorder: scheduled and running recordings.
#ifndef VIMBAL_RECORDER_LISTENER_H
#define VIMBAL_RECORDER_LISTENER_H

#include "vimbal/vimbal_export.h"

#include <vector>

class Clip;
class Playlist;
class Scheduling;

class VIMBAL_API RecorderListener {
 public:
  RecorderListener();
  virtual ~RecorderListener();
  virtual void notifyScheduledRecordingUpdated(Scheduling *scheduling) = 0;
  virtual void notifyRecordingActive(Scheduling *scheduling) = 0;
  virtual void notifyRecordingActivating(Scheduling *scheduling, unsigned int seconds,
                                         std::vector<Scheduling *> conflicts) = 0;
  virtual void notifyRecordingDeactive(Scheduling *scheduling) = 0;
  // A null scheduling: the recorder could not save its list of recordings.
  virtual void notifyDeviceFull(Scheduling *scheduling) = 0;
  virtual void notifyPlaylistUpdated(Playlist *playlist, std::vector<Clip *> clips) = 0;
};

#endif
