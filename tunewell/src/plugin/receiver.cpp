// Receiver life: attach and detach, the receiver thread, the device scan and
// search, the tuner selection, frontend creation and restart.
#include <algorithm>
#include <cstring>

#include "receiver_context.h"
#include "tunewell/pemu_mpeg2_demux.h"
#include "tunewell/stream_delivery.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_msg.h"

namespace tunewell {

namespace {

// Runs a receiver from attach to detach. ReceiverAttach loads the stored tuner choice, starts the
// demultiplexer and stream delivery and then the receiver thread. That thread scans until
// CreateFrontends has built graphs for the stored tuner, then sleeps until a presence callback
// reports a returned device, which RestartFrontend rebuilds. The context lock guards the receiver
// list and the building of graphs, filter_mutex the section filters; flags and counts shared
// between threads are atomics. ReceiverDetach takes things down in a fixed order: thread, writers,
// graphs, then demultiplexer and stream delivery.
std::atomic<ReceiverContext *> g_active{nullptr};

// A registry set on the context takes precedence over the shared instance.
CaptureRegistry &RegistryOf(ReceiverContext *context) {
  return context->registry ? *context->registry : CaptureRegistry::Instance();
}

// A property's stored text; false when it is not set.
bool ReadProperty(uint32_t property_id, std::string *value) {
  // The manager hands over a buffer that is freed here on both paths; the caller gets a copy. On
  // false, *value keeps its old content, so callers must test the result.
  char *text = nullptr;
  if (pemu_manager_get_property(property_id, &text) != 0 || !text) {
    pemu_mem_free(text);
    return false;
  }
  *value = text;
  pemu_mem_free(text);
  return true;
}

// A failed write is logged and the callers go on: the value in the context stays in force for this
// run.
bool WriteProperty(uint32_t property_id, const char *name, const std::string &value) {
  if (pemu_manager_set_property(property_id, value.c_str()) == 0) return true;
  TUNER_LOG(PEMU_DEBUG_ERR, "Could not set the property %s", name);
  return false;
}

// Stored values override those in the context. A missing name or mode is written back from the
// context, so the property exists afterwards; a missing instance id is left unset. ReceiverAttach
// calls this before the receiver thread exists, hence no lock.
void ReadTunerProperties(ReceiverContext *context) {
  std::string value;
  if (ReadProperty(ZEMTA_PROPERTY_MPEG2_TUNER_NAME, &value)) {
    TUNER_LOG(PEMU_DEBUG_INFO, "Property ZEMTA_PROPERTY_MPEG2_TUNER_NAME found, setting name %s", value.c_str());
    context->tuner_name = value;
  } else {
    WriteProperty(ZEMTA_PROPERTY_MPEG2_TUNER_NAME, "ZEMTA_PROPERTY_MPEG2_TUNER_NAME", context->tuner_name);
  }
  if (ReadProperty(ZEMTA_PROPERTY_MPEG2_TUNER_INSTANCE_ID, &value)) {
    TUNER_LOG(PEMU_DEBUG_INFO, "Property ZEMTA_PROPERTY_MPEG2_TUNER_INSTANCE_ID found, setting id %s",
              value.c_str());
    context->tuner_instance_id = value;
  }
  if (ReadProperty(ZEMTA_PROPERTY_MPEG2_TUNER_MODE, &value)) {
    TUNER_LOG(PEMU_DEBUG_INFO, "Property ZEMTA_PROPERTY_MPEG2_TUNER_MODE found, setting mode %s", value.c_str());
    int32_t code = NetworkTypeFromName(value.c_str());
    // An unknown mode name gives 0 and leaves the mode as it was. Storing the 0 would make
    // SelectTuners accept tuners of whatever network type.
    if (code != 0) context->mode = static_cast<uint32_t>(code);
  } else {
    const char *text = NetworkTypeName(static_cast<int32_t>(context->mode));
    WriteProperty(ZEMTA_PROPERTY_MPEG2_TUNER_MODE, "ZEMTA_PROPERTY_MPEG2_TUNER_MODE", text ? text : "DVB-T");
  }
}

// Code of a tuner's network type in this build; 0 for types it does not use.
uint32_t NetworkCodeOf(int32_t network_type) {
  static_assert(sizeof kNetworkFamily == 4, "a DVB build");
  switch (network_type) {
    case kNetworkDvbT:
      return 1;
    case kNetworkDvbC:
      return 2;
    case kNetworkDvbS:
      return 3;
    default:
      return 0;
  }
}

constexpr uint32_t kDefaultNetworkCode = 1;

// ---- Device scan ------------------------------------------------------------

TunerRecord MakeTunerRecord(const CaptureDeviceInfo &device) {
  TunerRecord tuner;
  tuner.friendly_name = device.friendly_name;
  // Cut before the split, so the base and the instance id always come from the same shortened path
  // that is stored.
  tuner.device_path = device.device_path.substr(0, 1023);
  SplitDevicePath(tuner.device_path, &tuner.device_base, &tuner.instance_id);
  return tuner;
}

// Frontends of one device share its base: a tuner whose base, network type
// and another path match a listed one joins it as a further tuner.
void AddGrouped(std::vector<TunerRecord> *tuners, const CaptureDeviceInfo &device) {
  TunerRecord tuner = MakeTunerRecord(device);
  // Listed with an empty type list; SearchDevices decides later whether the default type applies.
  // Such a record takes no further tuners, because its list equals no single type.
  if (device.network_types.empty()) {
    tuners->push_back(tuner);
    return;
  }
  size_t types = std::min<size_t>(device.network_types.size(), kMaxNetworkTypesPerTuner);
  // One record per network type. Say two devices share a base and both offer DVB-T and DVB-C: the
  // first adds two records, then the second joins the DVB-T record as a further tuner and the
  // DVB-C record likewise, leaving two records with one further tuner each.
  for (size_t i = 0; i < types; ++i) {
    TunerRecord single = tuner;
    single.network_types = {device.network_types[i]};
    auto same_device = std::find_if(tuners->begin(), tuners->end(), [&](const TunerRecord &listed) {
      return !single.device_base.empty() && listed.device_base == single.device_base &&
             listed.network_types == single.network_types && listed.device_path != single.device_path;
    });
    if (same_device != tuners->end()) {
      same_device->further.push_back(single);
    } else {
      tuners->push_back(single);
    }
  }
}

// An empty device list counts as failure just like a failed enumeration: SearchDevices reports 0
// found for both, and the receiver thread scans again later.
int ScanForDevices(ReceiverContext *context, std::vector<TunerRecord> *tuners) {
  std::vector<CaptureDeviceInfo> devices;
  HRESULT status = RegistryOf(context).ListDevices(&devices);
  if (Failed(status)) {
    TUNER_LOG(PEMU_DEBUG_ERR, "scanForDevices(): Cannot CreateClassEnumerator");
    return 1;
  }
  if (devices.empty()) {
    TUNER_LOG(PEMU_DEBUG_INFO, "scanForDevices(): Class not found, CreateClassEnumerator returned S_FALSE");
    return 1;
  }
  for (const CaptureDeviceInfo &device : devices) AddGrouped(tuners, device);
  return 0;
}

// Returns the number of tuners, not of entries: a tuner with two further ones adds one entry and
// returns 3. The listed tuner goes in first, and SelectTuners relies on that when it compares only
// the front one.
int AddReceiverEntry(ReceiverContext *context, uint32_t code, const TunerRecord &tuner) {
  ReceiverEntry entry;
  entry.network_type = code;
  // One character short of the field size, which leaves room for the terminating zero when the
  // text is copied to a field of that size.
  entry.name = tuner.friendly_name.substr(0, kReceiverNameSize - 1);
  entry.instance_id = tuner.instance_id.substr(0, kReceiverNameSize - 1);
  entry.tuners.push_back(tuner);
  for (const TunerRecord &further : tuner.further) entry.tuners.push_back(further);
  context->receivers.push_back(entry);
  return static_cast<int>(entry.tuners.size());
}

// ---- Frontends -------------------------------------------------------------

void CloseSampleEvent(Frontend *frontend) {
  if (frontend->sample_event) pemu_cond_destroy(&frontend->sample_event);
  frontend->sample_event = nullptr;
}

// Releases a frontend whose graph failed; its slot can be taken again.
void DropFrontend(Frontend *frontend) {
  // The graph was given the sample event when it was made, so it has to go before the event does.
  if (frontend->graph) frontend->graph->DestroyGraph();
  frontend->graph.reset();
  CloseSampleEvent(frontend);
}

// Clears what an earlier use of the slot left behind. Graph, event and writer are not touched;
// CreateFrontend sets those up itself.
void ResetFrontendRecord(Frontend *frontend, ReceiverContext *context, uint32_t number) {
  frontend->number = number;
  frontend->context = context;
  frontend->writer_stop.store(false);
  frontend->pes_filter_count.store(0);
  frontend->section_filter_count.store(0);
  frontend->tuned.store(false);
  frontend->restart_pending.store(false);
  frontend->locked = false;
  frontend->bad_quality = false;
  frontend->tuning = FrontendTuning{};
  // The held flag belongs to the delivery state and is changed under its mutex, unlike the atomics
  // above.
  std::lock_guard<std::mutex> hold(frontend->delivery_mutex);
  frontend->held = false;
}

struct SelectedTuner {
  std::string device_path;
  std::string friendly_name;
};

// Picks the stored tuner (name and instance id) under the current mode.
std::vector<SelectedTuner> SelectTuners(ReceiverContext *context) {
  // CreateFrontends already holds the context lock when it calls this, so the lock has to allow a
  // second entry by the same thread.
  ContextLock hold(context);
  TUNER_LOG(PEMU_DEBUG_INFO, "Selecting tuner: %s", context->tuner_name.c_str());
  std::vector<SelectedTuner> selected;
  context->network_type = context->mode;
  // Free slots left. This bound keeps CreateFrontend, which does not check the index itself,
  // inside the frontends array.
  uint32_t room = kMaxFrontends - context->frontend_count.load();
  for (ReceiverEntry &entry : context->receivers) {
    if (entry.network_type == 0 || entry.tuners.empty()) continue;
    const TunerRecord &tuner = entry.tuners.front();
    if (tuner.friendly_name != context->tuner_name) continue;
    if (context->network_type != 0 && context->network_type != entry.network_type) continue;
    if (tuner.instance_id != context->tuner_instance_id) continue;
    TUNER_LOG(PEMU_DEBUG_INFO, "BDA DEVICE %s selected", tuner.friendly_name.c_str());
    // With mode 0 the first match fixes the type for the rest: if the stored tuner has entries
    // with codes 1 and 2, the entry with code 1 sets network_type to 1 and the one with code 2 is
    // skipped.
    context->network_type = entry.network_type;
    entry.selected = true;
    // The further tuners come along without a name check; they were grouped by device base and
    // network type. When the slots run out, the remaining ones are left out.
    for (const TunerRecord &frontend : entry.tuners) {
      if (selected.size() >= room) break;
      selected.push_back(SelectedTuner{frontend.device_path, frontend.friendly_name});
    }
  }
  return selected;
}

void AnnounceFrontend(ReceiverContext *context, const Frontend &frontend) {
  ReceiverPresence presence{};
  presence.present = 1;
  presence.frontend = frontend.number;
  presence.protocol = 0;
  presence.network_type = context->network_type;
  CopyText(presence.name, sizeof presence.name, frontend.friendly_name);
  PostReceiverPresentEvent(presence, &context->event_queue);
}

// Tells the attaching task; a device that came back wakes the receiver
// thread, which rebuilds its frontend.
void OnPresenceChange(const ReceiverPresence &presence, void *argument) {
  auto *context = static_cast<ReceiverContext *>(argument);
  PostReceiverPresentEvent(presence, &context->event_queue);
  // A removal is only reported. There is nothing to rebuild until the device is back.
  if (presence.present) pemu_cond_signal(&context->receiver_wake);
}

// Builds and runs one frontend in the next free slot; true when it counts.
bool CreateFrontend(ReceiverContext *context, const SelectedTuner &tuner) {
  uint32_t number = context->frontend_count.load();
  Frontend *frontend = &context->frontends[number];
  ResetFrontendRecord(frontend, context, number);
  frontend->device_path = tuner.device_path;
  frontend->friendly_name = tuner.friendly_name;
  pemu_cond_init(&frontend->sample_event);
  if (!frontend->sample_event) {
    TUNER_LOG(PEMU_DEBUG_ERR, "CreateEvent failed with");
    return false;
  }
  frontend->graph = std::make_unique<CBdaGraph>(static_cast<int32_t>(context->network_type),
                                                frontend->sample_event, context->registry);
  if (frontend->graph->IsFailed()) {
    TUNER_LOG(PEMU_DEBUG_ERR, "Create CBdaGraph");
    DropFrontend(frontend);
    return false;
  }
  frontend->graph->SetPresenceCallback(OnPresenceChange, context);
  HRESULT status = frontend->graph->BuildGraph(frontend->device_path.c_str(), frontend->friendly_name.c_str(),
                                               static_cast<int32_t>(number), kCaptureTypeSampleGrabber);
  if (Failed(status)) {
    TUNER_LOG(PEMU_DEBUG_ERR, "BuildGraph failed with: 0x%x", static_cast<unsigned>(status));
    DropFrontend(frontend);
    return false;
  }
  status = frontend->graph->RunGraph(0);
  // Not fatal: the frontend still counts, and a later tune can run the graph.
  if (Failed(status)) TUNER_LOG(PEMU_DEBUG_WARN, "Initial RunGraph failed with: 0x%x", static_cast<unsigned>(status));
  frontend->bad_quality = false;
  if (!frontend->writer && StartWriter(frontend) != 0) {
    TUNER_LOG(PEMU_DEBUG_ERR, "Writer thread creation failed");
    DropFrontend(frontend);
    return false;
  }
  // Raised last, so a thread that reads the count without the lock finds only slots whose graph
  // and writer are in place.
  context->frontend_count.store(number + 1);
  return true;
}

void ClearFrontendFilters(ReceiverContext *context, uint32_t frontend) {
  std::lock_guard<std::mutex> hold(context->filter_mutex);
  for (auto it = context->section_filters.begin(); it != context->section_filters.end();) {
    it = it->second.frontend == frontend ? context->section_filters.erase(it) : std::next(it);
  }
}

// ---- Receiver thread ---------------------------------------------------------

// Sleeps up to ms; false when detach asked the thread to leave.
bool SleepUnlessDetaching(ReceiverContext *context, uint32_t ms) {
  // Checked on both sides of the wait: before it, so a detach flagged while the thread was busy
  // does not lead to another sleep, and after it, because detach uses the same condition as a
  // returned device. A timeout and a wake-up both give true.
  if (context->detaching.load()) return false;
  pemu_cond_wait(&context->receiver_wake, ms);
  return !context->detaching.load();
}

bool HasStoredName(ReceiverContext *context) {
  ContextLock hold(context);
  return !context->tuner_name.empty();
}

void SearchPhase(ReceiverContext *context) {
  while (!context->detaching.load()) {
    // Frontends made by a selection request end the search.
    if (context->frontend_count.load() > 0) return;
    if (context->frontend_count.load() < kMaxFrontends && SearchDevices(context) > 0) {
      if (CreateFrontends(context) == 0) return;
      TUNER_LOG(PEMU_DEBUG_ERR, "Cannot initialize BDA");
      // Without a stored name another scan would have nothing to match, so the thread moves on to
      // the watch phase. With a name it keeps scanning, since the device may be plugged in later.
      if (!HasStoredName(context)) return;
    }
    if (!SleepUnlessDetaching(context, kSearchPeriodMs)) return;
  }
}

// Restarts the frontends whose device came back; false when one failed.
bool RestartReturnedFrontends(ReceiverContext *context) {
  uint32_t count = context->frontend_count.load();
  for (uint32_t i = 0; i < count && !context->detaching.load(); ++i) {
    Frontend &frontend = context->frontends[i];
    // The pending flag outlasts a failed restart and is cleared only after a successful one, so
    // the next pass tries this frontend again.
    if (frontend.graph && frontend.graph->ReceiverReinserted()) frontend.restart_pending.store(true);
    if (!frontend.restart_pending.load()) continue;
    if (RestartFrontend(context, i) != 0) {
      TUNER_LOG(PEMU_DEBUG_ERR, "Cannot restart BDA");
      // Ends the pass at the first failure. Frontends after it keep their reinserted or pending
      // flags and are handled in a later pass.
      return false;
    }
    frontend.restart_pending.store(false);
    if (frontend.graph) frontend.graph->SetReceiverReinserted(false);
  }
  return true;
}

// Sleeps until a device comes back (the presence callback wakes it) or
// detach; a failed restart is tried again after the watch period.
void WatchPhase(ReceiverContext *context) {
  bool retry = false;
  while (SleepUnlessDetaching(context, retry ? kWatchPeriodMs : kNoTimeLimit)) {
    retry = !RestartReturnedFrontends(context);
  }
}

uint32_t ReceiverThreadMain(void *argument) {
  pemu_thread_set_name("tuner-receiver");
  auto *context = static_cast<ReceiverContext *>(argument);
  SearchPhase(context);
  if (!context->detaching.load()) WatchPhase(context);
  TUNER_LOG(PEMU_DEBUG_INFO, "BDA: detaching, receiver attach thread exits");
  return 0;
}

// Failures are logged and the teardown goes on, since detach has to release the graph and the
// event in any case. ReceiverDetach stops the writer beforehand.
void StopFrontend(Frontend *frontend) {
  if (!frontend->graph) {
    CloseSampleEvent(frontend);
    return;
  }
  HRESULT status = frontend->graph->StopGraph();
  if (Failed(status)) TUNER_LOG(PEMU_DEBUG_WARN, "StopGraph() failed!, hr = %d", status);
  status = frontend->graph->DestroyGraph();
  if (Failed(status)) TUNER_LOG(PEMU_DEBUG_WARN, "DestroyGraph() failed!, hr = %d", status);
  frontend->graph.reset();
  CloseSampleEvent(frontend);
}

}  // namespace

// Cuts the text to fit and always terminates it: "Tuner one" in a field of 8 becomes "Tuner o"
// plus the zero. A field of size 0 is left alone.
void CopyText(char *field, size_t size, const std::string &text) {
  if (size == 0) return;
  size_t length = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// Neither init result is checked here; ReceiverAttach refuses a context whose lock or condition is
// null.
ReceiverContext::ReceiverContext() {
  pemu_mutex_init(&lock);
  pemu_cond_init(&receiver_wake);
  for (uint32_t i = 0; i < kMaxFrontends; ++i) {
    frontends[i].number = i;
    frontends[i].context = this;
  }
}

ReceiverContext::~ReceiverContext() {
  // The receiver thread uses both the lock and the condition, so it must be joined before they are
  // destroyed. This is a direct call, which the closed gate of the plug-in's records does not
  // refuse.
  if (state.load() == ReceiverState::kAttached) ReceiverDetach(this);
  if (receiver_wake) pemu_cond_destroy(&receiver_wake);
  if (lock) pemu_mutex_destroy(&lock);
}

// Null unless a context is attached, so callers have to test the result.
ReceiverContext *ActiveReceiver() { return g_active.load(); }

int SearchDevices(ReceiverContext *context) {
  ContextLock hold(context);
  TUNER_LOG(PEMU_DEBUG_INFO, "Looking for tuners");
  // Each scan starts from an empty list, which also drops the selected marks; after a failed scan
  // the list stays empty.
  context->receivers.clear();
  std::vector<TunerRecord> tuners;
  if (ScanForDevices(context, &tuners) != 0) return 0;
  int found = 0;
  for (const TunerRecord &tuner : tuners) {
    TUNER_LOG(PEMU_DEBUG_INFO, "Found Device Name: %s", tuner.friendly_name.c_str());
    TUNER_LOG(PEMU_DEBUG_INFO, "Found Device ID  : %s", tuner.instance_id.c_str());
    for (int32_t type : tuner.network_types) {
      uint32_t code = NetworkCodeOf(type);
      TUNER_LOG(PEMU_DEBUG_INFO, "Device %s supports network type: %d", tuner.friendly_name.c_str(),
                static_cast<int>(code));
      if (code != 0) found += AddReceiverEntry(context, code, tuner);
    }
    if (tuner.network_types.empty()) {
      TUNER_LOG(PEMU_DEBUG_WARN, "Device did not return any network type(s), using default!");
      // A device that names no type gets the default one only if no tuner name is stored or the
      // stored name is its own; otherwise it is left out of the list.
      if (context->tuner_name.empty() || context->tuner_name == tuner.friendly_name) {
        found += AddReceiverEntry(context, kDefaultNetworkCode, tuner);
      }
    }
  }
  return found;
}

int CreateFrontends(ReceiverContext *context) {
  ContextLock hold(context);
  std::vector<SelectedTuner> selected = SelectTuners(context);
  if (selected.empty()) {
    TUNER_LOG(PEMU_DEBUG_WARN, "Specified BDA Tuner Device(s) Not Found!");
    return 1;
  }
  uint32_t first = context->frontend_count.load();
  // Results are judged by the count afterwards. With one frontend running and two tuners selected
  // of which one fails, the count goes from 1 to 2: that is success, and only slot 1 is announced.
  for (const SelectedTuner &tuner : selected) CreateFrontend(context, tuner);
  uint32_t count = context->frontend_count.load();
  if (count == first) {
    TUNER_LOG(PEMU_DEBUG_ERR, "No receivers initialized!");
    return 1;
  }
  for (uint32_t i = first; i < count; ++i) AnnounceFrontend(context, context->frontends[i]);
  return 0;
}

// Rebuilds the graph in the same slot and, if filters were set, tunes to the stored channel again.
// The graph object and the sample event are reused.
int RestartFrontend(ReceiverContext *context, uint32_t number) {
  if (number >= context->frontend_count.load()) return 1;
  Frontend *frontend = &context->frontends[number];
  if (!frontend->graph || !frontend->sample_event) {
    TUNER_LOG(PEMU_DEBUG_ERR, "Requested BDA frontend not found!");
    return 1;
  }
  // Taken out of the frontend and kept in locals, so the counts read 0 during the rebuild and can
  // be put back once the channel is on again.
  int32_t section_filters = frontend->section_filter_count.exchange(0);
  int32_t pes_filters = frontend->pes_filter_count.exchange(0);
  frontend->tuned.store(false);
  // Done before the context lock is taken, as in ReceiverDetach, so the writer is not being
  // stopped while this thread holds the lock.
  StopWriter(frontend);

  ContextLock hold(context);
  // Destroys the built graph but keeps the graph object and the event: the next attempt returns
  // early without them. The counts must go back too, or that attempt would see 0 and skip tuning.
  auto fail = [&]() {
    frontend->graph->DestroyGraph();
    // The filters stay with the demultiplexer; the next attempt brings them back.
    frontend->section_filter_count.store(section_filters);
    frontend->pes_filter_count.store(pes_filters);
    TUNER_LOG(PEMU_DEBUG_ERR, "Restarting BDA failed");
    return 1;
  };
  HRESULT status = frontend->graph->BuildGraph(frontend->device_path.c_str(), frontend->friendly_name.c_str(),
                                               static_cast<int32_t>(number), kCaptureTypeSampleGrabber);
  if (Failed(status)) {
    TUNER_LOG(PEMU_DEBUG_INFO, "BuildGraph failed with: 0x%x", static_cast<unsigned>(status));
    return fail();
  }
  status = frontend->graph->RunGraph(0);
  if (Failed(status)) TUNER_LOG(PEMU_DEBUG_WARN, "Initial RunGraph failed with: 0x%x", static_cast<unsigned>(status));
  if (!frontend->writer && StartWriter(frontend) != 0) {
    TUNER_LOG(PEMU_DEBUG_ERR, "Writer thread creation failed");
    return fail();
  }
  bool tuned_again = false;
  if (section_filters > 0 || pes_filters != 0) {
    TuneParameters params;
    params.frequency = frontend->tuning.frequency;
    // ChangeChannel gets a thousandth of the stored value: 8000000 becomes 8000. Zero or less
    // means no bandwidth was stored.
    params.bandwidth = frontend->tuning.bandwidth > 0 ? frontend->tuning.bandwidth / 1000 : kNotSet;
    params.modulation = frontend->tuning.modulation;
    params.inner_fec_rate = frontend->tuning.inner_fec;
    params.symbol_rate = frontend->tuning.symbol_rate;
    params.polarisation = frontend->tuning.polarisation;
    params.orbital_position = frontend->tuning.orbital_position;
    status = frontend->graph->ChangeChannel(params);
    if (Failed(status)) {
      TUNER_LOG(PEMU_DEBUG_INFO, "ChangeChannel failed with: 0x%x", static_cast<unsigned>(status));
    } else {
      status = frontend->graph->RunGraph(0);
      if (Failed(status)) {
        TUNER_LOG(PEMU_DEBUG_INFO, "RunGraph failed with: 0x%x", static_cast<unsigned>(status));
      } else {
        tuned_again = true;
      }
    }
  }
  // The filters are those of before: nothing to wait for.
  ReleaseDelivery(frontend);
  if (tuned_again) {
    // The flag and the counts are set before the wake-up, so the writer finds them in place when
    // it runs.
    frontend->tuned.store(true);
    frontend->section_filter_count.store(section_filters);
    frontend->pes_filter_count.store(pes_filters);
    WakeWriter(frontend);
  } else {
    // No channel was restored, so the old filters have nothing to match. The demultiplexer is
    // reset for this frontend and its filter entries are erased; the counts stay at 0.
    pemu_mpeg2_ts_reset(number);
    ClearFrontendFilters(context, number);
  }
  // The first RunGraph may have failed with just a warning, so this is the real test. A 1 here
  // makes the receiver thread try again after the watch period.
  if (!frontend->graph->IsRunning() || !frontend->writer) {
    TUNER_LOG(PEMU_DEBUG_ERR, "Restarting BDA failed");
    return 1;
  }
  return 0;
}

// Succeeds even when no tuner is plugged in: the search runs in the receiver thread, and the
// frontends are announced by event later. A context that failed or was detached can be attached
// again.
int ReceiverAttach(void *argument) {
  auto *context = static_cast<ReceiverContext *>(argument);
  if (!context || !context->lock || !context->receiver_wake) return 1;
  ReceiverState state = context->state.load();
  if (state == ReceiverState::kAttached) {
    TUNER_LOG(PEMU_DEBUG_ERR, "BDA receiver is attached already");
    return 1;
  }
  pemu_task_info *info = nullptr;
  // Presence events go to the task that makes this call; 0 stands for no known task.
  context->event_queue = pemu_task_current_info(&info) == 0 && info ? info->id : 0;
  const char *data_directory = nullptr;
  if (pemu_manager_get_data_dir(&data_directory) == 0 && data_directory) {
    RegistryOf(context).SetDataDirectory(data_directory);
  }
  ReadTunerProperties(context);
  if (pemu_mpeg2_ts_init(OnSection, OnPesPacket) != 0) {
    TUNER_LOG(PEMU_DEBUG_ERR, "Cannot initialize mpeg2 tsdemux");
    context->state.store(ReceiverState::kFailed);
    return 1;
  }
  if (pemu_mpeg2_stream_init() != 0) {
    TUNER_LOG(PEMU_DEBUG_ERR, "Cannot initialize mpeg2 stream delivery");
    context->state.store(ReceiverState::kFailed);
    return 1;
  }
  {
    std::lock_guard<std::mutex> hold(context->filter_mutex);
    context->section_filters.clear();
  }
  // An earlier detach leaves this flag set, and the new thread would exit at once if it were not
  // cleared before the start.
  context->detaching.store(false);
  context->frontend_count.store(0);
  context->network_type = 0;
  // Published before the thread starts, so code that the thread sets off already finds the active
  // context.
  g_active.store(context);
  context->state.store(ReceiverState::kAttached);
  context->receiver_thread = pemu_thread_create(ReceiverThreadMain, context);
  if (!context->receiver_thread) {
    TUNER_LOG(PEMU_DEBUG_ERR, "Cannot start the receiver thread");
    g_active.store(nullptr);
    pemu_mpeg2_stream_deinit();
    context->state.store(ReceiverState::kFailed);
    return 1;
  }
  TUNER_LOG(PEMU_DEBUG_INFO, "Attached BDA successfully");
  return 0;
}

int ReceiverDetach(void *argument) {
  auto *context = static_cast<ReceiverContext *>(argument);
  if (!context) return 1;
  TUNER_LOG(PEMU_DEBUG_INFO, "Detaching BDA");
  // A repeated detach, or one after a failed attach, is a success with nothing to do.
  if (context->state.load() != ReceiverState::kAttached) return 0;
  context->detaching.store(true);
  pemu_cond_signal(&context->receiver_wake);
  // Joined without the context lock, which the thread takes while it searches and restarts;
  // holding it here could deadlock. From here on the thread can no longer add or rebuild
  // frontends, so the count read next is final for it.
  pemu_thread_join(&context->receiver_thread);

  uint32_t count = context->frontend_count.load();
  for (uint32_t i = 0; i < count; ++i) {
    context->frontends[i].tuned.store(false);
    // Writers stop before the graphs are destroyed below and before stream delivery, to which they
    // pass data, is shut down.
    StopWriter(&context->frontends[i]);
  }
  {
    ContextLock hold(context);
    context->receivers.clear();
    for (uint32_t i = 0; i < count; ++i) StopFrontend(&context->frontends[i]);
    context->frontend_count.store(0);
  }
  g_active.store(nullptr);
  {
    std::lock_guard<std::mutex> hold(context->filter_mutex);
    context->section_filters.clear();
  }
  pemu_mpeg2_ts_remove_all();
  pemu_mpeg2_stream_deinit();
  // Set last: pemu_init refills the interface records as soon as the state is no longer attached.
  context->state.store(ReceiverState::kDetached);
  return 0;
}

}  // namespace tunewell
