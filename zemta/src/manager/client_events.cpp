// Client callbacks: a table of 64 entries {event id, callback, user} in the
// MANAGER's care. Additions and removals are MANAGER messages, so they take
// effect in the order posted; a slot is reserved when the addition is
// posted, so a full table is reported to the caller instead of dropping it.
#include "manager/client_events.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "manager/discovery.h"
#include "manager/statistics_timer.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_task.h"

namespace zemta::manager {

namespace {

// The ids a client may register, with their log category bit.
struct ClientEventName {
  uint32_t id;
  const char *name;
  uint32_t category_bit;
};

// The order of the rows does not matter, because is_client_event_id scans them all. Ids without a
// row, such as 16 to 18, 20 and 21, are refused when a client adds or removes a callback and are
// skipped by reset_client_events.
const ClientEventName kClientEvents[] = {
    {1, "ZEMTA_EVENT_RECEIVER_ON", 27},
    {2, "ZEMTA_EVENT_RECEIVER_OFF", 27},
    {3, "ZEMTA_EVENT_RECEIVER_STATISTICS", 14},
    {4, "ZEMTA_EVENT_RECEIVER_LOCK", 27},
    {5, "ZEMTA_EVENT_RECEIVER_LOCK_LOST", 27},
    {6, "ZEMTA_EVENT_DISCOVER_PROGRESS", 13},
    {7, "ZEMTA_EVENT_DISCOVER_FINISHED", 13},
    {8, "ZEMTA_EVENT_ESG_UPDATE_PROGRESS", 13},
    {9, "ZEMTA_EVENT_SERVICES_CHANGED", 13},
    {10, "ZEMTA_EVENT_PROVIDERS_CHANGED", 13},
    {11, "ZEMTA_EVENT_SERVICE_SELECTED", 13},
    {12, "ZEMTA_EVENT_STREAM_TIME_AVAILABLE", 27},
    {13, "ZEMTA_EVENT_CURRENT_PROGRAM", 13},
    {14, "ZEMTA_EVENT_INTERACTIVITY_RECEIVED", 13},
    {15, "ZEMTA_EVENT_INTERACTIVITY_EXPIRED", 13},
    {19, "ZEMTA_EVENT_FEEDS_OPEN", 13},
    {22, "ZEMTA_EVENT_FEEDS_CLOSED", 13},
    {23, "ZEMTA_EVENT_FEED_DATA", 13},
    {24, "ZEMTA_EVENT_FEEDS_CHANGED", 13},
    {25, "ZEMTA_EVENT_FEEDS_STATUS", 13},
    {26, "ZEMTA_EVENT_RECORDER_TIMER_ACTIVATING", 24},
    {27, "ZEMTA_EVENT_RECORDER_TIMER_ACTIVE", 24},
    {28, "ZEMTA_EVENT_RECORDER_TIMER_DEACTIVE", 24},
    {29, "ZEMTA_EVENT_RECORDER_DEVICE_FULL", 24},
    {30, "ZEMTA_EVENT_RECORDER_TIMER_FAILED", 24},
    {31, "ZEMTA_EVENT_RECORDER_CONSISTENCY_CHECKED", 24},
    {36, "ZEMTA_PLAYER_EVENT_REALIZED", 26},
    {37, "ZEMTA_PLAYER_EVENT_PREFETCHED", 26},
    {38, "ZEMTA_PLAYER_EVENT_STARTED", 26},
    {39, "ZEMTA_PLAYER_EVENT_CLOSED", 26},
    {40, "ZEMTA_PLAYER_EVENT_FAILED", 26},
    {41, "ZEMTA_PLAYER_EVENT_END_OF_MEDIA", 26},
    {32, "ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED", 13},
    {33, "ZEMTA_EVENT_NO_RIGHTS", 20},
    {34, "ZEMTA_EVENT_RIGHTS_ACQUIRED", 20},
    {35, "ZEMTA_EVENT_OFFLINE_MESSAGE", 20},
    {42, "ZEMTA_DEVICE_EVENT_ADDRESS_SET", 27},
    {43, "ZEMTA_DEVICE_EVENT_SERVICE_DISCOVERY_INFO", 27},
    {44, "ZEMTA_DEVICE_EVENT_LIST_NETWORKS_FINISHED", 27},
    {45, "ZEMTA_DEVICE_EVENT_CONFIGURATION_RECEIVED", 27},
    {46, "ZEMTA_DEVICE_EVENT_ACCESS_POINT_ADDED", 27},
    {47, "ZEMTA_DEVICE_EVENT_ACCESS_POINT_DELETED", 27},
    {48, "ZEMTA_DEVICE_EVENT_IDLE_TIMEOUT_SET", 27},
    {49, "ZEMTA_DEVICE_EVENT_USB_NETWORK_MODE_SET", 27},
    {50, "ZEMTA_DEVICE_EVENT_VERSION_RECEIVED", 27},
    {51, "ZEMTA_DEVICE_EVENT_UPLOAD_FINISHED", 27},
    {52, "ZEMTA_DEVICE_EVENT_SELECTED_RECEIVER_INFO", 27},
    {53, "ZEMTA_DEVICE_EVENT_RECEIVER_INFO", 27},
    {54, "ZEMTA_DEVICE_EVENT_RECEIVER_SELECTED", 27},
    {55, "ZEMTA_DEVICE_EVENT_RECEIVER_DEFAULTS_SET", 27},
};

// Nothing rejects a duplicate: the same id, callback and user added twice fills two entries, so
// the callback runs twice per event and takes two removals to clear.
struct CallbackEntry {
  uint32_t event_id;
  zemta_callback callback;  // null: free
  // Handed back to the callback as its second argument; this code never dereferences it and
  // compares it only for a removal that asks for the user to match.
  void *user;
};

// Payloads of the callback requests.
struct AddCallbackRequest {
  // Must stay the first member: the request is posted through the address of its header and cast
  // back to the full type by handle_add_callback.
  pemu_message header;
  uint32_t event_id;
  zemta_callback callback;
  void *user;
};

struct RemoveCallbackRequest {
  pemu_message header;
  uint32_t event_id;
  zemta_callback callback;
  void *user;
  // False makes the removal ignore user, so the first entry with the id and callback goes, whoever
  // registered it.
  bool match_user;
};

// The table belongs to the MANAGER thread; reserved counts the entries
// used plus the additions posted but not yet stored.
CallbackEntry g_callbacks[kCallbackEntries];
// Guards the counter, which client threads change when they add. The table itself has no lock and
// relies on being touched by the MANAGER thread alone.
std::mutex g_reserved_lock;
uint32_t g_reserved = 0;
// Holds back receiver reports only; other client events are dispatched whether or not it is set.
// It becomes true on PEMU_MANAGER_ALLOW_DISPATCH_EVENT and false again in reset_client_events.
bool g_updates_allowed = false;
// Owns its messages: whatever is queued here must be passed to release_message once, either after
// its dispatch in allow_updates or in clear_client_events.
std::deque<pemu_message *> g_held_reports;

// Last error: two buffers, switched on every read.
std::mutex g_last_error_lock;
char g_last_error[2][1025];
// Index of the buffer that the next set writes and the next read returns.
int g_last_error_current = 0;

// The test and the increment share one lock, so two threads cannot both take the last slot. With
// 60 entries stored and 4 additions posted the count is 64, and a further addition is refused
// although 4 entries still look free in the table.
bool reserve_callback_entry() {
  std::lock_guard<std::mutex> lock(g_reserved_lock);
  if (g_reserved >= kCallbackEntries) return false;
  ++g_reserved;
  return true;
}

void release_callback_entry() {
  std::lock_guard<std::mutex> lock(g_reserved_lock);
  // The test keeps the unsigned counter from wrapping if a reservation is given back after
  // clear_client_events has already set it to zero.
  if (g_reserved > 0) --g_reserved;
}

// Stores into the first free entry; false when none is free.
bool store_callback(uint32_t event_id, zemta_callback callback, void *user) {
  for (CallbackEntry &entry : g_callbacks) {
    // Holes left by removals are filled first, so table order is not always the order of
    // registration. With A, B and C stored, removing B and adding D puts D in the second entry,
    // where it is called before C.
    if (!entry.callback) {
      entry = CallbackEntry{event_id, callback, user};
      return true;
    }
  }
  return false;
}

// Clears the first entry of the id and callback, and of the user pointer
// when asked; false when there is none.
bool clear_callback(uint32_t event_id, zemta_callback callback, bool match_user, void *user) {
  for (CallbackEntry &entry : g_callbacks) {
    if (entry.callback && entry.event_id == event_id && entry.callback == callback &&
        (!match_user || entry.user == user)) {
      entry = CallbackEntry{};
      // The reservation is given back here together with the entry, so callers of clear_callback
      // must not release it again.
      release_callback_entry();
      return true;
    }
  }
  return false;
}

void handle_add_callback(pemu_message *message) {
  auto *request = reinterpret_cast<AddCallbackRequest *>(message);
  // zemta_callback_add reserved the slot before posting. If the entry cannot be stored, the
  // reservation has to be returned or the table would count as fuller than it is.
  if (!store_callback(request->event_id, request->callback, request->user)) release_callback_entry();
}

void answer_remove_callback(pemu_message *message) {
  auto *request = reinterpret_cast<RemoveCallbackRequest *>(message);
  pemu_result_message answer{};
  answer.header.message_id = PEMU_MANAGER_REMOVE_CALLBACK_RESPONSE;
  // 0 means an entry was cleared, 1 that none matched.
  answer.result = clear_callback(request->event_id, request->callback, request->match_user, request->user) ? 0 : 1;
  // A sender of 0 stands for a caller with no task queue to answer to; the removal has been done
  // all the same.
  if (message->sender_task != 0) {
    pemu_msg_queue_post(message->sender_task, &answer.header, sizeof answer, 1);
  }
}

void dispatch_client_record(pemu_message *message) {
  uint32_t size = message->node.size;
  auto *record = reinterpret_cast<pemu_manager_client_event_message *>(message);
  if (size == 0) {
    // Queued without a size: the poster built the whole record behind the
    // header, and callbacks read it by its id.
    dispatch_event(reinterpret_cast<const zemta_event *>(record->event));
    return;
  }
  // A sized record must hold at least the event id behind the header, since dispatch_event picks
  // the callbacks by it.
  if (size < sizeof(pemu_message) + sizeof(uint32_t)) return;
  // The record may be shorter than a full event; callbacks read by its id.
  uint32_t record_size = size - static_cast<uint32_t>(sizeof(pemu_message));
  if (record_size >= sizeof(zemta_event)) {
    dispatch_event(reinterpret_cast<const zemta_event *>(record->event));
  } else {
    // A short record is copied into a zeroed full event, so a callback that reads past the
    // supplied bytes finds zeros instead of running off the end of the message. An 8-byte record,
    // for example, fills the first 8 bytes and leaves the rest zero.
    zemta_event event{};
    std::memcpy(&event, record->event, record_size);
    dispatch_event(&event);
  }
}

void dispatch_receiver_report(pemu_message *message) {
  auto *report = reinterpret_cast<pemu_statistics_receiver_present_event *>(message);
  // Only the value 1 counts as present; any other value takes the path for a lost receiver.
  if (report->present == 1) {
    zemta_event event{};
    auto *on = reinterpret_cast<zemta_receiver_on_event *>(&event);
    on->id = ZEMTA_EVENT_RECEIVER_ON;
    std::memcpy(on->name, report->name, sizeof on->name);
    // The copy takes the whole field whatever it holds, so the last byte is forced to zero to give
    // callbacks a terminated string even when the reported name fills the field.
    on->name[sizeof on->name - 1] = '\0';
    on->protocol = report->protocol;
    on->delivery_system = report->network_type;
    dispatch_event(&event);
    // Tested after the dispatch on purpose of order: a RECEIVER_ON callback that adds a statistics
    // callback has it stored at once on this thread, so it is already seen here.
    if (has_callback_for(ZEMTA_EVENT_RECEIVER_STATISTICS)) start_statistics_timer();
  } else {
    dispatch_simple_event(ZEMTA_EVENT_RECEIVER_OFF, nullptr, 0);
    cancel_statistics_timer();
    receiver_lost_during_discovery();
  }
}

void allow_updates() {
  g_updates_allowed = true;
  // Held reports are replayed oldest first, so a receiver that came and went is told to the client
  // as on, then off. Each message is released only after its dispatch, which still reads from it.
  // A repeated allow message finds the queue empty.
  while (!g_held_reports.empty()) {
    pemu_message *report = g_held_reports.front();
    g_held_reports.pop_front();
    dispatch_receiver_report(report);
    release_message(report);
  }
}

void dispatch_words(uint32_t event_id, std::initializer_list<uint32_t> words) {
  // Room for eight words, and the loop below does not check: a longer list would write past the
  // array. The present callers pass one to three words.
  uint32_t data[8] = {};
  uint32_t n = 0;
  for (uint32_t word : words) data[n++] = word;
  dispatch_simple_event(event_id, data, n * sizeof(uint32_t));
}

void dispatch_program_events_changed(pemu_message *message) {
  auto *changed = reinterpret_cast<pemu_esg_program_events_changed_event *>(message);
  uint32_t size = message->node.size;
  uint32_t fixed = static_cast<uint32_t>(offsetof(pemu_esg_program_events_changed_event, service_ids));
  // Only the ids the message really holds, and no more than the event holds;
  // a message queued without a size holds the ids its count names.
  uint32_t present = size == 0 ? changed->count : size >= fixed ? (size - fixed) / sizeof(uint32_t) : 0;
  // The smallest of three limits wins. If the message names 8 ids but only 20 bytes follow its
  // fixed part, present is 5 and 5 ids are passed on, provided the event's own maximum allows
  // them. A sized message shorter than its fixed part yields 0.
  uint32_t count = std::min({changed->count, present, static_cast<uint32_t>(ZEMTA_PROGRAM_EVENTS_MAX_IDS)});
  uint32_t data[2 + ZEMTA_PROGRAM_EVENTS_MAX_IDS] = {};
  data[0] = changed->provider_id;
  // The limited count is stored, not the one from the message, so callbacks do not read ids that
  // were not copied.
  data[1] = count;
  if (count) std::memcpy(&data[2], changed->service_ids, count * sizeof(uint32_t));
  // The size is in bytes and covers the two leading words plus the ids: 5 ids give 7 words, or 28
  // bytes.
  dispatch_simple_event(ZEMTA_EVENT_PROGRAM_EVENTS_CHANGED, data, (2 + count) * sizeof(uint32_t));
}

// Turns ESG messages into client events whose data is a run of 32-bit words. The order of the
// words in each list is what callbacks read, so it must not change.
Handled handle_esg_event(pemu_message *message) {
  switch (message->message_id) {
    case PEMU_ESG_UPDATE_PROGRESS_EVENT: {
      auto *progress = reinterpret_cast<pemu_esg_update_progress_event *>(message);
      dispatch_words(ZEMTA_EVENT_ESG_UPDATE_PROGRESS, {progress->progress, progress->provider_id});
      return Handled::kDone;
    }
    case PEMU_ESG_FEEDS_OPEN_RESPONSE:
    case PEMU_ESG_FEEDS_OPEN_EVENT: {
      auto *answer = reinterpret_cast<pemu_esg_feeds_answer *>(message);
      dispatch_words(ZEMTA_EVENT_FEEDS_OPEN, {answer->status, answer->cookie});
      return Handled::kDone;
    }
    case PEMU_ESG_FEEDS_CLOSE_RESPONSE: {
      auto *answer = reinterpret_cast<pemu_esg_feeds_answer *>(message);
      dispatch_words(ZEMTA_EVENT_FEEDS_CLOSED, {answer->status, answer->cookie});
      return Handled::kDone;
    }
    case PEMU_ESG_FEEDS_CHANGED_EVENT: {
      auto *changed = reinterpret_cast<pemu_esg_feeds_changed_event *>(message);
      dispatch_words(ZEMTA_EVENT_FEEDS_CHANGED, {changed->word0, changed->object_type, changed->object_id});
      return Handled::kDone;
    }
    case PEMU_ESG_FEEDS_STATUS_EVENT: {
      auto *status = reinterpret_cast<pemu_esg_feeds_status_event *>(message);
      dispatch_words(ZEMTA_EVENT_FEEDS_STATUS, {status->status});
      return Handled::kDone;
    }
    case PEMU_ESG_PLAYER_ERROR_EVENT:
      dispatch_simple_event(ZEMTA_EVENT_PLAYER_ERROR, nullptr, 0);
      return Handled::kDone;
    case PEMU_ESG_PROGRAM_EVENTS_CHANGED_EVENT:
      dispatch_program_events_changed(message);
      return Handled::kDone;
    default:
      return Handled::kNotMine;
  }
}

}  // namespace

bool is_client_event_id(uint32_t event_id) {
  for (const ClientEventName &known : kClientEvents) {
    if (known.id == event_id) return true;
  }
  return false;
}

// Writes the table directly instead of posting, so it must not run alongside the MANAGER. A null
// events pointer simply leaves the table empty.
void reset_client_events(const zemta_event_callback *events, uint32_t count, void *user) {
  clear_client_events();
  g_updates_allowed = false;
  // Locked only after clear_client_events has returned, because that function takes the same mutex
  // and std::mutex must not be locked twice by one thread.
  std::lock_guard<std::mutex> lock(g_reserved_lock);
  for (uint32_t i = 0; events && i < count && g_reserved < kCallbackEntries; ++i) {
    if (!events[i].callback || !is_client_event_id(events[i].event_id)) continue;
    // The table was just emptied, so the counter is also the index of the first free entry.
    // Skipped pairs use no slot: of three pairs with an unknown id in the middle, the first and
    // third land in entries 0 and 1.
    g_callbacks[g_reserved] = CallbackEntry{events[i].event_id, events[i].callback, user};
    ++g_reserved;
  }
}

void clear_client_events() {
  while (!g_held_reports.empty()) {
    release_message(g_held_reports.front());
    g_held_reports.pop_front();
  }
  for (CallbackEntry &entry : g_callbacks) entry = CallbackEntry{};
  std::lock_guard<std::mutex> lock(g_reserved_lock);
  g_reserved = 0;
}

void dispatch_event(const zemta_event *event) {
  // Callbacks run on the calling thread and may add or remove entries during this walk. The array
  // does not move, so the walk stays valid: an entry cleared further on is skipped, and one stored
  // further on for the same id is called in this same pass.
  for (const CallbackEntry &entry : g_callbacks) {
    if (entry.callback && entry.event_id == event->id) entry.callback(event, entry.user);
  }
}

void dispatch_simple_event(uint32_t event_id, const void *data, uint32_t size) {
  zemta_event event{};
  event.id = event_id;
  // Data longer than the event's data area is cut to fit; shorter or missing data leaves the
  // remaining bytes zero.
  if (data && size) std::memcpy(event.data, data, std::min<uint32_t>(size, sizeof event.data));
  dispatch_event(&event);
}

bool has_callback_for(uint32_t event_id) {
  for (const CallbackEntry &entry : g_callbacks) {
    if (entry.callback && entry.event_id == event_id) return true;
  }
  return false;
}

Handled handle_client_event_message(pemu_message *message) {
  switch (message->message_id) {
    case PEMU_MANAGER_ADD_CALLBACK_REQUEST:
      handle_add_callback(message);
      return Handled::kDone;
    case PEMU_MANAGER_REMOVE_CALLBACK_REQUEST:
      answer_remove_callback(message);
      return Handled::kDone;
    case PEMU_MANAGER_DISPATCH_CLIENT_EVENT:
      dispatch_client_record(message);
      return Handled::kDone;
    case PEMU_MANAGER_ALLOW_DISPATCH_EVENT:
      allow_updates();
      return Handled::kDone;
    case PEMU_STATISTICS_RECEIVER_PRESENT_EVENT: {
      auto *report = reinterpret_cast<pemu_statistics_receiver_present_event *>(message);
      // Noted as soon as the report arrives, even if the client event is held back, and not
      // repeated when allow_updates replays the report.
      note_receiver_report(report->present, report->frontend);
      if (!g_updates_allowed) {
        g_held_reports.push_back(message);
        // The message now belongs to g_held_reports, so the caller must not free it.
        return Handled::kKept;
      }
      dispatch_receiver_report(message);
      return Handled::kDone;
    }
    case PEMU_MSG_GENERIC_EVENT:
      if (message->event_number == 1019) {
        dispatch_simple_event(ZEMTA_EVENT_GENERIC_1019, nullptr, 0);
        return Handled::kDone;
      }
      if (message->event_number == 1020) {
        dispatch_simple_event(ZEMTA_EVENT_GENERIC_1020, nullptr, 0);
        return Handled::kDone;
      }
      return Handled::kNotMine;
    default:
      // Anything not matched above is offered to the ESG handler, whose kNotMine then becomes the
      // answer for the whole function.
      return handle_esg_event(message);
  }
}

namespace {

// The removal the MANAGER carries out in order; waits for it on a task thread.
int remove_callback(uint32_t event_id, zemta_callback callback, bool match_user, void *user) {
  if (!is_client_event_id(event_id)) return PEMU_ERR_UNKNOWN_EVENT;
  if (on_manager_thread()) {
    // From a callback: the MANAGER cannot wait for its own answer.
    clear_callback(event_id, callback, match_user, user);
    return 0;
  }
  RemoveCallbackRequest request{};
  request.header.message_id = PEMU_MANAGER_REMOVE_CALLBACK_REQUEST;
  uint32_t sender = caller_task_id();
  request.header.sender_task = sender;
  request.event_id = event_id;
  request.callback = callback;
  request.user = user;
  request.match_user = match_user;
  if (pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &request.header, sizeof request, 1) != 0) return 0;
  // Without a task id there is no queue to receive the answer, so the call returns at once. Until
  // the MANAGER reaches the request the callback can still be called, so its user data must stay
  // valid.
  if (sender != 0) {
    pemu_message *answer = nullptr;
    // The wait is bounded by kRemoveCallbackWaitMs. The answer serves only as a sign that the
    // request was handled; its result is not read.
    if (pemu_msg_recv_specific(&answer, PEMU_MANAGER_REMOVE_CALLBACK_RESPONSE, kRemoveCallbackWaitMs) == 0) {
      release_message(answer);
    }
  }
  return 0;
}

}  // namespace

}  // namespace zemta::manager

