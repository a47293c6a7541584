// Channel discovery in the MANAGER.
#include "manager/discovery.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "manager/client_events.h"
#include "manager/interface_registry.h"
#include "manager/manager_task.h"
#include "manager/providers.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_task.h"

namespace zemta::manager {

namespace {

constexpr size_t kMaxAwaited = 32;

// A provider that never answers a cancel must not block discovery for good:
// the wait ends after this long, as the wait for a deactivation does.
constexpr uint32_t kCancelWaitSeconds = kDeactivateWaitMs / 1000;
// The MANAGER's own time-out message for that wait; its event number names
// the cancel it belongs to. Outside every id range of the messages.
constexpr uint32_t kCancelWaitOverEvent = 0x7A000001u;

// PEMU_MANAGER_DISCOVER_START_REQUEST.
struct DiscoverStartRequest {
  pemu_message header;
  uint32_t frequency_count;
  zemta_frequency_entry *frequencies;  // belongs to the message
  uint32_t replace;
  uint32_t protocol;
  uint32_t subtype;
};

struct Discovery {
  bool discovering = false;
  bool cancel_pending = false;  // a provider was asked to cancel and has not answered
  uint32_t cancel_round = 0;    // raised by every cancel that waits
  pemu_timeout *cancel_timer = nullptr;
  std::vector<pemu_provider_interface *> chosen;
  size_t next = 0;
  pemu_provider_interface *last_asked = nullptr;
  uint32_t replace = 0;
  uint32_t protocol = 0;
  uint32_t subtype = 0;
  uint32_t frequency_count = 0;
  zemta_frequency_entry *frequencies = nullptr;
  std::vector<uint32_t> awaited;  // providers whose deactivation is awaited
  bool receiver_lost = false;     // the scanning provider lost its last frontend
};

Discovery g_discovery;
// The frontends the receiver reports say are there, as they arrive.
std::set<uint32_t> g_present_frontends;

void free_frequencies() {
  pemu_mem_free(g_discovery.frequencies);
  g_discovery.frequencies = nullptr;
  g_discovery.frequency_count = 0;
}

zemta_frequency_entry *copy_frequencies(const zemta_frequency_entry *entries, uint32_t count) {
  if (!entries || count == 0) return nullptr;
  auto *copy = static_cast<zemta_frequency_entry *>(pemu_mem_calloc(count * sizeof(zemta_frequency_entry)));
  if (copy) std::memcpy(copy, entries, count * sizeof(zemta_frequency_entry));
  return copy;
}

void save_and_release_provider_db() {
  if (pemu_db *db = take_current_provider_db()) {
    pemu_db_save(db);
    pemu_db_close(db);
  }
}

void dispatch_finished(uint32_t protocol) {
  zemta_discover_finished_event event{};
  event.id = ZEMTA_EVENT_DISCOVER_FINISHED;
  event.protocol = protocol;
  dispatch_simple_event(ZEMTA_EVENT_DISCOVER_FINISHED, &event.protocol, sizeof event.protocol);
}

uint32_t last_asked_protocol() {
  return g_discovery.last_asked ? g_discovery.last_asked->protocols[0] : 0;
}

void end_discovery() {
  g_discovery.discovering = false;
  g_discovery.next = 0;
  g_discovery.chosen.clear();
  g_discovery.awaited.clear();
  free_frequencies();
}

bool matches_request(const zemta_provider_slot &provider) {
  return g_discovery.protocol != 0 && provider.protocol == g_discovery.protocol &&
         provider.subtype == g_discovery.subtype;
}

// Asks the next chosen interface to scan; after the last one, the clients
// hear that discovery finished.
void take_next_step() {
  while (g_discovery.discovering && g_discovery.next < g_discovery.chosen.size()) {
    save_and_release_provider_db();
    pemu_provider_interface *provider = g_discovery.chosen[g_discovery.next++];
    pemu_provider_discover_start_request request{};
    request.header.message_id = PEMU_PROVIDER_DISCOVER_START_REQUEST;
    request.header.sender_task = PEMU_QUEUE_MANAGER;
    request.frequency_count = g_discovery.frequencies ? g_discovery.frequency_count : 0;
    request.frequencies = copy_frequencies(g_discovery.frequencies, request.frequency_count);
    if (request.frequency_count && !request.frequencies) request.frequency_count = 0;
    g_discovery.last_asked = provider;
    if (pemu_msg_queue_post(provider->task_id, &request.header, sizeof request, 1) == 0) return;
    pemu_mem_free(request.frequencies);  // that task is gone: ask the next
  }
  if (!g_discovery.discovering) return;
  uint32_t protocol = last_asked_protocol();
  end_discovery();
  finish_replacement();
  dispatch_finished(protocol);
}

std::vector<pemu_provider_interface *> choose_interfaces(uint32_t protocol) {
  std::vector<pemu_provider_interface *> chosen;
  for (auto *provider : interfaces<pemu_provider_interface>(PEMU_INTERFACE_PROVIDER)) {
    if (provider->task_id == 0) continue;
    if (protocol != 0 && serves_protocol(provider, protocol)) return {provider};
    chosen.push_back(provider);
  }
  return chosen;
}

void post_deactivation(const zemta_provider_slot &provider) {
  pemu_esg_deactivate_request request{};
  request.header.message_id = PEMU_ESG_DEACTIVATE_REQUEST;
  request.header.sender_task = PEMU_QUEUE_MANAGER;
  request.provider_id = provider.provider_id;
  request.protocol = provider.esg->protocol;
  if (pemu_msg_queue_post(provider.esg->task_id, &request.header, sizeof request, 1) == 0 &&
      g_discovery.awaited.size() < kMaxAwaited) {
    g_discovery.awaited.push_back(provider.provider_id);
  }
}

// Deactivates the active providers and holds back the replaced inactive
// ones: they go only once the scan has ended.
void prepare_providers() {
  zemta_provider_slot *providers = nullptr;
  uint32_t count = 0;
  if (pemu_manager_get_providers(&providers, &count) != 0) return;
  for (uint32_t i = 0; i < count; ++i) {
    const zemta_provider_slot &provider = providers[i];
    if (provider.status & ZEMTA_PROVIDER_STATUS_ACTIVE) {
      if (provider.esg && provider.esg->task_id) post_deactivation(provider);
    } else if (g_discovery.replace == 1 && matches_request(provider)) {
      hold_for_replacement(provider.provider_id);
    }
  }
  pemu_mem_free(providers);
}

void start_discovery(pemu_message *message) {
  auto *request = reinterpret_cast<DiscoverStartRequest *>(message);
  if (g_discovery.discovering || g_discovery.cancel_pending) {
    pemu_mem_free(request->frequencies);
    return;
  }
  g_discovery.replace = request->replace;
  g_discovery.protocol = request->protocol;
  g_discovery.subtype = request->subtype;
  g_discovery.frequency_count = request->frequency_count;
  g_discovery.frequencies = request->frequencies;
  request->frequencies = nullptr;
  g_discovery.last_asked = nullptr;
  g_discovery.awaited.clear();
  g_discovery.receiver_lost = false;
  begin_replacement();
  prepare_providers();
  g_discovery.chosen = choose_interfaces(request->protocol);
  g_discovery.discovering = true;
  g_discovery.next = 0;
  if (g_discovery.awaited.empty()) take_next_step();
}

void deactivation_answered(pemu_message *message) {
  uint32_t provider_id = reinterpret_cast<pemu_esg_provider_message *>(message)->provider_id;
  set_provider_active(provider_id, 0);
  auto awaited = std::find(g_discovery.awaited.begin(), g_discovery.awaited.end(), provider_id);
  if (!g_discovery.discovering || awaited == g_discovery.awaited.end()) return;
  g_discovery.awaited.erase(awaited);
  if (g_discovery.replace == 1) {
    zemta_provider_slot *providers = nullptr;
    uint32_t count = 0;
    if (pemu_manager_get_providers(&providers, &count) == 0) {
      for (uint32_t i = 0; i < count; ++i) {
        if (providers[i].provider_id == provider_id && matches_request(providers[i])) {
          hold_for_replacement(provider_id);
        }
      }
      pemu_mem_free(providers);
    }
  }
  if (g_discovery.awaited.empty()) take_next_step();
}

void dispatch_progress(pemu_message *message) {
  auto *progress = reinterpret_cast<pemu_provider_discover_progress_event *>(message);
  pemu_db *db = current_provider_db();
  if (db && static_cast<int32_t>(progress->name_count) > 0) pemu_db_save(db);
  zemta_event event{};
  auto *data = reinterpret_cast<zemta_discover_progress_event *>(&event);
  data->id = ZEMTA_EVENT_DISCOVER_PROGRESS;
  data->progress = progress->progress & 0xFFu;
  data->frequency = progress->frequency;
  data->constant = progress->constant;
  // The event holds 32 names; a count beyond them would send clients past it.
  data->name_count = std::min<uint32_t>(progress->name_count, ZEMTA_DISCOVER_MAX_NAMES);
  std::memcpy(data->names, progress->names, sizeof data->names);
  for (auto &name : data->names) name[ZEMTA_DISCOVER_NAME_SIZE - 1] = '\0';
  dispatch_event(&event);
}

void start_cancel_timer() {
  ++g_discovery.cancel_round;
  auto *over = static_cast<pemu_message *>(pemu_mem_calloc(sizeof(pemu_message)));
  if (!over) return;
  over->message_id = kCancelWaitOverEvent;
  over->event_number = g_discovery.cancel_round;
  over->node.size = sizeof(pemu_message);
  uint32_t now = 0;
  pemu_time_get_system_time(&now);
  pemu_timeout_req(manager_task(), now + kCancelWaitSeconds, over, &g_discovery.cancel_timer);
}

void stop_cancel_timer() {
  // The handle is only looked up, so one that already fired is harmless.
  if (g_discovery.cancel_timer) pemu_timeout_cancel(manager_task(), g_discovery.cancel_timer);
  g_discovery.cancel_timer = nullptr;
}

void cancel_discovery() {
  if (!g_discovery.discovering) return;
  pemu_provider_interface *asked = g_discovery.last_asked;
  end_discovery();
  if (!asked) {
    // Cancelled while deactivations were awaited: no provider scans.
    abandon_replacement();
    dispatch_finished(0);
    return;
  }
  pemu_message request{};
  request.message_id = PEMU_PROVIDER_DISCOVER_CANCEL_REQUEST;
  request.sender_task = PEMU_QUEUE_MANAGER;
  if (pemu_msg_queue_post(asked->task_id, &request, sizeof request, 1) == 0) {
    g_discovery.cancel_pending = true;
    start_cancel_timer();
    return;
  }
  save_and_release_provider_db();
  abandon_replacement();
  dispatch_finished(asked->protocols[0]);
}

// The provider stopped after a cancel (its answer, or a finish that crossed
// the cancel): the clients get their one "finished".
void cancel_answered() {
  g_discovery.cancel_pending = false;
  stop_cancel_timer();
  save_and_release_provider_db();
  abandon_replacement();
  dispatch_finished(last_asked_protocol());
}

// The provider ended a scan that lost its receiver: what it found is
// partial, so the scan ends as a stopped one and the replaced providers stay.
void lost_scan_finished() {
  PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, "discovery: the receiver went during the scan, it is stopped");
  uint32_t protocol = last_asked_protocol();
  end_discovery();
  g_discovery.receiver_lost = false;
  save_and_release_provider_db();
  abandon_replacement();
  dispatch_finished(protocol);
}

}  // namespace

