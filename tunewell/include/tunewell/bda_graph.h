// CBdaGraph: the tuner plug-in's bridge to one frontend. It builds a capture
// chain on a capture source (chosen by the device path's backend), runs and
// stops it, queues every delivered block of transport-stream bytes as a
// private copy and signals the sample event, tunes, reports signal
// statistics, and watches the device's presence.
//
// Threads: the plug-in serialises BuildGraph, RunGraph, StopGraph,
// DestroyGraph, ChangeChannel, GetSignalStatistics and GetTuningParameters
// with its own mutex. The queue operations may run on any thread (the
// sample lock guards them). The device-watch thread calls the presence
// callback; that callback must not take the lock the plug-in holds around
// DestroyGraph, which joins the thread.
#ifndef TUNEWELL_BDA_GRAPH_H
#define TUNEWELL_BDA_GRAPH_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tunewell/capture_source.h"
#include "tunewell/capture_status.h"
#include "tunewell/tuning.h"
#include "zemta/pemu_list.h"
#include "zemta/pemu_runtime.h"

namespace tunewell {

// Capture type of the live graph: samples are queued only after a build
// of this type.
constexpr int32_t kCaptureTypeSampleGrabber = 2;
// Past this many queued samples the whole backlog is dropped.
constexpr int32_t kSampleQueueLimit = 1000;
// Device-watch poll period for a source that does not tell its changes.
constexpr uint32_t kDeviceWatchPeriodMs = 250;

// What the receiver-present message (2050) carries.
struct ReceiverPresence {
  uint32_t present;       // 1 present, 0 gone
  uint32_t frontend;      // frontend index given to BuildGraph
  uint32_t protocol;      // 0; filled in further up
  uint32_t network_type;  // NetworkType code
  char name[256];         // tuner name, cut to 255 bytes and terminated
};

// Called once per change of presence, on the device-watch thread or on the
// thread whose failed operation found the device gone (CheckPresence).
using PresenceCallback = void (*)(const ReceiverPresence &presence, void *context);

// A PresenceCallback that posts a copy of PEMU_STATISTICS_RECEIVER_PRESENT_EVENT
// to the queue whose id `queue_id` (a uint32_t*) points at; the id is read at
// each post, so the owner may set it after wiring the callback.
void PostReceiverPresentEvent(const ReceiverPresence &presence, void *queue_id);

class CBdaGraph : public CaptureSink {
 public:
  // sample_event: a latch the plug-in owns and closes; signalled after each
  // queued sample. registry: where device paths are resolved (null: the
  // process-wide one).
  CBdaGraph(int32_t network_type, pemu_cond sample_event, CaptureRegistry *registry = nullptr);
  ~CBdaGraph() override;
  CBdaGraph(const CBdaGraph &) = delete;
  CBdaGraph &operator=(const CBdaGraph &) = delete;

  HRESULT BuildGraph(const char *device_path, const char *tuner_name, int32_t frontend_index,
                     int32_t capture_type);
  HRESULT RunGraph(int32_t unused);
  HRESULT StopGraph();
  HRESULT DestroyGraph();

  HRESULT ChangeChannel(TuneParameters params);
  HRESULT GetSignalStatistics(int32_t *locked, int32_t *present, int32_t *strength, int32_t *quality,
                              int32_t *settled = nullptr);
  HRESULT GetTuningParameters(TuneParameters *params);

  // Byte count of the oldest sample of the current tune (handed over with
  // its buffer, which the caller frees with pemu_mem_free); -1 and count 0
  // when none is queued. Samples queued before the latest tune are freed,
  // never handed out.
  int32_t PopSample(int32_t *count, uint8_t **buffer);
  // Byte count of the oldest sample of the current tune; -1 when none.
  int32_t PeekSampleLength();
  // Frees every queued sample: 0, or -1 when the queue was already empty.
  int32_t ClearSamples();

  // Queues a copy of one block (grabbing only); 0.
  HRESULT SampleCB(double sample_time, const uint8_t *data, int32_t length);
  HRESULT BufferCB(double sample_time, const uint8_t *buffer, int32_t length);

  // Set by the device-watch thread when the device comes back; cleared by
  // DestroyGraph and by the plug-in after a successful restart.
  bool ReceiverReinserted() const { return reinserted_.load(); }
  void SetReceiverReinserted(bool value) { reinserted_.store(value); }

  // The seam that the plug-in wires to the receiver-present message.
  void SetPresenceCallback(PresenceCallback callback, void *context);
  // Reads the device's presence now and announces a change as the watch
  // does (each change once, whoever sees it first); false when it is gone.
  // A failed operation asks this before reporting its failure, so that the
  // listener hears of a gone device before it hears of what failed on it.
  bool CheckPresence();

  bool IsBuilt() const { return built_; }
  bool IsRunning() const { return running_; }
  bool IsFailed() const { return failed_; }
  bool HasDeviceWatch() const { return watch_thread_ != nullptr; }
  int32_t NetworkType() const { return network_type_; }
  int32_t FrontendIndex() const { return frontend_index_; }
  const std::string &TunerName() const { return tuner_name_; }
  // Tunes submitted so far; every queued sample carries the count of its time.
  uint32_t TuneGeneration();

  // CaptureSink
  void OnSamples(const uint8_t *data, int32_t length) override;
  void OnDeviceChange() override;
  int32_t QueuedSamples() override;
  void OnRetune() override;

 private:
  struct SampleEntry;

  HRESULT FailBuild(HRESULT status);
  HRESULT LoadNetworkProvider(const std::string &device_path);
  HRESULT InsertEmptyTuneRequest();
  HRESULT LoadTunerFilter();
  HRESULT SetupDemuxer(int32_t capture_type);
  HRESULT StartDeviceWatch();
  void StopDeviceWatch();
  static uint32_t DeviceWatchMain(void *self);
  void WatchDevice();
  // True when the presence read differed from the last one announced.
  bool NotePresence(bool present);
  void DropStaleSamplesLocked();

  CaptureRegistry *registry_;
  int32_t network_type_;
  pemu_cond sample_event_;
  std::unique_ptr<CaptureSource> source_;
  bool source_open_ = false;
  std::string device_path_;

  std::atomic<int32_t> grabbing_{0};
  bool built_ = false;
  bool running_ = false;
  bool failed_ = false;
  std::atomic<bool> reinserted_{false};
  int32_t frontend_index_ = 0;
  std::string tuner_name_;

  pemu_mutex sample_lock_ = nullptr;
  pemu_mutex tuner_lock_ = nullptr;
  pemu_list_node *samples_ = nullptr;
  uint32_t generation_ = 0;  // guarded by the sample lock

  pemu_thread watch_thread_ = nullptr;
  pemu_cond watch_wake_ = nullptr;
  std::atomic<bool> watch_running_{false};
  int32_t watch_handle_ = -1;

  std::mutex callback_mutex_;  // also guards announced_present_
  PresenceCallback presence_callback_ = nullptr;
  void *presence_context_ = nullptr;
  bool announced_present_ = true;
};

}  // namespace tunewell

#endif
