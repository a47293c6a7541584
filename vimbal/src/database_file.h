// Opening the catalogue's middleware databases and quoting texts for them.
#ifndef VIMBAL_SRC_DATABASE_FILE_H
#define VIMBAL_SRC_DATABASE_FILE_H

#include <zemta/pemu_db.h>

#include <string>

namespace vimbal_db {

// Every store of the catalogue is saved with this owner id.
constexpr uint32_t kOwnerId = 1;

// Loads the database at path. When that fails a new empty one is made; a
// file that was there but did not load is first kept as path + ".bad"
// (replacing an older one), so its content is not lost. Null when neither
// works; *created tells whether the database is new.
pemu_db *openOrCreate(const std::string &path, bool *created);

// How openKeepingGenerations found the store.
enum class Opened {
  kLoaded,      // the newest generation
  kPrevious,    // the newest did not load (kept as path + ".bad"); the one before did
  kNew,         // there was none: a new empty store
  kLost,        // none loaded: a new empty store, the damaged files kept aside
  kUnreadable,  // something stands at path that cannot be read: left alone, null
};

// Loads the store at path, falling back on the generation before it
// (path + ".prev") when the newest is damaged. Null only when the path
// cannot be used at all.
pemu_db *openKeepingGenerations(const std::string &path, Opened *how);

// Saves the store, keeping the generation it replaces as path + ".prev".
int saveKeepingPrevious(pemu_db *db);

// A copy of the text that can stand between single quotes.
std::string quoted(const std::string &text);

// The text of a column of the current row; "" when it cannot be read.
std::string textColumn(pemu_db_result *result, const char *column);

}  // namespace vimbal_db

#endif