Handled handle_discovery_message(pemu_message *message) {
  switch (message->message_id) {
    case PEMU_MANAGER_DISCOVER_START_REQUEST:
      start_discovery(message);
      return Handled::kDone;
    case PEMU_MANAGER_DISCOVER_CANCEL_REQUEST:
      cancel_discovery();
      return Handled::kDone;
    case PEMU_ESG_DEACTIVATE_RESPONSE:
      deactivation_answered(message);
      return Handled::kDone;
    case PEMU_PROVIDER_DISCOVER_START_RESPONSE:
      if (reinterpret_cast<pemu_provider_discover_start_response *>(message)->status != 0) take_next_step();
      return Handled::kDone;
    case PEMU_PROVIDER_DISCOVER_PROGRESS_EVENT:
      if (g_discovery.discovering) dispatch_progress(message);
      return Handled::kDone;
    case PEMU_PROVIDER_DISCOVER_FINISHED_EVENT:
      if (g_discovery.cancel_pending) {
        cancel_answered();
      } else if (g_discovery.discovering && g_discovery.receiver_lost) {
        lost_scan_finished();
      } else {
        save_and_release_provider_db();
        take_next_step();
      }
      return Handled::kDone;
    case PEMU_PROVIDER_DISCOVER_CANCEL_RESPONSE:
      if (g_discovery.cancel_pending) cancel_answered();
      return Handled::kDone;
    case kCancelWaitOverEvent:
      if (message->event_number == g_discovery.cancel_round) g_discovery.cancel_timer = nullptr;
      if (g_discovery.cancel_pending && message->event_number == g_discovery.cancel_round) {
        PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, "discovery: no answer to the cancel, the wait ends");
        cancel_answered();
      }
      return Handled::kDone;
    default:
      return Handled::kNotMine;
  }
}

