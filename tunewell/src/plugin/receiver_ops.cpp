// Receiver operations called by the attaching task: tune, section and PES
// filters, statistics, the data-feed stubs, and the device requests that
// execute turns into messages and the receiver callback carries out.
#include <cstring>
#include <vector>

#include "receiver_context.h"
#include "tunewell/pemu_mpeg2_demux.h"
#include "tunewell/stream_delivery.h"
#include "tunewell/tunewell_receiver.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_mpeg2.h"
#include "zemta/pemu_string.h"

namespace tunewell {

namespace {

// Gate of the receiver operations: a null argument, or a context that is not attached (not yet,
// failed or already detached), gives null, and the caller then gives up. The state is read once
// here, so the answer holds for the moment of the call only.
ReceiverContext *Usable(void *argument) {
  auto *context = static_cast<ReceiverContext *>(argument);
  if (!context || context->state.load() != ReceiverState::kAttached) return nullptr;
  return context;
}

// The number is checked against frontend_count before it indexes the fixed array, so with two
// frontends the numbers 0 and 1 pass and 2 gives null. A counted frontend without a graph also
// gives null, so callers may use graph without a test of their own.
Frontend *FrontendOf(ReceiverContext *context, uint32_t number) {
  if (number >= context->frontend_count.load()) return nullptr;
  Frontend *frontend = &context->frontends[number];
  return frontend->graph ? frontend : nullptr;
}

// Drops the handles of one frontend and leaves the others alone. The filter records themselves
// belong to the attaching task and are not touched.
void ForgetSectionFilters(ReceiverContext *context, uint32_t frontend) {
  std::lock_guard<std::mutex> hold(context->filter_mutex);
  for (auto it = context->section_filters.begin(); it != context->section_filters.end();) {
    // erase returns the iterator after the removed entry; stepping on from the removed one would
    // be undefined.
    it = it->second.frontend == frontend ? context->section_filters.erase(it) : std::next(it);
  }
}

TuneParameters ParametersOf(const pemu_mpeg2_tuning &tuning) {
  TuneParameters params;
  params.frequency = tuning.frequency;
  // The graph takes the bandwidth in thousands of the caller's unit: 8000 becomes 8. Zero or a
  // negative value means that the caller named none, and is passed as kNotSet rather than as a
  // number.
  params.bandwidth = tuning.bandwidth > 0 ? tuning.bandwidth / 1000 : kNotSet;
  params.modulation = tuning.modulation;
  params.inner_fec_rate = tuning.inner_fec;
  params.symbol_rate = tuning.symbol_rate;
  params.polarisation = tuning.polarisation;
  params.orbital_position = tuning.orbital_position;
  return params;
}

void LogSignal(int32_t locked, int32_t present, int32_t strength, int32_t quality) {
  TUNER_LOG(PEMU_DEBUG_INFO, "Signal info: locked=%d, present=%d, strength=%d, quality=%d", locked, present,
            strength, quality);
}

// Takes the read-back fields the tuner settled on.
void ReadBackTuning(Frontend *frontend, pemu_mpeg2_tuning *tuning) {
  TuneParameters reported;
  HRESULT status;
  {
    // The lock covers the graph call alone; it is taken again below to update the stored tuning,
    // after the failure path has logged and left.
    ContextLock hold(frontend->context);
    status = frontend->graph->GetTuningParameters(&reported);
  }
  if (Failed(status)) {
    TUNER_LOG(PEMU_DEBUG_INFO, "Failed to get tuning parameters back: 0x%x", static_cast<unsigned>(status));
    return;
  }
  ContextLock hold(frontend->context);
  FrontendTuning &stored = frontend->tuning;
  // Only values above 0 replace what the caller asked for, and then both the stored tuning and the
  // caller's record change. A request of -1 with 3 reported leaves 3 in both; a report of 0 or
  // below leaves the request as it was.
  if (reported.modulation > 0) stored.modulation = tuning->modulation = reported.modulation;
  if (reported.symbol_rate > 0) stored.symbol_rate = tuning->symbol_rate = reported.symbol_rate;
  if (reported.inner_fec_rate > 0) stored.inner_fec = tuning->inner_fec = reported.inner_fec_rate;
  if (reported.polarisation > 0) stored.polarisation = tuning->polarisation = reported.polarisation;
}

// Clamps before the cast to eight bits: -5 gives 0 and 130 gives 100. Without the clamp a value of
// 300 would wrap to 44 and look like a plausible reading.
uint8_t Percent(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 100 ? 100 : value); }

void PostStatistics(ReceiverContext *context, const Frontend &frontend, int32_t locked, int32_t present,
                    int32_t strength, int32_t quality) {
  pemu_statistics_get_response message{};
  message.header.message_id = PEMU_STATISTICS_GET_RESPONSE;
  message.frontend = frontend.number;
  message.frequency = static_cast<uint32_t>(frontend.tuning.frequency);
  message.bandwidth = static_cast<uint32_t>(frontend.tuning.bandwidth);
  // The driver's flags may be any nonzero value; the message carries plain 0 or 1.
  message.present = present ? 1u : 0u;
  message.locked = locked ? 1u : 0u;
  message.quality = Percent(quality);
  message.strength = Percent(strength);
  pemu_msg_queue_post(context->event_queue, &message.header, sizeof message, 1);
}

// After a tune the first filter asks the attaching task to hand back a
// release: the task gets to it once it has set every filter of the message
// it handles now, and the held first block then reaches them all.
void ReleaseWhenFiltersAreSet(ReceiverContext *context, Frontend *frontend) {
  // True for the first filter after a tune only, so a message that sets ten filters posts one
  // release request, not ten.
  if (!TakeReleaseAsk(frontend)) return;
  tunewell_receiver_request_event message{};
  message.header.message_id = PEMU_MPEG2_RECEIVER_IMPL_CALLBACK_EVENT;
  message.request_type = kRequestReleaseDelivery;
  message.context = context;
  // When the request cannot be queued nobody would hand it back, so the samples are released at
  // once instead of waiting for the hold to run out.
  if (pemu_msg_queue_post(context->event_queue, &message.header, sizeof message, 1) != 0) ReleaseDelivery(frontend);
}

// The request does not say which frontend asked, so the loop goes over all of them.
void ReleaseAskedDeliveries(ReceiverContext *context) {
  uint32_t count = context->frontend_count.load();
  for (uint32_t i = 0; i < count; ++i) ReleaseAskedDelivery(&context->frontends[i]);
}

// ---- Device requests ------------------------------------------------------------

void FillInfo(zemta_receiver_info *info, uint32_t network_type, const std::string &name,
              const std::string &instance_id, bool selected) {
  info->network_type = network_type;
  CopyText(info->name, sizeof info->name, name);
  CopyText(info->instance_id, sizeof info->instance_id, instance_id);
  info->selected = selected ? 1u : 0u;
}

// Sends a list as one block: the event header, then count records right behind it. An empty list
// is sent too, with count 0, so the client can tell "no receivers" from "no answer yet". If the
// block cannot be allocated, no event goes out.
void DispatchReceiverList(uint32_t event_id, const std::vector<zemta_receiver_info> &receivers) {
  size_t size = sizeof(zemta_receiver_info_event) + receivers.size() * sizeof(zemta_receiver_info);
  auto *event = static_cast<zemta_receiver_info_event *>(pemu_mem_calloc(size));
  if (!event) return;
  event->id = event_id;
  event->count = static_cast<uint32_t>(receivers.size());
  // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
  if (!receivers.empty()) std::memcpy(event->receivers, receivers.data(), receivers.size() * sizeof receivers[0]);
  pemu_manager_dispatch_client_event(event, static_cast<uint32_t>(size));
  pemu_mem_free(event);
}

// Answers with one record or none, from the stored selection and without a device search. The
// record is built under the lock and dispatched after it is released, so client handlers do not
// run while this function holds the lock.
void ListSelectedReceivers(ReceiverContext *context) {
  std::vector<zemta_receiver_info> receivers;
  {
    ContextLock hold(context);
    if (!context->tuner_name.empty()) {
      zemta_receiver_info info{};
      FillInfo(&info, context->mode, context->tuner_name, context->tuner_instance_id, true);
      receivers.push_back(info);
    }
  }
  TUNER_LOG(PEMU_DEBUG_INFO, "BDA get selected device infos: %d devices found", static_cast<int>(receivers.size()));
  DispatchReceiverList(ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO, receivers);
}

void ListReceivers(ReceiverContext *context) {
  std::vector<zemta_receiver_info> receivers;
  {
    ContextLock hold(context);
    // The lock spans the search and the copying, so the receiver thread cannot rebuild the list
    // while it is being walked. The lock is recursive, so code called from here may take it again.
    SearchDevices(context);
    for (const ReceiverEntry &entry : context->receivers) {
      // Name and instance id must both match, which tells two tuners of the same model apart.
      bool selected = entry.name == context->tuner_name && entry.instance_id == context->tuner_instance_id;
      zemta_receiver_info info{};
      FillInfo(&info, entry.network_type, entry.name, entry.instance_id, selected);
      receivers.push_back(info);
    }
  }
  TUNER_LOG(PEMU_DEBUG_INFO, "BDA get device infos: %d devices found", static_cast<int>(receivers.size()));
  DispatchReceiverList(ZEMTA_DEVICE_EVENT_RECEIVER_INFO, receivers);
}

// The property name serves the log line only; the id decides what is written. False means that the
// store refused the value.
bool StoreProperty(uint32_t property_id, const char *name, const std::string &value) {
  if (pemu_manager_set_property(property_id, value.c_str()) == 0) return true;
  TUNER_LOG(PEMU_DEBUG_ERR, "Could not set the property %s", name);
  return false;
}

// A field filled to its last byte may lack a terminator. strnlen stops at the field's size, so
// such a text is taken whole and nothing behind it is read.
std::string FieldText(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

// Puts a small answer at the start of a zeroed zemta_event and dispatches the full event size, so
// the rest reads as zero. The record must not be larger than zemta_event, since size is not
// checked here.
void DispatchWholeEvent(const void *record, size_t size) {
  zemta_event event{};
  std::memcpy(&event, record, size);
  pemu_manager_dispatch_client_event(&event, sizeof event);
}

// Stores the choice as properties, and takes it into use at once only if no tuner is active. One
// selected event answers on either path: accepted says whether the request named a network type,
// created whether the frontends could be made.
void SelectReceiver(ReceiverContext *context, const zemta_receiver_info &receiver) {
  zemta_receiver_selected_event answer{};
  answer.id = ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED;
  // Stays 1 unless a creation is tried below and makes no frontend; a choice that is merely stored
  // also reports 1.
  answer.created = 1;
  if (receiver.network_type == 0) {
    TUNER_LOG(PEMU_DEBUG_WARN, "BDA select device failed!");
    answer.accepted = 0;
    DispatchWholeEvent(&answer, sizeof answer);
    return;
  }
  std::string name = FieldText(receiver.name, sizeof receiver.name);
  std::string instance_id = FieldText(receiver.instance_id, sizeof receiver.instance_id);
  // A network type without a known name gives null here, and the mode is then stored as an empty
  // text.
  const char *mode_text = NetworkTypeName(static_cast<int32_t>(receiver.network_type));
  StoreProperty(ZEMTA_PROPERTY_MPEG2_TUNER_NAME, "ZEMTA_PROPERTY_MPEG2_TUNER_NAME", name);
  StoreProperty(ZEMTA_PROPERTY_MPEG2_TUNER_INSTANCE_ID, "ZEMTA_PROPERTY_MPEG2_TUNER_INSTANCE_ID", instance_id);
  StoreProperty(ZEMTA_PROPERTY_MPEG2_TUNER_MODE, "ZEMTA_PROPERTY_MPEG2_TUNER_MODE", mode_text ? mode_text : "");
  std::string stored_name;
  {
    ContextLock hold(context);
    // A running tuner is not swapped. With tuner A in use and B chosen, the properties name B
    // while the context keeps A, and the log line below names A.
    if (context->tuner_name.empty() && context->frontend_count.load() == 0) {
      context->mode = receiver.network_type;
      context->tuner_name = name;
      context->tuner_instance_id = instance_id;
      // CreateFrontends works from the selection in the context, so the mode, name and instance id
      // have to be set before this call, under the same lock.
      if (CreateFrontends(context) == 0) answer.created = 0;
    }
    stored_name = context->tuner_name;
  }
  TUNER_LOG(PEMU_DEBUG_INFO, "BDA select device success, selected device %s", stored_name.c_str());
  answer.accepted = 1;
  DispatchWholeEvent(&answer, sizeof answer);
}

// Clears the selection in the context and in the stored properties, with DVB-T as the mode.
// Frontends that exist already are left as they are.
void ResetReceivers(ReceiverContext *context) {
  std::string name;
  {
    ContextLock hold(context);
    context->mode = kNetworkDvbT;
    context->tuner_name.clear();
    context->tuner_instance_id.clear();
    name = context->tuner_name;
  }
  bool done = StoreProperty(ZEMTA_PROPERTY_MPEG2_TUNER_MODE, "ZEMTA_PROPERTY_MPEG2_TUNER_MODE", "DVB-T");
  // The call stands to the left of && so that it runs even after an earlier one failed; the other
  // way round, one refusal would leave the remaining properties at their old values.
  done = StoreProperty(ZEMTA_PROPERTY_MPEG2_TUNER_NAME, "ZEMTA_PROPERTY_MPEG2_TUNER_NAME", "") && done;
  done = StoreProperty(ZEMTA_PROPERTY_MPEG2_TUNER_INSTANCE_ID, "ZEMTA_PROPERTY_MPEG2_TUNER_INSTANCE_ID", "") && done;
  if (done) {
    TUNER_LOG(PEMU_DEBUG_INFO, "BDA devices reset to defaults, initial device: %s", name.c_str());
  } else {
    TUNER_LOG(PEMU_DEBUG_WARN, "BDA devices reset to defaults failed!");
  }
  zemta_receiver_defaults_set_event answer{};
  answer.id = ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET;
  answer.done = done ? 1u : 0u;
  DispatchWholeEvent(&answer, sizeof answer);
}

}  // namespace

void PostFrontendEvent(ReceiverContext *context, uint32_t locked, uint32_t present, uint32_t frontend,
                       uint32_t frequency) {
  pemu_mpeg2_fe_event message{};
  message.header.message_id = PEMU_MPEG2_FE_EVENT;
  message.locked = locked;
  message.present = present;
  message.frontend = frontend;
  message.frequency = frequency;
  pemu_msg_queue_post(context->event_queue, &message.header, sizeof message, 1);
}

// Blocks the attaching task until the tuner locks, the search settles or the poll runs out. The
// result tells only whether the tune could be started: 1 for a failed start, 0 afterwards even
// without a lock. The lock itself is reported by the frontend event, posted once on each path that
// has a usable context.
int ReceiverTune(uint32_t number, void *argument, pemu_mpeg2_tuning *tuning) {
  ReceiverContext *context = Usable(argument);
  if (!context) return 1;
  // Read before the checks, so that the failure event can still name the frequency; without a
  // tuning it is 0.
  uint32_t frequency = tuning ? static_cast<uint32_t>(tuning->frequency) : 0;
  Frontend *frontend = FrontendOf(context, number);
  if (!frontend || !tuning) {
    TUNER_LOG(PEMU_DEBUG_ERR, "failed to get frontend %d", static_cast<int>(number));
    // A waiting scan moves on only when it hears about every tune.
    PostFrontendEvent(context, 0, 0, number, frequency);
    return 1;
  }
  uint32_t present = 0;
  CBdaGraph *graph = frontend->graph.get();
  // The filters the task sets after the tune get the new multiplex from
  // its first block, and nothing of the old one.
  HoldDelivery(frontend);
  {
    ContextLock hold(context);
    frontend->locked = false;
    // While this is false ReceiverGetStatistics posts nothing for the frontend, so no figures go
    // out under the new frequency before the graph runs.
    frontend->tuned.store(false);
    frontend->tuning.frequency = tuning->frequency;
    frontend->tuning.bandwidth = tuning->bandwidth;
    HRESULT status = graph->ChangeChannel(ParametersOf(*tuning));
    if (Failed(status)) {
      TUNER_LOG(PEMU_DEBUG_INFO, "ChangeChannel failed with: 0x%x", static_cast<unsigned>(status));
      // A gone device is announced before the failed tune, so that a scan
      // hands its plan on instead of taking the frequency for empty.
      graph->CheckPresence();
      // No filters will follow a failed tune, and a hold has no end of its own while the tune
      // runs, so each early return has to lift it.
      ReleaseDelivery(frontend);
      PostFrontendEvent(context, 0, present, number, frequency);
      return 1;
    }
    status = graph->RunGraph(0);
    if (Failed(status)) {
      TUNER_LOG(PEMU_DEBUG_INFO, "RunGraph failed with: 0x%x", static_cast<unsigned>(status));
      graph->CheckPresence();
      ReleaseDelivery(frontend);
      PostFrontendEvent(context, 0, present, number, frequency);
      return 1;
    }
    // These are kept only once the graph runs. They are the requested values; ReadBackTuning
    // replaces them after a lock where the tuner reports its own.
    FrontendTuning &stored = frontend->tuning;
    stored.modulation = tuning->modulation;
    stored.symbol_rate = tuning->symbol_rate;
    stored.inner_fec = tuning->inner_fec;
    stored.polarisation = tuning->polarisation;
    stored.orbital_position = tuning->orbital_position;
    frontend->tuned.store(true);
    // The old multiplex's sections are gone with its PID state.
    pemu_mpeg2_ts_reset(number);
    // The demultiplexer has just dropped its section filters, so their handles go too and the
    // count restarts at 0. This also keeps later removals of old filters from matching.
    ForgetSectionFilters(context, number);
    frontend->section_filter_count.store(0);
  }
  int32_t locked = 0, signal = 0, strength = 0, quality = 0, settled = 0;
  // At most 200 rounds with 10 ms of sleep each, so about 2 s plus the time of the calls.
  for (int round = 0; round < kLockPollRounds; ++round) {
    HRESULT status;
    {
      // Taken anew for each round and free during the sleep, so the writers and the receiver
      // thread are not shut out for the whole poll.
      ContextLock hold(context);
      status = graph->GetSignalStatistics(&locked, &signal, &strength, &quality, &settled);
    }
    // Sticks for the rest of the poll: a signal seen in round 3 and gone by round 200 is still
    // reported as present without a lock.
    if (Succeeded(status) && signal) present = 1;
    if (Succeeded(status) && locked) break;
    // No signal, and the source's search for one is over: no lock will come.
    if (Succeeded(status) && !signal && settled) break;
    // Wipes whatever a failed call may have left, so that after the loop locked is nonzero only if
    // a successful call reported it.
    locked = 0;
    pemu_time_sleep(kLockPollSleepMs);
  }
  // Needed with or without a lock: it turns the open-ended hold into one that ends kTuneHold from
  // now, even if no filter ever comes.
  LimitHold(frontend);
  int32_t bandwidth_mhz = tuning->bandwidth > 0 ? tuning->bandwidth / 1000 : tuning->bandwidth;
  if (!locked) {
    TUNER_LOG(PEMU_DEBUG_INFO, "Tuning to %d KHz/ %d MHz (mod:%d, sr:%d) failed", tuning->frequency, bandwidth_mhz,
              frontend->tuning.modulation, frontend->tuning.symbol_rate);
    LogSignal(locked, static_cast<int32_t>(present), strength, quality);
    {
      ContextLock hold(context);
      graph->CheckPresence();
    }
    PostFrontendEvent(context, 0, present, number, frequency);
    return 0;
  }
  // Done before the event is posted, so that whoever reacts to the event finds the tuner's own
  // values in the tuning record.
  ReadBackTuning(frontend, tuning);
  TUNER_LOG(PEMU_DEBUG_INFO, "Tuning to %d KHz/ %d MHz (mod:%d, sr:%d) successful", tuning->frequency, bandwidth_mhz,
            frontend->tuning.modulation, frontend->tuning.symbol_rate);
  LogSignal(locked, 1, strength, quality);
  PostFrontendEvent(context, 1, 1, number, frequency);
  // Records the lock as reported; otherwise the next ReceiverGetStatistics would see a change and
  // post the same event again.
  frontend->locked = true;
  return 0;
}

// Registers the filter under a fresh handle, then hands it to the demultiplexer. The record is
// kept by pointer, so it has to stay valid until the filter is removed or a new tune drops the
// handle.
int ReceiverAddSectionFilter(uint32_t number, void *argument, pemu_mpeg2_section_filter *filter) {
  ReceiverContext *context = Usable(argument);
  if (!context || !filter) return 1;
  TUNER_LOG(PEMU_DEBUG_INFO, "flt: Add Section filter pid 0x%04x, table_id 0x%02x", filter->pid, filter->filter[0]);
  Frontend *frontend = FrontendOf(context, number);
  if (!frontend) return 1;
  uint32_t handle;
  {
    // The entry is made before the demultiplexer knows the filter, because a section may reach the
    // callback on the writer thread before the add call returns.
    std::lock_guard<std::mutex> hold(context->filter_mutex);
    handle = context->next_filter_handle++;
    // After handle 4294967295 the counter wraps to 0 and is moved on to 1, so 0 is never given out
    // as a handle.
    if (context->next_filter_handle == 0) context->next_filter_handle = 1;
    context->section_filters[handle] = SectionFilterEntry{number, filter};
  }
  // The client value is the handle, not the record's address. A section that arrives late then
  // carries a number that can be looked up, rather than a pointer to a record that may be gone.
  int result = pemu_mpeg2_ts_add_section_filter(number, filter->pid, filter->filter, filter->mask, filter->mode,
                                                filter->hits, reinterpret_cast<void *>(static_cast<uintptr_t>(handle)));
  // Asked for before the result is checked, so that a refused first filter does not keep the
  // samples back.
  ReleaseWhenFiltersAreSet(context, frontend);
  if (result == -1) {
    std::lock_guard<std::mutex> hold(context->filter_mutex);
    context->section_filters.erase(handle);
    return 1;
  }
  // Written on success only; ReceiverRemoveSectionFilter finds the entry by it.
  filter->handle = handle;
  frontend->section_filter_count.fetch_add(1);
  return 0;
}

int ReceiverRemoveSectionFilter(uint32_t number, void *argument, pemu_mpeg2_section_filter *filter) {
  ReceiverContext *context = Usable(argument);
  if (!context || !filter) return 1;
  TUNER_LOG(PEMU_DEBUG_INFO, "flt: Remove Section filter pid 0x%04x, table_id 0x%02x", filter->pid,
            filter->filter[0]);
  Frontend *frontend = FrontendOf(context, number);
  if (!frontend) return 1;
  bool known;
  {
    std::lock_guard<std::mutex> hold(context->filter_mutex);
    auto entry = context->section_filters.find(filter->handle);
    // The handle alone is not enough, as a record may carry one from before the last tune. The
    // entry must also point back to this record and belong to this frontend.
    known = entry != context->section_filters.end() && entry->second.record == filter &&
            entry->second.frontend == number;
    if (known) context->section_filters.erase(entry);
  }
  int result = pemu_mpeg2_ts_remove_section_filter(number, filter->pid, filter->filter, filter->mask, filter->mode);
  if (result == -1) return 1;
  // A tune has already set the count to 0 and dropped its handles. Removing such an old filter
  // finds known false, and the count stays at 0 instead of going to -1.
  if (known) frontend->section_filter_count.fetch_sub(1);
  return 0;
}

// Adds a linked list of filters, each to the demultiplexer and to its stream feed; an empty list
// succeeds. The cast in the loop requires that link.next points to the start of the next filter
// record. The first refusal ends the walk, and the filters added before it stay.
int ReceiverAddPesFilters(uint32_t number, void *argument, pemu_mpeg2_pes_filter *filters, uint32_t) {
  ReceiverContext *context = Usable(argument);
  if (!context) return 1;
  Frontend *frontend = FrontendOf(context, number);
  if (!frontend) return 1;
  for (pemu_mpeg2_pes_filter *filter = filters; filter;
       filter = reinterpret_cast<pemu_mpeg2_pes_filter *>(filter->link.next)) {
    TUNER_LOG(PEMU_DEBUG_INFO, "flt: Add PES filter filter->pid: 0x%04x (%d)", filter->pid,
              static_cast<int>(filter->pid));
    if (pemu_mpeg2_ts_add_pes_filter(number, filter->pid, nullptr) == -1) {
      // Filters earlier in the list may already be waiting for data, so the release is asked for
      // on this path too.
      ReleaseWhenFiltersAreSet(context, frontend);
      return 1;
    }
    pemu_mpeg2_stream_feed_add(number, filter->feed_id, static_cast<uint16_t>(filter->pid));
    // Raised before the writer is woken, so that it sees the new filter in the count when it
    // looks.
    frontend->pes_filter_count.fetch_add(1);
    WakeWriter(frontend);
  }
  ReleaseWhenFiltersAreSet(context, frontend);
  return 0;
}

int ReceiverRemovePesFilter(uint32_t number, void *argument, pemu_mpeg2_pes_filter *filter) {
  ReceiverContext *context = Usable(argument);
  if (!context) return 1;
  if (!filter) {
    TUNER_LOG(PEMU_DEBUG_ERR, "flt: Remove PES filter: filter == NULL!");
    return 1;
  }
  TUNER_LOG(PEMU_DEBUG_INFO, "flt: Remove PES filter (0x%08lx), pid 0x%04x",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(filter)), filter->pid);
  Frontend *frontend = FrontendOf(context, number);
  if (!frontend) return 1;
  int32_t count = 0;
  int result = pemu_mpeg2_ts_remove_pes_filter(number, filter->pid, &count);
  // The feed entry goes even if the demultiplexer refused the removal; only the count below
  // depends on the result.
  pemu_mpeg2_stream_feed_remove(number, filter->feed_id, static_cast<uint16_t>(filter->pid));
  // The count stops at 0, so a surplus removal cannot make it negative.
  if (result == 0 && frontend->pes_filter_count.load() > 0) frontend->pes_filter_count.fetch_sub(1);
  return result;
}

