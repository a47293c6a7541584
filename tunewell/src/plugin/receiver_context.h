// The tuner plug-in's receiver: one context per loaded plug-in with up to 16
// frontends (a capture graph, its sample event and its writer thread each),
// the receiver list of the last device search and the selected tuner.
//
// Threads: the attaching task's thread runs attach, detach and the receiver
// operations; the receiver thread searches for tuners and restarts frontends
// whose device came back; one writer thread per frontend feeds the
// demultiplexer. The context lock (recursive) guards the receiver list, the
// selection, frontend creation and every call into a capture graph; a thread
// is never joined while the lock is held, since writers take it too.
#ifndef TUNEWELL_SRC_PLUGIN_RECEIVER_CONTEXT_H
#define TUNEWELL_SRC_PLUGIN_RECEIVER_CONTEXT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tunewell/bda_graph.h"
#include "tunewell/capture_source.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_runtime.h"

struct pemu_mpeg2_tuning;
struct pemu_mpeg2_section_filter;
struct pemu_mpeg2_pes_filter;
struct pemu_message;
struct zemta_receiver_info;

#define TUNER_LOG(level, ...) \
  pemu_debug_log(PEMU_DEBUG_CATEGORY_TUNER | (level), "bda_receiver", __LINE__, __VA_ARGS__)

namespace tunewell {

constexpr uint32_t kMaxFrontends = 16;
constexpr uint32_t kMaxNetworkTypesPerTuner = 10;
constexpr uint32_t kReceiverNameSize = 256;
// Network family of this build: DVB tuners only.
constexpr const char kNetworkFamily[] = "DVB";

// Receiver thread: search period, and the retry period of a failed restart.
constexpr uint32_t kSearchPeriodMs = 1000;
constexpr uint32_t kWatchPeriodMs = 500;
// A wait on a pemu_cond without a time limit.
constexpr uint32_t kNoTimeLimit = 0;
// Tune: lock poll.
// The lock poll: 2 s in steps short enough not to add much to a lock.
constexpr int kLockPollRounds = 200;
constexpr uint32_t kLockPollSleepMs = 10;
// Writer thread: the longest wait for a sample while PES data should flow.
constexpr uint32_t kSampleWaitMs = 1000;
constexpr int32_t kRestartAfterWaits = 5;  // restart once the counter is above this
constexpr int32_t kGoodQuality = 80;       // percent
// How long after a tune the writer keeps the new multiplex's samples for
// filters that have not come yet.
constexpr auto kTuneHold = std::chrono::milliseconds(1000);
// Request type of the receiver's own PEMU_MPEG2_RECEIVER_IMPL_CALLBACK_EVENT
// that releases held deliveries; outside the range clients may execute.
constexpr uint32_t kRequestReleaseDelivery = 0x100;

// One tuner device frontend as the device scan found it.
struct TunerRecord {
  std::string friendly_name;
  std::string device_path;
  std::string device_base;
  std::string instance_id;
  std::vector<int32_t> network_types;  // NetworkType codes
  std::vector<TunerRecord> further;    // the same device's other frontends
};

// One entry of the receiver list: a tuner under one network type.
struct ReceiverEntry {
  uint32_t network_type = 0;
  std::string name;
  std::string instance_id;
  bool selected = false;
  std::vector<TunerRecord> tuners;  // the tuner, then its further tuners
};

// Tuning a frontend keeps for its restart and its messages.
struct FrontendTuning {
  int32_t frequency = 0;  // kHz
  int32_t bandwidth = 0;  // kHz
  int32_t modulation = -1;
  int32_t symbol_rate = -1;
  int32_t inner_fec = -1;
  int32_t polarisation = -1;
  int32_t orbital_position = -1;
};

struct ReceiverContext;

struct Frontend {
  uint32_t number = 0;
  ReceiverContext *context = nullptr;
  std::unique_ptr<CBdaGraph> graph;
  std::string device_path;
  std::string friendly_name;
  pemu_cond sample_event = nullptr;
  pemu_thread writer = nullptr;
  std::atomic<bool> writer_stop{false};
  // Filters accepted through the receiver operations.
  std::atomic<int32_t> pes_filter_count{0};
  std::atomic<int32_t> section_filter_count{0};
  std::atomic<bool> tuned{false};
  std::atomic<bool> restart_pending{false};
  bool locked = false;       // last lock state reported (attaching task)
  bool bad_quality = false;  // the writer's own
  FrontendTuning tuning;     // guarded by the context lock
  // From a tune until the attaching task has set its filters (or kTuneHold
  // after the tune) the writer leaves the samples queued, so that the
  // filters of the new multiplex get it from its first block. The first
  // filter asks for the release through the task's queue (release_asked),
  // so that it comes once the task has set all the filters of the message
  // it handles. The writer holds delivery_mutex while it hands a sample to
  // the demultiplexer.
  std::mutex delivery_mutex;
  bool held = false;
  bool release_asked = false;
  std::chrono::steady_clock::time_point held_until{};  // max while the tune runs
};

enum class ReceiverState { kLoaded, kAttached, kFailed, kDetached };

// A section filter the receiver accepted: the handle names it in the
// section messages; the record is the attaching task's.
struct SectionFilterEntry {
  uint32_t frontend = 0;
  const pemu_mpeg2_section_filter *record = nullptr;
};

struct ReceiverContext {
  ReceiverContext();
  ~ReceiverContext();
  ReceiverContext(const ReceiverContext &) = delete;
  ReceiverContext &operator=(const ReceiverContext &) = delete;

