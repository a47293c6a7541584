// Database handles: open (new or loaded from the file), close, save.
#include <cstring>
#include <string>

#include "db/file_io.h"
#include "db/storage_engine.h"
#include "runtime/file_path.h"
#include "zemta/pemu_file.h"

namespace {

pemu_db *new_handle(const char *path, uint32_t owner_id) {
  auto *db = static_cast<pemu_db *>(pemu_mem_calloc(sizeof(pemu_db)));
  if (!db) return nullptr;
  std::memcpy(db->path, path, std::strlen(path) + 1);
  // Opening a file repairs its name; renaming and removing do not. The
  // handle keeps the repaired name so that every operation meets one file.
  zemta::repair_path_in_place(db->path, PEMU_DB_PATH_SIZE);
  db->owner_id = owner_id;
  if (pemu_mutex_init(&db->save_mutex) != 0 || !db->save_mutex) {
    pemu_mem_free(db);
    return nullptr;
  }
  return db;
}

// A new database replaces the old one, a left-over temporary file included,
// so that nothing of the old content is ever loaded again.
int remove_files(const char *path) {
  zemta::db_file_remove(path);
  zemta::db_file_remove((std::string(path) + PEMU_DB_SAVING_SUFFIX).c_str());
  return 0;
}

}  // namespace

extern "C" {

PEMU_API int pemu_db_open(const char *path, pemu_db **db, uint32_t owner_id, int create) {
  if (!db) return 1;
  *db = nullptr;
  // A cut path would name another file: refuse it rather than save elsewhere.
  if (!path || std::strlen(path) >= PEMU_DB_PATH_SIZE) return 1;
  pemu_db *handle = new_handle(path, owner_id);
  if (!handle) return 1;
  int status = create == 1 ? remove_files(handle->path) : pemu_db_load_storage(handle, owner_id);
  if (status != 0) {
    pemu_db_close(handle);
    return 1;
  }
  *db = handle;
  return 0;
}

PEMU_API int pemu_db_close(pemu_db *db) {
  if (!db) return 1;
  pemu_db_free_storage(db);
  pemu_mutex_destroy(&db->save_mutex);
  pemu_mem_free(db);
  return 0;
}

PEMU_API int pemu_db_save(pemu_db *db) { return pemu_db_save_storage(db); }

PEMU_API int pemu_db_get_autoincrement_value(pemu_db *db, const char *table_name, uint32_t *value) {
  if (!value) return 1;
  *value = 0;
  pemu_db_table *table = nullptr;
  if (pemu_db_get_table(db, table_name, &table) != 0) return 1;
  pemu_mutex_lock(&table->mutex);
  *value = table->autoincrement - 1;
  pemu_mutex_unlock(&table->mutex);
  return 0;
}

}  // extern "C"