// Posts figures for each tuned frontend on every call, but a frontend event only when the lock
// state has changed. The result is 1 if at least one frontend could not answer, even though the
// others were reported.
int ReceiverGetStatistics(void *argument) {
  ReceiverContext *context = Usable(argument);
  if (!context) return 1;
  int result = 0;
  uint32_t count = context->frontend_count.load();
  for (uint32_t i = 0; i < count; ++i) {
    Frontend *frontend = FrontendOf(context, i);
    if (!frontend) continue;
    int32_t locked = 0, present = 0, strength = 0, quality = 0;
    HRESULT status;
    {
      ContextLock hold(context);
      status = frontend->graph->GetSignalStatistics(&locked, &present, &strength, &quality);
    }
    // One frontend that cannot answer does not hide the others.
    if (Failed(status)) {
      result = 1;
      continue;
    }
    if (!frontend->tuned.load()) continue;
    PostStatistics(context, *frontend, locked, present, strength, quality);
    bool now_locked = locked != 0;
    // Compared with the state last reported, by a tune or by an earlier call here. If the lock
    // drops, the first call posts one event and later calls stay quiet until it returns. A lock
    // that comes after the tune's poll gave up is also announced this way.
    if (now_locked != frontend->locked) {
      frontend->locked = now_locked;
      PostFrontendEvent(context, now_locked ? 1 : 0, present ? 1 : 0, i,
                        static_cast<uint32_t>(frontend->tuning.frequency));
    }
  }
  return result;
}

