// The DVB task: states, receivers, provider and ESG requests, periodic
// reports, statistics and properties.
#include "task/dvb_task.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <zemta/pemu_manager.h>
#include <zemta/pemu_mpeg2.h>
#include <zemta/pemu_runtime.h>

#include "dvb/dvb_metadata.h"
#include "dvb/dvb_schema.h"

namespace zemta::dvb {
namespace {

constexpr uint32_t kInfo = PEMU_DEBUG_INFO;
constexpr uint32_t kError = PEMU_DEBUG_ERR;
// This is the longest id list that send_program_events_changed puts into one message. A longer
// list is sent as a bare notice with count 0.
constexpr size_t kMaxReportedServices = 32;

// The cast holds only while the pemu_task descriptor sits at offset 0 of DvbTask. Keep `task` as
// its first member, since the state callbacks receive nothing but the descriptor.
DvbTask *task_of(pemu_task *task) { return reinterpret_cast<DvbTask *>(task); }

// Moves the pending message out of the descriptor, so the state handler becomes its owner. The
// handler either frees it at its end or sets its pointer to null after passing it on. A second
// call for the same message returns null.
pemu_message *take_message(pemu_task *task) {
  pemu_message *message = task->current_message;
  task->current_message = nullptr;
  return message;
}

// Replies to whichever task sent the request, so the request must still be alive here. Without
// with_result only the leading pemu_message header is posted, and the result value never leaves
// this function.
void answer(pemu_message *request, uint32_t answer_id, uint32_t result, bool with_result) {
  pemu_result_message reply{};
  reply.header.message_id = answer_id;
  reply.header.sender_task = PEMU_QUEUE_DVB;
  reply.result = result;
  post_copy(request->sender_task, &reply.header, with_result ? sizeof reply : sizeof(pemu_message));
}

// Copies the interface pointers out before the array that held them is freed; only the array is
// released, not the interfaces. A failed lookup gives an empty vector, so callers test for
// emptiness instead of a status.
std::vector<pemu_receiver_interface *> receiver_interfaces() {
  std::vector<pemu_receiver_interface *> found;
  void **records = nullptr;
  uint32_t count = 0;
  if (pemu_manager_get_interfaces(PEMU_INTERFACE_RECEIVER, &records, &count) != 0) return found;
  for (uint32_t i = 0; i < count; ++i) found.push_back(static_cast<pemu_receiver_interface *>(records[i]));
  pemu_mem_free(records);
  return found;
}

// Frees a frontend after its filters were taken off the receiver, so a
// later replug never reaches a freed record.
void delete_frontend(DvbTask *task, dvb_frontend *frontend) {
  remove_section_filters(task, frontend);
  remove_pes_filters(frontend);
  cancel_timer(task, &frontend->frontend_timer);
  cancel_timer(task, &frontend->si_timer);
}

// 2050: returns the number of frontends left. A removed frontend's scan
// plan moves to *orphaned, so the scan can go on elsewhere.
size_t handle_receiver_present(DvbTask *task, pemu_message *message, dvb_scan_plan *orphaned) {
  auto *event = reinterpret_cast<pemu_statistics_receiver_present_event *>(message);
  std::vector<pemu_receiver_interface *> receivers = receiver_interfaces();
  if (receivers.empty()) TASK_LOG(kError, "failed to get receiver interfaces");
  // Only the value 1 adds a frontend; any other value is treated as a removal.
  if (event->present == 1) {
    TASK_LOG(kInfo, "receiver %d added, %d receiver(s)", static_cast<int>(event->frontend),
             static_cast<int>(task->frontends.size() + 1));
    auto frontend = std::make_unique<dvb_frontend>();
    // Every new frontend is bound to the first interface listed, and its id tells the receiver
    // which tuner is meant when tune is called. If the lookup came back empty, the receiver from
    // the last attach is used. That may be null, which tune_frontend treats as a failed tune.
    frontend->receiver = receivers.empty() ? task->receiver : receivers.front();
    frontend->state.task_id = PEMU_QUEUE_DVB;
    frontend->state.provider_id = task->provider_id;
    dvb_multiplex_state_reset(&frontend->state, task->frequency_offset);
    frontend->id = event->frontend;
    frontend->network_type = event->network_type;
    task->frontends.push_back(std::move(frontend));
  } else {
    TASK_LOG(kInfo, "receiver %d removed, %d receiver(s)", static_cast<int>(event->frontend),
             static_cast<int>(task->frontends.size() ? task->frontends.size() - 1 : 0));
    for (auto it = task->frontends.begin(); it != task->frontends.end();) {
      if ((*it)->id == event->frontend) {
        // The plan has to be taken before the erase, because the erase destroys the frontend that
        // holds it. An empty plan leaves *orphaned untouched, which the caller reads as no scan
        // lost.
        if (!(*it)->plan.empty()) *orphaned = take_scan_plan(it->get());
        delete_frontend(task, it->get());
        // erase returns the iterator that follows the removed element, so the loop advances by
        // itself only in the other branch.
        it = task->frontends.erase(it);
      } else {
        ++it;
      }
    }
  }
  event->protocol = task->protocol;
  message->sender_task = PEMU_QUEUE_DVB;
  // The incoming message itself is forwarded, now carrying the protocol and this task as sender.
  // After this post it belongs to the queue, so nothing may read event or message any more. The
  // struct size stands in when the node carries no size.
  pemu_msg_queue_post(PEMU_QUEUE_MANAGER, message, message->node.size ? message->node.size : sizeof *event, 0);
  return task->frontends.size();
}

// Uses only the first interface found, and its attach callback is optional. The status in the
// answer is 0 when a receiver was found and 1 when there was none; in the latter case
// task->receiver keeps its earlier value.
void handle_provider_attach(DvbTask *task, pemu_message *message) {
  std::vector<pemu_receiver_interface *> receivers = receiver_interfaces();
  uint32_t status = 1;
  if (!receivers.empty()) {
    TASK_LOG(kInfo, "Found %d receiver interfaces", static_cast<int>(receivers.size()));
    task->receiver = receivers.front();
    if (task->receiver->attach) task->receiver->attach(task->receiver->context);
    status = 0;
  }
  answer(message, PEMU_PROVIDER_ATTACH_RESPONSE, status, true);
}

// The database is saved last so that both purges reach the file. A null database is accepted,
// because detach may run while no provider is active.
void purge_provider_db(pemu_db *db) {
  if (!db) return;
  _purge_old_events(db);
  _purge_absent_programs(db);
  pemu_db_save(db);
}

// Teardown runs from the inside out: the database is purged while still reachable, the frontends
// take their filters off the receiver, and only then is the receiver detached and forgotten.
// Detaching first would leave filters to be removed from a receiver that has already let go.
void handle_provider_detach(DvbTask *task, pemu_message *message) {
  purge_provider_db(task->db);
  for (auto &frontend : task->frontends) delete_frontend(task, frontend.get());
  task->frontends.clear();
  if (task->receiver && task->receiver->detach) task->receiver->detach(task->receiver->context);
  task->receiver = nullptr;
  // The task has ended for everyone who hears the answer.
  __atomic_store_n(&task->task.running, 0u, __ATOMIC_RELEASE);
  answer(message, PEMU_PROVIDER_DETACH_RESPONSE, 0, false);
}

void post_provider_message(uint32_t message_id, int32_t provider_id) {
  pemu_esg_provider_message event{};
  event.header.message_id = message_id;
  event.header.sender_task = PEMU_QUEUE_DVB;
  event.provider_id = static_cast<uint32_t>(provider_id);
  post_copy(PEMU_QUEUE_MANAGER, &event.header, sizeof event);
}

// Takes over the provider id and the caller's database pointer. The pointer is kept, not copied,
// and must stay valid until deactivation clears it. Both are set before the handler returns
// kStateRun, since run_entry rebuilds the EIT versions from task->db.
void handle_esg_activate(DvbTask *task, pemu_message *message) {
  auto *request = reinterpret_cast<pemu_esg_activate_request *>(message);
  task->provider_id = static_cast<int32_t>(request->provider_id);
  task->db = request->database;
  for (auto &frontend : task->frontends) frontend->state.provider_id = task->provider_id;
  purge_provider_db(task->db);
  post_provider_message(PEMU_ESG_ACTIVATE_RESPONSE, task->provider_id);
  pemu_esg_update_progress_event progress{};
  progress.header.message_id = PEMU_ESG_UPDATE_PROGRESS_EVENT;
  progress.header.sender_task = PEMU_QUEUE_DVB;
  progress.provider_id = static_cast<uint32_t>(task->provider_id);
  // Progress is reported as complete at once, right after the activate response, so whoever waits
  // for the update to finish can go on.
  progress.progress = 100;
  post_copy(PEMU_QUEUE_MANAGER, &progress.header, sizeof progress);
}

// The order matters twice. reset_state needs task->db to clear the stored PMT versions, and the
// response carries the provider id, so both fields are cleared only afterwards.
void handle_esg_deactivate(DvbTask *task) {
  reset_state(task);
  post_provider_message(PEMU_ESG_DEACTIVATE_RESPONSE, task->provider_id);
  task->provider_id = -1;
  task->db = nullptr;
}

// Only starts the query, and only on the first frontend's receiver. The callback returns just a
// status; the figures are dealt with by handle_statistics_response when a
// PEMU_STATISTICS_GET_RESPONSE message arrives.
void handle_statistics_request(DvbTask *task) {
  if (task->frontends.empty()) return;
  pemu_receiver_interface *receiver = task->frontends.front()->receiver;
  if (!receiver || !receiver->get_statistics || receiver->get_statistics(receiver->context) != 0)
    TASK_LOG(kError, "req_device_get_statistics failed!");
}

// Keeps the quality in memory by frequency, writes it to the database if one is active, and
// forwards the message to the manager. For 474000 KHz and quality 80 the statement sets quality =
// '80' on the rows whose frequency is '474000'. The message is handed to the queue, so callers
// must null their pointer afterwards.
void handle_statistics_response(DvbTask *task, pemu_message *message) {
  auto *response = reinterpret_cast<pemu_statistics_get_response *>(message);
  TASK_LOG(kInfo, "statistics: updating multiplex %d KHz sq %d", static_cast<int>(response->frequency),
           response->quality);
  task->reported_quality[static_cast<int32_t>(response->frequency)] = response->quality;
  if (task->db) {
    std::string statement = "UPDATE multiplex SET quality = '" + std::to_string(response->quality) +
                            "' WHERE multiplex.frequency = '" + std::to_string(response->frequency) + "';";
    pemu_db_result *result = nullptr;
    pemu_db_execute(task->db, statement.c_str(), &result);
    pemu_db_result_free(result);
  }
  message->sender_task = PEMU_QUEUE_DVB;
  pemu_msg_queue_post(PEMU_QUEUE_MANAGER, message, message->node.size ? message->node.size : sizeof *response, 0);
}

void handle_receiver_callback(DvbTask *task, pemu_message *message) {
  pemu_receiver_interface *receiver = task->receiver;
  // The attached receiver comes first. The first frontend's receiver serves when a frontend was
  // added without a provider attach.
  if (!receiver && !task->frontends.empty()) receiver = task->frontends.front()->receiver;
  if (receiver && receiver->receiver_impl_callback) receiver->receiver_impl_callback(receiver->context, message);
}

void run_fe_event(DvbTask *task, pemu_message *message) {
  auto *event = reinterpret_cast<pemu_mpeg2_fe_event *>(message);
  dvb_frontend *frontend = frontend_by_id(task, event->frontend);
  if (!frontend) {
    TASK_LOG(kError, "got frontend event for frontend that does not exist: %d", static_cast<int>(event->frontend));
    return;
  }
  // The event names the frequency really tuned, that is, the nominal one plus the offset. With
  // frequency 474000 and offset 166 only an event for 474166 changes the lock. Reports left over
  // from an earlier tune are dropped this way.
  if (frontend->state.frequency + frontend->state.frequency_offset != static_cast<int32_t>(event->frequency)) return;
  frontend->state.lock = event->locked ? 1 : 0;
  TASK_LOG(kInfo, "run: %d KHz %s", static_cast<int>(event->frequency), event->locked ? "LOCKED" : "NOLOCK");
}

void run_dmx_event(DvbTask *task, pemu_message *message) {
  auto *event = reinterpret_cast<pemu_mpeg2_dmx_event *>(message);
  dvb_frontend *frontend = nullptr;
  pemu_mpeg2_section_filter *filter = nullptr;
  if (!find_section_filter(task, event, &frontend, &filter)) return;
  // Without lock the section may still stem from the previous multiplex, so it is dropped before
  // it can touch the database, and the filter is not rearmed here.
  if (!frontend->state.lock) {
    TASK_LOG(kInfo, "got dmx event, but not locked");
    return;
  }
  bool pat = filter->pid == kPidPat;
  // The version must be read before handle_dmx_section runs, because that call may store a new
  // one. The comparison afterwards shows whether this section changed the PAT. For other PIDs the
  // -1 is only a filler and is never compared.
  int32_t pat_version = pat ? stored_pat_version(task, frontend) : -1;
  if (!handle_dmx_section(task, frontend, filter, event)) return;
  // A new PAT may list new programs and asks every PMT again.
  if (pat && stored_pat_version(task, frontend) != pat_version) refresh_pmt_filters(task, frontend);
  rearm_section_filter(task, frontend, filter);
}

// Sends the ids of all programs whose events changed, then empties the list. With 32 ids the
// message holds 32; with 33 it holds none and count is 0, which still tells the manager that
// something changed. The list is emptied even when the allocation fails, so those ids are not sent
// again on the next pass.
void send_program_events_changed(DvbTask *task) {
  if (task->changed_events.empty()) return;
  size_t count = task->changed_events.size() <= kMaxReportedServices ? task->changed_events.size() : 0;
  size_t size = sizeof(pemu_esg_program_events_changed_event) + count * sizeof(uint32_t);
  auto *event = static_cast<pemu_esg_program_events_changed_event *>(pemu_mem_calloc(size));
  if (event) {
    event->header.message_id = PEMU_ESG_PROGRAM_EVENTS_CHANGED_EVENT;
    event->header.sender_task = PEMU_QUEUE_DVB;
    event->provider_id = static_cast<uint32_t>(task->provider_id);
    event->count = static_cast<uint32_t>(count);
    for (size_t i = 0; i < count; ++i) {
      TASK_LOG(kInfo, "events: program events changed for program %d", task->changed_events[i]);
      event->service_ids[i] = static_cast<uint32_t>(task->changed_events[i]);
    }
    TASK_LOG(kInfo, "events: sending program events changed event (events for %d programs)",
             static_cast<int>(task->changed_events.size()));
    pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &event->header, static_cast<uint32_t>(size), 0);
  }
  task->changed_events.clear();
}

// The client event carries the provider id alone, in the first bytes of its data, and not the list
// of services. memcpy is used because data is a plain byte area with no promise of alignment.
void dispatch_services_changed(DvbTask *task) {
  zemta_event event{};
  event.id = ZEMTA_EVENT_SERVICES_CHANGED;
  std::memcpy(event.data, &task->provider_id, sizeof task->provider_id);
  pemu_manager_dispatch_client_event(&event, sizeof event);
}

void send_services_changed(DvbTask *task) {
  if (task->changed_services.empty()) return;
  for (int32_t service : task->changed_services) TASK_LOG(kInfo, "events: service %d changed", service);
  TASK_LOG(kInfo, "events: sending services changed event (%d services)",
           static_cast<int>(task->changed_services.size()));
  dispatch_services_changed(task);
  task->changed_services.clear();
}

void arm_periodic_timer(DvbTask *task) {
  arm_timer(task, PEMU_MPEG2_PERIODIC_TIMEOUT_EVENT, -1, task->periodic_interval, &task->periodic_timer);
}

// Runs once per interval in the RUN state. The save must come before the two send calls, because
// they empty the very lists that show whether anything changed. The timer fires once per arming,
// so the last step arms it again; a path that returned early would end the periodic work.
void run_periodic_timeout(DvbTask *task) {
  task->periodic_timer = nullptr;  // it fired
  TASK_LOG(kInfo, "%s", "_run_mpeg2_periodic_timeout_event");
  // The guide stored once per pass that changed it, so a crash keeps it;
  // the save writes beside the file and renames over it.
  if (task->db && (!task->changed_events.empty() || !task->changed_services.empty()) && pemu_db_save(task->db) != 0)
    TASK_LOG(kError, "%s", "periodic: the guide could not be stored");
  send_program_events_changed(task);
  send_services_changed(task);
  for (auto &frontend : task->frontends) rotate_pmt_filters(frontend.get());
  arm_periodic_timer(task);
}

// Forgets the handle of a timeout that has already fired; otherwise a later cancel_timer would try
// to cancel it again. If the frontend was removed in the meantime there is nothing to clear.
void clear_fired_timer(DvbTask *task, pemu_message *message) {
  auto *timer = reinterpret_cast<dvb_timer_message *>(message);
  if (dvb_frontend *frontend = frontend_by_id(task, static_cast<uint32_t>(timer->frontend))) {
    if (message->message_id == PEMU_MPEG2_FE_TIMEOUT_EVENT) frontend->frontend_timer = nullptr;
    if (message->message_id == PEMU_MPEG2_SI_TIMEOUT_EVENT) frontend->si_timer = nullptr;
  }
}

// Two timers share PEMU_MPEG2_PERIODIC_TIMEOUT_EVENT, and only the frontend field tells them
// apart. The periodic report is armed with -1, the scan progress timer with kProgressTimer.
bool is_progress_timer(const pemu_message *message) {
  return reinterpret_cast<const dvb_timer_message *>(message)->frontend == kProgressTimer;
}

void log_unknown(const char *state, const pemu_message *message) {
  TASK_LOG(kError, "[%s] unknown message: 0x%02x (%d)", state, message->message_id,
           static_cast<int>(message->message_id));
}

// Messages every state handles alike; true when handled (message freed or
// passed on through *message = null).
bool handle_common(DvbTask *task, pemu_message **message, uint32_t *next, uint32_t current) {
  pemu_message *m = *message;
  switch (m->message_id) {
    case PEMU_STATISTICS_RECEIVER_PRESENT_EVENT: {
      *message = nullptr;  // forwarded
      dvb_scan_plan orphaned;
      size_t left = handle_receiver_present(task, m, &orphaned);
      // An orphaned plan counts as a lost scan only in DISCOVER. With no frontend left, the scan
      // is ended and the task goes idle. With at least one left, continue_scan takes over the plan
      // and picks the next state.
      bool scan_lost = current == kStateDiscover && !orphaned.entries.empty();
      if (left == 0 && current != kStateIdle) {
        reset_state(task);
        // The client waits for the end of a scan that lost its frontend.
        if (scan_lost) finish_scan(task, PEMU_DISCOVER_RECEIVER_LOST);
        *next = kStateIdle;
      } else if (scan_lost) {
        *next = continue_scan(task, &orphaned);
      }
      return true;
    }
    case PEMU_MANAGER_PROPERTY_CHANGED_EVENT:
      handle_property_changed(task, m);
      return true;
    case PEMU_MPEG2_RECEIVER_IMPL_CALLBACK_EVENT:
      handle_receiver_callback(task, m);
      return true;
    case PEMU_ESG_DETACH_REQUEST:
      // *message is left set here, so the calling handler still frees the request after the answer
      // has read its sender.
      reset_state(task);
      answer(m, PEMU_ESG_DETACH_RESPONSE, 0, false);
      *next = kStateIdle;
      return true;
    case PEMU_MPEG2_FE_TIMEOUT_EVENT:
    case PEMU_MPEG2_SI_TIMEOUT_EVENT:
      if (current == kStateDiscover) return false;
      // reset_state cancels just the periodic and progress timers directly, so a frontend's own
      // timer can still fire after a scan. It is absorbed here and its handle cleared.
      clear_fired_timer(task, m);
      TASK_LOG(kInfo, "timeout 0x%x outside a scan", m->message_id);
      return true;
    case PEMU_MPEG2_PERIODIC_TIMEOUT_EVENT:
      if (is_progress_timer(m)) {
        // Returning false passes the message on to the switch of the current state, which owns
        // this timer. In other states it is consumed here, so it never reaches log_unknown.
        if (current == kStateDiscover) return false;
        TASK_LOG(kInfo, "%s", "scan progress timeout outside a scan");
        return true;
      }
      if (current == kStateRun) return false;
      task->periodic_timer = nullptr;
      TASK_LOG(kInfo, "%s", "periodic timeout outside RUN");
      return true;
    default:
      return false;
  }
}

// Each state handler follows the same pattern: take the message, offer it to handle_common, then
// switch on what is left. The return value is the next state, and the message is freed once at the
// end unless it was passed on.
uint32_t idle_handler(pemu_task *descriptor) {
  DvbTask *task = task_of(descriptor);
  pemu_message *message = take_message(descriptor);
  if (!message) return kStateIdle;
  uint32_t next = kStateIdle;
  if (!handle_common(task, &message, &next, kStateIdle)) {
    switch (message->message_id) {
      case PEMU_PROVIDER_ATTACH_REQUEST:
        handle_provider_attach(task, message);
        break;
      case PEMU_PROVIDER_DETACH_REQUEST:
        handle_provider_detach(task, message);
        break;
      case PEMU_PROVIDER_DISCOVER_START_REQUEST:
        next = handle_discover_start(task, message);
        break;
      case PEMU_PROVIDER_DISCOVER_CANCEL_REQUEST: {
        // Nothing runs; the manager still waits for its answer.
        pemu_message done{};
        done.message_id = PEMU_PROVIDER_DISCOVER_CANCEL_RESPONSE;
        done.sender_task = PEMU_QUEUE_DVB;
        post_copy(PEMU_QUEUE_MANAGER, &done, sizeof done);
        break;
      }
      case PEMU_ESG_ATTACH_REQUEST:
        answer(message, PEMU_ESG_ATTACH_RESPONSE, 0, true);
        break;
      case PEMU_ESG_ACTIVATE_REQUEST:
        handle_esg_activate(task, message);
        next = kStateRun;
        break;
      case PEMU_ESG_DEACTIVATE_REQUEST:
        // Not active: the manager still waits for its answer.
        post_provider_message(PEMU_ESG_DEACTIVATE_RESPONSE,
                              static_cast<int32_t>(reinterpret_cast<pemu_esg_deactivate_request *>(message)->provider_id));
        break;
      case PEMU_STATISTICS_GET_REQUEST:
        break;
      default:
        log_unknown("IDLE", message);
        break;
    }
  }
  pemu_mem_free(message);
  return next;
}

uint32_t discover_handler(pemu_task *descriptor) {
  DvbTask *task = task_of(descriptor);
  pemu_message *message = take_message(descriptor);
  if (!message) return kStateDiscover;
  uint32_t next = kStateDiscover;
  if (!handle_common(task, &message, &next, kStateDiscover)) {
    switch (message->message_id) {
      case PEMU_PROVIDER_DISCOVER_CANCEL_REQUEST:
        next = handle_discover_cancel(task);
        break;
      case PEMU_PROVIDER_DISCOVER_START_REQUEST:
        refuse_discover_start(task, message);
        break;
      case PEMU_ESG_FEEDS_CHANGED_EVENT:
        break;
      case PEMU_STATISTICS_GET_REQUEST:
        handle_statistics_request(task);
        break;
      case PEMU_STATISTICS_GET_RESPONSE:
        handle_statistics_response(task, message);
        // The queue owns the message now; the null keeps the free at the end from releasing it
        // under the receiver.
        message = nullptr;
        break;
      case PEMU_MPEG2_FE_EVENT:
        next = discover_fe_event(task, message);
        break;
      case PEMU_MPEG2_DMX_EVENT:
        next = discover_dmx_event(task, message);
        break;
      case PEMU_MPEG2_FE_TIMEOUT_EVENT:
        next = discover_fe_timeout(task, message);
        break;
      case PEMU_MPEG2_SI_TIMEOUT_EVENT:
        next = discover_si_timeout(task, message);
        break;
      case PEMU_MPEG2_PERIODIC_TIMEOUT_EVENT:
        if (is_progress_timer(message)) {
          next = discover_progress_timeout(task);
          break;
        }
        task->periodic_timer = nullptr;
        TASK_LOG(kInfo, "%s", "periodic timeout while discovering");
        break;
      default:
        log_unknown("DISCOVER", message);
        break;
    }
  }
  pemu_mem_free(message);
  return next;
}

uint32_t run_handler(pemu_task *descriptor) {
  DvbTask *task = task_of(descriptor);
  pemu_message *message = take_message(descriptor);
  if (!message) return kStateRun;
  uint32_t next = kStateRun;
  if (!handle_common(task, &message, &next, kStateRun)) {
    switch (message->message_id) {
      case PEMU_PROVIDER_DISCOVER_CANCEL_REQUEST:
        next = handle_discover_cancel(task);
        break;
      case PEMU_ESG_DEACTIVATE_REQUEST:
        handle_esg_deactivate(task);
        next = kStateIdle;
        break;
      case PEMU_ESG_FEEDS_OPEN_REQUEST:
        handle_feeds_open(task, message);
        break;
      case PEMU_ESG_FEEDS_CLOSE_REQUEST:
        handle_feeds_close(task, message);
        break;
      case PEMU_ESG_FEEDS_CHANGED_EVENT:
        // The message is passed to the manager as it is, with this task as sender, and the pointer
        // is then cleared because the queue has taken it over.
        message->sender_task = PEMU_QUEUE_DVB;
        pemu_msg_queue_post(PEMU_QUEUE_MANAGER, message,
                            message->node.size ? message->node.size : sizeof(pemu_esg_feeds_changed_event), 0);
        message = nullptr;
        break;
      case PEMU_STATISTICS_GET_REQUEST:
        handle_statistics_request(task);
        break;
      case PEMU_STATISTICS_GET_RESPONSE:
        handle_statistics_response(task, message);
        message = nullptr;
        break;
      case PEMU_MPEG2_FE_EVENT:
        run_fe_event(task, message);
        break;
      case PEMU_MPEG2_DMX_EVENT:
        run_dmx_event(task, message);
        break;
      case PEMU_MPEG2_PERIODIC_TIMEOUT_EVENT:
        run_periodic_timeout(task);
        break;
      default:
        log_unknown("RUN", message);
        break;
    }
  }
  pemu_mem_free(message);
  return next;
}

// Coming back to IDLE restores the default timings and stops both task timers. Frontends, receiver
// and database are not touched by it.
void idle_entry(pemu_task *descriptor) { init_state(task_of(descriptor)); }

void run_entry(pemu_task *descriptor) {
  DvbTask *task = task_of(descriptor);
  arm_periodic_timer(task);
  // The EIT versions are rebuilt from the database that activation has just set. dvb_task_create
  // makes the same call with null, since no database is known then.
  pemu_mpeg2_eit_versions_rebuild(task->db);
}

// Reads one of the hide settings and hands it to the service filter. Only the exact text "true"
// hides; a missing value or a failed read means show. With log set, the id must be 12 to 15, as it
// indexes kNames: id 14 gives entry 2, "protected".
void read_hide_property(uint32_t property_id, bool log) {
  static const char *const kNames[] = {"standard definition", "high definition", "protected", "radio"};
  char *value = nullptr;
  bool hide = false;
  if (pemu_manager_get_property(property_id, &value) == 0 && value) hide = std::strcmp(value, "true") == 0;
  if (log)
    TASK_LOG(kInfo, "property: service / hide %s: %s", kNames[property_id - 12], value ? value : "(null)");
  pemu_mem_free(value);
  pemu_mpeg2_metadata_update_service_filter(property_id, hide ? 1 : 0);
}

}  // namespace

