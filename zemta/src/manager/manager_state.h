// Process-wide state of the running manager: directories, the manager
// record with its system database, and the provider database that a
// discovery is filling.
#ifndef ZEMTA_MANAGER_MANAGER_STATE_H
#define ZEMTA_MANAGER_MANAGER_STATE_H

#include <mutex>
#include <string>

#include "zemta/pemu_manager.h"

// The box behind a zemta_handle.
struct zemta_instance {
  pemu_manager *manager;
};

namespace zemta::manager {

// Waits of the manager, in milliseconds.
constexpr uint32_t kAttachWaitMs = 10000;
constexpr uint32_t kDetachWaitMs = 10000;
constexpr uint32_t kShutdownWaitMs = 20000;
constexpr uint32_t kRemoveCallbackWaitMs = 10000;
constexpr uint32_t kDeactivateWaitMs = 10000;

// Directories, used as given: false when one is longer than 255 bytes.
bool set_directories(const char *data_directory, const char *library_directory);
const char *data_directory();
const char *library_directory();

// Path of a file in the data directory; false when it does not fit.
bool data_file_path(const std::string &name, std::string *path);

// The record of the running manager (null while none runs).
void set_current_manager(pemu_manager *manager);
pemu_manager *current_manager();
// The running manager's system database, or null.
pemu_db *system_db();

// Serialises compound changes of "system.dat" (read, then write, then save).
std::recursive_mutex &system_db_lock();

// Saves "system.dat"; false when the save failed.
bool save_system_db();

// The provider database a discovery is filling (or null).
void set_current_provider_db(pemu_db *db);
pemu_db *take_current_provider_db();
pemu_db *current_provider_db();

// Bytes of a received message that hold its payload struct of struct_size
// bytes. A message queued without a size (node size 0, as pemu_msg_post
// leaves it) carries the whole struct; only a copy posted shorter than the
// struct is read no further than its end.
inline uint32_t payload_extent(const pemu_message *message, uint32_t struct_size) {
  uint32_t posted = message->node.size;
  return posted == 0 || posted > struct_size ? struct_size : posted;
}

// True when the calling thread is the MANAGER task's.
bool on_manager_thread();
// The calling thread's task id, 0 without identity.
uint32_t caller_task_id();

}  // namespace zemta::manager

namespace zemta::manager {

// Frees a received message unless it is static.
void release_message(pemu_message *message);

// What a module's message handler did with the MANAGER's current message.
enum class Handled {
  kNotMine,  // another module's message
  kDone,     // handled; the caller frees it
  kKept,     // handled and kept by the module
};

}  // namespace zemta::manager

#endif
