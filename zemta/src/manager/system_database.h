// "system.dat": opening (or making) it, and moving aside a database file
// that fails to load.
#ifndef ZEMTA_MANAGER_SYSTEM_DATABASE_H
#define ZEMTA_MANAGER_SYSTEM_DATABASE_H

#include <string>

#include "zemta/pemu_db.h"

namespace zemta::manager {

enum class DbLoad {
  kLoaded,
  kMissing,     // nothing at the path: a new database may be made there
  kSetAside,    // it did not load and now is path + ".bad"
  kUntouchable  // it cannot be read, or not moved aside: leave it be
};

// Loads the database file at path with the owner id. A readable file that
// does not load is renamed to path + ".bad" (replacing an older one) so its
// data stays on disk; one that cannot be read is not touched at all.
pemu_db *load_or_move_aside(const std::string &path, uint32_t owner_id, DbLoad *outcome);

// Opens "system.dat" in the data directory, making a new one with its three
// tables when there is none and rebuilding the provider rows from the
// provider files when it was damaged; marks every provider unmounted and
// inactive. Null, with the last error set, when system.dat cannot be read.
// A disk that takes no writes does not stop it.
pemu_db *open_system_database();

}  // namespace zemta::manager

#endif