// A stub that reports success: the caller gets a placeholder text, or null if it could not be
// duplicated.
int ReceiverGetDataFeedUri(void *, void *, char **uri) {
  TUNER_LOG(PEMU_DEBUG_INFO, "Not implemented: _get_data_feed_uri");
  if (uri && pemu_string_duplicate(uri, "NOT_IMPLEMENTED") != 0) *uri = nullptr;
  return 0;
}

int ReceiverGetDataFeedHandle(void *, void *, int32_t *handle) {
  TUNER_LOG(PEMU_DEBUG_INFO, "Not implemented: _get_data_feed_handle");
  // -1 marks that there is no handle; the call itself still returns 0.
  if (handle) *handle = -1;
  return 0;
}

// The receiving end of DeviceExecute and ReleaseWhenFiltersAreSet: it runs the queued request on
// the attaching task, whose thread also runs the receiver operations, so requests and operations
// do not overlap.
void ReceiverImplCallback(void *argument, pemu_message *message) {
  ReceiverContext *context = Usable(argument);
  if (!context || !message || message->message_id != PEMU_MPEG2_RECEIVER_IMPL_CALLBACK_EVENT) return;
  // A size of 0 is let through; any other size must cover the whole request, since the fields
  // behind the header are read next.
  if (message->node.size != 0 && message->node.size < sizeof(tunewell_receiver_request_event)) return;
  auto *request = reinterpret_cast<tunewell_receiver_request_event *>(message);
  // A request posted for another context is ignored.
  if (request->context != argument) return;
  switch (request->request_type) {
    case TUNEWELL_REQUEST_LIST_SELECTED_RECEIVERS:
      ListSelectedReceivers(context);
      break;
    case TUNEWELL_REQUEST_LIST_RECEIVERS:
      ListReceivers(context);
      break;
    case TUNEWELL_REQUEST_SELECT_RECEIVER:
      // DeviceExecute sets has_receiver when it has copied a record; without it the receiver field
      // holds only zeros.
      if (request->has_receiver) SelectReceiver(context, request->receiver);
      break;
    case TUNEWELL_REQUEST_RESET_RECEIVERS_TO_DEFAULTS:
      ResetReceivers(context);
      break;
    case kRequestReleaseDelivery:
      ReleaseAskedDeliveries(context);
      break;
    default:
      TUNER_LOG(PEMU_DEBUG_INFO, "unknown request %d", static_cast<int>(request->request_type));
      break;
  }
}

