// The recorder of the broadcast plug-in over the recorder layer: timers
// become schedulings, recordings are listed in playlists.
#ifndef TERRACAST_BROADCAST_RECORDER_H
#define TERRACAST_BROADCAST_RECORDER_H

#include <string>
#include <vector>

#include "terracast/zemta_recorder.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/plugin.h"
#include "vimbal/recorder.h"

class BroadcastPlugin;
class Tag;

class BroadcastRecorder : public Recorder, public PluginListener {
 public:
  explicit BroadcastRecorder(BroadcastPlugin *plugin);
  virtual ~BroadcastRecorder();

  virtual bool isAvailable();
  virtual void init();
  virtual void deactivate();
  virtual Scheduling *record(std::string name, Service *service, int start, int end);
  virtual Scheduling *record(Program *program);
  virtual bool modifyScheduling(Scheduling *scheduling, int start, int end, std::string name);
  virtual bool cancelScheduling(Scheduling *scheduling);
  virtual Scheduling *getSchedulingForProgram(Program *program);
  virtual Recording *timeshift(Service *service, int seconds);
  virtual void endTimeshift(Recording *recording);
  virtual std::vector<Playlist *> getPlaylists();
  virtual bool isRecordingsActive();
  virtual std::vector<Playlist *> getRecordings();
  virtual std::vector<Playlist *> getSchedulings();
  virtual std::vector<Recording *> getRecorded();
  virtual std::vector<Scheduling *> getScheduled();
  virtual bool deleteRecording(Recording *recording);
  virtual std::vector<Recording *> getConflicting(Program *program);
  virtual std::string getLastError();
  virtual void refresh();
  virtual bool setRecordingDirectory(std::string directory);
  virtual std::string getRecordingDirectory();
  virtual std::vector<Service *> getActiveSchedulingsServices();
  virtual bool activate(zemta_handle middleware, zemta_provider *provider);
  virtual void updateFavoritePlaylist(Playlist *playlist);

  // True when the recorder layer gave a handle.
  bool isCreated() const { return created; }
  zemta_recorder_handle getLibraryHandle() const { return libraryHandle; }

  // Ids of the layer's events this recorder registers for.
  static const uint32_t kEventIds[4];

 private:
  static void onTimerActivating(const zemta_event *event, void *user);
  static void onTimerActive(const zemta_event *event, void *user);
  static void onTimerDeactive(const zemta_event *event, void *user);
  static void onDeviceFull(const zemta_event *event, void *user);
  void registerCallbacks();
  void removeCallbacks();

  CeMutex mutex;
  BroadcastPlugin *owner;
  zemta_recorder_handle libraryHandle;
  zemta_handle middlewareHandle;
  zemta_provider provider;
  bool created;
  bool available;
  bool activated;
  std::string lastError;
  Tag *recordedTag;
  Tag *activeRecordingTag;
  Recording *timeshiftRecording;
  Playlist *favoritePlaylist;
  std::vector<Scheduling *> schedulings;
  std::vector<Recording *> recordings;
  std::vector<Playlist *> schedulingPlaylists;
  std::vector<Playlist *> recordingPlaylists;
};

#endif