  pemu_mutex lock = nullptr;
  std::atomic<ReceiverState> state{ReceiverState::kLoaded};
  uint32_t mode = kNetworkDvbT;
  uint32_t network_type = 0;
  Frontend frontends[kMaxFrontends];
  std::atomic<uint32_t> frontend_count{0};
  uint32_t event_queue = 0;  // the attaching task's queue
  pemu_thread receiver_thread = nullptr;
  pemu_cond receiver_wake = nullptr;
  std::atomic<bool> detaching{false};
  std::vector<ReceiverEntry> receivers;
  std::string tuner_name;
  std::string tuner_instance_id;
  CaptureRegistry *registry = nullptr;  // null: the process-wide one

  // Section filter handles; the section callback reads them on writer threads.
  std::mutex filter_mutex;
  uint32_t next_filter_handle = 1;
  std::map<uint32_t, SectionFilterEntry> section_filters;
};

// Holds the context lock for a scope.
class ContextLock {
 public:
  explicit ContextLock(ReceiverContext *context) : context_(context) { pemu_mutex_lock(&context_->lock); }
  ~ContextLock() { pemu_mutex_unlock(&context_->lock); }
  ContextLock(const ContextLock &) = delete;
  ContextLock &operator=(const ContextLock &) = delete;

 private:
  ReceiverContext *context_;
};

// ---- Receiver life (receiver.cpp) -------------------------------------------
int ReceiverAttach(void *context);
int ReceiverDetach(void *context);
// Device search: rebuilds the receiver list; the number of receivers found.
int SearchDevices(ReceiverContext *context);
// Selection and creation of the frontends of the stored tuner; 0 or 1.
int CreateFrontends(ReceiverContext *context);
int RestartFrontend(ReceiverContext *context, uint32_t frontend);
// The context whose demultiplexer callbacks run now (set by attach).
ReceiverContext *ActiveReceiver();

// ---- Writer thread and demultiplexer callbacks (writer.cpp) --------------
int StartWriter(Frontend *frontend);
void StopWriter(Frontend *frontend);
// Wakes the writer to watch the flow again: called when PES filters come.
void WakeWriter(Frontend *frontend);
// A tune starts: waits for the sample being delivered, then keeps the rest.
void HoldDelivery(Frontend *frontend);
// The tune is over: the hold runs out kTuneHold from now.
void LimitHold(Frontend *frontend);
// The tune failed, or the frontend starts over: samples flow again.
void ReleaseDelivery(Frontend *frontend);
// A filter came while the delivery is held: true when nobody asked for the
// release since the tune (the caller asks).
bool TakeReleaseAsk(Frontend *frontend);
// The attaching task hands back the ask: samples flow again.
void ReleaseAskedDelivery(Frontend *frontend);
void OnSection(uint32_t frontend, uint16_t pid, const uint8_t *section, int32_t length, void *client);
void OnPesPacket(uint32_t frontend, uint32_t pid, const uint8_t *packet, int32_t length, void *client);

// ---- Receiver operations (receiver_ops.cpp) ------------------------------
int ReceiverTune(uint32_t frontend, void *context, pemu_mpeg2_tuning *tuning);
int ReceiverAddSectionFilter(uint32_t frontend, void *context, pemu_mpeg2_section_filter *filter);
int ReceiverRemoveSectionFilter(uint32_t frontend, void *context, pemu_mpeg2_section_filter *filter);
int ReceiverAddPesFilters(uint32_t frontend, void *context, pemu_mpeg2_pes_filter *filters, uint32_t user_value);
int ReceiverRemovePesFilter(uint32_t frontend, void *context, pemu_mpeg2_pes_filter *filter);
int ReceiverGetStatistics(void *context);
int ReceiverGetDataFeedUri(void *unused1, void *unused2, char **uri);
int ReceiverGetDataFeedHandle(void *unused1, void *unused2, int32_t *handle);
void ReceiverImplCallback(void *context, pemu_message *message);
int DeviceExecute(uint32_t request_type, void *request_data, void *context);

// Posts PEMU_MPEG2_FE_EVENT to the event queue.
void PostFrontendEvent(ReceiverContext *context, uint32_t locked, uint32_t present, uint32_t frontend,
                       uint32_t frequency);

// Copies text into a fixed field, cut to size - 1 bytes and terminated.
void CopyText(char *field, size_t size, const std::string &text);

}  // namespace tunewell

#endif
