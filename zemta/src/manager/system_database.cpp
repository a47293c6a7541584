// "system.dat": the providers, their attributes and the properties.
#include "manager/system_database.h"

#include <vector>

#include "manager/manager_state.h"
#include "manager/providers.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_file.h"
#include "zemta/pemu_manager.h"

namespace zemta::manager {

namespace {

// Opens the system database for a start and brings it to a known state. An existing file is
// loaded, a damaged one is renamed and replaced by a fresh database with this schema, and one that
// can be neither read nor moved stops the start. Unfinished providers are then dropped and the
// status columns of the rest zeroed, before the caller gets the handle, which it must close.
const char *const kSchema[] = {
    "CREATE TABLE provider ( id UNSIGNED INTEGER AUTOINCREMENT, name TEXT, protocol UNSIGNED INTEGER, "
    "subtype UNSIGNED INTEGER, is_mounted INTEGER, is_active INTEGER);",
    "CREATE TABLE provider_attributes ( provider_id UNSIGNED INTEGER, name TEXT, int_value UNSIGNED INTEGER, "
    "str_value TEXT);",
    "CREATE TABLE property ( id UNSIGNED INTEGER, value TEXT);",
};

// A save that fails (a full disk) leaves a database that works in memory.
pemu_db *create_system_database(const std::string &path) {
  pemu_db *db = nullptr;
  if (pemu_db_open(path.c_str(), &db, PEMU_SYSTEM_DB_OWNER_ID, 1) != 0) return nullptr;
  for (const char *statement : kSchema) {
    // The result is freed on both paths, and a failed statement also closes the database, so no
    // caller sees half a schema.
    pemu_db_result *result = nullptr;
    if (pemu_db_execute(db, statement, &result) != 0) {
      pemu_db_result_free(result);
      pemu_db_close(db);
      return nullptr;
    }
    pemu_db_result_free(result);
  }
  if (pemu_db_save(db) != 0) {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_ERR, "%s cannot be saved; it is kept in memory", path.c_str());
  }
  return db;
}

void report(const std::string &text, uint32_t level) {
  PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | level, "%s", text.c_str());
  pemu_manager_set_last_error(text.c_str());
}

// After a start no provider counts as mounted or active.
bool reset_provider_states(pemu_db *db) {
  pemu_db_result *rows = nullptr;
  if (pemu_db_execute(db, "SELECT * FROM provider;", &rows) != 0) {
    pemu_db_result_free(rows);
    return false;
  }
  // The ids are collected and the result freed first, so no row set is open while the updates
  // change the table.
  std::vector<uint32_t> ids;
  while (pemu_db_result_next_row(rows) == 0) {
    uint32_t id = 0;
    if (pemu_db_result_get_uint(rows, "id", &id) == 0) ids.push_back(id);
  }
  pemu_db_result_free(rows);
  bool ok = true;
  for (uint32_t id : ids) {
    pemu_db_result *result = nullptr;
    // The call stands before "&& ok", so it runs even after an earlier failure: with ids 1, 2, 3
    // and a failure at 2, provider 3 is still reset and the function returns false.
    ok = pemu_db_executef(db, "UPDATE provider SET is_active = '%d' WHERE provider.id = '%d';", &result, 0,
                          static_cast<int>(id)) == 0 && ok;
    pemu_db_result_free(result);
    result = nullptr;
    ok = pemu_db_executef(db, "UPDATE provider SET is_mounted = '%d' WHERE provider.id = '%d';", &result, 0,
                          static_cast<int>(id)) == 0 && ok;
    pemu_db_result_free(result);
  }
  // Every start resets them again, so a disk that takes no writes
  // (full) costs nothing here.
  if (!ids.empty() && pemu_db_save(db) != 0) {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, "provider states reset in memory only");
  }
  return ok;
}

}  // namespace

// Returns a database only with kLoaded; after any other outcome the pointer is null and the
// outcome tells why. With kMissing and kSetAside the path is free for a new file, with
// kUntouchable it is still occupied.
pemu_db *load_or_move_aside(const std::string &path, uint32_t owner_id, DbLoad *outcome) {
  *outcome = DbLoad::kMissing;
  if (pemu_file_present(path.c_str()) != 0) return nullptr;
  if (pemu_file_exists(path.c_str()) != 0) {
    // Wrong owner or mode, or a folder in its place: not damage to repair.
    *outcome = DbLoad::kUntouchable;
    report(path + " cannot be read (check its owner and permissions); it is left as it is", PEMU_DEBUG_ERR);
    return nullptr;
  }
  pemu_db *db = nullptr;
  if (pemu_db_open(path.c_str(), &db, owner_id, 0) == 0 && db) {
    *outcome = DbLoad::kLoaded;
    return db;
  }
  std::string aside = path + PEMU_DB_BAD_SUFFIX;
  if (pemu_file_replace(path.c_str(), aside.c_str()) == 0) {
    *outcome = DbLoad::kSetAside;
    PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, "%s does not load; kept as %s", path.c_str(),
             aside.c_str());
  } else {
    *outcome = DbLoad::kUntouchable;
    report(path + " does not load and cannot be moved aside; it is left as it is", PEMU_DEBUG_ERR);
  }
  return nullptr;
}

pemu_db *open_system_database() {
  std::string path;
  if (!data_file_path(PEMU_SYSTEM_DB_NAME, &path)) return nullptr;
  DbLoad outcome = DbLoad::kMissing;
  pemu_db *db = load_or_move_aside(path, PEMU_SYSTEM_DB_OWNER_ID, &outcome);
  // Must come before the null check below, since creating a database would save it over the file
  // that was left in place.
  if (outcome == DbLoad::kUntouchable) return nullptr;
  if (!db) {
    db = create_system_database(path);
    if (!db) return nullptr;
  }
  // Only a damaged file leads to a rebuild; a missing one starts with an empty provider table.
  if (outcome == DbLoad::kSetAside) {
    uint32_t rebuilt = rebuild_providers_from_files(db);
    report(path + " was damaged and is kept as " + path + PEMU_DB_BAD_SUFFIX + "; " + std::to_string(rebuilt) +
               " providers were rebuilt from their files",
           PEMU_DEBUG_WARN);
  }
  // Runs after a rebuild too, and before the reset, so the reset only walks the rows that stay.
  drop_unfinished_providers(db);
  reset_provider_states(db);
  return db;
}

}  // namespace zemta::manager
