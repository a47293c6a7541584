// The catalogue's interface to a recording back-end, and the notifiers
// through which an implementation reaches its listeners.
#ifndef VIMBAL_RECORDER_H
#define VIMBAL_RECORDER_H

#include "vimbal/vimbal_export.h"

#include <string>
#include <vector>

// Lets the catalogue schedule, list, time-shift and delete recordings without depending on a
// particular back-end. A caller starts from a guide programme or from a service with a start and
// an end; the Scheduling returned by record is what modifyScheduling and cancelScheduling take.
// The back-end reports changes by calling the protected sendNotify methods, which pass them on to
// the registered listeners.
class Clip;
class Plugin;
class Playlist;
class Program;
class RecorderListener;
class Recording;
class Scheduling;
class Service;

class VIMBAL_API Recorder {
 public:
  explicit Recorder(Plugin *plugin);
  virtual ~Recorder();

  virtual bool isAvailable() = 0;
  virtual void init() = 0;
  virtual void deactivate() = 0;
  virtual Scheduling *record(std::string name, Service *service, int start, int end) = 0;
  virtual Scheduling *record(Program *program) = 0;
  virtual bool modifyScheduling(Scheduling *scheduling, int start, int end, std::string name) = 0;
  virtual bool cancelScheduling(Scheduling *scheduling) = 0;
  virtual Scheduling *getSchedulingForProgram(Program *program) = 0;
  // Pairs with endTimeshift, which takes the Recording returned here.
  virtual Recording *timeshift(Service *service, int seconds) = 0;
  virtual void endTimeshift(Recording *recording) = 0;
  virtual std::vector<Playlist *> getPlaylists() = 0;
  virtual bool isRecordingsActive() = 0;
  virtual std::vector<Playlist *> getRecordings() = 0;
  virtual std::vector<Playlist *> getSchedulings() = 0;
  virtual std::vector<Recording *> getRecorded() = 0;
  virtual std::vector<Scheduling *> getScheduled() = 0;
  virtual bool deleteRecording(Recording *recording) = 0;
  virtual std::vector<Recording *> getConflicting(Program *program) = 0;
  // A listener added twice is called twice.
  virtual void addRecorderListener(RecorderListener *listener);
  virtual void removeRecorderListener(RecorderListener *listener);
  virtual std::string getLastError() = 0;
  virtual void refresh() = 0;
  // Has a base body, as has its getter, so a back-end without a configurable folder need not
  // override either.
  virtual bool setRecordingDirectory(std::string directory);
  virtual std::string getRecordingDirectory();
  virtual std::vector<Service *> getActiveSchedulingsServices() = 0;

  Recorder(const Recorder &) = delete;
  Recorder &operator=(const Recorder &) = delete;

 protected:
  // Each walks a snapshot of the listeners on the calling thread, so a
  // listener may add or remove listeners during its call.
  virtual void sendNotifyScheduledRecordingUpdated(Scheduling *scheduling);
  virtual void sendNotifyRecordingActive(Scheduling *scheduling);
  // The matching RecorderListener callback takes the number as seconds.
  virtual void sendNotifyRecordingActivating(Scheduling *scheduling, unsigned int value,
                                             std::vector<Scheduling *> conflicting);
  virtual void sendNotifyRecordingDeactive(Scheduling *scheduling);
  // A null scheduling is a valid argument: listeners take it to mean that the list of recordings
  // could not be saved.
  virtual void sendNotifyDeviceFull(Scheduling *scheduling);
  virtual void sendNotifyPlaylistUpdated(Playlist *playlist, std::vector<Clip *> clips);

  Plugin *plugin;
  // A snapshot copies these pointers, not the listeners. One that is removed during a walk can
  // still be called in it, so it must stay alive until the walk ends.
  std::vector<RecorderListener *> listeners;
};

#endif