uint32_t now_utc() {
  uint32_t now = 0;
  pemu_time_get_system_time(&now);
  return now;
}

// Meant for messages built on the caller's stack, which end with the call; the last argument 1
// asks for a copy. Heap messages are posted with 0 instead and are given away.
void post_copy(uint32_t queue, pemu_message *message, uint32_t size) {
  pemu_msg_queue_post(queue, message, size, 1);
}

// Arms a one-shot timer for now plus the given seconds: at time 1000 with an interval of 10 it is
// due at 1010. An earlier timer on the same handle is cancelled first, so a handle stands for one
// timer at most. If allocation or the request fails, the handle is null and no timer runs.
void arm_timer(DvbTask *task, uint32_t message_id, int32_t frontend, uint32_t seconds, pemu_timeout **handle) {
  cancel_timer(task, handle);
  auto *message = static_cast<dvb_timer_message *>(pemu_mem_calloc(sizeof(dvb_timer_message)));
  if (!message) return;
  message->header.message_id = message_id;
  message->header.node.size = sizeof *message;
  message->frontend = frontend;
  if (pemu_timeout_req(&task->task, now_utc() + seconds, &message->header, handle) != 0) *handle = nullptr;
}

// Clears the handle in every case, so calling it twice, or on a timer that was never armed, does
// nothing more.
void cancel_timer(DvbTask *task, pemu_timeout **handle) {
  if (*handle) pemu_timeout_cancel(&task->task, *handle);
  *handle = nullptr;
}