extern "C" {

using namespace zemta::manager;

PEMU_API int zemta_callback_add(zemta_handle, uint32_t event_id, zemta_callback callback, void *user) {
  if (!is_client_event_id(event_id)) return PEMU_ERR_UNKNOWN_EVENT;
  if (!callback) return PEMU_ERR_ARGUMENT;
  // Reserved before anything is posted, as the MANAGER sends no answer to an addition and a full
  // table could not be reported later.
  if (!reserve_callback_entry()) return PEMU_ERR_FAIL;
  if (on_manager_thread()) {
    // A callback adding another: stored at once, nothing to wait for.
    if (!store_callback(event_id, callback, user)) release_callback_entry();
    return 0;
  }
  AddCallbackRequest request{};
  request.header.message_id = PEMU_MANAGER_ADD_CALLBACK_REQUEST;
  request.header.sender_task = caller_task_id();
  request.event_id = event_id;
  request.callback = callback;
  request.user = user;
  if (pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &request.header, sizeof request, 1) != 0) {
    // No message will carry the reservation to the MANAGER, so it is returned here.
    release_callback_entry();
    return PEMU_ERR_FAIL;
  }
  return 0;
}

// Ignores the user pointer: when one callback is registered with several, the first in table order
// is removed. Use zemta_callback_remove_user to choose.
PEMU_API int zemta_callback_remove(zemta_handle, uint32_t event_id, zemta_callback callback) {
  return remove_callback(event_id, callback, false, nullptr);
}