// Only checks and queues the request; the answer comes later as a client event from
// ReceiverImplCallback. Returns 0 when queued, 1 without an attached context or when the queue
// refuses, and 2 when a selection names no receiver.
int DeviceExecute(uint32_t request_type, void *request_data, void *argument) {
  TUNER_LOG(PEMU_DEBUG_INFO, "%s", "_device_execute");
  auto *context = static_cast<ReceiverContext *>(argument);
  if (!context) return 1;
  // The range also keeps clients from sending kRequestReleaseDelivery, which is the receiver's
  // own.
  if (request_type < TUNEWELL_REQUEST_LIST_SELECTED_RECEIVERS ||
      request_type > TUNEWELL_REQUEST_RESET_RECEIVERS_TO_DEFAULTS) {
    TUNER_LOG(PEMU_DEBUG_INFO, "unknown request %d", static_cast<int>(request_type));
    // An unknown type is logged and dropped without counting as an error, so 0 does not prove that
    // an answer will follow.
    return 0;
  }
  // Request 13 names the receiver; without it no answer could follow.
  if (request_type == TUNEWELL_REQUEST_SELECT_RECEIVER && !request_data) return 2;
  tunewell_receiver_request_event message{};
  message.header.message_id = PEMU_MPEG2_RECEIVER_IMPL_CALLBACK_EVENT;
  message.request_type = request_type;
  message.context = context;
  if (request_type == TUNEWELL_REQUEST_SELECT_RECEIVER) {
    // Copied into the message because the request is handled after this call returns, when the
    // caller's buffer may be gone. request_data must point to a full receiver record, as its size
    // is not passed.
    std::memcpy(&message.receiver, request_data, sizeof message.receiver);
    message.has_receiver = 1;
  }
  // Nothing can answer a request that does not reach the attaching task.
  if (context->state.load() != ReceiverState::kAttached) return 1;
  return pemu_msg_queue_post(context->event_queue, &message.header, sizeof message, 1) == 0 ? 0 : 1;
}

}  // namespace tunewell