dvb_frontend *frontend_by_id(DvbTask *task, uint32_t id) {
  for (auto &frontend : task->frontends)
    if (frontend->id == id) return frontend.get();
  return nullptr;
}

// The three timings are in seconds: a report every 10, 3 to wait for lock and 30 for the tables.
// Changes collected but not yet sent are dropped. The timers are cancelled through their handles,
// so the handles must be null or valid before the first call.
void init_state(DvbTask *task) {
  task->periodic_interval = 10;
  task->protocol = 3;
  task->frequency_offset = 0;
  task->frontend_timeout = 3;
  task->si_timeout = 30;
  cancel_timer(task, &task->periodic_timer);
  cancel_timer(task, &task->progress_timer);
  task->changed_services.clear();
  task->changed_events.clear();
}

// Stops section reception on all frontends but keeps the frontends themselves. PMT version numbers
// in MPEG-2 run from 0 to 31, so the stored -1 matches none of them, and the next PMT of each
// program counts as new.
void reset_state(DvbTask *task) {
  for (auto &frontend : task->frontends) remove_section_filters(task, frontend.get());
  if (task->db) {
    pemu_db_result *result = nullptr;
    pemu_db_execute(task->db, "UPDATE program SET pmt_version = '-1';", &result);
    pemu_db_result_free(result);
  }
  init_state(task);
}

