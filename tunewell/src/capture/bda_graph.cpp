// CBdaGraph over a capture source: build, run, stop, destroy, the sample
// queue with its overflow rule, tuning, statistics and the device watch.
#include "tunewell/bda_graph.h"

#include <cstring>

#include "zemta/pemu_debug.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"

// __LINE__ expands where the macro is used, so each log entry carries the line of the calling
// code. The level bits are joined to the tuner category by a plain OR.
#define GRAPH_LOG(level, ...) \
  pemu_debug_log(PEMU_DEBUG_CATEGORY_TUNER | (level), "CBdaGraph", __LINE__, __VA_ARGS__)

namespace tunewell {

namespace {

// Handles are drawn from one counter for the whole process, so watches of different graphs get
// different numbers in the log; -1 stands for no watch.
std::atomic<int32_t> g_next_watch_handle{1};

}  // namespace

// A queued sample: list node, byte count, buffer, and the tune it belongs to.
struct CBdaGraph::SampleEntry {
  // Must stay the first member: the queue code casts the list head, a pemu_list_node pointer,
  // straight to SampleEntry.
  pemu_list_node node;
  int32_t count;
  // Allocated apart from the node and owned by the entry until PopSample hands it to its caller.
  // Whoever removes an entry must free both blocks or pass this one on.
  uint8_t *buffer;
  uint32_t generation;
};

// A null registry selects the process-wide one; tests or callers with their own backends pass
// another, which must outlive the graph because only the pointer is kept.
CBdaGraph::CBdaGraph(int32_t network_type, pemu_cond sample_event, CaptureRegistry *registry)
    : registry_(registry ? registry : &CaptureRegistry::Instance()),
      network_type_(network_type),
      sample_event_(sample_event) {
  pemu_mutex_init(&tuner_lock_);
  pemu_mutex_init(&sample_lock_);
  if (sample_lock_) GRAPH_LOG(PEMU_DEBUG_INFO, "Mutex initialized");
  pemu_cond_init(&watch_wake_);
  // A constructor cannot return a status, so a missing lock or condition is recorded here and
  // BuildGraph then refuses with E_FAIL.
  if (!sample_lock_ || !tuner_lock_ || !watch_wake_) failed_ = true;
}

CBdaGraph::~CBdaGraph() {
  // The order matters: the source is stopped and released and the watch joined before the queue is
  // emptied, and the locks go last because the earlier steps still take them.
  if (running_) StopGraph();
  DestroyGraph();
  ClearSamples();
  if (tuner_lock_) pemu_mutex_destroy(&tuner_lock_);
  if (sample_lock_) pemu_mutex_destroy(&sample_lock_);
  if (watch_wake_) pemu_cond_destroy(&watch_wake_);
}

// ---- Build, run, stop, destroy -------------------------------------------

HRESULT CBdaGraph::BuildGraph(const char *device_path, const char *tuner_name, int32_t frontend_index,
                              int32_t capture_type) {
  // The steps run in a fixed order: create the source, give it an empty tune, open it, set up
  // grabbing, start the watch. An error from one of them goes through FailBuild, so the caller
  // gets either a whole graph or none.
  if (!sample_lock_ || !tuner_lock_ || !watch_wake_) return E_FAIL;
  if (!device_path) return E_INVALIDARG;
  // Building again on a live object first takes the old chain down, which also joins the old watch
  // before the members below are rewritten.
  if (built_) {
    if (running_) StopGraph();
    DestroyGraph();
  }
  GRAPH_LOG(PEMU_DEBUG_INFO, "Starting build of capture graph");
  // Stored before the watch starts, since NotePresence reads the frontend index and tuner name on
  // the watch thread.
  frontend_index_ = frontend_index;
  tuner_name_ = tuner_name ? tuner_name : "";
  device_path_ = device_path;

  if (!IsKnownNetworkType(network_type_)) {
    GRAPH_LOG(PEMU_DEBUG_WARN, "Requested Network type not yet supported");
  }
  GRAPH_LOG(PEMU_DEBUG_INFO, "Creating a tune request");
  if (!IsKnownNetworkType(network_type_)) {
    GRAPH_LOG(PEMU_DEBUG_WARN, "Tune request type not yet supported");
    GRAPH_LOG(PEMU_DEBUG_ERR, "Create tune request failed");
    return FailBuild(E_FAIL);
  }
  GRAPH_LOG(PEMU_DEBUG_INFO, "Loading Network Provider");
  HRESULT status = LoadNetworkProvider(device_path_);
  if (Failed(status)) {
    GRAPH_LOG(PEMU_DEBUG_ERR, "Cannot load network provider");
    return FailBuild(status);
  }
  GRAPH_LOG(PEMU_DEBUG_INFO, "Inserting empty tune request");
  status = InsertEmptyTuneRequest();
  if (Failed(status)) {
    GRAPH_LOG(PEMU_DEBUG_ERR, "Cannot insert an empty tune request");
    return FailBuild(status);
  }
  status = LoadTunerFilter();
  if (Failed(status)) {
    GRAPH_LOG(PEMU_DEBUG_ERR, "Cannot load tuner device and connect network provider");
    return FailBuild(status);
  }
  status = SetupDemuxer(capture_type);
  if (Failed(status)) {
    GRAPH_LOG(PEMU_DEBUG_ERR, "Cannot Setup Demuxer");
    return FailBuild(status);
  }
  // Started last because WatchDevice uses source_ as soon as its thread runs, so the source has to
  // exist and be open by then.
  if (!watch_thread_ && Failed(StartDeviceWatch())) return FailBuild(E_FAIL);
  GRAPH_LOG(PEMU_DEBUG_INFO, "Capture Graph Built");
  built_ = true;
  failed_ = false;
  return S_OK;
}

// A failed build releases what it made at once, so nothing of a half-built
// chain (an open device, a running watch) outlives the failing call.
HRESULT CBdaGraph::FailBuild(HRESULT status) {
  // Set before the teardown as well, because DestroyGraph returns early when the graph is neither
  // built nor failed and has no source.
  failed_ = true;
  DestroyGraph();
  failed_ = true;
  return status;
}

HRESULT CBdaGraph::LoadNetworkProvider(const std::string &device_path) {
  HRESULT status = registry_->CreateSource(device_path, &source_);
  // A backend that reports success without giving a source is turned into a failure here, as the
  // next build steps dereference source_ unchecked.
  if (Succeeded(status) && !source_) status = E_FAIL;
  if (Failed(status)) GRAPH_LOG(PEMU_DEBUG_ERR, "Couldn't CoCreate Network Provider");
  return status;
}

// BuildGraph calls this before Open, so a source has to accept Tune while still closed. A refusal
// fails the whole build.
HRESULT CBdaGraph::InsertEmptyTuneRequest() {
  TuneParameters empty;
  TuneParameters selected;
  SelectTuneFields(network_type_, empty, &selected);
  return source_->Tune(network_type_, selected);
}

HRESULT CBdaGraph::LoadTunerFilter() {
  GRAPH_LOG(PEMU_DEBUG_INFO, "Loading Tuner Filter : %s", device_path_.c_str());
  HRESULT status = source_->Open(this);
  if (Failed(status)) {
    GRAPH_LOG(PEMU_DEBUG_ERR, "LoadTunerFilter(): MkParseDisplayName FAILED : %s", device_path_.c_str());
    return status;
  }
  // Kept apart from source_ being set: DestroyGraph closes only a source whose Open succeeded, and
  // RunGraph and ChangeChannel refuse one that is not open.
  source_open_ = true;
  GRAPH_LOG(PEMU_DEBUG_INFO, "LoadTunerFilter(): %s", source_->FriendlyName().c_str());
  return S_OK;
}

// The source feeds the sample queue itself; only the live capture type
// turns grabbing on, which stays on for the object's life.
HRESULT CBdaGraph::SetupDemuxer(int32_t capture_type) {
  GRAPH_LOG(PEMU_DEBUG_INFO, "Doing Main Demux Render with type %d capture device", capture_type);
  if (capture_type == kCaptureTypeSampleGrabber) {
    GRAPH_LOG(PEMU_DEBUG_INFO, "Connecting the sample grabber to the demux");
    grabbing_.store(1);
  }
  return S_OK;
}

HRESULT CBdaGraph::RunGraph(int32_t) {
  // A second run request on a running graph succeeds without starting the source again.
  if (running_) return S_OK;
  if (!source_ || !source_open_) {
    GRAPH_LOG(PEMU_DEBUG_ERR, "Cannot run graph %x", static_cast<unsigned>(E_FAIL));
    return E_FAIL;
  }
  HRESULT status = source_->Start();
  if (Succeeded(status)) {
    running_ = true;
    GRAPH_LOG(PEMU_DEBUG_INFO, "Graph running successfully");
    return status;
  }
  // A failed Start may have got part of the way, so Stop undoes it; running_ is still false and
  // StopGraph would do nothing.
  source_->Stop();
  GRAPH_LOG(PEMU_DEBUG_ERR, "Cannot run graph %x", static_cast<unsigned>(status));
  return status;
}

HRESULT CBdaGraph::StopGraph() {
  GRAPH_LOG(PEMU_DEBUG_INFO, "Stopping graph");
  if (!running_) return S_OK;
  HRESULT status = source_ ? source_->Stop() : S_OK;
  if (Failed(status)) {
    GRAPH_LOG(PEMU_DEBUG_ERR, "Failed to stop the graph");
    status = E_FAIL;
  }
  // A failed stop leaves the graph marked as running, so a later StopGraph or DestroyGraph tries
  // again instead of taking the source for stopped.
  running_ = Failed(status);
  return status;
}

HRESULT CBdaGraph::DestroyGraph() {
  GRAPH_LOG(PEMU_DEBUG_INFO, "Destroying graph");
  reinserted_.store(false);
  // Comes before source_ is released, because the watch thread calls source_ without holding
  // tuner_lock_. Joining it first means no such call can be under way when the source is freed.
  StopDeviceWatch();
  if (!built_ && !failed_ && !source_) return S_OK;
  // Keeps GetSignalStatistics out while the source is stopped, closed and freed; that method makes
  // its call into the source under the same lock.
  if (tuner_lock_) pemu_mutex_lock(&tuner_lock_);
  if (source_) {
    if (running_) source_->Stop();
    if (source_open_) source_->Close();
    source_.reset();
  }
  source_open_ = false;
  running_ = false;
  if (tuner_lock_) pemu_mutex_unlock(&tuner_lock_);
  built_ = false;
  return S_OK;
}

// ---- Tuning and statistics ------------------------------------------------

HRESULT CBdaGraph::ChangeChannel(TuneParameters params) {
  GRAPH_LOG(PEMU_DEBUG_INFO, "Changing Frequency %d bandwidth %d.", params.frequency, params.bandwidth);
  if (!source_ || !source_open_) {
    GRAPH_LOG(PEMU_DEBUG_ERR, "The FilterGraph is not yet built.");
    return E_FAIL;
  }
  // The fields are chosen before OnRetune, so a request refused for its network type leaves the
  // queued samples valid.
  TuneParameters selected;
  if (!SelectTuneFields(network_type_, params, &selected)) {
    GRAPH_LOG(PEMU_DEBUG_WARN, "Tune request type not yet supported");
    return E_FAIL;
  }
  // Drops what is queued now, also when the source delivers nothing to us
  // during the tune; the source calls OnRetune again past its last old block.
  OnRetune();
  HRESULT status = source_->Tune(network_type_, selected);
  if (Failed(status)) GRAPH_LOG(PEMU_DEBUG_ERR, "Cannot submit the tune request");
  return status;
}

// Whatever the tune's outcome, the receiver may have left the old
// multiplex: samples queued so far must not be taken as the new one.
void CBdaGraph::OnRetune() {
  pemu_mutex_lock(&sample_lock_);
  // Makes the queued samples stale without walking the list. With entries tagged 4, raising the
  // counter to 5 lets the next PopSample or PeekSampleLength free them, while new blocks are
  // tagged 5.
  ++generation_;
  pemu_mutex_unlock(&sample_lock_);
}

HRESULT CBdaGraph::GetSignalStatistics(int32_t *locked, int32_t *present, int32_t *strength, int32_t *quality,
                                       int32_t *settled) {
  // The outputs are zeroed first, so a caller that ignores the status reads "no signal" and not
  // old values. Each pointer may be null.
  if (settled) *settled = 0;
  if (locked) *locked = 0;
  if (present) *present = 0;
  if (strength) *strength = 0;
  if (quality) *quality = 0;
  if (!tuner_lock_) return E_FAIL;
  pemu_mutex_lock(&tuner_lock_);
  // Tested under the lock, since DestroyGraph clears both running_ and source_ while holding it.
  if (!running_ || !source_) {
    pemu_mutex_unlock(&tuner_lock_);
    return E_FAIL;
  }
  SignalStatistics statistics;
  HRESULT status = source_->GetSignalStatistics(&statistics);
  pemu_mutex_unlock(&tuner_lock_);
  if (Failed(status)) {
    GRAPH_LOG(PEMU_DEBUG_ERR, "Cannot read signal statistics, hr = 0x%x", static_cast<unsigned>(status));
    return status;
  }
  if (locked) *locked = statistics.locked;
  if (present) *present = statistics.present;
  if (strength) *strength = statistics.strength;
  if (quality) *quality = statistics.quality;
  if (settled) *settled = statistics.settled;
  return S_OK;
}

HRESULT CBdaGraph::GetTuningParameters(TuneParameters *params) {
  if (!params) return E_INVALIDARG;
  if (!source_ || !source_open_) {
    GRAPH_LOG(PEMU_DEBUG_ERR, "Tuning Space,  Network provider or Tune Request is NULL");
    return E_FAIL;
  }
  // For ATSC the call succeeds but leaves params as the caller passed it, so the caller should
  // fill it beforehand; an unknown network type below behaves the same way.
  if (network_type_ == kNetworkAtsc) return S_OK;
  if (!IsKnownNetworkType(network_type_)) {
    GRAPH_LOG(PEMU_DEBUG_WARN, "Tune request type not yet supported");
    return S_OK;
  }
  TuneParameters reported;
  HRESULT status = source_->GetTuningParameters(&reported);
  if (Succeeded(status)) CopyReadBackFields(network_type_, reported, params);
  return status;
}

// ---- Sample queue -----------------------------------------------------------

HRESULT CBdaGraph::SampleCB(double, const uint8_t *data, int32_t length) {
  // Blocks are dropped silently until SetupDemuxer has turned grabbing on. Each path returns S_OK,
  // so the source cannot tell a dropped block from a queued one.
  if (grabbing_.load() < 1 || !sample_lock_) return S_OK;
  if (!data || length <= 0) return S_OK;
  pemu_mutex_lock(&sample_lock_);
  // On overflow the whole backlog goes, and the new block with it, so the reader resumes with
  // fresh data after one gap. ClearSamples takes sample_lock_ again on this thread, so the mutex
  // must allow its owner to re-enter.
  if (static_cast<int32_t>(pemu_list_len(&samples_)) >= kSampleQueueLimit) {
    GRAPH_LOG(PEMU_DEBUG_WARN, "Sample buffer full (1000 samples). Skipping data.");
    ClearSamples();
    pemu_mutex_unlock(&sample_lock_);
    return S_OK;
  }
  auto *buffer = static_cast<uint8_t *>(pemu_mem_calloc(static_cast<size_t>(length)));
  SampleEntry entry{};
  entry.count = length;
  entry.buffer = buffer;
  entry.generation = generation_;
  // The list is given the entry's size to make its own node from this local one; the buffer
  // pointer is shared. If the add fails nothing else refers to the buffer, so it is freed here.
  if (!buffer || pemu_list_add(&samples_, &entry, sizeof entry, nullptr, 1) != 0) {
    pemu_mem_free(buffer);
    pemu_mutex_unlock(&sample_lock_);
    return S_OK;
  }
  // Filling the buffer after the entry is linked is sound because readers need sample_lock_, which
  // is still held.
  std::memcpy(buffer, data, static_cast<size_t>(length));
  pemu_mutex_unlock(&sample_lock_);
  // Signalled after the unlock, so a woken reader does not run straight into a held lock. The
  // event is optional.
  if (sample_event_) pemu_cond_signal(&sample_event_);
  return S_OK;
}

HRESULT CBdaGraph::BufferCB(double, const uint8_t *, int32_t) { return S_OK; }

void CBdaGraph::DropStaleSamplesLocked() {
  // The caller holds sample_lock_. Blocks are appended with the counter's value at that time, so
  // stale ones sit together at the front and the walk can stop at the first current one.
  while (samples_) {
    auto *entry = reinterpret_cast<SampleEntry *>(samples_);
    if (entry->generation == generation_) return;
    pemu_list_remove(&samples_, &entry->node);
    pemu_mem_free(entry->buffer);
    pemu_mem_free(entry);
  }
}

// Returns the length of the oldest current sample, or -1 when there is none. SampleCB refuses
// lengths of zero or less, so -1 cannot be mistaken for a sample.
int32_t CBdaGraph::PopSample(int32_t *count, uint8_t **buffer) {
  if (count) *count = 0;
  if (buffer) *buffer = nullptr;
  if (!sample_lock_) return -1;
  pemu_mutex_lock(&sample_lock_);
  DropStaleSamplesLocked();
  if (!samples_) {
    pemu_mutex_unlock(&sample_lock_);
    return -1;
  }
  auto *entry = reinterpret_cast<SampleEntry *>(samples_);
  pemu_list_remove(&samples_, &entry->node);
  pemu_mutex_unlock(&sample_lock_);
  int32_t length = entry->count;
  if (count) *count = length;
  // The buffer now belongs to the caller, who must release it with pemu_mem_free.
  if (buffer) {
    *buffer = entry->buffer;
  } else {
    // With no place to put the buffer the sample is simply discarded, though its length is still
    // returned.
    pemu_mem_free(entry->buffer);
  }
  pemu_mem_free(entry);
  return length;
}

int32_t CBdaGraph::PeekSampleLength() {
  if (!sample_lock_) return -1;
  pemu_mutex_lock(&sample_lock_);
  // Stale entries go first, so the length reported is that of the sample PopSample would return
  // next, unless a retune or an overflow comes between the two calls.
  DropStaleSamplesLocked();
  int32_t length = samples_ ? reinterpret_cast<SampleEntry *>(samples_)->count : -1;
  pemu_mutex_unlock(&sample_lock_);
  return length;
}

// Returns 0 when something was cleared and -1 when the queue was already empty, so -1 need not
// mean an error.
int32_t CBdaGraph::ClearSamples() {
  if (!sample_lock_) return -1;
  pemu_mutex_lock(&sample_lock_);
  if (!samples_) {
    pemu_mutex_unlock(&sample_lock_);
    return -1;
  }
  // The list knows nothing of the separate buffers, so they are freed first, while the nodes can
  // still be read.
  for (pemu_list_node *node = samples_; node; node = node->next) {
    pemu_mem_free(reinterpret_cast<SampleEntry *>(node)->buffer);
  }
  pemu_list_clear(&samples_);
  pemu_mutex_unlock(&sample_lock_);
  return 0;
}

uint32_t CBdaGraph::TuneGeneration() {
  pemu_mutex_lock(&sample_lock_);
  uint32_t generation = generation_;
  pemu_mutex_unlock(&sample_lock_);
  return generation;
}

void CBdaGraph::OnSamples(const uint8_t *data, int32_t length) { SampleCB(0.0, data, length); }

int32_t CBdaGraph::QueuedSamples() {
  if (!sample_lock_) return 0;
  pemu_mutex_lock(&sample_lock_);
  // Counts stale entries too: right after a retune this can be above zero although PopSample finds
  // nothing to return.
  auto queued = static_cast<int32_t>(pemu_list_len(&samples_));
  pemu_mutex_unlock(&sample_lock_);
  return queued;
}

// ---- Device watch ------------------------------------------------------------

void CBdaGraph::SetPresenceCallback(PresenceCallback callback, void *context) {
  // NotePresence makes its call under this lock, so once this returns the previous callback is no
  // longer running and its context may be released.
  std::lock_guard<std::mutex> lock(callback_mutex_);
  presence_callback_ = callback;
  presence_context_ = context;
}

void CBdaGraph::OnDeviceChange() {
  // Only wakes the watch; presence is read and announced on the watch thread, not on the caller's.
  if (watch_wake_) pemu_cond_signal(&watch_wake_);
}

HRESULT CBdaGraph::StartDeviceWatch() {
  {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    // The source has just been opened, so presence is the starting point: the first change to be
    // announced is an unplug.
    announced_present_ = true;
  }
  // Set before the thread exists, or the new thread could read false and leave its loop at once.
  watch_running_.store(true);
  watch_thread_ = pemu_thread_create(&CBdaGraph::DeviceWatchMain, this);
  if (!watch_thread_) {
    watch_running_.store(false);
    return E_FAIL;
  }
  watch_handle_ = g_next_watch_handle.fetch_add(1);
  GRAPH_LOG(PEMU_DEBUG_INFO, "Event thread for CBdaGraph created, handle = %d", watch_handle_);
  return S_OK;
}

// Joins the watch: the thread is never left running behind the graph.
void CBdaGraph::StopDeviceWatch() {
  // Cleared before the signal, so the woken thread sees it and leaves. The signal is needed
  // because the wait may have no timeout. The presence callback must not lead here from the watch
  // thread, which would then wait for itself.
  watch_running_.store(false);
  if (!watch_thread_) return;
  pemu_cond_signal(&watch_wake_);
  pemu_thread_destroy(&watch_thread_);
  GRAPH_LOG(PEMU_DEBUG_INFO, "Event thread for CBdaGraph terminated, handle = %d", watch_handle_);
  watch_handle_ = -1;
}

uint32_t CBdaGraph::DeviceWatchMain(void *self) {
  pemu_thread_set_name("tuner-watch");
  // The thread holds a bare pointer to the graph; DestroyGraph joins it, so the object outlives
  // its use here.
  static_cast<CBdaGraph *>(self)->WatchDevice();
  return 0;
}

// A source that tells its changes is waited for without a timeout (0).
// Changes told close together may wake the watch once: it reads again until
// the answer stays, so an unplug and a return are both announced.
void CBdaGraph::WatchDevice() {
  const uint32_t period = source_->TellsPresenceChanges() ? 0 : kDeviceWatchPeriodMs;
  while (watch_running_.load() && !pemu_thread_stop_requested()) {
    pemu_cond_wait(&watch_wake_, period);
    // If absence was read but the device is back by the next read, the first pass announces the
    // unplug, the second the return, and the third sees no change and goes back to waiting.
    while (watch_running_.load() && !pemu_thread_stop_requested() && NotePresence(source_->Present())) {
    }
  }
}

bool CBdaGraph::CheckPresence() {
  if (!source_) return false;
  bool present = source_->Present();
  // Goes through the same record as the watch, so a change is announced once, by whichever thread
  // notices it first.
  NotePresence(present);
  return present;
}

// Announces under the lock, so that announcements keep the order of the
// changes they report.
bool CBdaGraph::NotePresence(bool present) {
  std::lock_guard<std::mutex> lock(callback_mutex_);
  if (present == announced_present_) return false;
  announced_present_ = present;
  if (present) {
    GRAPH_LOG(PEMU_DEBUG_INFO, "BDA receiver re-inserted");
    GRAPH_LOG(PEMU_DEBUG_WARN, "Restarting graph");
    // Only raises a flag; nothing is restarted here. DestroyGraph lowers it again.
    reinserted_.store(true);
  } else {
    GRAPH_LOG(PEMU_DEBUG_INFO, "BDA receiver unplugged");
  }
  ReceiverPresence presence{};
  presence.present = present ? 1u : 0u;
  presence.frontend = static_cast<uint32_t>(frontend_index_);
  presence.protocol = 0;
  presence.network_type = static_cast<uint32_t>(network_type_);
  // The record was zeroed above and the last byte is left alone, so a name that is too long is cut
  // but still terminated.
  std::strncpy(presence.name, tuner_name_.c_str(), sizeof presence.name - 1);
  // Runs with callback_mutex_ held, and std::mutex cannot be taken twice by one thread: the
  // callback must not call SetPresenceCallback or CheckPresence on this graph.
  if (presence_callback_) presence_callback_(presence, presence_context_);
  return true;
}

void PostReceiverPresentEvent(const ReceiverPresence &presence, void *queue_id) {
  // Has the shape NotePresence calls, with queue_id as the context. It must point to a uint32_t
  // queue number that stays valid while the callback is set; null turns posting off.
  if (!queue_id) return;
  pemu_statistics_receiver_present_event message{};
  message.header.message_id = PEMU_STATISTICS_RECEIVER_PRESENT_EVENT;
  message.present = presence.present;
  message.frontend = presence.frontend;
  message.protocol = presence.protocol;
  message.network_type = presence.network_type;
  static_assert(sizeof message.name == sizeof presence.name, "same name size");
  std::memcpy(message.name, presence.name, sizeof message.name);
  // The record may come from a caller other than NotePresence, so the terminator is forced rather
  // than assumed.
  message.name[sizeof message.name - 1] = '\0';
  uint32_t queue = *static_cast<const uint32_t *>(queue_id);
  if (pemu_msg_queue_post(queue, &message.header, sizeof message, 1) != 0) {
    GRAPH_LOG(PEMU_DEBUG_WARN, "Cannot post the receiver-present message to queue %u", queue);
  }
}

}  // namespace tunewell
