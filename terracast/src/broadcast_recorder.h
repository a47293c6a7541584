// The recorder of the broadcast plug-in over the recorder layer: timers
// become schedulings, recordings are listed in playlists, the layer's timer
// events keep both in step.
#ifndef TERRACAST_BROADCAST_RECORDER_H
#define TERRACAST_BROADCAST_RECORDER_H

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "terracast/zemta_recorder.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/plugin.h"
#include "vimbal/recorder.h"

class BroadcastPlugin;
class BroadcastRecorderPlaylist;
class BroadcastRecording;
class BroadcastScheduling;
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
  // A recording runs, or a timer starts within `seconds`: the tuner is
  // spoken for.
  bool needsTunerWithin(int64_t seconds);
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

  // PluginListener: schedulings learn their programmes when the guide
  // changes.
  virtual void notifyProgramUpdate(Plugin *plugin, Service *service, std::vector<Program *> *programs);

  // True when the recorder layer gave a handle.
  bool isCreated() const { return created; }
  zemta_recorder_handle getLibraryHandle() const { return libraryHandle; }
  // The running time-shift recording, or null.
  Recording *getTimeshiftRecording();

  // The clock the playlists and time checks read (seconds since 1970);
  // tests set their own.
  void setClock(std::function<int64_t()> clock);

  // Ids of the layer's events this recorder registers for.
  static const uint32_t kEventIds[4];

  // Ended schedulings kept alive for listeners that may still hold them.
  static constexpr size_t kKeptRetiredSchedulings = 64;
  size_t getRetiredCount();

 private:
  class EventRegistration;

  // Timer events, on the middleware's event thread.
  void onTimerActivating(const zemta_recorder_timer_activating_event &event);
  void onTimerActive(uint32_t timerId);
  void onTimerDeactive(uint32_t timerId);
  void onDeviceFull(uint32_t timerId);

  bool isReady();
  int64_t now();
  BroadcastRecording *makeRecording(const zemta_esg_object *object);
  BroadcastScheduling *makeScheduling(const zemta_esg_object *object);
  void loadRecordings();
  void loadTimers(const std::vector<Service *> &services);
  void sortSchedulings();
  void failWith(int code);
  Scheduling *addTimer(const std::string &name, Service *service, uint32_t start, uint32_t end);
  void matchSchedulingPrograms(Scheduling *scheduling, const std::vector<Program *> &programs);
  void moveProgramMarks(Scheduling *scheduling);
  void attachProgramsToSchedulings();
  BroadcastScheduling *findScheduling(uint32_t id);
  BroadcastRecording *findRecording(uint32_t id);
  bool recordingOf(Scheduling *scheduling, zemta_esg_object *object);
  bool findTimerById(uint32_t timerId);
  void dropTimeshift();

  // Running state; the lists are kept under the mutex. Plug-in calls that
  // take the plug-in's service lock run after it is released.
  std::vector<Service *> checkActiveSchedulings();
  void finishScheduling(Scheduling *scheduling, const std::vector<Service *> &services);
  void markProgramsEnded(Scheduling *scheduling);
  void endRecordingOf(Scheduling *scheduling);
  void retagRecordingServices(const std::vector<Service *> &services);
  std::vector<Service *> servicesBeingRecorded();
  void publishPlayableServices(const std::vector<Service *> &inUse, bool resetFirst);

  // Playlists.
  BroadcastRecorderPlaylist *newPlaylist(int64_t start, int64_t end);
  void buildRecordingPlaylists();
  void buildSchedulingPlaylists();
  void setRecordingRanges();
  void setSchedulingRanges();
  void addRecordingToPlaylists(Recording *recording);
  void removeRecordingFromPlaylists(Recording *recording);
  void addSchedulingToPlaylists(Scheduling *scheduling);
  void removeSchedulingFromPlaylists(Scheduling *scheduling);

  CeMutex mutex;
  BroadcastPlugin *owner;
  zemta_recorder_handle libraryHandle;
  zemta_handle middlewareHandle;
  zemta_provider provider;
  bool hasProvider;
  std::vector<Scheduling *> schedulings;
  // Ended or cancelled schedulings: lists handed out earlier may still point
  // at them, so they are freed with the recorder.
  std::deque<Scheduling *> retiredSchedulings;
  // Keeps the scheduling for a while, then lets the oldest go. Under the
  // mutex.
  void retire(Scheduling *scheduling);
  std::vector<Recording *> recordings;
  std::vector<BroadcastRecorderPlaylist *> schedulingPlaylists;
  std::vector<BroadcastRecorderPlaylist *> recordingPlaylists;
  Playlist *favoritePlaylist;
  Recording *timeshiftRecording;
  bool available;
  bool recordingPlaylistsBuilt;
  bool schedulingPlaylistsBuilt;
  bool activated;
  bool created;
  std::string lastError;
  unsigned int playlistIdCounter;
  int weekSlotCount;
  Tag *recordedTag;
  Tag *activeTag;
  EventRegistration *registration;
  std::function<int64_t()> clock;
};

#endif