void install_plan_entry(DvbTask *task, dvb_frontend *frontend, const dvb_frequency_entry &entry) {
  mpeg2_multiplex_state &state = frontend->state;
  // The reset goes first, so that the values written below are the ones that stay. The provider
  // and task ids do not come from the plan entry and are therefore set again by hand. Nothing is
  // tuned yet; that is left to tune_frontend.
  dvb_multiplex_state_reset(&state, task->frequency_offset);
  state.provider_id = task->provider_id;
  state.frequency = entry.frequency;
  state.bandwidth = entry.bandwidth;
  state.symbol_rate = entry.symbol_rate;
  state.modulation = entry.modulation;
  state.orbital_position = entry.orbital_position;
  state.inner_fec_rate = entry.inner_fec_rate;
  state.polarisation = entry.polarisation;
  state.task_id = PEMU_QUEUE_DVB;
}

// Tunes to the frequency in frontend->state and returns 0 on success, 1 on failure. The lock is
// cleared first, so sections are ignored until a frontend event reports lock on the new frequency.
// A missing receiver or tune callback counts as a failure.
int tune_frontend(DvbTask *task, dvb_frontend *frontend, bool scan) {
  mpeg2_multiplex_state &state = frontend->state;
  state.lock = 0;
  TASK_LOG(kInfo, "discover: flt:) about to call req_device_tune %d/%d KHz", state.frequency,
           state.frequency + state.frequency_offset);
  pemu_mpeg2_tuning tuning{state.frequency + state.frequency_offset,
                           state.bandwidth,
                           state.symbol_rate,
                           state.modulation,
                           scan ? 1 : 0,
                           state.orbital_position,
                           state.inner_fec_rate,
                           state.polarisation};
  pemu_receiver_interface *receiver = frontend->receiver;
  int result = receiver && receiver->tune ? receiver->tune(frontend->id, receiver->context, &tuning) : 1;
  // A scan waits for lock only so long, also after a failed tune: the
  // receiver may never report on a frequency it could not tune.
  if (scan) arm_timer(task, PEMU_MPEG2_FE_TIMEOUT_EVENT, static_cast<int32_t>(frontend->id), task->frontend_timeout,
                      &frontend->frontend_timer);
  if (result != 0) {
    TASK_LOG(kError, "tuning failed!");
    return 1;
  }
  // The receiver gets a pointer to the tuning and may correct its values, so they are copied back
  // after a successful tune. Frequency and bandwidth are left out: copying the frequency would add
  // the offset a second time on the next tune.
  state.symbol_rate = tuning.symbol_rate;
  state.modulation = tuning.modulation;
  state.orbital_position = tuning.orbital_position;
  state.inner_fec_rate = tuning.inner_fec;
  state.polarisation = tuning.polarisation;
  return 0;
}

