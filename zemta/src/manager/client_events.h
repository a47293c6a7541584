// Client callbacks and the client events the MANAGER makes of plug-in
// messages. Everything here but the client calls runs on the MANAGER thread.
#ifndef ZEMTA_MANAGER_CLIENT_EVENTS_H
#define ZEMTA_MANAGER_CLIENT_EVENTS_H

#include "manager/manager_state.h"
#include "zemta/zemta.h"

namespace zemta::manager {

constexpr uint32_t kCallbackEntries = 64;

// True when the id may be registered.
bool is_client_event_id(uint32_t event_id);

// Before the MANAGER starts: empties the table and the held reports, then
// stores the pairs of zemta_init's table whose ids are known (up to 64).
void reset_client_events(const zemta_event_callback *events, uint32_t count, void *user);
// After the MANAGER ended: frees the held reports and empties the table.
void clear_client_events();

// Calls every callback of the event's id, in table order.
void dispatch_event(const zemta_event *event);
// Builds a zeroed event of the id and dispatches it.
void dispatch_simple_event(uint32_t event_id, const void *data, uint32_t size);
// True when some entry listens to the id.
bool has_callback_for(uint32_t event_id);

// The MANAGER's handling of callback requests, client event records,
// receiver reports and the ESG events that become client events.
Handled handle_client_event_message(pemu_message *message);

}  // namespace zemta::manager

#endif
