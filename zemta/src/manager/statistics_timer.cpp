// Statistics timer of the MANAGER.
#include "manager/statistics_timer.h"

#include <cstring>

#include "manager/client_events.h"
#include "manager/interface_registry.h"
#include "manager/manager_task.h"
#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_task.h"

namespace zemta::manager {

namespace {

// Signal statistics run on a one-shot timeout that is armed again each time its tick is handled.
// The tick reaches handle_statistics_message, which posts a request to the registered statistics
// tasks; a response comes back through the same handler and goes out as a client event. The
// running flag and the timer handle are plain globals without a lock.
bool g_timer_running = false;
pemu_timeout *g_timer = nullptr;

void post_statistics_requests() {
  auto statistics = interfaces<pemu_statistics_interface>(PEMU_INTERFACE_STATISTICS);
  for (pemu_statistics_interface *source : statistics) {
    if (source->task_id == 0) continue;
    pemu_message request{};
    request.message_id = PEMU_STATISTICS_GET_REQUEST;
    request.sender_task = PEMU_QUEUE_MANAGER;
    pemu_msg_queue_post(source->task_id, &request, sizeof request, 1);
  }
  // The list decides, not the requests sent: a source with task_id 0 still suppresses the made-up
  // report.
  if (!statistics.empty()) return;
  // Nobody measures: report a present, locked, perfect signal.
  pemu_statistics_get_response report{};
  report.header.message_id = PEMU_STATISTICS_GET_RESPONSE;
  report.header.sender_task = PEMU_QUEUE_MANAGER;
  report.present = 1;
  report.locked = 1;
  report.quality = 100;
  report.strength = 100;
  // Posted to the MANAGER's own queue, so it takes the same path through dispatch_statistics as a
  // task's answer.
  pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &report.header, sizeof report, 1);
}

void dispatch_statistics(pemu_message *message) {
  zemta_event event{};
  uint32_t extent = payload_extent(message, sizeof(pemu_statistics_get_response));
  uint32_t payload = extent > sizeof(pemu_message) ? extent - static_cast<uint32_t>(sizeof(pemu_message)) : 0;
  if (payload > sizeof event) payload = sizeof event;
  std::memcpy(&event, reinterpret_cast<uint8_t *>(message) + sizeof(pemu_message), payload);
  // Set after the copy, which starts at the event's first byte and could overwrite it.
  event.id = ZEMTA_EVENT_RECEIVER_STATISTICS;
  dispatch_event(&event);
}

}  // namespace

void start_statistics_timer() {
  if (g_timer_running) return;
  pemu_task *task = manager_task();
  auto *tick = static_cast<pemu_message *>(pemu_mem_calloc(sizeof(pemu_message)));
  if (!tick) return;
  tick->message_id = PEMU_MANAGER_STATISTICS_INTERVAL_EVENT;
  tick->node.size = sizeof(pemu_message);
  uint32_t now = 0;
  pemu_time_get_system_time(&now);
  if (pemu_timeout_req(task, now + kStatisticsIntervalSeconds, tick, &g_timer) != 0) return;
  g_timer_running = true;
}

void cancel_statistics_timer() {
  if (g_timer) pemu_timeout_cancel(manager_task(), g_timer);
  g_timer = nullptr;
  g_timer_running = false;
}

void reset_statistics_timer() {
  g_timer = nullptr;
  g_timer_running = false;
}

Handled handle_statistics_message(pemu_message *message) {
  switch (message->message_id) {
    case PEMU_MANAGER_STATISTICS_INTERVAL_EVENT:
      g_timer = nullptr;  // it fired
      post_statistics_requests();
      // A tick handled after a cancel finds the flag false and arms nothing. Otherwise the flag is
      // lowered first, because start_statistics_timer returns at once while it is set. A tick
      // handled at 103 is next due at 105.
      if (g_timer_running) {
        g_timer_running = false;
        start_statistics_timer();
      }
      return Handled::kDone;
    case PEMU_STATISTICS_GET_RESPONSE:
      dispatch_statistics(message);
      return Handled::kDone;
    default:
      return Handled::kNotMine;
  }
}

}  // namespace zemta::manager
