// "system.dat": opening (or making) it, and moving aside a database file
// that fails to load.
#ifndef ZEMTA_MANAGER_SYSTEM_DATABASE_H
#define ZEMTA_MANAGER_SYSTEM_DATABASE_H

#include <string>

#include "zemta/pemu_db.h"

namespace zemta::manager {

// Loads the database file at path with the owner id. A file that exists but
// does not load is renamed to path + ".bad" (replacing an older one) so its
// data stays on disk. Null when there is no loaded database.
pemu_db *load_or_move_aside(const std::string &path, uint32_t owner_id);

// Opens "system.dat" in the data directory, making a new one with its three
// tables when none loads, and marks every provider unmounted and inactive.
// Null on failure.
pemu_db *open_system_database();

}  // namespace zemta::manager

#endif