// Filtering is on by default and only the exact text "false" turns it off. A missing property, a
// failed read or a value such as "0" leaves it on, the opposite default to read_hide_property.
bool esg_filtering_enabled() {
  char *value = nullptr;
  bool enabled = true;
  if (pemu_manager_get_property(kPropertyEsgFiltering, &value) == 0 && value)
    enabled = std::strcmp(value, "false") != 0;
  pemu_mem_free(value);
  return enabled;
}

void handle_property_changed(DvbTask *task, pemu_message *message) {
  uint32_t property_id = reinterpret_cast<pemu_manager_property_changed_event *>(message)->property_id;
  switch (property_id) {
    case 1:
      TASK_LOG(kInfo, "property: preferred esg language changed, resetting event cache..");
      pemu_mpeg2_metadata_reset_event_cache();
      break;
    case 12:
    case 13:
    case 14:
    case 15:
      read_hide_property(property_id, true);
      // The client lists its services again with the filter applied.
      if (task->db) dispatch_services_changed(task);
      break;
    case kPropertyEsgFiltering: {
      bool enabled = esg_filtering_enabled();
      TASK_LOG(kInfo, "property: ESG filttering %s", enabled ? "enabled" : "disabled");
      for (auto &frontend : task->frontends) {
        // Only frontends that are monitoring have filters to rebuild. The old ones are removed
        // before the new set is queued and started, so the changed setting applies at once without
        // a new tune.
        if (!frontend->psi_monitor) continue;
        remove_section_filters(task, frontend.get());
        queue_monitor_filters(task, frontend.get());
        start_section_filters(frontend.get());
      }
      break;
    }
    default:
      break;
  }
}

