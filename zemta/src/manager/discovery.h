// Channel discovery: the MANAGER deactivates the active providers, drops
// the ones to be replaced, then asks each chosen provider interface in turn
// to scan, passing progress and the end on to the clients.
#ifndef ZEMTA_MANAGER_DISCOVERY_H
#define ZEMTA_MANAGER_DISCOVERY_H

#include "manager/manager_state.h"

namespace zemta::manager {

// MANAGER thread only.
Handled handle_discovery_message(pemu_message *message);
// Every receiver report as it arrives, held back from the clients or not:
// a scan that loses the last frontend ends as a stopped one.
void note_receiver_report(uint32_t present, uint32_t frontend);
// A receiver went away: the discovery state is cleared.
void receiver_lost_during_discovery();
// Forgets every discovery state (the MANAGER starts or ended).
void reset_discovery();

}  // namespace zemta::manager

#endif
