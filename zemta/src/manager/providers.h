// Providers: rows of "system.dat" bound to the manager's slots, their
// databases "<id>.dat", their status columns and attributes.
#ifndef ZEMTA_MANAGER_PROVIDERS_H
#define ZEMTA_MANAGER_PROVIDERS_H

#include <string>

#include "zemta/pemu_db.h"
#include "zemta/pemu_manager.h"

namespace zemta::manager {

// Path of "<id>.dat" in the data directory.
std::string provider_db_path(uint32_t provider_id);

// Writes is_mounted (0 or 1) or is_active (0 or 2) and saves "system.dat".
bool set_provider_mounted(uint32_t provider_id, uint32_t mounted);
bool set_provider_active(uint32_t provider_id, uint32_t active);

// Unbinds every slot. The slots' databases are kept until the manager
// stops, since an ESG task may still be writing into one.
void clear_provider_slots(pemu_manager *manager);
// A discovery that replaces providers keeps them, hidden, until it ends.
// The providers it adds meanwhile carry a mark in "system.dat" until then,
// so that a scan cut short by a crash is dropped at the next start.
void begin_replacement();
void hold_for_replacement(uint32_t provider_id);
// The scan ended: its new providers take the place of the held ones (when
// it made any; else the held ones stay).
void finish_replacement();
// The scan was stopped: its new providers go and the held ones come back.
// Without held providers the new ones stay as they are.
void abandon_replacement();
// At start-up: removes the providers of a scan that never ended.
void drop_unfinished_providers(pemu_db *system);

// Adds a provider row for every provider file in the data directory that
// names its provider, keeping its number; the count added.
uint32_t rebuild_providers_from_files(pemu_db *system);

// At the end of the manager: closes the slots' databases and those kept.
void release_provider_databases(pemu_manager *manager);

}  // namespace zemta::manager

#endif