PEMU_API int zemta_callback_remove_user(zemta_handle, uint32_t event_id, zemta_callback callback, void *user) {
  return remove_callback(event_id, callback, true, user);
}

PEMU_API int zemta_allow_updates(zemta_handle) {
  pemu_message event{};
  event.message_id = PEMU_MANAGER_ALLOW_DISPATCH_EVENT;
  event.sender_task = caller_task_id();
  pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &event, sizeof event, 1);
  return 0;
}

PEMU_API int pemu_manager_dispatch_client_event(const void *event, uint32_t size) {
  if (!event || size < sizeof(uint32_t)) return PEMU_ERR_ARGUMENT;
  // The message size must not wrap: a record that cannot be carried whole
  // is refused rather than cut or overrun.
  if (size > PEMU_MANAGER_MAX_CLIENT_EVENT_SIZE) return PEMU_ERR_TOO_BIG;
  // The limit above keeps this sum from wrapping. The total is also the size posted, from which
  // dispatch_client_record works out the record's length by subtracting the header.
  uint32_t total = static_cast<uint32_t>(sizeof(pemu_message)) + size;
  auto *message = static_cast<pemu_message *>(pemu_mem_calloc(total));
  if (!message) return PEMU_ERR_FAIL;
  message->message_id = PEMU_MANAGER_DISPATCH_CLIENT_EVENT;
  message->sender_task = caller_task_id();
  std::memcpy(reinterpret_cast<pemu_manager_client_event_message *>(message)->event, event, size);
  return pemu_msg_queue_post(PEMU_QUEUE_MANAGER, message, total, 0) == 0 ? 0 : PEMU_ERR_FAIL;
}

// Returns the current buffer, then switches to the other one and empties it. The text therefore
// survives later sets but is emptied by the next read, so the caller must use or copy it before
// then. Two reads with no set between them give the message and then an empty string.
PEMU_API int pemu_manager_get_last_error(const char **text) {
  if (!text) return PEMU_ERR_ARGUMENT;
  std::lock_guard<std::mutex> lock(g_last_error_lock);
  *text = g_last_error[g_last_error_current];
  g_last_error_current ^= 1;
  g_last_error[g_last_error_current][0] = '\0';
  return 0;
}

PEMU_API int zemta_last_error(const char **text) { return pemu_manager_get_last_error(text); }

PEMU_API int pemu_manager_set_last_error(const char *text) {
  std::lock_guard<std::mutex> lock(g_last_error_lock);
  char *buffer = g_last_error[g_last_error_current];
  // A null text clears the error, and a second set before a read replaces the first. Of 1100
  // characters the first 1023 are kept; strncpy adds no terminator in that case, so the next line
  // does.
  std::strncpy(buffer, text ? text : "", 1023);
  buffer[1023] = '\0';
  return 0;
}

}  // extern "C"