void note_receiver_report(uint32_t present, uint32_t frontend) {
  if (present == 1) {
    g_present_frontends.insert(frontend);
    return;
  }
  g_present_frontends.erase(frontend);
  // With a frontend left the provider goes on scanning there.
  if (g_discovery.discovering && g_discovery.last_asked && g_present_frontends.empty())
    g_discovery.receiver_lost = true;
}

void receiver_lost_during_discovery() {
  // A provider already scanning ends the scan itself (on the frontends
  // left, or at once with its finished event); that event ends it here.
  if (g_discovery.discovering && g_discovery.last_asked) return;
  if (g_discovery.discovering) abandon_replacement();
  g_discovery.discovering = false;
  g_discovery.next = 0;
}

void reset_discovery() {
  end_discovery();
  g_discovery.receiver_lost = false;
  g_present_frontends.clear();
  g_discovery.cancel_pending = false;
  g_discovery.cancel_timer = nullptr;  // the MANAGER's time-outs go with its task
  g_discovery.last_asked = nullptr;
  save_and_release_provider_db();
  abandon_replacement();
}

}  // namespace zemta::manager

extern "C" {

using namespace zemta::manager;

PEMU_API int zemta_discover_start(zemta_handle handle, uint32_t protocol, uint32_t subtype,
                                  const zemta_frequency_list *frequencies, uint32_t replace) {
  if (!handle) return PEMU_ERR_ARGUMENT;
  pemu_manager *manager = handle->manager;
  if (!manager || manager != current_manager()) return PEMU_ERR_NO_RECORD;
  clear_provider_slots(manager);
  DiscoverStartRequest request{};
  request.header.message_id = PEMU_MANAGER_DISCOVER_START_REQUEST;
  request.header.sender_task = caller_task_id();
  if (frequencies && frequencies->count && frequencies->entries) {
    request.frequencies = copy_frequencies(frequencies->entries, frequencies->count);
    if (!request.frequencies) return PEMU_ERR_FAIL;
    request.frequency_count = frequencies->count;
  }
  request.replace = replace;
  request.protocol = protocol;
  request.subtype = subtype;
  if (pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &request.header, sizeof request, 1) != 0) {
    pemu_mem_free(request.frequencies);
    return PEMU_ERR_FAIL;
  }
  return 0;
}

PEMU_API int zemta_discover_cancel(zemta_handle) {
  pemu_message request{};
  request.message_id = PEMU_MANAGER_DISCOVER_CANCEL_REQUEST;
  request.sender_task = caller_task_id();
  pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &request, sizeof request, 1);
  return 0;
}

}  // extern "C"
