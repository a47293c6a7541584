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

const char *const kSchema[] = {
    "CREATE TABLE provider ( id UNSIGNED INTEGER AUTOINCREMENT, name TEXT, protocol UNSIGNED INTEGER, "
    "subtype UNSIGNED INTEGER, is_mounted INTEGER, is_active INTEGER);",
    "CREATE TABLE provider_attributes ( provider_id UNSIGNED INTEGER, name TEXT, int_value UNSIGNED INTEGER, "
    "str_value TEXT);",
    "CREATE TABLE property ( id UNSIGNED INTEGER, value TEXT);",
};

pemu_db *create_system_database(const std::string &path) {
  pemu_db *db = nullptr;
  if (pemu_db_open(path.c_str(), &db, PEMU_SYSTEM_DB_OWNER_ID, 1) != 0) return nullptr;
  for (const char *statement : kSchema) {
    pemu_db_result *result = nullptr;
    if (pemu_db_execute(db, statement, &result) != 0) {
      pemu_db_result_free(result);
      pemu_db_close(db);
      return nullptr;
    }
    pemu_db_result_free(result);
  }
  if (pemu_db_save(db) != 0) {
    pemu_db_close(db);
    return nullptr;
  }
  return db;
}

// After a start no provider counts as mounted or active.
bool reset_provider_states(pemu_db *db) {
  pemu_db_result *rows = nullptr;
  if (pemu_db_execute(db, "SELECT * FROM provider;", &rows) != 0) {
    pemu_db_result_free(rows);
    return false;
  }
  std::vector<uint32_t> ids;
  while (pemu_db_result_next_row(rows) == 0) {
    uint32_t id = 0;
    if (pemu_db_result_get_uint(rows, "id", &id) == 0) ids.push_back(id);
  }
  pemu_db_result_free(rows);
  bool ok = true;
  for (uint32_t id : ids) {
    pemu_db_result *result = nullptr;
    ok = pemu_db_executef(db, "UPDATE provider SET is_active = '%d' WHERE provider.id = '%d';", &result, 0,
                          static_cast<int>(id)) == 0 && ok;
    pemu_db_result_free(result);
    result = nullptr;
    ok = pemu_db_executef(db, "UPDATE provider SET is_mounted = '%d' WHERE provider.id = '%d';", &result, 0,
                          static_cast<int>(id)) == 0 && ok;
    pemu_db_result_free(result);
  }
  if (!ids.empty() && pemu_db_save(db) != 0) ok = false;
  return ok;
}

}  // namespace

pemu_db *load_or_move_aside(const std::string &path, uint32_t owner_id) {
  if (pemu_file_exists(path.c_str()) != 0) return nullptr;
  pemu_db *db = nullptr;
  if (pemu_db_open(path.c_str(), &db, owner_id, 0) == 0 && db) return db;
  std::string aside = path + PEMU_DB_BAD_SUFFIX;
  if (pemu_file_replace(path.c_str(), aside.c_str()) == 0) {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, "%s does not load; kept as %s", path.c_str(),
             aside.c_str());
  } else {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_ERR, "%s does not load and cannot be moved aside",
             path.c_str());
  }
  return nullptr;
}

pemu_db *open_system_database() {
  std::string path;
  if (!data_file_path(PEMU_SYSTEM_DB_NAME, &path)) return nullptr;
  pemu_db *db = load_or_move_aside(path, PEMU_SYSTEM_DB_OWNER_ID);
  if (!db) {
    // A file that could not be moved aside is not destroyed either.
    if (pemu_file_exists(path.c_str()) == 0) return nullptr;
    db = create_system_database(path);
    if (!db) return nullptr;
  }
  drop_unfinished_providers(db);
  if (!reset_provider_states(db)) {
    pemu_db_close(db);
    return nullptr;
  }
  return db;
}

}  // namespace zemta::manager
