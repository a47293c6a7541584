// Process-wide manager state shared by the manager's modules.
#include "manager/manager_state.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/file_path.h"
#include "zemta/pemu_file.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"

namespace zemta::manager {

namespace {

// Holds the state the manager's modules share and the rules for reaching it. The directories and
// the provider database pointer are written under one mutex, while the manager record is an atomic
// pointer through which the system database is found. That database has its own lock, which
// callers take around a whole change. Nothing here opens or closes a database; only the pointers
// are passed on.
std::mutex g_state_lock;  // guards the directories and the current provider db
char g_data_directory[PEMU_MANAGER_DIRECTORY_SIZE] = ".";
char g_library_directory[PEMU_MANAGER_DIRECTORY_SIZE] = ".";
std::atomic<pemu_manager *> g_manager{nullptr};
pemu_db *g_current_provider_db = nullptr;

// The directory as given (the current one for null); false when it does
// not fit, since a cut path would name another folder.
bool copy_directory(char *target, const char *source) {
  char current[PEMU_MANAGER_DIRECTORY_SIZE];
  if (!source) {
    if (pemu_file_get_current_directory(current, sizeof current) != 0) std::strcpy(current, ".");
    source = current;
  }
  size_t length = std::strlen(source);
  // The terminator needs a byte too, so a path of PEMU_MANAGER_DIRECTORY_SIZE - 1 bytes is the
  // longest that fits.
  if (length >= PEMU_MANAGER_DIRECTORY_SIZE) return false;
  std::memcpy(target, source, length + 1);
  return true;
}

}  // namespace

bool set_directories(const char *data, const char *library) {
  std::lock_guard<std::mutex> lock(g_state_lock);
  if (!copy_directory(g_data_directory, data) || !copy_directory(g_library_directory, library)) return false;
  zemta::set_given_directories({g_data_directory, g_library_directory});
  return true;
}

// The pointer is to the buffer itself, so it stays valid and shows the text of the latest
// set_directories.
const char *data_directory() { return g_data_directory; }
const char *library_directory() { return g_library_directory; }

bool data_file_path(const std::string &name, std::string *path) {
  *path = std::string(g_data_directory) + "/" + name;
  return path->size() < PEMU_DB_PATH_SIZE;
}

void set_current_manager(pemu_manager *manager) { g_manager.store(manager); }
pemu_manager *current_manager() { return g_manager.load(); }

pemu_db *system_db() {
  pemu_manager *manager = g_manager.load();
  return manager ? manager->system_db : nullptr;
}

// Recursive, so a function holding it can call another that takes it again on the same thread.
std::recursive_mutex &system_db_lock() {
  static std::recursive_mutex lock;
  return lock;
}

bool save_system_db() {
  pemu_db *db = system_db();
  return db && pemu_db_save(db) == 0;
}

// The former pointer is overwritten, not closed, so a database still held here has to be taken out
// first.
void set_current_provider_db(pemu_db *db) {
  std::lock_guard<std::mutex> lock(g_state_lock);
  g_current_provider_db = db;
}

// Reads and clears under one lock, so of two callers only one gets the database and with it the
// duty to save and close it.
pemu_db *take_current_provider_db() {
  std::lock_guard<std::mutex> lock(g_state_lock);
  pemu_db *db = g_current_provider_db;
  g_current_provider_db = nullptr;
  return db;
}

pemu_db *current_provider_db() {
  std::lock_guard<std::mutex> lock(g_state_lock);
  return g_current_provider_db;
}

uint32_t caller_task_id() {
  pemu_task_info *info = nullptr;
  if (pemu_task_current_info(&info) != 0 || !info) return 0;
  return info->id;
}

bool on_manager_thread() { return caller_task_id() == PEMU_QUEUE_MANAGER; }

}  // namespace zemta::manager

extern "C" {

PEMU_API int pemu_manager_get_data_dir(const char **directory) {
  if (!directory) return PEMU_ERR_ARGUMENT;
  *directory = zemta::manager::data_directory();
  return 0;
}

PEMU_API int pemu_manager_get_lib_dir(const char **directory) {
  if (!directory) return PEMU_ERR_ARGUMENT;
  *directory = zemta::manager::library_directory();
  return 0;
}

}  // extern "C"

namespace zemta::manager {

// Null is accepted, so ask_task can pass on the result of a wait that brought no answer.
void release_message(pemu_message *message) {
  if (message && !(message->flags & PEMU_MSG_FLAG_STATIC)) pemu_mem_free(message);
}

}  // namespace zemta::manager