// Registers the three states, sets up the descriptor and defaults, then creates the task. It
// returns 0 on success and a nonzero value at the first failing step. All fields are set before
// the creation request, since the task may start to run from then on.
int dvb_task_create(DvbTask *task) {
  pemu_task *descriptor = &task->task;
  if (int status = pemu_task_add_state(descriptor, kStateIdle, "IDLE", idle_entry, idle_handler, nullptr)) {
    TASK_LOG(kError, "pemu_task_add_state failed (IDLE)!");
    return status;
  }
  if (int status = pemu_task_add_state(descriptor, kStateDiscover, "DISCOVER", nullptr, discover_handler, nullptr)) {
    TASK_LOG(kError, "pemu_task_add_state failed (DISCOVER)!");
    return status;
  }
  if (int status = pemu_task_add_state(descriptor, kStateRun, "RUN", run_entry, run_handler, nullptr)) {
    TASK_LOG(kError, "pemu_task_add_state failed (RUN)!");
    return status;
  }
  descriptor->task_id = PEMU_QUEUE_DVB;
  descriptor->running = PEMU_TASK_RUNNING;
  std::strncpy(descriptor->name, "DVB", PEMU_TASK_NAME_SIZE - 1);
  // The value -1 means that no provider is active; deactivation goes back to it.
  task->provider_id = -1;
  pemu_mpeg2_eit_versions_rebuild(nullptr);
  pemu_mpeg2_metadata_init_state();
  init_state(task);
  if (pemu_task_req_create(descriptor) != 0) return 1;
  pemu_debug_register_task(PEMU_QUEUE_DVB, "DVB");

  TASK_LOG(kInfo, "adding preferred esg language attribute listener");
  // Listeners are added only after the task was created, so a failed creation leaves none behind
  // that would post to a queue nobody reads.
  pemu_manager_property_listener_add(1, PEMU_QUEUE_DVB);
  TASK_LOG(kInfo, "adding esg filttering attribute listener");
  pemu_manager_property_listener_add(kPropertyEsgFiltering, PEMU_QUEUE_DVB);
  for (uint32_t property_id = 12; property_id <= 15; ++property_id) {
    pemu_manager_property_listener_add(property_id, PEMU_QUEUE_DVB);
    // Changes are announced only from now on, so the present value of each hide setting is read
    // once here, without the log line.
    read_hide_property(property_id, false);
  }
  return 0;
}

}  // namespace zemta::dvb
